// The markup tag parser: one tag from the code-point buffer, recognised by the
// hash of its name, applied to the values in effect for the characters that
// follow. A tag it does not accept changes nothing but the tag scratch arrays,
// and the caller lays the '<' out as text.
#include <algorithm>
#include <cmath>
#include <string>

#include "Packages/UI/RichText/Assets.h"
#include "Packages/UI/RichText/FontAsset.h"
#include "Packages/UI/RichText/MarkupValues.h"
#include "Packages/UI/RichText/Settings.h"
#include "Packages/UI/RichText/TextComponent.h"
#include "Packages/UI/RichText/SpriteAnimator.h"
#include "Packages/UI/RichText/TextInfo.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/Resources.h"

namespace RichText
{
namespace
{
constexpr int32_t H(std::u16string_view s)
{
    uint32_t h = 0;
    for (char16_t c : s)
        h = h * 7u + c;
    return static_cast<int32_t>(h);
}
constexpr int32_t V(std::u16string_view s)
{
    uint32_t h = 0;
    for (char16_t c : s)
        h = (h * 33u) ^ c;
    return static_cast<int32_t>(h);
}
static_assert(H(u"size") == 45545 && H(u"/b") == 427 && V(u"red") == 125395 && V(u"left") == 3774683);
static_assert(H(u"/noparse") == 53822163 && H(u"font-weight") == -330774850 && V(u"purple") == -36881330);

constexpr float kNoValue = Weft_MarkupValues::kNoValue;

struct NamedColor
{
    int32_t hash;
    SedgeEngine::Color32 color;
};
constexpr NamedColor kNamedColors[] = {
    {V(u"red"), {255, 0, 0, 255}},
    {V(u"green"), {0, 255, 0, 255}},
    {V(u"blue"), {0, 0, 255, 255}},
    {V(u"black"), {0, 0, 0, 255}},
    {V(u"white"), {255, 255, 255, 255}},
    {V(u"yellow"), {255, 235, 4, 255}},
    {V(u"orange"), {255, 128, 0, 255}},
    {V(u"purple"), {160, 32, 240, 255}},
};

bool NamedAlignment(int32_t hash, int32_t& code)
{
    switch (hash)
    {
    case V(u"left"): code = kAlignLeft; return true;
    case V(u"center"): code = kAlignCenter; return true;
    case V(u"right"): code = kAlignRight; return true;
    case V(u"justified"): code = kAlignJustified; return true;
    case V(u"flush"): code = kAlignFlush; return true;
    default: return false;
    }
}

// A text holds a fixed number of materials; a tag naming one more is refused, never raised.
bool RoomFor(MaterialReference::Lookup* lookup, SedgeEngine::Material* material)
{
    return SedgeEngine::Object::op_Implicit(material) &&
           (lookup->get_Count() < MaterialReference::kMaxEntries || lookup->ContainsKey(material->GetInstanceID()));
}

int32_t CountListValues(sr::Array<char16_t>* chars, int32_t start, int32_t length)
{
    int32_t count = 1;
    for (int32_t i = start; i < start + length; ++i)
        if ((*chars)[i] == u',')
            ++count;
    return count;
}
// The largest length a tag may set. Past it, a line of such lengths or a glyph
// of such a size can add up past a float's range: geometry at infinity.
constexpr float kLargestTagLength = 1e30f;

bool FitsTheLayout(float length) { return std::fabs(length) <= kLargestTagLength; }
}  // namespace

int32_t Weft_Text::nameHashOf(std::u16string_view name) { return H(name); }

float Weft_Text::unitValue(float v, Weft_TagUnit unit, float reference) const
{
    const float s = orthographic ? 1.0f : 0.1f;
    switch (unit)
    {
    case Weft_TagUnit::FontUnits: return v * s * activeFontSize;
    case Weft_TagUnit::Percentage: return v * reference / 100.0f;
    default: return v * s;
    }
}

SedgeEngine::Color32 Weft_Text::attributeColor(const Weft_TagAttribute& a) const
{
    if (a.valueLength != 7 && a.valueLength != 9)
        return Weft_MarkupValues::white32;
    return Weft_MarkupValues::hexRangeToColor32(tagCharacters, a.valueStartIndex, a.valueLength);
}

void Weft_Text::recomputeFontScale()
{
    if (activeFontAsset == nullptr)
        return;
    const SedgeEngine::TextCore::FaceInfo& face = activeFontAsset->faceInfo;
    if (face.get_pointSize() <= 0)
        return;
    fontScale = activeFontSize / static_cast<float>(face.get_pointSize()) * face.get_scale() * (orthographic ? 1.0f : 0.1f);
}

void Weft_Text::resetTagState()
{
    tagStateEpoch = ++tagStateVersions;
    activeStyle = fontStyle;
    styleTagCounters.clear();
    activeFontSize = fontSize;
    sizeStack.setBase(fontSize);
    activeFontWeight = fontWeight;
    weightStack.setBase(fontWeight);
    activeAlignment = alignment;
    alignStack.setBase(alignment);
    tagColor = vertexColor32;
    colorStack.setBase(tagColor);
    underlineColorStack.setBase(tagColor);
    strikethroughColorStack.setBase(tagColor);
    highlightColorStack.setBase(tagColor);
    gradientTagStack.setBase(nullptr);
    gradientTagAsset = nullptr;
    actionStack.setBase(0);
    indentStack.setBase(0);
    baselineOffsetStack.setBase(0);
    baselineOffset = 0;
    scriptScale = 1;
    activeFontAsset = fontAsset;
    activeMaterialIndex = 0;
    materialStack.setBase((*materialReferences)[0]);
    tagIndent = tagLineIndent = tagCharacterSpacing = tagMonospace = penX = 0;
    tagLineHeight = kLineHeightUnset;
    tagWidth = -1;
    activeMarginLeft = activeMarginRight = 0;
    noBreakActive = rawTextActive = tagTransformActive = pageBreakPending = false;
    elementKind = 0;
    recomputeFontScale();
}

bool Weft_Text::parseTag(sr::Array<Weft_SourceCodePoint>* buffer, int32_t startIndex, int32_t& endIndex)
{
    tagStateEpoch = ++tagStateVersions;
    if (buffer == nullptr)
        sr::RaiseNullReference();
    endIndex = startIndex;
    Weft_TagAttribute* attrs = tagAttributes->data();
    char16_t* chars = tagCharacters->data();
    attrs[0] = Weft_TagAttribute{};
    for (int32_t k = 1; k < kTagAttributeCount; ++k)
        attrs[k].nameHash = 0;
    int32_t entry = 0;
    enum Mode { kName, kValue, kAfterValue } mode = kName;
    Weft_TagValueType valueType = Weft_TagValueType::None;
    bool spaceSeen = false;
    int32_t i = 0;
    // Moves to the next entry; a tag with more attributes than the table holds is refused.
    auto nextEntry = [&]() {
        if (entry + 1 >= kTagAttributeCount)
            return false;
        attrs[++entry] = Weft_TagAttribute{};
        return true;
    };
    bool closed = false;
    const int32_t bufferLength = buffer->get_Length();
    for (; startIndex + i < bufferLength; ++i)
    {
        const int32_t c = (*buffer)[startIndex + i].codePoint;
        if (c == 0 || i >= kTagCharacterLength || c == '<')
            return false;
        if (c == '>')
        {
            closed = true;
            break;
        }
        chars[i] = static_cast<char16_t>(c);
        bool toStep4 = true;
        if (mode == kValue)
        {
            Weft_TagAttribute& a = attrs[entry];
            switch (valueType)
            {
            case Weft_TagValueType::None:
                if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')
                {
                    valueType = a.valueType = Weft_TagValueType::Number;
                    a.valueStartIndex = i;
                    a.valueLength = 1;
                    a.unitType = Weft_TagUnit::Pixels;
                    toStep4 = false;
                }
                else if (c == '"')
                {
                    valueType = a.valueType = Weft_TagValueType::String;
                    a.valueStartIndex = i + 1;
                    a.valueLength = 0;
                    toStep4 = false;
                }
                else if (c == '#')
                {
                    valueType = a.valueType = Weft_TagValueType::Color;
                    a.valueStartIndex = i;
                    a.valueLength = 1;
                    toStep4 = false;
                }
                else
                {
                    valueType = a.valueType = Weft_TagValueType::String;
                    a.valueStartIndex = i;
                    a.valueHash = static_cast<int32_t>((static_cast<uint32_t>(a.valueHash) * 33u) ^ static_cast<uint32_t>(c));
                    a.valueLength = 1;
                }
                break;
            case Weft_TagValueType::Number:
            case Weft_TagValueType::Color:
                if (c == ' ' || (valueType == Weft_TagValueType::Number && (c == 'p' || c == 'e' || c == '%')))
                {
                    a.unitType = c == 'e' && valueType == Weft_TagValueType::Number ? Weft_TagUnit::FontUnits
                                 : c == '%' && valueType == Weft_TagValueType::Number ? Weft_TagUnit::Percentage
                                                                            : Weft_TagUnit::Pixels;
                    if (!nextEntry())
                        return false;
                    valueType = Weft_TagValueType::None;
                    mode = kAfterValue;
                }
                else
                    ++a.valueLength;
                break;
            case Weft_TagValueType::String:
                if (c == '"')
                {
                    if (!nextEntry())
                        return false;
                    valueType = Weft_TagValueType::None;
                    mode = kAfterValue;
                    toStep4 = false;
                }
                else
                {
                    a.valueHash = static_cast<int32_t>((static_cast<uint32_t>(a.valueHash) * 33u) ^ static_cast<uint32_t>(c));
                    ++a.valueLength;
                }
                break;
            default: break;
            }
        }
        if (!toStep4)
            continue;
        if (c == '=')
            mode = kValue;
        if (mode == kName && c == ' ')
        {
            if (spaceSeen)
                return false;
            if (!nextEntry())
                return false;
            valueType = Weft_TagValueType::None;
            spaceSeen = true;
        }
        else if (mode == kAfterValue)
        {
            if (c == ' ')
                mode = kName;
        }
        else if (mode == kName)
            attrs[entry].nameHash = static_cast<int32_t>(static_cast<uint32_t>(attrs[entry].nameHash) * 7u + static_cast<uint32_t>(c));
    }
    if (!closed)
        return false;
    endIndex = startIndex + i;
    chars[i] = 0;
    const int32_t tagLength = i;
    const int32_t name = attrs[0].nameHash;

    if (rawTextActive)
    {
        if (name != H(u"/noparse") && name != H(u"/NOPARSE"))
            return false;
        rawTextActive = false;
        return true;
    }
    if (chars[0] == u'#' && (tagLength == 4 || tagLength == 5 || tagLength == 7 || tagLength == 9))
    {
        tagColor = Weft_MarkupValues::hexToColor32(tagCharacters, tagLength);
        colorStack.addIfRoom(tagColor);
        return true;
    }

    const Weft_TagAttribute& a0 = attrs[0];
    const float s = orthographic ? 1.0f : 0.1f;
    auto number = [&](const Weft_TagAttribute& a) { return Weft_MarkupValues::parseFloat(tagCharacters, a.valueStartIndex, a.valueLength); };
    auto clearFlag = [&](int32_t flag) {
        if ((fontStyle & flag) == 0 && styleTagCounters.pop(flag) == 0)
            activeStyle &= ~flag;
    };
    auto minAlpha = [&](SedgeEngine::Color32 c) {
        c.a = std::min(c.a, tagColor.a);
        return c;
    };
    auto marginReference = [&]() { return marginWidth - (tagWidth != -1 ? tagWidth : 0); };
    const SedgeEngine::TextCore::FaceInfo* face = activeFontAsset != nullptr ? &activeFontAsset->faceInfo : nullptr;

    switch (name)
    {
    case H(u"/noparse"):
    case H(u"/NOPARSE"): rawTextActive = false; return true;
    case H(u"noparse"):
    case H(u"NOPARSE"): rawTextActive = true; return true;
    case H(u"b"):
    case H(u"B"):
        activeStyle |= kStyleBold;
        styleTagCounters.push(kStyleBold);
        activeFontWeight = 700;
        return true;
    case H(u"/b"):
    case H(u"/B"):
        if ((fontStyle & kStyleBold) == 0 && styleTagCounters.pop(kStyleBold) == 0)
        {
            activeStyle &= ~kStyleBold;
            activeFontWeight = weightStack.peek();
        }
        return true;
    case H(u"i"):
    case H(u"I"):
        activeStyle |= kStyleItalic;
        styleTagCounters.push(kStyleItalic);
        return true;
    case H(u"/i"):
    case H(u"/I"): clearFlag(kStyleItalic); return true;
    case H(u"u"):
    case H(u"U"):
    case H(u"s"):
    case H(u"S"):
    {
        const bool underline = name == H(u"u") || name == H(u"U");
        const int32_t flag = underline ? kStyleUnderline : kStyleStrikethrough;
        activeStyle |= flag;
        styleTagCounters.push(flag);
        SedgeEngine::Color32 color = tagColor;
        if (attrs[1].nameHash == H(u"color") || attrs[1].nameHash == H(u"COLOR"))
            color = minAlpha(attributeColor(attrs[1]));
        (underline ? underlineColor : strikethroughColor) = color;
        (underline ? underlineColorStack : strikethroughColorStack).addIfRoom(color);
        return true;
    }
    case H(u"/u"):
    case H(u"/U"):
        if ((fontStyle & kStyleUnderline) == 0)
        {
            underlineColor = underlineColorStack.removeTop();
            clearFlag(kStyleUnderline);
        }
        return true;
    case H(u"/s"):
    case H(u"/S"): clearFlag(kStyleStrikethrough); return true;
    case H(u"mark"):
    case H(u"MARK"):
    {
        SedgeEngine::Vector4 padding = highlightPadding;
        for (int32_t k = 0; k < kTagAttributeCount && attrs[k].nameHash != 0; ++k)
        {
            if (attrs[k].nameHash != H(u"padding"))
                continue;
            if (CountListValues(tagCharacters, attrs[k].valueStartIndex, attrs[k].valueLength) != 4)
                return false;
            if (Weft_MarkupValues::parseFloatList(tagCharacters, attrs[k].valueStartIndex, attrs[k].valueLength, tagNumberList) != 4)
                return false;
            padding = {(*tagNumberList)[0], (*tagNumberList)[1], (*tagNumberList)[2], (*tagNumberList)[3]};
        }
        activeStyle |= kStyleHighlight;
        styleTagCounters.push(kStyleHighlight);
        highlightColor = minAlpha(attributeColor(a0));
        highlightColorStack.addIfRoom(highlightColor);
        highlightPadding = padding;
        return true;
    }
    case H(u"/mark"):
    case H(u"/MARK"):
        if ((fontStyle & kStyleHighlight) == 0)
        {
            highlightColor = highlightColorStack.removeTop();
            clearFlag(kStyleHighlight);
        }
        return true;
    case H(u"sup"):
    case H(u"SUP"):
    case H(u"sub"):
    case H(u"SUB"):
    {
        const bool sup = name == H(u"sup") || name == H(u"SUP");
        float f = face == nullptr ? 1.0f : sup ? superscriptScale(*face) : subscriptScale(*face);
        if (!(f > 0))
            f = 1;
        const float shift = face == nullptr ? 0.0f : sup ? superscriptShift(*face) : subscriptShift(*face);
        scriptScale *= f;
        baselineOffsetStack.push(baselineOffset);
        baselineOffset += shift * fontScale * scriptScale;
        const int32_t flag = sup ? kStyleSuperscript : kStyleSubscript;
        styleTagCounters.push(flag);
        activeStyle |= flag;
        return true;
    }
    case H(u"/sup"):
    case H(u"/SUP"):
    case H(u"/sub"):
    case H(u"/SUB"):
    {
        const bool sup = name == H(u"/sup") || name == H(u"/SUP");
        const int32_t flag = sup ? kStyleSuperscript : kStyleSubscript;
        if ((activeStyle & flag) == 0)
            return true;
        if (scriptScale < 1)
        {
            float f = face == nullptr ? 1.0f : sup ? superscriptScale(*face) : subscriptScale(*face);
            if (!(f > 0))
                f = 1;
            baselineOffset = baselineOffsetStack.pop();
            scriptScale /= f;
        }
        if (styleTagCounters.pop(flag) == 0)
            activeStyle &= ~flag;
        return true;
    }
    case H(u"lowercase"):
    case H(u"LOWERCASE"): activeStyle |= kStyleLowerCase; return true;
    case H(u"uppercase"):
    case H(u"UPPERCASE"):
    case H(u"allcaps"):
    case H(u"ALLCAPS"): activeStyle |= kStyleUpperCase; return true;
    case H(u"smallcaps"):
    case H(u"SMALLCAPS"): activeStyle |= kStyleSmallCaps; return true;
    case H(u"/lowercase"):
    case H(u"/LOWERCASE"):
        if ((fontStyle & kStyleLowerCase) == 0)
            activeStyle &= ~kStyleLowerCase;
        return true;
    case H(u"/uppercase"):
    case H(u"/UPPERCASE"):
    case H(u"/allcaps"):
    case H(u"/ALLCAPS"):
        if ((fontStyle & kStyleUpperCase) == 0)
            activeStyle &= ~kStyleUpperCase;
        return true;
    case H(u"/smallcaps"):
    case H(u"/SMALLCAPS"):
        if ((fontStyle & kStyleSmallCaps) == 0)
            activeStyle &= ~kStyleSmallCaps;
        return true;
    case H(u"size"):
    case H(u"SIZE"):
    {
        const float v = number(a0);
        if (v == kNoValue)
            return false;
        float size = v;
        if (a0.unitType == Weft_TagUnit::Percentage)
            size = v * fontSize / 100.0f;
        else if (a0.unitType == Weft_TagUnit::FontUnits)
            size = v * fontSize;
        else if (chars[5] == u'-' || chars[5] == u'+')
            size = v + fontSize;
        if (!FitsTheLayout(size))
            return false;
        activeFontSize = size;
        sizeStack.addIfRoom(size);
        recomputeFontScale();
        return true;
    }
    case H(u"/size"):
    case H(u"/SIZE"):
        activeFontSize = sizeStack.removeTop();
        recomputeFontScale();
        return true;
    case H(u"font-weight"):
    case H(u"FONT-WEIGHT"):
    {
        const float v = number(a0);
        if (v == kNoValue)
            return false;
        const float t = std::trunc(v);
        if (t >= 100 && t <= 900 && std::fmod(t, 100.0f) == 0)
            activeFontWeight = static_cast<int32_t>(t);
        weightStack.addIfRoom(activeFontWeight);
        return true;
    }
    case H(u"/font-weight"):
    case H(u"/FONT-WEIGHT"):
        weightStack.removeTop();
        activeFontWeight = activeStyle == kStyleBold ? 700 : weightStack.peek();
        return true;
    case H(u"font"):
    case H(u"FONT"):
    {
        if (a0.valueHash == V(u"default") || a0.valueHash == V(u"Default"))
        {
            const MaterialReference& r = (*materialReferences)[0];
            activeFontAsset = r.fontAsset;
            activeMaterial = r.material;
            activeMaterialIndex = 0;
            recomputeFontScale();
            materialStack.addIfRoom(r);
            return true;
        }
        if (a0.valueLength <= 0)
            return false;
        System::String* fontName = sr::NewString(chars + a0.valueStartIndex, a0.valueLength);
        Weft_FontAsset* font = nullptr;
        if (!Weft_ReferenceRegistry::lookupFontAsset(fontName, font))
        {
            Weft_Settings* settings = Weft_Settings::getSettings();
            System::String* path = settings == nullptr ? nullptr : Weft_Settings::resourcePathFor(settings->fontResourcePath, fontName);
            font = path == nullptr ? nullptr : SedgeEngine::Resources::Load<Weft_FontAsset>(path);
            if (font == nullptr)
                return false;
            Weft_ReferenceRegistry::registerFontAsset(font);
        }
        Material* material = font->material;
        if (attrs[1].nameHash != 0 || attrs[1].valueLength != 0)
        {
            if (attrs[1].nameHash != H(u"material") && attrs[1].nameHash != H(u"MATERIAL"))
                return false;
            System::String* materialName = sr::NewString(chars + attrs[1].valueStartIndex, std::max(attrs[1].valueLength, 0));
            if (!Weft_ReferenceRegistry::lookupMaterial(materialName, material))
            {
                Weft_Settings* settings = Weft_Settings::getSettings();
                System::String* path = settings == nullptr ? nullptr : Weft_Settings::resourcePathFor(settings->fontResourcePath, materialName);
                material = path == nullptr ? nullptr : SedgeEngine::Resources::Load<Material>(path);
                if (material == nullptr)
                    return false;
                Weft_ReferenceRegistry::registerMaterial(materialName, material);
            }
        }
        if (!RoomFor(materialIndexByKey, material))
            return false;
        const int32_t index = MaterialReference::addFontEntry(material, font, materialReferences, materialIndexByKey);
        if (index < 0)
            return false;
        activeMaterial = material;
        activeMaterialIndex = index;
        materialStack.addIfRoom((*materialReferences)[index]);
        activeFontAsset = font;
        recomputeFontScale();
        return true;
    }
    case H(u"/font"):
    case H(u"/FONT"):
    {
        const MaterialReference r = materialStack.removeTop();
        activeFontAsset = r.fontAsset;
        activeMaterial = r.material;
        activeMaterialIndex = r.entryIndex;
        recomputeFontScale();
        return true;
    }
    case H(u"material"):
    case H(u"MATERIAL"):
    {
        if (a0.valueHash == V(u"default") || a0.valueHash == V(u"Default"))
        {
            activeMaterial = (*materialReferences)[0].material;
            activeMaterialIndex = 0;
            materialStack.addIfRoom((*materialReferences)[0]);
            return true;
        }
        if (a0.valueLength <= 0)
            return false;
        System::String* materialName = sr::NewString(chars + a0.valueStartIndex, a0.valueLength);
        Material* material = nullptr;
        if (!Weft_ReferenceRegistry::lookupMaterial(materialName, material))
        {
            Weft_Settings* settings = Weft_Settings::getSettings();
            System::String* path = settings == nullptr ? nullptr : Weft_Settings::resourcePathFor(settings->fontResourcePath, materialName);
            material = path == nullptr ? nullptr : SedgeEngine::Resources::Load<Material>(path);
            if (material == nullptr)
                return false;
            Weft_ReferenceRegistry::registerMaterial(materialName, material);
        }
        if (!RoomFor(materialIndexByKey, material))
            return false;
        const int32_t index = MaterialReference::addFontEntry(material, activeFontAsset, materialReferences, materialIndexByKey);
        if (index < 0)
            return false;
        activeMaterial = material;
        activeMaterialIndex = index;
        materialStack.addIfRoom((*materialReferences)[index]);
        return true;
    }
    case H(u"/material"):
    case H(u"/MATERIAL"):
    {
        const MaterialReference r = materialStack.removeTop();
        activeMaterial = r.material;
        activeMaterialIndex = r.entryIndex;
        return true;
    }
    case H(u"gradient"):
    case H(u"GRADIENT"):
    {
        if (a0.valueLength <= 0)
            return false;
        System::String* gradientName = sr::NewString(chars + a0.valueStartIndex, a0.valueLength);
        Weft_ColorGradient* gradient = nullptr;
        if (!Weft_ReferenceRegistry::lookupColorGradient(gradientName, gradient))
        {
            Weft_Settings* settings = Weft_Settings::getSettings();
            System::String* path = settings == nullptr ? nullptr : Weft_Settings::resourcePathFor(settings->gradientResourcePath, gradientName);
            gradient = path == nullptr ? nullptr : SedgeEngine::Resources::Load<Weft_ColorGradient>(path);
            if (gradient == nullptr)
                return false;
            Weft_ReferenceRegistry::registerColorGradient(gradientName, gradient);
        }
        gradientTagAsset = gradient;
        gradientTagStack.addIfRoom(gradient);
        return true;
    }
    case H(u"/gradient"):
    case H(u"/GRADIENT"): gradientTagAsset = gradientTagStack.removeTop(); return true;
    case H(u"sprite"):
    case H(u"SPRITE"): return applySprite(startIndex);
    case H(u"color"):
    case H(u"COLOR"):
    {
        SedgeEngine::Color32 color{};
        if (chars[6] == u'#' && (tagLength == 10 || tagLength == 11 || tagLength == 13 || tagLength == 15))
            color = Weft_MarkupValues::hexToColor32(tagCharacters, tagLength);
        else
        {
            const NamedColor* found = std::find_if(std::begin(kNamedColors), std::end(kNamedColors), [&](const NamedColor& n) { return n.hash == a0.valueHash; });
            if (found == std::end(kNamedColors) || a0.valueType != Weft_TagValueType::String)
                return false;
            color = found->color;
        }
        tagColor = color;
        colorStack.addIfRoom(color);
        return true;
    }
    case H(u"/color"):
    case H(u"/COLOR"): tagColor = colorStack.removeTop(); return true;
    case H(u"alpha"):
    case H(u"ALPHA"):
        if (a0.valueLength != 3 || tagLength < 9)
            return false;
        tagColor.a = static_cast<uint8_t>(Weft_MarkupValues::hexDigitValue(chars[7]) * 16 + Weft_MarkupValues::hexDigitValue(chars[8]));
        return true;
    case H(u"align"):
    case H(u"ALIGN"):
    {
        int32_t code = 0;
        if (!NamedAlignment(a0.valueHash, code))
            return false;
        activeAlignment = code;
        alignStack.addIfRoom(code);
        return true;
    }
    case H(u"/align"):
    case H(u"/ALIGN"): activeAlignment = alignStack.removeTop(); return true;
    case H(u"width"):
    case H(u"WIDTH"):
    {
        const float v = number(a0);
        if (v == kNoValue || a0.unitType == Weft_TagUnit::FontUnits)
            return false;
        const float width = a0.unitType == Weft_TagUnit::Percentage ? v * marginWidth / 100.0f : v * s;
        if (!FitsTheLayout(width))
            return false;
        tagWidth = width;
        return true;
    }
    case H(u"/width"):
    case H(u"/WIDTH"): tagWidth = -1; return true;
    case H(u"pos"):
    case H(u"POS"):
    {
        const float v = number(a0);
        if (v == kNoValue)
            return false;
        const float x = unitValue(v, a0.unitType, marginWidth);
        if (!FitsTheLayout(x))
            return false;
        penX = x;
        return true;
    }
    case H(u"/pos"):
    case H(u"/POS"): return true;
    case H(u"space"):
    case H(u"SPACE"):
    case H(u"voffset"):
    case H(u"VOFFSET"):
    case H(u"cspace"):
    case H(u"CSPACE"):
    case H(u"mspace"):
    case H(u"MSPACE"):
    {
        const float v = number(a0);
        if (v == kNoValue || a0.unitType == Weft_TagUnit::Percentage)
            return false;
        const float value = unitValue(v, a0.unitType, 0);
        const bool space = name == H(u"space") || name == H(u"SPACE");
        if (!FitsTheLayout(value))
            return false;
        if (space)
            penX += value;
        else if (name == H(u"voffset") || name == H(u"VOFFSET"))
            baselineOffset = value;
        else if (name == H(u"cspace") || name == H(u"CSPACE"))
            tagCharacterSpacing = value;
        else
            tagMonospace = value;
        return true;
    }
    case H(u"/voffset"):
    case H(u"/VOFFSET"): baselineOffset = 0; return true;
    case H(u"/cspace"):
    case H(u"/CSPACE"):
        if (!inLayoutWalk)
            return true;
        if (characterCount > 0 && textInfoValue != nullptr && characterCount - 1 < textInfoValue->characterInfo->get_Length())
        {
            penX -= tagCharacterSpacing;
            (*textInfoValue->characterInfo)[characterCount - 1].nextPenX = penX;
        }
        tagCharacterSpacing = 0;
        return true;
    case H(u"/mspace"):
    case H(u"/MSPACE"): tagMonospace = 0; return true;
    case H(u"indent"):
    case H(u"INDENT"):
    {
        const float v = number(a0);
        if (v == kNoValue)
            return false;
        const float indent = unitValue(v, a0.unitType, marginWidth);
        if (!FitsTheLayout(indent))
            return false;
        tagIndent = indent;
        indentStack.addIfRoom(tagIndent);
        penX = tagIndent;
        return true;
    }
    case H(u"/indent"):
    case H(u"/INDENT"): tagIndent = indentStack.removeTop(); return true;
    case H(u"line-indent"):
    case H(u"LINE-INDENT"):
    {
        const float v = number(a0);
        if (v == kNoValue)
            return false;
        const float indent = unitValue(v, a0.unitType, marginWidth);
        if (!FitsTheLayout(indent))
            return false;
        tagLineIndent = indent;
        penX += tagLineIndent;
        return true;
    }
    case H(u"/line-indent"):
    case H(u"/LINE-INDENT"): tagLineIndent = 0; return true;
    case H(u"line-height"):
    case H(u"LINE-HEIGHT"):
    {
        const float v = number(a0);
        if (v == kNoValue || v == 0)
            return false;
        float height = 0;
        if (a0.unitType == Weft_TagUnit::Percentage)
        {
            const float step = fontAsset != nullptr ? lineStep(fontAsset->faceInfo) : 0.0f;
            height = fontScale * (v * step / 100.0f);
        }
        else
            height = unitValue(v, a0.unitType, 0);
        if (!FitsTheLayout(height))
            return false;
        tagLineHeight = height;
        return true;
    }
    case H(u"/line-height"):
    case H(u"/LINE-HEIGHT"): tagLineHeight = kLineHeightUnset; return true;
    case H(u"margin"):
    case H(u"MARGIN"):
    {
        if (a0.valueType == Weft_TagValueType::Number)
        {
            const float v = number(a0);
            if (v == kNoValue)
                return false;
            const float m = unitValue(v, a0.unitType, marginReference());
            if (!FitsTheLayout(m))
                return false;
            activeMarginLeft = activeMarginRight = std::max(0.0f, m);
            return true;
        }
        if (a0.valueType != Weft_TagValueType::None)
            return false;
        for (int32_t k = 1; k < kTagAttributeCount && attrs[k].nameHash != 0; ++k)
        {
            const bool left = attrs[k].nameHash == H(u"left");
            if (!left && attrs[k].nameHash != H(u"right"))
                continue;
            const float v = number(attrs[k]);
            if (v == kNoValue)
                return false;
            float& margin = left ? activeMarginLeft : activeMarginRight;
            if (attrs[k].unitType == Weft_TagUnit::Pixels || attrs[k].unitType == Weft_TagUnit::FontUnits || attrs[k].unitType == Weft_TagUnit::Percentage)
            {
                const float m = unitValue(v, attrs[k].unitType, marginReference());
                if (!FitsTheLayout(m))
                    return false;
                margin = m;
            }
            margin = std::max(0.0f, margin);
        }
        return true;
    }
    case H(u"/margin"):
    case H(u"/MARGIN"): activeMarginLeft = activeMarginRight = 0; return true;
    case H(u"margin-left"):
    case H(u"MARGIN-LEFT"):
    case H(u"margin-right"):
    case H(u"MARGIN-RIGHT"):
    {
        const float v = number(a0);
        if (v == kNoValue)
            return false;
        const float m = unitValue(v, a0.unitType, marginReference());
        if (!FitsTheLayout(m))
            return false;
        (name == H(u"margin-left") || name == H(u"MARGIN-LEFT") ? activeMarginLeft : activeMarginRight) = std::max(0.0f, m);
        return true;
    }
    case H(u"nobr"):
    case H(u"NOBR"): noBreakActive = true; return true;
    case H(u"/nobr"):
    case H(u"/NOBR"): noBreakActive = false; return true;
    case H(u"page"):
    case H(u"PAGE"):
        if (overflow == kOverflowPage)
        {
            penX = tagLineIndent + tagIndent;
            baselineDrop = 0;
            ++currentPage;
            pageBreakPending = true;
        }
        return true;
    case H(u"rotate"):
    case H(u"ROTATE"):
    case H(u"scale"):
    case H(u"SCALE"):
    {
        const float v = number(a0);
        if (v == kNoValue)
            return false;
        const bool rotate = name == H(u"rotate") || name == H(u"ROTATE");
        tagTransform = SedgeEngine::Matrix4x4::TRS(SedgeEngine::Vector3{0, 0, 0},
            rotate ? SedgeEngine::Quaternion::Euler(0, 0, v) : SedgeEngine::Quaternion::get_identity(),
            rotate ? SedgeEngine::Vector3{1, 1, 1} : SedgeEngine::Vector3{v, 1, 1});
        tagTransformActive = true;
        return true;
    }
    case H(u"/rotate"):
    case H(u"/ROTATE"):
    case H(u"/scale"):
    case H(u"/SCALE"): tagTransformActive = false; return true;
    case H(u"link"):
    case H(u"LINK"):
    {
        if (!inLayoutWalk || isMeasuring)
            return true;
        Weft_TextInfo* info = textInfo();
        const int32_t index = info->linkCount;
        if (index >= info->linkInfo->get_Length())
            Weft_TextInfo::resize(info->linkInfo, index + 1);
        Weft_LinkInfo& link = (*info->linkInfo)[index];
        link.textComponent = this;
        link.idHash = a0.valueHash;
        link.textStart = characterCount;
        link.idStart = startIndex + a0.valueStartIndex;
        link.idLength = std::max(a0.valueLength, 0);
        link.storeLinkId(tagCharacters, a0.valueStartIndex, link.idLength);
        return true;
    }
    case H(u"/link"):
    case H(u"/LINK"):
    {
        if (!inLayoutWalk || isMeasuring)
            return true;
        Weft_TextInfo* info = textInfo();
        if (info->linkCount < info->linkInfo->get_Length())
        {
            Weft_LinkInfo& link = (*info->linkInfo)[info->linkCount];
            link.textLength = characterCount - link.textStart;
            ++info->linkCount;
        }
        return true;
    }
    case H(u"action"):
    case H(u"ACTION"):
        if (inLayoutWalk)
        {
            actionStack.addIfRoom(a0.valueHash);
            SedgeEngine::Debug::Log(sr::Str(("Markup action " + std::to_string(a0.valueHash) + " opens at character " + std::to_string(characterCount)).c_str()));
        }
        return true;
    case H(u"/action"):
    case H(u"/ACTION"):
        if (inLayoutWalk)
            SedgeEngine::Debug::Log(sr::Str(("Markup action " + std::to_string(actionStack.currentValue()) + " closes at character " + std::to_string(characterCount - 1)).c_str()));
        actionStack.removeTop();
        return true;
    case H(u"table"):
    case H(u"TABLE"):
    case H(u"td"):
    case H(u"TD"):
    case H(u"th"):
    case H(u"TH"):
    case H(u"tr"):
    case H(u"TR"):
    case H(u"/table"):
    case H(u"/TABLE"):
    case H(u"/td"):
    case H(u"/TD"):
    case H(u"/th"):
    case H(u"/TH"):
    case H(u"/tr"):
    case H(u"/TR"):
    case H(u"/a"): return true;
    default: return false;
    }
}

bool Weft_Text::applySprite(int32_t)
{
    Weft_TagAttribute* attrs = tagAttributes->data();
    const Weft_TagAttribute& a0 = attrs[0];
    taggedSpriteIndex = -1;
    if (a0.valueType > Weft_TagValueType::Number)
    {
        if (a0.valueLength <= 0)
            return false;
        activeSpriteAsset = Weft_SpriteAsset::loadNamed(sr::NewString(tagCharacters->data() + a0.valueStartIndex, a0.valueLength));
    }
    else if (spriteAsset != nullptr)
        activeSpriteAsset = spriteAsset;
    else
    {
        if (defaultSpriteAsset == nullptr)
        {
            Weft_Settings* settings = Weft_Settings::getSettings();
            defaultSpriteAsset = settings == nullptr ? nullptr : settings->defaultSprites;
        }
        activeSpriteAsset = defaultSpriteAsset;
    }
    if (activeSpriteAsset == nullptr)
        return false;
    // An index is refused below 0 as well as past the last sprite.
    auto validIndex = [&](float v) {
        if (v == kNoValue)
            return false;
        auto* characters = activeSpriteAsset->characters();
        const int32_t count = characters == nullptr ? 0 : characters->get_Count();
        return v >= 0 && v <= static_cast<float>(count - 1);
    };
    if (a0.valueType == Weft_TagValueType::Number)
    {
        const float v = Weft_MarkupValues::parseFloat(tagCharacters, a0.valueStartIndex, a0.valueLength);
        if (!validIndex(v))
            return false;
        taggedSpriteIndex = static_cast<int32_t>(v);
    }
    taggedSpriteColor = Weft_MarkupValues::white32;
    tintTaggedSprite = false;
    for (int32_t k = 0; k < kTagAttributeCount && attrs[k].nameHash != 0; ++k)
    {
        const Weft_TagAttribute& a = attrs[k];
        switch (a.nameHash)
        {
        case H(u"sprite"):
        case H(u"SPRITE"): break;
        case H(u"name"):
        case H(u"NAME"):
        {
            int32_t index = -1;
            Weft_SpriteAsset* holder = Weft_SpriteAsset::findSpriteByNameHash(activeSpriteAsset, a.valueHash, true, index);
            if (holder == nullptr || index < 0)
                return false;
            activeSpriteAsset = holder;
            taggedSpriteIndex = index;
            break;
        }
        case H(u"index"):
        case H(u"INDEX"):
        {
            const float v = Weft_MarkupValues::parseFloat(tagCharacters, a.valueStartIndex, a.valueLength);
            if (!validIndex(v))
                return false;
            taggedSpriteIndex = static_cast<int32_t>(v);
            break;
        }
        case H(u"tint"):
        case H(u"TINT"): tintTaggedSprite = Weft_MarkupValues::parseFloat(tagCharacters, a.valueStartIndex, a.valueLength) != 0; break;
        case H(u"color"):
        case H(u"COLOR"): taggedSpriteColor = attributeColor(a); break;
        case H(u"anim"):
        case H(u"ANIM"):
        {
            if (CountListValues(tagCharacters, a.valueStartIndex, a.valueLength) != 3 ||
                Weft_MarkupValues::parseFloatList(tagCharacters, a.valueStartIndex, a.valueLength, tagNumberList) != 3)
                return false;
            const float first = (*tagNumberList)[0];
            if (!validIndex(first))
                return false;
            taggedSpriteIndex = static_cast<int32_t>(first);
            // Met by the layout pass: the sprite of this character plays the range at the rate.
            if (inLayoutWalk && !isMeasuring)
                if (Weft_SpriteAnimator* animator = spriteAnimator(); SedgeEngine::Object::op_Implicit(animator))
                    animator->startSpriteAnimation(characterCount, activeSpriteAsset, taggedSpriteIndex, static_cast<int32_t>((*tagNumberList)[1]),
                        static_cast<int32_t>((*tagNumberList)[2]));
            break;
        }
        default: return false;
        }
    }
    // A sprite asset without a material has nothing to draw with.
    if (taggedSpriteIndex == -1 || !RoomFor(materialIndexByKey, activeSpriteAsset->material))
        return false;
    const int32_t index = MaterialReference::addSpriteEntry(activeSpriteAsset->material, activeSpriteAsset, materialReferences, materialIndexByKey);
    if (index < 0)
        return false;
    activeMaterialIndex = index;
    elementKind = 1;
    return true;
}
}  // namespace RichText
