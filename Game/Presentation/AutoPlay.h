#pragma once
// A test driver that plays the game as a person would, through the screen: it
// only chooses where the next press and release go (the intro's middle, the
// menu's buttons, a node of the stage map and its start control, a card the
// match lets the side to move touch, a notice's button, a result panel's
// buttons); the player sends them through its real input path. The items are
// played one after the other, each to its result and on. On a first start the
// tutorial's table comes first: its guide panels' buttons, the guided cards,
// the end panel's button and the result's menu button.
#include <string>
#include <vector>

namespace Presentation
{
struct AutoPlayItem
{
    enum class Kind
    {
        // A match against the computer at `value` (0-2), started from the main menu.
        Computer,
        // Two players at one device (the main menu's two-player button): both sides pressed.
        Duel,
        // The stage map's guided match; its result's menu button leads back to the main menu.
        Guided,
        // Stage `value` (1 = the first) from the stage map; a loss is retried once,
        // then the result leads back to the stage map. With `text` "best"
        // ("stage3:best") player one plays the moves the computer would choose
        // at its hardest level, so that a campaign can be won by the driver.
        Stage,
        // An online match from the main menu's online button: in the lobby the first
        // player of the player list is challenged (OnlineChallenge) or a challenge is
        // awaited and accepted (OnlineAccept); this side's cards are pressed, the
        // opponent's moves come over the network, and the result's leave button ends it.
        // With `value` > 0 ("online-accept:idle=N") this side stops pressing on its
        // own turn once the match holds N moves, so that its turn clock runs out;
        // with `text` "tie" both sides start on a finished, level board.
        OnlineChallenge,
        OnlineAccept,
        // The account screens from the main menu's online button: in the lobby a new
        // name is typed into the account panel, signed in (the backend knows no such
        // name), registered and so signed in; once connected, the leaderboard around
        // the player and then its top list. It ends in the lobby.
        Account,
        // The account screens with `text`, a name the backend knows and this device
        // keeps no password for: its sign-in asks for the password, a wrong one is
        // typed and confirmed, and the panel's wrong-password message is read. It
        // ends in the lobby, not signed in.
        WrongPassword,
    };
    Kind kind;
    int value;
    std::string text = std::string();
    // As the run's log names it: "level 1", "duel", "guided", "stage 3", "online challenge", "online accept", "account", "wrong password".
    std::string Name() const;
};

struct AutoPlay
{
    // The switch's syntax, for the player's usage text.
    static constexpr const char* kSyntax =
        "-autoplay ITEM,ITEM,... plays each item to its result and on: 0, 1 or 2 a match against the computer at that "
        "level, duel a two-player match, guided the stage map's guided match, stageN stage N (1-14) of the stage map (stageN:best playing the hardest computer's moves for player one), online-challenge or online-accept an online match (challenging the first listed "
        "player, or accepting a challenge; :idle=N stops pressing after N moves, :tie starts on a finished level board), account the account screens (a new account, its sign-in and the leaderboard); "
        "a stage ends on the stage map, so only guided or stage items may follow it, and nothing follows account";
    // False with `error` set when the list is not in that syntax.
    static bool Parse(const std::string& list, std::vector<AutoPlayItem>& items, std::string& error);
    static void Start(const std::vector<AutoPlayItem>& items);
    static bool Active();
    // The screen position (pixels from the bottom left) of the next press,
    // `what` names it; false when nothing is to be pressed this frame.
    // `now` is the game clock in seconds.
    static bool NextPress(double now, float& x, float& y, std::string& what);
    // Every item played.
    static bool Finished();
};
}
