// Laying out a 10,000-character wrapped paragraph through the canvas text
// component (parsing, character preparation, the layout pass with line
// breaking, placement and quads) on a dynamic DejaVu Sans font asset whose
// glyphs are already in its atlas, against two baselines on the same text: a
// plain loop laying the paragraph out from FreeType's advances, cached the way
// ours caches its glyph metrics (each character's advance loaded once, before
// the timing, as our glyphs enter the atlas once), breaking lines at spaces at
// the same width and placing every character; and the engine's legacy
// TextGenerator laying the same paragraph out at the same width. A third row
// fills our record shape and mesh streams from the same wrapping, nothing else:
// the part of ours that is the size of what it writes; a fourth writes each record
// and its vertices once at their final place, the least that writing them costs.
// Goals: at most 3x the record-writing row (the least a layout writing our record does; the
// plain loop's ratio printed beside it), at most 1.5x the legacy generator. With
// --scale[=1,4,16] ours and the plain loop also lay out 1,000 characters times
// each scale and print how the cost per character grows (16,000 characters stay
// within one material's quads, so every size fills one mesh as the default does).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "Benchmarks/BenchSummary.h"
#include "Modules/TextRendering/Public/DynamicFontFreeType.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Modules/TextRendering/TextGenerator.h"
#include "Packages/UI/RichText/FontAsset.h"
#include "Packages/UI/RichText/RichTextComponent.h"
#include "Packages/UI/RichText/Settings.h"
#include "Packages/UI/RichText/TextInfo.h"
#include "Packages/UI/RichText/UIText.h"
#include "Packages/UI/UIModule.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Runtime/Transform/RectTransform.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/TextCoreModule/FaceInfo.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"
#include "Tools/Common/HeadlessTool.h"

namespace SE = SedgeEngine;

namespace
{
constexpr char kSansPath[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr float kSize = 18;
constexpr float kWidth = 400;

constexpr size_t kCharacters = 10000;
constexpr size_t kGrowthCharacters = 1000;

std::string Paragraph(size_t characters = kCharacters)
{
    const std::string words = "the quick brown fox jumps over a lazy dog while seven wizards quietly box jugs ";
    std::string text;
    while (text.size() < characters)
        text += words;
    text.resize(characters);
    return text;
}

const std::vector<uint8_t>& FontBytes()
{
    static const std::vector<uint8_t> bytes = [] {
        std::ifstream in(kSansPath, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

RichText::Weft_UIText* s_Text = nullptr;
TextRendering::Font* s_LegacyFont = nullptr;

void OurLayoutOf(benchmark::State& state, size_t characters)
{
    System::String* text = sr::Str(Paragraph(characters).c_str());
    int32_t lines = 0;
    for (auto _ : state)
    {
        RichText::Weft_TextInfo* info = s_Text->textInfoFor(text);
        lines = info->lineCount;
        benchmark::DoNotOptimize(info);
    }
    state.counters["lines"] = lines;
}
void OurLayout(benchmark::State& state) { OurLayoutOf(state, kCharacters); }
BENCHMARK(OurLayout)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Each character's advance (26.6 pixels) and box loaded from FreeType once.
struct CachedAdvances
{
    long advance[256] = {};
    float left[256] = {}, top[256] = {}, width[256] = {}, height[256] = {};
    CachedAdvances()
    {
        FT_Library library = nullptr;
        FT_Init_FreeType(&library);
        FT_Face face = nullptr;
        FT_New_Memory_Face(library, FontBytes().data(), FT_Long(FontBytes().size()), 0, &face);
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(kSize));
        for (unsigned char c : Paragraph())
            if (advance[c] == 0 && FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0)
            {
                const FT_Glyph_Metrics& m = face->glyph->metrics;
                advance[c] = face->glyph->advance.x;
                left[c] = float(m.horiBearingX) / 64.0f;
                top[c] = float(m.horiBearingY) / 64.0f;
                width[c] = float(m.width) / 64.0f;
                height[c] = float(m.height) / 64.0f;
            }
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
};

// Greedy wrapping at spaces from the cached advances: every character gets its
// pen position (26.6 pixels) and line.
struct Placed
{
    long x;
    int32_t line;
};

// Inlined where it is timed: there the advances are a constant object, as in a loop written in place.
[[gnu::always_inline]] inline int32_t WrapGreedy(const std::string& text, const CachedAdvances& cache, std::vector<Placed>& placed)
{
    const long width = long(kWidth * 64);
    long pen = 0;
    int32_t line = 0;
    size_t lineStart = 0, lastSpace = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ' ')
            lastSpace = i;
        if (pen + cache.advance[c] > width && c != ' ' && lastSpace != std::string::npos && lastSpace >= lineStart)
        {
            // The word moves to the next line: its characters are placed again.
            ++line;
            lineStart = lastSpace + 1;
            pen = 0;
            for (size_t j = lineStart; j < i; ++j)
            {
                placed[j] = {pen, line};
                pen += cache.advance[static_cast<unsigned char>(text[j])];
            }
        }
        placed[i] = {pen, line};
        pen += cache.advance[c];
    }
    return line + 1;
}

// The wrapped paragraph, then every character's quad (four corners with texture
// coordinates), as our layout places every character and makes its quad.
void PlainFreeTypeAdvancesOf(benchmark::State& state, size_t characters)
{
    static const CachedAdvances cache;
    const std::string text = Paragraph(characters);
    std::vector<Placed> placed(text.size());
    struct Corner
    {
        float x, y, u, v;
    };
    std::vector<Corner> quads(text.size() * 4);
    int32_t lines = 0;
    for (auto _ : state)
    {
        lines = WrapGreedy(text, cache, placed);
        const float lineHeight = kSize * 1.2f;
        for (size_t i = 0; i < text.size(); ++i)
        {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            const float x0 = float(placed[i].x) / 64.0f + cache.left[c];
            const float y1 = -float(placed[i].line) * lineHeight + cache.top[c];
            const float x1 = x0 + cache.width[c], y0 = y1 - cache.height[c];
            const float u = float(c & 15) / 16.0f, v = float(c >> 4) / 16.0f;
            Corner* q = &quads[i * 4];
            q[0] = {x0, y0, u, v};
            q[1] = {x0, y1, u, v + 1.0f / 16.0f};
            q[2] = {x1, y1, u + 1.0f / 16.0f, v + 1.0f / 16.0f};
            q[3] = {x1, y0, u + 1.0f / 16.0f, v};
        }
        benchmark::DoNotOptimize(placed.data());
        benchmark::DoNotOptimize(quads.data());
    }
    state.counters["lines"] = lines;
}
void PlainFreeTypeAdvances(benchmark::State& state) { PlainFreeTypeAdvancesOf(state, kCharacters); }
BENCHMARK(PlainFreeTypeAdvances)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Our record per character and the four vertex streams of a mesh buffer, as the layout leaves them.
struct RecordOutput
{
    std::vector<RichText::Weft_CharacterInfo> records;
    std::vector<SE::Vector3> positions;
    std::vector<SE::Vector2> texCoords0, texCoords1;
    std::vector<SE::Color32> colors;
    explicit RecordOutput(size_t n) : records(n), positions(n * 4), texCoords0(n * 4), texCoords1(n * 4), colors(n * 4) {}
    [[gnu::always_inline]] void copyQuad(size_t i, const RichText::Weft_Vertex* q)
    {
        for (int32_t k = 0; k < 4; ++k)
        {
            positions[i * 4 + k] = q[k].position;
            texCoords0[i * 4 + k] = q[k].uv;
            texCoords1[i * 4 + k] = q[k].uv2;
            colors[i * 4 + k] = q[k].color;
        }
    }
    void keep()
    {
        benchmark::DoNotOptimize(records.data());
        benchmark::DoNotOptimize(positions.data());
        benchmark::DoNotOptimize(texCoords0.data());
        benchmark::DoNotOptimize(texCoords1.data());
        benchmark::DoNotOptimize(colors.data());
    }
};

// Every field of a plain character's record, those it leaves at zero too, its box from x0, y0 to x1, y1.
[[gnu::always_inline]] inline RichText::Weft_CharacterInfo PlainRecord(
    unsigned char c, size_t i, int32_t line, int32_t firstVertex, float baseline, float x0, float y0, float x1, float y1, float nextPenX)
{
    const SE::Color32 white{255, 255, 255, 255};
    const float u = float(c & 15) / 16.0f, v = float(c >> 4) / 16.0f, step = 1.0f / 16.0f;
    const SE::Vector3 topLeft{x0, y1, 0}, bottomLeft{x0, y0, 0}, topRight{x1, y1, 0}, bottomRight{x1, y0, 0};
    return {.character = c, .sourceIndex = int32_t(i), .sourceLength = 1, .elementKind = 0, .textElement = nullptr, .fontAsset = nullptr,
        .spriteAsset = nullptr, .spriteIndex = -1, .material = nullptr, .materialIndex = 0, .usesAlternativeTypeface = false,
        .pointSize = kSize, .lineIndex = line, .pageIndex = 0, .firstVertex = firstVertex,
        .vertexBottomLeft = {bottomLeft, {u, v}, {0, 1}, {0, 0}, white},
        .vertexTopLeft = {topLeft, {u, v + step}, {511, 1}, {0, 0}, white},
        .vertexTopRight = {topRight, {u + step, v + step}, {2093567, 1}, {0, 0}, white},
        .vertexBottomRight = {bottomRight, {u + step, v}, {2093056, 1}, {0, 0}, white},
        .topLeft = topLeft, .bottomLeft = bottomLeft, .topRight = topRight, .bottomRight = bottomRight, .origin = x0,
        .ascender = y1, .baseline = baseline, .descender = y0, .nextPenX = nextPenX,
        .aspectRatio = (x1 - x0) / (y1 - y0), .scale = 1, .color = white, .underlineColor = white, .strikethroughColor = white,
        .highlightColor = white, .style = 0, .isVisible = c != ' '};
}

// The same wrapping, with the result in our record shape and nothing decided: every field of
// each character's record written once, its quad moved by its line's offset as our placement
// does, and copied into the four vertex streams of a mesh buffer. What the layout's records
// and buffers cost to fill alone, without tags, styles, break points, words or pages.
void PlainRecordFill(benchmark::State& state)
{
    static const CachedAdvances cache;
    const std::string text = Paragraph();
    const size_t n = text.size();
    std::vector<Placed> placed(n);
    RecordOutput out(n);
    int32_t lines = 0;
    for (auto _ : state)
    {
        lines = WrapGreedy(text, cache, placed);
        for (size_t i = 0; i < n; ++i)
        {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            const float x0 = float(placed[i].x) / 64.0f + cache.left[c], y1 = cache.top[c];
            out.records[i] = PlainRecord(c, i, placed[i].line, 0, 0, x0, y1 - cache.height[c], x0 + cache.width[c], y1,
                float(placed[i].x + cache.advance[c]) / 64.0f);
        }
        const float lineHeight = kSize * 1.2f;
        for (size_t i = 0; i < n; ++i)
        {
            RichText::Weft_CharacterInfo& r = out.records[i];
            const SE::Vector3 o{0, -float(r.lineIndex) * lineHeight, 0};
            auto move = [&o](SE::Vector3& p) { p = {p.x + o.x, p.y + o.y, p.z + o.z}; };
            RichText::Weft_Vertex* q = &r.vertexBottomLeft;
            for (int32_t k = 0; k < 4; ++k)
                move(q[k].position);
            move(r.topLeft);
            move(r.bottomLeft);
            move(r.topRight);
            move(r.bottomRight);
            r.origin += o.x;
            r.nextPenX += o.x;
            r.ascender += o.y;
            r.baseline += o.y;
            r.descender += o.y;
            r.firstVertex = int32_t(i * 4);
            out.copyQuad(i, q);
        }
        out.keep();
    }
    state.counters["lines"] = lines;
}
BENCHMARK(PlainRecordFill)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The least a layout writing our record can do: the same wrapping, then every field of each record
// and its four stream vertices written once at the final position, with no second pass moving them.
void PlainRecordFillOnce(benchmark::State& state)
{
    static const CachedAdvances cache;
    const std::string text = Paragraph();
    const size_t n = text.size();
    std::vector<Placed> placed(n);
    RecordOutput out(n);
    const float lineHeight = kSize * 1.2f;
    int32_t lines = 0;
    for (auto _ : state)
    {
        lines = WrapGreedy(text, cache, placed);
        for (size_t i = 0; i < n; ++i)
        {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            const float baseline = -float(placed[i].line) * lineHeight;
            const float x0 = float(placed[i].x) / 64.0f + cache.left[c], y1 = baseline + cache.top[c];
            RichText::Weft_CharacterInfo& r = out.records[i];
            r = PlainRecord(c, i, placed[i].line, int32_t(i * 4), baseline, x0, y1 - cache.height[c], x0 + cache.width[c], y1,
                float(placed[i].x + cache.advance[c]) / 64.0f);
            out.copyQuad(i, &r.vertexBottomLeft);
        }
        out.keep();
    }
    state.counters["lines"] = lines;
}
BENCHMARK(PlainRecordFillOnce)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void LegacyTextGenerator(benchmark::State& state)
{
    const std::string utf8 = Paragraph();
    const std::vector<uint16_t> chars(utf8.begin(), utf8.end());
    TextRendering::TextGeneratorSettings settings;
    settings.baseSize = int(kSize);
    settings.extents = Vector2f(kWidth, 3.4028235e38f);
    int32_t lines = 0;
    for (auto _ : state)
    {
        dynamic_array<TextRendering::TextVertex> vertices(kMemTempAlloc);
        TextRendering::TextGenerator generator(chars.data(), chars.size(), *s_LegacyFont->GetImpl(), settings, vertices, kMemTempAlloc);
        generator.Prepare();
        generator.Generate(nullptr);
        lines = int32_t(generator.GetLines().size());
        benchmark::DoNotOptimize(vertices.data());
    }
    state.counters["lines"] = lines;
}
BENCHMARK(LegacyTextGenerator)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

TextRendering::Font* LoadFont(HeadlessTool::Objects& objects)
{
    auto* font = objects.Make<TextRendering::Font>();
    font->SetName("DejaVu Sans");
    objects.Keep(TextRendering::MakeDynamicFont(*font, FontBytes().data(), FontBytes().size(), "DejaVu Sans", 16));
    font->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return font;
}
}  // namespace

int main(int argc, char** argv)
{
    const std::vector<int> scales = TakeScaleSwitch(argc, argv);
    HeadlessTool::StartEngine(argc, argv, 0);
    if (HeadlessTool::StartGLES(64, 64) == nullptr || FontBytes().empty())
        return 1;
    SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
    GfxDeviceInitializedCallbacks().Invoke();
    if (!sr::IsInitialized() && !InitializeScriptingRuntime("Data/Managed", "Data/Managed", 0, nullptr))
        return 1;
    SE::RegisterCoreModule(sr::GetOrCreateImage(SE::kCoreModuleAssembly));
    SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
    SE::UI::RegisterUIModule(sr::GetOrCreateImage(SE::UI::kUIAssembly));
    RichText::RegisterRichText(sr::GetOrCreateImage(SE::UI::kUIAssembly));
    if (MonoManagerInstanceOrNull() == nullptr)
        SetManagerInstance(kMonoManager, Object::Produce<MonoManager>());
    {
        dynamic_array<core::string> names;
        dynamic_array<int32_t> kinds;
        for (const char* name : {SE::kCoreModuleAssembly, SE::kTextRenderingModuleAssembly, SE::kTextCoreModuleAssembly, SE::kUIModuleAssembly, SE::UI::kUIAssembly})
        {
            names.push_back(core::string(name));
            kinds.push_back(names.size() == 1 ? 0 : 2);
        }
        MonoManagerInstance().SetAssemblies(names, kinds);
        MonoManagerInstance().AwakeFromLoad(kDefaultAwakeFromLoad);
    }
    if (TextRendering::GetDynamicFontLibrary() == nullptr)
        TextRendering::InitializeDynamicFonts();

    HeadlessTool::Objects objects;
    if (HeadlessTool::PackShader(objects, SEDGE_SOURCE_DIR "/Data/Shaders/RichText", "RichText-DistanceField.shader", "RichText/Distance Field") == nullptr)
        return 1;
    TextRendering::Font* native = LoadFont(objects);
    s_LegacyFont = LoadFont(objects);
    auto* settings = SE::Typed::CreateInstance<RichText::Weft_Settings>();
    RichText::Weft_FontAsset* sans = RichText::Weft_FontAsset::newFontAsset(static_cast<SE::Font*>(ScriptingWrapperFor(native)));
    settings->defaultFont = sans;
    RichText::Weft_Settings::loadedInstance = settings;

    const char* components[] = {"RectTransform", "CanvasRenderer"};
    GameObject& label = CreateGameObject("paragraph", components, 2);
    MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
    behaviour->GetScriptReference().SetScriptByClass(*behaviour, sr::FindClass(sr::FindImage(SE::UI::kUIAssembly), RichText::kNamespace, "Weft_UIText"), nullptr);
    label.AppendComponent(behaviour);
    behaviour->Reset();
    behaviour->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    s_Text = reinterpret_cast<RichText::Weft_UIText*>(behaviour->GetScriptInstance());
    s_Text->set_font(sans);
    s_Text->set_fontSize(kSize);
    s_Text->set_wordWrap(true);
    static_cast<::UI::RectTransform*>(label.QueryTransform())->SetSizeDelta(Vector2f(kWidth, 1e6f));
    // The glyphs enter the atlas once, before any timing, as the legacy font's do.
    s_Text->textInfoFor(sr::Str(Paragraph().c_str()));
    {
        const std::string utf8 = Paragraph();
        const std::vector<uint16_t> chars(utf8.begin(), utf8.end());
        s_LegacyFont->GetImpl()->RequestCharactersInTexture(chars.data(), chars.size(), int(kSize), 0, nullptr, 1.0f);
    }

    for (int scale : scales)
    {
        const size_t characters = kGrowthCharacters * size_t(scale);
        const std::string x = "X" + std::to_string(scale);
        benchmark::RegisterBenchmark(("OurLayout" + x).c_str(), OurLayoutOf, characters)
            ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("PlainFreeTypeAdvances" + x).c_str(), PlainFreeTypeAdvancesOf, characters)
            ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
    }
    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.RealTimeNs("OurLayout"), plain = reporter.RealTimeNs("PlainFreeTypeAdvances"),
                 legacy = reporter.RealTimeNs("LegacyTextGenerator");
    if (ours > 0 && plain > 0 && legacy > 0)
        std::printf("\nA 10,000-character wrapped paragraph: ours %.2f ms, FreeType's cached advances wrapped %.2f ms (ratio %.2fx), "
                    "legacy generator %.2f ms (ratio %.2fx, goal at most 1.5x)\n",
            ours / 1e6, plain / 1e6, ours / plain, legacy / 1e6, ours / legacy);
    const double filled = reporter.RealTimeNs("PlainRecordFill");
    if (ours > 0 && plain > 0 && filled > 0)
        std::printf("The same wrapping filling our records, then moving them by their line's offset into the mesh streams, "
                    "our two passes with nothing decided: %.2f ms (%.2fx the cached loop; ours %.2fx it, goal at most 3x)\n",
            filled / 1e6, filled / plain, ours / filled);
    const double once = reporter.RealTimeNs("PlainRecordFillOnce");
    if (ours > 0 && plain > 0 && once > 0)
        std::printf("The floor, each record and its vertices written once at their final place (no second pass, which aligning "
                    "finished lines needs): %.2f ms (%.2fx the cached loop; ours %.2fx it)\n",
            once / 1e6, once / plain, ours / once);
    std::vector<GrowthRow> rows;
    for (int scale : scales)
    {
        const std::string x = "X" + std::to_string(scale);
        rows.push_back({scale, double(kGrowthCharacters * size_t(scale)), reporter.RealTimeNs("OurLayout" + x), reporter.RealTimeNs("PlainFreeTypeAdvances" + x)});
    }
    PrintGrowthTable("a wrapped paragraph laid out, ours against FreeType's cached advances wrapped", "char", rows);
    DestroyObjectImmediate(&label, true);
    RichText::Weft_Settings::loadedInstance = nullptr;
    objects.Destroy();
    return HeadlessTool::StopEngine() ? 0 : 1;
}
