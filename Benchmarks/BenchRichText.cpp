// Laying out a 10,000-character wrapped paragraph through the canvas text
// component (parsing, character preparation, the layout pass with line
// breaking, placement and quads) on a dynamic DejaVu Sans font asset whose
// glyphs are already in its atlas, against two baselines on the same text: a
// plain loop summing FreeType's advances, and the engine's legacy
// TextGenerator laying the same paragraph out at the same width.
// Goals: at most 3x the plain loop, at most 1.5x the legacy generator.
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

std::string Paragraph()
{
    const std::string words = "the quick brown fox jumps over a lazy dog while seven wizards quietly box jugs ";
    std::string text;
    while (text.size() < 10000)
        text += words;
    text.resize(10000);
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

void OurLayout(benchmark::State& state)
{
    System::String* text = sr::Str(Paragraph().c_str());
    int32_t lines = 0;
    for (auto _ : state)
    {
        RichText::Weft_TextInfo* info = s_Text->textInfoFor(text);
        lines = info->lineCount;
        benchmark::DoNotOptimize(info);
    }
    state.counters["lines"] = lines;
}
BENCHMARK(OurLayout)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void PlainFreeTypeAdvances(benchmark::State& state)
{
    FT_Library library = nullptr;
    FT_Init_FreeType(&library);
    FT_Face face = nullptr;
    FT_New_Memory_Face(library, FontBytes().data(), FT_Long(FontBytes().size()), 0, &face);
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(kSize));
    const std::string text = Paragraph();
    for (auto _ : state)
    {
        long pen = 0;
        for (unsigned char c : text)
            if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0)
                pen += face->glyph->advance.x;
        benchmark::DoNotOptimize(pen);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(PlainFreeTypeAdvances)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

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

    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.RealTimeNs("OurLayout"), plain = reporter.RealTimeNs("PlainFreeTypeAdvances"),
                 legacy = reporter.RealTimeNs("LegacyTextGenerator");
    if (ours > 0 && plain > 0 && legacy > 0)
        std::printf("\nA 10,000-character wrapped paragraph: ours %.2f ms, FreeType advances %.2f ms (ratio %.2fx, goal at most 3x), "
                    "legacy generator %.2f ms (ratio %.2fx, goal at most 1.5x)\n",
            ours / 1e6, plain / 1e6, ours / plain, legacy / 1e6, ours / legacy);
    DestroyObjectImmediate(&label, true);
    RichText::Weft_Settings::loadedInstance = nullptr;
    objects.Destroy();
    return HeadlessTool::StopEngine() ? 0 : 1;
}
