#pragma once
// A test driver that plays the game as a person would, through the screen: it
// only chooses where the next press and release go (the intro's middle, the
// menu's computer button and a level, a card of player one that the match lets
// him touch, the result panel's menu button); the player sends them through its
// real input path. Matches against the computer at the given levels are played
// one after the other, each to its result and back to the main menu. On a first
// start the tutorial's table comes first: its guide panels' buttons, the guided
// cards, the end panel's button and the result's menu button.
#include <string>
#include <vector>

namespace Presentation
{
struct AutoPlay
{
    // The computer levels (0-2) to play, in order.
    static void Start(const std::vector<int>& levels);
    static bool Active();
    // The screen position (pixels from the bottom left) of the next press,
    // `what` names it; false when nothing is to be pressed this frame.
    // `now` is the game clock in seconds.
    static bool NextPress(double now, float& x, float& y, std::string& what);
    // Every level played and the main menu back.
    static bool Finished();
};
}
