// Engine version strings ("7.2.5f1") as files carry them.
#include <string>

#include "Fuzz/FuzzTarget.h"
#include "Runtime/Utilities/SedgeVersion.h"

SEDGE_FUZZ_TARGET(Version)
{
    // The input has no terminator, so the copy supplies one for c_str(). An embedded NUL ends the
    // version early: "7.2", NUL, "5f1" reaches the constructor as "7.2".
    const std::string text(reinterpret_cast<const char*>(data), size);
    const SedgeVersion version(text.c_str());
    (void)(version < GetCurrentSedgeVersion());
    (void)(version == GetCurrentSedgeVersion());
    return 0;
}

SEDGE_FUZZ_SEEDS(Version)
{
    const char* seeds[][2] = {{"final", "7.2.5f1"}, {"patch", "2017.4.40p3"}, {"beta", "5.6.0b11"}, {"alpha", "2019.1.0a14"},
        {"experimental", "2020.3.1x2"}, {"with-format-line", "7.2.5f1\n2"}};
    for (const auto& seed : seeds)
        write(seed[0], seed[1], std::char_traits<char>::length(seed[1]));
}
