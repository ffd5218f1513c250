/*
 * Answers case and character-class questions through ICU, with the case functions and the control
 * test deciding ASCII by plain arithmetic.
 */
#include "Packages/UI/RichText/TextUnicode.h"

#include <unicode/uchar.h>

namespace RichText::Unicode
{
// ASCII answers without ICU: the layout asks for every character several times.
char32_t UpperOf(char32_t c) { return c < 0x80 ? (c >= 'a' && c <= 'z' ? c - 32 : c) : static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))); }
char32_t LowerOf(char32_t c) { return c < 0x80 ? (c >= 'A' && c <= 'Z' ? c + 32 : c) : static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }
bool IsLetterBeyondAscii(char32_t c) { return u_isalpha(static_cast<UChar32>(c)); }
bool IsDigitBeyondAscii(char32_t c) { return u_isdigit(static_cast<UChar32>(c)); }
bool IsWhiteSpaceBeyondAscii(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }
bool IsSpaceSeparatorBeyondAscii(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }
// Tests category Cc alone, so format characters such as the zero-width joiner are not controls.
bool IsControl(char32_t c) { return c < 0x80 ? c < 0x20 || c == 0x7F : u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR; }
// ICU counts the punctuation categories only: '!' passes, while symbols such as '+' and '$' do
// not.
bool IsPunctuation(char32_t c) { return u_ispunct(static_cast<UChar32>(c)); }
}
