#pragma once
// Holds the play scene to the match it shows: every cell's view shows its
// model cell's owner (its colour's picture, visible; an empty or blocked cell
// invisible, a blocked one with its stone shown) above the board and inside the camera's view; each player's hero
// tokens stand for the hero uses left; the name plates, score rings, scores
// and counters are drawn inside the window and their texts are the model's
// values; a shown result panel names both scores. The autoplay driver runs it
// after each move once the screen has settled, and reports a screen that never
// comes to show its match as an error.
#include <string>
#include <vector>

struct PlaySceneController;

namespace Presentation
{
struct PlaySceneCheck
{
    // What the scene shows wrongly of its running match now (empty when right).
    static std::vector<std::string> Problems(PlaySceneController* scene);

    // Once a frame while the driver plays (`now`, game seconds): a new board
    // (a move) starts a check that passes the first frame the screen is right,
    // or fails when it is still wrong `kSettleLimit` seconds after the move or
    // after its scores last stepped (a count on its way is not stuck). A move
    // that follows before either drops the check of the one before.
    static void Poll(double now);
    // A check waits for the screen to settle (the driver holds its presses).
    static bool Pending();
    // The driver stops waiting: a pending check fails with what is still wrong.
    static void Abandon();
    // Restarts the counts (a new run).
    static void Reset();
    // Checks passed and failed since the last reset.
    static int Passed();
    static int Failed();

    static constexpr double kSettleLimit = 10.0;

private:
    static void Fail(const std::string& when, const std::vector<std::string>& problems);
};
}
