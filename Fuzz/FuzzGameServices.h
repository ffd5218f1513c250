#pragma once
// The game's headless services for fuzz targets: log lines are dropped instead of
// kept. Damaged data logs on most inputs, and keeping the latest lines (an erase at
// the front of the list per line) took a quarter of a game target's time.
#include <cstdio>
#include <string>

#include "Game/EngineServices.h"
#include "Platform/ScriptRuntime/Runtime.h"

class FuzzGameServices : public Game::HeadlessServices
{
public:
    void Log(const std::string& message) override
    {
        if (printLog)
            std::fprintf(stdout, "%s\n", message.c_str());
    }
    void LogError(const std::string& message) override
    {
        if (printErrors)
            std::fprintf(stderr, "%s\n", message.c_str());
    }
};

// The script runtime and these services with errors unprinted, once: what the
// text-table targets need before their first input.
inline void StartFuzzScriptRuntime()
{
    static Game::HeadlessServices* s_Services = nullptr;
    if (s_Services != nullptr)
        return;
    sr::Initialize();
    s_Services = new FuzzGameServices();
    s_Services->printErrors = false;
    Game::SetEngineServices(s_Services);
}
