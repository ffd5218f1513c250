// sedge-textdemo: lays out a line of game text with markup in the built-in font
// (Liberation Sans, size 32, a 600-pixel box) through the text mesh generator,
// draws it headless on the OpenGL ES device, writes the frame and the font
// texture as PNGs and prints the line records and the bounds.
//   sedge-textdemo [text.png [glyphs.png]] [--sdf atlas.png]
// With --sdf the same font is loaded in the font engine, the printable ASCII
// glyphs are packed into a 512 x 512 distance-field atlas (padding 5), and the
// glyph records and the kerning-pair count are printed.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Modules/TextCore/Native/FontEngine/FontEngine.h"
#include "Modules/TextRendering/Public/DynamicFontFreeType.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Modules/TextRendering/TextGenerator.h"
#include "Platform/EGL/GLContextEGL.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Tools/DataBuilder/DefaultFontResource.h"
#include "Tools/TextDemo/TextScene.h"

namespace
{
// Repeats each byte in red, green and blue with full alpha, since the PNG writer takes four
// channels: 128 becomes 128, 128, 128, 255. The input must hold width * height bytes without row
// padding, and the row order is passed on unchanged.
bool WriteGrey(const char* path, const uint8_t* grey, int32_t width, int32_t height)
{
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
    {
        rgba[i * 4 + 0] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = grey[i];
        rgba[i * 4 + 3] = 255;
    }
    return WriteRGBA8PNG(path, rgba.data(), width, height);
}

// Packs the glyphs, prints their records and the pair count, and writes the atlas; returns an exit
// status. Only a font that cannot be loaded or a PNG that cannot be written gives 1. Glyphs that
// do not fit and a face without kerning are merely noted in the output.
int RunDistanceFieldAtlas(TextRendering::Font& font, const char* path)
{
    using namespace TextCore;
    // Checked before the atlas is made, so this early return has nothing to destroy.
    const int32_t error = FontEngine::LoadFontFace(&font, 32);
    if (error != 0)
    {
        std::fprintf(stderr, "font engine: cannot load the font (%d)\n", error);
        return 1;
    }
    Texture2D* atlas = Object::Produce<Texture2D>();
    atlas->Reset();
    // Alpha8 stores one byte per pixel, 512 * 512 = 262144 bytes, which is the form WriteGrey
    // reads at the end.
    atlas->CreatePixelStorage(512, 512, kTexFormatAlpha8, 0, 1, 1);
    atlas->SetIsReadable(true);
    FontEngine::ResetAtlasTexture(atlas);
    std::vector<uint32_t> indexes;
    // Codes 32 to 126, 95 in all; 127 is a control character and is left out.
    for (uint32_t c = 32; c < 127; ++c)
        indexes.push_back(FontEngine::GetGlyphIndex(c));
    // The vectors are fixed storage for 1024 rectangles each, and the separate counts say how many
    // entries are in use. The packer gets pointers to the counts and the capacity beside them.
    std::vector<GlyphRect> freeRects(1024), usedRects(1024);
    int32_t freeCount = 1, usedCount = 0;
    // Packing starts from a single free rectangle, which has to agree with the free count of 1
    // above.
    freeRects[0] = GlyphRect{0, 0, 511, 511};
    std::vector<GlyphMarshallingStruct> glyphs(indexes.size());
    // Starts as the number of glyphs asked for; after the call it is read as the number of records
    // to print.
    int32_t count = int32_t(indexes.size());
    const bool all = FontEngine::TryAddGlyphsToTexture(indexes.data(), 5, kPackBestShortSideFit,
        GlyphRectList{freeRects.data(), &freeCount, int32_t(freeRects.size())},
        GlyphRectList{usedRects.data(), &usedCount, int32_t(usedRects.size())}, kRenderSDFAA, atlas, glyphs.data(),
        int32_t(glyphs.size()), count);
    std::printf("SDF atlas: %d glyphs packed%s\n", count, all ? "" : " (some did not fit)");
    for (int32_t i = 0; i < count; ++i)
    {
        const GlyphMarshallingStruct& g = glyphs[size_t(i)];
        std::printf("glyph %u: rect (%d, %d, %d, %d) metrics (%.2f, %.2f, %.2f, %.2f, %.2f)\n", g.index, g.glyphRect.x,
            g.glyphRect.y, g.glyphRect.width, g.glyphRect.height, g.metrics.width, g.metrics.height,
            g.metrics.horizontalBearingX, g.metrics.horizontalBearingY, g.metrics.horizontalAdvance);
    }
    dynamic_array<GlyphPairAdjustmentRecord> pairs(kMemTempAlloc);
    int32_t pairCount = 0;
    const int32_t kerning = FontEngine::GetGlyphPairAdjustmentTable(indexes.data(), int32_t(indexes.size()), pairs,
        pairCount);
    std::printf("Kerning pairs: %d%s\n", pairCount, kerning == kFontEngineNoKerning ? " (the face has no kerning table)" : "");
    const bool written = WriteGrey(path, atlas->GetWritableImageData(0), 512, 512);
    DestroyObjectImmediate(atlas);
    return written ? 0 : 1;
}
} // namespace

// Exit status is 0 only if the frame was drawn and the requested files were written. A missing
// device or font ends the run at once, while later failures set status and still pass through the
// teardown at the end.
int main(int argc, char** argv)
{
    SetupArgv(argc, argv);
    // The main thread and its allocators are set up before the runtime initializers run and before
    // any engine object is made.
    SetMainThread();
    EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    std::vector<const char*> outputs;
    const char* sdfPath = nullptr;
    for (int i = 1; i < argc; ++i)
    {
        // --sdf takes the next argument as its path. As the last argument it matches neither
        // branch and is ignored, like any other argument starting with a dash. So "a.png --sdf
        // b.png c.png" gives the outputs a.png and c.png and the atlas b.png.
        if (std::strcmp(argv[i], "--sdf") == 0 && i + 1 < argc)
            sdfPath = argv[++i];
        else if (argv[i][0] != '-')
            outputs.push_back(argv[i]);
    }
    const char* textPath = outputs.size() > 0 ? outputs[0] : "text.png";
    const char* glyphsPath = outputs.size() > 1 ? outputs[1] : "glyphs.png";
    const int32_t width = 640, height = 256;

    // API, display size and present path are chosen before the device is created. The size equals
    // the one passed to DrawText, so the viewport covers the display.
    SetSelectedRenderingAPI(kShellRenderingAPIGLES3);
    SetDisplaySizeGLES(width, height);
    SetPresentImagePathGLES("");
    RegisterGfxDeviceGLES();
    SetGfxThreadingMode(0);
    GfxDevice* device = CreateGfxDeviceForRenderer(kGfxRendererOpenGLES3x, 0);
    if (device == nullptr)
    {
        std::fprintf(stderr, "could not create the OpenGL ES device\n");
        return 1;
    }
    SetMainGfxDevice(device);
    // Engine graphics start only after the main device has been set.
    InitializeEngineNoGraphics();
    InitializeEngineGraphics();
    SetTextureGfxDevice(device);

    std::ifstream in(GetDefaultFontSourceFile(), std::ios::binary);
    // A file that cannot be opened and an empty file both leave no bytes, so one check covers
    // them.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty())
    {
        std::fprintf(stderr, "cannot read %s\n", GetDefaultFontSourceFile());
        return 1;
    }
    TextRendering::Font* font = Object::Produce<TextRendering::Font>();
    font->Reset();
    font->SetName("Arial");
    // The font texture comes back as an object of its own, which main destroys separately from the
    // font.
    Texture2D* texture = TextRendering::MakeDynamicFont(*font, bytes.data(), bytes.size(), "Liberation Sans", 16);
    font->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    TextRendering::SetDefaultFontOverride(font);

    int status = 0;
    const textdemo::TextFrame frame = textdemo::DrawText(*device, *font, textdemo::kDemoText, 32, 600.0f, width, height);
    if (!frame.drawn)
    {
        std::fprintf(stderr, "the text frame was not drawn\n");
        status = 1;
    }
    else
    {
        // The line records of the same layout.
        const std::vector<uint16_t> chars = textdemo::ToUTF16(textdemo::kDemoText);
        // Size 32 and width 600 repeat the values given to DrawText, so the lines belong to the
        // picture drawn; change them together. The height is the largest float, which leaves the
        // text unlimited downwards.
        TextRendering::TextGeneratorSettings settings;
        settings.baseSize = 32;
        settings.extents = Vector2f(600.0f, 3.4028235e38f);
        settings.snapToPixels = true;
        dynamic_array<TextRendering::TextVertex> vertices(kMemTempAlloc);
        TextRendering::TextGenerator generator(chars.data(), chars.size(), *font->GetImpl(), settings, vertices, kMemTempAlloc);
        generator.Prepare();
        generator.Generate(nullptr);
        for (const TextRendering::TextLineInfo& line : generator.GetLines())
            std::printf("line: first character %d, height %d, top %.1f, leading %.1f\n", line.startCharIdx,
                line.height, line.topY, line.leading);
        std::printf("bounds: (%.1f, %.1f, %.1f, %.1f)\n", frame.bounds.x, frame.bounds.y, frame.bounds.width,
            frame.bounds.height);
        // A failed write only sets status, so the second picture is still attempted.
        if (!WriteRGBA8PNG(textPath, frame.pixels.data(), width, height))
            status = 1;
        // The font texture's rows go bottom first, as the frame's do.
        if (!WriteGrey(glyphsPath, texture->GetWritableImageData(0), texture->GetDataWidth(), texture->GetDataHeight()))
            status = 1;
        std::printf("wrote %s and %s (font texture %d x %d)\n", textPath, glyphsPath, texture->GetDataWidth(),
            texture->GetDataHeight());
    }
    // Runs only after a clean first part, so its result can replace status without hiding an
    // earlier failure.
    if (sdfPath != nullptr && status == 0)
        status = RunDistanceFieldAtlas(*font, sdfPath);

    // Teardown goes from users to what they use: the override and the cached generators let go of
    // the font before it is destroyed, the textures go before their device, and memory maintenance
    // comes last.
    TextRendering::SetDefaultFontOverride(nullptr);
    TextRendering::FlushTextMeshGenerators();
    DestroyObjectImmediate(font);
    DestroyObjectImmediate(texture);
    SetTextureGfxDevice(nullptr);
    CleanupEngine();
    ShutdownGfxDevice();
    CallRuntimeCleanups();
    MemoryManagerFrameMaintenance(true);
    MemoryManagerThreadCleanup();
    return status;
}
