#pragma once
// The scripted tutorial match (mode 4): 32 tokens and two hero moves each, both
// opening hands and the deck order fixed (only the slot order of the opening
// hands is shuffled), the opponent's choices scripted and the player guided
// step by step.
#include "Game/GameMode.h"

namespace Game
{
inline constexpr int32_t kTutorialTokens = 32;
inline constexpr int32_t kTutorialSteps = 32;
inline constexpr char kTutorialStageKey[] = "TutorialStage";
inline constexpr char kMenuUnlockedKey[] = "MenuUnlocked";

struct GameModeF : LocalMode<GameModeF>
{
    CardList* deckOrder;
    CardList* firstScriptCards;
    IntList* firstScriptSlots;
    CardList* secondScriptCards;
    IntList* secondScriptSlots;
    IntList* freeSteps;
    IntList* fillSteps;
    IntList* opponentScript;
    IntList* guidance;
    int32_t fillCount;
    int32_t opponentIndex;
    int32_t step;

    static inline TurnSignalEvent s_TurnSignal;

    GameModeF() {}
    static GameModeF* Create();

    void Restart() override;
    void ApplyMove(int32_t origin, ICardHolder* holder, PlayerHand* player) override;
    void RevealCard(int32_t origin, ICardHolder* holder, PlayerHand* player) override;
    void NextTurn() override;
    void CopyFrom(GameMode* other) override;
    MatchSettings* ResumeSettings() override { return sr::New<MatchSettings>(kModeTutorial); }

    // The hand slot the player is to use at this step (0 past the script's end).
    int32_t GuidedSlot();
    bool IsFreeStep() { return freeSteps->Contains(step); }
    // After the player revealed a card into `slot` (the screen's part): the
    // card revealed at the k-th free step is the one to play at the k-th fill step.
    void FillGuidance(int32_t slot);

    static void Subscribe(System::Action<int32_t>* handler) { s_TurnSignal.Add(handler); }
    static void Unsubscribe(System::Action<int32_t>* handler) { s_TurnSignal.Remove(handler); }
    static int32_t GetStoredInt();
    static void SetStoredInt(int32_t stage);
    static int32_t GetMenuUnlocked();
    static void SetMenuUnlocked(int32_t value);

    void OnDeserialization(System::Object* sender);

private:
    void CountStep();
};
}
