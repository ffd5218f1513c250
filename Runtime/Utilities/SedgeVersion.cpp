/*
 * Supplies the build strings from three literals and turns version texts into comparable numbers.
 * The parser moves one cursor through the text: each helper reads at that cursor, advances it and
 * returns false after logging an error, which ends the parse. A text may stop early, and the
 * fields it does not reach keep their defaults.
 */
#include "Runtime/Utilities/SedgeVersion.h"

#include <cstdio>

#include "Runtime/Logging/LogAssert.h"

#define SEDGE_VERSION_TEXT "7.2.5f1"
#define SEDGE_BUILD_REVISION "5ed9e7c0a1b3"
#define SEDGE_BUILD_BRANCH "7.2/main"

const char* GetSedgeVersion()
{
    return SEDGE_VERSION_TEXT;
}

const char* GetSedgeBuildFullVersion()
{
    return SEDGE_VERSION_TEXT " (" SEDGE_BUILD_REVISION ")";
}

const char* GetSedgeBuildBranch()
{
    return SEDGE_BUILD_BRANCH;
}

const char* GetSedgeVersionAndRevision()
{
    return SEDGE_VERSION_TEXT "_" SEDGE_BUILD_REVISION;
}

const char* GetSedgeBuildRevision()
{
    return SEDGE_BUILD_REVISION;
}

const char* GetSedgeBuildType()
{
#if defined(NDEBUG)
    return "Release";
#else
    return "Development";
#endif
}

const char* GetSedgeScriptingBackend()
{
    return "native";
}

namespace
{
inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

void ReportVersionError(const char* expected, char got)
{
    char message[160];
    snprintf(message, sizeof(message), "Invalid version provided - %s or end of string expected, got %c", expected, got);
    ErrorString(message);
}

// Reads a run of digits into value. At the end of the text the value stays 0.
// A character that is neither a digit nor the end stops the parse.
bool ParseNumber(const char*& p, int32_t& value)
{
    // Accepting the end here lets "7" and "7." both parse as 7.0.0.
    if (*p == '\0')
        return true;
    if (!IsDigit(*p))
    {
        ReportVersionError("number digit(0 - 9)", *p);
        return false;
    }
    // Accumulate unsigned so an absurdly long number wraps instead of overflowing.
    uint32_t result = 0;
    while (IsDigit(*p))
    {
        // Reading "25" gives 2, then 2 * 10 + 5 = 25.
        result = result * 10u + uint32_t(*p - '0');
        ++p;
    }
    value = int32_t(result);
    return true;
}

bool ParseSeparatedNumber(const char*& p, int32_t& value)
{
    if (*p == '\0')
        return true;
    if (*p != '.')
    {
        ReportVersionError("separator (.)", *p);
        return false;
    }
    ++p;
    return ParseNumber(p, value);
}
}

SedgeVersion::SedgeVersion(const char* text)
{
    const char* p = text != nullptr ? text : "";
    // The short-circuit keeps the order major, minor, revision. All three must precede a letter:
    // "7.2b1" fails at 'b', where a separator is expected, and leaves 7 and 2 set.
    if (!ParseNumber(p, major) || !ParseSeparatedNumber(p, minor) || !ParseSeparatedNumber(p, revision))
        return;

    if (*p == '\0')
    {
        // A text without a letter counts as final, so "7.2.5" sorts after "7.2.5b9" and before
        // "7.2.5f1".
        releaseType = kFinal;
        return;
    }
    char letter = *p;
    if (letter >= 'A' && letter <= 'Z')
        letter = char(letter - 'A' + 'a');
    switch (letter)
    {
        case 'a': releaseType = kAlpha; break;
        case 'b': releaseType = kBeta; break;
        case 'f': releaseType = kFinal; break;
        case 'p': releaseType = kPatch; break;
        // An experimental version takes no incremental number; whatever follows the letter is left
        // unread.
        case 'x': releaseType = kExperimental; return;
        default:
            // Reports the character as written, not its lower-case form.
            ReportVersionError("release type(a|b|f|p|x)", *p);
            return;
    }
    ++p;
    ParseNumber(p, incremental);
}

bool operator<(const SedgeVersion& a, const SedgeVersion& b)
{
    // The first differing field decides, from most to least significant. Release types compare by
    // enum value, so 7.2.5b9 is less than 7.2.5f1.
    if (a.major != b.major)
        return a.major < b.major;
    if (a.minor != b.minor)
        return a.minor < b.minor;
    if (a.revision != b.revision)
        return a.revision < b.revision;
    if (a.releaseType != b.releaseType)
        return a.releaseType < b.releaseType;
    return a.incremental < b.incremental;
}

bool operator==(const SedgeVersion& a, const SedgeVersion& b)
{
    return a.major == b.major && a.minor == b.minor && a.revision == b.revision &&
        a.releaseType == b.releaseType && a.incremental == b.incremental;
}

const SedgeVersion& GetCurrentSedgeVersion()
{
    // Parsed on the first call, so it can be used during static construction; C++ makes this
    // initialisation happen once even with several threads.
    static const SedgeVersion s_Version(SEDGE_VERSION_TEXT);
    return s_Version;
}
