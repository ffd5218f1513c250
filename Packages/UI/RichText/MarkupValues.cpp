/*
 * Reads colours, decimals and lists of decimals in place from a tag's character array. The colour
 * readers choose digit positions by length alone and fetch them through DigitReader. The number
 * readers share the longer parseFloat, whose lastIndex tells parseFloatList where the next item
 * starts.
 */
#include "Packages/UI/RichText/MarkupValues.h"

#include <cmath>

#include "Packages/UI/RichText/TextHelpers.h"

namespace RichText
{
namespace
{
char16_t At(sr::Array<char16_t>* chars, int32_t i)
{
    if (chars == nullptr)
        sr::RaiseNullReference();
    return (*chars)[i];
}

struct DigitReader
{
    sr::Array<char16_t>* chars;
    int32_t d(int32_t i) const { return Weft_MarkupValues::hexDigitValue(At(chars, i)); }
    // One digit counts as a doubled pair, since d * 17 is d * 16 + d: F gives 255 and 8 gives 136,
    // as FF and 88 would.
    uint8_t single(int32_t i) const { return static_cast<uint8_t>(d(i) * 17); }
    uint8_t pair(int32_t i) const { return static_cast<uint8_t>(d(i) * 16 + d(i + 1)); }
};
}  // namespace

int32_t Weft_MarkupValues::hexDigitValue(char16_t c) { return Weft_TextQueries::hexDigitValue(c); }

// The '#' is not checked. Length 7 puts pairs at 1, 3 and 5, so #FF8000 gives 255, 128, 0; length
// 10 fits color=#F80, whose digits begin at index 7.
SedgeEngine::Color32 Weft_MarkupValues::hexToColor32(sr::Array<char16_t>* chars, int32_t tagLength)
{
    const DigitReader r{chars};
    switch (tagLength)
    {
    case 4: return {r.single(1), r.single(2), r.single(3), 255};
    case 5: return {r.single(1), r.single(2), r.single(3), r.single(4)};
    case 7: return {r.pair(1), r.pair(3), r.pair(5), 255};
    case 9: return {r.pair(1), r.pair(3), r.pair(5), r.pair(7)};
    // The tag name and '=' come first.
    case 10: return {r.single(7), r.single(8), r.single(9), 255};
    case 11: return {r.single(7), r.single(8), r.single(9), r.single(10)};
    case 13: return {r.pair(7), r.pair(9), r.pair(11), 255};
    case 15: return {r.pair(7), r.pair(9), r.pair(11), r.pair(13)};
    default: return white32;
    }
}

// The three- and four-digit forms are not read here: length 4 gives white32.
SedgeEngine::Color32 Weft_MarkupValues::hexRangeToColor32(sr::Array<char16_t>* chars, int32_t start, int32_t length)
{
    const DigitReader r{chars};
    if (length == 7)
        return {r.pair(start + 1), r.pair(start + 3), r.pair(start + 5), 255};
    if (length == 9)
        return {r.pair(start + 1), r.pair(start + 3), r.pair(start + 5), r.pair(start + 7)};
    return white32;
}

namespace
{
// Digits past a float's range read as infinity, which no tag can use: no value.
float FiniteOrNoValue(float value)
{
    return std::isfinite(value) ? value : Weft_MarkupValues::kNoValue;
}
}

// The sign goes into each digit as it is added: -1.5 becomes -1, then gains 5 * 0.1 * -1. Other
// characters are skipped, so 50% reads as 50, and an empty range reads as 0.
float Weft_MarkupValues::parseFloat(sr::Array<char16_t>* chars, int32_t start, int32_t length, int32_t& lastIndex)
{
    if (start == 0)
    {
        lastIndex = 0;
        return kNoValue;
    }
    const int32_t end = start + length;
    float sign = 1.0f;
    int32_t i = start;
    if (i < end && (At(chars, i) == u'-' || At(chars, i) == u'+'))
    {
        sign = At(chars, i) == u'-' ? -1.0f : 1.0f;
        ++i;
    }
    float value = 0.0f;
    bool fraction = false;
    float multiplier = 0.1f;
    for (; i < end; ++i)
    {
        const char16_t c = At(chars, i);
        if (c >= u'0' && c <= u'9')
        {
            const float digit = static_cast<float>(c - u'0');
            if (fraction)
            {
                value += digit * multiplier * sign;
                multiplier *= 0.1f;
            }
            else
                value = value * 10.0f + digit * sign;
        }
        else if (c == u'.')
            fraction = true;
        else if (c == u',')
        {
            // Ends on the space after a comma, so the next item starts at its sign, which counts
            // only as the first character.
            lastIndex = i + 1 < end && At(chars, i + 1) == u' ' ? i + 1 : i;
            return FiniteOrNoValue(value);
        }
    }
    lastIndex = end;
    return FiniteOrNoValue(value);
}

float Weft_MarkupValues::parseFloat(sr::Array<char16_t>* chars, int32_t start, int32_t length)
{
    int32_t lastIndex = 0;
    return parseFloat(chars, start, length, lastIndex);
}

// For "1, 2.5" at s, the first round ends on the space at s + 2; the second starts at s + 3 with
// length 3 and ends the walk. A trailing comma adds a final 0.
int32_t Weft_MarkupValues::parseFloatList(sr::Array<char16_t>* chars, int32_t start, int32_t length, sr::Array<float>* values)
{
    if (values == nullptr)
        sr::RaiseNullReference();
    const int32_t end = start + length;
    int32_t count = 0;
    int32_t lastIndex = start;
    // Every round starts past the last one's comma, so the walk always ends.
    do
    {
        const float v = parseFloat(chars, start, length, lastIndex);
        (*values)[count] = v;
        ++count;
        length -= lastIndex - start + 1;
        start = lastIndex + 1;
    } while (lastIndex < end);
    return count;
}

void Weft_MarkupValues::replaceWithCharacter(sr::Array<int32_t>* codes, int32_t insertionIndex, int32_t tagLength, char16_t c)
{
    if (codes == nullptr)
        sr::RaiseNullReference();
    (*codes)[insertionIndex] = c;
    // The tail closes up by three, the room a four-code tag frees: with insertionIndex 10, code 14
    // moves to 11. Going upwards reads each code before it is overwritten.
    for (int32_t i = insertionIndex + tagLength; i < codes->get_Length(); ++i)
        (*codes)[i - 3] = (*codes)[i];
}
}  // namespace RichText
