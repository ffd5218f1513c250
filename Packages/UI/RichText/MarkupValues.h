#pragma once
// The text component's value readers for markup: hex digits, colours in
// '#' notation, decimal numbers and lists of them, read from the tag's
// characters (tagCharacters) into colours and tagNumberList. Reads and writes
// are bounds-checked: a value past the end of an array raises an
// index-out-of-range error instead of reading outside it.
#include <cstdint>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "ScriptAPI/CoreModule/Color.h"

namespace RichText
{
struct Weft_MarkupValues
{
    // white32: what a colour of no known form reads as.
    static constexpr SedgeEngine::Color32 white32{255, 255, 255, 255};
    // What parseFloat returns for a value that starts at index 0 (no tag name before it).
    static constexpr float kNoValue = -9999.0f;

    static int32_t hexDigitValue(char16_t c);
    static SedgeEngine::Color32 hexToColor32(sr::Array<char16_t>* chars, int32_t tagLength);
    static SedgeEngine::Color32 hexRangeToColor32(sr::Array<char16_t>* chars, int32_t start, int32_t length);
    static float parseFloat(sr::Array<char16_t>* chars, int32_t start, int32_t length, int32_t& lastIndex);
    static float parseFloat(sr::Array<char16_t>* chars, int32_t start, int32_t length);
    static int32_t parseFloatList(sr::Array<char16_t>* chars, int32_t start, int32_t length, sr::Array<float>* values);
    static void replaceWithCharacter(sr::Array<int32_t>* codes, int32_t insertionIndex, int32_t tagLength, char16_t c);
};
}  // namespace RichText
