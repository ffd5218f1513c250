// Glyphs of a dynamic font from a cold cache: the 95 printable ASCII characters
// at sizes 12, 16, 24, 32 and 48 requested into the font's texture on the OpenGL
// ES device (rasterised, packed, written into the texture's image and uploaded),
// against a plain FreeType loop on the same face that sets each pixel size, loads
// and renders each character and copies its bitmap into an 8-bit buffer.
// Goal: at most 1.3x the plain loop's time.
//
// The paired case runs both in every iteration, in turns, so that a slow spell of
// the machine falls on both alike. Each side's page faults per pass are counted:
// a pass that touches fresh heap pages (the driver's texture storage, made again
// at each growth, may find no free block of its size) is slower for that alone.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

long MinorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Cold: the wanted texture back to its first size and every glyph dropped.
void MakeCacheCold(TextRendering::FontImpl& impl)
{
    impl.m_Packing.textureWidth = impl.m_Packing.textureHeight = 256;
    impl.m_Packing.cellSize = 1;
    impl.ResetCachedTexture();
}

void OurPass(TextRendering::FontImpl& impl, const std::vector<uint16_t>& chars)
{
    for (int32_t size : kSizes)
        impl.RequestCharactersInTexture(chars.data(), chars.size(), size, 0, nullptr, 1.0f);
    BenchGLESDevice().FinishRendering();
}

// The plain loop's face and buffer, made once like the font's face.
struct PlainLoop
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(512 * 512);

    PlainLoop()
    {
        FT_Init_FreeType(&library);
        FT_New_Memory_Face(library, FontBytes().data(), FT_Long(FontBytes().size()), 0, &face);
    }
    ~PlainLoop()
    {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }

    void Pass(const std::vector<uint16_t>& chars)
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
};

PlainLoop& GetPlainLoop()
{
    static PlainLoop loop;
    return loop;
}

double PerIteration(const benchmark::State& state, double total)
{
    return total / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

void OurGlyphCache(benchmark::State& state)
{
    const std::vector<uint16_t> chars = Printable();
    TextRendering::FontImpl& impl = *s_Font->GetImpl();
    long faults = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        MakeCacheCold(impl);
        const long before = MinorFaults();
        state.ResumeTiming();
        OurPass(impl, chars);
        state.PauseTiming();
        faults += MinorFaults() - before;
        state.ResumeTiming();
    }
    state.counters["glyphs"] = double(impl.m_CharacterRects.size());
    state.counters["faults"] = PerIteration(state, double(faults));
}
BENCHMARK(OurGlyphCache)->Unit(benchmark::kMillisecond);

void PlainFreeTypeLoop(benchmark::State& state)
{
    const std::vector<uint16_t> chars = Printable();
    PlainLoop& loop = GetPlainLoop();
    const long before = MinorFaults();
    for (auto _ : state)
        loop.Pass(chars);
    state.counters["faults"] = PerIteration(state, double(MinorFaults() - before));
}
BENCHMARK(PlainFreeTypeLoop)->Unit(benchmark::kMillisecond);

void PairedGlyphs(benchmark::State& state)
{
    const std::vector<uint16_t> chars = Printable();
    TextRendering::FontImpl& impl = *s_Font->GetImpl();
    PlainLoop& loop = GetPlainLoop();
    using Clock = std::chrono::steady_clock;
    double oursNs = 0, plainNs = 0;
    long oursFaults = 0, plainFaults = 0;
    bool oursFirst = true;
    for (auto _ : state)
    {
        MakeCacheCold(impl);
        for (int turn = 0; turn < 2; ++turn)
        {
            const bool ours = (turn == 0) == oursFirst;
            const long faults = MinorFaults();
            const Clock::time_point start = Clock::now();
            if (ours)
                OurPass(impl, chars);
            else
                loop.Pass(chars);
            (ours ? oursNs : plainNs) += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
            (ours ? oursFaults : plainFaults) += MinorFaults() - faults;
        }
        oursFirst = !oursFirst;
    }
    state.counters["ours_ms"] = PerIteration(state, oursNs) / 1e6;
    state.counters["plain_ms"] = PerIteration(state, plainNs) / 1e6;
    state.counters["ratio"] = plainNs > 0 ? oursNs / plainNs : 0.0;
    state.counters["ours_faults"] = PerIteration(state, double(oursFaults));
    state.counters["plain_faults"] = PerIteration(state, double(plainFaults));
}
BENCHMARK(PairedGlyphs)->Unit(benchmark::kMillisecond);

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

    std::vector<char*> args = WithDefaultRuns(argc, argv);
    int argCount = int(args.size()) - 1;
    benchmark::Initialize(&argCount, args.data());
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double loadAverage[1] = {-1.0};
    getloadavg(loadAverage, 1);
    std::printf("\nGlyphs from a cold cache (95 characters x 5 sizes), machine load average %.2f (goal: at most 1.3x)\n",
        loadAverage[0]);
    const double ours = reporter.RealTimeNs("OurGlyphCache"), plain = reporter.RealTimeNs("PlainFreeTypeLoop");
    if (ours > 0 && plain > 0)
        std::printf("separate, interleaved: ours %.2f ms, plain FreeType loop %.2f ms, ratio %.2fx, page faults per pass "
                    "%.1f and %.1f\n", ours / 1e6, plain / 1e6, ours / plain, reporter.Counter("OurGlyphCache", "faults"),
            reporter.Counter("PlainFreeTypeLoop", "faults"));
    const double pairedOurs = reporter.Counter("PairedGlyphs", "ours_ms"),
                 pairedPlain = reporter.Counter("PairedGlyphs", "plain_ms");
    if (pairedOurs > 0 && pairedPlain > 0)
        std::printf("paired, in turns: ours %.2f ms, plain FreeType loop %.2f ms, ratio %.2fx, page faults per pass "
                    "%.1f and %.1f\n", pairedOurs, pairedPlain, pairedOurs / pairedPlain,
            reporter.Counter("PairedGlyphs", "ours_faults"), reporter.Counter("PairedGlyphs", "plain_faults"));
    benchmark::Shutdown();
    DestroyObjectImmediate(s_Font);
    DestroyObjectImmediate(texture);
    SetTextureGfxDevice(nullptr);
    ShutdownGfxDevice();
    CallRuntimeCleanups();
    return 0;
}
