/*
 * Picks a hand slot by trying the mover's legal cards, finding the reply that leaves each one
 * worst off, and keeping the card whose worst outcome is best. ChooseMove sets up a cloned board
 * and runs Evaluate for the mover and, at difficulties 1 and 2, for the opponent too; Evaluate
 * prices hero moves through HeroWeight. The clone has its own crown but shares its cells with the
 * board passed in, so a trial owner is written into that board's grid and must be undone before
 * the next trial.
 */
#include "Game/AiOpponent.h"

namespace Game
{
AiOpponent* AiOpponent::Instance()
{
    if (s_Instance == nullptr)
        s_Instance = sr::New<AiOpponent>();
    return s_Instance;
}

int32_t AiOpponent::HeroWeight(PlayerHand* player, int32_t level, bool ownMove, int32_t tokensLeft, bool isHeroMove)
{
    // Levels 0 and 1 charge only the mover's own hero moves, and only while more than 48 tokens
    // are left; the replier's hero moves cost nothing here.
    if (static_cast<uint32_t>(level) <= 1)
        return ownMove && isHeroMove && tokensLeft > 48 ? 1000 : 0;
    if (!isHeroMove)
        return 0;
    static const float kOwn[6] = {30.0f, 25.0f, 22.0f, 20.0f, 10.0f, 0.0f};
    static const float kReplier[6] = {25.0f, 20.0f, 15.0f, 10.0f, 7.0f, 0.0f};
    static const float kHeroFactor[4] = {3.0f, 2.5f, 2.0f, 1.5f};
    // The row follows the tokens left, so a hero gets cheaper as the game runs out and costs
    // nothing below 6 tokens. With 20 tokens and 2 heroes left, the mover pays 22 * 2.5 = 55 and
    // the replier 15 * 2.5 = 37 after truncation.
    int row = tokensLeft >= 36 ? 0 : tokensLeft >= 23 ? 1 : tokensLeft >= 16 ? 2 : tokensLeft >= 11 ? 3 : tokensLeft >= 6 ? 4 : 5;
    int32_t heroes = sr::Ref<PlayerHand>(player)->heroes;
    float factor = heroes >= 1 && heroes <= 4 ? kHeroFactor[heroes - 1] : 0.0f;
    float cost = (ownMove ? kOwn[row] : kReplier[row]) * factor;
    return static_cast<int32_t>(cost);
}

MoveEvaluation* AiOpponent::Evaluate(Board* testBoard, PlayerHand* mover, PlayerHand* replier, bool moverHeroes, bool replierHeroes,
                                     int32_t level)
{
    sr::Ref<Board> b(testBoard);
    sr::Ref<PlayerHand> m(mover);
    sr::Ref<PlayerHand> r(replier);
    int32_t tokensLeft = sr::Ref<GameMode>(RunningGame())->tokensLeft;
    auto mine = static_cast<CellOwner>(m->colour);
    auto theirs = static_cast<CellOwner>(r->colour);

    auto* result = sr::New<MoveEvaluation>();
    int32_t bestImmediate = -1000;
    int32_t bestImmediateSlot = -1;
    int32_t lastLegal = -1;
    int32_t bestWorst = -1000;
    auto playable = [](Card* card) { return card != nullptr && card->state != CardState::Hidden; };

    for (int32_t i = 0; i < m->handSize; ++i)
    {
        Card* card = (*m->cards)[i];
        if (!playable(card))
            continue;
        int32_t c = b->AiMoveClass(card, m);
        if (c == -1)
            continue;
        // Remembered before the hero filter, so a slot that needs a disallowed hero can still be
        // the last resort.
        lastLegal = i;
        if (c == 2 && !moverHeroes)
            continue;
        BoardCell* target = b->CardTarget(card);
        // CardTarget gives a detached cell; the owner that GroupScore reads is in the grid cell at
        // the same coordinate.
        BoardCell* targetCell = b->GetCell(target->coord);
        CellOwner before = targetCell->owner;
        targetCell->owner = mine;

        int32_t myScore = b->GroupScore(mine);
        int32_t oppScore = b->GroupScore(theirs);
        if (myScore > bestImmediate)
        {
            bestImmediate = myScore;
            bestImmediateSlot = i;
        }
        int32_t lineValue = myScore;
        int32_t lineOpp = oppScore;
        int32_t replySlot = -1;
        bool replyHero = false;
        int32_t worst;
        if (r->handSize <= 0)
            worst = -1000;
        else
        {
            worst = 1000;
            BoardCell* crownBefore = b->crown;
            // Replies are measured from where this move would leave the crown, so it must move
            // before the inner loop and go back after it.
            b->crown = target;
            for (int32_t j = 0; j < r->handSize; ++j)
            {
                Card* answer = (*r->cards)[j];
                if (!playable(answer))
                    continue;
                int32_t rc = b->AiMoveClass(answer, r);
                if (rc == -1 || (rc == 2 && !replierHeroes))
                    continue;
                BoardCell* cell2 = b->GetCell(b->CardTarget(answer)->coord);
                CellOwner before2 = cell2->owner;
                cell2->owner = theirs;
                int32_t n = b->GroupScore(theirs);
                int32_t q = HeroWeight(r, level, false, tokensLeft, rc == 2);
                int32_t s = b->GroupScore(mine);
                int32_t v = HeroWeight(m, level, true, tokensLeft, c == 2);
                // The mover's lead after this reply, each side's score reduced by its hero charge:
                // 30 with a charge of 5 against 18 with none gives 7. The replier is assumed to
                // pick the smallest x.
                int32_t x = (s - v) - (n - q);
                if (x < worst)
                {
                    worst = x;
                    lineValue = s - v;
                    lineOpp = n - q;
                    replySlot = j;
                    replyHero = rc == 2;
                }
                cell2->owner = before2;
            }
            b->crown = crownBefore;
            // No legal reply was found. Like an empty replier hand, this yields -1000, which
            // cannot beat bestWorst, so such a card can win only through the immediate score
            // below.
            if (worst == 1000)
                worst = -1000;
        }
        // The strict comparison keeps the lowest slot among equal outcomes.
        if (worst > bestWorst)
        {
            result->found = true;
            result->isHero = c == 2;
            result->value = lineValue;
            result->cardIndex = i;
            result->hasReply = replySlot != -1;
            result->replyIsHero = replyHero;
            result->oppValue = lineOpp;
            result->replyIndex = replySlot;
            bestWorst = worst;
        }
        targetCell->owner = before;
    }
    if (result->value != -1000)
        return result;
    // Group scores are not negative, so -1000 here means that no card was tried; the value is then
    // the mover's score on the running game's board.
    if (bestImmediate == -1000)
        bestImmediate = sr::Ref<Board>(sr::Ref<GameMode>(RunningGame())->board)->GroupScore(mine);
    result->value = bestImmediate;
    result->cardIndex = bestImmediateSlot != -1 ? bestImmediateSlot : lastLegal;
    return result;
}

int32_t AiOpponent::ChooseMove(int32_t difficulty, Board* board, BoardCoord* crown, PlayerHand* player1, PlayerHand* player2)
{
    if (static_cast<uint32_t>(difficulty) > 2)
        return -1;
    sr::Ref<PlayerHand> p1(player1);
    sr::Ref<PlayerHand> p2(player2);
    sr::Ref<BoardCoord> at(crown);
    Board* test = sr::Ref<Board>(board)->Clone();
    // A fresh crown cell lets Evaluate move the clone's crown without touching the caller's.
    test->crown = sr::New<BoardCell>(sr::New<BoardCoord>(at->x, at->y));
    bool moverIsFirst = sr::Ref<PlayerHand>(sr::Ref<GameMode>(RunningGame())->current)->colour == p1->colour;
    PlayerHand* me = moverIsFirst ? player1 : player2;
    PlayerHand* opponent = moverIsFirst ? player2 : player1;

    if (difficulty == 0)
        return Evaluate(test, me, opponent, true, true, 0)->cardIndex;
    MoveEvaluation* v = Evaluate(test, me, opponent, true, true, difficulty);
    MoveEvaluation* w = Evaluate(test, opponent, me, true, true, difficulty);
    int32_t inHand = me->InHandCount();
    // With no playable answer on the other side, a hidden card can be revealed before committing
    // to a move.
    if (opponent->PlayableCount() == 0 && inHand < me->handSize)
        return -1;
    if (v->cardIndex == -1)
        return -1;
    if (inHand >= me->handSize)
        return v->cardIndex;
    // w has the opponent moving first, so its OppMargin is this side's lead after giving up the
    // turn. If v leads 20 to 12 and w ends 15 to 25, then 10 > 8 and the answer is -1; a tie plays
    // the card.
    return w->OppMargin() <= v->Margin() ? v->cardIndex : -1;
}
}
