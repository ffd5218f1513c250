// The script classes of the audio module over the engine's internal calls.
#include <algorithm>
#include <cstring>

#include "Modules/Audio/Tests/AudioSceneTest.h"

#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/AudioModule/Audio.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

using audiotest::CountLogged;

namespace
{
namespace S = SedgeEngine;

const char kDeprecatedDelay[] = "Delayed playback via the optional argument of Play is deprecated. Use PlayDelayed instead!";

// Puts the script runtime on top of the audio scene. The runtime starts once for the suite, while
// the scene is rebuilt for each test.
class AudioScriptTest : public audiotest::AudioSceneTest
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
        UseTestAssemblies({ S::kAudioModuleAssembly });
    }
    // The casts down to the script type are unchecked and rely on the wrapper matching the native
    // type passed in.
    static S::AudioSource* Wrap(AudioSource& source) { return static_cast<S::AudioSource*>(ScriptingWrapperFor(static_cast<Object*>(&source))); }
    static S::AudioClip* Wrap(AudioClip* clip) { return static_cast<S::AudioClip*>(ScriptingWrapperFor(static_cast<Object*>(clip))); }
    // Does not check the main channel, so callers make sure that it is valid first.
    SoundKit::Channel* KitChannel(const AudioSource& source) { return source.GetMainChannel()->GetFMODChannel(); }
};
} // namespace

TEST_F(AudioScriptTest, DelaysCountFromNow)
{
    struct Case
    {
        const char* what;
        void (*play)(S::AudioSource*);
        // In clocks of the 48 kHz output. PlayHelper counts 44,100 to the second, so 44100 becomes
        // 48000 clocks, and 0.5 s becomes 24000. A negative delay counts as none, and 0 here means
        // that the start clock itself stays 0.
        uint64_t delayClocks;
        bool warns;
    } cases[] = {
        { "Play", [](S::AudioSource* s) { s->Play(); }, 0, false },
        { "PlayHelper 44100", [](S::AudioSource* s) { S::AudioSource::PlayHelper(s, 44100); }, 48000, true },
        { "PlayDelayed -1", [](S::AudioSource* s) { s->PlayDelayed(-1.0f); }, 0, false },
        { "PlayDelayed 0.5", [](S::AudioSource* s) { s->PlayDelayed(0.5f); }, 24000, false },
    };
    MakeListener();
    for (const Case& c : cases)
    {
        AudioSource& source = MakeSource();
        Frame(3); // the clock is well past 0: a delay given as an absolute time would start in the past
        audiotest::ClearLog();
        c.play(Wrap(source));
        // Nothing is mixed between this read and the update inside Frame(), so it is the clock the
        // delay is added to.
        const uint64_t clockAtUpdate = m_Audio->GetDSPClock();
        Frame();
        ASSERT_TRUE(source.GetMainChannel().IsValid()) << c.what;
        EXPECT_EQ(KitChannel(source)->m_StartClock, c.delayClocks ? clockAtUpdate + c.delayClocks : 0u) << c.what;
        EXPECT_EQ(CountLogged(kDeprecatedDelay), c.warns ? 1 : 0) << c.what;
        source.Stop(true);
    }
}

TEST_F(AudioScriptTest, ClipAndPropertyCalls)
{
    MakeListener();
    AudioSource& source = MakeSource();
    S::AudioSource* wrapper = Wrap(source);
    S::AudioClip* clip = wrapper->get_clip();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->get_channels(), 1);
    EXPECT_EQ(clip->get_samples(), 4800);
    EXPECT_FLOAT_EQ(clip->get_length(), 0.1f);
    EXPECT_EQ(sr::ToUtf8(clip->GetName()), "tone");

    wrapper->Play();
    Frame();
    wrapper->set_clip(clip); // the same clip: keeps playing
    EXPECT_TRUE(source.GetMainChannel().IsValid());
    wrapper->set_mute(true);
    // Mute is stored on the source and handed to the kit's channel by the next update, so the kit
    // still reads unmuted here.
    EXPECT_FALSE(KitChannel(source)->m_Mute);
    Frame();
    EXPECT_TRUE(KitChannel(source)->m_Mute);
    wrapper->set_volume(0.25f);
    wrapper->set_minDistance(-4.0f);
    wrapper->set_spatialBlend(0.5f);
    // These land in the native fields at once: -4 is raised to 0, and the blend becomes the value
    // of the pan curve's key.
    EXPECT_EQ(source.m_Volume, 0.25f);
    EXPECT_EQ(source.m_MinDistance, 0.0f);
    EXPECT_EQ(source.m_PanLevelCustomCurve.GetKey(0).value, 0.5f);
    wrapper->Stop();
    EXPECT_FALSE(source.GetMainChannel().IsValid());

    wrapper->set_clip(nullptr);
    EXPECT_EQ(wrapper->get_clip(), nullptr);
}

// The clip is mono, so an array of n floats holds n frames. The instance calls take the frame
// count from the array and raise on bad arguments; the static ones are given a count and return
// false.
TEST_F(AudioScriptTest, SampleDataStaysInsideTheArray)
{
    AudioClip* native = MakeClip();
    native->LoadAudioData();
    S::AudioClip* clip = Wrap(native);
    auto* four = sr::Array<float>::New(4);
    EXPECT_TRUE(clip->GetData(four, 0));
    // Asking for more frames than the array holds is refused, never written past its end.
    EXPECT_FALSE(S::AudioClip::GetData(clip, four, 5, 0));
    EXPECT_FALSE(S::AudioClip::SetData(clip, four, 5, 0));
    EXPECT_FALSE(S::AudioClip::GetData(clip, nullptr, 1, 0));
    (*four)[0] = 1.0f;
    EXPECT_TRUE(clip->SetData(four, 0));
    auto* back = sr::Array<float>::New(1);
    EXPECT_TRUE(clip->GetData(back, 0));
    // 1.0 does not fit in 16 bits: it is stored as 32767 and read back over 32768, just under 1.
    EXPECT_NEAR((*back)[0], 32767.0f / 32768.0f, 1e-6f);

    // Frames run from 0 to 4799, so 4800 is already outside.
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { clip->SetData(four, 4800); }));
    // Frames that would run past the clip's end (and round to its start) are refused, on both sides.
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { clip->SetData(four, 4797); }));
    // The last offset that fits: 4796 + 4 = 4800, where 4797 would end at 4801. The one-float
    // array may likewise start at 4799.
    EXPECT_TRUE(clip->SetData(four, 4796));
    EXPECT_TRUE(clip->SetData(back, 4799));
    EXPECT_FALSE(S::AudioClip::SetData(clip, four, 4, 4797));
    EXPECT_FALSE(S::AudioClip::SetData(clip, four, 1, -1));
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { clip->SetData(sr::Array<float>::New(0), 0); }));
}

TEST_F(AudioScriptTest, CreatedClipsCheckTheirArgumentsFirst)
{
    EXPECT_TRUE(RaisesArgumentNull([] { S::AudioClip::Create(nullptr, 10, 1, 44100, false); }, "name"));
    // Each row spoils one argument and keeps the others valid, so the exception can only come from
    // that one.
    struct Case { int32_t length, channels, frequency; } bad[] = { { 0, 1, 44100 }, { 10, 0, 44100 }, { 10, 1, 0 } };
    for (const Case& c : bad)
        EXPECT_TRUE(Raises<System::ArgumentException>([&] { S::AudioClip::Create(sr::Str("x"), c.length, c.channels, c.frequency, false); }))
            << c.length << " " << c.channels << " " << c.frequency;

    // A low but positive frequency is not refused like 0: 500 is raised to 1000 Hz with a warning,
    // and the clip is made.
    S::AudioClip* clip = S::AudioClip::Create(sr::Str("made"), 1000, 2, 500, false);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(CountLogged("Cannot create an AudioClip with a sample frequency less than 1000 Hz (input: 500); frequency capped to 1000 Hz"), 1);
    AudioClip* native = NativeOrNull<AudioClip>(clip);
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->m_Frequency, 1000);
    EXPECT_EQ(clip->get_channels(), 2);
    // Create does not go through MakeClip, so TearDown knows nothing of this clip and the test has
    // to destroy it.
    DestroyObjectHighLevel(native);
}

TEST_F(AudioScriptTest, ADestroyedSourceRaisesNullReference)
{
    AudioSource& source = MakeSource();
    S::AudioSource* wrapper = Wrap(source);
    GameObject* go = &source.GetGameObject();
    // Taken off the list before it is destroyed, or TearDown would destroy it again. From there on
    // source dangles and only the wrapper may be used; its calls must raise instead of reaching
    // the dead object.
    m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), go));
    DestroyObjectHighLevel(go);
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { wrapper->Play(); }));
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { wrapper->set_mute(true); }));
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { wrapper->get_clip(); }));
}

namespace
{
// A null clip raises before anything is made, so no object is left behind.
TEST_F(AudioScriptTest, PlayingNoClipAtAPositionMakesNoObject)
{
    EXPECT_TRUE(Raises<System::NullReferenceException>([] { S::AudioSource::PlayClipAtPosition(nullptr, S::Vector3{1, 2, 3}, 1.0f); }));
    // The next test finds the player's object under this same name, which is what gives the null
    // here its meaning.
    EXPECT_EQ(S::GameObject::Find(sr::Str("One shot audio")), nullptr);
}

// The fire-and-forget player, heard through the disk writer: the file holds
// the clip's samples, and the object is destroyed after the clip's length.
TEST_F(AudioScriptTest, AClipPlayedAtAPositionReachesTheDiskWriter)
{
    const std::string wavPath = ::testing::TempDir() + "oneshot_" + std::to_string(getpid()) + ".wav";
    // The fixture has already opened the kit on the manual output, so it is closed and opened
    // again for the new variables to count.
    m_Audio->CloseFMOD();
    setenv("SEDGE_AUDIO_OUTPUT", "wav", 1);
    setenv("SEDGE_AUDIO_WAV_FILE", wavPath.c_str(), 1);
    setenv("SEDGE_AUDIO_WAV_REALTIME", "0", 1);
    ASSERT_TRUE(m_Audio->InitFMOD(SoundKit::kOutputAutoDetect));
    MakeListener();
    AudioClip* native = MakeClip();
    S::AudioSource::PlayClipAtPosition(Wrap(native), S::Vector3{0, 0, 1}, 1.0f);
    S::GameObject* shot = S::GameObject::Find(sr::Str("One shot audio"));
    ASSERT_NE(shot, nullptr);
    // 24 blocks in all. The first update starts the waiting source before anything is mixed, so
    // the clip is heard from the first Frame on.
    for (int i = 0; i < 3; ++i)
        Frame(8);
    // The clip and the player go before the kit that holds their sound closes (and with it the file).
    DestroyObjectHighLevel(NativeOrNull<GameObject>(shot));
    // Erased from m_Created because the clip is deleted here, ahead of TearDown.
    m_Created.erase(std::find(m_Created.begin(), m_Created.end(), static_cast<Object*>(native)));
    DeleteObjectAndUnregister(native);
    // The deleted clip's sound has to be let go now, as the kit it was made in closes on the next
    // line.
    m_Sounds->FlushDisposedSounds();
    m_Audio->CloseFMOD();
    // Put back before the file is checked, since a failing ASSERT there leaves the test early.
    unsetenv("SEDGE_AUDIO_WAV_FILE");
    unsetenv("SEDGE_AUDIO_WAV_REALTIME");
    setenv("SEDGE_AUDIO_OUTPUT", "manual", 1);

    std::vector<uint8_t> bytes;
    // If the file cannot be opened, bytes stays empty and the decode check below has to catch it.
    if (FILE* f = std::fopen(wavPath.c_str(), "rb"))
    {
        uint8_t buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    std::remove(wavPath.c_str());
    SoundKit::DecodedAudio audio;
    ASSERT_EQ(SoundKit::DecodeWav(bytes.data(), bytes.size(), audio), SoundKit::kOK);
    ASSERT_GT(audio.frames, 0u);
    size_t loud = 0;
    // Steps through 16-bit samples; the bound skips an odd last byte, and memcpy reads without
    // relying on alignment.
    for (size_t i = 0; i + 1 < audio.data.size(); i += 2)
    {
        int16_t v;
        std::memcpy(&v, &audio.data[i], 2);
        // The clip's samples are a constant 4112, so a threshold of 100 leaves ample room for
        // attenuation and still rejects silence.
        loud += std::abs(int(v)) > 100 ? 1 : 0;
    }
    // loud counts samples of all channels while the limit is a quarter of the frames, so a frame
    // can add more than one.
    EXPECT_GT(loud, audio.frames / 4) << "the clip is not heard in " << wavPath;
}
}

namespace
{
// Two playables are equal when both the pointer and the version of their handles match: the same
// anchor with version 4 instead of 3 is a different playable. The anchor only lends its address.
TEST_F(AudioScriptTest, AudioPlayablesAreEqualByHandle)
{
    int anchor = 0;
    const S::Playables::PlayableHandle h{&anchor, 3};
    const S::AudioClipPlayable a{h}, same{h}, otherVersion{S::Playables::PlayableHandle{&anchor, 4}};
    EXPECT_TRUE(a.Equals(same));
    EXPECT_FALSE(a.Equals(otherVersion));
    EXPECT_EQ(a.GetPlayableHandle().m_Version, 3u);
    const S::AudioMixerPlayable m{h}, none{S::Playables::PlayableHandle{nullptr, 0}};
    EXPECT_TRUE(m.Equals(S::AudioMixerPlayable{h}));
    EXPECT_FALSE(m.Equals(none));
}
}
