#pragma once
// A portrait window of the phone's size for the length of a scope (the tests
// have no window of their own); the screen before it comes back at the scope's
// end, also when an assertion leaves the test early.
#include "Runtime/Graphics/ScreenManager.h"

class PortraitScreen : public ScreenManager
{
public:
    PortraitScreen() : m_Before(GetScreenManagerPtr()) { SetScreenManagerForTests(this); }
    ~PortraitScreen() { SetScreenManagerForTests(m_Before); }
    PortraitScreen(const PortraitScreen&) = delete;
    PortraitScreen& operator=(const PortraitScreen&) = delete;

    int32_t GetWidth() override { return 450; }
    int32_t GetHeight() override { return 800; }

private:
    ScreenManager* m_Before;
};
