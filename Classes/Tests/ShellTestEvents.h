#pragma once
// Window-layer events and a fixed screen for the shell's input tests.
#include <SDL.h>

#include "Runtime/Graphics/ScreenManager.h"

// A 100 x 200 pixel screen.
class FixedScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return 100; }
    int32_t GetHeight() override { return 200; }
};

// A left-button mouse event (or a motion) of the real mouse at the window point.
inline SDL_Event Mouse(uint32_t type, int32_t x, int32_t y)
{
    SDL_Event e {};
    e.type = type;
    if (type == SDL_MOUSEMOTION)
    {
        e.motion.x = x;
        e.motion.y = y;
        e.motion.which = 0;
    }
    else
    {
        e.button.x = x;
        e.button.y = y;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.clicks = 1;
        e.button.which = 0;
    }
    return e;
}
