// Clips played from a web download: the type told from the URL, the kit's
// file callbacks over a download in progress (the kit names the download by a
// registered handle, never by an address), and a clip that plays once its
// download is complete.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioModule.h"
#include "Modules/Audio/Public/AudioWebStream.h"
#include "Modules/Audio/Public/sound/SoundManager.h"
#include "Modules/Audio/Tests/AudioTestLog.h"
#include "Modules/SedgeWebRequest/WebStream.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Modules/ModuleInterfaces.h"

using namespace SoundKit;
using audiotest::CaptureConsole;

namespace
{
// A download the test feeds by hand.
class FakeStream final : public WebStream
{
public:
    // The body is complete from the start, but m_Arrived begins at 0, so nothing counts as
    // downloaded until Arrive is called.
    explicit FakeStream(std::vector<uint8_t> body) : m_Body(std::move(body)) {}
    void Retain() override { m_Count.fetch_add(1); }
    void Release() override { m_Count.fetch_sub(1); } // the test owns the object
    bool HasError() override { return m_Error; }
    // A failed download counts as done too, so code that sees it done must still ask for the
    // error.
    bool IsDone() override { return m_Arrived == m_Body.size() || m_Error; }
    void Lock() override { m_Lock.lock(); }
    void Unlock() override { m_Lock.unlock(); }
    // Points at the whole body, including bytes that have not arrived yet. Only GetDownloadedBytes
    // tells how far a reader may go.
    const uint8_t* GetData() override { return m_Body.data(); }
    size_t GetDownloadedBytes() override { return m_Arrived; }
    // An empty body counts as complete, which avoids dividing zero by zero.
    float GetProgress() override { return m_Body.empty() ? 1.0f : float(m_Arrived) / float(m_Body.size()); }
    bool IsSizeKnown() override { return m_SizeKnown; }
    size_t GetTotalSize() override { return m_Body.size(); }
    bool AreHeadersComplete() override { return m_SizeKnown; }

    // Sets the total rather than adding to it: Arrive(40) followed by Arrive(100) leaves 100
    // bytes. Larger values are cut to the size of the body.
    void Arrive(size_t bytes) { std::lock_guard<std::mutex> g(m_Lock); m_Arrived = std::min(m_Body.size(), bytes); }
    int References() const { return m_Count.load(); }

    std::vector<uint8_t> m_Body;
    size_t m_Arrived = 0;
    bool m_SizeKnown = true;
    bool m_Error = false;
    // Starts at 1 for the test's own reference, so 1 means that nobody else still holds the
    // stream.
    std::atomic<int> m_Count{ 1 };
    std::mutex m_Lock;
};

// One channel of 16-bit samples takes two bytes a frame, so 441 frames make 882 bytes of sound
// data, 20 ms at 22,050 Hz.
std::vector<uint8_t> ToneWav(unsigned frames)
{
    DecodedAudio audio;
    audio.format = kFormatPCM16;
    audio.channels = 1;
    audio.rate = 22050;
    audio.frames = frames;
    audio.data.assign(frames * 2, 0x11);
    return WriteWav(audio);
}
} // namespace

TEST(AudioWebStream, TypesComeFromTheURLsExtension)
{
    // The cases fix the parsing rules: letter case is ignored, a query or fragment is cut off, a
    // dot in the host name is no extension, and only the last extension counts, so .tar.gz is
    // unknown.
    struct Case { const char* url; int type; bool streamable; } cases[] = {
        { "http://example.org/a/music.OGG", 14, true }, { "https://x/y.mp3", 13, false }, { "https://x/y.mp2?v=1", 13, false },
        { "file:///tmp/tone.wav#t=1", 20, true }, { "http://x/song.mod", 12, true }, { "http://x/s.xm", 21, true },
        { "http://x/s.s3m", 17, true }, { "http://x/s.it", 10, true }, { "http://x.ogg/noextension", 0, false },
        { "http://x/archive.tar.gz", 0, false }, { "", 0, false },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(AudioTypeFromURL(c.url), c.type) << c.url;
        EXPECT_EQ(IsFormatSupportedForWebStream(c.url), c.streamable) << c.url;
    }
    // Null gives the same 0 as an unknown extension.
    EXPECT_EQ(AudioTypeFromURL(nullptr), 0);
}

TEST(AudioWebStream, FileCallbacksReadTheDownloadAsItArrives)
{
    SetConsoleHook(CaptureConsole);
    audiotest::ClearLog();
    FakeStream stream(std::vector<uint8_t>(100, 7));
    const uint32_t handle = RegisterAudioWebStream(&stream);
    ASSERT_NE(handle, 0u);
    const std::string name = AudioWebStreamName(handle);
    unsigned size = 0;
    void* file = nullptr;
    void* cursor = nullptr;

    // Names that are not a registered handle open nothing.
    char pointerName[32];
    std::snprintf(pointerName, sizeof(pointerName), "%p", static_cast<void*>(&stream));
    // In turn: an address, no digits, trailing text, a negative number, and a number too large for
    // the 32-bit handle.
    const char* badNames[] = { pointerName, "webstream:", "webstream:12x", "webstream:-1", "webstream:99999999999" };
    for (const char* bad : badNames)
    {
        EXPECT_EQ(AudioWebStreamCallbacks::Open(bad, 0, &size, &file, &cursor), kErrInvalidParam) << bad;
        EXPECT_TRUE(audiotest::Logged("Error obtaining the web stream")) << bad;
        // Cleared each time so that every bad name has to log its own message.
        audiotest::ClearLog();
    }
    // Well formed, but no stream is registered under that number, so the result is the same as for
    // a malformed name.
    EXPECT_EQ(AudioWebStreamCallbacks::Open(AudioWebStreamName(handle + 1000).c_str(), 0, &size, &file, &cursor), kErrInvalidParam);

    // A size that never comes gives up after the bound with the warning.
    SetWebStreamOpenTimeoutForTests(0.02);
    // With the size unknown, Open waits and then reports a timeout. With the error flag set as
    // well, it reports end of file instead, so the two failures can be told apart.
    stream.m_SizeKnown = false;
    EXPECT_EQ(AudioWebStreamCallbacks::Open(name.c_str(), 0, &size, &file, &cursor), kErrHTTPTimeout);
    EXPECT_TRUE(audiotest::Logged("headers are not done, 0/? (0.00%) bytes downloaded but size is still not known"));
    stream.m_Error = true;
    EXPECT_EQ(AudioWebStreamCallbacks::Open(name.c_str(), 0, &size, &file, &cursor), kErrFileEOF);
    stream.m_Error = false;
    stream.m_SizeKnown = true;
    SetWebStreamOpenTimeoutForTests(5.0);

    // Open needs only the size, not the data: it succeeds while no byte has arrived.
    ASSERT_EQ(AudioWebStreamCallbacks::Open(name.c_str(), 0, &size, &file, &cursor), kOK);
    EXPECT_EQ(size, 100u);
    uint8_t buffer[64] = {};
    // Preset to a value no read here returns, so the 0 checked below must have been written by
    // Read.
    unsigned got = 99;
    // Nothing to give yet is different from the end: the caller is told to try again later.
    EXPECT_EQ(AudioWebStreamCallbacks::Read(file, buffer, 64, &got, cursor), kErrNotReady);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(AudioWebStreamCallbacks::Seek(file, 10, cursor), kErrFileCouldNotSeek); // not all here yet
    stream.Arrive(40);
    // A read returns what is there instead of waiting for the full 64 bytes, and moves the
    // position to 40.
    EXPECT_EQ(AudioWebStreamCallbacks::Read(file, buffer, 64, &got, cursor), kOK);
    EXPECT_EQ(got, 40u);
    stream.m_Error = true;
    // An error ends reading at once. The position stays at 40, which the next successful read
    // shows by returning 100 - 40 = 60 bytes.
    EXPECT_EQ(AudioWebStreamCallbacks::Read(file, buffer, 64, &got, cursor), kErrFileEOF);
    stream.m_Error = false;
    stream.Arrive(100);
    EXPECT_EQ(AudioWebStreamCallbacks::Read(file, buffer, 64, &got, cursor), kOK);
    EXPECT_EQ(got, 60u);
    // At the end of a finished download the answer is end of file, no longer not ready.
    EXPECT_EQ(AudioWebStreamCallbacks::Read(file, buffer, 64, &got, cursor), kErrFileEOF);
    EXPECT_EQ(AudioWebStreamCallbacks::Seek(file, 101, cursor), kErrFileEOF);
    // Seeking works now that the whole body is here. From 96 only 4 of the 100 bytes remain, while
    // 101 lies past the end and is refused.
    EXPECT_EQ(AudioWebStreamCallbacks::Seek(file, 96, cursor), kOK);
    EXPECT_EQ(AudioWebStreamCallbacks::Read(file, buffer, 64, &got, cursor), kOK);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(AudioWebStreamCallbacks::Read(nullptr, buffer, 64, &got, cursor), kErrInvalidParam);
    EXPECT_EQ(AudioWebStreamCallbacks::Close(nullptr, cursor), kErrInvalidParam);
    EXPECT_EQ(AudioWebStreamCallbacks::Close(file, cursor), kOK);

    // The registry held one reference, the open another; both are given back.
    EXPECT_EQ(stream.References(), 2);
    UnregisterAudioWebStream(handle);
    EXPECT_EQ(stream.References(), 1);
    // A handle is dead once unregistered: looking it up gives null, not a stale stream.
    EXPECT_EQ(AcquireAudioWebStream(handle), nullptr);
    // The hook is global, so it is removed before other tests log.
    SetConsoleHook(nullptr);
}

TEST(AudioWebStream, AClipPlaysItsDownloadOnceCompleteAndRefusesWhatItCannotPlay)
{
    InitializeEngineNoGraphics();
    // Set before the manager wakes, and removed at the end because the environment belongs to the
    // whole process.
    setenv("SEDGE_AUDIO_OUTPUT", "manual", 1);
    SetConsoleHook(CaptureConsole);
    audiotest::ClearLog();
    {
        AudioManager manager;
        SetAudioManager(&manager);
        manager.AwakeFromLoad();
        ASSERT_NE(GetSoundManager(), nullptr);
        AudioModuleStart();
        IAudio* audio = GetAudioInterface();
        ASSERT_NE(audio, nullptr);

        FakeStream stream(ToneWav(441));
        // The type argument 0 leaves the type to be told from the URL, here from .wav.
        AudioClip* clip = audio->CreateClipFromURL(&stream, "https://example.org/tone.wav", false, false, 0);
        ASSERT_NE(clip, nullptr);
        EXPECT_FALSE(clip->GetSoundHandle().IsValid()); // nothing downloaded yet
        // Asking too early yields an invalid channel at once; it does not wait for the download.
        EXPECT_FALSE(clip->CreateChannel(true, 0).IsValid());
        stream.Arrive(stream.m_Body.size());
        // The same call now succeeds without any other step on the clip, so the sound is made once
        // the data is complete.
        SoundChannel channel = clip->CreateChannel(true, 0);
        ASSERT_TRUE(channel.IsValid());
        Sound* sound = clip->GetSoundHandle().GetInstance()->m_Sound;
        ASSERT_NE(sound, nullptr);
        unsigned frames = 0;
        sound->getLength(&frames, kTimeUnitPCM);
        // 441 frames means that the WAV header was parsed and not counted as sound.
        EXPECT_EQ(frames, 441u);
        // The channel is stopped before the clip whose sound it plays is destroyed.
        channel->Stop();
        DestroyObjectImmediate(clip);
        EXPECT_EQ(stream.References(), 1); // the clip let go of the download

        // The first is refused because streaming is asked for a tracker file, the second because
        // it has neither an extension nor a given type.
        struct Refusal { const char* url; bool stream; int type; const char* error; } refusals[] = {
            { "https://example.org/loop.mod", true, 0, "Tracker files (XM/IT/MOD/S3M) cannot be streamed" },
            { "https://example.org/stream", false, 0, "Unable to determine the audio type from the URL (https://example.org/stream)" },
        };
        for (const Refusal& r : refusals)
        {
            audiotest::ClearLog();
            EXPECT_EQ(audio->CreateClipFromURL(&stream, r.url, r.stream, false, r.type), nullptr) << r.url;
            EXPECT_TRUE(audiotest::Logged(r.error)) << r.url;
        }
        // Refused clips keep no reference to the stream.
        EXPECT_EQ(stream.References(), 1);
        EXPECT_FALSE(audio->IsStreamableURLType("https://example.org/a.mp3"));
        EXPECT_TRUE(audio->IsStreamableURLType("https://example.org/a.Ogg"));
        AudioModuleStop();
        // The global pointer is cleared while the manager still exists, since the manager is
        // destroyed at the end of this block.
        SetAudioManager(nullptr);
    }
    SetConsoleHook(nullptr);
    unsetenv("SEDGE_AUDIO_OUTPUT");
}
