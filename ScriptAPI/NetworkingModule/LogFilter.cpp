#include "ScriptAPI/NetworkingModule/LogFilter.h"

namespace SedgeEngine::Networking
{
void RegisterLogFilter(sr::Image* image)
{
    using L = LogFilter;
    sr::DefineClass<L, System::Object>(image, "SedgeEngine.Networking", "LogFilter")
        .Method<&L::get_currentLogLevel>("get_currentLogLevel")
        .Method<&L::set_currentLogLevel>("set_currentLogLevel", {"value"})
        .Method<&L::get_logDev>("get_logDev")
        .Method<&L::get_logDebug>("get_logDebug")
        .Method<&L::get_logInfo>("get_logInfo")
        .Method<&L::get_logWarn>("get_logWarn")
        .Method<&L::get_logError>("get_logError")
        .Method<&L::get_logFatal>("get_logFatal");
}
}
