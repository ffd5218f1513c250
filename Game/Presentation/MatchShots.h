#pragma once
// The screenshot steps of the match screens: a match against the computer
// started as the menu starts it, its result panel shown for a won, lost or
// drawn board, and the tutorial's table guided move by move to a step.
#include <string>

namespace Presentation
{
struct MatchShots
{
    // "computer:N" starts a match at level N (then "scene:Play" shows it),
    // "stage:N" the stage of row N;
    // "result:win", "result:loss" and "result:draw" fill the running match's
    // board so and show its result panel; "tutorial" starts the guided match
    // (then "scene:Table"); "guide:N" takes player one's next guided action
    // (a panel closed, or the guided card played) while the script is before
    // step N; "prefill" (after "computer:N", before its scene) fills most of
    // the board as late in a match; "duel" starts a two-player match (then
    // "scene:Play"); "play" presses the side to move's next playable card
    // twice (chosen, then played), or an empty slot when none can be played,
    // when the screen takes a press, else does nothing; "menu" opens the
    // match's menu and "leave" its leave-match panel. True when the step is
    // one of these; `problem` says what failed.
    static bool Apply(const std::string& step, std::string& problem);
    // Hands the steps to the screenshot driver.
    static void Install();
};
}
