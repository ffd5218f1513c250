// The small module wrappers through the script API: image conversion round
// trips, the particle records and their calls, and the video player's engine
// callbacks.
#include <gtest/gtest.h>

#include <vector>

#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Tests/MadeObjects.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"
#include "ScriptAPI/ImageConversionModule/ImageConversion.h"
#include "ScriptAPI/ParticleSystemModule/ParticleSystem.h"
#include "ScriptAPI/VideoModule/VideoPlayer.h"

namespace
{
namespace S = SedgeEngine;

// Native objects built through `made` are destroyed after each test. Game objects from
// CreateGameObject are not tracked there, so the tests that use it destroy theirs by hand at the
// end.
class ModuleWrapperScriptTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // A failed assert returns from this function, so UseTestAssemblies runs only once
        // scripting has started.
        ASSERT_TRUE(StartScriptingForTests());
        UseTestAssemblies({});
    }
    void TearDown() override { made.DestroyAll(); }
    MadeObjects made;
};

TEST_F(ModuleWrapperScriptTest, ATextureRoundTripsThroughPNGBytes)
{
    Texture2D* source = made.Make<Texture2D>();
    ASSERT_TRUE(source->CreatePixelStorage(4, 2, kTexFormatRGBA32, 0, 1, -1));
    source->SetPixel(0, 1, 1, ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f));
    // The conversion calls take script objects, so each native texture is passed through its
    // wrapper.
    auto* sourceWrapper = static_cast<S::Object*>(ScriptingWrapperFor(source));
    ASSERT_NE(sourceWrapper, nullptr);
    sr::Array<uint8_t>* png = S::ImageConversion::EncodeToPNG(sourceWrapper);
    ASSERT_NE(png, nullptr);
    // The signature that opens a PNG file is eight bytes long, so a real image must be longer.
    // Being an ASSERT, this also guards the two index reads below.
    ASSERT_GT(png->get_Length(), 8);
    EXPECT_EQ((*png)[0], 0x89);
    EXPECT_EQ((*png)[1], 'P');

    Texture2D* target = made.Make<Texture2D>();
    // The target starts at 1 by 1, unlike the 4 by 2 source on both axes, so the size checks below
    // pass only if LoadImage gave the texture new storage.
    ASSERT_TRUE(target->CreatePixelStorage(1, 1, kTexFormatRGBA32, 0, 1, -1));
    auto* targetWrapper = static_cast<S::Object*>(ScriptingWrapperFor(target));
    // The last argument pairs with the IsReadable check below: after a load with true, the
    // texture's pixels can no longer be read.
    EXPECT_TRUE(S::ImageConversion::LoadImage(targetWrapper, png, true));
    EXPECT_EQ(target->GetDataWidth(), 4);
    EXPECT_EQ(target->GetDataHeight(), 2);
    EXPECT_FALSE(target->IsReadable());

    // Bytes of no image format fail; a missing texture is an argument error.
    auto* junk = sr::Array<uint8_t>::New(3);
    EXPECT_FALSE(S::ImageConversion::LoadImage(targetWrapper, junk));
    // A null byte array counts as undecodable data and returns false. Only a null texture raises.
    EXPECT_FALSE(S::ImageConversion::LoadImage(targetWrapper, nullptr));
    EXPECT_TRUE(RaisesArgumentNull([&] { S::ImageConversion::EncodeToPNG(nullptr); }, "tex"));
    // The bytes here are the valid PNG from above, which leaves the null texture as the only
    // reason to raise.
    EXPECT_TRUE(RaisesArgumentNull([&] { S::ImageConversion::LoadImage(nullptr, png); }, "tex"));
}

TEST_F(ModuleWrapperScriptTest, ParticleRecordsAndTheMissingParticleModule)
{
    // A constant curve keeps its value where get_constant reads it. Mode, multiplier and minimum
    // all stay zero, so code that reads the raw multiplier of such a curve gets 0, not 3.5.
    const S::ParticleSystem::MinMaxCurve curve = S::ParticleSystem::MinMaxCurve::FromConstant(3.5f);
    EXPECT_EQ(curve.m_Mode, 0);
    EXPECT_EQ(curve.m_CurveMultiplier, 0.0f);
    EXPECT_EQ(curve.m_ConstantMin, 0.0f);
    EXPECT_EQ(curve.get_constant(), 3.5f);

    S::ParticleSystem::Particle particle{};
    // The setter takes degrees but stores radians: 90 becomes about 1.5708 and -180 about -3.1416.
    // It also sets the flag value 2 in a particle whose flags started at 0.
    particle.set_rotation3D(S::Vector3{90.0f, 0.0f, -180.0f});
    EXPECT_EQ(particle.m_Flags, 2u);
    EXPECT_FLOAT_EQ(particle.m_Rotation.x, 90.0f * 0.017453292f);
    EXPECT_FLOAT_EQ(particle.m_Rotation.z, -180.0f * 0.017453292f);
    // These offsets pin the memory layout of the records. Adding, resizing or reordering a field
    // ahead of one of these members moves it and fails the check.
    EXPECT_EQ(offsetof(S::ParticleSystem::Particle, m_Rotation), 60u);
    EXPECT_EQ(offsetof(S::ParticleSystem::Particle, m_StartColor), 96u);
    EXPECT_EQ(offsetof(S::ParticleSystem::Particle, m_Lifetime), 104u);
    EXPECT_EQ(offsetof(S::ParticleSystem::Particle, m_Flags), 124u);
    EXPECT_EQ(offsetof(S::ParticleCollisionEvent, m_ColliderInstanceID), 36u);

    // A wrapper without its system raises.
    auto* system = sr::New<S::ParticleSystem>();
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { system->Play(); }));
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { system->Emit(3); }));
    // The lambda covers both the module getter and the setter, so the check holds whichever of the
    // two raises.
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { system->get_main().set_startSpeed(curve); }));
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { system->get_emission().set_enabled(false); }));
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] {
        system->Emit(S::Vector3{}, S::Vector3{}, 1.0f, 2.0f, S::Color32{255, 255, 255, 255});
    }));
    // All three arguments are unusable here, yet the error names "ps". The system is therefore
    // checked first, and a wrapper with no native system behind it counts as a null argument.
    EXPECT_TRUE(RaisesArgumentNull([&] { S::ParticlePhysicsExtensions::GetCollisionEvents(system, nullptr, nullptr); }, "ps"));
}

TEST_F(ModuleWrapperScriptTest, ScriptsReadTheCollisionEventsOfOneGameObject)
{
    const char* components[] = {"Transform", "ParticleSystem"};
    GameObject& go = CreateGameObject("Sparks", components, 2);
    // The count of 1 takes only "Transform" from the shared array, so the wall has no particle
    // system of its own.
    GameObject& wall = CreateGameObject("Wall", components, 1);
    ::ParticleSystem& native = *go.QueryComponent<::ParticleSystem>();
    // Events name components by instance ID. The transform serves because both objects have one.
    const int32_t wallID = wall.QueryComponent<Transform>()->GetInstanceID();
    const int32_t selfID = go.QueryComponent<Transform>()->GetInstanceID();
    // The same x goes into the intersection's x and the velocity's z, so either field tells the
    // two events apart later.
    for (float x : {1.0f, 2.0f})
        native.GetParticles().collisionEvents.push_back(
            ParticleCollisionEvent{Vector3f(x, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, x), wallID, wallID});
    // The first ID is the wall's again and only the second is the emitting object's own. As this
    // event is left out of the count of 2, the second ID decides which game object an event
    // belongs to.
    native.GetParticles().collisionEvents.push_back(
        ParticleCollisionEvent{Vector3f(9, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 9), wallID, selfID});
    auto* system = sr::New<S::ParticleSystem>();
    // sr::New gives a wrapper with no native object. Writing the pointer into its first field
    // binds it to the system that holds the events.
    SetFirstFieldPointer(reinterpret_cast<ScriptingObjectPtr>(system), &native);
    auto* target = sr::Cast<S::GameObject>(ScriptingWrapperFor(&wall));
    auto* list = sr::New<System::Collections::Generic::List<S::ParticleCollisionEvent>>();

    // The list grows to every event of the system; the count is those on the wall.
    EXPECT_EQ(S::ParticlePhysicsExtensions::GetCollisionEvents(system, target, list), 2);
    // The list began empty and now has one entry more than the returned count. Callers must stop
    // at the count: entries 0 and 1 are the wall's events, in the order they were pushed.
    ASSERT_EQ(list->get_Count(), 3);
    // A new list starts at version 0, so 1 means the whole fill counted as a single change and not
    // as one per event.
    EXPECT_EQ(list->_version, 1);
    EXPECT_EQ((*list)[0].m_Intersection.x, 1.0f);
    EXPECT_EQ((*list)[1].get_velocity().z, 2.0f);
    S::Component* collider = (*list)[0].get_colliderComponent();
    ASSERT_NE(collider, nullptr);
    // The record holds only an instance ID. The getter resolves it to a component, here the wall's
    // transform.
    EXPECT_EQ(NativeOrNull<Object>(reinterpret_cast<ScriptingObjectPtr>(collider)), wall.QueryComponent<Transform>());
    // A default record has ID 0, which resolves to no component and raises nothing.
    EXPECT_EQ(S::ParticleCollisionEvent{}.get_colliderComponent(), nullptr);

    // Each of these calls has exactly one null argument, so the expected name shows which check
    // raised.
    EXPECT_TRUE(RaisesArgumentNull([&] { S::ParticlePhysicsExtensions::GetCollisionEvents(nullptr, target, list); }, "ps"));
    EXPECT_TRUE(RaisesArgumentNull([&] { S::ParticlePhysicsExtensions::GetCollisionEvents(system, nullptr, list); }, "go"));
    EXPECT_TRUE(RaisesArgumentNull(
        [&] { S::ParticlePhysicsExtensions::GetCollisionEvents(system, target, nullptr); }, "collisionEvents"));
    DestroyObjectImmediate(&wall);
    DestroyObjectImmediate(&go);
}

TEST_F(ModuleWrapperScriptTest, ScriptsPlayEmitAndClearAParticleSystem)
{
    const char* components[] = {"Transform", "ParticleSystem"};
    GameObject& go = CreateGameObject("Sparks", components, 2);
    ::ParticleSystem& native = *go.QueryComponent<::ParticleSystem>();
    // Stopped first, so that IsPlaying can turn true below only through the script's Play.
    native.Stop(false);
    // A script object of the class, bound to the native system.
    auto* system = sr::New<S::ParticleSystem>();
    SetFirstFieldPointer(reinterpret_cast<ScriptingObjectPtr>(system), &native);
    ASSERT_NE(system, nullptr);
    // With emission off, the particle counts below come from the Emit calls alone.
    system->get_emission().set_enabled(false);
    EXPECT_FALSE(native.GetModules().emission.enabled);
    system->Play();
    EXPECT_TRUE(native.IsPlaying());
    system->Emit(3);
    EXPECT_EQ(native.GetParticleCount(), 3u);
    system->get_main().set_startSpeed(S::ParticleSystem::MinMaxCurve::FromConstant(7.0f));
    EXPECT_EQ(system->get_main().get_startSpeedMultiplier(), 7.0f);
    // This overload adds one particle with its own values, whereas Emit(3) takes a count. The
    // three earlier particles fill indices 0 to 2, so the new one is at index 3 and position[1][3]
    // is its y, 2.
    system->Emit(S::Vector3{1, 2, 3}, S::Vector3{0, 1, 0}, 0.5f, 4.0f, S::Color32{255, 0, 0, 255});
    ASSERT_EQ(native.GetParticleCount(), 4u);
    EXPECT_EQ(native.GetParticles().position[1][3], 2.0f);
    // The values given to Emit apply to that one particle. The main module's start lifetime reads
    // 5, neither the 0.5 nor the 4 passed above.
    EXPECT_EQ(system->get_main().get_startLifetime().get_constant(), 5.0f);
    system->Clear();
    EXPECT_EQ(native.GetParticleCount(), 0u);
    DestroyObjectImmediate(&go);
}

TEST_F(ModuleWrapperScriptTest, VideoCallbacksRaiseTheirEventsWhenSubscribed)
{
    // This player has no engine object, and the callbacks still work because they only raise
    // events held by the script object. Play at the end of the test does need the engine object
    // and raises.
    auto* player = sr::New<S::Video::VideoPlayer>();
    // No subscribers: nothing happens.
    S::Video::VideoPlayer::InvokeStartedCallback_Internal(player);
    S::Video::VideoPlayer::InvokeFrameReadyCallback_Internal(player, 5);

    std::vector<int64_t> frames;
    int started = 0;
    std::string error;
    // Kept in a variable because remove_started below must be given the same delegate that was
    // added.
    auto* onStarted = S::Video::VideoPlayer::EventHandler::FromLambda([&](S::Video::VideoPlayer*) { ++started; });
    player->add_started(onStarted);
    player->add_frameReady(S::Video::VideoPlayer::FrameReadyEventHandler::FromLambda(
        [&](S::Video::VideoPlayer*, int64_t frame) { frames.push_back(frame); }));
    player->add_errorReceived(S::Video::VideoPlayer::ErrorEventHandler::FromLambda(
        [&](S::Video::VideoPlayer*, System::String* message) { error = sr::ToUtf8(message); }));
    S::Video::VideoPlayer::InvokeStartedCallback_Internal(player);
    // 1 << 40 needs more than 32 bits, so a frame number narrowed to int32 on the way would arrive
    // as 0.
    S::Video::VideoPlayer::InvokeFrameReadyCallback_Internal(player, 1ll << 40);
    S::Video::VideoPlayer::InvokeErrorReceivedCallback_Internal(player, sr::Str("no decoder"));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(frames, std::vector<int64_t>{1ll << 40});
    EXPECT_EQ(error, "no decoder");
    player->remove_started(onStarted);
    S::Video::VideoPlayer::InvokeStartedCallback_Internal(player);
    EXPECT_EQ(started, 1);

    // A missing player raises, unlike a player with no subscribers, which is silently accepted.
    EXPECT_TRUE(Raises<System::NullReferenceException>([] { S::Video::VideoPlayer::InvokeStartedCallback_Internal(nullptr); }));
    // The video module registers its calls: a player without an engine object is a null receiver.
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { player->Play(); }));
}
}
