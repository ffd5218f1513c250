// Composite format strings ("{0} of {name,5:D3}") with arguments of each kind.
#include <string_view>

#include "Fuzz/FuzzTarget.h"
#include "Runtime/Utilities/CompositeFormat.h"

// Formats the input against a fixed list of integers, strings and one named argument, and ignores
// the text produced.
SEDGE_FUZZ_TARGET(CompositeFormat)
{
    // The view carries its length, so a NUL in the input does not end the format.
    const std::string_view format(reinterpret_cast<const char*>(data), size);
    const core::string text("text");
    (void)core::Format(format, int32_t(-42), uint64_t(18446744073709551615ull), "c string", std::string_view("view"), text,
        core::FormatArg("name", int32_t(7)));
    return 0;
}

SEDGE_FUZZ_SEEDS(CompositeFormat)
{
    // The last two seeds have unbalanced braces.
    const char* seeds[][2] = {{"positional", "{0} and {1:X8} {2,-10} {3,5} {4}"}, {"named", "{name:D5} {{literal}} {0:N}"},
        {"missing", "{5}"}, {"open", "{"}, {"close", "}{"}};
    for (const auto& seed : seeds)
        write(seed[0], seed[1], std::char_traits<char>::length(seed[1]));
}
