// Reverb zones follow the kit's openings and their preset or own values;
// playable outputs give back the groups their audio playables own, once each.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioPlayableOutput.h"
#include "Modules/Audio/Public/AudioReverbZone.h"

using namespace SoundKit;

namespace
{
// Opens a manager at 48 kHz for each test. SetUp registers it globally before InitFMOD, and
// TearDown clears the global pointer only after the manager is gone, so its destructor still runs
// with the pointer set.
class AudioKitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("SEDGE_AUDIO_OUTPUT", "manual", 1);
        // Injected failures belong to the System class, not to one kit, so one left by an earlier
        // test would strike here.
        SoundKit::System::ClearInjectedFailures();
        m_Audio = std::make_unique<AudioManager>();
        SetAudioManager(m_Audio.get());
        m_Audio->GetSettings().sampleRate = 48000;
        ASSERT_TRUE(m_Audio->InitFMOD(kOutputAutoDetect));
    }
    void TearDown() override
    {
        m_Audio.reset();
        SetAudioManager(nullptr);
        unsetenv("SEDGE_AUDIO_OUTPUT");
    }
    // Usable only while the kit is open; the tests read what they need from it before they call
    // CloseFMOD.
    SoundKit::System& Kit() { return *m_Audio->GetFMODSystem(); }
    std::unique_ptr<AudioManager> m_Audio;
};

TEST(AudioReverbZone, PresetsAndOwnValues)
{
    AudioReverbZone zone;
    zone.m_RoomHF = -321;
    zone.m_DecayTime = 2.5f;
    zone.m_ReverbLevel = 150;
    zone.m_Density = 42.0f;
    // The zone's preset is one above the table's index: 1 gives ReverbPreset(0) and 26 gives
    // ReverbPreset(25). 0 is off, a room of -10000 with entry 0's flags. Past 26 or below 0 the
    // zone's own fields count, hence the -321 set above.
    const struct { int32_t preset; int environment; int room; int roomHF; unsigned flags; } cases[] = {
        {0, -1, -10000, -10000, ReverbPreset(0).flags},        // off
        {1, 0, -1000, ReverbPreset(0).roomHF, ReverbPreset(0).flags},
        {26, 25, -1000, ReverbPreset(25).roomHF, ReverbPreset(25).flags},
        {27, -1, -1000, -321, 0x33F},                           // the zone's own
        {-3, -1, -1000, -321, 0x33F},
    };
    for (const auto& c : cases)
    {
        zone.m_ReverbPreset = c.preset;
        const ReverbProperties p = zone.GetProperties();
        EXPECT_EQ(c.environment, p.environment) << c.preset;
        EXPECT_EQ(c.room, p.room) << c.preset;
        EXPECT_EQ(c.roomHF, p.roomHF) << c.preset;
        EXPECT_EQ(c.flags, p.flags) << c.preset;
    }
    // The own record's template around the zone's values.
    const ReverbProperties own = zone.GetProperties();
    // The last case left the preset at -3, so this is the own record. Diffusion, decayLFRatio and
    // modulationTime were never set on the zone and come from the template; m_ReverbLevel arrives
    // as reverb.
    EXPECT_EQ(1.0f, own.environmentDiffusion);
    EXPECT_EQ(1.0f, own.decayLFRatio);
    EXPECT_EQ(0.25f, own.modulationTime);
    EXPECT_EQ(2.5f, own.decayTime);
    EXPECT_EQ(150, own.reverb);
    EXPECT_EQ(42.0f, own.density);
}

TEST_F(AudioKitTest, AZoneFollowsItsPlaceAndTheKitsOpenings)
{
    AudioReverbZone zone;
    zone.m_ReverbPreset = 3;
    zone.m_Position = {1, 2, 3};
    m_Audio->AddReverbZone(&zone);
    zone.SetUp();
    ASSERT_NE(nullptr, zone.GetReverb());
    ASSERT_EQ(1u, Kit().GetReverbs().size());
    // Moved and given its own values: the next frame applies them.
    zone.m_Position = {4, 5, 6};
    zone.m_MinDistance = 2;
    zone.m_MaxDistance = 8;
    // 99 lies past the last table preset, so the own values apply and the flags read back as
    // 0x33F.
    zone.m_ReverbPreset = 99;
    m_Audio->Update();
    Vector at;
    float minDistance = 0, maxDistance = 0;
    ASSERT_EQ(kOK, zone.GetReverb()->get3DAttributes(&at, &minDistance, &maxDistance));
    EXPECT_EQ(5.0f, at.y);
    EXPECT_EQ(2.0f, minDistance);
    EXPECT_EQ(8.0f, maxDistance);
    ReverbProperties p {};
    ASSERT_EQ(kOK, zone.GetReverb()->getProperties(&p));
    EXPECT_EQ(0x33Fu, p.flags);
    // A reopening releases the reverb and sets the zone up again.
    Reverb* before = zone.GetReverb();
    m_Audio->ReloadFMODSounds();
    ASSERT_NE(nullptr, zone.GetReverb());
    EXPECT_EQ(1u, Kit().GetReverbs().size());
    // Matching the kit's own list shows that the reverb belongs to the reopened kit; a changed
    // address would not, since a freed one can be reused.
    EXPECT_EQ(Kit().GetReverbs()[0], zone.GetReverb());
    (void)before;
    m_Audio->CloseFMOD();
    EXPECT_EQ(nullptr, zone.GetReverb());
    // The zone is on the stack and the manager lives until TearDown, so it has to leave the
    // manager's list first.
    m_Audio->RemoveReverbZone(&zone);
}

TEST_F(AudioKitTest, AFailedOrDisabledSetUpLeavesNoReverb)
{
    AudioReverbZone zone;
    // The first SetUp meets the createReverb error with audio enabled, the second runs with
    // disableAudio set; neither may leave a pointer or an entry in the kit's list.
    SoundKit::System::InjectFailure("createReverb", kErrMemory, 1);
    zone.SetUp();
    EXPECT_EQ(nullptr, zone.GetReverb());
    m_Audio->GetSettings().disableAudio = true;
    zone.SetUp();
    EXPECT_EQ(nullptr, zone.GetReverb());
    EXPECT_TRUE(Kit().GetReverbs().empty());
}

struct Node : AudioWalkPlayable
{
    Node(bool audio, std::vector<Node*> in = {}) : audio(audio), inputs(std::move(in)) {}
    bool IsAudioPlayable() const override { return audio; }
    int GetInputCount() const override { return int(inputs.size()); }
    AudioWalkPlayable* GetInput(int i) const override { return inputs[size_t(i)]; }
    void PrepareAudioVisit(const AudioPlayableVisit& walk) override
    {
        ++previsits;
        sawKit = walk.system != nullptr;
    }
    bool audio;
    std::vector<Node*> inputs;
    int previsits = 0;
    bool sawKit = false;
};

TEST_F(AudioKitTest, OutputsReleaseTheirPlayablesGroupsOnceWhenTheKitCloses)
{
    auto group = [&](const char* name) {
        ChannelGroup* g = nullptr;
        EXPECT_EQ(kOK, Kit().createChannelGroup(name, &g));
        return g;
    };
    // shared is reached through both a and b; b's group is not its own.
    Node shared(true), a(true, {&shared}), b(true, {&shared}), mixer(false, {&a, &b});
    shared.m_ChannelGroup = group("shared");
    shared.m_OwnsChannelGroup = true;
    a.m_ChannelGroup = group("a");
    a.m_OwnsChannelGroup = true;
    ChannelGroup* borrowed = group("borrowed");
    b.m_ChannelGroup = borrowed;
    // Counted after all three groups exist, so the drop below measures the release alone.
    const size_t groups = Kit().m_Groups.size();

    AudioPlayableOutput none, selective, output;
    selective.sourcePlayable = &mixer;
    output.sourcePlayable = &mixer;
    ReleasePlayableOutputGroups(none);
    EXPECT_FALSE(none.groupsReleased);
    // Only input 1 (b, then shared) is walked.
    ReleasePlayableOutputGroups(selective, 1);
    EXPECT_TRUE(selective.groupsReleased);
    // Only shared's group goes. b merely forgets the borrowed one, which stays in the kit, and a
    // is not reached.
    EXPECT_EQ(groups - 1, Kit().m_Groups.size());
    EXPECT_EQ(nullptr, shared.m_ChannelGroup);
    EXPECT_NE(nullptr, a.m_ChannelGroup);
    EXPECT_EQ(nullptr, b.m_ChannelGroup);
    // The rest goes as the kit closes.
    m_Audio->AddPlayableOutput(&output);
    m_Audio->CloseFMOD();
    EXPECT_TRUE(output.groupsReleased);
    EXPECT_EQ(nullptr, a.m_ChannelGroup);
    EXPECT_FALSE(a.m_OwnsChannelGroup);
    // The selective walk visits b and shared; the full one visits a, shared, b and shared again.
    // That makes a 1, b 2 and shared 3, while the mixer, not being an audio playable, gets none.
    // Repeated visits are harmless because the first release clears the node's group.
    EXPECT_EQ(1, a.previsits);
    EXPECT_EQ(2, b.previsits);
    EXPECT_EQ(3, shared.previsits);
    EXPECT_TRUE(a.sawKit);
    EXPECT_EQ(0, mixer.previsits);
    // The output is a local too and must be taken out before it goes out of scope.
    m_Audio->RemovePlayableOutput(&output);
    (void)borrowed;
}
}
