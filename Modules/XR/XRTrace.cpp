/*
 * Formats a plug-in's message into a fixed buffer and passes it to the console. Constructing the
 * XRTrace object is what publishes the function table, and Trace creates that object itself if it
 * does not exist yet.
 */
#include "Modules/XR/XRTrace.h"

#include <cstdarg>
#include <cstdio>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/PluginInterface/PluginInterface.h"

namespace
{
RuntimeStatic<XRTrace> s_XRTrace(kMemVR, 16, "VR", "XRTrace");

void PrintAtLevel(int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintConsoleAtLevel(level, format, args);
    va_end(args);
}

int32_t Trace(int32_t level, const char* format, ...)
{
    if (s_XRTrace.Get() == nullptr)
        s_XRTrace.Initialize();
    // Holds 1023 characters and the terminator; vsnprintf cuts off longer text. A null format
    // leaves it empty, so just the prefix is printed.
    char text[1024] = {};
    if (format != nullptr)
    {
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof(text), format, args);
        va_end(args);
    }
    // The text is an argument, never a format: a "%" in it prints as it stands.
    PrintAtLevel(level, "[XR] %s", text);
    return 0;
}

const XRTracePluginInterface s_Interface = {&Trace};
}

XRTrace::XRTrace()
{
    PluginInterfaceRegistryInstance()->RegisterInterfaceSplit(kXRTraceInterfaceGUIDHigh, kXRTraceInterfaceGUIDLow,
        const_cast<XRTracePluginInterface*>(&s_Interface));
}

RuntimeStatic<XRTrace>& XRTraceStatic()
{
    return s_XRTrace;
}
