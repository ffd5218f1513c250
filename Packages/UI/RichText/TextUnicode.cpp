#include "Packages/UI/RichText/TextUnicode.h"

#include <unicode/uchar.h>

namespace RichText::Unicode
{
// ASCII answers without ICU: the layout asks for every character several times.
char32_t UpperOf(char32_t c) { return c < 0x80 ? (c >= 'a' && c <= 'z' ? c - 32 : c) : static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))); }
char32_t LowerOf(char32_t c) { return c < 0x80 ? (c >= 'A' && c <= 'Z' ? c + 32 : c) : static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }
bool IsLetter(char32_t c) { return c < 0x80 ? (c | 32) >= 'a' && (c | 32) <= 'z' : u_isalpha(static_cast<UChar32>(c)); }
bool IsDigit(char32_t c) { return c < 0x80 ? c >= '0' && c <= '9' : u_isdigit(static_cast<UChar32>(c)); }
bool IsWhiteSpace(char32_t c) { return c < 0x80 ? c == ' ' || (c >= 9 && c <= 13) : u_isUWhiteSpace(static_cast<UChar32>(c)); }
bool IsSpaceSeparator(char32_t c) { return c < 0x80 ? c == ' ' : u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }
bool IsControl(char32_t c) { return c < 0x80 ? c < 0x20 || c == 0x7F : u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR; }
bool IsPunctuation(char32_t c) { return u_ispunct(static_cast<UChar32>(c)); }
}
