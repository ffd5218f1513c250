// Markup text through the text component's input parsing and its tag parser:
// the first byte picks markup, escapes, orthographic units, page mode, the
// layout walk and the input form; the rest is the text (one byte per unit,
// so the corpus stays readable, or UTF-16 pairs for surrogates). Every tag
// the parser accepts must end inside the code-point buffer, and the values in
// effect stay within their stacks. Then the same text is laid out in full, on
// a font of fixed glyphs in a 300 x 200 rectangle: the text info's counts stay
// inside its arrays, every quad is finite, and a plain wrapped text that is
// cut at the height keeps its visible quads inside the rectangle.
#include <cstdint>
#include <string>
#include <vector>

#include <cmath>

#include "Fuzz/FuzzTarget.h"
#include "Packages/UI/RichText/Assets.h"
#include "Packages/UI/RichText/FontAsset.h"
#include "Packages/UI/RichText/RichTextComponent.h"
#include "Packages/UI/RichText/Settings.h"
#include "Packages/UI/RichText/StyleSheet.h"
#include "Packages/UI/RichText/TextInfo.h"
#include "Packages/UI/UIModule.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/IMGUIModule/IMGUIModule.h"
#include "ScriptAPI/InputLegacyModule/Input.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Shader.h"
#include "Tools/Common/HeadlessTool.h"

namespace
{
RichText::Weft_Text* s_Text = nullptr;
RichText::Weft_FontAsset* s_Font = nullptr;
// What the target made for all its inputs, by instance ID: the text's game object
// and mesh, the font and its material, the settings and styles, the shader. Only
// script objects and the engine's object table hold them, so the leak check at
// exit would report them: they go first at the engine's clean-up.
std::vector<int32_t> s_Made;
int32_t s_TextMesh = 0;

void DestroyMade(void*)
{
    s_Made.push_back(s_TextMesh);
    for (int32_t id : s_Made)
        if (Object* made = Object::IDToPointer(id); made != nullptr)
            DestroyObjectImmediate(made);
    s_Made.clear();
    s_Text = nullptr;
    s_Font = nullptr;
}

// Printable ASCII, the low line and the ellipsis: 8 x 8 glyphs advancing 10 at size 10.
RichText::Weft_FontAsset* FixedFont()
{
    namespace SE = SedgeEngine;
    static HeadlessTool::Objects s_Objects;
    // The shader's script object needs the core module among the known assemblies.
    SetTestAssemblies({{"SedgeEngine.dll", 0}, {SE::kCoreModuleAssembly, 2}, {SE::UI::kUIAssembly, 2}});
    Shader* shader = HeadlessTool::PackShader(s_Objects, SEDGE_SOURCE_DIR "/Data/Shaders/RichText", "RichText-Bitmap.shader", "RichText/Bitmap");
    if (shader == nullptr)
        return nullptr;
    // The packing shader is of no use once what it wrote is loaded. Kept, only
    // the engine's object table holds it, and the leak check at exit reports it.
    for (int32_t id : s_Objects.ids)
        if (Object* made = Object::IDToPointer(id); made != nullptr && made != shader)
            DestroyObjectImmediate(made);
    s_Objects.ids = {shader->GetInstanceID()};
    auto* font = SE::Typed::CreateInstance<RichText::Weft_FontAsset>();
    font->version = sr::Str(RichText::Weft_FontAsset::kVersion);
    font->material = sr::New<SE::Material>(static_cast<SE::Shader*>(ScriptingWrapperFor(shader)));
    s_Made.insert(s_Made.end(), {font->GetInstanceID(), font->material->GetInstanceID(), shader->GetInstanceID()});
    auto add = [&](uint32_t c) {
        auto* g = sr::New<SE::TextCore::Glyph>(c, SE::TextCore::GlyphMetrics{8, 8, 1, 8, 10}, SE::TextCore::GlyphRect{0, 0, 8, 8}, 1.0f, 0);
        font->glyphs->Add(g);
        font->characters->Add(sr::New<RichText::Weft_Character>(c, g));
    };
    for (uint32_t c = 32; c < 127; ++c)
        add(c);
    add(0x2026);
    font->faceInfo.set_pointSize(10);
    font->faceInfo.set_scale(1);
    font->faceInfo.set_ascentLine(8);
    font->faceInfo.set_descentLine(-2);
    font->faceInfo.set_lineHeight(12);
    font->faceInfo.set_tabWidth(1);
    font->faceInfo.set_underlineThickness(1);
    font->pageWidth = font->pageHeight = 64;
    font->rebuildLookups();
    return font;
}

// The full layout of what was parsed; a plain wrapped text cut at the height stays inside the rectangle.
void LayOut(RichText::Weft_Text* t, bool plain, uint8_t mode)
{
    if (s_Font == nullptr)
        return;
    t->fontAsset = s_Font;
    t->sharedMaterialValue = s_Font->material;
    t->fontSize = 10;
    t->wordWrap = (mode & 0x80) == 0;
    t->overflow = (mode & 8) ? RichText::kOverflowPage : 3;
    t->marginWidth = 300;
    t->marginHeight = 200;
    (*t->cornerBuffer)[0] = {0, -200, 0};
    (*t->cornerBuffer)[1] = {0, 0, 0};
    (*t->cornerBuffer)[2] = {300, 0, 0};
    (*t->cornerBuffer)[3] = {300, -200, 0};
    t->orthographic = true;
    t->rebuildCodePoints();
    t->prepareAutoSize();
    t->buildTextGeometry();
    RichText::Weft_TextInfo* info = t->textInfo();
    if (info->characterCount > info->characterInfo->get_Length() || info->lineCount > info->lineInfo->get_Length() ||
        info->wordCount > (info->wordInfo == nullptr ? 0 : info->wordInfo->get_Length()))
        __builtin_trap();
    const bool bounded = plain && t->wordWrap && t->overflow == 3;
    for (int32_t i = 0; i < info->characterCount; ++i)
    {
        const RichText::Weft_CharacterInfo& c = (*info->characterInfo)[i];
        if (c.lineIndex < 0 || c.lineIndex >= info->lineInfo->get_Length())
            __builtin_trap();
        if (!c.isVisible)
            continue;
        for (const RichText::Weft_Vertex* v : {&c.vertexBottomLeft, &c.vertexTopLeft, &c.vertexTopRight, &c.vertexBottomRight})
        {
            if (!std::isfinite(v->position.x) || !std::isfinite(v->position.y))
                __builtin_trap();
            if (bounded && (v->position.x < -0.01f || v->position.x > 300.01f || v->position.y > 0.01f || v->position.y < -200.01f))
                __builtin_trap();
        }
    }
    for (int32_t k = 0; k < info->materialCount && k < info->meshInfo->get_Length(); ++k)
    {
        const RichText::Weft_MeshInfo& buffer = (*info->meshInfo)[k];
        if (buffer.positions != nullptr && buffer.usedVertexCount > buffer.positions->get_Length())
            __builtin_trap();
    }
}

void Start()
{
    static bool s_Started = false;
    if (s_Started)
        return;
    s_Started = true;
    StartScriptRuntimeForTests([] {
        SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
        SedgeEngine::RegisterTextRenderingModule(sr::GetOrCreateImage(SedgeEngine::kTextRenderingModuleAssembly));
        SedgeEngine::RegisterIMGUIModule(sr::GetOrCreateImage(SedgeEngine::kIMGUIModuleAssembly));
        SedgeEngine::RegisterInputLegacyModule(sr::GetOrCreateImage(SedgeEngine::kInputLegacyModuleAssembly));
        sr::Image* ui = sr::GetOrCreateImage(SedgeEngine::UI::kUIAssembly);
        SedgeEngine::UI::RegisterUIModule(ui);
        RichText::RegisterRichText(ui);
    });
    // Styles to expand, one of them opening itself.
    auto* settings = SedgeEngine::Typed::CreateInstance<RichText::Weft_Settings>();
    auto* sheet = SedgeEngine::Typed::CreateInstance<RichText::Weft_StyleSheet>();
    const char* styles[][3] = {{"H1", "<size=2em><b><style=Em>", "</style></b></size>"}, {"Em", "<i><#F00>", "</color></i>"}, {"Loop", "<style=Loop>x", "</style>"}};
    for (const auto& s : styles)
    {
        auto* style = sr::New<RichText::Weft_NamedStyle>();
        style->m_name = sr::Str(s[0]);
        style->m_openingMarkup = sr::Str(s[1]);
        style->m_closingMarkup = sr::Str(s[2]);
        sheet->styles->Add(style);
    }
    settings->defaultStyles = sheet;
    s_Made.insert(s_Made.end(), {settings->GetInstanceID(), sheet->GetInstanceID()});
    // A character in no font asset (most bytes past ASCII) is warned about: the
    // target drops the log, and formatting each warning took a quarter of an input.
    settings->suppressWarnings = true;
    RichText::Weft_Settings::setInstanceForTests(settings);
    s_Font = FixedFont();
    // On an object of its own, under no canvas: its setters find no canvas to draw in.
    auto* types = sr::Array<System::Type*>::New(1);
    (*types)[0] = sr::TypeObjectOf(sr::ClassOf<SedgeEngine::RectTransform>());
    auto* label = sr::New<SedgeEngine::GameObject>(sr::Str("Label"), types);
    s_Text = static_cast<RichText::RichTextComponent*>(label->AddComponent(sr::TypeObjectOf(sr::ClassOf<RichText::RichTextComponent>())));
    if (s_Text == nullptr)
        s_Text = sr::New<RichText::RichTextComponent>();
    s_Made.push_back(label->GetInstanceID());
    RunFirstAtFuzzEngineCleanup(&DestroyMade);
}

template<class T>
void CheckStack(const RichText::Weft_TagStack<T>& stack)
{
    if (stack.index < 0 || stack.index > stack.items->get_Length())
        __builtin_trap();
}
}  // namespace

SEDGE_FUZZ_INIT(RichTextMarkup)
{
    Start();
}

SEDGE_FUZZ_TARGET(RichTextMarkup)
{
    Start();
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    std::u16string units;
    if (mode & 0x40)
        for (size_t i = 1; i + 1 < size; i += 2)
            units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    else
        for (size_t i = 1; i < size; ++i)
            units.push_back(data[i]);

    RichText::Weft_Text* t = s_Text;
    t->markupEnabled = (mode & 1) == 0;
    t->escapesEnabled = (mode & 2) == 0;
    t->orthographic = (mode & 4) != 0;
    t->overflow = (mode & 8) ? RichText::kOverflowPage : 0;
    t->inLayoutWalk = (mode & 16) != 0;
    t->marginWidth = 300;
    t->characterCount = 0;
    try
    {
        System::String* text = sr::NewString(units.data(), static_cast<int32_t>(units.size()));
        switch ((mode >> 5) & 5)
        {
        case 1:
        {
            auto* array = sr::Array<char16_t>::New(static_cast<int32_t>(units.size()));
            std::copy(units.begin(), units.end(), array->data());
            t->assignCharacters(array, 0, array->get_Length());
            break;
        }
        case 4: t->assignText(text, 1.5f, -20.0f, 3e9f); break;
        case 5: t->assignTextFromBuilder(text); break;
        default:
            t->text = text;
            t->textSource = (mode & 0x20) ? RichText::Weft_TextSource::TextProperty : RichText::Weft_TextSource::InitialText;
            break;
        }
        t->rebuildCodePoints();
    }
    catch (const sr::ScriptException&)
    {
        return 0;
    }

    t->resetTagState();
    if (t->textInfoValue != nullptr)
        t->textInfoValue->linkCount = 0;
    const int32_t length = t->parsedLength();
    for (int32_t i = 0; i < length; ++i)
    {
        if ((*t->codePointBuffer)[i].codePoint != '<' || !t->markupEnabled)
        {
            ++t->characterCount;
            continue;
        }
        int32_t end = -1;
        if (t->parseTag(t->codePointBuffer, i + 1, end))
        {
            if (end <= i || end >= length || (*t->codePointBuffer)[end].codePoint != '>')
                __builtin_trap();
            i = end;
        }
    }
    CheckStack(t->sizeStack);
    CheckStack(t->colorStack);
    CheckStack(t->alignStack);
    CheckStack(t->styleStack);
    CheckStack(t->materialStack);

    bool plain = true;
    for (char16_t u : units)
        plain = plain && u >= 32 && u < 127 && u != '<' && u != '\\';
    try
    {
        LayOut(t, plain, mode);
    }
    catch (const sr::ScriptException&)
    {
        __builtin_trap();
    }
    if (SedgeEngine::Object::op_Implicit(t->meshValue))
        s_TextMesh = t->meshValue->GetInstanceID();
    return 0;
}
