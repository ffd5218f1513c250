/*
 * Compares what the play scene draws with the state of the running match and describes each
 * difference in words. Problems makes one complete comparison, with a Checker collecting the
 * findings. Poll is meant to be called repeatedly with the current time: it notices a change of
 * the board and repeats the comparison until nothing differs or the screen has had kSettleLimit to
 * settle, then counts a pass or a failure. Abandon closes a check that is still open. Poll, Fail,
 * Abandon and the counters share one static PollState, which lasts until Reset.
 */
#include "Game/Presentation/Match/PlaySceneCheck.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Game/Board.h"
#include "Game/GameMode.h"
#include "Game/Presentation/Match/CellTokenView.h"
#include "Game/Presentation/Match/HandView.h"
#include "Game/Presentation/Match/PlaySceneController.h"
#include "Game/Presentation/PresentationConstants.h"
#include "Game/Services/LocalizationManager.h"
#include "Packages/UI/Core/Text.h"
#include "ScriptAPI/CoreModule/Camera.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Renderer.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Screen.h"
#include "ScriptAPI/CoreModule/Sprite.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace Presentation
{
namespace
{
namespace S = SedgeEngine;

// False for null and also for an object the engine has already destroyed.
bool Alive(S::Object* o)
{
    return S::Object::op_Implicit(o);
}

bool Shown(S::Component* c)
{
    return Alive(c) && c->get_gameObject()->get_activeInHierarchy();
}

// The row letter comes from y and the column number from x, counted from 1: x 0, y 0 is A1, and x
// 3, y 1 is B4.
std::string CellName(int32_t x, int32_t y)
{
    return std::string(1, char('A' + y)) + std::to_string(x + 1);
}

// The findings of one comparison. The camera is used without a check here, so Problems returns
// before the first use when there is none.
struct Checker
{
    S::Camera* camera;
    std::vector<std::string> problems;

    void Problem(const std::string& what) { problems.push_back(what); }

    bool InView(S::Vector3 world)
    {
        // Viewport coordinates run from 0 to 1 across the window, whatever its size in pixels.
        const S::Vector3 v = camera->WorldToViewportPoint(world);
        // A hair of slack for a sprite's edge on the window's edge.
        return v.x >= -0.001f && v.x <= 1.001f && v.y >= -0.001f && v.y <= 1.001f;
    }

    // The renderer's whole extent lies inside the camera's view.
    bool BoundsInView(S::Renderer* renderer)
    {
        // Two opposite corners stand for the extent, both taken at the lower z.
        const S::Bounds b = renderer->get_bounds();
        const S::Vector3 lo = b.get_min(), hi = b.get_max();
        return InView(S::Vector3{lo.x, lo.y, lo.z}) && InView(S::Vector3{hi.x, hi.y, lo.z});
    }

    // An object that must be drawn: active, with a renderer that has a
    // material, inside the view.
    void Drawn(S::GameObject* go, const std::string& name)
    {
        // An inactive parent also makes an object count as not shown. The checks below would say
        // nothing more about it, so this one ends the method.
        if (!Alive(go) || !go->get_activeInHierarchy())
        {
            Problem(name + " is not shown");
            return;
        }
        // An object without a renderer of its own passes once it is active.
        auto* renderer = S::Typed::GetComponent<S::Renderer>(go);
        if (!Alive(renderer))
            return;
        // The shared material is read because asking for the plain material would create a copy
        // for this renderer.
        if (!Alive(renderer->get_sharedMaterial()))
            Problem(name + " has no material to draw with");
        if (!BoundsInView(renderer))
            Problem(name + " lies outside the window");
    }

    void Text(S::TextMesh* text, const std::string& expected, const std::string& name)
    {
        if (!Alive(text))
        {
            Problem(name + " is missing");
            return;
        }
        // A text that was not set yet counts as empty.
        const std::string shown = text->get_text() != nullptr ? sr::ToUtf8(text->get_text()) : std::string();
        if (shown != expected)
            Problem(name + " shows \"" + shown + "\", the match has \"" + expected + "\"");
        // An empty text has nothing to draw, so its object may be switched off.
        if (!expected.empty())
            Drawn(text->get_gameObject(), name);
    }

    void Cells(PlaySceneController* scene, Game::GameMode* game)
    {
        S::GameObject* board = scene->boardRoot;
        // The board picture is the first child of the board root. Without it, the sorting check of
        // the cells is left out.
        S::Transform* picture = Alive(board) && board->get_transform()->get_childCount() > 0 ? board->get_transform()->GetChild(0) : nullptr;
        auto* boardRenderer = Alive(picture) ? S::Typed::GetComponent<S::Renderer>(picture) : nullptr;
        for (int32_t y = 0; y < 9; ++y)
            for (int32_t x = 0; x < 9; ++x)
            {
                const std::string name = "cell " + CellName(x, y);
                S::GameObject* view = scene->cells != nullptr ? (*scene->cells)(x, y) : nullptr;
                if (!Alive(view))
                {
                    Problem(name + " has no view");
                    continue;
                }
                auto* sprite = S::Typed::GetComponent<S::SpriteRenderer>(view);
                auto* holder = S::Typed::GetComponent<CellHolder>(view);
                const Game::CellOwner owner = game->board->GetCell(sr::New<Game::BoardCoord>(x, y))->owner;
                // The remaining owners, Blocked among them, have to leave the token itself
                // invisible.
                const bool taken = owner == Game::CellOwner::ColourA || owner == Game::CellOwner::ColourB || owner == Game::CellOwner::Neutral;
                // A target being shown blinks: its alpha says nothing then.
                const bool blinking = Alive(holder) && holder->cellRecord != nullptr && holder->cellRecord->marked != 0;
                if (!Alive(sprite))
                {
                    Problem(name + " has no picture");
                    continue;
                }
                if (!InView(view->get_transform()->get_position()))
                    Problem(name + " lies outside the camera's view");
                // An equal order is reported too, since it does not settle which of the two is
                // drawn on top.
                if (Alive(boardRenderer) && sprite->get_sortingOrder() <= boardRenderer->get_sortingOrder())
                    Problem(name + " is drawn under the board picture");
                // The limits 0.99 and 0.01 used below leave room for rounding around fully opaque
                // and fully clear.
                const float alpha = sprite->get_color().a;
                if (taken)
                {
                    S::Sprite* picture = sprite->get_sprite();
                    const std::string shown = Alive(picture) ? sr::ToUtf8(picture->get_name()) : std::string();
                    // The sprite's name is expected to contain its folder. The slashes on both
                    // sides make the whole folder name match, not just a part of a longer one. A
                    // missing sprite has an empty name and is reported as well.
                    const std::string folder = std::string("/") + CellTokenView::FolderForOwner(static_cast<int32_t>(owner)) + "/";
                    if (shown.find(folder) == std::string::npos)
                        Problem(name + " shows \"" + shown + "\" for owner " + std::to_string(static_cast<int32_t>(owner)));
                    if (!blinking && alpha < 0.99f)
                        Problem(name + " is taken but drawn at alpha " + std::to_string(alpha));
                    if (!Alive(sprite->get_sharedMaterial()))
                        Problem(name + " has no material to draw with");
                }
                else if (!blinking && alpha > 0.01f)
                    Problem(name + " is empty but drawn at alpha " + std::to_string(alpha));
                // The stone is the token's first child with a sprite renderer of its own, so it
                // can be opaque while the token's alpha is 0.
                if (owner == Game::CellOwner::Blocked)
                {
                    // A closed cell's stone rides on its unseen token.
                    S::Transform* stone = view->get_transform()->get_childCount() > 0 ? view->get_transform()->GetChild(0) : nullptr;
                    auto* stoneSprite = Alive(stone) ? S::Typed::GetComponent<S::SpriteRenderer>(stone) : nullptr;
                    if (!Alive(stoneSprite) || !Alive(stoneSprite->get_sprite()) || stoneSprite->get_color().a < 0.99f)
                        Problem(name + " is closed but shows no stone");
                }
            }
    }

    // Each card draws its card as it is: a dealt card not yet taken into the
    // hand as the empty draw slot, a card in the hand with its art, bright only
    // when it can be played now.
    // The direction from one world point to another as the camera looks at
    // them (zero when they stand in one line of sight).
    S::Vector2 OnScreen(S::Vector3 from, S::Vector3 to)
    {
        // In the camera's own space x points right and y up, so leaving out z gives the direction
        // as seen on the screen. The result has length 1: a difference of 3 and 4 has length 5 and
        // becomes (0.6, 0.8).
        S::Transform* eye = camera->get_transform();
        const S::Vector3 a = eye->InverseTransformPoint(from), b = eye->InverseTransformPoint(to);
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        return length > 1e-3f ? S::Vector2{dx / length, dy / length} : S::Vector2{0.0f, 0.0f};
    }

    // A card's arrow points on the screen the way the card sends the crown
    // across the board as it is drawn, on either side of the table: the art
    // of a direction is drawn pointing that way with the board's y downward.
    void Arrow(S::GameObject* view, Game::Card* card, PlaySceneController* scene, const std::string& name)
    {
        // Only 0 to 7 may index the table of steps. The art is the second child of the card's
        // second child, so both levels are counted before GetChild is called.
        const int32_t d = static_cast<int32_t>(card->direction);
        if (d < 0 || d > 7 || scene->cells == nullptr || view->get_transform()->get_childCount() < 2 ||
            view->get_transform()->GetChild(1)->get_childCount() < 2)
            return;
        const int32_t dx = Game::kDirectionSteps[d][0], dy = Game::kDirectionSteps[d][1];
        // Measured from the centre of the 9 by 9 board, where a step of up to 4 cells either way
        // still lands on a cell.
        S::GameObject* centre = (*scene->cells)(4, 4);
        S::GameObject* next = (*scene->cells)(4 + dx, 4 + dy);
        if (!Alive(centre) || !Alive(next))
            return;
        S::Transform* art = view->get_transform()->GetChild(1)->GetChild(1);
        const S::Vector3 at = art->get_position();
        // The board's y grows downward and the art's local y upward, hence the minus sign. A step
        // of (0, 1) gives the local point (0, -1).
        const S::Vector3 tip = art->TransformPoint(S::Vector3{float(dx), float(-dy), 0.0f});
        const S::Vector2 arrow = OnScreen(at, tip);
        // Both directions have length 1, so the dot product below is the cosine of the angle
        // between them. 20 degrees apart gives about 0.94 and passes; 45 degrees gives about 0.71
        // and is reported.
        const S::Vector2 move = OnScreen(centre->get_transform()->get_position(), next->get_transform()->get_position());
        // A card grown from nothing or turned edge-on says nothing yet.
        if ((arrow.x == 0.0f && arrow.y == 0.0f) || (move.x == 0.0f && move.y == 0.0f))
            return;
        // Within 30 degrees: a card may stand tilted a little.
        if (arrow.x * move.x + arrow.y * move.y < 0.866f)
            Problem("the arrow of " + name + " points (" + std::to_string(arrow.x) + ", " + std::to_string(arrow.y) +
                    ") on the screen, its card moves the crown (" + std::to_string(move.x) + ", " + std::to_string(move.y) + ")");
    }

    void Hands(ObjectRow* cards, Game::PlayerHand* hand, Game::GameMode* game, const std::string& side, PlaySceneController* scene)
    {
        if (cards == nullptr)
            return;
        for (int32_t slot = 0; slot < cards->get_Length(); ++slot)
        {
            S::GameObject* view = (*cards)[slot];
            if (!Alive(view))
                continue;
            // CardOf raises a null-reference error for an object without a card holder, so a
            // living object in the row must have one.
            Game::Card* card = HandView::CardOf(view);
            // A played card fades away after it left the hand; its slot's new card comes with the move's end.
            if (slot >= hand->cards->get_Length() || (*hand->cards)[slot] != card)
                continue;
            const std::string name = side + "'s card in slot " + std::to_string(slot + 1);
            // Any state but Hidden counts as being in the hand here, while the playability check
            // below looks at InHand alone.
            const bool inHand = card->state != Game::CardState::Hidden;
            if (inHand != HandView::ShowsFace(view))
                Problem(name + (inHand ? " is in the hand but drawn as an empty slot" : " is not in the hand yet but shows its art"));
            // Brightness is checked one way: a bright card must be playable, but a playable card
            // drawn dim is not reported. Being unplayable is tested first, so a card gets at most
            // one of these two messages.
            if (card->state == Game::CardState::InHand && HandView::LooksPlayable(view) && !game->board->IsPlayable(hand, card))
                Problem(name + " is drawn bright but cannot be played");
            else if (card->state != Game::CardState::Hidden && HandView::LooksPlayable(view) && scene->PlayEnded())
                Problem(name + " is drawn bright after the match's end");
            // A hidden card shows the empty slot and has no arrow to compare.
            if (inHand)
                Arrow(view, card, scene, name);
        }
    }

    void Heroes(ObjectRow* tokens, Game::PlayerHand* hand, const std::string& side)
    {
        for (int32_t slot = 0; slot < hand->shownHeroes; ++slot)
        {
            // A missing or too short row gives null, which Drawn reports as a token that is not
            // shown.
            S::GameObject* token = tokens != nullptr && slot < tokens->get_Length() ? (*tokens)[slot] : nullptr;
            Drawn(token, side + "'s hero token " + std::to_string(slot + 1));
        }
    }
};


// The result panel shown, if any.
S::Component* ShownResultPanel(PlaySceneController* scene)
{
    // Should several be active, the first in this order is taken.
    for (S::Component* panel : {scene->aiResultPanel, scene->duelResultPanel, scene->stageResultPanel, scene->guidedResultPanel})
        if (Shown(panel))
            return panel;
    return nullptr;
}

// Searches depth first for an object whose name ends in the scores name. A match without a Text
// component returns null, and the search goes on with the next sibling.
S::UI::Text* ScoresText(S::Transform* root)
{
    const std::string suffix = kResultScoresName;
    const std::string name = sr::ToUtf8(root->get_gameObject()->get_name());
    // The length is compared first because the sizes are unsigned: the subtraction would wrap
    // around for a name shorter than the suffix.
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        return S::Typed::GetComponent<S::UI::Text>(root);
    for (int32_t i = 0; i < root->get_childCount(); ++i)
        if (S::UI::Text* found = ScoresText(root->GetChild(i)))
            return found;
    return nullptr;
}

std::string TextOf(S::TextMesh* text)
{
    return Alive(text) && text->get_text() != nullptr ? sr::ToUtf8(text->get_text()) : std::string();
}

// What Poll remembers between calls. An empty board means no position has been seen yet, and since
// holds the time of the last change in the unit of Poll's now.
struct PollState
{
    std::string board;
    double since = 0.0;
    // The score texts as last seen: a count still stepping is not a stuck screen.
    std::string scores;
    // Set when the board changes and cleared by the verdict, so a change is judged at most once.
    bool pending = false;
    int moves = 0;
    int passed = 0;
    int failed = 0;
};

PollState& Poller()
{
    static PollState s;
    return s;
}

// What changes with every move and with the result's arrival.
std::string Signature(PlaySceneController* scene, Game::GameMode* game)
{
    // One character per cell, 81 in all, then the crown's place and the result mark. With the
    // crown in the centre at the end of a match, the text ends in "@4,4|result".
    std::string s;
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 9; ++x)
            s += char('0' + static_cast<int32_t>(game->board->GetCell(sr::New<Game::BoardCoord>(x, y))->owner));
    Game::BoardCoord* crown = game->board->crown != nullptr ? game->board->crown->coord : nullptr;
    if (crown != nullptr)
        s += "@" + std::to_string(crown->x) + "," + std::to_string(crown->y);
    s += ShownResultPanel(scene) != nullptr ? "|result" : "";
    return s;
}
}

std::vector<std::string> PlaySceneCheck::Problems(PlaySceneController* scene)
{
    Checker c{S::Camera::get_main(), {}};
    Game::GameMode* game = Game::MatchSession::GetInstance()->game;
    // Nothing below can be compared without these, so each early return gives its single reason in
    // place of a list.
    if (!Alive(scene) || game == nullptr || !Alive(c.camera))
        return {"no match on the play scene"};
    if (!scene->boardBuilt)
        return {"the board is not built yet"};
    c.Cells(scene, game);
    Game::PlayerHand* one = game->player1;
    Game::PlayerHand* two = game->player2;
    c.Hands(scene->cardsOne, one, game, "player one", scene);
    c.Hands(scene->cardsTwo, two, game, "player two", scene);
    c.Heroes(scene->heroTokensOne, one, "player one");
    c.Heroes(scene->heroTokensTwo, two, "player two");
    // The scores are computed afresh from the board, so the texts are compared with the match and
    // not with another stored number.
    Game::ScorePair* scores = Game::ScorePair::Compute(game->board);
    c.Text(scene->scoreTextOne, std::to_string(scores->scoreA), "player one's score");
    c.Text(scene->scoreTextTwo, std::to_string(scores->scoreB), "player two's score");
    c.Text(scene->tokensLeftText, std::to_string(game->tokensLeft), "the tokens-left counter");
    // The number is expected above 4 heroes only: 5 gives "5", while 4 expects an empty text.
    c.Text(scene->heroCountOne, one->heroes > 4 ? std::to_string(one->heroes) : std::string(), "player one's hero count");
    c.Text(scene->heroCountTwo, two->heroes > 4 ? std::to_string(two->heroes) : std::string(), "player two's hero count");
    if (PlaySceneController::ModeCode() != Game::kModeOnline)
    {
        // Inside this block these strings hide the two hands of the same names.
        std::string one, two;
        PlaySceneController::PlayerLabels(game, one, two);
        c.Text(scene->nameTextOne, one, "player one's name");
        c.Text(scene->nameTextTwo, two, "player two's name");
    }
    c.Drawn(scene->turnMarkOne, "player one's score ring");
    c.Drawn(scene->turnMarkTwo, "player two's score ring");
    for (S::GameObject* badge : {scene->badgeOne, scene->badgeTwo})
    {
        const std::string side = badge == scene->badgeOne ? "player one's" : "player two's";
        if (!Alive(badge))
        {
            c.Problem(side + " name plate is missing");
            continue;
        }
        for (int32_t i = 0; i < badge->get_transform()->get_childCount(); ++i)
        {
            S::GameObject* part = badge->get_transform()->GetChild(i)->get_gameObject();
            auto* sprite = S::Typed::GetComponent<S::SpriteRenderer>(part);
            // A part without a sprite has nothing to draw and is passed over.
            if (Alive(sprite) && Alive(sprite->get_sprite()))
                c.Drawn(part, side + " name plate");
        }
    }
    if (S::Component* panel = ShownResultPanel(scene))
    {
        S::UI::Text* text = ScoresText(panel->get_transform());
        // The spaces at both ends keep 1 : 2 from being found inside 11 : 25.
        const std::string expected = " " + std::to_string(scores->scoreA) + " : " + std::to_string(scores->scoreB) + " ";
        const std::string shown = Alive(text) && text->get_content() != nullptr ? sr::ToUtf8(text->get_content()) : std::string();
        if (!Alive(text))
            c.Problem("the result panel shows no scores");
        else if (shown.find(expected) == std::string::npos)
            c.Problem("the result panel shows \"" + shown + "\", the match ends" + expected);
        else if (auto* rect = sr::As<S::RectTransform>(text->get_transform()))
        {
            // GetWorldCorners fills an array of four that the caller provides. The corners are
            // compared directly with the window's size in pixels, with half a pixel of slack.
            auto* corners = sr::Array<S::Vector3>::New(4);
            rect->GetWorldCorners(corners);
            const float w = float(S::Screen::get_width()), h = float(S::Screen::get_height());
            for (const S::Vector3& p : *corners)
                if (p.x < -0.5f || p.y < -0.5f || p.x > w + 0.5f || p.y > h + 0.5f)
                {
                    c.Problem("the result panel's scores lie outside the window");
                    break;
                }
        }
    }
    return c.problems;
}

void PlaySceneCheck::Poll(double now)
{
    PollState& s = Poller();
    auto* scene = S::Typed::FindObjectOfType<PlaySceneController>();
    Game::GameMode* game = Game::MatchSession::GetInstance()->game;
    if (!Alive(scene) || game == nullptr || !scene->boardBuilt)
    {
        // Without a built match the open check is dropped and counts as neither pass nor failure.
        // The cleared board makes the next position seen a starting position.
        s.board.clear();
        s.pending = false;
        return;
    }
    const std::string board = Signature(scene, game);
    if (board != s.board)
    {
        // The first position is the starting one and counts as move 0. Later changes add 1, the
        // arrival of the result included.
        if (s.board.empty())
            s.moves = 0;
        else
            ++s.moves;
        s.board = board;
        s.since = now;
        // A change that comes while another is still open takes its place: the wait starts again
        // and the two share one verdict.
        s.pending = true;
    }
    const std::string scores = TextOf(scene->scoreTextOne) + "|" + TextOf(scene->scoreTextTwo);
    // A score step extends the wait but does not open a check by itself.
    if (scores != s.scores)
    {
        s.scores = scores;
        s.since = std::max(s.since, now);
    }
    // No verdict is reached while the crown is in flight, neither a pass nor a failure.
    if (!s.pending || scene->crownInFlight)
        return;
    const std::vector<std::string> problems = Problems(scene);
    const bool result = board.find("|result") != std::string::npos;
    const std::string when = result ? "at the result" : "after move " + std::to_string(s.moves);
    // A pass does not wait for the limit: the first comparison without a difference settles it.
    if (problems.empty())
    {
        s.pending = false;
        ++s.passed;
        Game::LogInfo("Screen check " + when + ": the screen shows the match");
        return;
    }
    // Differences may be animations that have not finished, so the comparison is repeated at the
    // next call until the limit has passed since the last change.
    if (now - s.since < kSettleLimit)
        return;
    Fail(when, problems);
}

// Closes the open check as failed and logs its problems as one line.
void PlaySceneCheck::Fail(const std::string& when, const std::vector<std::string>& problems)
{
    PollState& s = Poller();
    s.pending = false;
    ++s.failed;
    // The cells' problems come grouped ("cell A1 is drawn under ..." for 81 cells is
    // one line), naming the first few cells.
    struct Kind
    {
        std::string what;
        int count;
        std::string cells;
    };
    std::vector<Kind> kinds;
    for (const std::string& p : problems)
    {
        // Splits a cell's problem at the space after its name: "cell A1 has no view" gives the
        // name A1 and the kind "cells: has no view". Other problems keep their full text as their
        // kind.
        const bool cell = p.rfind("cell ", 0) == 0 && p.find(' ', 5) != std::string::npos;
        const std::string what = cell ? "cells: " + p.substr(p.find(' ', 5) + 1) : p;
        const std::string name = cell ? p.substr(5, p.find(' ', 5) - 5) : std::string();
        // Kinds are equal only when their texts are, so two cells drawn at different alphas stay
        // separate entries.
        auto it = std::find_if(kinds.begin(), kinds.end(), [&](const Kind& k) { return k.what == what; });
        // A repeat raises the count in the condition itself, so it is counted for other problems
        // as well, while cell names are added up to the fourth.
        if (it == kinds.end())
            kinds.push_back({what, 1, name});
        else if (++it->count <= 4 && cell)
            it->cells += ", " + name;
    }
    std::string line = "Screen check " + when + ": the screen does not show the match:";
    for (size_t i = 0; i < kinds.size() && i < 16; ++i)
    {
        const Kind& k = kinds[i];
        // With 81 cells of one kind this gives "81 of them: A1, A2, A3, A4, ...", and with a
        // single cell just its name.
        std::string which = k.cells.empty() ? std::string() : k.cells + (k.count > 4 ? ", ..." : "");
        if (k.count > 1)
            which = std::to_string(k.count) + " of them" + (which.empty() ? "" : ": " + which);
        line += (i == 0 ? " " : "; ") + k.what + (which.empty() ? "" : " (" + which + ")");
    }
    // The line names at most 16 kinds; the rest appear as a number, so 20 kinds end in "and 4
    // more".
    if (kinds.size() > 16)
        line += "; and " + std::to_string(kinds.size() - 16) + " more";
    Game::LogError(line);
}

// True from a change of the board until a verdict, or until Poll finds no built match.
bool PlaySceneCheck::Pending()
{
    return Poller().pending;
}

// Ends an open check without waiting any longer. It counts as failed even when the comparison
// finds nothing, because the screen had not been passed before it was left.
void PlaySceneCheck::Abandon()
{
    PollState& s = Poller();
    if (!s.pending)
        return;
    auto* scene = S::Typed::FindObjectOfType<PlaySceneController>();
    std::vector<std::string> problems = Alive(scene) ? Problems(scene) : std::vector<std::string>{"the play scene is gone"};
    if (Alive(scene) && scene->crownInFlight)
        problems.push_back("the crown is still in flight");
    // Fail needs a reason to print, so an empty list gets this one.
    if (problems.empty())
        problems.push_back("its scores were still counting");
    // Reads the last signature Poll stored, which is available even when the scene no longer
    // exists.
    const bool result = s.board.find("|result") != std::string::npos;
    Fail((result ? std::string("at the result") : "after move " + std::to_string(s.moves)) + " (left unsettled)", problems);
}

// Clears the counts together with the remembered position, so the next built match starts again at
// move 0.
void PlaySceneCheck::Reset()
{
    Poller() = PollState{};
}

// Counts verdicts over all matches since the last Reset, as Failed does.
int PlaySceneCheck::Passed()
{
    return Poller().passed;
}

int PlaySceneCheck::Failed()
{
    return Poller().failed;
}
}
