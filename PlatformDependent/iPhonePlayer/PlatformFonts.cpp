#include "PlatformDependent/iPhonePlayer/PlatformFonts.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace
{
// Families of Debian's common font packages; the first four are the CJK ones
// whose order follows the preferred language.
const char* const kDefaultNames[] = {
    "Noto Sans CJK JP", "Noto Sans CJK TC", "Noto Sans CJK SC", "Noto Sans CJK KR",
    "DejaVu Sans", "Liberation Sans", "FreeSans", "DejaVu Serif", "Liberation Serif", "FreeSerif",
    "Noto Sans", "Noto Sans Thai", "Noto Sans Devanagari", "Noto Sans Bengali", "Noto Sans Hebrew",
    "Noto Sans Arabic", "Noto Sans Symbols", "Noto Sans Symbols2", "DejaVu Sans Mono", "Unifont",
};
constexpr size_t kNameCount = sizeof(kDefaultNames) / sizeof(kDefaultNames[0]);

struct State
{
    bool languageRead = false;
    std::string language;
    bool listBuilt = false;
    const char* names[kNameCount + 1] = {};
};

State& GetState()
{
    static State state;
    return state;
}

std::mutex& StateMutex()
{
    static std::mutex m;
    return m;
}

const char* ReadLanguage(State& s)
{
    if (!s.languageRead)
    {
        s.languageRead = true;
        // LANGUAGE lists preferences separated by colons; the others hold one locale.
        for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        {
            const char* v = std::getenv(var);
            if (v == nullptr || *v == 0)
                continue;
            std::string first(v);
            first = first.substr(0, first.find(':'));
            if (first.empty() || first == "C" || first == "POSIX" || first.rfind("C.", 0) == 0)
                continue;
            s.language = first;
            break;
        }
    }
    return s.language.empty() ? nullptr : s.language.c_str();
}
} // namespace

const char* GetPreferredLanguage()
{
    std::lock_guard<std::mutex> lock(StateMutex());
    return ReadLanguage(GetState());
}

const char** GetPlatformFallbackFontNames()
{
    std::lock_guard<std::mutex> lock(StateMutex());
    State& s = GetState();
    if (!s.listBuilt)
    {
        s.listBuilt = true;
        for (size_t i = 0; i < kNameCount; ++i)
            s.names[i] = kDefaultNames[i];
        const char* language = ReadLanguage(s);
        if (language != nullptr && std::strncmp(language, "ko", 2) == 0)
        {
            s.names[0] = "Noto Sans CJK KR";
            s.names[1] = "Noto Sans CJK JP";
            s.names[2] = "Noto Sans CJK TC";
            s.names[3] = "Noto Sans CJK SC";
        }
        else if (language != nullptr && std::strncmp(language, "zh", 2) == 0)
        {
            s.names[0] = "Noto Sans CJK TC";
            s.names[1] = "Noto Sans CJK SC";
            s.names[2] = "Noto Sans CJK JP";
            s.names[3] = "Noto Sans CJK KR";
        }
        s.names[kNameCount] = nullptr;
    }
    return s.names;
}

void ResetPlatformFontSettingsForTests()
{
    std::lock_guard<std::mutex> lock(StateMutex());
    GetState() = State();
}
