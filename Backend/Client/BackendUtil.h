#pragma once
// Small shared utilities of the backend client: its date patterns and the
// formatting and reading of dates against them, always in the C locale.
#include <cstdint>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Platform/ScriptRuntime/System/BaseTypes.h"

namespace Backend::Client
{
using System::String;
struct BackendUtil
{
    static constexpr int32_t kDateFormatCount = 15;
    // Patterns of "yyyy", "MM", "dd", "HH", "mm", "ss", "f" (a digit of the
    // fraction), "F" (an optional one), "'...'" or a plain character.
    // Entry 2 is the client's writing form, entry 9 its log timestamps.
    static const char* const DateFormats[kDateFormatCount];
    // What the model strategy passes with the table: dates read as universal time.
    static constexpr int32_t kDateStyle = 128;

    // The pattern's text of the date; IndexOutOfRangeException past the table.
    static String* FormatDate(System::DateTime date, const char* pattern);
    static bool TryParseExact(String* text, const char* pattern, System::DateTime& date);
    // Any of the table's patterns.
    static bool TryParseAny(String* text, System::DateTime& date);
    static const char* DateFormat(int32_t index);

    static String* Timestamp();
    static String* ShortTimestamp();
};
}
