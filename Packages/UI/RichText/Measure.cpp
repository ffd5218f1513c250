// Preferred and rendered sizes. The measuring pass runs the layout's first
// loop on records and lines of its own, so the text info and the meshes of
// the last layout stay as they were; it lays out with the given width, no
// height limit and no overflow cut, and reads the widest paragraph and the
// block height from its lines.
#include <algorithm>
#include <cmath>

#include "Packages/UI/RichText/Assets.h"
#include "Packages/UI/RichText/FontAsset.h"
#include "Packages/UI/RichText/Settings.h"
#include "Packages/UI/RichText/TextComponent.h"
#include "ScriptAPI/CoreModule/Debug.h"

namespace RichText
{
namespace
{
// Rounds up to hundredths and always adds something: 12.341 becomes 1235.1, cut to 1235, giving
// 12.35. A value already on a hundredth moves up a whole step, so 12.5 gives 12.51 and 0 gives
// 0.01.
float RoundUp(float x) { return std::trunc(x * 100 + 1) / 100; }
}  // namespace

// Expects codePointBuffer and the character records to be prepared, and the auto-size bounds,
// widthReduction and measureIterationCount to be reset by the caller. Of marginSize only x is
// used. The component's fields are swapped for measuring values, layoutLines runs, and the old
// values go back before the result is returned.
SedgeEngine::Vector2 Weft_Text::measureText(float size, SedgeEngine::Vector2 marginSize, bool ignoreAutoSize)
{
    if (fontAsset == nullptr || fontAsset->characterLookup() == nullptr)
    {
        SedgeEngine::Debug::LogWarning(
            sr::Str(("The text component " + std::to_string(GetInstanceID()) + " has no font asset to measure its text with.").c_str()), this);
        return {0, 0};
    }
    // A first code point of 0 marks an empty text, which measures as zero without the rounding or
    // margins added at the end.
    if (codePointBuffer == nullptr || codePointBuffer->get_Length() == 0 || (*codePointBuffer)[0].codePoint == 0)
        return {0, 0};
    Weft_TextInfo* info = textInfo();
    if (info->characterInfo == nullptr)
        return {0, 0};

    // The prepared records go to the pass's own array; the last layout's records and lines are kept aside.
    const int32_t records = std::min(recordedCharacterCount, info->characterInfo->get_Length());
    // Made at least as long as the component's own array, so the copy below fits and the layout
    // has the same room for records as usual.
    if (internalCharacterInfo == nullptr || internalCharacterInfo->get_Length() < info->characterInfo->get_Length())
        internalCharacterInfo = sr::Array<Weft_CharacterInfo>::New(info->characterInfo->get_Length());
    std::copy(info->characterInfo->data(), info->characterInfo->data() + records, internalCharacterInfo->data());
    if (internalLineInfo == nullptr)
        internalLineInfo = sr::Array<Weft_LineInfo>::New(4);
    sr::Array<Weft_CharacterInfo>* keptRecords = info->characterInfo;
    sr::Array<Weft_LineInfo>* keptLines = info->lineInfo;
    const int32_t keptCharacters = info->characterCount, keptSpaces = info->spaceCount, keptLineCount = info->lineCount;
    const int32_t keptWords = info->wordCount, keptLinks = info->linkCount, keptPages = info->pageCount;
    // Vertex counts live in the mesh infos and not in the swapped arrays, so they are saved one by
    // one, for at most kMaxEntries meshes.
    int32_t keptUsed[MaterialReference::kMaxEntries] = {};
    const int32_t buffers = std::min(info->meshInfo->get_Length(), MaterialReference::kMaxEntries);
    for (int32_t k = 0; k < buffers; ++k)
        keptUsed[k] = (*info->meshInfo)[k].usedVertexCount;
    // From here until the arrays are put back, info points at the measuring arrays, so nothing in
    // between may return early.
    info->characterInfo = internalCharacterInfo;
    info->lineInfo = internalLineInfo;

    const float keptSize = fontSize, keptWidth = marginWidth, keptHeight = marginHeight;
    const int32_t keptOverflow = overflow;
    const bool keptAutoSize = autoSize;
    // The layout takes its inputs from the component's own fields, so they are overwritten for the
    // pass and restored below.
    fontSize = size;
    marginWidth = marginSize.x;
    marginHeight = kHugeFloat * 1024;
    overflow = 0;
    // Auto sizing can be switched off for the pass but not on: it runs only if the component has
    // it enabled and the caller does not ignore it.
    autoSize = !ignoreAutoSize && autoSize;
    isMeasuring = true;
    layoutLines();
    isMeasuring = false;

    // The widest paragraph: wrapped lines of one paragraph add up, as its unwrapped width would.
    float widest = 0, paragraph = 0;
    const int32_t lines = info->lineCount;
    for (int32_t l = 0; l < lines; ++l)
    {
        const Weft_LineInfo& line = (*info->lineInfo)[l];
        // Lines with advances 50 and 30, the second ending in a line feed, then a last line of 60,
        // give paragraphs of 80 and 60, so widest becomes 80. A negative advance counts as 0.
        paragraph += std::max(line.largestAdvance, 0.0f);
        // Clamped so that a line whose last index lies outside the records still reads a valid
        // one.
        const int32_t last = std::clamp(line.lastCharacterIndex, 0, internalCharacterInfo->get_Length() - 1);
        // Character 10 is the line feed that closes a paragraph. The last line closes one too,
        // since a text need not end in a line feed.
        if ((*internalCharacterInfo)[last].character == 10 || l == lines - 1)
        {
            widest = std::max(widest, paragraph);
            paragraph = 0;
        }
    }
    const float height = lines > 0 ? blockTop - blockBottom : 0.0f;

    // Read back from info and not assumed unchanged, so that a line array the layout put in place
    // of this one serves the next pass.
    internalLineInfo = info->lineInfo;
    info->characterInfo = keptRecords;
    info->lineInfo = keptLines;
    info->characterCount = keptCharacters;
    info->spaceCount = keptSpaces;
    info->lineCount = keptLineCount;
    info->wordCount = keptWords;
    info->linkCount = keptLinks;
    info->pageCount = keptPages;
    for (int32_t k = 0; k < buffers; ++k)
        (*info->meshInfo)[k].usedVertexCount = keptUsed[k];
    fontSize = keptSize;
    marginWidth = keptWidth;
    marginHeight = keptHeight;
    overflow = keptOverflow;
    autoSize = keptAutoSize;
    // Tested only after everything is restored, so a pass without lines leaves the component as it
    // was too.
    if (lines == 0)
        return {0, 0};
    // The margins are x left, z right, y top and w bottom in effect: x and z widen the result, y
    // and w heighten it. Negative margins count as 0 and do not shrink it.
    return {RoundUp(widest + std::max(margin.x, 0.0f) + std::max(margin.z, 0.0f)), RoundUp(height + std::max(margin.y, 0.0f) + std::max(margin.w, 0.0f))};
}

// Measures at the largest auto size, or at fontSize without auto sizing, in a width so large that
// lines end at explicit breaks. With no settings it returns 0 and leaves the stale flag set, so
// the getter tries again on its next read.
float Weft_Text::computePreferredWidth()
{
    if (Weft_Settings::getSettings() == nullptr)
        return 0;
    const float size = autoSize ? autoSizeMax : fontSize;
    autoSizeUpperBound = autoSizeMax;
    autoSizeLowerBound = autoSizeMin;
    widthReduction = 0;
    // Parses first when the input is out of date, since measureText works on whatever
    // codePointBuffer holds.
    if (reparsePending || wasTruncated)
    {
        isMeasuring = true;
        rebuildCodePoints();
    }
    measureIterationCount = 0;
    const float width = measureText(size, {kHugeFloat * 1024, kHugeFloat * 1024}, true).x;
    preferredWidthStale = false;
    return width;
}

float Weft_Text::computePreferredHeight()
{
    if (Weft_Settings::getSettings() == nullptr)
        return 0;
    const float size = autoSize ? autoSizeMax : fontSize;
    autoSizeUpperBound = autoSizeMax;
    autoSizeLowerBound = autoSizeMin;
    widthReduction = 0;
    if (reparsePending || wasTruncated)
    {
        isMeasuring = true;
        rebuildCodePoints();
    }
    measureIterationCount = 0;
    // Height depends on where lines wrap, so the component's current width is used; a width of 0
    // stands for no limit.
    const float width = marginWidth != 0 ? marginWidth : kHugeFloat;
    // Passing !autoSize leaves auto sizing as the component has it, where the width measurement
    // turns it off.
    const float height = measureText(size, {width, kHugeFloat}, !autoSize).y;
    preferredHeightStale = false;
    return height;
}

float Weft_Text::get_preferredWidth()
{
    // The value is cached until the stale flag is set again; computePreferredWidth clears that
    // flag, and the height getter works the same way.
    if (preferredWidthStale)
        preferredWidth = computePreferredWidth();
    return preferredWidth;
}

float Weft_Text::get_preferredHeight()
{
    if (preferredHeightStale)
        preferredHeight = computePreferredHeight();
    return preferredHeight;
}

SedgeEngine::Vector2 Weft_Text::preferredSize()
{
    if (reparsePending || wasTruncated)
    {
        isMeasuring = true;
        rebuildCodePoints();
    }
    // Both compute functions clear their stale flag, but the results here are not stored in
    // preferredWidth and preferredHeight. Without putting the flags back, the getters would go on
    // returning old cached values.
    const bool widthStale = preferredWidthStale, heightStale = preferredHeightStale;
    const SedgeEngine::Vector2 size{computePreferredWidth(), computePreferredHeight()};
    preferredWidthStale = widthStale;
    preferredHeightStale = heightStale;
    return size;
}

SedgeEngine::Vector2 Weft_Text::preferredSize(float width, float height)
{
    if (reparsePending || wasTruncated)
    {
        isMeasuring = true;
        rebuildCodePoints();
    }
    return measureBoth({width, height});
}

// Lays the text out twice, taking the width from the first pass and the height from the second,
// with auto sizing ignored in both.
SedgeEngine::Vector2 Weft_Text::measureBoth(SedgeEngine::Vector2 marginSize)
{
    const float size = autoSize ? autoSizeMax : fontSize;
    auto reset = [&] {
        autoSizeUpperBound = autoSizeMax;
        autoSizeLowerBound = autoSizeMin;
        widthReduction = 0;
        measureIterationCount = 0;
    };
    // The sizing state is reset before each pass so that the second does not start from what the
    // first left behind.
    reset();
    const float x = measureText(size, marginSize, true).x;
    reset();
    const float y = measureText(size, marginSize, true).y;
    return {x, y};
}

// The size for a given area, without parsing again.
float Weft_Text::preferredWidthFor(SedgeEngine::Vector2 marginSize)
{
    // Measures the code points as they stand; a text change still waiting to be parsed is not
    // seen.
    autoSizeUpperBound = autoSizeMax;
    autoSizeLowerBound = autoSizeMin;
    widthReduction = 0;
    measureIterationCount = 0;
    return measureText(autoSize ? autoSizeMax : fontSize, marginSize, true).x;
}

float Weft_Text::preferredHeightFor(SedgeEngine::Vector2 marginSize)
{
    autoSizeUpperBound = autoSizeMax;
    autoSizeLowerBound = autoSizeMin;
    widthReduction = 0;
    measureIterationCount = 0;
    // The height follows from wrapping at marginSize.x; marginSize.y does not limit it.
    return measureText(autoSize ? autoSizeMax : fontSize, marginSize, true).y;
}

SedgeEngine::Vector2 Weft_Text::preferredSize(System::String* value) { return preferredSize(value, kHugeFloat * 1024, kHugeFloat * 1024); }

// Another string is measured in a buffer of its own: the component's parsed input, and with it the
// next rebuild, stay as they were.
SedgeEngine::Vector2 Weft_Text::preferredSize(System::String* value, float width, float height)
{
    sr::Array<Weft_SourceCodePoint>* own = codePointBuffer;
    const int32_t ownRecorded = recordedCharacterCount;
    const bool ownTruncated = wasTruncated;
    // Parsing writes through codePointBuffer, so the spare buffer is put there for the duration.
    codePointBuffer = measureBuffer;
    isMeasuring = true;
    fillFromText(value, true, false, false);
    prepareCharacterArrays(codePointBuffer);
    const SedgeEngine::Vector2 size = measureBoth({width, height});
    // Taken back from the field because parsing may have replaced the array with another; the next
    // measurement then reuses it.
    measureBuffer = codePointBuffer;
    codePointBuffer = own;
    recordedCharacterCount = ownRecorded;
    wasTruncated = ownTruncated;
    // The prepared records are the measured text's now: the next rebuild prepares the component's own again.
    reparsePending = true;
    return size;
}

// Boxes the records of the last layout. Missing records, or fewer than characterCount, give an
// empty box at the origin.
SedgeEngine::Bounds Weft_Text::textBoundsOf(bool onlyVisible, bool limitToShown)
{
    Weft_TextInfo* info = textInfoValue;
    if (info == nullptr || info->characterInfo == nullptr || info->characterInfo->get_Length() < info->characterCount)
        return {{0, 0, 0}, {0, 0, 0}};
    // Starting inside out lets the first counted character set all four sides.
    SedgeEngine::Vector2 lo{kHugeVector, kHugeVector}, hi{-kHugeVector, -kHugeVector};
    bool any = false;
    for (int32_t i = 0; i < info->characterCount; ++i)
    {
        const Weft_CharacterInfo& c = (*info->characterInfo)[i];
        if (limitToShown && (i > maxShownCharacters || c.lineIndex > maxShownLines))
            break;
        if (onlyVisible && !c.isVisible)
            continue;
        any = true;
        lo.x = std::min(lo.x, c.bottomLeft.x);
        lo.y = std::min(lo.y, c.descender);
        // The right side is the pen position after the character, not the glyph's edge, so
        // trailing advance counts. Top and bottom come from ascender and descender for the same
        // reason: the box follows the line metrics, not the ink.
        hi.x = std::max(hi.x, c.nextPenX);
        hi.y = std::max(hi.y, c.ascender);
    }
    // Without this, a text with no counted character would return the inside-out starting box.
    if (!any)
        return {{0, 0, 0}, {0, 0, 0}};
    // Corners (10, -4) and (50, 12) give the centre (30, 4) and the size (40, 16).
    return SedgeEngine::Bounds::Create({(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, 0}, {hi.x - lo.x, hi.y - lo.y, 0});
}

SedgeEngine::Bounds Weft_Text::textBoundsOf() { return textBoundsOf(true, false); }
// The one flag also turns on the shown-character and shown-line limits, so passing true can give a
// smaller box than the call without arguments, which skips hidden characters but applies no
// limits.
SedgeEngine::Bounds Weft_Text::textBoundsOf(bool onlyVisible) { return textBoundsOf(onlyVisible, onlyVisible); }

SedgeEngine::Vector2 Weft_Text::renderedSize()
{
    const SedgeEngine::Vector3 s = textBoundsOf().get_size();
    return {s.x, s.y};
}

SedgeEngine::Vector2 Weft_Text::renderedSize(bool onlyVisible)
{
    const SedgeEngine::Vector3 s = textBoundsOf(onlyVisible).get_size();
    return {s.x, s.y};
}
}  // namespace RichText
