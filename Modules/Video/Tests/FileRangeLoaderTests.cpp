#include "Modules/Video/Public/Platform/VideoFileRangeLoader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
class ReadBufferPoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests step the trim themselves.
        SetReadBufferTrimTimerEnabled(false);
        CleanupReadBufferPool();
    }
    void TearDown() override
    {
        CleanupReadBufferPool();
        SetReadBufferTrimTimerEnabled(true);
    }
};

TEST_F(ReadBufferPoolTest, BuffersComeInPowerOfTwoClassesAndTheNewestPooledOneIsTakenFirst)
{
    const struct
    {
        size_t size;
        uint32_t sizeClass;
    } cases[] = {
        { 1, 0 }, { 131072, 0 }, { 131073, 1 }, { 262144, 1 }, { 4194304, 5 }, { 8388608, 6 }, { 16777216, 7 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetReadBufferSizeClass(c.size), c.sizeClass) << c.size;

    uint8_t* a = AcquireReadBuffer(1000);
    uint8_t* b = AcquireReadBuffer(131072);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The whole class size is usable.
    a[131071] = 1;
    ReleaseReadBuffer(a, 1000);
    ReleaseReadBuffer(b, 131072);
    EXPECT_EQ(GetPooledReadBufferCount(), 2);
    EXPECT_EQ(GetPooledReadBufferCount(0), 2u);
    EXPECT_EQ(AcquireReadBuffer(5), b);
    EXPECT_EQ(GetPooledReadBufferCount(), 1);
    // Another class has none: a new buffer.
    uint8_t* big = AcquireReadBuffer(300000);
    EXPECT_NE(big, a);
    ReleaseReadBuffer(big, 300000);
    EXPECT_EQ(GetPooledReadBufferCount(2), 1u);
    ReleaseReadBuffer(b, 5);
}

// The more buffers a class holds, the sooner its oldest go; one taken again
// before its trim is the same buffer.
TEST_F(ReadBufferPoolTest, TheTrimFreesIdleBuffersSoonerTheMoreAClassHolds)
{
    const struct
    {
        int held;
        int ticksUntilFirstGoes; // the tick on which the oldest is freed
    } cases[] = {
        { 1, 11 },  // kept while its age is at most 9
        { 5, 7 },   // at most 5
        { 9, 3 },   // at most 1
        { 12, 3 },  // never fewer than 1
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.held);
        CleanupReadBufferPool();
        std::vector<uint8_t*> buffers;
        for (int i = 0; i < c.held; ++i)
            buffers.push_back(AcquireReadBuffer(1024));
        for (uint8_t* buffer : buffers)
            ReleaseReadBuffer(buffer, 1024);
        int tick = 0;
        while (GetPooledReadBufferCount() == c.held && tick < 50)
        {
            TrimReadBufferPool();
            ++tick;
        }
        EXPECT_EQ(tick, c.ticksUntilFirstGoes);
        EXPECT_LT(GetPooledReadBufferCount(), c.held);
        // Ticks go on until the class is empty.
        while (GetPooledReadBufferCount() > 0 && tick < 100)
        {
            TrimReadBufferPool();
            ++tick;
        }
        EXPECT_EQ(GetPooledReadBufferCount(), 0);
    }
    // Reuse before the trim.
    uint8_t* kept = AcquireReadBuffer(10);
    ReleaseReadBuffer(kept, 10);
    for (int i = 0; i < 5; ++i)
        TrimReadBufferPool();
    EXPECT_EQ(AcquireReadBuffer(10), kept);
    ReleaseReadBuffer(kept, 10);
}

TEST_F(ReadBufferPoolTest, TheTrimTimerRunsOnlyWhileBuffersArePooled)
{
    SetReadBufferTrimTimerEnabled(true);
    EXPECT_FALSE(HasReadBufferTrimTimer());
    uint8_t* buffer = AcquireReadBuffer(10);
    ReleaseReadBuffer(buffer, 10);
    EXPECT_TRUE(HasReadBufferTrimTimer());
    EXPECT_EQ(AcquireReadBuffer(10), buffer);
    // Its next tick finds the pool empty and stops it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (HasReadBufferTrimTimer() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(HasReadBufferTrimTimer());
    ReleaseReadBuffer(buffer, 10);
    CleanupReadBufferPool();
    EXPECT_FALSE(HasReadBufferTrimTimer());
}

class FileRangeLoaderTest : public ReadBufferPoolTest
{
protected:
    void SetUp() override
    {
        ReadBufferPoolTest::SetUp();
        m_Path = ::testing::TempDir() + "range loader " + std::to_string(getpid()) + ".bin";
        // 100 bytes of something else, then the range.
        m_Range.resize(2 * 1024 * 1024 + 1000);
        for (size_t i = 0; i < m_Range.size(); ++i)
            m_Range[i] = uint8_t(i * 7 + i / 251);
        FILE* f = std::fopen(m_Path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::vector<uint8_t> pad(100, 0xEE);
        std::fwrite(pad.data(), 1, pad.size(), f);
        std::fwrite(m_Range.data(), 1, m_Range.size(), f);
        std::fwrite(pad.data(), 1, pad.size(), f);
        std::fclose(f);
    }
    void TearDown() override
    {
        std::remove(m_Path.c_str());
        ReadBufferPoolTest::TearDown();
    }
    std::vector<uint8_t> Delivered(const VideoResourceLoadingRequest& request)
    {
        std::vector<uint8_t> bytes;
        for (const auto& data : request.responses)
            bytes.insert(bytes.end(), data->GetBytes(), data->GetBytes() + data->GetSize());
        return bytes;
    }

    std::string m_Path;
    std::vector<uint8_t> m_Range;
};

TEST_F(FileRangeLoaderTest, TheRangeOpensUnderItsOwnSchemeAndTellsItsContent)
{
    VideoFileRangeLoader loader;
    ASSERT_TRUE(loader.OpenWithFile(m_Path, 100, m_Range.size()));
    EXPECT_EQ(loader.GetStatus(), 0u);
    EXPECT_EQ(loader.GetURL().rfind("sedgevideo://", 0), 0u);
    EXPECT_NE(loader.GetURL().find("range%20loader%20"), std::string::npos) << loader.GetURL();
    EXPECT_TRUE(VideoFileRangeLoader::SchemeSupported("sedgevideo"));
    EXPECT_FALSE(VideoFileRangeLoader::SchemeSupported("https"));

    VideoResourceLoadingRequest info;
    info.scheme = "sedgevideo";
    info.hasContentInformationRequest = true;
    EXPECT_TRUE(loader.ShouldWaitForLoadingOfRequestedResource(info));
    EXPECT_EQ(info.contentType, "public.mpeg-4");
    EXPECT_EQ(info.contentLength, m_Range.size());
    EXPECT_TRUE(info.byteRangeAccessSupported);

    VideoResourceLoadingRequest other;
    other.scheme = "file";
    other.hasDataRequest = true;
    other.requestedLength = 10;
    EXPECT_FALSE(loader.ShouldWaitForLoadingOfRequestedResource(other));
    EXPECT_TRUE(other.responses.empty());

    // A second open, an empty path or a missing file fail with status 2.
    EXPECT_FALSE(loader.OpenWithFile(m_Path, 0, 10));
    EXPECT_EQ(loader.GetStatus(), 2u);
    VideoFileRangeLoader empty;
    EXPECT_FALSE(empty.OpenWithFile("", 0, 10));
    EXPECT_EQ(empty.GetStatus(), 2u);
    VideoFileRangeLoader missing;
    EXPECT_FALSE(missing.OpenWithFile(m_Path + ".none", 0, 10));
    EXPECT_EQ(missing.GetStatus(), 2u);
}

// Reads go out in chunks, at most eight a call; a request of nothing, a short
// read at the range's end and a read past it are each answered and finished.
TEST_F(FileRangeLoaderTest, DataRequestsAreAnsweredInChunksUpToTheLimit)
{
    const struct
    {
        uint64_t chunk;
        uint64_t offset;
        uint64_t length;
        uint64_t delivered;
        size_t pieces;
        bool error;
    } cases[] = {
        { 131072, 0, 300000, 300000, 3, false },
        { 131072, 5, 2000000, 1048576, 8, false },     // eight chunks and no more
        { 0, 0, 2000000, 2000000, 1, false },          // 4 MiB chunks by default
        { 131072, m_Range.size() - 1000, 65536, 1000, 1, false }, // short: the end
        { 131072, 0, 0, 0, 0, false },
        { 131072, m_Range.size(), 10, 0, 0, true },    // nothing there
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.chunk << " " << c.offset << " " << c.length);
        VideoFileRangeLoader loader;
        ASSERT_TRUE(loader.OpenWithFile(m_Path, 100, m_Range.size()));
        loader.SetReadChunkSize(c.chunk);
        const int32_t pooledBefore = GetPooledReadBufferCount();
        VideoResourceLoadingRequest request;
        request.scheme = "sedgevideo";
        request.hasDataRequest = true;
        request.requestedOffset = c.offset;
        request.requestedLength = c.length;
        EXPECT_TRUE(loader.ShouldWaitForLoadingOfRequestedResource(request));
        EXPECT_TRUE(request.finished);
        EXPECT_EQ(!request.error.empty(), c.error);
        EXPECT_EQ(request.responses.size(), c.pieces);
        const std::vector<uint8_t> bytes = Delivered(request);
        ASSERT_EQ(bytes.size(), c.delivered);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), m_Range.begin() + std::ptrdiff_t(c.offset)));
        // The read buffers go back to the pool once the player lets the data go.
        request.responses.clear();
        if (c.length == 0)
            EXPECT_EQ(GetPooledReadBufferCount(), pooledBefore);
        else
            EXPECT_GE(GetPooledReadBufferCount(), 1);
    }
    // A request the player gave up ends after the chunk in hand.
    VideoFileRangeLoader loader;
    ASSERT_TRUE(loader.OpenWithFile(m_Path, 100, m_Range.size()));
    loader.SetReadChunkSize(131072);
    VideoResourceLoadingRequest request;
    request.scheme = "sedgevideo";
    request.hasDataRequest = true;
    request.requestedLength = 1000000;
    request.cancel();
    EXPECT_TRUE(loader.ShouldWaitForLoadingOfRequestedResource(request));
    EXPECT_TRUE(request.finished);
    EXPECT_EQ(request.responses.size(), 1u);
    EXPECT_EQ(request.GetDeliveredBytes(), 131072u);
}
} // namespace
