// sedge-textures: prints the format tables, decodes generated ETC2/EAC, PVRTC
// and ASTC data through the engine's CPU decoders into PNG files, and writes the
// mip chain of a photo (a PNG or JPEG given on the command line, or a generated
// picture) as one PNG per level. With --render-targets it instead runs pooled
// render textures through clear, copy and multisample resolve on the OpenGL ES
// device, then samples a texture by a textured draw, converts it to RGB565 on the
// GPU and draws it with mirror and clamp wrapping, one PNG per step, and prints
// the recording device's calls for the same run.
//
//   sedge-textures <output folder> [photo]
//   sedge-textures --render-targets <output folder>
//   sedge-textures --streamed <output folder>
// With --streamed it writes a serialized file of textures whose pixels lie in a
// companion stream file, loads it back, uploads the pixels over several frames
// through the asynchronous upload manager on the OpenGL ES device (printing what
// each frame uploaded) and copies each texture into a render texture read back as a PNG.
#include <astcenc.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/Image/ImageDecoder.h"
#include "Runtime/Graphics/Image/ImageSizes.h"
#include "Runtime/Graphics/Image/TextureDecompression.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Platform/EGL/GLContextEGL.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/RenderTextureMap.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/Tests/RenderTargetScenario.h"
#include "Runtime/Graphics/Tests/TexturedDrawScenario.h"
#include "Runtime/Graphics/AsyncUploadManager.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializedFileWriter.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// Sink for EncodeImageToPNG: context is the byte vector to fill. It appends, so the encoder may
// deliver the file in any number of pieces.
void AppendBytes(void* context, const void* data, size_t size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}

// Encodes in memory first, so a failed encode neither creates nor truncates a file. A short write
// returns false. Rows go out in the order given; callers with bottom-first pixels flip them
// beforehand.
bool WritePng(const std::string& path, const ImageReference& image)
{
    std::vector<uint8_t> png;
    if (!EncodeImageToPNG(image, &png, AppendBytes))
        return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool ok = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    std::fclose(file);
    std::printf("wrote %s (%dx%d)\n", path.c_str(), image.width, image.height);
    return ok;
}

// Writes the most significant byte first, the order in which ETC and EAC blocks are stored. Bit 63
// of the word is therefore the top bit of the block's first byte, and the shifts in MakeEtcData
// count from there.
void PutWord(std::vector<uint8_t>& out, uint64_t word)
{
    for (int i = 7; i >= 0; --i)
        out.push_back(uint8_t(word >> (i * 8)));
}

// ETC2 differential blocks whose base colour follows the block's place and whose
// pixel indices draw a diagonal; EAC blocks ramp with the block's place.
void MakeEtcData(int32_t blocksAcross, int32_t blocksDown, std::vector<uint8_t>& etc, std::vector<uint8_t>& eacRG,
    std::vector<uint8_t>& etcRGBA)
{
    // Blocks are emitted row by row. Each adds 8 bytes to etc and 16 to each of the other two
    // outputs.
    for (int32_t by = 0; by < blocksDown; ++by)
        for (int32_t bx = 0; bx < blocksAcross; ++bx)
        {
            // Scales the block's place to the 5-bit range. With 16 blocks across, bx = 7 gives 7 *
            // 31 / 15 = 14 and bx = 15 gives 31. The max keeps a single block from dividing by
            // zero.
            const uint64_t r = uint64_t(bx * 31 / std::max(blocksAcross - 1, 1));
            const uint64_t g = uint64_t(by * 31 / std::max(blocksDown - 1, 1));
            // Falls along the diagonal: 31 at the first block and, with 16 x 16 blocks, 31 - 30 *
            // 31 / 30 = 0 at the last.
            const uint64_t b = uint64_t(31 - (bx + by) * 31 / std::max(blocksAcross + blocksDown - 2, 1));
            uint64_t indices = 0;
            for (int k = 0; k < 16; ++k)
            {
                // ETC numbers pixels down the columns, so k / 4 is x and k % 4 is y. The 2-bit
                // index is split over two planes, low bits in 0 to 15 and high bits in 16 to 31: k
                // = 5 is pixel (1, 1) with index 2, which sets only bit 21.
                const int x = k / 4, y = k % 4;
                const int index = (x + y) % 4;
                indices |= (uint64_t(index & 1) << k) | (uint64_t((index >> 1) & 1) << (16 + k));
            }
            // Three 5-bit base colours, two 3-bit table numbers and the differential bit 33. The
            // 3-bit differences below each base stay zero, so both halves share one colour. This
            // also keeps base plus difference within 0 to 31; a sum outside that range would
            // select another ETC2 block mode.
            const uint64_t colour = r << 59 | g << 51 | b << 43 | uint64_t(5) << 37 | uint64_t(5) << 34 | 1ull << 33 | indices;
            PutWord(etc, colour);
            uint64_t eacIndices = 0;
            // Sixteen 3-bit indices fill the low 48 bits from the top: pixel 0 at bit 45, pixel 15
            // at bit 0.
            for (int k = 0; k < 16; ++k)
                eacIndices |= uint64_t(k % 8) << (45 - 3 * k);
            // An EAC word has an 8-bit base at bit 56, a 4-bit multiplier at 52 and a 4-bit table
            // number at 48. Red grows across the picture, green down it.
            const uint64_t red = uint64_t(bx * 255 / std::max(blocksAcross - 1, 1)) << 56 | 3ull << 52 | 11ull << 48 | eacIndices;
            const uint64_t green = uint64_t(by * 255 / std::max(blocksDown - 1, 1)) << 56 | 3ull << 52 | 2ull << 48 | eacIndices;
            PutWord(eacRG, red);
            PutWord(eacRG, green);
            // An ETC2 RGBA8 block holds its alpha half first, then the colour half. The green word
            // is reused as alpha, so opacity rises from the top row of blocks to the bottom.
            PutWord(etcRGBA, green);
            PutWord(etcRGBA, colour);
        }
}

// PVRTC 4 bits per pixel: colour A and B vary with the block, modulation ramps across each block.
std::vector<uint8_t> MakePvrtcData(int32_t size)
{
    // size must be a multiple of 4 and larger than 4, because a single block would make the
    // divisor blocks * blocks - 1 zero.
    const int32_t blocks = size / 4;
    std::vector<uint8_t> data;
    for (int32_t i = 0; i < blocks * blocks; ++i)
    {
        const uint32_t modulation = 0xE4E4E4E4u;  // 0, 1, 2, 3 in every row
        // Follows the storage index from 0 to 31; for 256 blocks, i = 128 gives 128 * 31 / 255 =
        // 15. PVRTC stores blocks in an interleaved order, so the decoded shade does not simply
        // climb row by row.
        const uint32_t shade = uint32_t(i * 31 / (blocks * blocks - 1));
        // Opaque form: bit 15 set, then 5 bits of red, 5 of green and 4 of blue. Bit 0, the
        // modulation mode, stays clear. Blue falls as red rises: shade 31 gives 15 - 15 = 0, so it
        // never goes negative.
        const uint32_t colourA = 0x8000u | (shade << 10) | (4u << 5) | (15u - shade / 2) << 1;
        // Opaque form in the upper half: bit 31 set, then 5 bits each of red, green and blue. Only
        // green varies.
        const uint32_t colourB = 0x80000000u | (31u << 26) | (shade << 21) | (0u << 16);
        const uint32_t colour = colourA | colourB;
        // Modulation comes before the colours, and both words go out least significant byte first,
        // the opposite of PutWord.
        for (int k = 0; k < 4; ++k)
            data.push_back(uint8_t(modulation >> (8 * k)));
        for (int k = 0; k < 4; ++k)
            data.push_back(uint8_t(colour >> (8 * k)));
    }
    return data;
}

// A smooth colour picture with a few hard edges.
void FillPicture(ImageReference& image)
{
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
        {
            const float u = float(x) / float(image.width), v = float(y) / float(image.height);
            // True where the distance from the centre lies between 0.27 and 0.33. Distances are
            // fractions of each side, so a picture that is not square shows an ellipse.
            const bool ring = std::fabs(std::hypot(u - 0.5f, v - 0.5f) - 0.3f) < 0.03f;
            const ColorRGBA32 c = ring ? ColorRGBA32(255, 255, 255, 255)
                                       : ColorRGBA32(uint8_t(255 * u), uint8_t(255 * v), uint8_t(128 + 127 * std::sin(u * 12.0f)), 255);
            // The pixel step of 4 bytes assumes an RGBA32 image; rows are found through GetRowPtr,
            // so padding between them does no harm.
            StorePixel32(image.GetRowPtr(y) + x * 4, c, kTexFormatRGBA32);
        }
}

// Compresses one RGBA32 image with square blocks of the given side. The encoder is given no row
// stride, so the rows must be packed at width * 4 bytes. Returns false when the configuration, the
// context or the compression fails.
bool CompressAstc(const ImageReference& image, int32_t edge, std::vector<uint8_t>& out)
{
    astcenc_config config;
    if (astcenc_config_init(ASTCENC_PRF_LDR, unsigned(edge), unsigned(edge), 1, ASTCENC_PRE_FAST, 0, &config) != ASTCENC_SUCCESS)
        return false;
    astcenc_context* context = nullptr;
    if (astcenc_context_alloc(&config, 1, &context) != ASTCENC_SUCCESS)
        return false;
    // Each ASTC block takes 16 bytes whatever its side, and partial blocks at the edges count as
    // whole ones. 256 x 192 with side 8 gives 32 * 24 * 16 = 12288 bytes, with side 4 four times
    // as much.
    out.assign(size_t((image.width + edge - 1) / edge) * size_t((image.height + edge - 1) / edge) * 16, 0);
    // The encoder takes an array with one pointer per depth slice; a flat image is an array of
    // one.
    void* slice = image.data;
    astcenc_image astc{unsigned(image.width), unsigned(image.height), 1, ASTCENC_TYPE_U8, &slice};
    const astcenc_swizzle swizzle = {ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    // The context was allocated for one thread, so this call, as thread 0, does the whole image.
    // The context is freed whether or not it succeeds.
    const bool ok = astcenc_compress_image(context, &astc, &swizzle, out.data(), out.size(), 0) == ASTCENC_SUCCESS;
    astcenc_context_free(context);
    return ok;
}

// Decodes one level to RGBA32 on the CPU, so all the compressed formats share the same PNG path. A
// failure is reported by format number and returned without writing a file, and main goes on to
// the next picture.
bool DecodeToPng(const std::string& path, int32_t format, int32_t width, int32_t height, const std::vector<uint8_t>& data)
{
    Image image(width, height, kTexFormatRGBA32);
    if (!DecompressNativeTextureFormat(format, kTexFormatRGBA32, width, height, data.data(), data.size(), width, height,
            image.data))
    {
        std::fprintf(stderr, "decoding format %d failed\n", format);
        return false;
    }
    return WritePng(path, image);
}

// Returns false for a file that cannot be opened, is empty or does not decode. Until the decoder
// has accepted the input, out is untouched, so main can tell from its null data that it needs the
// generated picture.
bool LoadPhoto(const char* path, Image& out)
{
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    // Reads in chunks until fread returns zero, so the size need not be known beforehand.
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) != 0;)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    if (bytes.empty())
        return false;
    PngDecoder png;
    JpegDecoder jpeg;
    // JPEG files begin with byte 0xFF and PNG files with 0x89, so the first byte decides. Any
    // other content also goes to the PNG decoder. The empty check above makes reading bytes[0]
    // valid.
    ImageDecoder& decoder = bytes[0] == 0xFF ? static_cast<ImageDecoder&>(jpeg) : png;
    ImageMemorySource source{bytes.data(), bytes.size()};
    decoder.SetReadCallback(&source, ImageMemorySource::Read);
    if (decoder.HasError())
        return false;
    // The dimensions are used only after the error check above, and the image gets its storage
    // before Decode writes into it.
    out.Reformat(int32_t(decoder.GetWidth()), int32_t(decoder.GetHeight()), kTexFormatRGBA32);
    decoder.Decode(out.data, out.rowBytes, true, kTexFormatRGBA32);
    return !decoder.HasError();
}

void PrintFormatTable()
{
    std::printf("%-4s %-28s %6s %6s %12s\n", "id", "GraphicsFormat", "block", "bytes", "256x256");
    for (uint32_t f = 0; f <= kGraphicsFormatLast; ++f)
    {
        const GraphicsFormatDesc& d = GetGraphicsFormatDesc(f);
        // Ids without a block size are left out, except id 0, which is printed as the first row.
        if (f != 0 && d.blockSize == 0)
            continue;
        std::printf("%-4u %-28s %2ux%-3u %6u %12llu\n", f, GraphicsFormatToString(f).c_str(), d.blockWidth, d.blockHeight,
            d.blockSize, static_cast<unsigned long long>(ComputeTextureSize(256, 256, f)));
    }
    std::printf("\n%-6s %6s %12s %10s\n", "TexFmt", "pixel", "256x256", "Graphics");
    for (int32_t t = 0; t <= kTexFormatLastStored; ++t)
        if (IsValidTextureFormat(t))
            std::printf("%-6d %6u %12llu %10u\n", t, GetBytesFromTextureFormat(t),
                static_cast<unsigned long long>(CalculateImageSize(256, 256, t)), GetGraphicsFormatForColorSpace(t, false, true));
}
// The render-target run on one device, with the texture device, surface map and pool around it.
std::vector<rendertargetscenario::Step> RunScenario(GfxDevice& device)
{
    // The texture device, surface map and buffer pool must exist before the scenarios run and are
    // taken down in reverse order. Each call thus starts fresh, which lets RenderTargets run it on
    // two devices in turn.
    SetTextureGfxDevice(&device);
    RenderTextureMap::Create();
    CreateRenderBufferManager();
    std::vector<rendertargetscenario::Step> steps = rendertargetscenario::Run(device);
    // The textured-draw steps follow the render-target steps and are moved, which avoids copying
    // their pixels.
    for (rendertargetscenario::Step& step : textureddrawscenario::Run(device))
        steps.push_back(std::move(step));
    GetRenderBufferManager()->CleanupAll();
    RenderTextureMap::Destroy();
    SetTextureGfxDevice(nullptr);
    return steps;
}

// Runs the same scenarios twice: on the OpenGL ES device for pictures, then on the recording
// device for a list of calls. Returns 0 only if all the pictures were written; the recording half
// does not affect the result.
int RenderTargets(const std::string& out)
{
    InitializeEngineNoGraphics();
    bool ok = true;
    SetSelectedRenderingAPI(kShellRenderingAPIGLES32);
    SetDisplaySizeGLES(64, 64);
    SetPresentImagePathGLES("");
    RegisterGfxDeviceGLES();
    GfxDevice* gles = CreateGfxDeviceForRenderer(kGfxRendererOpenGLES3x, 0);
    if (gles == nullptr)
    {
        std::fprintf(stderr, "no OpenGL ES device\n");
        return 1;
    }
    SetMainGfxDevice(gles);
    for (const rendertargetscenario::Step& step : RunScenario(*gles))
    {
        // Read back bottom row first: flipped for the PNG.
        std::vector<uint8_t> pixels(step.rgba);
        // FlipImageY works in place and the step is const, hence the copy above. A row length of
        // width * 4 means the read-back rows are tightly packed.
        ImageReference image(step.width, step.height, step.width * 4, kTexFormatRGBA32, pixels.data());
        image.FlipImageY();
        // Combining with &= lets the remaining steps be written after one fails while still
        // remembering the failure.
        ok &= WritePng(out + "/" + step.name + ".png", image);
    }
    // The first device is shut down before the recording one takes its place as main device.
    ShutdownGfxDevice();

    // Lives on the stack, so both global device pointers set below have to be cleared before this
    // function returns.
    GfxDeviceRecording recording;
    SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
    SetMainGfxDevice(&recording);
    SetApiGfxDevice(&recording);
    FillRecordingDeviceCaps(GetGraphicsCaps());
    // Adds bits 11, 12 and 13 to each format's usage mask on top of the bits already there.
    for (uint32_t& usage : GetGraphicsCaps().formatUsage)
        usage |= (1u << 11) | (1u << 12) | (1u << 13);
    RunScenario(recording);
    std::printf("\nrecording device, same run:\n");
    // The steps returned by this second run are dropped; the log is what is wanted from it.
    for (const std::string& line : recording.GetLog())
        std::printf("  %s\n", line.c_str());
    SetMainGfxDevice(nullptr);
    SetApiGfxDevice(nullptr);
    CleanupEngine();
    return ok ? 0 : 1;
}
} // namespace

// Textures whose pixels lie in "streamed.resS" next to the serialized file "streamed.assets".
int Streamed(const std::string& out)
{
    InitializeEngineNoGraphics();
    // Made only if engine start-up has not already provided one.
    if (VirtualFileSystemInstance() == nullptr)
        CreateVirtualFileSystem();
    SetSelectedRenderingAPI(kShellRenderingAPIGLES32);
    SetDisplaySizeGLES(64, 64);
    SetPresentImagePathGLES("");
    RegisterGfxDeviceGLES();
    GfxDevice* gles = CreateGfxDeviceForRenderer(kGfxRendererOpenGLES3x, 0);
    if (gles == nullptr)
    {
        std::fprintf(stderr, "no OpenGL ES device\n");
        return 1;
    }
    SetMainGfxDevice(gles);
    const int kCount = 3, kSide = 64;
    const std::string assets = out + "/streamed.assets";
    // One texture takes 64 * 64 * 4 = 16384 bytes, so the stream file holds 49152 for the three.
    const size_t bytes = size_t(kSide) * kSide * 4;
    {
        // The writer's side: pixels into the stream file, the textures keep only where they lie.
        std::vector<uint8_t> stream;
        SerializedFileWriter writer(assets.c_str());
        std::vector<Texture2D*> made;
        for (int i = 0; i < kCount; ++i)
        {
            Texture2D* t = Object::Produce<Texture2D>();
            t->Reset();
            t->SetName(FormatText("Streamed%d", i).c_str());
            t->CreatePixelStorage(kSide, kSide, kTexFormatRGBA32, 0, 1, 1);
            uint8_t* p = t->GetWritableImageData(0);
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x, p += 4)
                {
                    // Each texture ramps in one channel and keeps 32 in the others, which makes a
                    // mix-up of offsets visible in the PNGs. The largest values are 63 * 4 and (63
                    // + 63) * 2, both 252, so no byte wraps.
                    p[0] = uint8_t(i == 0 ? x * 4 : 32);
                    p[1] = uint8_t(i == 1 ? y * 4 : 32);
                    p[2] = uint8_t(i == 2 ? (x + y) * 2 : 32);
                    p[3] = 255;
                }
            StreamingInfo info;
            // Taken before the pixels are appended, so it is where this texture begins: 0, 16384,
            // then 32768.
            info.offset = uint32_t(stream.size());
            info.size = uint32_t(bytes);
            info.path = "streamed.resS";
            stream.insert(stream.end(), t->GetWritableImageData(0), t->GetWritableImageData(0) + bytes);
            // The pixels are already in the stream by now. They are released and replaced by their
            // location before the texture is handed to the writer, which keeps them out of the
            // serialized file.
            t->ReleasePixelData();
            t->SetStreamedData(info, assets.c_str());
            // Path IDs run from 1 to 3, and the loading loop must ask for the same i + 1.
            writer.AddObject(*t, i + 1);
            made.push_back(t);
        }
        FILE* file = std::fopen((out + "/streamed.resS").c_str(), "wb");
        // The null test comes first, so fwrite never gets a null file; a short write counts as a
        // failure too.
        const bool written = file != nullptr && std::fwrite(stream.data(), 1, stream.size(), file) == stream.size();
        if (file != nullptr)
            std::fclose(file);
        if (!written || !writer.WriteToFile(assets.c_str()))
        {
            std::fprintf(stderr, "cannot write %s\n", assets.c_str());
            return 1;
        }
        std::printf("wrote %s and %s/streamed.resS (%d textures, %zu bytes of pixels)\n", assets.c_str(), out.c_str(),
            kCount, stream.size());
        // The originals go only after the file is written and before loading starts, so what is
        // uploaded below comes from the disk.
        for (Texture2D* t : made)
            DestroyObjectImmediate(t);
    }
    // The loader's side: each texture reads its stored form and queues its pixels;
    // the manager reads them into a ring buffer and uploads in time slices.
    PersistentManager& pm = GetPersistentManager();
    std::vector<Texture2D*> loaded;
    SetTextureGfxDevice(nullptr); // queue explicitly below rather than finishing at load
    // A texture that fails to load is skipped here. The count is compared with kCount later, which
    // turns the exit status into a failure.
    for (int i = 0; i < kCount; ++i)
        if (Object* o = pm.LoadObject(pm.PathAndPathIDToInstanceID(assets.c_str(), i + 1)))
            loaded.push_back(static_cast<Texture2D*>(o));
    SetTextureGfxDevice(gles);
    for (Texture2D* t : loaded)
    {
        // Called with the texture device set again; this queues the upload that the frame loop
        // below then drives.
        t->RequestStreamedUpload(0, false);
        std::printf("queued %s: %s at %u, %u bytes\n", t->GetName(), t->GetStreamFilePath().c_str(),
            t->GetStreamData().offset, t->GetStreamData().size);
    }
    // A ring buffer of one megabyte and a short slice: the uploads spread over frames.
    AsyncUploadManager& manager = GetAsyncUploadManager();
    // Remembers which textures have been announced, so each name is printed once although
    // completion is tested in every frame.
    std::vector<bool> reported(loaded.size(), false);
    // Bounded so that an upload that never finishes cannot hang the tool: after 200 frames, at
    // least 0.4 seconds of sleeping, it carries on.
    for (int frame = 1; frame <= 200; ++frame)
    {
        // The first frame gets a slice of 0 and the later ones a slice of 1.
        manager.TimeSlicedUpdate(*gles, frame == 1 ? 0 : 1, AsyncUploadSettings { 1, true });
        std::string done;
        size_t complete = 0;
        for (size_t i = 0; i < loaded.size(); ++i)
        {
            // Counted afresh in each frame, so it is the total so far and not the number newly
            // finished.
            complete += loaded[i]->IsUploadComplete() ? 1 : 0;
            if (loaded[i]->IsUploadComplete() && !reported[i])
            {
                reported[i] = true;
                done += std::string(" ") + loaded[i]->GetName();
            }
        }
        // Frame 1 is always printed, even with nothing uploaded; later frames only when a texture
        // has just completed.
        if (!done.empty() || frame == 1)
            std::printf("frame %d: uploaded%s (%zu of %zu, %d reads in flight)\n", frame, done.empty() ? " nothing" : done.c_str(),
                complete, loaded.size(), manager.GetInFlightCount());
        // With nothing loaded, 0 equals 0 and the loop ends in its first frame.
        if (complete == loaded.size())
            break;
        // Gives the pending reads time to advance between updates.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Each uploaded texture copied on the device into a render texture and read back.
    bool ok = loaded.size() == size_t(kCount);
    RenderTextureMap::Create();
    CreateRenderBufferManager();
    RenderBufferManager::Textures& pool = GetRenderBufferManager()->GetTextures();
    for (Texture2D* t : loaded)
    {
        // A render texture the size of the source, borrowed for one pass of the loop and given
        // back at its end.
        RenderTexture* target = pool.GetTempBufferBySize(kSide, kSide, 0, rendertargetscenario::kFormatRGBA8, 0, 1);
        ok &= CopyTexture(t, target);
        // ReadBack is given no target, so the render texture has to be the active one before the
        // call. It is deactivated again before it returns to the pool.
        RenderTexture::SetActive(target);
        rendertargetscenario::Step step = rendertargetscenario::ReadBack(*gles, t->GetName());
        ImageReference image(step.width, step.height, step.width * 4, kTexFormatRGBA32, step.rgba.data());
        // This step is a local copy that is not const, so its rows can be flipped in place.
        image.FlipImageY();
        ok &= WritePng(out + "/" + t->GetName() + ".png", image);
        RenderTexture::SetActive(nullptr);
        pool.ReleaseTempBuffer(target);
    }
    // Pool and map go first, then the textures while their device is still set, then the
    // serialized file, and the device and the engine last.
    GetRenderBufferManager()->CleanupAll();
    RenderTextureMap::Destroy();
    for (Texture2D* t : loaded)
        DestroyObjectImmediate(t);
    SetTextureGfxDevice(nullptr);
    pm.CloseFile(assets.c_str(), true);
    ShutdownGfxDevice();
    CleanupEngine();
    return ok ? 0 : 1;
}

// Chooses one of three modes by the first argument. Returns 0 when everything was written, 1 when
// something failed and 2 when an argument is missing; in the default mode a failed picture does
// not stop the others.
int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: sedge-textures <output folder> [photo.png|photo.jpg]\n");
        return 2;
    }
    SetupArgv(argc, argv);
    SetMainThread();
    EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    // The mode switches are recognised only in first place; after a folder, the same word would be
    // taken as the photo's path. Without a folder behind the switch the result is 2.
    if (std::strcmp(argv[1], "--streamed") == 0)
    {
        const int result = argc > 2 ? Streamed(argv[2]) : 2;
        CallRuntimeCleanups();
        return result;
    }
    if (std::strcmp(argv[1], "--render-targets") == 0)
    {
        const int result = argc > 2 ? RenderTargets(argv[2]) : 2;
        CallRuntimeCleanups();
        return result;
    }
    // This mode creates no graphics device: the formats are encoded and decoded on the CPU.
    const std::string out = argv[1];
    PrintFormatTable();
    bool ok = true;

    const int32_t size = 64;
    std::vector<uint8_t> etc, eacRG, etcRGBA;
    // 64 pixels make 16 x 16 blocks, so etc holds 2048 bytes and the two 16-byte formats 4096
    // each.
    MakeEtcData(size / 4, size / 4, etc, eacRG, etcRGBA);
    ok &= DecodeToPng(out + "/etc2_rgb.png", kTexFormatETC2_RGB, size, size, etc);
    ok &= DecodeToPng(out + "/etc2_rgba8.png", kTexFormatETC2_RGBA8, size, size, etcRGBA);
    ok &= DecodeToPng(out + "/eac_rg.png", kTexFormatEAC_RG, size, size, eacRG);
    ok &= DecodeToPng(out + "/pvrtc_rgba4.png", kTexFormatPVRTC_RGBA4, size, size, MakePvrtcData(size));

    Image photo;
    if (argc > 2 && !LoadPhoto(argv[2], photo))
    {
        std::fprintf(stderr, "%s: not a PNG or JPEG file this engine can read\n", argv[2]);
        ok = false;
    }
    // Reached with null data when no photo was named or its file could not be read. The generated
    // picture stands in, but in the second case ok is already false and the tool still exits with
    // 1.
    if (photo.data == nullptr)
    {
        photo.Reformat(256, 192, kTexFormatRGBA32);
        FillPicture(photo);
    }
    for (const int32_t format : {int32_t(kTexFormatASTC_4x4), int32_t(kTexFormatASTC_8x8)})
    {
        // The block side comes from the format itself and serves both the encoder and the file
        // name, as in astc_8x8.png, so the two cannot disagree.
        std::vector<uint8_t> astc;
        if (CompressAstc(photo, GetCompressedBlockSize(format), astc))
            ok &= DecodeToPng(out + "/astc_" + std::to_string(GetCompressedBlockSize(format)) + "x" +
                                  std::to_string(GetCompressedBlockSize(format)) + ".png",
                format, photo.width, photo.height, astc);
        else
            ok = false;
    }

    // The mip chain, each level half the one before.
    const int32_t levels = CalculateMipMapCount3D(photo.width, photo.height, 1);
    // One buffer for all the levels, largest first. 256 x 192 has nine levels with 65535 pixels in
    // total, or 262140 bytes.
    std::vector<uint8_t> chain(CalculateMipChainSize(photo.width, photo.height, kTexFormatRGBA32, levels));
    // Level 0 is copied to the front and CreateMipMap works from it. The copy relies on rows
    // packed at width * 4 bytes, the stride the loop below also assumes.
    std::memcpy(chain.data(), photo.data, size_t(photo.rowBytes) * size_t(photo.height));
    CreateMipMap(chain.data(), photo.width, photo.height, 1, levels, kTexFormatRGBA32);
    size_t offset = 0;
    for (int32_t level = 0; level < levels; ++level)
    {
        // The shorter side reaches zero first, so it is held at 1: for 256 x 192, level 7 is 2 x 1
        // and level 8 is 1 x 1.
        const int32_t w = std::max(photo.width >> level, 1), h = std::max(photo.height >> level, 1);
        ok &= WritePng(out + "/mip" + std::to_string(level) + ".png", ImageReference(w, h, w * 4, kTexFormatRGBA32, chain.data() + offset));
        // Moves on by the size of this level, so it must use the same clamped w and h as the
        // picture just written.
        offset += size_t(w) * size_t(h) * 4;
    }
    CallRuntimeCleanups();
    return ok ? 0 : 1;
}
