/*
 * Runs one online match by trading single integer codes with the other device. Local taps come in
 * through ApplyMove and RevealCard, are written to history and sent. Received ones go from
 * OnMoveReceived into pendingCodes, and DeliverPendingCodes checks, records and signals them. That
 * last step works only while remoteTurnOpen is set and current is player2, so NextTurn or
 * OpenFirstRemoteTurn has to open the turn first. On either device player1 is the local hand and
 * player2 the remote one.
 */
#include "Game/OnlineMode.h"

#include <string>

namespace Game
{
IntArray* OneCode(int32_t code)
{
    auto* content = IntArray::New(1);
    (*content)[0] = code;
    return content;
}

GameModeE* GameModeE::Create()
{
    auto* mode = sr::New<GameModeE>();
    mode->matchNumber = ++s_MatchesStarted;
    mode->manager = OnlineMatchManager::Instance();
    mode->moveHandler = System::Action<RoomPlayer*, System::Object*>::New<&GameModeE::OnMoveReceived>(mode);
    OnlineMatchEvents::OnMove.Add(mode->moveHandler);
    mode->HostDeal();
    return mode;
}

void GameModeE::HostDeal()
{
    history = sr::New<MoveHistory>();
    remoteTurnOpen = false;
    // Codes left from the previous deal name slots of a hand that is being replaced, so they must
    // not reach the new one.
    if (pendingCodes != nullptr)
        pendingCodes->Clear();
    board = Board::Create();
    deck = CardDeck::Create();
    DealHands(this, 5, 4, 5, 4, Controller::Remote);
    current = player1;
    tokensLeft = kStandardTokens;
    timedOut = false;
    if (boardPreparation != nullptr)
        boardPreparation(this);
}

void GameModeE::Restart()
{
    HostDeal();
    SendDeal();
}

void GameModeE::ApplyMove(int32_t, ICardHolder* holder, PlayerHand* player)
{
    // Moves of either player can pass here; the colour test keeps a remote move from being sent
    // back to the device it came from.
    PlayCardStep(holder, player);
    if (sr::Ref<PlayerHand>(player)->colour == sr::Ref<PlayerHand>(player1)->colour)
        SendLocalMove(holder);
}

// A reveal sends the bare hand slot, just as a play does. The receiving device tells the two apart
// by the state of its own copy of the card.
void GameModeE::RevealCard(int32_t, ICardHolder* holder, PlayerHand*)
{
    sr::Ref<Card> card = sr::Ref<ICardHolder>(holder)->get_Card();
    Record(card->handSlot, player1);
    OnlineMatchManager::SendMove(OneCode(card->handSlot));
}

void GameModeE::SendDeal()
{
    OnlineMatchManager::SendMatchSetup(SerializeDeal());
}

// Writes player2's hand at 0 to 4, player1's at 5 to 9 and up to 14 pile cards from 10 on.
// ReceivePayload draws the guest's player1 first, so the two orders have to change together.
IntArray* GameModeE::SerializeDeal()
{
    auto* deal = IntArray::New(kDealLength);
    int32_t at = 0;
    for (PlayerHand* hand : {player2, player1})
        for (int32_t slot = 0; slot < 5; ++slot)
        {
            Card* card = (*sr::Ref<sr::Array<Card*>>(hand->cards))[slot];
            (*deal)[at++] = card != nullptr ? card->CatalogueIndex() : 0;
        }
    CardList* pile = sr::Ref<CardDeck>(deck)->drawPile;
    for (int32_t i = 0; i < pile->get_Count() && at < kDealLength; ++i)
        (*deal)[at++] = (*pile)[i]->CatalogueIndex();
    return deal;
}

// Undoes the catalogue numbering: index 19 becomes Card::Make(2, 3), as 19 / 8 is 2 and 19 % 8 is
// 3. Indices are not checked here, so the caller does that first.
CardDeck* GameModeE::BuildDeckFromDeal(IntArray* deal)
{
    auto* order = sr::New<CardList>(deal->get_Length());
    for (int32_t index : *deal)
        order->Add(Card::Make(index / 8, index % 8));
    return CardDeck::Create(order);
}

void GameModeE::ReceivePayload(System::Object* content)
{
    LogInfo("online: the host's deal arrived");
    IntArray* deal = sr::As<IntArray>(content);
    if (deal == nullptr || deal->get_Length() < 10)
    {
        LogError("online: the deal is not a list of at least ten cards; the match keeps its own deal");
        return;
    }
    // The whole list is checked before a field changes, so a refused deal leaves the current match
    // as it was. A card named twice is refused too.
    bool seen[kCardCount] = {};
    for (int32_t index : *deal)
    {
        if (index < 0 || index >= kCardCount || seen[index])
        {
            LogError("online: the deal names card " + std::to_string(index) + ", not a card of the deck; the match keeps its own deal");
            return;
        }
        seen[index] = true;
    }
    history = sr::New<MoveHistory>();
    board = Board::Create();
    deck = BuildDeckFromDeal(deal);
    player1 = sr::New<PlayerHand>(DrawCards(deck, 5), 5, Controller::Local, PlayerColour::ColourB, 4);
    player2 = sr::New<PlayerHand>(DrawCards(deck, 5), 5, Controller::Remote, PlayerColour::ColourA, 4);
    // HostDeal starts with player1 and the guest with player2: both name the host's hand.
    current = player2;
    timedOut = false;
    if (boardPreparation != nullptr)
        boardPreparation(this);
    // The host moves first; its codes wait until this device's screen has built
    // the board (OpenFirstRemoteTurn): a screen still loading would miss them and
    // the two devices would wait for each other's move.
    remoteTurnOpen = false;
}

// Does nothing when the local player opens the match, or once a move is in the history, so a late
// call cannot reopen a turn already played.
void GameModeE::OpenFirstRemoteTurn()
{
    if (current != player2 || history->get_Count() > 0)
        return;
    remoteTurnOpen = true;
    DeliverPendingCodes();
}

void GameModeE::NextTurn()
{
    // A match that is over when a turn would start (its last move's hand-over,
    // or a board that starts finished) ends for both screens.
    if (CheckGameOver())
    {
        GameEvents::GameOver.Raise();
        return;
    }
    sr::Ref<PlayerHand> mover(current);
    // A player passes only when no hidden card is left to reveal and none can be played. This
    // branch records and sends no code for it.
    if (mover->AllCardsRevealed() && mover->PlayableCount() == 0)
    {
        LogInfo("online: the player to move cannot move and passes");
        EndTurn(mover);
        s_TurnSignal.Raise(kSignalPassed);
        return;
    }
    // Goes out before the waiting codes, so listeners hear of the new turn ahead of its first tap.
    s_TurnSignal.Raise(kSignalTurnBegins);
    if (current == player2)
    {
        remoteTurnOpen = true;
        DeliverPendingCodes();
    }
}

void GameModeE::CopyFrom(GameMode*)
{
    sr::Raise<System::NotImplementedException>();
}

void GameModeE::SendLocalMove(ICardHolder* holder)
{
    Card* card = holder != nullptr ? holder->get_Card() : nullptr;
    int32_t code = kMoveNoCard;
    if (card != nullptr)
        code = card->handSlot;
    else
        LogInfo("online: a tap that no card reaches");
    Record(code, player1);
    OnlineMatchManager::SendMove(OneCode(code));
}

// timedOut is shared by both sides: once the opponent's time-out has been taken, the local one is
// neither recorded nor sent.
void GameModeE::SendTimeOut()
{
    if (timedOut)
        return;
    timedOut = true;
    timeOutWinner = sr::Ref<PlayerHand>(player2)->colour;
    LogInfo("online: this player's turn ran out");
    Record(kMoveTimeOut, player1);
    OnlineMatchManager::SendMove(OneCode(kMoveTimeOut));
}

void GameModeE::DecideByReturn(PlayerColour winner)
{
    decidedByReturn = true;
    DeclareResult(1, winner);
}

void GameModeE::Record(int32_t code, PlayerHand* by)
{
    history->Add(code);
    // Both devices record the moves in the same order: their lines match move for move.
    LogInfo("online: move " + std::to_string(history->get_Count()) + " by colour " +
            std::to_string(static_cast<int32_t>(sr::Ref<PlayerHand>(by)->colour)) + ": code " + std::to_string(code));
}

bool GameModeE::AcceptsRemoteCode(int32_t code)
{
    if (code == kMoveNoCard || code == kMoveTimeOut)
        return true;
    sr::Ref<PlayerHand> remote(player2);
    sr::Ref<sr::Array<Card*>> cards(remote->cards);
    // With a hand of five, slots 0 to 4 pass and 5 is refused. The two codes above are no slots
    // and would fail here.
    if (code < 0 || code >= remote->handSize || code >= cards->get_Length())
        return false;
    Card* card = (*cards)[code];
    if (card == nullptr)
        return false;
    // A tap on the selected card plays it: the same rule test as a local play.
    if (card->state == CardState::Selected)
        return sr::Ref<Board>(board)->IsPlayable(remote, card);
    return true;
}

void GameModeE::OnMoveReceived(RoomPlayer*, System::Object* content)
{
    if (manager != OnlineMatchManager::Instance())
        return;
    IntArray* codes = sr::As<IntArray>(content);
    if (codes == nullptr || codes->get_Length() < 1)
        return;
    const int32_t code = (*codes)[0];
    LogInfo("online: received code " + std::to_string(code));
    if (code == kDataOpponentLeft || code == kDataRematchAccepted || code == kDataRematchRequest || code == kDataRematchWithdrawn)
    {
        s_GameData.Raise(code);
        return;
    }
    // The opponent moves as soon as its own screen lets it; this one may still be
    // showing the move before (or this player's pass), and a code judged then
    // would be refused against a hand and turn that are about to change.
    if (pendingCodes == nullptr)
        pendingCodes = sr::New<IntList>();
    pendingCodes->Add(code);
    DeliverPendingCodes();
}

// Takes codes in order until one closes the turn. Say 3, 3, 1 wait and card 3 is in hand: the
// first 3 leaves the turn open. If a listener then selects the card, the second 3 must pass the
// rule test and closes the turn, and 1 keeps waiting. The conditions are read again each round
// because listeners may change them.
void GameModeE::DeliverPendingCodes()
{
    while (remoteTurnOpen && pendingCodes != nullptr && pendingCodes->get_Count() > 0 && current == player2)
    {
        const int32_t code = (*pendingCodes)[0];
        // Removed before it is handled, so a listener that leads back into this method does not
        // meet the same code again.
        pendingCodes->RemoveAt(0);
        if (!AcceptsRemoteCode(code))
        {
            LogError("online: the opponent's code " + std::to_string(code) + " names no card it may tap; ignored");
            continue;
        }
        if (code == kMoveTimeOut)
        {
            // The opponent's own clock decided: the match ends here on both devices.
            remoteTurnOpen = false;
            Record(code, player2);
            // An earlier time-out result stands; this code is then only recorded.
            if (timedOut)
                continue;
            timedOut = true;
            timeOutWinner = sr::Ref<PlayerHand>(player1)->colour;
            LogInfo("online: the opponent's turn ran out");
            GameEvents::MatchDecided.Raise(0, timeOutWinner, true);
            continue;
        }
        // A tap on a selected card plays it and a tap on a hidden one reveals it:
        // either ends the turn, and the next code waits for the next one.
        if (code != kMoveNoCard)
        {
            // Read before the signal below, since its listeners may change the card's state.
            const CardState state = (*sr::Ref<sr::Array<Card*>>(sr::Ref<PlayerHand>(player2)->cards))[code]->state;
            if (state != CardState::InHand)
                remoteTurnOpen = false;
        }
        Record(code, player2);
        s_TurnSignal.Raise(code);
    }
}

void GameModeE::Unsubscribe()
{
    LogInfo("online: the online mode stops listening");
    OnlineMatchEvents::OnMove.Remove(moveHandler);
}

// Null when the session's game is of another mode; both static callers below test for that.
GameModeE* RunningOnlineMode()
{
    return sr::As<GameModeE>(MatchSession::GetInstance()->game);
}

void GameModeE::SendOpeningState()
{
    if (GameModeE* mode = RunningOnlineMode())
        mode->SendDeal();
}

void GameModeE::DetachEvents()
{
    if (GameModeE* mode = RunningOnlineMode())
        mode->Unsubscribe();
}

void RegisterOnlineMode(sr::Image* image)
{
    sr::DefineClass<GameModeE, GameMode>(image, "Game", "GameModeE")
        .Field("history", &GameModeE::history)
        .Field("moveHandler", &GameModeE::moveHandler)
        .Field("manager", &GameModeE::manager)
        .Field("pendingCodes", &GameModeE::pendingCodes)
        .Method<&GameModeE::SendDeal>("SendDeal")
        .Method<&GameModeE::SendLocalMove>("SendLocalMove", {"holder"})
        .Method<&GameModeE::Unsubscribe>("Unsubscribe")
        .Method<&GameModeE::SendOpeningState>("SendOpeningState")
        .Method<&GameModeE::DetachEvents>("DetachEvents");
}
}
