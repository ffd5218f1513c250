/*
 * Builds the fallback font list: the default names are copied first, then the four CJK slots are
 * rewritten for Korean or Chinese. The process-wide list is built on first use and keeps that
 * order even if the preferred language later changes.
 */
#include "PlatformDependent/iPhonePlayer/PlatformFonts.h"

#include <cstring>
#include <mutex>

#include "PlatformDependent/iPhonePlayer/DeviceFacts.h"

namespace
{
// Families of Debian's common font packages; the first four are the CJK ones
// whose order follows the preferred language.
const char* const kDefaultNames[kPlatformFallbackFontCount] = {
    "Noto Sans CJK JP", "Noto Sans CJK TC", "Noto Sans CJK SC", "Noto Sans CJK KR",
    "DejaVu Sans", "Liberation Sans", "FreeSans", "DejaVu Serif", "Liberation Serif", "FreeSerif",
    "Noto Sans", "Noto Sans Thai", "Noto Sans Devanagari", "Noto Sans Bengali", "Noto Sans Hebrew",
    "Noto Sans Arabic", "Noto Sans Symbols", "Noto Sans Symbols2", "DejaVu Sans Mono", "Unifont",
};
} // namespace

const char* GetPreferredLanguage()
{
    return SedgeGetPreferredLanguage();
}

void PlatformFallbackFontNamesFor(const char* language, const char* out[kPlatformFallbackFontCount + 1])
{
    for (int i = 0; i < kPlatformFallbackFontCount; ++i)
        out[i] = kDefaultNames[i];
    // Two letters are compared, so "ko-KR" counts as Korean, and "zh-CN" and "zh-TW" both get the
    // TC, SC, JP, KR order. Each branch permutes the same four names, so none is lost or doubled.
    if (language != nullptr && std::strncmp(language, "ko", 2) == 0)
    {
        out[0] = "Noto Sans CJK KR";
        out[1] = "Noto Sans CJK JP";
        out[2] = "Noto Sans CJK TC";
        out[3] = "Noto Sans CJK SC";
    }
    else if (language != nullptr && std::strncmp(language, "zh", 2) == 0)
    {
        out[0] = "Noto Sans CJK TC";
        out[1] = "Noto Sans CJK SC";
        out[2] = "Noto Sans CJK JP";
        out[3] = "Noto Sans CJK KR";
    }
    out[kPlatformFallbackFontCount] = nullptr;
}

const char** GetPlatformFallbackFontNames()
{
    static const char* s_Names[kPlatformFallbackFontCount + 1];
    static std::once_flag s_Once;
    // Concurrent first callers wait here until the list is filled.
    std::call_once(s_Once, [] { PlatformFallbackFontNamesFor(GetPreferredLanguage(), s_Names); });
    return s_Names;
}
