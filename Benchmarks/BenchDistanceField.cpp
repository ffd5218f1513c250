// The font engine's sampled distance field: the 95 printable ASCII glyphs at
// 48 pt, padding 8, rendered 16 times larger and reduced to a distance field
// (SDF16), against the plain anti-aliased bitmap (Smooth) of the same glyphs
// with the same padding, both packed and drawn into a 1024 x 1024 atlas through
// the same call. Goal: at most 20x the bitmap's time.
// Also the single glyph whose field once took the better part of a minute: '@'
// at 68 pt, SDF8, padding 13 (goal: well under a second).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "Benchmarks/BenchGLESDevice.h"
#include "Benchmarks/BenchSummary.h"
#include "Modules/TextCore/Native/FontEngine/FontEngine.h"
#include "Modules/TextRendering/Public/DynamicFontFreeType.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

using namespace TextCore;

namespace
{
// Times the packing and drawing of glyphs into one atlas, for a distance field and a plain bitmap
// of the same characters and for one large glyph, then prints the results. All three benchmarks go
// through AddGlyphs, which reloads the face, empties the atlas and starts with fresh rectangle
// lists, so no iteration builds on the one before. The font and atlas are shared globals: they
// must exist before the benchmarks run and are destroyed after the last one.
const std::vector<uint8_t>& FontBytes()
{
    // Read once and kept until the program ends, so the pointer handed to MakeDynamicFont stays
    // valid. If the file can't be opened, the result is an empty vector.
    static const std::vector<uint8_t> bytes = [] {
        std::ifstream in("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

// Both globals are null until main creates the objects; AddGlyphs uses them directly, so it must
// not run earlier.
TextRendering::Font* s_Font = nullptr;
Texture2D* s_Atlas = nullptr;

// Packs and draws `characters` at `pointSize` into the emptied atlas; the glyphs placed.
int32_t AddGlyphs(const std::vector<uint32_t>& characters, int32_t pointSize, int32_t padding, int32_t renderMode)
{
    // Comes first because the calls below name no font: the glyph lookup works on the face and
    // size loaded here. The load is part of the timed work.
    FontEngine::LoadFontFace(s_Font, pointSize);
    std::vector<uint32_t> indexes;
    for (uint32_t c : characters)
        indexes.push_back(FontEngine::GetGlyphIndex(c));
    // The atlas has to be emptied together with the rectangle lists, or the lists would call space
    // free that still holds glyphs.
    FontEngine::ResetAtlasTexture(s_Atlas);
    // The vectors give capacity for 512 rectangles each, while the counts say how many are in use:
    // one free rectangle covering the whole atlas, and none used.
    std::vector<GlyphRect> freeRects(512), usedRects(512);
    int32_t freeCount = 1, usedCount = 0;
    freeRects[0] = GlyphRect{0, 0, s_Atlas->GetDataWidth(), s_Atlas->GetDataHeight()};
    std::vector<GlyphMarshallingStruct> glyphs(characters.size());
    int32_t count = int32_t(indexes.size()); // in: the glyphs asked for; out: those added
    FontEngine::TryAddGlyphsToTexture(indexes.data(), padding, kPackBestShortSideFit,
        GlyphRectList{freeRects.data(), &freeCount, int32_t(freeRects.size())},
        GlyphRectList{usedRects.data(), &usedCount, int32_t(usedRects.size())}, renderMode, s_Atlas, glyphs.data(),
        int32_t(glyphs.size()), count);
    return count;
}

// Codes 32 (space) to 126 (~), 95 in all; 127 is a control character.
std::vector<uint32_t> Printable()
{
    std::vector<uint32_t> chars;
    for (uint32_t c = 32; c < 127; ++c)
        chars.push_back(c);
    return chars;
}

// Shared body of the two compared benchmarks, which differ only in render mode. The counter holds
// the glyphs placed by the last iteration; it should read 95 in both for the times to cover the
// same work.
void Glyphs(benchmark::State& state, int32_t renderMode)
{
    const std::vector<uint32_t> chars = Printable();
    int32_t placed = 0;
    for (auto _ : state)
        placed = AddGlyphs(chars, 48, 8, renderMode);
    state.counters["glyphs"] = double(placed);
}

void SampledFieldSDF16(benchmark::State& state) { Glyphs(state, kRenderSDF16); }
BENCHMARK(SampledFieldSDF16)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void SmoothBitmap(benchmark::State& state) { Glyphs(state, kRenderSmooth); }
BENCHMARK(SmoothBitmap)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The list holds a single character, so the time is that of one glyph plus the face load and atlas
// reset.
void OneGlyph68ptSDF8(benchmark::State& state)
{
    for (auto _ : state)
        AddGlyphs({'@'}, 68, 13, kRenderSDF8);
}
BENCHMARK(OneGlyph68ptSDF8)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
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
    // Engine start-up may already have made the font library, so it is made here only if there is
    // none.
    if (TextRendering::GetDynamicFontLibrary() == nullptr)
        TextRendering::InitializeDynamicFonts();
    // Has to come before the first LoadFontFace, which happens inside the benchmarks.
    FontEngine::InitFontEngine();
    s_Font = Object::Produce<TextRendering::Font>();
    s_Font->Reset();
    s_Font->SetName("Bench");
    // The returned texture is kept because it is destroyed separately from the font at the end.
    Texture2D* texture = TextRendering::MakeDynamicFont(*s_Font, FontBytes().data(), FontBytes().size(), "Liberation Sans", 16);
    s_Font->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    s_Atlas = Object::Produce<Texture2D>();
    s_Atlas->CreatePixelStorage(1024, 1024, kTexFormatAlpha8, 0, 1, 1);
    s_Atlas->SetIsReadable(true);

    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double field = reporter.RealTimeNs("SampledFieldSDF16"), smooth = reporter.RealTimeNs("SmoothBitmap");
    if (field > 0 && smooth > 0)
        std::printf("\nPrintable ASCII at 48 pt, padding 8: sampled field (SDF16) %.2f ms, plain bitmap (Smooth) %.2f ms, "
                    "ratio %.2fx (goal: at most 20x)\n", field / 1e6, smooth / 1e6, field / smooth);
    const double one = reporter.RealTimeNs("OneGlyph68ptSDF8");
    if (one > 0)
        std::printf("'@' at 68 pt, SDF8, padding 13: %.2f ms (goal: well under a second)\n", one / 1e6);
    // Stays at zero if the file can't be opened, and goes back to zero unless all three numbers
    // are read, so no partial reading is printed.
    double load[3] = {0, 0, 0};
    if (FILE* f = std::fopen("/proc/loadavg", "r"))
    {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3)
            load[0] = load[1] = load[2] = 0;
        std::fclose(f);
    }
    std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    benchmark::Shutdown();
    // Atlas, font and font texture are destroyed while the graphics device is still set; only then
    // is it detached and shut down.
    DestroyObjectImmediate(s_Atlas);
    DestroyObjectImmediate(s_Font);
    DestroyObjectImmediate(texture);
    SetTextureGfxDevice(nullptr);
    ShutdownGfxDevice();
    CallRuntimeCleanups();
    return 0;
}
