/*
 * Runs the radiosity solver through its update managers on small scenes whose light can be worked
 * out by hand, and compares the results. Systems, lights and skies are handed to a manager as
 * commands; Update asks for a frame and FlushAndWait blocks until the work is done, so solved
 * light is read after a flush. The plain manager and the threaded one, which has a worker of its
 * own, are driven by the same calls. The data cores stay the tests' property: a manager receives a
 * pointer, and the test releases the core itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "Platform/Enlighten/GeoMemory.h"
#include "Platform/Enlighten/GeoSolverInput.h"
#include "Platform/Enlighten/UpdateManager.h"
#include "Platform/Enlighten/Tests/BoxScene.h"

namespace
{
const Geo::GeoGuid kBox {1, 2};

// One box system under a sun of 2 units shining straight down. The constructor leaves its commands
// run but no frame solved, so a test calls Frames to get light.
struct Scene
{
    std::unique_ptr<Enlighten::CpuUpdateManager, void (*)(Enlighten::CpuUpdateManager*)> manager;
    Geo::RadSystemCore* core;

    explicit Scene(bool threaded, const std::vector<float>& albedo)
        : manager(threaded ? static_cast<Enlighten::CpuUpdateManager*>(
                                 new Enlighten::MultithreadCpuUpdateManager(Enlighten::UpdateManagerProperties()))
                           : new Enlighten::CpuUpdateManager(Enlighten::UpdateManagerProperties()),
                  [](Enlighten::CpuUpdateManager* m) { delete m; }),
          core(box_scene::Core(box_scene::Graph()))
    {
        manager->AddSystem({kBox, core});
        manager->SetAlbedo(kBox, albedo);
        Enlighten::InputLight sun;
        sun.colour[0] = sun.colour[1] = sun.colour[2] = 2.0f;
        sun.direction[0] = 0;
        sun.direction[1] = -1;
        sun.direction[2] = 0;
        manager->SetLights({sun});
        // Runs the commands without an Update, so the first Frames(1) solves the very first frame.
        manager->FlushAndWait();
    }
    ~Scene()
    {
        // The manager was given a pointer to the core, so it has to be gone before the core is
        // released; in the other order its systems could still point at freed data.
        manager.reset();
        Geo::Release(core);
    }

    // Waiting after each Update gives one solved frame per Update, which keeps the frame counts in
    // the tests exact.
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            manager->Update();
            manager->FlushAndWait();
        }
    }

    // Dereferences without a check, so call it only while kBox is present and accepted; FindSystem
    // returns null otherwise.
    Enlighten::CpuSystem& System() { return *manager->FindSystem(kBox); }

    // Light leaving the surfaces (area-weighted radiosity), one channel.
    double LightOut(int channel)
    {
        const Enlighten::CpuSystem& system = System();
        double total = 0;
        // Radiosity holds three floats per cluster. The box's areas are 1, so this comes to a
        // plain sum over the faces.
        for (int i = 0; i < 6; ++i)
            total += system.GetGraph().area[i] * system.GetRadiosity()[i * 3 + channel];
        return total;
    }
};
}

TEST(RadiositySolver, ClosedBoxConservesEnergy)
{
    for (bool threaded : {false, true})
    {
        const float albedo = 0.6f;
        Scene scene(threaded, box_scene::UniformAlbedo(albedo));
        // The sun lights only the floor (area 1) with 2 units.
        const double lightIn = 2.0;
        scene.Frames(1);
        // The first frame carries direct light alone: 2 * 0.6 = 1.2, with no bounce yet.
        EXPECT_NEAR(lightIn * albedo, scene.LightOut(0), 1e-5) << threaded;
        scene.Frames(80);
        // Each bounce gives back 0.6 of the light, so the total is 1.2 * (1 + 0.6 + 0.36 + ...) =
        // 1.2 / 0.4 = 3. The one percent margin leaves room for the form factors, whose rows sum
        // to 0.99998 and not to 1.
        const double converged = lightIn * albedo / (1.0 - albedo);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(converged, scene.LightOut(channel), converged * 0.01) << threaded;
    }
}

TEST(RadiositySolver, BouncedLightTakesTheColourOfTheWalls)
{
    // A red left wall, everything else white.
    Scene scene(true, box_scene::Albedo({{0.8f, 0.8f, 0.8f}, {0.8f, 0.8f, 0.8f}, {0.9f, 0.1f, 0.1f},
                                         {0.8f, 0.8f, 0.8f}, {0.8f, 0.8f, 0.8f}, {0.8f, 0.8f, 0.8f}}));
    scene.Frames(30);
    std::vector<float> irradiance;
    scene.System().GetSolutionSpace().CopyIrradiance(irradiance);
    ASSERT_EQ(size_t(3 * 2 * 4), irradiance.size());
    // The ceiling (texel 1) sees only bounced light, some of it from the red wall.
    const float* ceiling = &irradiance[1 * 4];
    // Red has to lead by 5 percent. Green and blue have equal albedos on each face, so they must
    // agree.
    EXPECT_GT(ceiling[0], ceiling[1] * 1.05f);
    EXPECT_NEAR(ceiling[1], ceiling[2], 1e-5f);
    // The floor takes the sun directly and is the brightest.
    for (int texel = 1; texel < 6; ++texel)
        EXPECT_GT(irradiance[0], irradiance[texel * 4]) << texel;
    std::vector<uint32_t> directions;
    scene.System().GetSolutionSpace().CopyDirectionality(directions);
    // The floor's light comes from straight above (+y packed around 0.5).
    EXPECT_EQ(0xFF80FF80u, directions[0]);
    // The top byte is 0 on the ceiling, which gets no direct light, while the floor under the sun
    // has 0xFF there.
    EXPECT_EQ(0u, directions[1] >> 24);
}

TEST(RadiositySolver, TurningTheLightChangesTheOutputWithinFrames)
{
    Scene scene(true, box_scene::UniformAlbedo(0.5f));
    scene.Frames(20);
    std::vector<float> before, after;
    scene.System().GetSolutionSpace().CopyIrradiance(before);
    Enlighten::InputLight sun;
    sun.direction[0] = -1;  // travelling to -x: onto the left wall, which faces +x
    sun.direction[1] = 0;
    sun.direction[2] = 0;
    // The list replaces the one set by Scene, so the downward sun is gone and the floor keeps only
    // bounced light.
    scene.manager->SetLights({sun});
    scene.Frames(3);
    scene.System().GetSolutionSpace().CopyIrradiance(after);
    for (int texel = 1; texel < 6; ++texel)
        EXPECT_GT(before[0], before[texel * 4]) << texel;
    // Texel 2 is the left wall, so it is left out of the list it is compared with.
    for (int texel : {0, 1, 3, 4, 5})
        EXPECT_GT(after[2 * 4], after[texel * 4]) << texel;
}

TEST(RadiositySolver, ALightTheSolverCannotCarryLightsNothing)
{
    // 3e38 is still a finite float, below the limit of about 3.4e38, but three of them add up to
    // 9e38 and the square of one is far beyond it.
    const float huge = 3e38f, nan = std::nanf("");
    struct Case
    {
        const char* name;
        std::function<void(Enlighten::InputLight&)> make;
    };
    const Case cases[] = {
        // Its colours sum to infinity: the dominant direction would be NaN.
        {"colour at the float limit", [huge](Enlighten::InputLight& l) { l.colour[0] = l.colour[1] = l.colour[2] = huge; }},
        {"direction whose square overflows", [huge](Enlighten::InputLight& l) { l.direction[1] = -huge; }},
        {"colour not a number", [nan](Enlighten::InputLight& l) { l.colour[1] = nan; }},
        {"point light at no position", [nan](Enlighten::InputLight& l) {
             l.type = Enlighten::InputLight::kPoint;
             l.position[0] = nan;
         }},
        {"point light of endless range", [](Enlighten::InputLight& l) {
             l.type = Enlighten::InputLight::kPoint;
             l.position[1] = 0.5f;
             l.range = INFINITY;
         }},
    };
    // The reference run: the scene's own sun, no bad light, and the same four frames as the cases
    // below.
    Scene alone(false, box_scene::UniformAlbedo(0.5f));
    alone.Frames(4);
    std::vector<float> irradiance;
    std::vector<uint32_t> directions;
    alone.System().GetSolutionSpace().CopyIrradiance(irradiance);
    alone.System().GetSolutionSpace().CopyDirectionality(directions);
    for (const Case& c : cases)
    {
        Scene scene(false, box_scene::UniformAlbedo(0.5f));
        Enlighten::InputLight sun, bad;
        sun.colour[0] = sun.colour[1] = sun.colour[2] = 2.0f;
        c.make(bad);
        // SetLights replaces the scene's own sun, so an equal one is sent along with the bad
        // light. Its direction stays at the default, which has to light the box just as the
        // scene's downward sun does for the outputs to match.
        scene.manager->SetLights({sun, bad});
        scene.Frames(4);
        std::vector<float> withBad;
        std::vector<uint32_t> badDirections;
        scene.System().GetSolutionSpace().CopyIrradiance(withBad);
        scene.System().GetSolutionSpace().CopyDirectionality(badDirections);
        // The comparison is exact: the bad light may not add even a rounding difference, and a NaN
        // in the output would fail because it equals nothing.
        EXPECT_EQ(irradiance, withBad) << c.name;
        EXPECT_EQ(directions, badDirections) << c.name;
    }
}

TEST(RadiositySolver, PlainAndThreadedManagersAgree)
{
    Scene plain(false, box_scene::UniformAlbedo(0.7f));
    Scene threaded(true, box_scene::UniformAlbedo(0.7f));
    plain.Frames(5);
    threaded.Frames(5);
    // Also exact: the worker has to reach the same bits, so floats must not be summed in an order
    // that depends on timing.
    EXPECT_EQ(plain.System().GetRadiosity(), threaded.System().GetRadiosity());
    // Five Updates, each waited for; the flush in the constructor counts as no frame.
    EXPECT_EQ(5u, threaded.manager->GetSolvedFrameCount());
    EXPECT_TRUE(threaded.manager->IsUpdateThreadRunning());
    EXPECT_FALSE(plain.manager->IsUpdateThreadRunning());
}

TEST(UpdateManager, RefusedDataLeavesNoSystem)
{
    // Empty; a header whose output is not the 3 x 2 its graph writes (narrower, shorter, reshaped).
    const struct
    {
        bool graph;
        // The 6 x 1 case has six texels just like 3 x 2, so it can be told apart only by width and
        // height, not by their product.
        int32_t width, height;
    } cases[] = {{false, 0, 0}, {true, 2, 2}, {true, 3, 1}, {true, 6, 1}};
    for (const auto& c : cases)
    {
        Enlighten::MultithreadCpuUpdateManager manager {Enlighten::UpdateManagerProperties()};
        // The empty case is a newly created core that has had no data block assigned.
        Geo::RadSystemCore* core = c.graph ? box_scene::Core(box_scene::Graph()) : Geo::CreateRadSystemCore();
        if (c.graph)
        {
            Geo::RadSystemCoreHeader header;
            std::memcpy(&header, core->header, sizeof(header));
            // Confirms that the header starts as 3 x 2, so the refusal can be put down to the size
            // written next.
            ASSERT_EQ(3, header.outputWidth);
            ASSERT_EQ(2, header.outputHeight);
            header.outputWidth = c.width;
            header.outputHeight = c.height;
            std::memcpy(core->header, &header, sizeof(header));
        }
        const Geo::GeoGuid bad {7, 7};
        manager.AddSystem({bad, core});
        // Read before any Update or flush: an added system counts as pending until its data has
        // been looked at.
        EXPECT_EQ(Enlighten::SystemState::kPending, manager.GetSystemState(bad));
        manager.Update();
        manager.FlushAndWait();
        EXPECT_EQ(Enlighten::SystemState::kFailed, manager.GetSystemState(bad)) << c.width << "x" << c.height;
        // The failure stays visible in the state, while the lookup gives null, so callers must be
        // ready for that.
        EXPECT_EQ(nullptr, manager.FindSystem(bad));
        Geo::Release(core);
    }
}

TEST(UpdateManager, CommandsRunInOrderOnTheWorker)
{
    Scene scene(true, box_scene::UniformAlbedo(0.5f));
    scene.Frames(1);
    float* copy = nullptr;
    int32_t clusters = 0;
    // The command writes through these pointers into the two locals above, so they must stay
    // alive, and must not be read, until the flush has returned.
    scene.manager->EnqueueCommand(
        std::make_unique<Enlighten::WorkerFunctionParameterCommand<Enlighten::CopyInputLightingBufferInfo>>(
            &Enlighten::CpuUpdateManager::CopyInputLightingBuffer,
            Enlighten::CopyInputLightingBufferInfo {kBox, &copy, &clusters}));
    // Sent behind the copy with no flush between them; if the removal ran first, the copy would
    // find no system to read from.
    scene.manager->RemoveSystem(kBox);
    scene.manager->FlushAndWait();
    // The copy ran before the removal: the floor's direct light is the sun's.
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(6, clusters);
    // There are three floats per cluster, so copy[0] is the floor's red and copy[3] the ceiling's.
    // The value is 2 and not 1 because this buffer holds the light before the albedo of 0.5 is
    // applied.
    EXPECT_FLOAT_EQ(2.0f, copy[0]);
    EXPECT_FLOAT_EQ(0.0f, copy[3]);
    // The copy is allocated by the command and belongs to whoever asked for it.
    Geo::GeoFree(copy, __FILE__, __LINE__, "test");
    EXPECT_EQ(Enlighten::SystemState::kAbsent, scene.manager->GetSystemState(kBox));
    EXPECT_EQ(nullptr, scene.manager->FindSystem(kBox));
    // A removal before the add has run leaves nothing either.
    scene.manager->AddSystem({kBox, scene.core});
    scene.manager->RemoveSystem(kBox);
    scene.manager->FlushAndWait();
    EXPECT_EQ(nullptr, scene.manager->FindSystem(kBox));
}

TEST(RadiositySolver, ProbesGatherTheBoxAndFollowTheLight)
{
    Scene scene(true, box_scene::UniformAlbedo(0.5f));
    const Geo::GeoGuid probeId {9, 9};
    Geo::RadProbeSetCore* core = box_scene::ProbeCore(box_scene::CentreProbe(kBox));
    scene.manager->AddProbeSet({probeId, core});
    // Red only. The box's clusters have no sky visibility, so this reaches the probe through its
    // own sky weight alone: 0.25 * 0.4 = 0.1 in red.
    const float sky[3] = {0.4f, 0.0f, 0.0f};
    scene.manager->SetEnvironment(sky);
    scene.Frames(10);
    Enlighten::CpuProbeSet* probes = scene.manager->FindProbeSet(probeId);
    ASSERT_NE(nullptr, probes);
    // Nine coefficients per channel: red starts at 0, green at 9, blue at 18. Within a channel, 1,
    // 2 and 3 are the y, z and x terms, in the order CentreProbe fills them.
    float before[27], after[27];
    probes->CopyOutput(before, 1);
    // Kept to show further down that new light moves the counter on.
    const uint32_t counter = probes->GetOutputCounter();
    EXPECT_GT(counter, 0u);

    // The constant band: the faces' mean radiosity plus the sky's share.
    const std::vector<float>& radiosity = scene.System().GetRadiosity();
    for (int channel = 0; channel < 3; ++channel)
    {
        float mean = 0;
        for (int face = 0; face < 6; ++face)
            mean += radiosity[face * 3 + channel] / 6.0f;
        // If each frame adds one bounce, the tenth still adds about 0.5^9 = 0.002 over six faces,
        // or 3e-4 to the mean. A tolerance of 1e-5 therefore asks that the probe gathers the
        // radiosity of the same frame, not of the one before.
        EXPECT_NEAR(mean + 0.25f * sky[channel], before[channel * 9], 1e-5f) << channel;
    }
    // Lit floor: light comes from below (negative y band).
    EXPECT_LT(before[1], 0.0f);
    // Left and right walls are lit alike, so their x weights of -0.5 and 0.5 cancel out.
    EXPECT_NEAR(before[3], 0.0f, 1e-4f);

    Enlighten::InputLight sun;
    sun.direction[0] = -1;  // onto the left wall: light now comes from -x
    sun.direction[1] = 0;
    sun.direction[2] = 0;
    scene.manager->SetLights({sun});
    scene.Frames(3);
    probes->CopyOutput(after, 1);
    EXPECT_GT(probes->GetOutputCounter(), counter);
    EXPECT_LT(after[3], 0.0f);
    // The floor has lost its direct light, so its y weight of -0.5 pulls the sum down less than
    // before.
    EXPECT_GT(after[1], before[1]);

    // The pointer in probes came from the manager and must not be used once this removal has run.
    scene.manager->RemoveProbeSet(probeId);
    scene.manager->FlushAndWait();
    EXPECT_EQ(nullptr, scene.manager->FindProbeSet(probeId));
    EXPECT_EQ(Enlighten::SystemState::kAbsent, scene.manager->GetProbeSetState(probeId));
    Geo::Release(core);
}

TEST(RadiositySolver, RefusedProbeDataLeavesNoProbeSet)
{
    Scene scene(false, box_scene::UniformAlbedo(0.5f));
    Enlighten::ProbeGraph graph = box_scene::CentreProbe(kBox);
    // Index 1 is the first past the end of the systems list.
    graph.entries[2].system = 1;  // there is one system
    Geo::RadProbeSetCore* core = box_scene::ProbeCore(graph);
    const Geo::GeoGuid probeId {9, 10};
    scene.manager->AddProbeSet({probeId, core});
    // No Update is needed: running the add command is enough to read the data and settle its
    // state.
    scene.manager->FlushAndWait();
    EXPECT_EQ(Enlighten::SystemState::kFailed, scene.manager->GetProbeSetState(probeId));
    EXPECT_EQ(nullptr, scene.manager->FindProbeSet(probeId));
    Geo::Release(core);
}

TEST(RadiositySolver, AConvergedSystemRestsUntilItsInputChanges)
{
    for (bool threaded : {false, true})
    {
        Scene scene(threaded, box_scene::UniformAlbedo(0.5f));
        // At albedo 0.5 the remaining change halves with each bounce, so after 200 frames it is
        // far below what a float can show and the system can come to rest.
        scene.Frames(200);
        ASSERT_TRUE(scene.System().IsConverged());
        const uint64_t commits = scene.System().GetSolutionSpace().GetCommitCount();
        scene.Frames(5);
        // A count that stands still over five more Updates shows that a resting system writes no
        // output.
        EXPECT_EQ(commits, scene.System().GetSolutionSpace().GetCommitCount()) << threaded;

        // The changes are applied one after another to the same scene and add up, so from the
        // second case on the sun is gone. The sky alters no light in a box without sky visibility,
        // and the forced case alters no input, yet both must cause a solve.
        const struct
        {
            const char* what;
            std::function<void(Enlighten::CpuUpdateManager&)> change;
        } inputs[] = {
            {"albedo", [](Enlighten::CpuUpdateManager& m) { m.SetAlbedo(kBox, box_scene::UniformAlbedo(0.4f)); }},
            {"lights", [](Enlighten::CpuUpdateManager& m) { m.SetLights({}); }},
            {"keyed light", [](Enlighten::CpuUpdateManager& m) { m.UpdateLight({3, 4}, Enlighten::InputLight()); }},
            {"sky", [](Enlighten::CpuUpdateManager& m) { const float sky[3] = {1, 1, 1}; m.SetEnvironment(sky); }},
            {"properties", [](Enlighten::CpuUpdateManager& m) { m.SetSolverProperties(0.5f, 0.5f); }},
            {"forced", [](Enlighten::CpuUpdateManager& m) { m.MarkAllForUpdate(); }},
        };
        for (const auto& input : inputs)
        {
            // Lets the change of the previous case settle, as its remaining commits would
            // otherwise be counted with this one's.
            scene.Frames(200);
            const uint64_t before = scene.System().GetSolutionSpace().GetCommitCount();
            input.change(*scene.manager);
            scene.Frames(1);
            EXPECT_EQ(before + 1, scene.System().GetSolutionSpace().GetCommitCount()) << input.what << " " << threaded;
        }
    }
}

TEST(RadiositySolver, SolverPropertiesScaleTheBounceAndTheOutput)
{
    Scene plain(false, box_scene::UniformAlbedo(0.5f));
    Scene scaled(false, box_scene::UniformAlbedo(0.5f));
    // A bounce scale above 1 is held at 1: a closed box would gain light.
    scaled.manager->SetSolverProperties(2.0f, 3.0f);
    plain.Frames(200);
    scaled.Frames(200);
    std::vector<float> a, b;
    plain.System().GetSolutionSpace().CopyIrradiance(a);
    scaled.System().GetSolutionSpace().CopyIrradiance(b);
    ASSERT_EQ(a.size(), b.size());
    // A step of four compares the red of each texel. The output scale of 2 doubles it, while the
    // bounce scale of 3 must have no effect of its own.
    for (size_t i = 0; i < a.size(); i += 4)
        EXPECT_NEAR(2.0f * a[i], b[i], 1e-3f * a[i] + 1e-6f) << i;

    Scene halved(false, box_scene::UniformAlbedo(0.5f));
    halved.manager->SetSolverProperties(1.0f, 0.5f);
    halved.Frames(200);
    // The ceiling sees only bounced light: half the bounce, less than half the light.
    std::vector<float> c;
    halved.System().GetSolutionSpace().CopyIrradiance(c);
    // c[4] is the ceiling's red. The first bounce is halved, the second quartered and so on, so
    // the sum falls below half.
    EXPECT_LT(c[4], a[4] * 0.5f);
    EXPECT_GT(c[4], 0.0f);
}

// Each system and probe set takes the sky of the environment it names: one
// sent under that identifier, black while there is none (or once it is
// removed), and the plain sky when it names none.
TEST(RadiositySolver, SystemsAndProbeSetsTakeTheSkyOfTheEnvironmentTheyName)
{
    Enlighten::ClusterGraph open = box_scene::Graph();
    // Half of each cluster's view is sky, so the environment shows up as direct light without any
    // lamp.
    open.skyVisibility.assign(6, 0.5f);
    // One core serves the three systems below and is released once at the end.
    Geo::RadSystemCore* core = box_scene::Core(open);
    Enlighten::CpuUpdateManager manager {Enlighten::UpdateManagerProperties()};
    const Geo::GeoGuid named {1, 1}, missing {1, 2}, plain {1, 3}, sky {0, 8}, otherSky {0, 9};
    for (const Geo::GeoGuid& id : {named, missing, plain})
    {
        manager.AddSystem({id, core});
        manager.SetAlbedo(id, box_scene::UniformAlbedo(0.5f));
    }
    manager.SetEnvironmentId(named, sky);
    // Nothing is ever sent under otherSky, and plain gets no name at all, which makes up the three
    // cases checked below.
    manager.SetEnvironmentId(missing, otherSky);
    const float plainSky[3] = {0.1f, 0.2f, 0.3f};
    manager.SetEnvironment(plainSky);
    // Six faces of 1 x 1 texels, all (2, 4, 6).
    std::vector<float> faces;
    for (int f = 0; f < 6; ++f)
        faces.insert(faces.end(), {2.0f, 4.0f, 6.0f, 1.0f});
    // With an edge of 1 texel the data is 6 faces * 1 * 1 * 4 floats = 24 floats.
    manager.UpdateEnvironment(sky, 1, faces.data());
    Geo::RadProbeSetCore* probeCore = box_scene::ProbeCore(box_scene::CentreProbe(named));
    manager.AddProbeSet({{9, 9}, probeCore});
    manager.SetEnvironmentId({9, 9}, sky);
    manager.Update();
    manager.FlushAndWait();

    // At a visibility of 0.5 the floor's input is (1, 2, 3) for named, black for missing and
    // (0.05, 0.1, 0.15) for plain.
    const struct
    {
        Geo::GeoGuid id;
        float sky[3];
    } cases[] = {{named, {2, 4, 6}}, {missing, {0, 0, 0}}, {plain, {0.1f, 0.2f, 0.3f}}};
    for (const auto& c : cases)
    {
        const Enlighten::CpuSystem* system = manager.FindSystem(c.id);
        ASSERT_NE(nullptr, system);
        // No lights: each face's direct light is the sky it sees.
        for (int c3 = 0; c3 < 3; ++c3)
            EXPECT_FLOAT_EQ(c.sky[c3] * 0.5f, system->GetInputLightingBuffer()[size_t(c3)]) << c.id.b;
    }
    float probe[27];
    manager.FindProbeSet({9, 9})->CopyOutput(probe, 1);
    // The centre probe's sky weight (0.25 in the constant band) times the named sky.
    const float bounced = probe[0] - 0.25f * 2.0f;
    // After one frame each face of named sends out 2 * 0.5 * 0.5 = 0.5 in red, so probe[0] is 0.5
    // + 0.5 = 1 and bounced is 0.5.
    EXPECT_GT(bounced, 0.0f);
    // The named sky has three times as much blue as red and the albedo is grey, so the bounced
    // blue is 1.5. With probe[18] at 3, that leaves 1.5 = 0.25 * 6.
    EXPECT_NEAR(probe[18] - bounced * 3.0f, 0.25f * 6.0f, 1e-4f);

    // The system still names this sky, so after the next frame it must be black and not fall back
    // to the plain one.
    manager.RemoveEnvironment(sky);
    manager.Update();
    manager.FlushAndWait();
    EXPECT_EQ(0.0f, manager.FindSystem(named)->GetInputLightingBuffer()[0]);
    Geo::Release(probeCore);
    Geo::Release(core);
}

namespace
{
// The flag is a plain bool: set it only after a flush, when no solve is running that could read
// it.
struct SwitchLimiter : Enlighten::ITaskLimiter
{
    bool stop = false;
    bool ShouldStop() override { return stop; }
};

// 700 clusters (work items of several cluster ranges) that see nothing but the
// sky, each a share of its own, and texels that name them out of order, with
// texels of no cluster among them.
Enlighten::ClusterGraph ScatteredSkyGraph()
{
    Enlighten::ClusterGraph graph;
    constexpr int32_t kCount = 700;
    for (int32_t i = 0; i < kCount; ++i)
    {
        graph.area.push_back(1.0f);
        graph.position.insert(graph.position.end(), {float(i), 0.0f, 0.0f});
        graph.normal.insert(graph.normal.end(), {0.0f, 1.0f, 0.0f});
        // The shares run from 0.001 to 0.7 and differ for each cluster, so a texel that took the
        // wrong cluster's light shows up.
        graph.skyVisibility.push_back(0.001f * float(i + 1));
        // The row starts stay at 0, so no cluster has entries and no light passes between them.
        graph.rowStart.push_back(0);
    }
    graph.rowStart.push_back(0);
    graph.outputWidth = graph.outputHeight = 40;
    // 389 shares no factor with 700, so neighbouring texels land far apart: texel 1 names cluster
    // 389 and texel 2 cluster 78. Multiples of 7 name none.
    for (int32_t t = 0; t < 40 * 40; ++t)
        graph.texelCluster.push_back(t % 7 == 0 ? -1 : (t * 389) % kCount);
    return graph;
}
}

TEST(RadiositySolver, EveryTexelTakesItsClustersLightAlsoWhenALimiterStopsTheSolve)
{
    const Enlighten::ClusterGraph graph = ScatteredSkyGraph();
    // Frame 1 under a sky of 1; frame 2 under a sky of 3 and an output scale of
    // 2, with the limiter stopping after the first item: only the first cluster
    // range (clusters 0-255) takes the new sky, every other texel is written
    // again from the light it had, at the new scale.
    struct Case
    {
        bool threaded;
        bool limited;
        float firstRange, others;
    };
    // The factors multiply the sky visibility: a new sky gives 3 * 2 = 6, an old one 1 * 2 = 2.
    // Cluster 389, with 0.39, comes to 2.34 in a full frame and to 0.78 when the solve is stopped.
    for (const Case& c : {Case {false, false, 6.0f, 6.0f}, Case {true, false, 6.0f, 6.0f},
                          Case {false, true, 6.0f, 2.0f}})
    {
        SwitchLimiter limiter;
        Enlighten::UpdateManagerProperties properties;
        // The properties carry a pointer, so the limiter has to outlive the manager; it is
        // declared first for that.
        properties.m_Limiter = &limiter;
        std::unique_ptr<Enlighten::CpuUpdateManager> manager(
            c.threaded ? new Enlighten::MultithreadCpuUpdateManager(properties)
                       : new Enlighten::CpuUpdateManager(properties));
        Geo::RadSystemCore* core = box_scene::Core(graph);
        manager->AddSystem({kBox, core});
        const float sky1[3] = {1, 1, 1}, sky3[3] = {3, 3, 3};
        manager->SetEnvironment(sky1);
        manager->Update();
        manager->FlushAndWait();
        // Set after frame 1 has finished, so that frame still gave the first sky to all clusters.
        limiter.stop = c.limited;
        manager->SetEnvironment(sky3);
        manager->SetSolverProperties(2.0f, 1.0f);
        manager->Update();
        manager->FlushAndWait();
        std::vector<float> irradiance;
        manager->FindSystem(kBox)->GetSolutionSpace().CopyIrradiance(irradiance);
        ASSERT_EQ(graph.texelCluster.size() * 4, irradiance.size());
        for (size_t t = 0; t < graph.texelCluster.size(); ++t)
        {
            const int32_t cluster = graph.texelCluster[t];
            const float expected =
                cluster < 0 ? 0.0f : graph.skyVisibility[size_t(cluster)] * (cluster < 256 ? c.firstRange : c.others);
            // The fourth float is 1 for a texel with a cluster and 0 for one without.
            if (std::fabs(irradiance[t * 4] - expected) > 1e-5f || irradiance[t * 4 + 3] != (cluster < 0 ? 0.0f : 1.0f))
            {
                ADD_FAILURE() << "texel " << t << " (cluster " << cluster << "): " << irradiance[t * 4] << ", expected "
                              << expected << "; threaded " << c.threaded << ", limited " << c.limited;
                // One report per case is enough for 1600 texels, and leaving the loop this way
                // still lets the manager and core be released below.
                break;
            }
        }
        manager.reset();
        Geo::Release(core);
    }
}
