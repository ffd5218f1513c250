#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "Modules/XR/XRTrace.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/PluginInterface/PluginInterface.h"

namespace
{
std::string s_Printed;
int s_Level = -1;

int CaptureConsole(int level, const char* format, va_list args)
{
    char line[4096];
    vsnprintf(line, sizeof(line), format, args);
    s_Printed = line;
    s_Level = level;
    return 0;
}

TEST(XRTrace, PluginLinesReachTheConsoleMarkedCutAndUnformatted)
{
    auto* trace = static_cast<XRTracePluginInterface*>(
        PluginInterfaceRegistryInstance()->GetInterfaceSplit(kXRTraceInterfaceGUIDHigh, kXRTraceInterfaceGUIDLow));
    ASSERT_NE(trace, nullptr);
    const std::string long2000(2000, 'x');
    struct Case
    {
        int32_t level;
        std::string text;
        std::string printed;
    };
    const Case cases[] = {{2, "device 7 ready", "[XR] device 7 ready"}, {0, "100% done %s %n", "[XR] 100% done %s %n"},
        {5, long2000, "[XR] " + long2000.substr(0, 1023)}};
    SetConsoleHook(&CaptureConsole);
    for (const Case& c : cases)
    {
        s_Printed.clear();
        EXPECT_EQ(trace->Trace(c.level, "%s", c.text.c_str()), 0);
        EXPECT_EQ(s_Printed, c.printed);
        EXPECT_EQ(s_Level, c.level);
    }
    trace->Trace(1, "%d-%s", 42, "node");
    EXPECT_EQ(s_Printed, "[XR] 42-node");
    SetConsoleHook(nullptr);
}
}
