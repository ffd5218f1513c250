/*
 * Loads the package's settings asset on first use, caches it in loadedInstance and answers queries
 * for its defaults. Getters for the default assets return null when there are no settings, while
 * those that need a value raise a null reference. Line-breaking rules are built from two text
 * files on first request and kept on the settings object. A separate helper checks resource names
 * before joining them to a folder.
 */
#include "Packages/UI/RichText/Settings.h"

#include <string_view>

#include "Packages/UI/RichText/FontAsset.h"
#include "Packages/UI/RichText/CharUtilities.h"
#include "Packages/UI/RichText/RichTextComponent.h"

namespace RichText
{
namespace
{
Weft_Settings* LoadAsset()
{
    return SedgeEngine::Resources::Load<Weft_Settings>(sr::Str(Weft_Settings::kSettingsPath));
}
}  // namespace

Weft_Settings* Weft_Settings::instance()
{
    // Only a successful load is remembered: while the asset is missing, every call tries to load
    // it again.
    if (loadedInstance == nullptr)
        loadedInstance = LoadAsset();
    return loadedInstance;
}

Weft_Settings* Weft_Settings::loadDefaultSettings()
{
    if (loadedInstance == nullptr)
        if (Weft_Settings* loaded = LoadAsset())
            loadedInstance = loaded;
    return loadedInstance;
}

// For callers that cannot go on without settings; the getters that tolerate their absence use
// instance() directly.
Weft_Settings* Weft_Settings::settingsOrRaise()
{
    Weft_Settings* s = instance();
    if (s == nullptr)
        sr::RaiseNullReference();
    return s;
}

Weft_FontAsset* Weft_Settings::getDefaultFont()
{
    Weft_Settings* s = instance();
    return s == nullptr ? nullptr : s->defaultFont;
}

Weft_SpriteAsset* Weft_Settings::getDefaultSprites()
{
    Weft_Settings* s = instance();
    return s == nullptr ? nullptr : s->defaultSprites;
}

Weft_StyleSheet* Weft_Settings::getDefaultStyles()
{
    Weft_Settings* s = instance();
    return s == nullptr ? nullptr : s->defaultStyles;
}

int32_t Weft_Settings::missingGlyphCodePoint()
{
    const int32_t stored = settingsOrRaise()->missingGlyphCodePointValue;
    // A stored 0 counts as unset and selects the default code point.
    return stored == 0 ? kDefaultMissingGlyph : stored;
}

Weft_LineBreakingRules* Weft_Settings::lineBreakingRules()
{
    Weft_Settings* s = settingsOrRaise();
    // Parses the files once; later calls return the same object.
    if (s->lineBreakingRulesValue == nullptr)
        loadLineBreakingRules();
    return s->lineBreakingRulesValue;
}

// Key and value are the same UTF-16 unit, and TryAdd lets a repeated character pass without an
// error. A character outside the basic plane is stored as its two surrogate halves.
Weft_LineBreakingRules::CharacterSet* Weft_Settings::characterSetOf(System::String* text)
{
    auto* set = sr::New<Weft_LineBreakingRules::CharacterSet>();
    for (char16_t u : UnitsOf(text))
        set->TryAdd(u, u);
    return set;
}

// Calling this again rereads both files and replaces the sets inside the existing rules object, so
// holders of that object see the new sets.
void Weft_Settings::loadLineBreakingRules()
{
    Weft_Settings* s = instance();
    if (s == nullptr)
        return;
    // Tested before the rules object is created. Otherwise a raise would leave empty rules cached,
    // and lineBreakingRules() would return them from then on.
    if (s->leadingCharactersFile == nullptr || s->followingCharactersFile == nullptr)
        sr::RaiseNullReference();
    if (s->lineBreakingRulesValue == nullptr)
        s->lineBreakingRulesValue = sr::New<Weft_LineBreakingRules>();
    s->lineBreakingRulesValue->leadingCharacters = characterSetOf(s->leadingCharactersFile->get_text());
    s->lineBreakingRulesValue->followingCharacters = characterSetOf(s->followingCharactersFile->get_text());
}

// Returns folder and name joined, or null for a name that is empty, absolute or could lead out of
// the folder. No separator is inserted, so the folder must bring its own: "Fonts/" with
// "Icons/star" gives "Fonts/Icons/star".
System::String* Weft_Settings::resourcePathFor(System::String* folder, System::String* name)
{
    const std::u16string_view n = UnitsOf(name);
    if (n.empty() || n.front() == u'/' || n.find(u'\\') != n.npos || n.find(u':') != n.npos)
        return nullptr;
    // Control characters are refused; letters beyond ASCII pass.
    for (char16_t u : n)
        if (u < 0x20 || u == 0x7F)
            return nullptr;
    // No step of the name may be "." or "..", nor empty.
    size_t start = 0;
    // The comparison includes n.size() so that a trailing slash is caught: for "a/" the second
    // step starts at 2, is empty, and the name is refused. For "a" the next start is 2, past the
    // size of 1, and the loop ends.
    while (start <= n.size())
    {
        const size_t end = std::min(n.find(u'/', start), n.size());
        const std::u16string_view step = n.substr(start, end - start);
        if (step.empty() || step == u"." || step == u"..")
            return nullptr;
        start = end + 1;
    }
    return System::String::Concat(folder == nullptr ? sr::EmptyString() : folder, name);
}

void RegisterSettings(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    // Guards this function by itself, so it can also be called apart from RegisterRichText without
    // defining the classes twice.
    s_Registered = true;
    sr::DefineClass<Weft_LineBreakingRules, System::Object>(image, kNamespace, "Weft_LineBreakingRules")
        .Field("leadingCharacters", &Weft_LineBreakingRules::leadingCharacters)
        .Field("followingCharacters", &Weft_LineBreakingRules::followingCharacters);
    using S = Weft_Settings;
    // Some registered names differ from their members, such as missingGlyphCodePoint for
    // missingGlyphCodePointValue. The line-breaking rules are marked as not serialized, since they
    // are rebuilt from the two character files.
    sr::DefineClass<S, SedgeEngine::ScriptableObject>(image, kNamespace, "Weft_Settings")
        .Field("wordWrappingDefault", &S::wordWrappingDefault)
        .Field("kerningDefault", &S::kerningDefault)
        .Field("extraPaddingDefault", &S::extraPaddingDefault)
        .Field("tintAllSpritesDefault", &S::tintAllSpritesDefault)
        .Field("parseControlCharactersDefault", &S::parseControlCharactersDefault)
        .Field("raycastTargetDefault", &S::raycastTargetDefault)
        .Field("fetchFontFeaturesAtRuntime", &S::fetchFontFeaturesAtRuntime)
        .Field("missingGlyphCodePoint", &S::missingGlyphCodePointValue)
        .Field("suppressWarnings", &S::suppressWarnings)
        .Field("defaultFont", &S::defaultFont)
        .Field("fontResourcePath", &S::fontResourcePath)
        .Field("defaultPointSize", &S::defaultPointSize)
        .Field("autoSizeMinRatio", &S::autoSizeMinRatio)
        .Field("autoSizeMaxRatio", &S::autoSizeMaxRatio)
        .Field("worldTextDefaultSize", &S::worldTextDefaultSize)
        .Field("canvasTextDefaultSize", &S::canvasTextDefaultSize)
        .Field("autoSizeContainerDefault", &S::autoSizeContainerDefault)
        .Field("globalFallbackFonts", &S::globalFallbackFonts)
        .Field("matchMaterialPresetForFallbacks", &S::matchMaterialPresetForFallbacks)
        .Field("defaultSprites", &S::defaultSprites)
        .Field("spriteResourcePath", &S::spriteResourcePath)
        .Field("gradientResourcePath", &S::gradientResourcePath)
        .Field("integerOption", &S::integerOptionValue)
        .Field("defaultStyles", &S::defaultStyles)
        .Field("leadingCharactersFile", &S::leadingCharactersFile)
        .Field("followingCharactersFile", &S::followingCharactersFile)
        .Field("lineBreakingRules", &S::lineBreakingRulesValue, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .StaticField("loadedInstance", &S::loadedInstance, sr::kFieldPrivate);
}
}  // namespace RichText
