#include "Modules/Audio/Public/AudioClip.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Tests/AudioTestLog.h"
#include "Modules/Audio/Public/sound/SoundManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"

using namespace SoundKit;
using audiotest::CaptureConsole;
using audiotest::CountLogged;

namespace
{
std::vector<uint32_t> g_ClipReleased;
void OnClipReleased(uint32_t id, void*) { g_ClipReleased.push_back(id); }

class AudioClipTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeEngineNoGraphics();
        setenv("SEDGE_AUDIO_OUTPUT", "manual", 1);
        SoundKit::System::ClearInjectedFailures();
        audiotest::ClearLog();
        g_ClipReleased.clear();
        SetConsoleHook(CaptureConsole);
        m_Audio = std::make_unique<AudioManager>();
        SetAudioManager(m_Audio.get());
        ASSERT_TRUE(m_Audio->InitFMOD(kOutputAutoDetect));
        m_Sounds = std::make_unique<SoundManager>();
        SetSoundManager(m_Sounds.get());

        DecodedAudio audio;
        audio.format = kFormatPCM16;
        audio.channels = 1;
        audio.rate = 44100;
        audio.frames = 441;
        audio.data.assign(audio.frames * 2, 0);
        std::vector<uint8_t> wav = WriteWav(audio);
        m_Path = ::testing::TempDir() + "audioclip_resource.bin";
        FILE* f = std::fopen(m_Path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::vector<uint8_t> pad(64, 0);
        std::fwrite(pad.data(), 1, pad.size(), f);
        std::fwrite(wav.data(), 1, wav.size(), f);
        std::fclose(f);
        m_WavSize = wav.size();
    }
    void TearDown() override
    {
        for (Object* o : m_Created)
            DeleteObjectAndUnregister(o);
        m_Sounds.reset();
        SetSoundManager(nullptr);
        m_Audio.reset();
        SetAudioManager(nullptr);
        SetConsoleHook(nullptr);
        unsetenv("SEDGE_AUDIO_OUTPUT");
        std::remove(m_Path.c_str());
    }

    AudioClip* MakeClip(bool withResource = true)
    {
        AudioClip* clip = Object::Produce<AudioClip>();
        m_Created.push_back(clip);
        clip->SetName("tone");
        clip->m_Channels = 1;
        clip->m_Frequency = 44100;
        clip->m_BitsPerSample = 16;
        clip->m_Length = 0.01f;
        clip->m_CompressionFormat = 0;
        if (withResource)
        {
            clip->m_Resource.m_Source = m_Path.c_str();
            clip->m_Resource.m_Offset = 64;
            clip->m_Resource.m_Size = m_WavSize;
        }
        return clip;
    }

    std::unique_ptr<AudioManager> m_Audio;
    std::unique_ptr<SoundManager> m_Sounds;
    std::vector<Object*> m_Created;
    std::string m_Path;
    uint64_t m_WavSize = 0;
};
} // namespace

TEST_F(AudioClipTest, StoredFormRoundTripsInItsFieldOrder)
{
    AudioClip* source = MakeClip();
    source->m_LoadType = kCompressedInMemory;
    source->m_Channels = 2;
    source->m_Frequency = 22050;
    source->m_Length = 1.25f;
    source->m_IsTrackerFormat = true;
    source->m_Ambisonic = true;
    source->m_SubsoundIndex = 3;
    source->m_PreloadAudioData = false;
    source->m_LoadInBackground = true;
    source->m_Legacy3D = true;
    source->m_Resource.m_Offset = (uint64_t(1) << 33) + 7;
    source->m_Resource.m_Size = (uint64_t(1) << 32) + 9;
    source->m_CompressionFormat = 1;

    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, 0);
        source->BuildTypeTree(builder);
    }
    struct Field { const char* name; const char* type; };
    const Field expected[] = {
        { "m_LoadType", "int" }, { "m_Channels", "int" }, { "m_Frequency", "int" }, { "m_BitsPerSample", "int" },
        { "m_Length", "float" }, { "m_IsTrackerFormat", "bool" }, { "m_Ambisonic", "bool" },
        { "m_SubsoundIndex", "int" }, { "m_PreloadAudioData", "bool" }, { "m_LoadInBackground", "bool" },
        { "m_Legacy3D", "bool" }, { "m_Resource", "StreamedResource" }, { "m_CompressionFormat", "int" },
    };
    TypeTreeCursor c = tree.Root().FirstChild();
    ASSERT_STREQ(c.GetName(), "m_Name");
    c = c.NextSibling();
    for (const Field& f : expected)
    {
        ASSERT_FALSE(c.IsNull()) << f.name;
        EXPECT_STREQ(c.GetName(), f.name);
        EXPECT_STREQ(c.GetTypeName(), f.type) << f.name;
        c = c.NextSibling();
    }
    EXPECT_TRUE(c.IsNull());

    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    {
        SequentialBinaryWrite w(bytes, 0);
        source->WriteBinary(w);
    }
    EXPECT_EQ(bytes.size() % 4, 0u);
    AudioClip* copy = MakeClip(false);
    SequentialBinaryRead r(bytes.data(), bytes.size(), 0);
    copy->ReadBinary(r);
    EXPECT_FALSE(r.HasError());
    EXPECT_STREQ(copy->GetName(), "tone");
    EXPECT_EQ(copy->m_LoadType, kCompressedInMemory);
    EXPECT_EQ(copy->m_Channels, 2);
    EXPECT_EQ(copy->m_Frequency, 22050);
    EXPECT_EQ(copy->m_Length, 1.25f);
    EXPECT_TRUE(copy->m_IsTrackerFormat && copy->m_Ambisonic && copy->m_LoadInBackground && copy->m_Legacy3D);
    EXPECT_FALSE(copy->m_PreloadAudioData);
    EXPECT_EQ(copy->m_SubsoundIndex, 3);
    EXPECT_TRUE(copy->m_Resource == source->m_Resource);
    EXPECT_EQ(copy->m_CompressionFormat, 1);

    // Damaged stored forms are refused without harm.
    for (size_t cut = 0; cut < bytes.size(); cut += 3)
    {
        AudioClip* damaged = MakeClip(false);
        SequentialBinaryRead partial(bytes.data(), cut, 0);
        damaged->ReadBinary(partial);
        EXPECT_TRUE(partial.HasError()) << cut;
    }
}

TEST_F(AudioClipTest, ModeAndOneChannelRuleFollowTheSettings)
{
    AudioClip* clip = MakeClip();
    struct Case { int format; int loadType; int channels; float length; uint32_t mode; uint32_t oneChannel; };
    const Case cases[] = {
        { 5, kDecompressOnLoad, 1, 1.0f, 0x132, 0 },
        { 0, kStreaming, 2, 0.3f, 0x52 | kModeCreateCompressedSample, 0 },
        { 1, kCompressedInMemory, 6, 2.0f, 0x52 | kModeCreateStream, 1 },
        { 0, kCompressedInMemory, 6, 2.0f, 0x52 | kModeCreateCompressedSample, 0 },
    };
    for (const Case& c : cases)
    {
        clip->m_CompressionFormat = c.format;
        clip->m_LoadType = c.loadType;
        clip->m_Channels = c.channels;
        clip->m_Length = c.length;
        EXPECT_EQ(clip->CalculateFMODMode(), c.mode) << c.format << " " << c.loadType;
        EXPECT_EQ(clip->IsOneChannelOnly(), c.oneChannel) << c.format << " " << c.loadType;
    }
}

TEST_F(AudioClipTest, WithAudioDisabledTheClipAnswersFromItsFields)
{
    AudioClip* clip = MakeClip();
    clip->m_Length = 2.0f;
    clip->m_Frequency = 22050;
    clip->m_Channels = 2;
    m_Audio->GetSettings().disableAudio = true;
    EXPECT_EQ(clip->GetSampleCount(), 44100u);
    EXPECT_EQ(clip->GetChannelCount(), 2);
    EXPECT_EQ(clip->GetLengthSeconds(), 2.0f);
    EXPECT_EQ(clip->GetLoadState(), SoundHandle::kUnloaded);
    EXPECT_FALSE(clip->LoadSound());
    EXPECT_FALSE(clip->CreateChannel(false, 0).IsValid());
    EXPECT_TRUE(m_Sounds->GetLoadedSounds().empty());
}

TEST_F(AudioClipTest, AwakeFromLoadLoadsPreloadedClipsAndChannelsTakeTheirStartClock)
{
    AudioClip* clip = MakeClip();
    clip->AwakeFromLoad(kDefaultAwakeFromLoad);
    ASSERT_EQ(clip->GetLoadState(), SoundHandle::kLoaded);
    SoundHandle::Instance* instance = clip->GetSoundHandle().GetInstance();
    EXPECT_EQ(instance->m_Clip.Get(), clip);

    SoundChannel channel = clip->CreateChannel(true, (uint64_t(1) << 32) + 5);
    ASSERT_TRUE(channel.IsValid());
    uint32_t hi = 0, lo = 0;
    channel->GetFMODChannel()->getDelay(1, &hi, &lo);
    EXPECT_EQ(hi, 1u);
    EXPECT_EQ(lo, 5u);

    // A streamed clip waits until it is asked for.
    AudioClip* streamed = MakeClip();
    streamed->m_LoadType = kStreaming;
    streamed->m_Length = 2.0f;
    streamed->AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_EQ(streamed->GetLoadState(), SoundHandle::kUnloaded);
    EXPECT_TRUE(streamed->LoadAudioData());
    EXPECT_EQ(streamed->GetLoadState(), SoundHandle::kLoaded);
}

TEST_F(AudioClipTest, APreparedSoundIsIntegratedOnTheThreadedAwake)
{
    AudioClip* clip = MakeClip();
    clip->RebuildAfterReload();
    ASSERT_NE(clip->m_PendingInstance, nullptr);
    clip->AwakeFromLoad(kDidLoadThreaded);
    EXPECT_EQ(clip->m_PendingInstance, nullptr);
    EXPECT_EQ(clip->GetLoadState(), SoundHandle::kLoaded);
    EXPECT_EQ(m_Sounds->GetLoadedSounds().size(), 1u);
}

TEST_F(AudioClipTest, SetDataMarksTheClipModifiedAndUnloadingDisposesItsSounds)
{
    AudioClip* clip = MakeClip();
    ASSERT_TRUE(clip->LoadSound());
    std::vector<float> data(10, 0.5f);
    EXPECT_TRUE(clip->SetData(data.data(), 10, 0));
    EXPECT_EQ(m_Sounds->GetModifiedClips().size(), 1u);
    std::vector<float> back(10, 0.0f);
    EXPECT_TRUE(clip->GetData(back.data(), 10, 0));
    EXPECT_NEAR(back[3], 0.5f, 1e-4f);

    EXPECT_TRUE(clip->UnloadAudioData());
    EXPECT_EQ(clip->GetLoadState(), SoundHandle::kUnloaded);
    EXPECT_TRUE(m_Sounds->GetLoadedSounds().empty());
    EXPECT_TRUE(m_Sounds->GetDisposedSounds().empty());
    EXPECT_EQ(m_Sounds->GetModifiedClips().size(), 1u); // preloaded: listed to be read again
    EXPECT_EQ(CountLogged("Dynamically unloading"), 0);
}

TEST_F(AudioClipTest, CleanupTellsTheReleaseCallbacksAndCutsTheSoundsLinkToTheClip)
{
    ASSERT_TRUE(RegisterSoundReleaseCallback(OnClipReleased, nullptr));
    AudioClip* clip = MakeClip();
    uint32_t clipID = clip->GetRuntimeID();
    ASSERT_TRUE(clip->LoadSound());
    SoundHandle kept = clip->GetSoundHandle();
    DeleteObjectAndUnregister(clip);
    m_Created.erase(std::find(m_Created.begin(), m_Created.end(), clip));
    ASSERT_FALSE(g_ClipReleased.empty());
    EXPECT_EQ(g_ClipReleased[0], clipID);
    // Its sounds were unloaded with it.
    EXPECT_FALSE(kept.IsValid());
    UnregisterSoundReleaseCallback(OnClipReleased, nullptr);
}
