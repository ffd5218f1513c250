#pragma once
// Device facts of the platform layer: the device model and its generation code,
// screen density by generation, the orientations a script may request, stylus
// support, the device's name, system and identifiers (as the device and the
// kernel's facts answer them), the preferred language (from the locale
// variables) and the fallback fonts for Chinese, Japanese and Korean text.
// Strings are copies kept for the life of the process. Main thread.
#include <cstdint>
#include <string>
#include <vector>

// The hardware model ("hw.machine": "x86_64" and the like here).
const char* SedgeGetDeviceModel();
// The processors this process may use; kept once the answer is above 0.
int32_t SedgeGetProcessorCount();
// The generation code of a model string: a row of the phone table, else
// 10000 + family for the phone families (10001 phone, 10002 tablet, 10003
// player), else 0.
int32_t SedgeDeviceGenerationForModel(const char* model);
int32_t SedgeGetDeviceGeneration();
// Pixels per inch by generation; 0 for unknown families.
float SedgeScreenDPIForGeneration(int32_t generation);
// Orientation bits a script may request: 26 (no upside-down) for the notched
// generations 39-42, else 30.
int32_t SedgeAllowedRequestOrientationsForGeneration(int32_t generation);
bool SedgeDeviceGenerationSupportsStylus(int32_t generation);
// The host name, the kernel's name ("Linux") and its release; null while unknown.
const char* SedgeGetDeviceName();
const char* SedgeGetSystemName();
const char* SedgeGetSystemVersion();

// The user's preferred language as a language tag ("de-DE", "zh-Hans-CN"),
// from LANGUAGE, LC_ALL, LC_MESSAGES and LANG in that order; null when none
// names a language ("C" and "POSIX" name none). Read once.
const char* SedgeGetPreferredLanguage();
// The same for a given set of locale variables (tests); the result is a copy kept for the process.
const char* SedgePreferredLanguageFrom(const char* language, const char* lcAll, const char* lcMessages, const char* lang);
// Four font names, in the order the preferred language puts them: Korean first
// for "ko", Chinese first for "zh", else Japanese first. Computed once.
const char* const* SedgeGetCJKFallbackFonts();
// The order for a given language (null: the default order).
void SedgeCJKFallbackFontsFor(const char* language, const char* out[4]);

// The application's folders (copies kept for the process; null when unknown).
const char* SedgeGetBundlePath();
const char* SedgeGetDocumentsPath();
const char* SedgeGetLibraryPath();
const char* SedgeGetCachesPath();
// Marks the path as left out of (or taken into) backups; true when the file system agreed.
bool SedgeSetExcludedFromBackup(const char* path, bool exclude);
// This machine's identity for the engine's system information: the vendor
// identifier as an upper-case UUID string.
const char* SedgeGetVendorIdentifier();
const char* SedgeGetDeviceUniqueIdentifier();
// The advertising manager's identifier, replaced when it changes (null before
// the first answer, and without the advertising framework).
const char* SedgeGetAdvertisingIdentifier();
// False without the advertising framework.
bool SedgeIsAdvertisingTrackingEnabled();
// Whether the main screen reports the P3 gamut.
bool SedgeMainScreenIsP3();
float SedgeGetScreenDPI();
int32_t SedgeAllowedRequestOrientations();
bool SedgeDeviceSupportsStylus();
// Nothing in this program makes a script exception end the process.
bool SedgeScriptExceptionsAreFatal();
// The system-version flags the shell reads; a desktop system counts as new enough.
bool SedgeSystemVersionAtLeast9_1();
bool SedgeSystemVersionAtLeast11_0();

// The feature switches the process entry sets: gyroscope readings (off: the
// sensors start the accelerometer only) and the stylus's angles (off).
extern bool gyroscopeEnabled;
extern bool stylusDetailsEnabled;
