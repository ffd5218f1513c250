// The script text generator's one-entry cache: Populate of a UI label's text
// with equal settings, answered from the cache, against a fresh layout of the
// same text with the same settings (the cache dropped first with Invalidate),
// both through the script-side TextGenerator and its internal calls, with the
// font's glyphs already in its texture. Goal: the cached call at least 20x faster.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "Benchmarks/BenchSummary.h"
#include "Bindings/DebugBindings.h"
#include "Bindings/ObjectBindings.h"
#include "Modules/TextRendering/Public/DynamicFontFreeType.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Modules/TextRendering/ScriptBindings/TextRenderingBindings.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace
{
namespace S = SedgeEngine;

// Kept as an array, not a pointer, so sizeof(kLabel) - 1 in main gives the length without the
// terminator: 42 - 1 = 41 characters.
const char kLabel[] = "Player two wins the match by three stones";

// Set by main before the benchmarks run; Settings() copies it at the start of each case, so the
// font has to be linked by then.
S::Font* s_ScriptFont = nullptr;

// Both cases build their settings here, so they lay out the same text under the same conditions
// and differ only in the Invalidate call.
S::TextGenerationSettings Settings()
{
    // The empty braces zero the fields not assigned below, so no indeterminate value can make two
    // equal requests differ.
    S::TextGenerationSettings s{};
    s.font = s_ScriptFont;
    s.color = S::Color{1, 1, 1, 1};
    s.fontSize = 24;
    s.lineSpacing = 1;
    s.richText = true;
    s.scaleFactor = 1;
    s.textAnchor = S::TextAnchor::MiddleCenter;
    s.generationExtents = S::Vector2{320, 80};
    s.pivot = S::Vector2{0.5f, 0.5f};
    return s;
}

void CachedPopulate(benchmark::State& state)
{
    S::TextGenerator* generator = sr::New<S::TextGenerator>();
    System::String* text = sr::Str(kLabel);
    const S::TextGenerationSettings settings = Settings();
    // Fills the cache entry before timing starts; the loop then repeats the same string object and
    // the same settings.
    generator->Populate(text, settings);
    for (auto _ : state)
        benchmark::DoNotOptimize(generator->Populate(text, settings));
    // Read after the timed loop; both cases report it, so a difference in the generated geometry
    // shows up beside the times.
    state.counters["vertices"] = double(generator->get_vertices()->get_Count());
    generator->Dispose();
}
// The repetition count becomes part of the name, as in "CachedPopulate/repeats:5"; the reporter
// cuts at the '/', which is why main can look up the bare function name.
BENCHMARK(CachedPopulate)->Repetitions(5)->ReportAggregatesOnly(true);

void FreshLayout(benchmark::State& state)
{
    S::TextGenerator* generator = sr::New<S::TextGenerator>();
    System::String* text = sr::Str(kLabel);
    const S::TextGenerationSettings settings = Settings();
    // Brings in the label's glyphs ahead of the loop, so the first timed layout does not pay for
    // rasterising them.
    generator->Populate(text, settings);
    for (auto _ : state)
    {
        // Dropping the entry is inside the timed region, so its cost counts towards the fresh
        // layout.
        generator->Invalidate();
        benchmark::DoNotOptimize(generator->Populate(text, settings));
    }
    state.counters["vertices"] = double(generator->get_vertices()->get_Count());
    generator->Dispose();
}
BENCHMARK(FreshLayout)->Repetitions(5)->ReportAggregatesOnly(true);
} // namespace

int main(int argc, char** argv)
{
    SetMainThread();
    EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    InitializeEngineNoGraphics();
    // The script runtime comes up before the module images are created in it, and the types and
    // internal calls are registered before the first script object is made.
    sr::Initialize();
    S::RegisterCoreModule(sr::GetOrCreateImage(S::kCoreModuleAssembly));
    S::RegisterTextRenderingModule(sr::GetOrCreateImage(S::kTextRenderingModuleAssembly));
    RegisterBindings_SedgeEngine_TextGenerator();
    RegisterBindings_SedgeEngine_Font();
    RegisterBindings_SedgeEngine_Object();
    RegisterBindings_SedgeEngine_Debug();
    if (TextRendering::GetDynamicFontLibrary() == nullptr)
        TextRendering::InitializeDynamicFonts();
    std::ifstream in(SEDGE_DEFAULT_FONT_FILE, std::ios::binary);
    // Static storage keeps the font data in place until the process exits. The extra parentheses
    // around the first argument stop the line from being parsed as a function declaration.
    static const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TextRendering::Font* font = Object::Produce<TextRendering::Font>();
    font->Reset();
    font->SetName("Bench");
    TextRendering::MakeDynamicFont(*font, bytes.data(), bytes.size(), "Liberation Sans", 16);
    font->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    // Null entries for styles 1 to 3 keep the machine's own styled faces of this family out of the
    // measurement.
    for (int32_t style = 1; style <= 3; ++style)
    {
        TextRendering::FaceKey key;
        key.name = core::string("Liberation Sans");
        key.style = style;
        font->GetImpl()->m_FaceCache->faces.emplace(key, nullptr);
    }
    s_ScriptFont = sr::New<S::Font>();
    // Ties the script-side font to the native one through its first field, which is how a script
    // call given s_ScriptFont reaches the face made above.
    SetFirstFieldPointer(s_ScriptFont, font);

    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A case left out by a filter reads as 0, so the summary is skipped and the division never
    // sees a zero. With 50 ns cached and 2000 ns fresh it prints 40.0x.
    const double cached = reporter.RealTimeNs("CachedPopulate"), fresh = reporter.RealTimeNs("FreshLayout");
    if (cached > 0 && fresh > 0)
        std::printf("\nTextGenerator.Populate of a %zu-character label: cached %.1f ns, fresh layout %.1f ns, "
                    "%.1fx faster (goal: at least 20x)\n", sizeof(kLabel) - 1, cached, fresh, fresh / cached);
    return 0;
}
