#pragma once
// The package's one source of character classes and case: ICU. Every case
// table and character test of the rich-text package is built on these.
#include <cstdint>

namespace RichText::Unicode
{
char32_t UpperOf(char32_t c);
char32_t LowerOf(char32_t c);
// The answers past ASCII, from ICU.
bool IsLetterBeyondAscii(char32_t c);
bool IsDigitBeyondAscii(char32_t c);
bool IsWhiteSpaceBeyondAscii(char32_t c);
bool IsSpaceSeparatorBeyondAscii(char32_t c);
// ASCII answers inline: the layout asks for every character several times.
inline bool IsLetter(char32_t c) { return c < 0x80 ? (c | 32) >= 'a' && (c | 32) <= 'z' : IsLetterBeyondAscii(c); }
inline bool IsDigit(char32_t c) { return c < 0x80 ? c >= '0' && c <= '9' : IsDigitBeyondAscii(c); }
inline bool IsWhiteSpace(char32_t c) { return c < 0x80 ? c == ' ' || (c >= 9 && c <= 13) : IsWhiteSpaceBeyondAscii(c); }
// General category Zs (space, no-break space, the typographic spaces).
inline bool IsSpaceSeparator(char32_t c) { return c < 0x80 ? c == ' ' : IsSpaceSeparatorBeyondAscii(c); }
bool IsControl(char32_t c);
bool IsPunctuation(char32_t c);
}
