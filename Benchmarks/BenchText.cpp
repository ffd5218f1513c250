// Glyphs of a dynamic font from a cold cache: the 95 printable ASCII characters
// at sizes 12, 16, 24, 32 and 48 requested into the font's texture on the OpenGL
// ES device (rasterised, packed, written into the texture's image and uploaded),
// against a plain FreeType loop on the same face that sets each pixel size, loads
// and renders each character and copies its bitmap into an 8-bit buffer.
// Goal: at most 1.3x the plain loop's time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "Benchmarks/BenchGLESDevice.h"
#include "Benchmarks/BenchSummary.h"
#include "Modules/TextRendering/Public/DynamicFontFreeType.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
const int32_t kSizes[] = {12, 16, 24, 32, 48};

const std::vector<uint8_t>& FontBytes()
{
    static const std::vector<uint8_t> bytes = [] {
        std::ifstream in("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

std::vector<uint16_t> Printable()
{
    std::vector<uint16_t> chars;
    for (uint16_t c = 32; c < 127; ++c)
        chars.push_back(c);
    return chars;
}

TextRendering::Font* s_Font = nullptr;

void OurGlyphCache(benchmark::State& state)
{
    const std::vector<uint16_t> chars = Printable();
    TextRendering::FontImpl& impl = *s_Font->GetImpl();
    for (auto _ : state)
    {
        // Cold: the wanted texture back to its first size and every glyph dropped.
        state.PauseTiming();
        impl.m_Packing.textureWidth = impl.m_Packing.textureHeight = 256;
        impl.m_Packing.cellSize = 1;
        impl.ResetCachedTexture();
        state.ResumeTiming();
        for (int32_t size : kSizes)
            impl.RequestCharactersInTexture(chars.data(), chars.size(), size, 0, nullptr, 1.0f);
        BenchGLESDevice().FinishRendering();
    }
    state.counters["glyphs"] = double(impl.m_CharacterRects.size());
}
BENCHMARK(OurGlyphCache)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void PlainFreeTypeLoop(benchmark::State& state)
{
    FT_Library library = nullptr;
    FT_Init_FreeType(&library);
    FT_Face face = nullptr;
    FT_New_Memory_Face(library, FontBytes().data(), FT_Long(FontBytes().size()), 0, &face);
    const std::vector<uint16_t> chars = Printable();
    std::vector<uint8_t> buffer(512 * 512);
    for (auto _ : state)
    {
        size_t at = 0;
        for (int32_t size : kSizes)
        {
            FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
            for (uint16_t c : chars)
            {
                if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0)
                    continue;
                const FT_Bitmap& b = face->glyph->bitmap;
                for (unsigned r = 0; r < b.rows; ++r)
                {
                    if (at + b.width > buffer.size())
                        at = 0;
                    std::memcpy(buffer.data() + at, b.buffer + size_t(r) * size_t(std::abs(b.pitch)), b.width);
                    at += b.width;
                }
            }
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(PlainFreeTypeLoop)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
} // namespace

int main(int argc, char** argv)
{
    SetMainThread();
    EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    GfxDevice& device = BenchGLESDevice();
    InitializeEngineNoGraphics();
    InitializeEngineGraphics();
    SetTextureGfxDevice(&device);
    if (TextRendering::GetDynamicFontLibrary() == nullptr)
        TextRendering::InitializeDynamicFonts();
    s_Font = Object::Produce<TextRendering::Font>();
    s_Font->Reset();
    s_Font->SetName("Bench");
    Texture2D* texture = TextRendering::MakeDynamicFont(*s_Font, FontBytes().data(), FontBytes().size(), "Liberation Sans", 16);
    s_Font->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    // The machine's own styled Liberation faces play no part.
    for (int32_t style = 1; style <= 3; ++style)
    {
        TextRendering::FaceKey key;
        key.name = core::string("Liberation Sans");
        key.style = style;
        s_Font->GetImpl()->m_FaceCache->faces.emplace(key, nullptr);
    }

    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.RealTimeNs("OurGlyphCache"), plain = reporter.RealTimeNs("PlainFreeTypeLoop");
    if (ours > 0 && plain > 0)
        std::printf("\nGlyphs from a cold cache (95 characters x 5 sizes): ours %.2f ms, plain FreeType loop %.2f ms, "
                    "ratio %.2fx (goal: at most 1.3x)\n", ours / 1e6, plain / 1e6, ours / plain);
    benchmark::Shutdown();
    DestroyObjectImmediate(s_Font);
    DestroyObjectImmediate(texture);
    SetTextureGfxDevice(nullptr);
    ShutdownGfxDevice();
    CallRuntimeCleanups();
    return 0;
}
