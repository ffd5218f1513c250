#pragma once
// The internal calls of SedgeEngine.Application: the application's facts, the
// quit request, opening URLs, the frame rate, language and reachability.
#include <cstdint>

void RegisterBindings_SedgeEngine_Application();
void RegisterBindings_SedgeEngine_iOS_NotificationHelper();

// What Application.Quit asked for: the player runtime looks at it after each
// frame and clears it when a script handler refuses to quit.
struct ApplicationQuitRequest
{
    bool quitRequested;
    bool quitNow;
    int32_t exitCode;
};
ApplicationQuitRequest GetApplicationQuitRequest();
void SetApplicationQuitRequest(const ApplicationQuitRequest& request);

// Opens an http or https URL outside the process; false when it could not be
// started. The default starts "xdg-open" with the URL as its one argument.
typedef bool (*URLOpener)(const char* url);
void SetURLOpener(URLOpener opener);
// Only http and https URLs, without control characters, may be opened.
bool IsOpenableURL(const char* url);

// The engine's language number for a language code such as "fr-FR" or
// "zh-Hant"; 42 when it is not in the table.
int32_t SystemLanguageFromCode(const char* code);
// The system language number of the process's locale (42 when it names none).
int32_t GetSystemLanguage();
