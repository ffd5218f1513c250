// Script filters: blocks reach OnAudioFilterRead from a mixer-side thread, in
// pieces that fit the shared array; a throwing script gives silence; a source
// without a clip plays its script filter.
#include "Modules/Audio/Tests/AudioSceneTest.h"

#include <mutex>
#include <thread>

#include "Modules/Audio/Public/AudioCustomFilter.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace FilterTest
{
namespace S = SedgeEngine;
std::mutex g_Mutex;
std::vector<std::pair<int32_t, int32_t>> g_Calls; // array length, channels

struct Doubler : S::MonoBehaviour
{
    void OnAudioFilterRead(sr::Array<float>* data, int32_t channels)
    {
        {
            std::lock_guard<std::mutex> lock(g_Mutex);
            g_Calls.push_back({ data->get_Length(), channels });
        }
        for (float& v : *data)
            v *= 2.0f;
    }
};
struct Thrower : S::MonoBehaviour
{
    void OnAudioFilterRead(sr::Array<float>* data, int32_t)
    {
        (*data)[0] = 7.0f;
        sr::Raise<System::InvalidOperationException>("filter failed");
    }
};
struct Quarter : S::MonoBehaviour
{
    void OnAudioFilterRead(sr::Array<float>* data, int32_t)
    {
        for (float& v : *data)
            v = 0.25f;
    }
};

void Register(sr::Image* image)
{
    sr::DefineClass<Doubler, S::MonoBehaviour>(image, "FilterTest", "Doubler").Method<&Doubler::OnAudioFilterRead>("OnAudioFilterRead", { "data", "channels" });
    sr::DefineClass<Thrower, S::MonoBehaviour>(image, "FilterTest", "Thrower").Method<&Thrower::OnAudioFilterRead>("OnAudioFilterRead", { "data", "channels" });
    sr::DefineClass<Quarter, S::MonoBehaviour>(image, "FilterTest", "Quarter").Method<&Quarter::OnAudioFilterRead>("OnAudioFilterRead", { "data", "channels" });
}
}

namespace
{
class AudioCustomFilterTest : public audiotest::AudioSceneTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("FilterTest.dll", &FilterTest::Register)); }
    void SetUp() override
    {
        AudioSceneTest::SetUp();
        InstallAudioCustomFilters();
        FilterTest::g_Calls.clear();
    }
    void TearDown() override
    {
        AudioSceneTest::TearDown();
        UninstallAudioCustomFilters();
        AudioCustomFilter::SetScriptBufferCapacityForTests(0);
        ReleaseScriptFilterBuffers();
    }
    MonoBehaviour* AddScript(GameObject& go, const char* className)
    {
        MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
        behaviour->GetScriptReference().SetScriptByClass(*behaviour, sr::FindClass(sr::FindImage("FilterTest.dll"), "FilterTest", className), nullptr);
        go.AppendComponent(behaviour);
        behaviour->Reset();
        behaviour->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return behaviour;
    }
    // One block through the unit's read callback on a thread of its own, as the mixer runs it.
    static std::vector<float> Run(SoundKit::DSP* unit, const std::vector<float>& in, unsigned frames, int channels)
    {
        std::vector<float> out(in.size(), -1.0f);
        std::thread mixer([&] { AudioCustomFilter::ReadCallback(&unit->m_State, in.data(), out.data(), frames, channels, channels); });
        mixer.join();
        return out;
    }
};
} // namespace

TEST_F(AudioCustomFilterTest, BlocksReachTheScriptWholeOrInPieces)
{
    GameObject& go = MakeObject("Transform");
    MonoBehaviour* behaviour = AddScript(go, "Doubler");
    auto* unit = static_cast<SoundKit::DSP*>(behaviour->GetAudioFilter());
    ASSERT_NE(unit, nullptr);
    bool bypass = true;
    unit->getBypass(&bypass);
    EXPECT_FALSE(bypass); // enabled with its component

    std::vector<float> in(1024);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float(i) / 1024.0f;
    struct Case { uint32_t capacity; std::vector<std::pair<int32_t, int32_t>> calls; } cases[] = {
        { 0, { { 1024, 2 } } },
        { 256, { { 256, 2 }, { 256, 2 }, { 256, 2 }, { 256, 2 } } },
        { 300, { { 300, 2 }, { 300, 2 }, { 300, 2 }, { 124, 2 } } },
    };
    for (const Case& c : cases)
    {
        AudioCustomFilter::SetScriptBufferCapacityForTests(c.capacity);
        FilterTest::g_Calls.clear();
        std::vector<float> out = Run(unit, in, 512, 2);
        EXPECT_EQ(FilterTest::g_Calls, c.calls) << c.capacity;
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(out[i], 2.0f * in[i]) << c.capacity << " at " << i;
    }
}

TEST_F(AudioCustomFilterTest, AThrowingScriptIsSilentAndTheNextBlockRunsAgain)
{
    GameObject& go = MakeObject("Transform");
    MonoBehaviour* behaviour = AddScript(go, "Thrower");
    auto* unit = static_cast<SoundKit::DSP*>(behaviour->GetAudioFilter());
    ASSERT_NE(unit, nullptr);
    const std::vector<float> in(256, 0.5f);
    for (int block = 0; block < 2; ++block)
    {
        std::vector<float> out = Run(unit, in, 128, 2);
        EXPECT_EQ(out, std::vector<float>(256, 0.0f)) << block;
    }
    EXPECT_GE(audiotest::CountLogged("filter failed"), 1);

    // A disabled component passes the block through.
    behaviour->SetEnabled(false);
    EXPECT_EQ(Run(unit, in, 128, 2), in);
}

TEST_F(AudioCustomFilterTest, ASourceWithoutAClipPlaysItsScriptFilter)
{
    MakeListener();
    AudioSource& source = MakeSource(Vector3f(0, 0, 0), false);
    MonoBehaviour* behaviour = AddScript(source.GetGameObject(), "Quarter");
    ASSERT_NE(behaviour->GetAudioFilter(), nullptr);
    source.Play(0);
    ASSERT_TRUE(source.GetMainChannel().IsValid());
    EXPECT_EQ(source.GetMainChannel()->GetFMODChannel()->m_PlayDSP, behaviour->GetAudioFilter());
    Frame();
    EXPECT_TRUE(source.IsPlaying());
    source.Stop(true);
    EXPECT_FALSE(source.GetMainChannel().IsValid());

    // With a clip, the same filter becomes an effect at the head of the wet group.
    source.SetAudioClip(MakeClip());
    source.Play(0);
    SoundKit::DSP* head = nullptr;
    source.GetWetGroup()->getDSPHead(&head);
    EXPECT_EQ(head, behaviour->GetAudioFilter());
}

// A reset of the kit closes every filter's unit and makes new ones: each comes
// back with the bypass its old unit had when the kit closed.
TEST_F(AudioCustomFilterTest, AResetKeepsEachFiltersBypass)
{
    GameObject& first = MakeObject("Transform");
    GameObject& second = MakeObject("Transform");
    MonoBehaviour* bypassed = AddScript(first, "Quarter");
    MonoBehaviour* running = AddScript(second, "Quarter");
    auto* unit = static_cast<SoundKit::DSP*>(bypassed->GetAudioFilter());
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->setBypass(true), SoundKit::kOK);

    m_Audio->ReloadFMODSounds();
    auto* bypassedUnit = static_cast<SoundKit::DSP*>(bypassed->GetAudioFilter());
    auto* runningUnit = static_cast<SoundKit::DSP*>(running->GetAudioFilter());
    ASSERT_NE(bypassedUnit, nullptr);
    ASSERT_NE(runningUnit, nullptr);
    bool bypass = false;
    ASSERT_EQ(bypassedUnit->getBypass(&bypass), SoundKit::kOK);
    EXPECT_TRUE(bypass);
    ASSERT_EQ(runningUnit->getBypass(&bypass), SoundKit::kOK);
    EXPECT_FALSE(bypass);
}
