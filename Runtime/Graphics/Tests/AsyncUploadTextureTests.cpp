// Textures whose pixels lie in a stream file: the path is confined to the asset's
// own folder, the read goes through the upload manager and reaches the device
// with the same bytes an inline upload sends; a failed read or short data never
// uploads anything.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <string>

#include "Runtime/Graphics/AsyncUploadTexture.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/Image/ImageSizes.h"
#include <xxhash.h>

namespace
{
// Shared setup for the streaming tests. A test builds a texture with known pixels, writes those
// pixels to a file in folder, points a second texture at the file and pumps the upload manager
// until its handle completes. The results are then read from the recorded device log through Lines
// and from the console text through Count.
struct StreamedTextureTest : texturetest::TextureDeviceTest
{
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        EnsureVirtualFileSystem();
        ASSERT_TRUE(folder.IsValid());
        // The asset path is handed to SetStreamedData so that stream file names resolve beside it.
        // No test here writes a file called level0 itself.
        asset = folder.Item("level0");
    }
    void TearDown() override
    {
        // The master limit and the graphics caps outlive a single test. They are put back here
        // rather than at the end of each test body, because a failed ASSERT leaves the body early
        // while TearDown still runs.
        Texture::SetMasterTextureLimit(0, false);
        GetGraphicsCaps().Reset();
        TextureDeviceTest::TearDown();
    }
    // A texture with a mip chain of recognisable pixels.
    Texture2D* MakePixels(int32_t size, int32_t mipCount)
    {
        Texture2D* texture = Make<Texture2D>();
        EXPECT_TRUE(texture->CreatePixelStorage(size, size, kTexFormatRGBA32, Texture2D::kMipChain, 1, mipCount));
        // The byte pattern wraps at 256: byte 0 is 3, byte 36 is 255 and byte 37 is 262 - 256 = 6.
        // Neighbouring bytes differ, so data read from a slightly wrong offset gives another hash.
        uint8_t* data = texture->GetWritableImageData(0);
        for (size_t i = 0; i < texture->GetImageByteSize(); ++i)
            data[i] = uint8_t(i * 7 + 3);
        return texture;
    }
    // The pixels of `source` in a stream file after `prefix` bytes, and a texture that reads them.
    Texture2D* StreamedCopy(Texture2D& source, size_t prefix, const char* fileName = "level0.resS")
    {
        const size_t bytes = source.GetImageByteSize();
        // The filler stands before the pixels, so a read that ignores info.offset picks up 'x'
        // bytes and the hash comparison fails.
        std::string contents(prefix, 'x');
        contents.append(reinterpret_cast<const char*>(source.GetWritableImageData(0)), bytes);
        folder.WriteFile(fileName, contents);
        Texture2D* texture = Make<Texture2D>();
        // Storage is created only to give the texture its size, format and level count, which must
        // match the source for the stored byte count to fit. The pixels are released below,
        // leaving the file as the one place they can come from.
        EXPECT_TRUE(texture->CreatePixelStorage(source.GetDataWidth(), source.GetDataHeight(), source.GetFormat(),
            Texture2D::kMipChain, 1, source.GetMipmapCount()));
        texture->SetUsageMode(source.GetUsageMode());
        texture->ReleasePixelData();
        StreamingInfo info;
        info.offset = uint32_t(prefix);
        info.size = uint32_t(bytes);
        info.path = fileName;
        // Only the path is judged at this point. The file need not exist, which
        // FailedReadsAndShortDataUploadNothing relies on when it names a file that was never
        // written.
        EXPECT_TRUE(texture->SetStreamedData(info, asset.c_str()));
        return texture;
    }
    // Runs the manager until the handle completes and returns false if time runs out. A failed
    // read completes its handle too, so true does not mean that anything was uploaded; callers
    // look at the device log or the console for that.
    bool Drain(const AsyncUploadHandle& handle)
    {
        // Bounded in time, so that a fault fails instead of hanging (reads run on their own thread).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!AsyncUploadManager::IsComplete(handle) && std::chrono::steady_clock::now() < deadline)
        {
            // Device work happens inside this call, on the test's own thread. Nothing reaches the
            // device log unless somebody keeps calling it, and the yield after it lets the reading
            // thread move on.
            GetAsyncUploadManager().TimeSlicedUpdate(*device, 50, {});
            std::this_thread::yield();
        }
        // Asked again instead of returning false after the deadline, so a handle that completed in
        // the last pass still counts.
        return AsyncUploadManager::IsComplete(handle);
    }
    // Counts every place where the text occurs in the console. The search resumes one character
    // further on, so overlapping matches count as well: "aa" is found twice in "aaa". The console
    // keeps growing during a test unless it is cleared, which is why some expected counts rise
    // from 1 to 2.
    static int Count(const std::string& text)
    {
        int n = 0;
        for (size_t at = gfxtest::ConsoleText().find(text); at != std::string::npos;
             at = gfxtest::ConsoleText().find(text, at + 1))
            ++n;
        return n;
    }
    // Takes everything from "hash=" to the end of the line. A line without a hash makes substr
    // throw std::out_of_range, which fails the test instead of comparing empty strings.
    static std::string HashOf(const std::string& line) { return line.substr(line.find("hash=")); }
    // An upload line without the texture's name, nor how its bytes travelled (flags):
    // size, format, levels, bytes and hash.
    static std::string Contents(const std::string& line)
    {
        std::string contents = line.substr(line.find(" dim="));
        // Cuts the flags field together with its leading space: " dim=2 8x8 flags=1 bytes=4"
        // becomes " dim=2 8x8 bytes=4". The search for the closing space starts at flags + 1 to
        // step over that leading space. If flags is the last field, the count becomes huge and
        // erase stops at the end of the string.
        const size_t flags = contents.find(" flags=");
        if (flags != std::string::npos)
            contents.erase(flags, contents.find(' ', flags + 1) - flags);
        return contents;
    }

    TestFolder folder;
    std::string asset;
};
} // namespace

TEST_F(StreamedTextureTest, StreamPathsAreConfinedToTheAssetsFolder)
{
    Texture2D* texture = Make<Texture2D>();
    // An empty resolved string marks a case that must be refused.
    struct Case { const char* stream; const char* asset; const char* resolved; };
    // A bare file name is joined to the asset's folder, and a full path that already lies directly
    // in that folder is kept as it is. The other seven are refused: a parent step, a foreign
    // folder, a subfolder, a parent step inside a full path, a backslash, a folder with no file
    // name, and an asset with no path to compare with.
    const Case cases[] = {
        { "level0.resS", "/data/level0", "/data/level0.resS" },
        { "/data/level0.resS", "/data/level0", "/data/level0.resS" },
        { "archive:/CAB-1/CAB-1.resS", "archive:/CAB-1/CAB-1", "archive:/CAB-1/CAB-1.resS" },
        { "../secret", "/data/level0", "" },
        { "/etc/passwd", "/data/level0", "" },
        { "sub/level0.resS", "/data/level0", "" },
        { "/data/../etc/x", "/data/level0", "" },
        { "a\\b", "/data/level0", "" },
        { "/data/", "/data/level0", "" },
        { "level0.resS", "", "" },
    };
    for (const Case& c : cases)
    {
        StreamingInfo info;
        info.size = 4;
        info.path = c.stream;
        // One texture serves all the cases, so a refusal must also clear the path accepted
        // earlier. "../secret" comes right after the archive path, and the stream path has to be
        // empty afterwards.
        EXPECT_EQ(texture->SetStreamedData(info, c.asset), c.resolved[0] != '\0') << c.stream;
        EXPECT_STREQ(texture->GetStreamFilePath().c_str(), c.resolved) << c.stream;
    }
    // One message for each of the seven refused cases.
    EXPECT_GE(Count("not a resource file of its own asset"), 7);
}

TEST_F(StreamedTextureTest, StreamedPixelsReachTheDeviceAsInlinePixelsDo)
{
    // Four levels of 8x8 RGBA32 take 256 + 64 + 16 + 4 = 340 bytes. This inline upload supplies
    // the reference hash.
    Texture2D* inlineTexture = MakePixels(8, 4);
    ASSERT_TRUE(inlineTexture->UploadToDevice(*device));
    const std::string inlineUpload = Lines("UploadTexture2D").at(0);
    Texture2D* streamed = StreamedCopy(*inlineTexture, 12);
    device->ClearLog();

    // The first argument is the number of top levels to leave out, here none. The request only
    // starts the work, and the handle it leaves in the texture is what Drain waits on.
    ASSERT_TRUE(streamed->RequestStreamedUpload(0, false));
    EXPECT_TRUE(Lines("UploadTexture2D").empty()); // nothing before the manager's update
    ASSERT_TRUE(Drain(streamed->GetUploadHandle()));
    const auto uploads = Lines("UploadTexture2D");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_NE(uploads[0].find("8x8 format=8 mips=4"), std::string::npos) << uploads[0];
    // Equal hashes show that the read started after the 12 filler bytes and covered the whole
    // chain.
    EXPECT_EQ(HashOf(uploads[0]), HashOf(inlineUpload)) << uploads[0];
    EXPECT_EQ(Lines("SetTextureParams").size(), 1u);
    EXPECT_TRUE(streamed->IsUploaded());

    // A mip skip reads the kept levels only.
    device->ClearLog();
    // The same texture can be requested again after it has been uploaded. Leaving out two levels
    // keeps 2x2 and 1x1, which is 16 + 4 = 20 bytes.
    ASSERT_TRUE(streamed->RequestStreamedUpload(2, false));
    ASSERT_TRUE(Drain(streamed->GetUploadHandle()));
    const auto skipped = Lines("UploadTexture2D");
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_NE(skipped[0].find("2x2 format=8 mips=2 flags=0 bytes=20"), std::string::npos) << skipped[0];
}

TEST_F(StreamedTextureTest, StreamedPixelsArePaddedAndStretchedAsInlinePixelsAre)
{
    // A device that keeps mipmapped textures only at power-of-two sizes.
    GetGraphicsCaps().npot = 1;
    struct Case
    {
        int32_t width, height, format, mips, usageMode;
    };
    const Case cases[] = {
        { 100, 60, kTexFormatRGBA32, 7, 0 },
        { 5, 3, kTexFormatRGB24, 3, 0 },
        { 12, 4, kTexFormatETC2_RGBA8, 4, 0 }, // stretched decoded, padded by blocks
        { 3, 2, kTexFormatRGBA32, 2, 6 },     // stored padded: one padded upload
    };
    for (const Case& c : cases)
    {
        Texture2D* inlineTexture = Make<Texture2D>();
        ASSERT_TRUE(inlineTexture->CreatePixelStorage(c.width, c.height, c.format, Texture2D::kMipChain, 1, c.mips));
        inlineTexture->SetUsageMode(c.usageMode);
        uint8_t* data = inlineTexture->GetWritableImageData(0);
        // The i / 7 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while byte
        // 256 is 3328 + 36, which wraps to 36. Rows or levels taken from the wrong place therefore
        // show in the hash.
        for (size_t i = 0; i < inlineTexture->GetImageByteSize(); ++i)
            data[i] = uint8_t(i * 13 + i / 7);
        device->ClearLog();
        ASSERT_TRUE(inlineTexture->UploadToDevice(*device));
        const auto inlineUploads = Lines("UploadTexture2D");
        Texture2D* streamed = StreamedCopy(*inlineTexture, 20, "padded.resS");
        device->ClearLog();
        ASSERT_TRUE(streamed->RequestStreamedUpload(0, false));
        ASSERT_TRUE(Drain(streamed->GetUploadHandle()));
        const auto uploads = Lines("UploadTexture2D");
        // A texture that is not stored padded needs two device textures at these sizes, one
        // stretched and one padded but unstretched. The one stored padded needs a single upload.
        const size_t expected = c.usageMode == 6 ? 1u : 2u;
        ASSERT_EQ(inlineUploads.size(), expected) << c.width;
        ASSERT_EQ(uploads.size(), expected) << c.width;
        // Uploads are compared pair by pair, so the streamed path must also send its two textures
        // in the same order as the inline path. Names and flags are left out because they may
        // differ between the two.
        for (size_t i = 0; i < expected; ++i)
            EXPECT_EQ(Contents(uploads[i]), Contents(inlineUploads[i])) << c.width << " upload " << i;
        EXPECT_TRUE(streamed->IsUploaded());
        EXPECT_EQ(streamed->HasUnstretchedTexture(), c.usageMode != 6);
        EXPECT_EQ(streamed->GetGPUWidth(), inlineTexture->GetGPUWidth());
        EXPECT_EQ(streamed->GetGPUHeight(), inlineTexture->GetGPUHeight());
        EXPECT_EQ(streamed->GetTexelSize().x, inlineTexture->GetTexelSize().x);
        EXPECT_EQ(streamed->GetTexelSize().y, inlineTexture->GetTexelSize().y);
        if (c.usageMode != 6)
        {
            // The two uploads must go to two different device names, and the unstretched ID must
            // lead back to the same texture object as the main one.
            EXPECT_NE(streamed->GetUnstretchedTextureID(), streamed->GetTextureID());
            EXPECT_NE(uploads[0].substr(0, uploads[0].find(" dim=")), uploads[1].substr(0, uploads[1].find(" dim=")));
            EXPECT_EQ(Texture::FindTextureByID(streamed->GetUnstretchedTextureID()), streamed);
        }
    }

    // A mip skip pads the levels it keeps: 100x60 less one level is 50x30, padded to 64x32.
    Texture2D* source = Make<Texture2D>();
    ASSERT_TRUE(source->CreatePixelStorage(100, 60, kTexFormatRGBA32, Texture2D::kMipChain, 1, -1));
    Texture2D* streamed = StreamedCopy(*source, 0, "skip.resS");
    device->ClearLog();
    // Leaving out one level keeps six (50, 25, 12, 6, 3 and 1 wide), but a 64x32 chain needs seven
    // (64 down to 1). The padded chain therefore has one level more than the file supplies, hence
    // mips=7 below.
    ASSERT_TRUE(streamed->RequestStreamedUpload(1, false));
    ASSERT_TRUE(Drain(streamed->GetUploadHandle()));
    const auto uploads = Lines("UploadTexture2D");
    ASSERT_EQ(uploads.size(), 2u);
    for (const std::string& line : uploads)
        EXPECT_NE(line.find("64x32 format=8 mips=7"), std::string::npos) << line;
    // The GPU width describes the padded full size, 100 to 128, and does not shrink with the
    // skipped level although the uploaded texture is 64 wide.
    EXPECT_EQ(streamed->GetGPUWidth(), 128);

    // Blocks the CPU cannot decode cannot be stretched: nothing reaches the device.
    Texture2D* dxt = Make<Texture2D>();
    ASSERT_TRUE(dxt->CreatePixelStorage(12, 4, kTexFormatDXT1, Texture2D::kMipChain, 1, -1));
    Texture2D* streamedDxt = StreamedCopy(*dxt, 0, "dxt.resS");
    device->ClearLog();
    // The request itself succeeds, as the size and path are fine. The failure comes later, during
    // the manager's update, and the handle still completes.
    ASSERT_TRUE(streamedDxt->RequestStreamedUpload(0, false));
    ASSERT_TRUE(Drain(streamedDxt->GetUploadHandle()));
    EXPECT_TRUE(Lines("UploadTexture2D").empty());
    EXPECT_GE(Count("AsyncResourceUpload failed."), 1);
}

TEST_F(StreamedTextureTest, MasterLimitLeavesTopLevelsOutOfTheRead)
{
    Texture2D* source = MakePixels(16, 5);
    struct Case
    {
        int32_t limit;
        const char* upload;
    };
    // 16x16 RGBA32 levels: 1024, 256, 64, 16 and 4 bytes.
    const Case cases[] = {
        { 0, "16x16 format=8 mips=5 flags=0 bytes=1364" },
        { 1, "8x8 format=8 mips=4 flags=0 bytes=340" },
        { 2, "4x4 format=8 mips=3 flags=0 bytes=84" },
        { 9, "1x1 format=8 mips=1 flags=0 bytes=4" },
    };
    for (const Case& c : cases)
    {
        // The limit has to be in place before the load, because the load decides which levels are
        // read.
        Texture::SetMasterTextureLimit(c.limit, false);
        Texture2D* streamed = StreamedCopy(*source, 8, "limit.resS");
        device->ClearLog();
        // There is no Drain here: the upload must already be in the log when AwakeFromLoad
        // returns.
        streamed->AwakeFromLoad(kDidLoadThreaded);
        const auto uploads = Lines("UploadTexture2D");
        ASSERT_EQ(uploads.size(), 1u) << c.limit;
        EXPECT_NE(uploads[0].find(c.upload), std::string::npos) << uploads[0];
    }

    // A changed limit reads the stream file again; a texture that ignores the limit keeps its levels.
    Texture::SetMasterTextureLimit(0, false);
    Texture2D* board = StreamedCopy(*source, 8, "board.resS");
    Texture2D* ui = StreamedCopy(*source, 8, "ui.resS");
    // Set before loading, so that neither the first upload nor the later change of limit reduces
    // this texture.
    ui->SetIgnoreGlobalMipLimit(true);
    board->AwakeFromLoad(kDidLoadThreaded);
    ui->AwakeFromLoad(kDidLoadThreaded);
    device->ClearLog();
    // Passing true makes loaded textures follow the new limit at once. The other calls in this
    // file pass false and set the limit for later loads.
    Texture::SetMasterTextureLimit(2, true);
    bool boardReduced = false;
    // Lines are searched and not counted, since other textures of this test may be uploaded again
    // too. No line may show 16x16: the board must come back reduced, and the texture that ignores
    // the limit has no reason to be sent again.
    for (const std::string& line : Lines("UploadTexture2D"))
    {
        EXPECT_EQ(line.find("16x16"), std::string::npos) << line;
        boardReduced = boardReduced || line.find("4x4 format=8 mips=3 flags=0 bytes=84") != std::string::npos;
    }
    EXPECT_TRUE(boardReduced);
    EXPECT_TRUE(board->IsUploaded());
    EXPECT_TRUE(ui->IsUploaded());
}

TEST_F(StreamedTextureTest, AwakeFromLoadFinishesTheUploadSynchronously)
{
    Texture2D* source = MakePixels(4, 1);
    Texture2D* streamed = StreamedCopy(*source, 0);
    streamed->AwakeFromLoad(kDidLoadThreaded);
    // Checked without Drain, which would hide an upload that was still pending. The log was not
    // cleared either, so the single upload found below is the only one since the start of the
    // test.
    EXPECT_TRUE(AsyncUploadManager::IsComplete(streamed->GetUploadHandle()));
    const auto uploads = Lines("UploadTexture2D");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_NE(uploads[0].find("4x4 format=8 mips=1"), std::string::npos) << uploads[0];
}

TEST_F(StreamedTextureTest, FailedReadsAndShortDataUploadNothing)
{
    Texture2D* source = MakePixels(8, 4);
    Texture2D* missing = StreamedCopy(*source, 0);
    StreamingInfo info = missing->GetStreamData();
    info.path = "gone.resS";
    // Repointing the texture keeps its offset and size and changes only the file, and it is
    // accepted although no such file exists.
    ASSERT_TRUE(missing->SetStreamedData(info, asset.c_str()));
    device->ClearLog();
    ASSERT_TRUE(missing->RequestStreamedUpload(0, true));
    ASSERT_TRUE(Drain(missing->GetUploadHandle()));
    // True here says that the request is over, not that pixels arrived; the empty upload log below
    // shows the difference.
    EXPECT_TRUE(missing->UploadFromStreamedData()); // complete: returns at once
    EXPECT_EQ(Count("async texture load: failed to load"), 1);
    EXPECT_TRUE(Lines("UploadTexture2D").empty());

    // The stream file is shorter than the stored size says: the read fails.
    Texture2D* truncated = StreamedCopy(*source, 0, "short.resS");
    // The file is replaced after StreamedCopy recorded 340 bytes, so the stored size still asks
    // for 340 while only 4 are there.
    folder.WriteFile("short.resS", "tiny");
    ASSERT_TRUE(truncated->RequestStreamedUpload(0, false));
    ASSERT_TRUE(Drain(truncated->GetUploadHandle()));
    EXPECT_EQ(Count("async texture load: failed to load"), 2);

    // A stored size below the mip chain is refused before any read.
    info = truncated->GetStreamData();
    // The chain needs 340 bytes, so 40 cannot hold it. This is known from the stored numbers
    // alone, which is why the request returns false here, whereas the two read failures above are
    // only found later.
    info.size = 40;
    ASSERT_TRUE(truncated->SetStreamedData(info, asset.c_str()));
    EXPECT_FALSE(truncated->RequestStreamedUpload(0, false));
    EXPECT_EQ(Count("less than its 4 mip levels need"), 1);
    EXPECT_TRUE(Lines("UploadTexture2D").empty());

    // Without a request the texture says why it has no pixels.
    Texture2D* unrequested = StreamedCopy(*source, 0, "again.resS");
    // With no request made there is no finished handle to report, so the result is false, unlike
    // the failed but completed request above.
    EXPECT_FALSE(unrequested->UploadFromStreamedData());
    EXPECT_EQ(Count("No texture data available"), 1);
}

TEST_F(StreamedTextureTest, CubemapWithAMipSkipUploadsTheReducedFaces)
{
    Cubemap* cube = Make<Cubemap>();
    // The last argument, 0, asks for the full chain, which is four levels for 8x8.
    ASSERT_TRUE(cube->InitTexture(8, 8, 8, Texture2D::kMipChain, 0));
    const size_t faceBytes = cube->GetImageByteSize();
    std::string contents;
    // The file holds the six faces one after another, each with its whole chain of 340 bytes,
    // filled with a letter of its own.
    for (int face = 0; face < 6; ++face)
        contents.append(faceBytes, char('a' + face));
    folder.WriteFile("cube.resS", contents);
    cube->ReleasePixelData();
    StreamingInfo info;
    info.size = uint32_t(contents.size());
    info.path = "cube.resS";
    ASSERT_TRUE(cube->SetStreamedData(info, asset.c_str()));
    device->ClearLog();
    // Leaving out two levels drops the first 256 + 64 = 320 bytes of every face, so the kept bytes
    // do not lie together: face 0 keeps those from 320, face 1 those from 340 + 320 = 660.
    ASSERT_TRUE(cube->RequestStreamedUpload(2, false));
    ASSERT_TRUE(Drain(cube->GetUploadHandle()));
    const auto uploads = Lines("UploadTextureCube");
    ASSERT_EQ(uploads.size(), 1u);
    // 8x8 with 4 levels less 2: 2x2 + 1x1 RGBA32 = 20 bytes a face.
    EXPECT_NE(uploads[0].find("2x2 format=8 mips=2 flags=1 bytes=120 face=20"), std::string::npos) << uploads[0];
}

// The master texture limit reduces a streamed cubemap as it reduces a 2D
// texture; a texture that ignores the limit keeps its faces whole.
TEST_F(StreamedTextureTest, MasterLimitReducesStreamedCubemaps)
{
    struct Case
    {
        int32_t limit;
        bool ignore;
        const char* upload;
    };
    // 8x8 RGBA32 faces with 4 levels: 256 + 64 + 16 + 4 = 340 bytes.
    const Case cases[] = {
        {0, false, "8x8 format=8 mips=4 flags=1 bytes=2040 face=340"},
        {1, false, "4x4 format=8 mips=3 flags=1 bytes=504 face=84"},
        {9, false, "1x1 format=8 mips=1 flags=1 bytes=24 face=4"},
        {2, true, "8x8 format=8 mips=4 flags=1 bytes=2040 face=340"},
    };
    for (const Case& c : cases)
    {
        Texture::SetMasterTextureLimit(c.limit, false);
        Cubemap* cube = Make<Cubemap>();
        ASSERT_TRUE(cube->InitTexture(8, 8, 8, Texture2D::kMipChain, 0));
        // Must come before the request, since that is where the limit is applied to the levels to
        // read.
        cube->SetIgnoreGlobalMipLimit(c.ignore);
        const size_t faceBytes = cube->GetImageByteSize();
        std::string contents;
        for (int face = 0; face < 6; ++face)
            contents.append(faceBytes, char('a' + face));
        folder.WriteFile("limitcube.resS", contents);
        cube->ReleasePixelData();
        StreamingInfo info;
        info.size = uint32_t(contents.size());
        info.path = "limitcube.resS";
        ASSERT_TRUE(cube->SetStreamedData(info, asset.c_str()));
        device->ClearLog();
        // The request itself skips nothing, so any reduction in the log comes from the master
        // limit alone.
        ASSERT_TRUE(cube->RequestStreamedUpload(0, false));
        ASSERT_TRUE(Drain(cube->GetUploadHandle()));
        const auto uploads = Lines("UploadTextureCube");
        ASSERT_EQ(uploads.size(), 1u) << c.limit;
        EXPECT_NE(uploads[0].find(c.upload), std::string::npos) << uploads[0];
    }
}

namespace
{
// The resource calls of the log, each cut before its sizes (names only), in order.
std::vector<std::string> ResourceCalls(const std::vector<std::string>& log)
{
    // Calls not listed here are dropped, so the expected sequences need not mention other device
    // traffic.
    static const char* const kCalls[] = { "QueryAsyncTextureCreation", "CreateTextureResource",
        "BeginTextureResourceUpload", "UploadTextureResourceData", "EndTextureResourceUpload", "CommitTextureResource",
        "MoveTextureResource", "UploadTexture2D", "DeleteTexture", "SetTextureParams" };
    std::vector<std::string> out;
    for (const std::string& line : log)
        for (const char* call : kCalls)
        {
            // The name must be followed by a space or the end of the line, so a call whose name
            // merely begins with a listed one does not match. The call is kept with its next word:
            // "CreateTextureResource tex#1 dim=2" gives "CreateTextureResource tex#1". The search
            // for the cut starts past the first space, and a line with no second space is kept
            // whole.
            const size_t n = std::strlen(call);
            if (line.compare(0, n, call) == 0 && (line.size() == n || line[n] == ' '))
                out.push_back(line.substr(0, line.find(' ', n + 1)));
        }
    return out;
}
} // namespace

TEST_F(StreamedTextureTest, AsynchronousCreationGivesTheTextureOrdinaryUploadsGive)
{
    Texture2D* inlineTexture = MakePixels(8, 4);
    device->ClearLog();
    ASSERT_TRUE(inlineTexture->UploadToDevice(*device));
    const std::string inlineUpload = Lines("UploadTexture2D").at(0);

    // In the expected calls, tex#A stands for the texture's own ID and tex#T for a temporary one.
    // The recorded names are known only after the run and are put in then.
    struct Case
    {
        bool separate;
        std::vector<std::string> first;  // calls of the first upload of a texture
        std::vector<std::string> again;  // of an upload while its texture is in use
    };
    // With separate false the pixels go along with the creation; with true they follow in a begin,
    // upload and end sequence. The second list applies when the own ID already holds a texture:
    // the new one is built and committed under a temporary ID, moved to the own ID, and the
    // temporary ID is deleted. Parameters are set last, on the own ID.
    const std::vector<Case> cases = {
        { false,
            { "QueryAsyncTextureCreation tex#A", "CreateTextureResource tex#A", "CommitTextureResource tex#A",
                "SetTextureParams tex#A" },
            { "QueryAsyncTextureCreation tex#A", "CreateTextureResource tex#T", "CommitTextureResource tex#T",
                "MoveTextureResource dim=2", "DeleteTexture tex#T", "SetTextureParams tex#A" } },
        { true,
            { "QueryAsyncTextureCreation tex#A", "CreateTextureResource tex#A", "BeginTextureResourceUpload tex#A",
                "UploadTextureResourceData tex#A", "EndTextureResourceUpload", "CommitTextureResource tex#A",
                "SetTextureParams tex#A" },
            { "QueryAsyncTextureCreation tex#A", "CreateTextureResource tex#T", "BeginTextureResourceUpload tex#T",
                "UploadTextureResourceData tex#T", "EndTextureResourceUpload", "CommitTextureResource tex#T",
                "MoveTextureResource dim=2", "DeleteTexture tex#T", "SetTextureParams tex#A" } },
    };
    for (const Case& c : cases)
    {
        device->SetAsyncTextureCreation(true, c.separate);
        Texture2D* streamed = StreamedCopy(*inlineTexture, 12, c.separate ? "separate.resS" : "together.resS");
        // Round 0 uploads to an ID that holds nothing yet. Round 1 repeats the request on the same
        // texture, whose ID is then in use, and so takes the temporary route.
        for (int round = 0; round < 2; ++round)
        {
            device->ClearLog();
            ASSERT_TRUE(streamed->RequestStreamedUpload(0, false));
            ASSERT_TRUE(Drain(streamed->GetUploadHandle()));
            const std::vector<std::string> log = device->GetLog();
            // The names the recording gave the texture's own ID and the temporary one.
            std::vector<std::string> expected = round == 0 ? c.first : c.again;
            const auto commits = Lines("CommitTextureResource");
            ASSERT_EQ(commits.size(), 1u) << c.separate << round;
            // "QueryAsyncTextureCreation " is 26 characters long and "CommitTextureResource " is
            // 22, so each cut starts at the texture name and ends before " dim=". The query names
            // the own ID, and the commit names the ID the resource was built under.
            const std::string own = Lines("QueryAsyncTextureCreation").at(0).substr(26, Lines("QueryAsyncTextureCreation")[0].find(" dim=") - 26);
            const std::string committed = commits[0].substr(22, commits[0].find(" dim=") - 22);
            // Only entries ending in one of the five-character placeholders change. The end of an
            // upload and the move carry none and are compared as written.
            for (std::string& e : expected)
            {
                if (e.size() >= 5 && e.compare(e.size() - 5, 5, "tex#A") == 0)
                    e.replace(e.size() - 5, 5, own);
                else if (e.size() >= 5 && e.compare(e.size() - 5, 5, "tex#T") == 0)
                    e.replace(e.size() - 5, 5, committed);
            }
            EXPECT_EQ(ResourceCalls(log), expected) << "separate " << c.separate << " round " << round;
            // The first round must commit straight to the own ID and the second must not.
            EXPECT_EQ(round == 0, committed == own) << committed;
            if (round == 1)
            {
                // ResourceCalls cuts the move after its dimension, so source and target are
                // checked here on the full line.
                EXPECT_EQ(Lines("MoveTextureResource").at(0), "MoveTextureResource dim=2 " + own + " <- " + committed);
            }
            // The same pixels, size and levels as the ordinary upload.
            EXPECT_EQ(HashOf(commits[0]), HashOf(inlineUpload)) << commits[0];
            EXPECT_NE(commits[0].find(" 8x8 "), std::string::npos) << commits[0];
            EXPECT_NE(commits[0].find(" mips=4 bytes=340 "), std::string::npos) << commits[0];
            EXPECT_TRUE(Lines("UploadTexture2D").empty());
            // The move replaces what the ID holds and not the ID itself, so lookup by ID must
            // still find the texture after the temporary one is gone.
            EXPECT_EQ(Texture::FindTextureByID(streamed->GetTextureID()), streamed);
        }
    }
    EXPECT_EQ(Count("AsyncResourceUpload failed."), 0);
}

TEST_F(StreamedTextureTest, AsynchronousCreationOfPaddedAndStretchedSets)
{
    // A device that keeps mipmapped textures only at power-of-two sizes: two resources, as two uploads.
    GetGraphicsCaps().npot = 1;
    Texture2D* inlineTexture = Make<Texture2D>();
    ASSERT_TRUE(inlineTexture->CreatePixelStorage(5, 3, kTexFormatRGB24, Texture2D::kMipChain, 1, 3));
    uint8_t* data = inlineTexture->GetWritableImageData(0);
    for (size_t i = 0; i < inlineTexture->GetImageByteSize(); ++i)
        data[i] = uint8_t(i * 13 + i / 7);
    device->ClearLog();
    ASSERT_TRUE(inlineTexture->UploadToDevice(*device));
    const auto inlineUploads = Lines("UploadTexture2D");
    ASSERT_EQ(inlineUploads.size(), 2u);

    // Both ways of delivering pixels must give the same two resources. They differ only in the
    // separate data calls: one for each resource, or none.
    for (bool separate : { false, true })
    {
        device->SetAsyncTextureCreation(true, separate);
        Texture2D* streamed = StreamedCopy(*inlineTexture, 20, "padded.resS");
        device->ClearLog();
        ASSERT_TRUE(streamed->RequestStreamedUpload(0, false));
        ASSERT_TRUE(Drain(streamed->GetUploadHandle()));
        const auto commits = Lines("CommitTextureResource");
        ASSERT_EQ(commits.size(), 2u) << separate;
        EXPECT_EQ(Lines("CreateTextureResource").size(), 2u);
        EXPECT_EQ(Lines("UploadTextureResourceData").size(), separate ? 2u : 0u);
        for (size_t i = 0; i < 2; ++i)
        {
            EXPECT_EQ(HashOf(commits[i]), HashOf(inlineUploads[i])) << commits[i];
            // Takes the size that follows " dim=2 ", which is seven characters long, up to the
            // next space. The hash covers the pixels, and this check makes sure that they were
            // committed at the same size too.
            const std::string size = inlineUploads[i].substr(inlineUploads[i].find(" dim=2 ") + 7);
            EXPECT_EQ(commits[i].find(size.substr(0, size.find(' '))) != std::string::npos, true) << commits[i];
        }
        EXPECT_TRUE(Lines("UploadTexture2D").empty());
        EXPECT_EQ(Texture::FindTextureByID(streamed->GetUnstretchedTextureID()), streamed);
    }
}

TEST_F(StreamedTextureTest, FailedAsynchronousCreationLeavesTheTextureAsItWas)
{
    device->SetAsyncTextureCreation(true, true);
    // Blocks the CPU cannot decode cannot be stretched for a device that keeps only
    // power-of-two sizes: no resource, nothing committed or moved, and the
    // temporary texture goes while the texture's own stays.
    GetGraphicsCaps().npot = 1;
    Texture2D* dxt = Make<Texture2D>();
    ASSERT_TRUE(dxt->CreatePixelStorage(12, 4, kTexFormatDXT1, Texture2D::kMipChain, 1, -1));
    Texture2D* streamedDxt = StreamedCopy(*dxt, 0, "dxt.resS");
    // In round 0 the own ID holds no texture, so there is no temporary one to delete. The upload
    // at the end of the loop fills that ID, which sends round 1 down the temporary route.
    for (int round = 0; round < 2; ++round)
    {
        device->ClearLog();
        // Without clearing, the message of round 0 would satisfy the count in round 1.
        gfxtest::ConsoleText().clear();
        ASSERT_TRUE(streamedDxt->RequestStreamedUpload(0, false));
        ASSERT_TRUE(Drain(streamedDxt->GetUploadHandle()));
        EXPECT_TRUE(Lines("CreateTextureResource").empty());
        EXPECT_TRUE(Lines("CommitTextureResource").empty());
        EXPECT_TRUE(Lines("MoveTextureResource").empty());
        EXPECT_TRUE(Lines("SetTextureParams").empty());
        EXPECT_GE(Count("AsyncResourceUpload failed."), 1);
        const std::string query = Lines("QueryAsyncTextureCreation").at(0);
        // The own name is taken from the query line, past its 26 leading characters. Deleting it
        // would lose the texture that is still in use, so no delete line may name it.
        const std::string own = query.substr(26, query.find(" dim=") - 26);
        for (const std::string& line : Lines("DeleteTexture"))
            EXPECT_NE(line, "DeleteTexture " + own);
        // The temporary textures (main and unstretched) of the second round.
        EXPECT_EQ(Lines("DeleteTexture").size(), round == 0 ? 0u : 2u);
        // The texture's own ID now holds a texture: the next round makes its resources under a fresh one.
        const uint8_t texel[4] = { 1, 2, 3, 4 };
        device->UploadTexture2D(streamedDxt->GetTextureID(), kTexDim2D, texel, 4, 1, 1, 8, 1, 0);
    }
    GetGraphicsCaps().npot = 2;
    Texture2D* source = MakePixels(8, 1);

    // A failed read makes no resource either.
    Texture2D* missing = StreamedCopy(*source, 0, "gone.resS");
    // The 256 bytes of the 8x8 level are replaced by 4, so the read comes up short before any
    // resource is created.
    folder.WriteFile("gone.resS", "tiny");
    device->ClearLog();
    ASSERT_TRUE(missing->RequestStreamedUpload(0, false));
    ASSERT_TRUE(Drain(missing->GetUploadHandle()));
    EXPECT_TRUE(Lines("CreateTextureResource").empty());
    EXPECT_TRUE(Lines("CommitTextureResource").empty());
    EXPECT_GE(Count("async texture load: failed to load"), 1);
}

// Streamed cubemaps whose faces the device cannot take at their size (block
// edges, or no mipmapped non-power-of-two sizes) get their six faces padded as
// 2D textures do: pixels with their edges repeated, block rows with zeros after.
TEST_F(StreamedTextureTest, StreamedCubemapFacesArePadded)
{
    struct Case
    {
        int32_t size, format, skip, npot;
        const char* upload;
    };
    // A 12 pixel edge is padded to 16 when npot is 1: 1024 + 256 + 64 + 16 + 4 = 1364 bytes a
    // face, 8184 for six. With one level skipped, 6 is padded to 8, giving 340 and 2040. The DXT1
    // faces grow from 6 to 8 because their blocks are 4 pixels wide, even where npot is 2.
    const Case cases[] = {
        { 12, kTexFormatRGBA32, 0, 1, "16x16 format=8 mips=5 flags=1 bytes=8184 face=1364" },
        { 12, kTexFormatRGBA32, 1, 1, "8x8 format=8 mips=4 flags=1 bytes=2040 face=340" },
        { 12, kTexFormatRGBA32, 0, 2, "12x12 format=8 mips=4 flags=1 bytes=" },  // the device keeps the size
        { 6, kTexFormatDXT1, 0, 2, "8x8 format=" },
    };
    for (const Case& c : cases)
    {
        // The cubemap is built under this setting, as the previous case may have left another. The
        // case's own value is set only just before the request, so it bears on the streamed upload
        // and not on the stored pixels.
        GetGraphicsCaps().npot = 2;
        Cubemap* cube = Make<Cubemap>();
        const bool mipped = c.format == kTexFormatRGBA32;
        ASSERT_TRUE(cube->InitTexture(c.size, c.size, GetGraphicsFormat(c.format, false), mipped ? uint32_t(Texture2D::kMipChain) : 0u,
            mipped ? 0 : 1));
        const int32_t mips = cube->GetMipmapCount();
        std::string contents;
        for (int face = 0; face < 6; ++face)
        {
            uint8_t* data = cube->GetWritableImageData(face);
            // The face term sets the faces apart: their first bytes are 0, 40, 80 and so on, so
            // swapped faces change the hash.
            for (size_t i = 0; i < cube->GetImageByteSize(); ++i)
                data[i] = uint8_t(face * 40 + i * 7);
            contents.append(reinterpret_cast<const char*>(data), cube->GetImageByteSize());
        }
        // What the padded faces hold: each level's pixel clamped into the source level.
        std::vector<uint8_t> expected;
        const int32_t skip = std::min(c.skip, mips - 1);
        const int32_t size = c.size >> skip;
        // Valid for the cases here: with npot 1 the size is 12, which pads to 16, or to 8 after
        // one skipped level.
        const int32_t padded = c.npot == 1 ? 16 >> skip : size;
        const int32_t paddedMips = CalculateMipMapCount(padded, padded);
        // This must run before ReleasePixelData, as it reads the cubemap's stored pixels. Faces
        // are the outer loop and levels the inner one, the order in which the upload's bytes are
        // hashed.
        for (int face = 0; face < 6 && mipped; ++face)
            for (int32_t level = 0; level < paddedMips; ++level)
            {
                // The padded chain is longer than the source chain, so its last level reuses the
                // smallest source level. Size 12 has four levels and 16 has five: with no skip,
                // level 4 reads source level 3. With one skipped, levels 0 to 3 read 1, 2, 3 and
                // 3.
                const int32_t from = std::min(level + skip, mips - 1);
                const int32_t sw = std::max(c.size >> from, 1), dw = std::max(padded >> level, 1);
                // The chain size of the levels before this one is its byte offset within the face:
                // level 1 of 12x12 RGBA32 starts at 12 * 12 * 4 = 576.
                const uint8_t* source = cube->GetWritableImageData(face) + CalculateMipChainSize(c.size, c.size, c.format, from);
                for (int32_t y = 0; y < dw; ++y)
                    for (int32_t x = 0; x < dw; ++x)
                    {
                        // Coordinates past the source edge are held at its last column or row. At
                        // level 1 without a skip, a 6x6 source fills 8x8, so pixel (7, 7) reads
                        // (5, 5) at offset (5 * 6 + 5) * 4 = 140.
                        const uint8_t* p = source + (size_t(std::min(y, sw - 1)) * sw + std::min(x, sw - 1)) * 4;
                        expected.insert(expected.end(), p, p + 4);
                    }
            }
        folder.WriteFile("cube.resS", contents);
        cube->ReleasePixelData();
        StreamingInfo info;
        info.size = uint32_t(contents.size());
        info.path = "cube.resS";
        ASSERT_TRUE(cube->SetStreamedData(info, asset.c_str()));
        GetGraphicsCaps().npot = c.npot;
        device->ClearLog();
        ASSERT_TRUE(cube->RequestStreamedUpload(c.skip, false));
        ASSERT_TRUE(Drain(cube->GetUploadHandle()));
        const auto uploads = Lines("UploadTextureCube");
        ASSERT_EQ(uploads.size(), 1u) << c.size << " " << c.npot;
        EXPECT_NE(uploads[0].find(c.upload), std::string::npos) << uploads[0];
        // Only these cases have expected bytes to compare: the DXT1 faces build none, and the case
        // with npot 2 keeps its size and is checked by its log line alone.
        if (mipped && c.npot == 1)
        {
            char hash[16];
            std::snprintf(hash, sizeof(hash), "hash=%08x", XXH32(expected.data(), expected.size(), 0));
            EXPECT_EQ(HashOf(uploads[0]), hash) << uploads[0];
            // The reported size is the padded full size, 16, even in the case that skips a level
            // and uploads 8x8; the texel size follows from it as 1/16.
            EXPECT_EQ(cube->GetGPUWidth(), 16);
            EXPECT_EQ(cube->GetTexelSize().x, 1.0f / 16.0f);
        }
        EXPECT_EQ(Count("AsyncResourceUpload failed."), 0);
    }
}
