#pragma once
// The package's log lines, each behind its gate of the log filter.
#include <string>

#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/NetworkingModule/LogFilter.h"

namespace SedgeEngine::Networking
{
inline void LogNetworkError(const std::string& text)
{
    if (LogFilter::get_logError())
        Debug::LogError(sr::Str(text.c_str()));
}

inline void LogNetworkWarning(const std::string& text)
{
    if (LogFilter::get_logWarn())
        Debug::LogWarning(sr::Str(text.c_str()));
}

inline void LogNetworkDebug(const std::string& text)
{
    if (LogFilter::get_logDebug())
        Debug::Log(sr::Str(text.c_str()));
}
}
