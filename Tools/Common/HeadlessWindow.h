#pragma once
// A headless tool's frames drawn into a window of the display instead (an X
// server under test), and read back from there.
#include <cstdio>

#include "Classes/ShellWindow.h"
#include "Platform/EGL/GLContextEGL.h"

namespace HeadlessTool
{
// Opens the window and has the device (made after this) draw into it; false after a line on stderr.
inline bool OpenToolWindow(SedgeView& window, const char* title, int width, int height)
{
    if (!SedgeView::DisplayAvailable() || !window.Open(title, width, height))
    {
        std::fprintf(stderr, "no window can be opened (is a display named?)\n");
        return false;
    }
    SetShellWindowGLES(&window.GetGLESHooks());
    return true;
}

// The device's window let go, then closed; nothing when none was opened.
inline void CloseToolWindow(SedgeView& window)
{
    if (!window.IsOpen())
        return;
    SetShellWindowGLES(nullptr);
    window.Close();
}
}
