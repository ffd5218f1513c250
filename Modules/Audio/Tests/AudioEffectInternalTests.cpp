// Effects from definitions: the kit's calls reach the definition's callbacks
// with the unit's state, failures come back as the kit's codes, side-chain data
// older than a block reads as silence, and the list follows the plug-ins.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Modules/Audio/Public/AudioEffectInternal.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Runtime/Player/RuntimeServices.h"

using namespace SoundKit;

namespace
{
struct Seen
{
    uint32_t structSize = 0, sampleRate = 0, hostVersion = 0, flags = 0, dspBufferLength = 0;
    void* hostInfo = nullptr;
    SedgeAudioSpatializerData* spatializerData = nullptr;
    int parameterIndex = -1;
    float parameterValue = 0;
    float sideChainFirst = -1;
    int creates = 0, releases = 0, processes = 0;
};
Seen g_Seen;

int Create(SedgeAudioEffectState* state)
{
    ++g_Seen.creates;
    g_Seen.structSize = state->structSize;
    g_Seen.sampleRate = state->sampleRate;
    g_Seen.hostVersion = state->hostVersion;
    g_Seen.hostInfo = state->hostInfo;
    g_Seen.spatializerData = state->spatializerData;
    g_Seen.dspBufferLength = state->dspBufferLength;
    state->effectData = new float(2.0f); // the gain
    return 0;
}
int FailCreate(SedgeAudioEffectState*) { return 1; }
int Release(SedgeAudioEffectState* state)
{
    ++g_Seen.releases;
    delete static_cast<float*>(state->effectData);
    return 0;
}
int Gain(SedgeAudioEffectState* state, float* in, float* out, unsigned length, int inChannels, int)
{
    ++g_Seen.processes;
    g_Seen.flags = state->flags;
    if (state->sideChainBuffer)
        g_Seen.sideChainFirst = state->sideChainBuffer[0];
    const float gain = *static_cast<float*>(state->effectData);
    for (unsigned i = 0; i < length * unsigned(inChannels); ++i)
        out[i] = in[i] * gain;
    return 0;
}
int FailProcess(SedgeAudioEffectState*, float*, float* out, unsigned, int, int)
{
    out[0] = 99.0f;
    return 3;
}
int SetParameter(SedgeAudioEffectState* state, int index, float value)
{
    g_Seen.parameterIndex = index;
    g_Seen.parameterValue = value;
    *static_cast<float*>(state->effectData) = value;
    return value >= 0.0f ? 0 : 1;
}

SedgeAudioParameterDefinition g_GainParameter = {"Gain", "x", "linear gain", 0.0f, 4.0f, 2.0f, 1.0f, 1.0f};

SedgeAudioEffectDefinition Definition(const char* name, uint64_t flags)
{
    SedgeAudioEffectDefinition d;
    std::memset(&d, 0, sizeof(d));
    d.structSize = sizeof(d);
    d.paramStructSize = sizeof(SedgeAudioParameterDefinition);
    d.flags = flags;
    std::snprintf(d.name, sizeof(d.name), "%s", name);
    d.create = &Create;
    d.release = &Release;
    d.process = &Gain;
    d.parameterCount = 1;
    d.parameterDefinitions = &g_GainParameter;
    d.setFloatParameter = &SetParameter;
    return d;
}

std::vector<SedgeAudioEffectDefinition> g_Offered;
std::vector<void*> g_OfferedPointers;
int32_t Offer(void*** definitions)
{
    g_OfferedPointers.clear();
    for (SedgeAudioEffectDefinition& d : g_Offered)
        g_OfferedPointers.push_back(&d);
    *definitions = g_OfferedPointers.data();
    return int32_t(g_OfferedPointers.size());
}

// A unit that writes a constant, played on a channel.
Result Constant(DSPState*, const float*, float* out, unsigned length, int, int outChannels)
{
    std::fill(out, out + size_t(length) * size_t(outChannels), 0.25f);
    return kOK;
}

class AudioEffectInternalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Seen = Seen();
        setenv("SEDGE_AUDIO_OUTPUT", "manual", 1);
        SoundKit::System::ClearInjectedFailures();
        m_Audio = std::make_unique<AudioManager>();
        SetAudioManager(m_Audio.get());
        m_Audio->GetSettings().sampleRate = 48000;
        ASSERT_TRUE(m_Audio->InitFMOD(kOutputAutoDetect));
        m_System = m_Audio->GetFMODSystem();
        m_System->getDSPBufferSize(&m_Block, nullptr);
        ClearNativePlugins();
        g_Offered.clear();
        NativePluginRecord record;
        record.getAudioEffectDefinitions = &Offer;
        RegisterNativePlugin(record);
    }
    void TearDown() override
    {
        ClearNativePlugins();
        m_Audio.reset();
        SetAudioManager(nullptr);
        unsetenv("SEDGE_AUDIO_OUTPUT");
    }
    // The first output sample of one mixed block with a 0.25 tone playing
    // through `effect` on the master group.
    float MixThrough(DSP* effect)
    {
        DSPDescription tone;
        tone.read = &Constant;
        DSP* source = nullptr;
        EXPECT_EQ(kOK, m_System->createDSP(&tone, &source));
        Channel* channel = nullptr;
        EXPECT_EQ(kOK, m_System->playDSP(-1, source, false, &channel));
        EXPECT_EQ(kOK, m_Audio->GetChannelGroup_FMODMaster()->addDSP(effect));
        std::vector<float> out(size_t(m_Block) * 8);
        m_System->MixBlock(out.data());
        channel->stop();
        source->release();
        return out[0];
    }

    std::unique_ptr<AudioManager> m_Audio;
    SoundKit::System* m_System = nullptr;
    unsigned m_Block = 0;
};

TEST_F(AudioEffectInternalTest, KitCallsReachTheDefinitionWithTheUnitsState)
{
    const size_t statesBefore = GetLiveEffectStateCount();
    AudioEffectInternal effect(Definition("Gain", 0));
    ASSERT_STREQ("Gain", effect.GetName());
    DSP* unit = effect.CreateDSP(m_System, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, unit);
    EXPECT_EQ(1, g_Seen.creates);
    EXPECT_EQ(80u, g_Seen.structSize);
    EXPECT_EQ(kAudioEffectHostVersion, g_Seen.hostVersion);
    EXPECT_EQ(&m_Audio->GetHostInfo(), g_Seen.hostInfo);
    EXPECT_EQ(nullptr, g_Seen.spatializerData);
    int count = 0;
    ASSERT_EQ(kOK, unit->getNumParameters(&count));
    EXPECT_EQ(1, count);
    // A failing parameter call is the kit's "unsupported".
    EXPECT_EQ(kOK, unit->setParameter(0, 3.0f));
    EXPECT_EQ(3.0f, g_Seen.parameterValue);
    EXPECT_EQ(kErrUnsupported, unit->setParameter(0, -1.0f));
    EXPECT_EQ(-1.0f, g_Seen.parameterValue);
    EXPECT_EQ(kOK, unit->setParameter(0, 3.0f));
    EXPECT_FLOAT_EQ(0.75f, MixThrough(unit));
    EXPECT_EQ(1, g_Seen.processes);
    ASSERT_EQ(kOK, unit->release());
    EXPECT_EQ(1, g_Seen.releases);
    EXPECT_EQ(statesBefore, GetLiveEffectStateCount());
}

TEST_F(AudioEffectInternalTest, MissingOrFailingCallbacks)
{
    const size_t statesBefore = GetLiveEffectStateCount();
    const struct { const char* name; bool noProcess, failProcess, failCreate; bool created; float first; } cases[] = {
        {"passes", true, false, false, true, 0.25f},   // no process: the block goes through unwritten
        {"fails", false, true, false, true, 0.0f},     // a failing process: the kit gives silence
        {"refused", false, false, true, false, 0.0f},  // a failing create: no unit, no state
    };
    for (const auto& c : cases)
    {
        SedgeAudioEffectDefinition d = Definition(c.name, 0);
        if (c.noProcess)
            d.process = nullptr;
        if (c.failProcess)
            d.process = &FailProcess;
        if (c.failCreate)
            d.create = &FailCreate;
        AudioEffectInternal effect(d);
        DSP* unit = effect.CreateDSP(m_System, nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(c.created, unit != nullptr) << c.name;
        if (unit)
        {
            EXPECT_FLOAT_EQ(c.first, MixThrough(unit)) << c.name;
            unit->release();
        }
        EXPECT_EQ(statesBefore, GetLiveEffectStateCount()) << c.name;
    }
}

TEST_F(AudioEffectInternalTest, StaleSideChainDataReadsAsSilence)
{
    std::vector<float> sideChain(size_t(m_Block) * 8, 0.5f);
    AudioEffectInternal effect(Definition("Ducker", kAudioEffectSideChainTarget));
    DSP* unit = effect.CreateDSP(m_System, nullptr, sideChain.data(), nullptr, nullptr);
    ASSERT_NE(nullptr, unit);
    ASSERT_EQ(kOK, m_Audio->GetChannelGroup_FMODMaster()->addDSP(unit));
    std::vector<float> out(size_t(m_Block) * 8);
    AudioHostInfo& host = m_Audio->GetHostInfo();
    // Block to block, the data written for this block is seen, then cleared.
    host.dspClock.store(0);
    m_System->MixBlock(out.data());
    EXPECT_EQ(0.5f, g_Seen.sideChainFirst);
    EXPECT_NE(0u, g_Seen.flags & kAudioEffectStateIsSideChainTarget);
    EXPECT_EQ(0.0f, sideChain[0]);
    // Not processed for longer than a block: what is there is stale.
    std::fill(sideChain.begin(), sideChain.end(), 0.5f);
    host.dspClock.store(uint64_t(m_Block) * 5);
    m_System->MixBlock(out.data());
    EXPECT_EQ(0.0f, g_Seen.sideChainFirst);
    unit->release();
}

TEST_F(AudioEffectInternalTest, TheListFollowsThePluginsAndSearchesMatchWholeNames)
{
    g_Offered = {Definition("Room", kAudioEffectIsSpatializer), Definition("Echo", 0),
        Definition("Decoder", kAudioEffectIsAmbisonicDecoder)};
    std::vector<AudioEffectInternal*>& list = GetEffectDefinitions();
    ASSERT_EQ(3u, list.size());
    AudioEffectInternal* echo = list[1];
    // An empty setting finds nothing even with spatializers registered; names match whole.
    const struct { const char* setting; const char* found; } searches[] = {{"", nullptr}, {"Roo", nullptr}, {"Echo", nullptr}, {"Room", "Room"}};
    for (const auto& s : searches)
    {
        m_Audio->GetSettings().spatializerPlugin = s.setting;
        AudioEffectInternal* found = FindSpatializerEffect(*m_Audio);
        EXPECT_STREQ(s.found ? s.found : "(none)", found ? found->GetName() : "(none)") << s.setting;
    }
    m_Audio->GetSettings().ambisonicDecoderPlugin = "Decoder";
    ASSERT_NE(nullptr, FindAmbisonicDecoderEffect(*m_Audio, kAudioEffectIsAmbisonicDecoder));

    // A spatializer gets its own identity record; a needing effect the manager's.
    SedgeAudioSpatializerData* data = nullptr;
    DSP* spatializer = FindSpatializerEffect(*m_Audio)->CreateDSP(m_System, nullptr, nullptr, nullptr, &data);
    ASSERT_NE(nullptr, spatializer);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(1.0f, data->listenerMatrix[0]);
    EXPECT_EQ(1.0f, data->sourceMatrix[15]);
    EXPECT_EQ(0.0f, data->sourceMatrix[1]);
    spatializer->release();
    AudioEffectInternal needing(Definition("Needs", kAudioEffectNeedsSpatializerData));
    data = nullptr;
    DSP* unit = needing.CreateDSP(m_System, nullptr, nullptr, nullptr, &data);
    EXPECT_EQ(&m_Audio->GetSharedSpatializerData(), data);
    unit->release();

    // A definition no longer offered is dropped (the last entry takes its
    // place); offered again, it comes back as a new effect.
    g_Offered.erase(g_Offered.begin());
    GetEffectDefinitions();
    ASSERT_EQ(2u, list.size());
    EXPECT_STREQ("Decoder", list[0]->GetName());
    EXPECT_EQ(echo, list[1]);
    g_Offered.push_back(Definition("Room", kAudioEffectIsSpatializer));
    GetEffectDefinitions();
    ASSERT_EQ(3u, list.size());
    EXPECT_STREQ("Room", list[2]->GetName());
    EXPECT_EQ(2u, GetEffectsWithFlags(kAudioEffectIsSpatializer | kAudioEffectIsAmbisonicDecoder).size());

    // With audio off there is no list.
    m_Audio->GetSettings().disableAudio = true;
    EXPECT_TRUE(GetEffectDefinitions().empty());
    m_Audio->GetSettings().disableAudio = false;
}

TEST(AudioEffectInternal, HandlesShareOneCopiedDescription)
{
    std::string text = "linear gain";
    SedgeAudioParameterDefinition parameter = g_GainParameter;
    parameter.description = text.c_str();
    SedgeAudioEffectDefinition d = Definition("Shared", 0);
    d.parameterDefinitions = &parameter;
    auto first = std::make_unique<AudioEffectInternal>(d);
    // The definition and its parameters are copies: the plug-in's may change.
    text = "changed";
    parameter.max = 100.0f;
    AudioEffectInternal copy = *first;
    first.reset();
    ASSERT_NE(nullptr, copy.GetDefinition());
    EXPECT_STREQ("linear gain", copy.GetDefinition()->parameterDefinitions[0].description);
    EXPECT_EQ(4.0f, copy.GetDefinition()->parameterDefinitions[0].max);
    AudioEffectInternal assigned;
    assigned = copy;
    EXPECT_STREQ("Shared", assigned.GetName());
    // A built-in type makes the kit's own unit.
    EXPECT_EQ(kDSPTypeLowPass, AudioEffectInternal(kDSPTypeLowPass).GetBuiltinType());
}
}
