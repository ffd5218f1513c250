#pragma once
// What the platform layer tells dynamic fonts: the families to fall back to for
// characters the font lacks, and the user's preferred language.

// Null-terminated list of font family names, built once. Korean and Chinese
// users get their own script's families first.
const char** GetPlatformFallbackFontNames();

// The first preferred language (for example "ko" or "zh_CN"), read once from the
// locale environment and kept; null when none is set.
const char* GetPreferredLanguage();

// Test hook: forgets the language and the list, so the next calls read again.
void ResetPlatformFontSettingsForTests();
