// Video data providers: file windows, memory windows, and web downloads from a
// loopback HTTP server of the test's own (whole, cut short, stalled, refused),
// then a clip opened by URL through the media.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Modules/SedgeWebRequest/SedgeWebRequest.h"
#include "Modules/Video/Public/Base/VideoDataProvider.h"
#include "Modules/Video/Public/Media/VP8/WebMVP8Media.h"
#include "Modules/Video/Tests/LoopbackHttpServer.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Tools/VideoClips/VideoClipWriter.h"

namespace
{
// Six solid frames with grey levels 0, 30 and so on up to 150. The web test counts these same six
// frames again when it decodes the downloaded clip.
std::vector<uint8_t> SmallClip()
{
    VideoClipFormat format;
    format.width = 32;
    format.height = 18;
    format.frames = 6;
    return WriteWebMClip(format, [&](int32_t frame, uint8_t* rgb) { std::fill(rgb, rgb + 32 * 18 * 3, uint8_t(frame * 30)); });
}

// Each byte's value gives its offset modulo 251, so a read from a wrong place shows up in the
// value: offset 990 holds 990 - 3 * 251 = 237. The process id in the name keeps test processes
// running side by side off each other's file.
std::string WriteThousandBytes()
{
    const std::string path = ::testing::TempDir() + "videodata_" + std::to_string(getpid()) + ".bin";
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i % 251);
    EXPECT_TRUE(WriteBytesToFile(path, bytes));
    return path;
}
} // namespace

TEST(VideoDataProviderTest, FileAndMemoryWindows)
{
    const std::string path = WriteThousandBytes();
    VideoDataFileProvider file;
    VideoDataMemProvider memory;
    for (VideoDataProvider* p : {static_cast<VideoDataProvider*>(&file), static_cast<VideoDataProvider*>(&memory)})
    {
        // The second argument is where the window starts and the third its length, with 0 meaning
        // up to the end of the file: 1000 - 100 leaves 900 bytes. Positions from here on count
        // from the window's start, not the file's.
        ASSERT_TRUE(p->Init(path.c_str(), 100, 0));
        EXPECT_EQ(p->GetSize(), 900u);
        uint8_t buffer[32] = {};
        // Only 900 - 890 = 10 of the 20 bytes exist. A read across the end is cut short rather
        // than refused, and one starting at the end gives 0.
        EXPECT_EQ(p->ReadAt(890, 20, buffer), 10u);
        EXPECT_EQ(buffer[0], uint8_t(990 % 251));
        EXPECT_EQ(p->ReadAt(900, 1, buffer), 0u);
        // A seek past the end succeeds but stops at the window's size.
        EXPECT_TRUE(p->Seek(5000));
        EXPECT_EQ(p->GetPosition(), 900u);
        EXPECT_TRUE(p->Seek(0));
        EXPECT_EQ(p->Read(4, buffer), 4u);
        EXPECT_EQ(buffer[0], 100);
        EXPECT_EQ(p->GetPosition(), 4u);

        // Init on a provider already in use replaces its window. This one covers file bytes 10 to
        // 59, so a read at 45 gets the last 5.
        ASSERT_TRUE(p->Init(path.c_str(), 10, 50));
        EXPECT_EQ(p->GetSize(), 50u);
        EXPECT_EQ(p->ReadAt(45, 20, buffer), 5u);
        // A start beyond the file is no error: Init succeeds with an empty window. A missing file,
        // below, makes Init fail, though size and reads look the same.
        ASSERT_TRUE(p->Init(path.c_str(), 5000, 0));
        EXPECT_EQ(p->GetSize(), 0u);
        EXPECT_EQ(p->ReadAt(0, 1, buffer), 0u);
        EXPECT_FALSE(p->Init((path + ".missing").c_str(), 0, 0));
        EXPECT_EQ(p->GetSize(), 0u);
        EXPECT_EQ(p->ReadAt(0, 1, buffer), 0u);
    }
    // A file read moves the position; a memory read at a position does not.
    ASSERT_TRUE(file.Init(path.c_str(), 0, 0));
    ASSERT_TRUE(memory.Init(path.c_str(), 0, 0));
    uint8_t buffer[8];
    EXPECT_EQ(file.ReadAt(10, 5, buffer), 5u);
    EXPECT_EQ(file.GetPosition(), 15u);
    EXPECT_EQ(memory.ReadAt(10, 5, buffer), 5u);
    EXPECT_EQ(memory.GetPosition(), 0u);
    // After a failed Init even a seek to 0 is refused, unlike in the empty window above, which has
    // a size of 0 too.
    EXPECT_FALSE(file.Init(nullptr, 0, 0));
    EXPECT_FALSE(file.Seek(0));
    EXPECT_EQ(file.GetPosition(), 0u);
    std::remove(path.c_str());
}

TEST(VideoDataProviderTest, PathsChooseTheirProvider)
{
    EXPECT_EQ(CreateVideoDataProvider(nullptr), nullptr);
    // Only the type chosen is checked here. No Init is called, so neither the address nor the
    // files need to exist.
    EXPECT_NE(dynamic_cast<VideoDataWebProvider*>(CreateVideoDataProvider("http://127.0.0.1:1/a.webm").get()), nullptr);
    EXPECT_NE(dynamic_cast<VideoDataFileProvider*>(CreateVideoDataProvider("file:///tmp/a.webm").get()), nullptr);
    EXPECT_NE(dynamic_cast<VideoDataFileProvider*>(CreateVideoDataProvider("clips/a.webm").get()), nullptr);
    EXPECT_EQ(ConvertSourcePath("https://host/a.webm"), "https://host/a.webm");
}

// Before: no time-out, and a failed or cut download handed on what had arrived.
TEST(VideoDataProviderTest, WebDownloadsOnlyWhole)
{
    InitializeEngineNoGraphics();
    SedgeWebRequestManager::Initialize();
    const std::vector<uint8_t> clip = SmallClip();
    LoopbackHttpServer server(clip);
    ASSERT_TRUE(server.Started());
    // The time-out is static, shared by all web providers, so the old value is kept and put back
    // at the end. One second is well below the three that "/stall" holds its connection.
    const double timeout = VideoDataWebProvider::GetTimeoutSeconds();
    VideoDataWebProvider::SetTimeoutSeconds(1.0);

    VideoDataWebProvider web;
    ASSERT_TRUE(web.Init(server.Url("/clip").c_str(), 0, 0)) << web.GetError();
    EXPECT_EQ(web.GetSize(), clip.size());
    // A start offset applies to the downloaded bytes as it does to a file: 40 fewer in size, and
    // position 0 is byte 40 of the clip.
    ASSERT_TRUE(web.Init(server.Url("/clip").c_str(), 40, 0)) << web.GetError();
    EXPECT_EQ(web.GetSize(), clip.size() - 40);
    uint8_t first = 0;
    EXPECT_EQ(web.ReadAt(0, 1, &first), 1u);
    EXPECT_EQ(first, clip[40]);

    const struct
    {
        const char* path;
        const char* reason;
    } failures[] = {
        {"/cut", "the download failed"},
        {"/stall", "the download timed out"},
        {"/missing", "the server answered 404"},
    };
    // The provider still holds the clip from the Init above when the first failure comes, so the
    // size of 0 also shows that a failed download drops the old data.
    for (const auto& f : failures)
    {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(web.Init(server.Url(f.path).c_str(), 0, 0)) << f.path;
        EXPECT_EQ(web.GetSize(), 0u) << f.path;
        // A match at position 0 means the error starts with the reason; whatever text follows is
        // left open.
        EXPECT_EQ(web.GetError().rfind(f.reason, 0), 0u) << f.path << ": " << web.GetError();
        // Two seconds leave room for the one-second time-out, yet a client that waited for the
        // stalled server to hang up would take about three and fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << f.path;
    }
    // Here the connection itself fails, before any HTTP answer. Only failure and an empty size are
    // required, not a wording.
    EXPECT_FALSE(web.Init("http://127.0.0.1:1/refused.webm", 0, 0));
    EXPECT_EQ(web.GetSize(), 0u);

    // The media opens a URL through the web provider and decodes it.
    VP8VideoMedia media;
    std::string error;
    ASSERT_TRUE(media.Open(server.Url("/clip"), 0, 0, nullptr, error)) << error;
    std::vector<ColorRGBA32> picture;
    int frames = 0;
    while (media.DecodeNext(picture, error))
        ++frames;
    EXPECT_EQ(frames, 6);
    VP8VideoMedia cut;
    // A cut download reaches the caller of the media as an unreadable header, not as half a clip
    // that plays and then stops.
    EXPECT_FALSE(cut.Open(server.Url("/cut"), 0, 0, nullptr, error));
    EXPECT_NE(error.find("Unable to read movie header"), std::string::npos) << error;
    VideoDataWebProvider::SetTimeoutSeconds(timeout);
}
