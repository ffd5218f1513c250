#pragma once
// The rooms layer's log: one sink for the whole layer, standard error by default.
// Tests swap the sink to read what the layer said.
#include <functional>
#include <string>

namespace RoomLayer
{
enum class LogLevel
{
    Error,
    Warning,
    Info,
};

using LogSink = std::function<void(LogLevel level, const std::string& text)>;

// Answers the sink it replaced; an empty sink restores standard error.
LogSink SetLogSink(LogSink sink);
void Log(LogLevel level, const std::string& text);
inline void LogError(const std::string& text) { Log(LogLevel::Error, text); }
inline void LogWarning(const std::string& text) { Log(LogLevel::Warning, text); }
inline void LogInfo(const std::string& text) { Log(LogLevel::Info, text); }
}
