#pragma once
// What the platform layer tells dynamic fonts: the families to fall back to for
// characters the font lacks, and the user's preferred language.

// Null-terminated list of font family names, built once from the preferred
// language. Korean and Chinese users get their own script's families first.
const char** GetPlatformFallbackFontNames();

// The list for a given language (null: the default order); `out` holds
// `kPlatformFallbackFontCount` names and a null.
constexpr int kPlatformFallbackFontCount = 20;
void PlatformFallbackFontNamesFor(const char* language, const char* out[kPlatformFallbackFontCount + 1]);

// The first preferred language (for example "ko" or "zh-CN"); null when none is set.
const char* GetPreferredLanguage();
