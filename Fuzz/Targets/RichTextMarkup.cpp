// Markup text through the text component's input parsing and its tag parser:
// the first byte picks markup, escapes, orthographic units, page mode, the
// layout walk and the input form; the rest is the text (one byte per unit,
// so the corpus stays readable, or UTF-16 pairs for surrogates). Every tag
// the parser accepts must end inside the code-point buffer, and the values in
// effect stay within their stacks.
#include <cstdint>
#include <string>

#include "Fuzz/FuzzTarget.h"
#include "Packages/UI/RichText/RichTextComponent.h"
#include "Packages/UI/RichText/Settings.h"
#include "Packages/UI/RichText/StyleSheet.h"
#include "Packages/UI/RichText/TextInfo.h"
#include "Packages/UI/UIModule.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/IMGUIModule/IMGUIModule.h"
#include "ScriptAPI/InputLegacyModule/Input.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace
{
RichText::Weft_Text* s_Text = nullptr;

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
    RichText::Weft_Settings::setInstanceForTests(settings);
    // Never placed in a scene: its setters find no canvas to queue a rebuild with.
    s_Text = sr::New<RichText::RichTextComponent>();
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
            t->textSource = (mode & 0x20) ? RichText::kSourceTextProperty : RichText::kSourceInitialText;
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
    return 0;
}
