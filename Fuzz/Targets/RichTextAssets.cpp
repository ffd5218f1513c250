// The rich-text package's stored assets (sprite asset, style sheet, font asset,
// settings) as their serialized fields hold them: the first byte picks the
// class, the rest is read by the sequential reader and by the tolerant reader
// against the class's tree; then the look-ups the layout runs over them are
// built. Damaged tables end in a script error, never in a crash. Beside the
// seeds below, corpus/RichTextAssets/*-built hold the fields of the assets the
// data builder wrote for the game (Data/RichText/Assets.scene), as loaded back.
#include <map>
#include <string>

#include "Fuzz/FuzzScriptObjects.h"
#include "Fuzz/FuzzTarget.h"
#include "Modules/JSONSerialize/Public/JSONScriptObject.h"
#include "Packages/UI/RichText/CharacterFinder.h"
#include "Packages/UI/RichText/FontAsset.h"
#include "Packages/UI/RichText/RichTextComponent.h"
#include "Packages/UI/RichText/Settings.h"
#include "Packages/UI/RichText/SpriteAsset.h"
#include "Packages/UI/RichText/StyleSheet.h"
#include "Packages/UI/UIModule.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/IMGUIModule/IMGUIModule.h"
#include "ScriptAPI/InputLegacyModule/Input.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace
{
const std::vector<const char*>& FuzzedClasses()
{
    static const std::vector<const char*> classes = {"Weft_SpriteAsset", "Weft_StyleSheet", "Weft_FontAsset", "Weft_Settings"};
    return classes;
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
    SetTestAssemblies({{SedgeEngine::kCoreModuleAssembly, 0}, {SedgeEngine::UI::kUIAssembly, 2}, {SedgeEngine::kTextCoreModuleAssembly, 2}});
}

sr::Class* ClassAt(size_t index)
{
    const std::vector<const char*>& names = FuzzedClasses();
    return sr::FindClass(sr::FindImage(SedgeEngine::UI::kUIAssembly), RichText::kNamespace, names[index % names.size()]);
}

// What the layout asks of a loaded asset.
void Use(System::Object* object)
{
    try
    {
        if (auto* sprites = dynamic_cast<RichText::Weft_SpriteAsset*>(object))
        {
            sprites->rebuildLookups();
            sprites->indexOfName(sr::Str("smile"));
            int32_t index = 0;
            RichText::Weft_SpriteAsset::findSpriteByCodePoint(sprites, 0x1F600, true, index);
            sprites->orderTables();
        }
        else if (auto* sheet = dynamic_cast<RichText::Weft_StyleSheet*>(object))
        {
            sheet->rebuildDictionary();
            sheet->findStyleInSheet(0, sr::Str(""));
        }
        else if (auto* settings = dynamic_cast<RichText::Weft_Settings*>(object))
        {
            RichText::Weft_Settings::resourcePathFor(settings->spriteResourcePath, settings->fontResourcePath);
        }
        else if (auto* font = dynamic_cast<RichText::Weft_FontAsset*>(object))
        {
            // No material here: the definition pass stops at it, after the tables and the upgrade ran.
            try
            {
                if (System::String::IsNullOrEmpty(font->version))
                    font->upgradeLegacyData();
                else
                    font->prepareFontAsset();
            }
            catch (const sr::ScriptException&)
            {
            }
            font->rebuildLookups();
            bool usedTypeface = false;
            RichText::Weft_FontAsset* found = nullptr;
            RichText::Weft_CharacterFinder::findCharacter('A', font, true, 2, 700, usedTypeface, found);
            RichText::Weft_Character* character = nullptr;
            RichText::Weft_PlainCharacterFinder::findCharacterPlain(font, 'V', character);
            font->holds(uint32_t('A'), true);
            font->sortTables();
            font->pairAdjustments->sortRecords();
            font->resetFontData(false);
        }
    }
    catch (const sr::ScriptException&)
    {
        // A damaged table is refused with a script error.
    }
}

// A sprite asset and a style sheet with content, so the seeds reach the tables.
System::Object* Filled(size_t index)
{
    System::Object* object = NewFuzzedObject(ClassAt(index));
    if (auto* sprites = dynamic_cast<RichText::Weft_SpriteAsset*>(object))
    {
        sprites->layoutVersion = sr::Str(RichText::Weft_SpriteAsset::kLayoutVersion);
        auto* cell = sr::New<RichText::Weft_SpriteCell>(0u, SedgeEngine::TextCore::GlyphMetrics{10, 10, 0, 8, 10},
            SedgeEngine::TextCore::GlyphRect{0, 0, 10, 10}, 1.0f, 0);
        sprites->glyphs()->Add(cell);
        auto* element = sr::New<RichText::Weft_SpriteElement>(0x1F600u, cell);
        element->setName(sr::Str("smile"));
        sprites->m_characters->Add(element);
    }
    else if (auto* sheet = dynamic_cast<RichText::Weft_StyleSheet*>(object))
    {
        auto* style = sr::New<RichText::Weft_NamedStyle>();
        style->m_name = sr::Str("H1");
        style->m_openingMarkup = sr::Str("<size=2em><b>");
        style->m_closingMarkup = sr::Str("</b></size>");
        sheet->styles->Add(style);
    }
    else if (auto* font = dynamic_cast<RichText::Weft_FontAsset*>(object))
    {
        // The old layout, so the seed reaches the upgrade: two glyphs and a kerning pair.
        font->fontInfo.name = sr::Str("Sans");
        font->fontInfo.atlasHeight = 512;
        font->legacyGlyphs = sr::New<RichText::Weft_FontAsset::ListOf<RichText::Weft_LegacyGlyph*>>();
        for (int32_t id : {'A', 'V'})
        {
            auto* g = sr::New<RichText::Weft_LegacyGlyph>();
            g->id = id;
            g->width = g->height = 10;
            g->xAdvance = 11;
            font->legacyGlyphs->Add(g);
        }
        font->legacyKerning->appendPair('A', 'V', -1.0f);
        auto* glyph = sr::New<SedgeEngine::TextCore::Glyph>(7u, SedgeEngine::TextCore::GlyphMetrics{10, 10, 0, 8, 10},
            SedgeEngine::TextCore::GlyphRect{0, 0, 10, 10}, 1.0f, 0);
        font->glyphs->Add(glyph);
        font->characters->Add(sr::New<RichText::Weft_Character>(uint32_t('W'), glyph));
    }
    else if (auto* settings = dynamic_cast<RichText::Weft_Settings*>(object))
    {
        settings->spriteResourcePath = sr::Str("Sprites/");
        settings->fontResourcePath = sr::Str("Fonts/");
    }
    return object;
}
}  // namespace

SEDGE_FUZZ_INIT(RichTextAssets)
{
    Start();
    for (size_t i = 0; i < FuzzedClasses().size(); ++i)
        FuzzedTypeTree(ClassAt(i));
}

SEDGE_FUZZ_TARGET(RichTextAssets)
{
    Start();
    if (size == 0)
        return 0;
    sr::Class* klass = ClassAt(data[0]);
    ++data;
    --size;
    System::Object* sequential = NewFuzzedObject(klass);
    SequentialBinaryRead reader(data, size, 0);
    TransferScriptObject(reader, sequential, klass);
    Use(sequential);

    System::Object* tolerant = NewFuzzedObject(klass);
    SafeBinaryRead safe;
    safe.Init(FuzzedTypeTree(klass).Root(), data, size, 0);
    if (safe.EnterField("Base", klass->name.c_str(), nullptr, kIgnoreTypeName) > 0)
    {
        TransferScriptObject(safe, tolerant, klass);
        safe.LeaveField();
    }
    Use(tolerant);
    sr::RunPendingFinalizers();
    return 0;
}

SEDGE_FUZZ_SEEDS(RichTextAssets)
{
    Start();
    for (size_t i = 0; i < FuzzedClasses().size(); ++i)
    {
        sr::Class* klass = ClassAt(i);
        dynamic_array<uint8_t> fields(kMemTempAlloc);
        SequentialBinaryWrite writer(fields, 0);
        TransferScriptObject(writer, Filled(i), klass);
        std::vector<uint8_t> bytes(1, uint8_t(i));
        bytes.insert(bytes.end(), fields.begin(), fields.end());
        write(FuzzedClasses()[i], bytes.data(), bytes.size());
    }
}
