#pragma once
// The package's one source of character classes and case: ICU. Every case
// table and character test of the rich-text package is built on these.
#include <cstdint>

namespace RichText::Unicode
{
char32_t UpperOf(char32_t c);
char32_t LowerOf(char32_t c);
bool IsLetter(char32_t c);
bool IsDigit(char32_t c);
bool IsWhiteSpace(char32_t c);
// General category Zs (space, no-break space, the typographic spaces).
bool IsSpaceSeparator(char32_t c);
bool IsControl(char32_t c);
bool IsPunctuation(char32_t c);
}
