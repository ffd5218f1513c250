#pragma once
// Points the per-user folders (XDG variables and HOME) at a test's own folder
// for its lifetime, and restores the environment and the platform's cached
// folders afterwards.
#include <cstdlib>
#include <string>
#include <vector>

#include "PlatformDependent/iPhonePlayer/PlatformServices.h"

class ScopedPlatformEnvironment
{
public:
    ScopedPlatformEnvironment()
    {
        for (const char* name : { "HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME" })
        {
            const char* value = getenv(name);
            m_Saved.push_back({ name, value != nullptr, value != nullptr ? value : "" });
        }
        ResetPlatformFolderCacheForTests();
    }

    ~ScopedPlatformEnvironment()
    {
        for (const Saved& saved : m_Saved)
        {
            if (saved.present)
                setenv(saved.name, saved.value.c_str(), 1);
            else
                unsetenv(saved.name);
        }
        ResetPlatformFolderCacheForTests();
    }

    // Sets or (with null) removes a variable and forgets the cached folders.
    void Set(const char* name, const char* value)
    {
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
        ResetPlatformFolderCacheForTests();
    }

private:
    struct Saved
    {
        const char* name;
        bool present;
        std::string value;
    };
    std::vector<Saved> m_Saved;
};
