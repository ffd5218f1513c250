/*
 * Keeps one active style sheet and answers lookups of named markup pairs by the hash of their
 * name. The first lookup finds the sheet, through the settings or else the resources, and compiles
 * it: every style gets its hash and its markup as character codes, and is offered to a dictionary.
 * Lookups start from that dictionary and not from the list, so after a change to the styles it has
 * to be rebuilt before the change is found.
 */
#include "Packages/UI/RichText/StyleSheet.h"

#include "Packages/UI/RichText/RichTextComponent.h"
#include "Packages/UI/RichText/Settings.h"
#include "Packages/UI/RichText/TextHelpers.h"
#include "ScriptAPI/CoreModule/Resources.h"

namespace RichText
{
namespace
{
// Each UTF-16 unit is widened to one int, so a character outside the basic plane takes two
// entries. Empty markup gives an empty array; null markup raises.
sr::Array<int32_t>* CodesOf(System::String* markup)
{
    if (markup == nullptr)
        sr::RaiseNullReference();
    auto* codes = sr::Array<int32_t>::New(markup->get_Length());
    for (int32_t i = 0; i < markup->get_Length(); ++i)
        codes->data()[i] = markup->Chars()[i];
    return codes;
}
}  // namespace

void Weft_NamedStyle::setName(System::String* value)
{
    if (!System::String::Equals(m_name, value))
        m_name = value;
}

void Weft_NamedStyle::compileMarkup()
{
    m_nameHash = Weft_TextQueries::simpleHash(m_name);
    m_openingCodes = CodesOf(m_openingMarkup);
    m_closingCodes = CodesOf(m_closingMarkup);
}

Weft_StyleSheet::Weft_StyleSheet()
{
    styles = sr::New<System::Collections::Generic::List<Weft_NamedStyle*>>(1);
    stylesByHash = sr::New<System::Collections::Generic::Dictionary<int32_t, Weft_NamedStyle*>>();
}

Weft_StyleSheet* Weft_StyleSheet::getActiveSheet()
{
    if (activeSheet != nullptr)
        return activeSheet;
    activeSheet = Weft_Settings::getDefaultStyles();
    if (activeSheet == nullptr)
        activeSheet = SedgeEngine::Resources::Load<Weft_StyleSheet>(sr::Str(kDefaultStyleSheetPath));
    // A failed search is not remembered: the pointer stays null and the next call looks again.
    if (activeSheet == nullptr)
        return nullptr;
    // The dictionary is not serialized, so it must be filled from the list before the first
    // lookup.
    activeSheet->rebuildDictionary();
    return activeSheet;
}

Weft_NamedStyle* Weft_StyleSheet::findStyle(int32_t hashCode)
{
    Weft_StyleSheet* sheet = getActiveSheet();
    if (sheet == nullptr)
        sr::RaiseNullReference();
    return sheet->findStyleInSheet(hashCode);
}

Weft_NamedStyle* Weft_StyleSheet::findStyle(int32_t hashCode, System::String* name)
{
    Weft_StyleSheet* sheet = getActiveSheet();
    if (sheet == nullptr)
        sr::RaiseNullReference();
    return sheet->findStyleInSheet(hashCode, name);
}

Weft_NamedStyle* Weft_StyleSheet::findStyleInSheet(int32_t hashCode)
{
    Weft_NamedStyle* style = nullptr;
    stylesByHash->TryGetValue(hashCode, style);
    return style;
}

Weft_NamedStyle* Weft_StyleSheet::findStyleInSheet(int32_t hashCode, System::String* name)
{
    // A missing hash ends the search without a list scan: the rebuild enters the first style of
    // every hash, so no compiled style has it.
    Weft_NamedStyle* style = findStyleInSheet(hashCode);
    if (style == nullptr || System::String::Equals(style->m_name, name))
        return style;
    // Another name with the same hash holds the key: find this one by name.
    for (int32_t i = 0; i < styles->get_Count(); ++i)
    {
        Weft_NamedStyle* s = styles->get_Item(i);
        if (s != nullptr && s->m_nameHash == hashCode && System::String::Equals(s->m_name, name))
            return s;
    }
    return nullptr;
}

void Weft_StyleSheet::renameStyleKey(int32_t oldHash, int32_t newHash)
{
    Weft_NamedStyle* style = nullptr;
    if (!stylesByHash->TryGetValue(oldHash, style))
        return;
    // The new hash must be free: adding a key already present throws, and the old key then
    // remains. The style's own m_nameHash is left as it is.
    stylesByHash->Add(newHash, style);
    stylesByHash->Remove(oldHash);
}

void Weft_StyleSheet::reloadActiveSheet()
{
    activeSheet = nullptr;
    rebuildActiveDictionary();
}

void Weft_StyleSheet::rebuildActiveDictionary()
{
    if (Weft_StyleSheet* sheet = getActiveSheet())
        sheet->rebuildDictionary();
}

void Weft_StyleSheet::rebuildDictionary()
{
    stylesByHash->Clear();
    for (int32_t i = 0; i < styles->get_Count(); ++i)
    {
        Weft_NamedStyle* style = styles->get_Item(i);
        if (style == nullptr)
            sr::RaiseNullReference();
        style->compileMarkup();
        // The first style in the list keeps a shared hash; later ones stay out of the dictionary
        // and are reached only by the search with a name.
        stylesByHash->TryAdd(style->m_nameHash, style);
    }
}

void RegisterStyleSheet(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;
    using N = Weft_NamedStyle;
    sr::DefineClass<N, System::Object>(image, kNamespace, "Weft_NamedStyle")
        .Flags(sr::kClassSerializable)
        .Field("name", &N::m_name)
        .Field("nameHash", &N::m_nameHash)
        .Field("openingMarkup", &N::m_openingMarkup)
        .Field("closingMarkup", &N::m_closingMarkup)
        .Field("openingCodes", &N::m_openingCodes)
        .Field("closingCodes", &N::m_closingCodes);
    using S = Weft_StyleSheet;
    sr::DefineClass<S, SedgeEngine::ScriptableObject>(image, kNamespace, "Weft_StyleSheet")
        .Field("styles", &S::styles)
        .Field("stylesByHash", &S::stylesByHash, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .StaticField("activeSheet", &S::activeSheet, sr::kFieldPrivate);
}
}  // namespace RichText
