#pragma once
// Named pairs of markup (inserted where a style opens and where it closes),
// kept in one active style-sheet asset and found by the simple hash of their
// name. A hash shared by two names is told apart by the name itself.
#include <cstdint>

#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace RichText
{
struct Weft_NamedStyle : System::Object
{
    System::String* m_name;
    int32_t m_nameHash;
    System::String* m_openingMarkup;
    System::String* m_closingMarkup;
    sr::Array<int32_t>* m_openingCodes;
    sr::Array<int32_t>* m_closingCodes;

    System::String* name() { return m_name; }
    // Stores only a different name; the hash follows with compileMarkup.
    void setName(System::String* value);
    int32_t nameHash() { return m_nameHash; }
    void setNameHash(int32_t value) { m_nameHash = value; }
    System::String* openingMarkup() { return m_openingMarkup; }
    System::String* closingMarkup() { return m_closingMarkup; }
    sr::Array<int32_t>* openingCodes() { return m_openingCodes; }
    sr::Array<int32_t>* closingCodes() { return m_closingCodes; }
    void compileMarkup();
};

struct Weft_StyleSheet : SedgeEngine::ScriptableObject
{
    System::Collections::Generic::List<Weft_NamedStyle*>* styles;
    System::Collections::Generic::Dictionary<int32_t, Weft_NamedStyle*>* stylesByHash;

    // Where a style sheet is looked for when the settings name none.
    static constexpr char kDefaultStyleSheetPath[] = "RichText Style Sheet";
    static inline Weft_StyleSheet* activeSheet;

    Weft_StyleSheet();

    static Weft_StyleSheet* getActiveSheet();
    static Weft_StyleSheet* ensureLoaded() { return getActiveSheet(); }
    static Weft_NamedStyle* findStyle(int32_t hashCode);
    // By hash, then the name: a style whose name only shares the hash is not it.
    static Weft_NamedStyle* findStyle(int32_t hashCode, System::String* name);
    Weft_NamedStyle* findStyleInSheet(int32_t hashCode);
    Weft_NamedStyle* findStyleInSheet(int32_t hashCode, System::String* name);
    void renameStyleKey(int32_t oldHash, int32_t newHash);
    static void reloadActiveSheet();
    static void rebuildActiveDictionary();
    void rebuildDictionary();

    // Tests start with no active sheet.
    static void resetForTests() { activeSheet = nullptr; }
};

void RegisterStyleSheet(sr::Image* image);
}  // namespace RichText
