/*
 * Exposes the log level and its six checks to scripts; all are static and share the header's one
 * atomic value, so a level set from a script also governs the native log calls.
 */
#include "ScriptAPI/NetworkingModule/LogFilter.h"

namespace SedgeEngine::Networking
{
void RegisterLogFilter(sr::Image* image)
{
    using L = LogFilter;
    sr::DefineClass<L, System::Object>(image, "SedgeEngine.Networking", "LogFilter")
        .Method<&L::get_currentLogLevel>("get_currentLogLevel")
        .Method<&L::set_currentLogLevel>("set_currentLogLevel", {"value"})
        .Method<&L::DevEnabled>("DevEnabled")
        .Method<&L::DebugEnabled>("DebugEnabled")
        .Method<&L::InfoEnabled>("InfoEnabled")
        .Method<&L::WarnEnabled>("WarnEnabled")
        .Method<&L::ErrorEnabled>("ErrorEnabled")
        .Method<&L::FatalEnabled>("FatalEnabled");
}
}
