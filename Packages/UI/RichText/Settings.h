#pragma once
// The package-wide defaults, read from one settings asset in the resources:
// what a new text starts with, the fonts, sprites and styles of last resort,
// the folders markup may load named assets from, and the characters of the
// line-breaking rules. Value getters need the asset; the get* forms answer
// null without one.
#include <cstdint>

#include "Packages/UI/RichText/Assets.h"
#include "Packages/UI/RichText/StyleSheet.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Vector.h"

namespace RichText
{
struct Weft_LineBreakingRules : System::Object
{
    using CharacterSet = System::Collections::Generic::Dictionary<int32_t, char16_t>;
    CharacterSet* leadingCharacters;
    CharacterSet* followingCharacters;
};

struct Weft_Settings : SedgeEngine::ScriptableObject
{
    bool wordWrappingDefault;
    bool kerningDefault;
    bool extraPaddingDefault;
    bool tintAllSpritesDefault;
    bool parseControlCharactersDefault = true;
    bool raycastTargetDefault = true;
    bool fetchFontFeaturesAtRuntime = true;
    int32_t missingGlyphCodePointValue;
    bool suppressWarnings;
    Weft_FontAsset* defaultFont;
    System::String* fontResourcePath;
    // What a new text starts with when the asset does not say: the component's own defaults.
    float defaultPointSize = 36;
    float autoSizeMinRatio = 0.5f;
    float autoSizeMaxRatio = 2;
    SedgeEngine::Vector2 worldTextDefaultSize{20, 5};
    SedgeEngine::Vector2 canvasTextDefaultSize{200, 50};
    bool autoSizeContainerDefault;
    System::Collections::Generic::List<Weft_FontAsset*>* globalFallbackFonts;
    bool matchMaterialPresetForFallbacks;
    Weft_SpriteAsset* defaultSprites;
    System::String* spriteResourcePath;
    System::String* gradientResourcePath;
    int32_t integerOptionValue;
    Weft_StyleSheet* defaultStyles;
    SedgeEngine::TextAsset* leadingCharactersFile;
    SedgeEngine::TextAsset* followingCharactersFile;
    Weft_LineBreakingRules* lineBreakingRulesValue;

    // Where the settings asset lives in the resources.
    static constexpr char kSettingsPath[] = "RichText Settings";
    // Drawn for a character no font has when the settings name none.
    static constexpr int32_t kDefaultMissingGlyph = 0x25A1;

    static inline Weft_Settings* loadedInstance;

    static const char* packageVersion() { return "1.0.0"; }
    static Weft_Settings* instance();
    static Weft_Settings* loadDefaultSettings();
    static Weft_Settings* getSettings() { return instance(); }
    static Weft_FontAsset* getDefaultFont();
    static Weft_SpriteAsset* getDefaultSprites();
    static Weft_StyleSheet* getDefaultStyles();

    // The code point shown for a missing character (0 stored means U+25A1).
    static int32_t missingGlyphCodePoint();
    static void setMissingGlyphCodePoint(int32_t value) { settingsOrRaise()->missingGlyphCodePointValue = value; }
    static int32_t integerOption() { return settingsOrRaise()->integerOptionValue; }
    static void setIntegerOption(int32_t value) { settingsOrRaise()->integerOptionValue = value; }
    static Weft_LineBreakingRules* lineBreakingRules();
    static void loadLineBreakingRules();
    // Each unit of the text once, in order.
    static Weft_LineBreakingRules::CharacterSet* characterSetOf(System::String* text);

    // The resource path of a name written in markup, inside `folder`; null
    // for a name that would leave the folder (parent steps, absolute or
    // drive paths, backslashes, control characters) or is empty.
    static System::String* resourcePathFor(System::String* folder, System::String* name);

    // Tests install a settings object of their own, or none.
    static void setInstanceForTests(Weft_Settings* settings) { loadedInstance = settings; }

private:
    static Weft_Settings* settingsOrRaise();
};

void RegisterSettings(sr::Image* image);
}  // namespace RichText
