/*
 * Builds and runs the scripted tutorial match. Create shuffles each opening hand, puts both at the
 * front of a fixed deck and turns the script cards into lists of slots: guidance for the player
 * and opponentScript for the opponent. From then on step counts the first player's plays and
 * reveals and indexes guidance, while opponentIndex counts the opponent's turns and indexes
 * opponentScript. Reveals at free steps write the slots of later steps into guidance, so that list
 * changes during the match and is taken over on resume together with the counters.
 */
#include "Game/TutorialMode.h"

#include "Game/EngineServices.h"
#include "Game/StandardModes.h"

namespace Game
{
namespace
{
struct CardCode
{
    int32_t distance;
    int32_t direction;
};

const CardCode kFirstScript[5] = {{0, 3}, {2, 1}, {0, 4}, {2, 3}, {0, 6}};
const CardCode kSecondScript[5] = {{0, 2}, {1, 3}, {1, 0}, {2, 5}, {2, 2}};
// The 28 cards that follow the two opening hands, in the order they are drawn.
const CardCode kDeckRest[28] = {{2, 4}, {1, 7}, {1, 4}, {1, 5}, {1, 1}, {0, 0}, {2, 6}, {0, 5}, {1, 6}, {2, 0}, {0, 1}, {0, 7}, {1, 2}, {2, 7},
                                {2, 1}, {1, 0}, {0, 3}, {0, 6}, {1, 7}, {1, 6}, {2, 2}, {0, 4}, {1, 4}, {2, 5}, {1, 3}, {2, 3}, {2, 7}, {0, 7}};
// Entries of the two tables belong together by position: the card revealed at step 5 is played at
// 6, that of 7 at 9, that of 8 at 22, that of 10 at 11. The 14th free step, 31, has no partner,
// since the script ends after it.
const int32_t kFreeSteps[14] = {5, 7, 8, 10, 12, 14, 16, 18, 20, 23, 25, 27, 29, 31};
const int32_t kFillSteps[13] = {6, 9, 22, 11, 13, 15, 17, 19, 21, 24, 26, 28, 30};
const int32_t kOpponentRest[27] = {0, 0, 0, 0, 0, 1, 0, 0, 2, 3, 1, 0, 3, 2, 0, 0, 0, 0, 0, 0, 0, 1, 2, 1, 1, 2, 0};

template<size_t N>
IntList* ListOf(const int32_t (&values)[N])
{
    auto* list = sr::New<IntList>(static_cast<int32_t>(N));
    for (int32_t v : values)
        list->Add(v);
    return list;
}

// The script cards in a shuffled slot order, and for each script card (in
// script order) its slot.
void ShuffleScript(const CardCode (&script)[5], CardList*& shuffled, IntList*& slots)
{
    auto* source = sr::New<CardList>(5);
    for (const CardCode& c : script)
        source->Add(Card::Make(c.distance, c.direction));
    // The shuffle empties source, so the script order is kept in a second list holding the same
    // cards.
    auto* scriptOrder = sr::New<CardList>(5);
    scriptOrder->AddRange(source);
    shuffled = sr::New<CardList>(5);
    System::Random* random = GameRandom::NewSource();
    while (source->get_Count() > 0)
    {
        // Drawn from the cards still left, so each card is moved exactly once and the loop ends
        // after five rounds.
        int32_t index = random->Next(source->get_Count());
        shuffled->Add((*source)[index]);
        source->RemoveAt(index);
    }
    slots = sr::New<IntList>(5);
    // If the first script card ended up third in the hand, the first entry is 2.
    for (Card* card : *scriptOrder)
        slots->Add(shuffled->IndexOf(card));
}
}

GameModeF* GameModeF::Create()
{
    auto* mode = sr::New<GameModeF>();
    mode->board = Board::Create();
    // The shuffles come first because the deck below starts with their results. Each call also
    // draws from GameRandom, so swapping the two would change the hands a seed gives.
    ShuffleScript(kFirstScript, mode->firstScriptCards, mode->firstScriptSlots);
    ShuffleScript(kSecondScript, mode->secondScriptCards, mode->secondScriptSlots);
    mode->freeSteps = ListOf(kFreeSteps);
    mode->fillSteps = ListOf(kFillSteps);

    // 5 + 5 + 28 cards. The first player's hand must lead and the second's follow, as the slot
    // lists are right only if card n of a shuffled list is dealt into slot n.
    mode->deckOrder = sr::New<CardList>(38);
    mode->deckOrder->AddRange(mode->firstScriptCards);
    mode->deckOrder->AddRange(mode->secondScriptCards);
    for (const CardCode& c : kDeckRest)
        mode->deckOrder->Add(Card::Make(c.distance, c.direction));
    mode->deck = CardDeck::Create(mode->deckOrder);

    // 5 opening slots and 27 fixed ones make the 32 entries.
    mode->opponentScript = sr::New<IntList>(kTutorialSteps);
    mode->opponentScript->AddRange(mode->secondScriptSlots);
    for (int32_t slot : kOpponentRest)
        mode->opponentScript->Add(slot);
    // 5 + 4 + 13 + 1 + 9 entries make 32. Places 8 and 22 start as 1 and the others from 5 on as
    // 0; FillGuidance replaces the 13 places named in fillSteps as the match goes on.
    mode->guidance = sr::New<IntList>(kTutorialSteps);
    mode->guidance->AddRange(mode->firstScriptSlots);
    for (int32_t slot : {0, 0, 0, 1})
        mode->guidance->Add(slot);
    for (int32_t i = 0; i < 13; ++i)
        mode->guidance->Add(0);
    mode->guidance->Add(1);
    for (int32_t i = 0; i < 9; ++i)
        mode->guidance->Add(0);

    mode->tokensLeft = kTutorialTokens;
    // Five cards and two hero moves for each side. It needs the finished deck, which it draws
    // from.
    DealHands(mode, 5, 2, 5, 2, Controller::Local);
    mode->current = mode->player1;
    return mode;
}

void GameModeF::Restart()
{
    sr::Raise<System::NotImplementedException>("the tutorial match cannot be restarted");
}

void GameModeF::CountStep()
{
    // Asks the running game whose turn it is, not this object, so a tutorial match counts its
    // steps properly only while it is the running one.
    if (sr::Ref<PlayerHand>(sr::Ref<GameMode>(RunningGame())->current)->colour == PlayerColour::ColourA)
        ++step;
}

void GameModeF::ApplyMove(int32_t, ICardHolder* holder, PlayerHand* player)
{
    PlayCardStep(holder, player);
    CountStep();
}

void GameModeF::RevealCard(int32_t, ICardHolder*, PlayerHand*)
{
    CountStep();
}

void GameModeF::NextTurn()
{
    // False means there is no move to make this turn, as when the opponent has to pass; the script
    // entry is then kept for the next turn.
    if (!BeginTurn(true))
        return;
    // For the player only the start of the turn is signalled, and the move comes from outside.
    if (current == player1)
        return;
    if (s_TurnSignal.HasHandlers())
    {
        // The script holds one entry per opponent turn; past its end the turn is refused.
        if (static_cast<uint32_t>(opponentIndex) >= static_cast<uint32_t>(opponentScript->get_Count()))
            sr::Raise<GameModeError>(("the tutorial's opponent script has no entry " + std::to_string(opponentIndex)).c_str());
        s_TurnSignal.Raise((*opponentScript)[opponentIndex]);
    }
    // Also reached when nobody listens, so the index counts the opponent's turns either way.
    ++opponentIndex;
}

void GameModeF::CopyFrom(GameMode* other)
{
    // Another mode's match is refused before anything is taken over.
    GameModeF* stored = sr::Cast<GameModeF>(other);
    // A null match passes the cast, so it is refused separately.
    if (stored == nullptr)
        sr::RaiseNullReference();
    for (Card* card : *sr::Ref<sr::Array<Card*>>(sr::Ref<PlayerHand>(stored->player1)->cards))
        LogInfo("tutorial resumed with " + (card != nullptr ? sr::ToUtf8(card->ToString()) : std::string("an empty slot")));
    CopySharedFrom(stored);
    // The lists are taken over as the same objects, not copied, so a later FillGuidance on this
    // match also changes the stored one.
    opponentIndex = stored->opponentIndex;
    step = stored->step;
    deckOrder = stored->deckOrder;
    firstScriptCards = stored->firstScriptCards;
    firstScriptSlots = stored->firstScriptSlots;
    secondScriptCards = stored->secondScriptCards;
    secondScriptSlots = stored->secondScriptSlots;
    freeSteps = stored->freeSteps;
    fillSteps = stored->fillSteps;
    guidance = stored->guidance;
    opponentScript = stored->opponentScript;
    fillCount = stored->fillCount;
}

int32_t GameModeF::GuidedSlot()
{
    if (static_cast<uint32_t>(step) < static_cast<uint32_t>(guidance->get_Count()))
        return (*guidance)[step];
    return 0;
}

void GameModeF::FillGuidance(int32_t slot)
{
    // RevealCard has already counted the step. After a reveal at step 5, step is 6 and fillCount
    // 0, so place 6 gets the slot and the next guided move plays that very card. After the reveal
    // at step 31, step is 32 and the method leaves before reading a 14th fill step that does not
    // exist.
    if (step >= kTutorialSteps)
        return;
    int32_t at = (*fillSteps)[fillCount];
    guidance->set_Item(at, slot);
    ++fillCount;
}

int32_t GameModeF::GetStoredInt()
{
    // Kept in the engine's store and not in the match, with 0 when nothing was stored yet.
    return Engine().GetInt(kTutorialStageKey, 0);
}

void GameModeF::SetStoredInt(int32_t stage)
{
    Engine().SetInt(kTutorialStageKey, stage);
}

int32_t GameModeF::GetMenuUnlocked()
{
    return Engine().GetInt(kMenuUnlockedKey, 0);
}

void GameModeF::SetMenuUnlocked(int32_t value)
{
    Engine().SetInt(kMenuUnlockedKey, value);
}

void GameModeF::OnDeserialization(System::Object* sender)
{
    GameMode::OnDeserialization(sender);
    // Comes before the checks below, which read through these lists.
    if (deckOrder == nullptr || firstScriptCards == nullptr || firstScriptSlots == nullptr || secondScriptCards == nullptr ||
        secondScriptSlots == nullptr || freeSteps == nullptr || fillSteps == nullptr || opponentScript == nullptr || guidance == nullptr)
        RefuseStored("tutorial match without its script lists");
    if (fillCount < 0 || opponentIndex < 0 || step < 0)
        RefuseStored("tutorial match with negative counters");
    // Equality is allowed, since a counter stands at the list's length once its last entry is
    // used. The step needs no upper bound here because GuidedSlot answers 0 past the end.
    if (fillCount > fillSteps->get_Count() || opponentIndex > opponentScript->get_Count())
        RefuseStored("tutorial match whose counters are past their lists");
    // Script entries are slots of the hand they guide; fill steps are places in the guidance.
    auto within = [](IntList* list, int32_t end) {
        // The unsigned comparison refuses negative values along with those that are too large.
        for (int32_t value : *list)
            if (static_cast<uint32_t>(value) >= static_cast<uint32_t>(end))
                return false;
        return true;
    };
    const int32_t slots1 = player1->handSize;
    const int32_t slots2 = player2->handSize;
    // Each list is held against what it indexes: the first player's hand, the second player's
    // hand, or the guidance itself for the fill steps.
    if (!within(firstScriptSlots, slots1) || !within(guidance, slots1) || !within(secondScriptSlots, slots2) ||
        !within(opponentScript, slots2) || !within(fillSteps, guidance->get_Count()))
        RefuseStored("tutorial match whose script entries name no hand slot");
}
}
