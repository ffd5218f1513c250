// Texture decoding: a 1024 x 1024 PNG decoded through the engine's PNG decoder
// into a bottom-up RGBA32 image, against libpng's own simplified reader over the
// same bytes (ratio = libpng time / ours, the goal is at least 0.9x), and the
// ETC2 RGB decoder over a 2048 x 2048 texture of random blocks (MB/s of source
// and of decoded RGBA32 pixels); and a 1024 x 1024 RGBA32 Texture2D uploaded
// through the OpenGL ES device (Mesa llvmpipe) against glTexImage2D of the same
// pixels (ratio = direct time / ours, the goal is at least 0.7x).
#include <benchmark/benchmark.h>

#include <png.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "Benchmarks/BenchGLESDevice.h"
#include "Benchmarks/BenchSummary.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/Image/ImageDecoder.h"
#include "Runtime/Graphics/Image/TextureDecompression.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// One decoded picture is 1024 * 1024 * 4 = 4,194,304 bytes, the amount both PNG cases report per
// iteration.
constexpr int32_t kPngSide = 1024;
// Has to stay a multiple of 4, because EtcBlocks() divides it into whole 4 x 4 blocks.
constexpr int32_t kEtcSide = 2048;

// Sink for the PNG encoder: `context` is the vector handed to EncodeImageToPNG. It appends, so the
// output may arrive in several pieces, but the vector must start out empty.
void AppendBytes(void* context, const void* data, size_t size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}

// A photo-like picture: smooth gradients with a little noise, encoded as an RGBA PNG.
const std::vector<uint8_t>& TestPng()
{
    // Built on the first call and shared afterwards; an empty vector means "not built yet". Both
    // PNG cases call this before their loops, so encoding is not timed.
    static std::vector<uint8_t> png;
    if (!png.empty())
        return png;
    Image image(kPngSide, kPngSide, kTexFormatRGBA32);
    // The fixed seed gives the same noise on each run, which keeps timings comparable between
    // runs.
    std::mt19937 random(7);
    for (int32_t y = 0; y < kPngSide; ++y)
        for (int32_t x = 0; x < kPngSide; ++x)
        {
            const float u = float(x) / kPngSide, v = float(y) / kPngSide;
            // One draw per pixel, from -4 to 4, shared by the three colour channels.
            const int noise = int(random() % 9) - 4;
            // The clamp matters at the dark and bright edges: f = 0 with noise -3 gives -3, which
            // would wrap to 253 as a uint8_t instead of becoming 0.
            auto channel = [noise](float f) { return uint8_t(std::min(255, std::max(0, int(f * 255.0f) + noise))); };
            StorePixel32(image.GetRowPtr(y) + x * 4,
                ColorRGBA32(channel(u), channel(v), channel(0.5f + 0.5f * std::sin(u * v * 20.0f)), 255), kTexFormatRGBA32);
        }
    EncodeImageToPNG(image, &png, AppendBytes);
    return png;
}

// The decoder and the target image are made anew in each iteration, so reading the header and
// allocating the pixels are part of the time.
void OurPngDecode(benchmark::State& state)
{
    const std::vector<uint8_t>& png = TestPng();
    for (auto _ : state)
    {
        PngDecoder decoder;
        ImageMemorySource source{png.data(), png.size()};
        // Set before the size is asked for, since width and height come from the stream this
        // callback reads.
        decoder.SetReadCallback(&source, ImageMemorySource::Read);
        Image image(int32_t(decoder.GetWidth()), int32_t(decoder.GetHeight()), kTexFormatRGBA32);
        decoder.Decode(image.data, image.rowBytes, true, kTexFormatRGBA32);
        if (decoder.HasError())
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.data);
    }
    // Counts decoded pixel bytes, not the compressed PNG bytes, so the throughput of both PNG
    // cases compares directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * kPngSide * kPngSide * 4);
}
// The unit only affects the console table; the reporter converts back to nanoseconds for the
// summary.
BENCHMARK(OurPngDecode)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void LibpngDecode(benchmark::State& state)
{
    const std::vector<uint8_t>& png = TestPng();
    std::vector<uint8_t> pixels;
    for (auto _ : state)
    {
        // libpng's simplified reader expects a zeroed structure with the version filled in before
        // the first call.
        png_image image = {};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
            state.SkipWithError("header failed");
        // Chosen between the two read calls: the first one fills in the file's own format, and
        // this asks the second to convert to RGBA. PNG_IMAGE_SIZE depends on it, so the resize has
        // to follow. The buffer is allocated in the first iteration and reused after that.
        image.format = PNG_FORMAT_RGBA;
        pixels.resize(PNG_IMAGE_SIZE(image));
        // Negative stride: bottom-up rows, as the engine keeps them.
        if (!png_image_finish_read(&image, nullptr, pixels.data(), -int32_t(PNG_IMAGE_ROW_STRIDE(image)), nullptr))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPngSide * kPngSide * 4);
}
BENCHMARK(LibpngDecode)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

const std::vector<uint8_t>& EtcBlocks()
{
    static std::vector<uint8_t> blocks;
    if (blocks.empty())
    {
        std::mt19937_64 random(11);
        // ETC2 RGB packs 4 x 4 pixels into 8 bytes: 512 * 512 * 8 = 2,097,152 bytes.
        blocks.resize(size_t(kEtcSide / 4) * (kEtcSide / 4) * 8);
        for (size_t i = 0; i < blocks.size(); i += 8)
        {
            // One 64-bit draw fills one block. Shifting the bytes out, lowest first, gives the
            // same data whatever the machine's byte order.
            const uint64_t word = random();
            for (int k = 0; k < 8; ++k)
                blocks[i + size_t(k)] = uint8_t(word >> (8 * k));
        }
    }
    return blocks;
}

void Etc2Decode(benchmark::State& state)
{
    const std::vector<uint8_t>& blocks = EtcBlocks();
    // Allocated once outside the loop, so only the decoding is timed.
    std::vector<uint8_t> pixels(size_t(kEtcSide) * kEtcSide * 4);
    for (auto _ : state)
    {
        if (!DecompressNativeTextureFormat(kTexFormatETC2_RGB, kTexFormatRGBA32, kEtcSide, kEtcSide, blocks.data(),
                blocks.size(), kEtcSide, kEtcSide, pixels.data()))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    // Counts compressed source bytes, unlike the PNG cases; main works out the rate of decoded
    // pixels separately.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(blocks.size()));
}
BENCHMARK(Etc2Decode)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
constexpr int32_t kUploadSide = 1024;

// Made on the first call and shared by both upload cases, so they send the same pixels. The engine
// is initialised here rather than in main.
Texture2D* UploadTexture()
{
    static Texture2D* texture = nullptr;
    if (texture == nullptr)
    {
        InitializeEngineNoGraphics();
        texture = Object::Produce<Texture2D>();
        texture->Reset();
        texture->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        texture->CreatePixelStorage(kUploadSide, kUploadSide, kTexFormatRGBA32, 0, 1, 1);
        ImageReference level;
        // x runs over bytes, four to a pixel. The cast keeps the low 8 bits: x = 40, y = 2 gives
        // 280 + 26 = 306, stored as 50.
        if (texture->GetWritableImageReference(0, 0, level))
            for (int32_t y = 0; y < kUploadSide; ++y)
                for (int32_t x = 0; x < kUploadSide * 4; ++x)
                    level.GetRowPtr(y)[x] = uint8_t(x * 7 + y * 13);
    }
    return texture;
}

void OurTextureUpload(benchmark::State& state)
{
    GfxDeviceGLES& device = BenchGLESDevice();
    Texture2D* texture = UploadTexture();
    for (auto _ : state)
    {
        if (!texture->UploadToDevice(device))
            state.SkipWithError("upload failed");
        // Waiting inside the loop makes the time cover the finished upload, not just the queued
        // commands; the direct case ends its iterations the same way.
        device.WaitForGPU();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kUploadSide * kUploadSide * 4);
}
BENCHMARK(OurTextureUpload)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void DirectTextureUpload(benchmark::State& state)
{
    GfxDeviceGLES& device = BenchGLESDevice();
    Texture2D* texture = UploadTexture();
    ImageReference level;
    // `level` refers to the shared texture's own pixels, so that texture has to outlive the loop.
    texture->GetWritableImageReference(0, 0, level);
    ApiGLES& api = device.GetApi();
    GLuint name = 0;
    api.glGenTextures(1, &name);
    api.glBindTexture(GL_TEXTURE_2D, name);
    for (auto _ : state)
    {
        api.glBindTexture(GL_TEXTURE_2D, name);
        // Specifies storage and contents together, so each iteration pays for both.
        api.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kUploadSide, kUploadSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, level.data);
        device.WaitForGPU();
    }
    api.glDeleteTextures(1, &name);
    state.SetBytesProcessed(int64_t(state.iterations()) * kUploadSide * kUploadSide * 4);
}
BENCHMARK(DirectTextureUpload)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
} // namespace

int main(int argc, char** argv)
{
    SetMainThread();
    EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratio is libpng's time over ours, so above 1 means ours is faster: 12 ms against 10 ms
    // prints 1.20x.
    const double ours = reporter.RealTimeNs("OurPngDecode"), libpng = reporter.RealTimeNs("LibpngDecode");
    if (ours > 0 && libpng > 0)
        std::printf("\nPNG decode %dx%d (%zu bytes): ours %.2f ms, libpng %.2f ms, ratio %.2fx (goal: at least 0.9x)\n",
            kPngSide, kPngSide, TestPng().size(), ours / 1e6, libpng / 1e6, libpng / ours);
    // Bytes over seconds, in millions: at 10 ms a pass, about 210 MB/s of blocks and 1678 MB/s of
    // pixels, eight times as much because 8 bytes become 64.
    const double etc = reporter.RealTimeNs("Etc2Decode");
    if (etc > 0)
        std::printf("ETC2 RGB decode %dx%d: %.2f ms, %.0f MB/s of blocks, %.0f MB/s of RGBA32 pixels\n", kEtcSide, kEtcSide,
            etc / 1e6, double(EtcBlocks().size()) / (etc / 1e9) / 1e6, double(kEtcSide) * kEtcSide * 4 / (etc / 1e9) / 1e6);
    const double upload = reporter.RealTimeNs("OurTextureUpload"), direct = reporter.RealTimeNs("DirectTextureUpload");
    if (upload > 0 && direct > 0)
        std::printf("Texture upload %dx%d RGBA32: ours %.2f ms, glTexImage2D %.2f ms, ratio %.2fx (goal: at least 0.7x)\n",
            kUploadSide, kUploadSide, upload / 1e6, direct / 1e6, direct / upload);
    benchmark::Shutdown();
    // The texture goes before the device it was uploaded to, and the runtime cleanups come last,
    // undoing the start-up in reverse.
    if (Texture2D* texture = UploadTexture())
        DestroyObjectImmediate(texture);
    ShutdownGfxDevice();
    CallRuntimeCleanups();
    return 0;
}
