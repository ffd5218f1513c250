// Set-up and small questions of a text component: the defaults a new
// component takes from the global settings, the typeface of a font weight,
// and the laid-out characters as a string.
#include "Packages/UI/RichText/Assets.h"
#include "Packages/UI/RichText/FontAsset.h"
#include "Packages/UI/RichText/Settings.h"
#include "Packages/UI/RichText/TextComponent.h"

namespace RichText
{
// Goes ahead only for a component whose text is still null or that is flagged as awaiting
// defaults, so values set on a finished component are not overwritten. Without settings the flag
// stays as it was, and a later call can still apply them.
void Weft_Text::applyDefaultSettings(bool worldSpace)
{
    if (text != nullptr && !awaitingDefaults)
        return;
    Weft_Settings* settings = Weft_Settings::getSettings();
    if (settings == nullptr)
        return;
    if (settings->autoSizeContainerDefault)
        fitRectToTextValue = true;
    else
    {
        rectTransformCache = get_rectTransform();
        const SedgeEngine::Vector2 size = worldSpace ? settings->worldTextDefaultSize : settings->canvasTextDefaultSize;
        if (SedgeEngine::Object::op_Implicit(rectTransformCache))
            rectTransformCache->set_sizeDelta(size);
    }
    wordWrap = settings->wordWrappingDefault;
    kerning = settings->kerningDefault;
    extraPadding = settings->extraPaddingDefault;
    tintSprites = settings->tintAllSpritesDefault;
    escapesEnabled = settings->parseControlCharactersDefault;
    // The size must be set before the two limits, which are multiples of it: a default of 36 with
    // ratios 0.5 and 2 gives limits of 18 and 72.
    fontSize = baseFontSize = settings->defaultPointSize;
    autoSizeMin = fontSize * settings->autoSizeMinRatio;
    autoSizeMax = fontSize * settings->autoSizeMaxRatio;
    awaitingDefaults = false;
    set_receivesRaycasts(settings->raycastTargetDefault);
}

Weft_FontAsset* Weft_Text::fontAssetForWeight(int32_t weight)
{
    const bool italic = ((activeStyle | fontStyle) & 2) != 0;
    if (activeFontAsset == nullptr || activeFontAsset->weightTypefaces == nullptr)
        sr::RaiseNullReference();
    // Integer division maps a range of weights to one slot: 400 and 450 both give 4. The typeface
    // found there is returned without a null test.
    const int32_t index = weight / 100;
    if (index < 0 || index >= activeFontAsset->weightTypefaces->get_Length())
        sr::Raise<System::IndexOutOfRangeException>();
    const Weft_FontWeightPair& pair = (*activeFontAsset->weightTypefaces)[index];
    return italic ? pair.italicTypeface : pair.regularTypeface;
}

System::String* Weft_Text::laidOutText()
{
    if (textInfoValue == nullptr || textInfoValue->characterInfo == nullptr)
        return sr::EmptyString();
    const int32_t count = textInfoValue->characterCount;
    // The string has characterCount units, with a negative count taken as zero. Should the array
    // be shorter, the loop stops at its end and the remaining units stay zero.
    std::u16string units(static_cast<size_t>(std::max(count, 0)), u'\0');
    for (int32_t i = 0; i < count && i < textInfoValue->characterInfo->get_Length(); ++i)
        units[static_cast<size_t>(i)] = (*textInfoValue->characterInfo)[i].character;
    return sr::NewString(units.data(), static_cast<int32_t>(units.size()));
}
}  // namespace RichText
