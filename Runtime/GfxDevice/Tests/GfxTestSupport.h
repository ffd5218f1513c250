#pragma once
// Shared fixtures of the device tests: a console capture for the messages the
// device layer logs, and a recording device installed as main and API device.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Logging/LogAssert.h"

namespace gfxtest
{
inline std::string& ConsoleText()
{
    static std::string text;
    return text;
}

inline int CaptureConsole(int, const char* format, va_list args)
{
    char buffer[2048];
    vsnprintf(buffer, sizeof(buffer), format, args);
    ConsoleText() += buffer;
    return 0;
}

struct ConsoleCapture
{
    ConsoleCapture() { ConsoleText().clear(); SetConsoleHook(CaptureConsole); }
    ~ConsoleCapture() { SetConsoleHook(nullptr); }
    bool Contains(const std::string& text) const { return ConsoleText().find(text) != std::string::npos; }
    void Clear() { ConsoleText().clear(); }
};

// A fresh recording device as the main and API device, owned by this thread.
struct RecordingDeviceTest : ::testing::Test
{
    GfxDeviceRecording* device = nullptr;
    ConsoleCapture console;

    void SetUp() override
    {
        device = new GfxDeviceRecording();
        SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
        SetMainGfxDevice(device);
        SetApiGfxDevice(device);
    }
    void TearDown() override
    {
        SetMainGfxDevice(nullptr);
        SetApiGfxDevice(nullptr);
        delete device;
    }
    // Log lines that start with the prefix.
    std::vector<std::string> Lines(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& line : device->GetLog())
            if (line.compare(0, prefix.size(), prefix) == 0)
                out.push_back(line);
        return out;
    }
};
}
