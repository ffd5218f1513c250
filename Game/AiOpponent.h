#pragma once
// The computer opponent: a two-ply search over the mover's playable cards and
// the replier's answers, valuing positions by group scores and charging hero
// moves a cost by level, tokens left and heroes left.
#include "Game/GameMode.h"

namespace Game
{
struct MoveEvaluation : System::Object
{
    bool found;
    int32_t value;
    int32_t cardIndex;
    bool isHero;
    bool hasReply;
    int32_t oppValue;
    int32_t replyIndex;
    bool replyIsHero;

    MoveEvaluation()
    {
        value = -1000;
        cardIndex = -1;
        replyIndex = -1;
    }
    int32_t Margin() const { return value - oppValue; }
    int32_t OppMargin() const { return oppValue - value; }
};

struct AiOpponent : System::Object
{
    static AiOpponent* Instance();

    // A hand slot to play, or -1 to reveal the hidden card. Levels 0, 1, 2; any
    // other difficulty answers -1.
    int32_t ChooseMove(int32_t difficulty, Board* board, BoardCoord* crown, PlayerHand* player1, PlayerHand* player2);
    MoveEvaluation* Evaluate(Board* testBoard, PlayerHand* mover, PlayerHand* replier, bool moverHeroes, bool replierHeroes, int32_t level);
    static int32_t HeroWeight(PlayerHand* player, int32_t level, bool ownMove, int32_t tokensLeft, bool isHeroMove);

private:
    static inline AiOpponent* s_Instance = nullptr;
};
}
