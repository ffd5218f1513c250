#pragma once
// The engine's own build strings, and parsing and ordering of version texts of
// the form major.minor.revision, a release-type letter and an incremental
// number ("7.2.5f1").
#include <cstdint>

// Build metadata of this engine.
const char* GetSedgeVersion();             // "7.2.5f1"
const char* GetSedgeBuildFullVersion();    // version, blank, revision in parentheses
const char* GetSedgeBuildBranch();         // "major.minor/branch"
const char* GetSedgeVersionAndRevision();  // version, underscore, revision
const char* GetSedgeBuildRevision();       // 12 lower-case hexadecimal digits
const char* GetSedgeBuildType();           // "Release" or "Development"
const char* GetSedgeScriptingBackend();    // scripting backend shown in the start-up banner

struct SedgeVersion
{
    enum ReleaseType : int32_t
    {
        kAlpha = 0,
        kBeta = 1,
        kFinal = 2,
        kPatch = 3,
        kExperimental = 4,
    };

    int32_t major = 0;
    int32_t minor = 0;
    int32_t revision = 0;
    int32_t releaseType = 0;
    int32_t incremental = 0;

    SedgeVersion() = default;
    // Parses the text; on an error the fields read so far remain and an error is logged.
    explicit SedgeVersion(const char* text);

    friend bool operator<(const SedgeVersion& a, const SedgeVersion& b);
    friend bool operator==(const SedgeVersion& a, const SedgeVersion& b);
};

// The engine's own version, parsed from GetSedgeVersion().
const SedgeVersion& GetCurrentSedgeVersion();
