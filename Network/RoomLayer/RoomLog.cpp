/*
 * Passes each line to the installed sink, or to standard error without one, with a mutex guarding
 * the sink swap.
 */
#include "Network/RoomLayer/RoomLog.h"

#include <iostream>
#include <mutex>

namespace RoomLayer
{
namespace
{
std::mutex g_SinkLock;
LogSink g_Sink;
}

LogSink SetLogSink(LogSink sink)
{
    std::lock_guard<std::mutex> lock(g_SinkLock);
    LogSink previous = std::move(g_Sink);
    g_Sink = std::move(sink);
    return previous;
}

void Log(LogLevel level, const std::string& text)
{
    // Copied under the lock but called outside it, so a sink may log or swap sinks itself without
    // deadlock.
    LogSink sink;
    {
        std::lock_guard<std::mutex> lock(g_SinkLock);
        sink = g_Sink;
    }
    if (sink)
    {
        sink(level, text);
        return;
    }
    const char* prefix = level == LogLevel::Error ? "error: " : level == LogLevel::Warning ? "warning: " : "";
    std::cerr << "rooms: " << prefix << text << '\n';
}
}
