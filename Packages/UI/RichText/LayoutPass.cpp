// The first loop of the layout pass: the prepared characters are placed on a
// pen line, tags change the values in effect, and a line that runs past the
// available width goes back to its last break point (the saved layout state)
// and continues on a new line. Lines close at a line feed and at the end of
// the text.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "Packages/UI/RichText/Assets.h"
#include "Packages/UI/RichText/FontAsset.h"
#include "Packages/UI/RichText/Settings.h"
#include "Packages/UI/RichText/ShaderProperties.h"
#include "Packages/UI/RichText/SpriteAnimator.h"
#include "Packages/UI/RichText/TextComponent.h"
#include "Packages/UI/RichText/TextUnicode.h"
#include "ScriptAPI/CoreModule/Debug.h"

namespace RichText
{
namespace
{
// A pass of layoutLines walks the code-point buffer and the prepared character records side by
// side, and fills in the positions, lines and pages. A wrap or page break rewinds to a saved state
// within the same pass. A change of the input, such as a cut, a smaller size or tighter spacing,
// instead edits the shared fields and calls layoutLines from the start, and the interrupted pass
// must return at once because its records have been overwritten. The auto-size search works
// through such restarts between a lower and an upper bound, which prepareAutoSize has to set
// beforehand. recordPages summarises the characters of a pass that ran to its end.
bool IsBlank(uint32_t c) { return Unicode::IsWhiteSpace(c) || c == 0x200B; }

bool InCjkRange(uint32_t c)
{
    // Gets Latin and other low code points out of the way with one comparison, as this test runs
    // for most characters of a wrapped text.
    if (c <= 0x1100)
        return false;
    // Both ends of each range are exclusive: 0x3042 lies inside the second one, while 0x2E80 and
    // 0x9FFF themselves do not count.
    return (c < 0x11FF) || (c > 0x2E80 && c < 0x9FFF) || (c > 0xA960 && c < 0xA97F) || (c > 0xAC00 && c < 0xD7FF) ||
           (c > 0xF900 && c < 0xFAFF) || (c > 0xFE30 && c < 0xFE4F) || (c > 0xFF00 && c < 0xFFEF);
}

constexpr int32_t kOverflowEllipsis = 1;
constexpr int32_t kOverflowCutOff = 3;
constexpr int32_t kOverflowLinked = 6;

// These characters hold a line together even after the layout has given up on no-break text. Some
// of them count as white space, so without this veto they would pass as break points.
bool NeverBreaks(uint32_t c) { return c == 0xA0 || c == 0x2007 || c == 0x2011 || c == 0x202F || c == 0x2060; }

// Settings without rule files keep the common Japanese rules rather than letting a
// line end on an opening bracket or start with closing punctuation or a small kana.
constexpr std::u16string_view kPlainLeading = u"([{\u300C\u300E\uFF08\u3010\u3014\u3008\u300A\uFF5B\uFF3B\u201C\u2018";
constexpr std::u16string_view kPlainFollowing =
    u")]}\u3001\u3002\uFF0C\uFF0E\u30FB\uFF1A\uFF1B\uFF1F\uFF01\u30FC\u2026\u2025\u300D\u300F\uFF09\u3011\u3015\u3009\u300B\uFF5D\uFF3D\u201D\u2019"
    u"\u3041\u3043\u3045\u3047\u3049\u3063\u3083\u3085\u3087\u308E\u30A1\u30A3\u30A5\u30A7\u30A9\u30C3\u30E3\u30E5\u30E7\u30EE\u30F5\u30F6\u3005\u303B";
}  // namespace

// Says whether a line may end after this character, which depends on the character itself and on
// the one that would open the next line.
bool Weft_Text::isCjkBreakable(uint32_t code, int32_t index) const
{
    Weft_Settings* settings = Weft_Settings::getSettings();
    // Rules count as present when they are already loaded or when both source files are set; one
    // file alone falls back to the built-in lists.
    const bool hasRules = settings != nullptr && (settings->lineBreakingRulesValue != nullptr ||
                                                     (settings->leadingCharactersFile != nullptr && settings->followingCharactersFile != nullptr));
    Weft_LineBreakingRules* rules = hasRules ? Weft_Settings::lineBreakingRules() : nullptr;
    // A character from the leading list, such as an opening bracket, must stay with what follows
    // it.
    if (rules == nullptr ? kPlainLeading.find(static_cast<char16_t>(code)) != std::u16string_view::npos
                         : rules->leadingCharacters != nullptr && rules->leadingCharacters->ContainsKey(static_cast<int32_t>(code)))
        return false;
    // The last character has no successor to test, and reading the next record would leave the
    // recorded range.
    if (index >= recordedCharacterCount - 1)
        return false;
    const char16_t next = (*textInfoValue->characterInfo)[index + 1].character;
    // A next character such as a closing bracket or an ideographic comma may not open a line, so
    // the break in front of it is refused.
    if (rules == nullptr)
        return kPlainFollowing.find(next) == std::u16string_view::npos;
    return rules->followingCharacters == nullptr || !rules->followingCharacters->ContainsKey(next);
}

// Ends the text after the character with index keep and lays it out again. The caller has to
// return right after this call.
void Weft_Text::cutAfter(int32_t keep, bool withEllipsis)
{
    Weft_TextInfo* info = textInfoValue;
    const int32_t length = codePointBuffer->get_Length();
    // Tags take up buffer entries but no character record, so the two indexes differ: in "<b>ab",
    // character 1 sits at buffer entry 4.
    const int32_t k = (*characterBufferIndex)[keep];
    if (withEllipsis)
    {
        (*codePointBuffer)[k].codePoint = 0x2026;
        // The record needs the change as well as the buffer, because layoutLines takes the
        // character, glyph and material from the record and reads the buffer mainly for tags and
        // the end of the text.
        Weft_CharacterInfo& record = (*info->characterInfo)[keep];
        if (ellipsisTextElement != nullptr)
        {
            record.character = 0x2026;
            record.textElement = ellipsisTextElement;
            record.fontAsset = (*materialReferences)[0].fontAsset;
            record.material = (*materialReferences)[0].material;
            record.materialIndex = 0;
        }
        else
        {
            Weft_Settings* settings = Weft_Settings::getSettings();
            if (settings == nullptr || !settings->suppressWarnings)
                SedgeEngine::Debug::LogWarning(
                    sr::Str(("The font asset " + sr::ToUtf8(fontAsset->get_name()) + " has no ellipsis character (U+2026): the cut text ends without it.").c_str()), this);
        }
    }
    // A zero code point ends the main loop, so whatever follows is dropped. When the kept
    // character is the buffer's last there is nothing to end.
    if (k + 1 < length)
        (*codePointBuffer)[k + 1].codePoint = 0;
    // Lowered before the new pass, which closes its final line at the last recorded character;
    // with the old count it would wait for a character that no longer comes.
    recordedCharacterCount = keep + 1;
    wasTruncated = true;
    layoutLines();
}

void Weft_Text::prepareAutoSize()
{
    rebuildLoopCount = 0;
    // The upper limit is raised to the minimum if it is set lower, because std::clamp is undefined
    // when its bounds are reversed.
    if (autoSize)
        fontSize = std::clamp(baseFontSize, autoSizeMin, std::max(autoSizeMin, autoSizeMax));
    // A new search starts from the full range and without squeezing; leftovers from the previous
    // text would narrow it wrongly.
    autoSizeUpperBound = autoSizeMax;
    autoSizeLowerBound = autoSizeMin;
    widthReduction = lineSpacingReduction = 0;
}

// After its passes the search keeps the largest size known to fit, lays the text out once more at
// it, and says so once.
void Weft_Text::rerunOrSettle()
{
    if (autoSizeRunCount() <= 20)
    {
        layoutLines();
        return;
    }
    // The lower bound is raised only to sizes whose pass ran to its end; if there was none, it is
    // still the minimum.
    fontSize = autoSizeLowerBound;
    // The measuring pass only answers a size; the rebuild's own search says it gave up.
    if (!autoSizeWarningShown && !isMeasuring)
    {
        autoSizeWarningShown = true;
        Weft_Settings* settings = Weft_Settings::getSettings();
        if (settings == nullptr || !settings->suppressWarnings)
            SedgeEngine::Debug::LogWarning(sr::Str(("The text's auto-size search ended after 20 layout passes; it keeps size " + std::to_string(fontSize) + ".").c_str()), this);
    }
    // With auto-size off, the final pass can neither shrink nor probe, so the recursion ends here.
    // The setting is restored afterwards for the next rebuild.
    const bool wasAutoSize = autoSize;
    autoSize = false;
    layoutLines();
    autoSize = wasAutoSize;
}

// One step down in the search: the size that failed becomes the upper bound, and the next try lies
// halfway to the lower one.
void Weft_Text::shrinkFontSize()
{
    autoSizeUpperBound = fontSize;
    // From 36 with a lower bound of 18, the step is 9 and the next size is 27. The minimum step of
    // 0.05 keeps the search moving once the bounds are close.
    fontSize -= std::max((fontSize - autoSizeLowerBound) * 0.5f, 0.05f);
    // Snaps to steps of 1/20 so that the search cannot linger on tiny differences: 20.13 * 20 +
    // 0.5 = 403.1, truncated to 403, gives 20.15.
    fontSize = std::trunc(std::max(fontSize, autoSizeMin) * 20 + 0.5f) / 20;
    rerunOrSettle();
}

void Weft_Text::shrinkWidth()
{
    // The limit is a percentage. A value of 5 allows a reduction of 0.05, reached in steps of
    // 0.01, before the font size itself is lowered.
    if (widthReduction < maxWidthReduction / 100)
    {
        // Narrowing does not count against the pass limit of the size search, so the later search
        // still has its full number of passes.
        autoSizeRunCount() = 0;
        widthReduction += 0.01f;
        layoutLines();
        return;
    }
    shrinkFontSize();
}

// The bottom alignment anchors on the descender of the lines that are shown.
void Weft_Text::fixShownLinesDescender()
{
    // Called for each line as it closes. Once fixed, the value stays, while blockBottom goes on
    // falling with the lines below.
    if (shownLinesDescenderFixed)
        return;
    shownLinesDescender = blockBottom;
    if (descenderOfShownLines && (characterCount >= maxShownCharacters || currentLine >= maxShownLines))
        shownLinesDescenderFixed = true;
}

void Weft_Text::layoutLines()
{
    if (fontAsset == nullptr || codePointBuffer == nullptr)
        return;
    Weft_TextInfo* info = textInfo();
    // Cleared before the checks that follow, so an empty text also removes the lines of the
    // previous one.
    info->clear();
    const SedgeEngine::TextCore::FaceInfo& primary = fontAsset->faceInfo;
    // The point size is a divisor below, so a font without one cannot be laid out.
    if (primary.get_pointSize() <= 0 || codePointBuffer->get_Length() == 0 || (*codePointBuffer)[0].codePoint == 0)
        return;

    // Initialisation. Animated sprites start again from this layout's quads.
    if (SedgeEngine::Object::op_Implicit(spriteAnimatorComponent))
        spriteAnimatorComponent->stopAllSpriteAnimations();
    // Counts passes for rerunOrSettle; the steps for narrowing and line spacing set it back to
    // zero.
    ++autoSizeRunCount();
    cacheSpecialCharacters();
    // Maps a character to its buffer entry, for cutAfter. The array only grows, since entries past
    // the current text are not read.
    if (characterBufferIndex == nullptr || characterBufferIndex->get_Length() < info->characterInfo->get_Length())
        characterBufferIndex = sr::Array<int32_t>::New(info->characterInfo->get_Length());
    // The character to cut after if a later line overflows the height. It is updated whenever a
    // line runs too long or ends at a line feed.
    int32_t ellipsisIndex = 0;
    // Truncates, unlike ToColor32 in the input field, which rounds: 0.5 gives 127 here.
    auto toByte = [](float x) { return static_cast<uint8_t>(std::clamp(x, 0.0f, 1.0f) * 255.0f); };
    vertexColor32 = {toByte(vertexColor.r), toByte(vertexColor.g), toByte(vertexColor.b), toByte(vertexColor.a)};
    resetTagState();
    const float projection = orthographic ? 1.0f : 0.1f;
    // Converts font units to layout units. Size 36 with a point size of 90 and a face scale of 1
    // gives 0.4, and a tenth of that when the projection is not orthographic.
    const float fontScaleAtStart = fontSize / static_cast<float>(primary.get_pointSize()) * primary.get_scale() * projection;
    fontScale = fontScaleAtStart;
    // The space between two lines beyond ascent and descent, still in font units, so it is
    // multiplied by fontScaleAtStart wherever it is used.
    const float lineGap = lineStep(primary) - (ascent(primary) - descent(primary));
    // The distance of the current baseline below the first one. It grows downwards while y grows
    // upwards, so positions subtract it.
    baselineDrop = 0;
    characterCount = lineStartIndex = lineFirstVisibleIndex = lineEndIndex = lineLastVisibleIndex = 0;
    // Starting from reversed extremes lets the first element on a line set both values through max
    // and min without a special case.
    lineTop = -32767;
    lineBottom = 32767;
    currentLine = lineVisibleCount = 0;
    firstOverflowIndex = -1;
    currentPage = 0;
    quadBounds = {Weft_TextInfo::largePositiveVector, Weft_TextInfo::largeNegativeVector};
    blockTop = blockCapHeight = blockBottom = 0;
    shownLinesDescender = 0;
    shownLinesDescenderFixed = false;
    lineOpeningAscent = 0;
    if (info->lineInfo == nullptr || info->lineInfo->get_Length() == 0)
        resizeLineInfo(1);
    else
        for (Weft_LineInfo& line : *info->lineInfo)
        {
            line = Weft_LineInfo{};
            line.bounds = {Weft_TextInfo::largePositiveVector, Weft_TextInfo::largeNegativeVector};
            line.ascender = -32767;
            line.descender = 32767;
        }
    // Both restore points need a valid state before the first character. A buffer index of -1
    // resumes at entry 0, because the loop raises the index after each continue.
    saveLayoutState(wrapPoint, -1, -1);
    saveLayoutState(lineStartPoint, -1, -1);

    // The final line closes at this character, so it has to agree with the records and not with
    // the buffer's length.
    const int32_t lastIndex = recordedCharacterCount - 1;
    // How far breaking has degraded on this line (the measuring pass runs this loop too): no break
    // point yet, spaces of no-break text breaking after all, breaks kept at characters past that.
    bool firstWord = true;
    bool ignoreNoBreak = false;
    bool forcedCharacterBreak = false;
    // Where the last wrap resumed. Returning to the same place means the line gained nothing, and
    // a weaker kind of break has to be allowed.
    int32_t lastBreakIndex = 0;
    float elementScale = 0;
    float glyphPadding = 0;
    const float characterSpacingAdjustment = characterSpacing;

    // The element that caused the last page break, so an element too tall for an empty page is
    // recognised and does not open pages without end.
    int32_t lastPageBreak = -1;
    pageBreakPending = false;
    Weft_FontAsset* scaleFont = nullptr;
    float scaleFontSize = 0, runFontScale = 0;
    Material* paddingMaterial = nullptr;
    bool paddingHasScale = false;
    float paddingScale = 0, paddingFaceRatio = 0;

    const int32_t bufferLength = codePointBuffer->get_Length();
    // The buffer index and characterCount advance separately: a tag moves only the first. The loop
    // ends at a zero code point even if the array is longer, which is how a cut text stops.
    for (int32_t i = 0; i < bufferLength && (*codePointBuffer)[i].codePoint != 0; ++i)
    {
        int32_t code = (*codePointBuffer)[i].codePoint;
        if (code == '<' && markupEnabled)
        {
            inLayoutWalk = true;
            elementKind = 0;
            int32_t end = i;
            // A failed parse leaves the bracket to be laid out as an ordinary character.
            const bool tag = parseTag(codePointBuffer, i + 1, end);
            inLayoutWalk = false;
            if (tag)
            {
                // The index moves to the end of the tag, and the loop then steps past it. A tag
                // that sets an element kind, such as a sprite, stands for a character itself and
                // continues below.
                i = end;
                if (elementKind == 0)
                    continue;
            }
        }
        if (characterCount >= recordedCharacterCount)
            break;
        Weft_CharacterInfo& record = (*info->characterInfo)[characterCount];
        (*characterBufferIndex)[characterCount] = i;
        elementKind = record.elementKind;
        if (characterCount < firstShownCharacter)
        {
            // Characters before the first shown one become zero-width spaces. They keep their
            // index but do not move the pen, so the shown text starts at the left.
            record.isVisible = false;
            record.character = 0x200B;
            record.lineIndex = currentLine;
            record.pageIndex = currentPage;
            ++characterCount;
            continue;
        }
        // From here the record's character counts, not the buffer's: it can differ from the
        // source, for example where cutAfter has put an ellipsis.
        code = record.character;
        scratchTextElement = record.textElement;
        SedgeEngine::TextCore::Glyph* glyph = scratchTextElement == nullptr ? nullptr : scratchTextElement->glyph;
        if (glyph == nullptr)
            continue;
        Weft_FontAsset* font = record.fontAsset != nullptr ? record.fontAsset : fontAsset;
        const SedgeEngine::TextCore::FaceInfo& face = font->faceInfo;
        // The scale changes only with the font or the size: a run of characters shares one division.
        if (font != scaleFont || activeFontSize != scaleFontSize)
        {
            scaleFont = font;
            scaleFontSize = activeFontSize;
            // A font without a point size borrows the primary font's, which was checked at the
            // start, so this division has a nonzero divisor.
            const float pointSize = face.get_pointSize() > 0 ? static_cast<float>(face.get_pointSize()) : static_cast<float>(primary.get_pointSize());
            runFontScale = activeFontSize / pointSize * face.get_scale() * projection;
        }
        fontScale = runFontScale;
        if (elementKind == 1)
        {
            const float spriteScale = fontScale;
            const float glyphHeight = glyph->get_metrics().get_height();
            // Sizes a sprite so that its height matches the font's ascent. With a font scale of
            // 0.4, an ascent of 80 and a glyph height of 64, the scale is 0.5 and the sprite
            // stands 32 high, as 0.4 * 80 does.
            elementScale = glyphHeight > 0 ? spriteScale * ascent(face) / glyphHeight * scratchTextElement->scale * glyph->get_scale() : 0;
            glyphPadding = 0;
        }
        else
        {
            elementScale = fontScale * scriptScale * scratchTextElement->scale * glyph->get_scale();
            glyphPadding = padding;
        }
        // Kept for the width check: a soft hyphen is laid out at zero size, but the check still
        // counts its real advance, so that there is room for a hyphen if the line breaks there.
        const float rawElementScale = elementScale;
        if (code == 0xAD)
            elementScale = 0;
        record.scale = elementScale;
        record.pointSize = activeFontSize;
        record.color = tagColor;
        record.underlineColor = underlineColor;
        record.strikethroughColor = strikethroughColor;
        record.highlightColor = highlightColor;
        record.style = activeStyle;
        const SedgeEngine::TextCore::GlyphMetrics m = glyph->get_metrics();
        // The factor for narrowing the text during auto-size. It applies to horizontal distances
        // only; heights stay as they are.
        const float w = 1 - widthReduction;

        // Style padding: a distance-field material thickens bold glyphs by the font's weight.
        const bool plainCharacter = elementKind == 0 && !record.usesAlternativeTypeface;
        const bool bold = plainCharacter && (activeStyle & 1) != 0;
        float stylePadding = 0;
        // The material's distance-field values, read again only when the material changes.
        if (record.material != paddingMaterial)
        {
            paddingMaterial = record.material;
            paddingHasScale = paddingMaterial != nullptr && Weft_ShaderProperties::propertyIdsReady &&
                              paddingMaterial->HasProperty(Weft_ShaderProperties::idSdfScale);
            paddingScale = paddingHasScale ? paddingMaterial->GetFloat(Weft_ShaderProperties::idSdfScale) : 0.0f;
            paddingFaceRatio = paddingHasScale ? paddingMaterial->GetFloat(Weft_ShaderProperties::idScaleRatioFace) : 0.0f;
        }
        if (paddingHasScale)
        {
            const float g = paddingScale;
            stylePadding = (bold ? font->boldStyleWeight : font->regularStyleWeight) / 4 * g * paddingFaceRatio;
            // The two paddings together must not exceed the material's gradient scale. With a
            // scale of 10, a style padding of 2 and a glyph padding of 9, the latter is cut to 8.
            if (stylePadding + glyphPadding > g)
                glyphPadding = g - stylePadding;
        }
        // The spacing is in hundredths: 7 widens the advance of a bold glyph to 1.07 times its
        // normal value.
        const float boldAdvance = bold ? 1 + font->boldStyleSpacing * 0.01f : 1.0f;

        // The quad and the element's extent on its line.
        const float p = glyphPadding, q = stylePadding;
        const float fontBaseline = face.get_baseline() * fontScale * scriptScale * face.get_scale();
        // The padding widens the quad on all four sides, so the left edge moves out by p + q and
        // the width below gains twice that amount.
        const float left = penX + w * elementScale * (bearingX(m) - p - q);
        const float top = baselineOffset + fontBaseline + elementScale * (p + bearingY(m)) - baselineDrop;
        const float bottom = top - elementScale * (2 * p + m.get_height());
        const float right = left + w * elementScale * (2 * q + 2 * p + m.get_width());
        // The corners go straight into the record: locals whose address the transform below took
        // lived on the stack, and copying them out cost a stalled reload for every character.
        float topLeftX = left, bottomLeftX = left, topRightX = right, bottomRightX = right;
        if (plainCharacter && (activeStyle & 2) != 0)
        {
            // Slants around the baseline: points above it move right, and points below it, where
            // bottomShear is negative, move left. With a slant of 35 and no padding, a top 10
            // units up moves by 3.5 units, times the scale.
            const float shear = font->italicStyleSlant * 0.01f;
            const float topShear = shear * elementScale * (q + p + bearingY(m));
            const float bottomShear = shear * elementScale * (bearingY(m) - m.get_height() - p - q);
            topLeftX += topShear;
            topRightX += topShear;
            bottomLeftX += bottomShear;
            bottomRightX += bottomShear;
        }
        record.topLeft = {topLeftX, top, 0};
        record.bottomLeft = {bottomLeftX, bottom, 0};
        record.topRight = {topRightX, top, 0};
        record.bottomRight = {bottomRightX, bottom, 0};
        if (tagTransformActive)
        {
            // The transform is applied relative to the quad's centre, so a rotated or scaled
            // character stays in its place on the line.
            const SedgeEngine::Vector3 centre{(topRightX + bottomLeftX) / 2, (top + bottom) / 2, 0};
            SedgeEngine::Vector3* corners[] = {&record.topLeft, &record.bottomLeft, &record.topRight, &record.bottomRight};
            // The results are held back until all four corners are known to be finite; writing
            // them one at a time could leave a half-transformed quad.
            SedgeEngine::Vector3 moved[4];
            bool finite = true;
            for (int32_t k = 0; k < 4; ++k)
            {
                const SedgeEngine::Vector3 turned = tagTransform.MultiplyPoint3x4({corners[k]->x - centre.x, corners[k]->y - centre.y, corners[k]->z - centre.z});
                moved[k] = {turned.x + centre.x, turned.y + centre.y, turned.z + centre.z};
                finite = finite && std::isfinite(moved[k].x) && std::isfinite(moved[k].y) && std::isfinite(moved[k].z);
            }
            // A scale that takes the quad past a float's range leaves it as it was.
            if (finite)
                for (int32_t k = 0; k < 4; ++k)
                    *corners[k] = moved[k];
        }
        // The pen position before the character. The caret at a line's start and the left edge of
        // a highlight are taken from it.
        record.origin = penX;
        record.baseline = fontBaseline - baselineDrop + baselineOffset;
        // Untransformed, the corners are still in registers: the division need not wait for them to be read back.
        if (tagTransformActive)
        {
            const SedgeEngine::Vector3 &cornerTL = record.topLeft, &cornerBL = record.bottomLeft, &cornerTR = record.topRight;
            record.aspectRatio = cornerTL.y != cornerBL.y ? (cornerTR.x - cornerBL.x) / (cornerTL.y - cornerBL.y) : 0.0f;
        }
        else
            record.aspectRatio = top != bottom ? (topRightX - bottomLeftX) / (top - bottom) : 0.0f;
        const float k = elementKind == 1 ? record.scale : elementScale;
        float elementAscender = ascent(face) * k + baselineOffset;
        float elementDescender = descent(face) * k + baselineOffset;
        // The record stores block coordinates, with the baseline drop taken off, while lineTop and
        // lineBottom stay relative to the line's own baseline until the line closes.
        record.ascender = elementAscender - baselineDrop;
        record.descender = elementDescender - baselineDrop;
        lineTop = std::max(lineTop, elementAscender);
        lineBottom = std::min(lineBottom, elementDescender);
        // A scripted character keeps its line at least as tall as an unscripted one of its font.
        if ((activeStyle & (128 | 256)) != 0 && subscriptScale(face) > 0)
        {
            // Dividing by the script scale recovers full-size metrics: an ascender of 5 at a scale
            // of 0.5 counts as 10, so a line holding only a subscript does not collapse.
            const float a = (elementAscender - baselineOffset) / subscriptScale(face);
            elementAscender = lineTop;
            lineTop = std::max(lineTop, a);
            const float d = (elementDescender - baselineOffset) / subscriptScale(face);
            elementDescender = lineBottom;
            lineBottom = std::min(lineBottom, d);
        }
        // The top of the block is set by the first line alone, or by the first line after a page
        // break; later lines must not raise it.
        if (currentLine == 0 || pageBreakPending)
        {
            blockTop = std::max(blockTop, elementAscender);
            blockCapHeight = std::max(blockCapHeight, capHeight(face) * elementScale);
        }
        record.isVisible = false;

        const uint32_t c = static_cast<uint32_t>(code);
        // Tabs and no-break spaces go through the visible branch so that their width can cause a
        // wrap. Ordinary spaces do not, so a trailing space may hang over the edge.
        const bool visible = elementKind == 1 || c == 9 || c == 0xA0 || c == 0x2007 || !IsBlank(c);
        if (!visible)
        {
            if ((c == 10 || Unicode::IsWhiteSpace(c)) && c != 0xAD && c != 0x200B && c != 0x2060 && c != 9 && c != 13)
            {
                ++(*info->lineInfo)[currentLine].spaceCount;
                ++info->spaceCount;
            }
        }
        else
        {
            record.isVisible = true;
            float availableWidth = marginWidth + 0.0001f - activeMarginLeft - activeMarginRight;
            // A width of -1 means that no tag has set one.
            if (tagWidth != -1)
                availableWidth = std::min(availableWidth, tagWidth);
            (*info->lineInfo)[currentLine].leftMargin = activeMarginLeft;
            // The line's width if this character were added. The small tolerance in the available
            // width keeps a text that fits exactly from wrapping through rounding.
            const float textWidth = std::abs(penX) + m.get_horizontalAdvance() * w * rawElementScale;
            // For these alignments a line may run 5% over before it counts as too long: 105 units
            // on a width of 100 still pass.
            const float allowance = (activeAlignment & (8 | 16)) != 0 ? 1.05f : 1.0f;
            const bool tooLong = textWidth > availableWidth * allowance;
            if (tooLong)
                ellipsisIndex = characterCount - 1;
            // Shrinking comes first only where wrapping cannot help, that is with wrapping off or
            // when a single character already fills the line.
            if (tooLong && autoSize && fontSize > autoSizeMin && !(wordWrap && characterCount != lineStartIndex))
            {
                shrinkWidth();
                return;
            }
            if (tooLong && !(wordWrap && characterCount != lineStartIndex))
            {
                if (overflow == kOverflowEllipsis)
                {
                    // The ellipsis takes the place of the last character that fits, never a tag's.
                    if (characterCount < 1)
                        record.isVisible = false;
                    else
                    {
                        cutAfter(characterCount - 1, true);
                        return;
                    }
                }
                else if (overflow == kOverflowCutOff)
                    record.isVisible = false;
            }
            if (tooLong && wordWrap && characterCount != lineStartIndex)
            {
                // Word wrap: back to the last break point, then a new line from there.
                if (wrapPoint.breakSourceIndex == lastBreakIndex || firstWord)
                {
                    if (autoSize && fontSize > autoSizeMin)
                    {
                        shrinkWidth();
                        return;
                    }
                    if (charWrapActive)
                        forcedCharacterBreak = true;
                    else if (ignoreNoBreak)
                        charWrapActive = true;
                    else
                        ignoreNoBreak = true;
                }
                // Takes the layout state back to the break point, so characterCount becomes the
                // first character of the new line. Resuming at the returned index, the loop raises
                // it and the break itself is not repeated.
                i = restoreLayoutState(wrapPoint);
                lastBreakIndex = i;
                // The buffer entry is rewritten before the restart. The new pass no longer finds a
                // soft hyphen at this break, so the same restart cannot repeat.
                if ((*codePointBuffer)[i].codePoint == 0xAD)
                {
                    (*codePointBuffer)[i].codePoint = '-';
                    wasTruncated = true;
                    layoutLines();
                    return;
                }
                Weft_LineInfo& line = (*info->lineInfo)[currentLine];
                const float lineAscender = lineTop - baselineDrop;
                const float lineDescender = lineBottom - baselineDrop;
                blockBottom = std::min(blockBottom, lineDescender);
                fixShownLinesDescender();
                line.firstCharacterIndex = lineStartIndex;
                // The clamp matters for a line without visible characters, whose first visible
                // index still belongs to an earlier line.
                line.firstVisibleIndex = lineFirstVisibleIndex = std::max(lineStartIndex, lineFirstVisibleIndex);
                line.lastCharacterIndex = lineEndIndex = std::max(characterCount - 1, 0);
                line.lastVisibleIndex = lineLastVisibleIndex = std::max(lineLastVisibleIndex, lineFirstVisibleIndex);
                line.characterCount = line.lastCharacterIndex - line.firstCharacterIndex + 1;
                line.visibleCount = lineVisibleCount;
                line.bounds.min = {(*info->characterInfo)[lineFirstVisibleIndex].bottomLeft.x, lineDescender};
                line.bounds.max = {(*info->characterInfo)[lineLastVisibleIndex].topRight.x, lineAscender};
                line.length = line.bounds.max.x;
                line.width = availableWidth;
                // The spacing behind the last visible character is not part of the line's extent
                // and is taken off again.
                line.largestAdvance = (*info->characterInfo)[lineLastVisibleIndex].nextPenX - characterSpacingAdjustment * elementScale - tagCharacterSpacing;
                line.baseline = 0 - baselineDrop;
                line.ascender = lineAscender;
                line.descender = lineDescender;
                line.height = lineAscender - lineDescender + lineGap * fontScaleAtStart;
                lineStartIndex = characterCount;
                lineVisibleCount = 0;
                // Saved before currentLine is raised. A page overflow on the new line comes back
                // here to move the whole line to the next page.
                saveLayoutState(lineStartPoint, i, characterCount - 1);
                pageBreakPending = false;
                ++currentLine;
                firstWord = true;
                if (currentLine >= info->lineInfo->get_Length())
                    resizeLineInfo(currentLine);
                if (tagLineHeight == kLineHeightUnset)
                {
                    // This record already has its metrics, because the pass had reached at least
                    // this character before it went back. The true height of the new line's
                    // opening character is therefore known.
                    const Weft_CharacterInfo& first = (*info->characterInfo)[characterCount];
                    const float ascent = first.ascender - first.baseline;
                    // The distance between baselines: an opening ascent of 30, a line bottom of -8
                    // and a scaled gap of 2 lower the baseline by 30 + 8 + 2 = 40.
                    baselineDrop += ascent - lineBottom + fontScaleAtStart * (lineGap + lineSpacing + lineSpacingReduction);
                    lineOpeningAscent = ascent;
                }
                else
                    baselineDrop += tagLineHeight + fontScaleAtStart * lineSpacing;
                lineTop = -32767;
                lineBottom = 32767;
                // A wrapped line gets the running indent only; the extra line indent is applied
                // after a line feed.
                penX = tagIndent;
                continue;
            }
            if (c == 9 || c == 0xA0 || c == 0x2007)
            {
                // These take up width but draw no quad. They still count as the line's last
                // visible character, so its measured width includes them.
                record.isVisible = false;
                lineLastVisibleIndex = characterCount;
                ++(*info->lineInfo)[currentLine].spaceCount;
                ++info->spaceCount;
                if (c == 0xA0)
                    ++(*info->lineInfo)[currentLine].controlCount;
            }
            else if (record.isVisible)
            {
                const SedgeEngine::Color32 color = ignoreColorTags ? vertexColor32 : tagColor;
                if (elementKind == 1)
                    computeSpriteVertexAttributes(color);
                else
                    computeGlyphVertexAttributes(glyphPadding, stylePadding, color);
            }
            if (record.isVisible && c != 0xAD && c != 9 && c != 0xA0 && c != 0x2007)
            {
                if (lineVisibleCount == 0)
                    lineFirstVisibleIndex = characterCount;
                ++lineVisibleCount;
                lineLastVisibleIndex = characterCount;
                // The bounds use the upright, untransformed edges; slant and tag transforms do not
                // enlarge them.
                quadBounds.min.x = std::min(quadBounds.min.x, left);
                quadBounds.min.y = std::min(quadBounds.min.y, bottom);
                quadBounds.max.x = std::max(quadBounds.max.x, right);
                quadBounds.max.y = std::max(quadBounds.max.y, top);
            }
        }
        record.lineIndex = currentLine;
        record.pageIndex = currentPage;
        Weft_LineInfo& current = (*info->lineInfo)[currentLine];
        if ((c != 10 && c != 13 && c != 0x2026) || current.characterCount == 1)
            current.alignment = activeAlignment;

        // Height: a line below the rectangle is cut after the last character of the line before.
        if (blockTop - record.descender > marginHeight + 0.0001f)
        {
            if (autoSize)
            {
                // Tightening the lines is tried before a smaller size and only helps from the
                // second line on. With a limit of -2, the reduction goes from 0 to -1 to -2, one
                // restart each.
                if (currentLine > 0 && lineSpacingReduction > maxLineSpacingReduction)
                {
                    autoSizeRunCount() = 0;
                    lineSpacingReduction -= 1;
                    layoutLines();
                    return;
                }
                if (fontSize > autoSizeMin)
                {
                    shrinkFontSize();
                    return;
                }
            }
            // Only the first overflowing character is kept, as later ones would overwrite it on
            // each turn.
            if (firstOverflowIndex == -1)
                firstOverflowIndex = characterCount;
            if (overflow == kOverflowEllipsis || overflow == kOverflowCutOff)
            {
                // Not even the first line fits the height, so there is no earlier line to end on
                // and the result is reported as empty.
                if (currentLine < 1)
                {
                    info->characterCount = info->lineCount = 0;
                    return;
                }
                cutAfter(ellipsisIndex, overflow == kOverflowEllipsis);
                return;
            }
            if (overflow == kOverflowPage && c != 10 && c != 13)
            {
                // The same element overflowing an empty page again, or more pages than characters.
                if (i == lastPageBreak || currentPage > recordedCharacterCount)
                {
                    // The line does not fit even on an empty page: the text ends there.
                    (*codePointBuffer)[i].codePoint = 0;
                    wasTruncated = true;
                    layoutLines();
                    return;
                }
                // The overflowing line starts the next page, with the same line index.
                lastPageBreak = i;
                // Goes back to the start of the line, so a line is moved to the next page whole
                // and not split at the character that overflowed.
                i = restoreLayoutState(lineStartPoint);
                pageBreakPending = true;
                penX = tagIndent;
                // Each page has its own coordinates from the top; pageBreakPending makes the moved
                // line set the block's top again.
                baselineDrop = 0;
                blockTop = 0;
                // The saved state dates from before the line number was raised, so raising it
                // again gives the moved line its own number.
                ++currentLine;
                if (currentLine >= info->lineInfo->get_Length())
                    resizeLineInfo(currentLine);
                ++currentPage;
                lineTop = -32767;
                lineBottom = 32767;
                continue;
            }
            if (overflow == kOverflowLinked && currentLine >= 1)
            {
                // The rest goes to the continuation text, laid out after this pass.
                if (continuationText != nullptr)
                {
                    continuationPending = true;
                    continuationFirstCharacter = characterCount;
                }
                (*codePointBuffer)[i].codePoint = 0;
                // The text ends in front of the overflowing character, which is also the first one
                // handed to the continuation text.
                recordedCharacterCount = characterCount;
                layoutLines();
                wasTruncated = true;
                return;
            }
            // On the first line nothing is cut; the continuation is only noted and this pass goes
            // on.
            if (overflow == kOverflowLinked && continuationText != nullptr)
            {
                continuationPending = true;
                continuationFirstCharacter = characterCount;
            }
        }

        // Advance.
        if (c == 9)
        {
            const float tabSize = tabAdvance(face) * font->tabMultiple * elementScale;
            // Rounds the pen up to the next tab stop: with stops every 40, a pen at 50 goes to 80.
            // A pen exactly at 80 rounds to itself, and the line below moves it on to 120, so a
            // tab has a width.
            const float stop = tabSize > 0 ? std::ceil(penX / tabSize) * tabSize : penX;
            penX = stop > penX ? stop : penX + tabSize;
        }
        else
        {
            // Character spacing scales with the font while a tag's spacing is in layout units;
            // both are narrowed together with the glyph.
            penX += ((m.get_horizontalAdvance() * boldAdvance + characterSpacingAdjustment) * elementScale + tagCharacterSpacing) * w;
            if (IsBlank(c))
                penX += wordSpacing * elementScale;
        }
        // Stored before a carriage return resets the pen, so the record keeps its real right edge,
        // which drawHighlight relies on.
        record.nextPenX = penX;
        if (c == 13)
            penX = tagIndent;

        // A line closes at a line feed and at the last character.
        if (c == 10 || characterCount == lastIndex)
        {
            Weft_LineInfo& line = (*info->lineInfo)[currentLine];
            const float lineAscender = lineTop - baselineDrop;
            const float lineDescender = lineBottom - baselineDrop;
            blockBottom = std::min(blockBottom, lineDescender);
            fixShownLinesDescender();
            line.firstCharacterIndex = lineStartIndex;
            line.firstVisibleIndex = lineFirstVisibleIndex = std::max(lineStartIndex, lineFirstVisibleIndex);
            line.lastCharacterIndex = lineEndIndex = characterCount;
            line.lastVisibleIndex = lineLastVisibleIndex = std::max(lineLastVisibleIndex, lineFirstVisibleIndex);
            line.characterCount = line.lastCharacterIndex - line.firstCharacterIndex + 1;
            line.visibleCount = lineVisibleCount;
            line.bounds.min = {(*info->characterInfo)[line.firstVisibleIndex].bottomLeft.x, lineDescender};
            line.bounds.max = {(*info->characterInfo)[line.lastVisibleIndex].topRight.x, lineAscender};
            line.length = line.bounds.max.x - glyphPadding * elementScale;
            line.width = marginWidth;
            if (line.characterCount == 1)
                line.alignment = activeAlignment;
            // If the last visible character draws no quad, as with a trailing tab, the line's
            // width is taken from its final character.
            const int32_t kIndex = (*info->characterInfo)[lineLastVisibleIndex].isVisible ? lineLastVisibleIndex : lineEndIndex;
            line.largestAdvance = (*info->characterInfo)[kIndex].nextPenX - characterSpacingAdjustment * elementScale - tagCharacterSpacing;
            line.baseline = 0 - baselineDrop;
            line.ascender = lineAscender;
            line.descender = lineDescender;
            line.height = lineAscender - lineDescender + lineGap * fontScaleAtStart;
            // The line feed belongs to the line it closes, so the next one starts a character
            // later.
            lineStartIndex = characterCount + 1;
            lineVisibleCount = 0;
            if (c == 10)
            {
                saveLayoutState(lineStartPoint, i, characterCount);
                // Moving the wrap point past the line feed keeps a later wrap from going back into
                // the paragraph before.
                saveLayoutState(wrapPoint, i, characterCount);
                pageBreakPending = false;
                ++currentLine;
                // Breaking inside no-break text was a last resort for this paragraph; the next one
                // starts with the strict rule again. A wrapped line does not reset it.
                ignoreNoBreak = false;
                firstWord = true;
                if (currentLine >= info->lineInfo->get_Length())
                    resizeLineInfo(currentLine);
                if (tagLineHeight == kLineHeightUnset)
                    baselineDrop += elementAscender - lineBottom + fontScaleAtStart * (lineGap + lineSpacing + paragraphSpacing + lineSpacingReduction);
                else
                    baselineDrop += tagLineHeight + fontScaleAtStart * (lineSpacing + paragraphSpacing);
                lineTop = -32767;
                lineBottom = 32767;
                lineOpeningAscent = elementAscender;
                penX = tagLineIndent + tagIndent;
                // If the next line overflows the height, the cut falls on the character in front
                // of this line feed.
                ellipsisIndex = characterCount - 1;
                // The continue skips the increment at the end of the loop, so the line feed is
                // counted here.
                ++characterCount;
                continue;
            }
        }

        // Break points.
        if (wordWrap || overflow == 1 || overflow == 3)
        {
            const bool candidate = Unicode::IsWhiteSpace(c) || c == '-' || c == 0xAD || c == 0x200B;
            // A space in no-break text is accepted only once ignoreNoBreak is set, and the
            // characters in NeverBreaks are refused even then.
            const bool isBreak = candidate && !(noBreakActive && !ignoreNoBreak) && !NeverBreaks(c);
            if (isBreak)
            {
                saveLayoutState(wrapPoint, i, characterCount);
                // A regular break point has been found, so breaking between arbitrary characters
                // is no longer needed.
                charWrapActive = false;
                firstWord = false;
            }
            else if (!noBreakActive && InCjkRange(c))
            {
                // Text in these ranges needs no spaces and may break after nearly any character.
                // On a line without a break point yet, the bracket and punctuation rules are set
                // aside so that a narrow line can still wrap.
                if (firstWord || forcedCharacterBreak || isCjkBreakable(c, characterCount))
                {
                    saveLayoutState(wrapPoint, i, characterCount);
                    charWrapActive = false;
                }
                firstWord = false;
            }
            else if (firstWord || charWrapActive || forcedCharacterBreak)
                saveLayoutState(wrapPoint, i, characterCount);
        }
        ++characterCount;
    }
    // Upward probe: a text that fits tries a larger size.
    if (!charWrapActive && autoSize && autoSizeUpperBound - autoSizeLowerBound > 0.051f && fontSize < autoSizeMax)
    {
        // This size fits and becomes the new lower bound. From 18 with an upper bound of 36, the
        // next try is 18 + 9 = 27.
        autoSizeLowerBound = fontSize;
        fontSize += std::max((autoSizeUpperBound - fontSize) * 0.5f, 0.05f);
        fontSize = std::trunc(std::min(fontSize, autoSizeMax) * 20 + 0.5f) / 20;
        rerunOrSettle();
        return;
    }
    charWrapActive = false;
    info->characterCount = characterCount;
    // currentLine is an index, hence the plus one; a text without characters has no lines.
    info->lineCount = characterCount > 0 ? currentLine + 1 : 0;
    recordPages();
}

// One record per page: its characters and the extent of its lines, for the anchor of the shown page.
void Weft_Text::recordPages()
{
    Weft_TextInfo* info = textInfoValue;
    const int32_t pages = currentPage + 1;
    if (info->pageInfo == nullptr || info->pageInfo->get_Length() < pages)
        Weft_TextInfo::resize(info->pageInfo, pages);
    // The extremes start reversed and the indexes at -1, so a page that receives no characters can
    // be recognised.
    for (int32_t p = 0; p < pages; ++p)
        (*info->pageInfo)[p] = Weft_PageInfo{-1, -1, -32767, 0, 32767};
    // Bounds the walk by the records that exist, should the count be larger.
    const int32_t count = std::min(characterCount, info->characterInfo->get_Length());
    const Weft_CharacterInfo* records = info->characterInfo->data();
    Weft_PageInfo* pageRecords = info->pageInfo->data();
    // A page's characters come in runs: its extent is kept in registers over a run and merged into
    // the page record when the run ends, not read and written back for every character.
    int32_t k = 0;
    while (k < count)
    {
        const int32_t pageIndex = records[k].pageIndex;
        // A record with a page index outside this layout is skipped, since writing through it
        // would leave the page array.
        if (pageIndex < 0 || pageIndex >= pages)
        {
            ++k;
            continue;
        }
        const int32_t first = k;
        float ascender = -32767, descender = 32767;
        for (; k < count && records[k].pageIndex == pageIndex; ++k)
        {
            ascender = std::max(ascender, records[k].ascender);
            descender = std::min(descender, records[k].descender);
        }
        Weft_PageInfo& page = pageRecords[pageIndex];
        // A page may be met in several runs: the first index is set once, while the last index and
        // the extent are extended by each run.
        if (page.firstCharacterIndex == -1)
            page.firstCharacterIndex = first;
        page.lastCharacterIndex = k - 1;
        page.ascender = std::max(page.ascender, ascender);
        page.descender = std::min(page.descender, descender);
    }
    info->pageCount = pages;
}
}  // namespace RichText
