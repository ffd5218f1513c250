#pragma once
// The package's log lines, each behind its gate of the log filter.
#include <string>

#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/NetworkingModule/LogFilter.h"

namespace SedgeEngine::Networking
{
inline void LogNetworkError(const std::string& text)
{
    if (LogFilter::ErrorEnabled())
        Debug::LogError(sr::Str(text.c_str()));
}

inline void LogNetworkWarning(const std::string& text)
{
    if (LogFilter::WarnEnabled())
        Debug::LogWarning(sr::Str(text.c_str()));
}

inline void LogNetworkDebug(const std::string& text)
{
    if (LogFilter::DebugEnabled())
        Debug::Log(sr::Str(text.c_str()));
}
}
