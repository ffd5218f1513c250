/*
 * Moves cards between a deck's three piles and into the players' hand slots, and answers questions
 * about a hand. A drawn card goes from the draw pile to the in-play pile and stays listed there
 * while a hand holds it, until Discard passes it on; an empty draw pile is replaced by the
 * discards. Cards are shared objects, so a state set through a hand is also seen through the pile.
 * The stored-data checks refuse decks, hands and cards that these methods could not index or read.
 */
#include "Game/Cards.h"

#include "Game/GameMode.h"

namespace Game
{
namespace
{
const char* const kDirectionNames[8] = {"Up", "Right", "Left", "Down", "UpRight", "UpLeft", "DownRight", "DownLeft"};
const char* const kDistanceNames[3] = {"One", "Two", "Three"};
const char* const kStateNames[3] = {"Hidden", "InHand", "Selected"};

template<size_t N>
std::string NameOf(const char* const (&names)[N], int32_t code)
{
    // The unsigned cast sends negative codes to the numeric form too, so ToString can print a card
    // with unknown values.
    return static_cast<uint32_t>(code) < N ? names[code] : std::to_string(code);
}
}

bool Card::Equals(System::Object* other)
{
    Card* card = sr::As<Card>(other);
    return SameCard(card);
}

int32_t Card::GetHashCode()
{
    // Equal cards must hash alike, so a change to SameCard has to keep agreeing with
    // CatalogueIndex.
    return CatalogueIndex();
}

System::String* Card::ToString()
{
    return sr::Str((NameOf(kDirectionNames, static_cast<int32_t>(direction)) + " " + NameOf(kDistanceNames, static_cast<int32_t>(distance)) +
                    "," + NameOf(kStateNames, static_cast<int32_t>(state)))
                       .c_str());
}

void Card::OnDeserialization(System::Object*)
{
    if (static_cast<uint32_t>(distance) > 2 || static_cast<uint32_t>(direction) > 7 || static_cast<uint32_t>(state) > 2)
        RefuseStored("card with an unknown distance, direction or state");
}

// --- deck

CardDeck* CardDeck::Create()
{
    CardDeck* deck = sr::New<CardDeck>();
    deck->discardPile = sr::New<CardList>();
    deck->inPlay = sr::New<CardList>();
    deck->drawPile = BuildCardSet();
    deck->Shuffle();
    return deck;
}

CardDeck* CardDeck::Create(CardList* order)
{
    CardDeck* deck = sr::New<CardDeck>();
    deck->discardPile = sr::New<CardList>();
    deck->inPlay = sr::New<CardList>();
    // The list is taken over without copying or shuffling: cards come out in the given order, and
    // drawing removes them from the caller's list.
    deck->drawPile = order;
    return deck;
}

CardList* CardDeck::BuildCardSet()
{
    auto* set = sr::New<CardList>(kCardCount);
    // 3 distances by 8 directions make 24 different cards, ordered by distance and then by
    // direction.
    for (int32_t distance = 0; distance < 3; ++distance)
        for (int32_t direction = 0; direction < 8; ++direction)
            set->Add(Card::Make(distance, direction));
    return set;
}

void CardDeck::Shuffle()
{
    auto* shuffled = sr::New<CardList>(drawPile->get_Count());
    System::Random* random = GameRandom::NewSource();
    while (drawPile->get_Count() > 0)
    {
        // Picks a random remaining card and removes it, so each card moves across exactly once and
        // the old pile ends up empty.
        int32_t k = random->Next(drawPile->get_Count());
        shuffled->Add((*drawPile)[k]);
        drawPile->RemoveAt(k);
    }
    drawPile = shuffled;
}

Card* CardDeck::Draw()
{
    if (drawPile->get_Count() == 0)
    {
        Refill();
        LogInfo("deck refilled: " + std::to_string(drawPile->get_Count()) + " cards to draw");
    }
    Card* card = (*drawPile)[0]; // both piles empty: ArgumentOutOfRangeException
    inPlay->Add(card);
    drawPile->RemoveAt(0);
    return card;
}

void CardDeck::Refill()
{
    LogInfo("deck: the discard pile becomes the draw pile");
    auto* pile = sr::New<CardList>(discardPile->get_Count());
    // The order is kept, with no new shuffle: the card discarded first is drawn first. Cards in
    // play stay where they are.
    pile->AddRange(discardPile);
    drawPile = pile;
    discardPile = sr::New<CardList>();
}

void CardDeck::Discard(Card* card)
{
    int32_t count = inPlay->get_Count();
    // An empty in-play pile raises, whereas a card merely not found there is logged and ignored.
    if (count == 0)
        sr::Raise(sr::New<System::ArgumentOutOfRangeException>(sr::Str("index"), sr::Str("no card in play to discard")));
    // The last drawn of equal cards goes (the tutorial's deck holds duplicates).
    int32_t index = -1;
    for (int32_t i = 0; i < count; ++i)
        if ((*inPlay)[i]->SameCard(card))
            index = i;
    if (index < 0)
    {
        LogError("discard of " + sr::ToUtf8(sr::Ref<Card>(card)->ToString()) + ", which is not in play: the piles stay as they are");
        return;
    }
    // The pile's own object moves on, which may differ from the equal card passed in.
    Card* played = (*inPlay)[index];
    played->tapLocked = false;
    discardPile->Add(played);
    inPlay->RemoveAt(index);
}

void CardDeck::OnDeserialization(System::Object*)
{
    if (drawPile == nullptr || discardPile == nullptr || inPlay == nullptr)
        RefuseStored("deck without its three piles");
    for (CardList* pile : {drawPile, discardPile, inPlay})
        if (pile->Contains(nullptr))
            RefuseStored("deck pile with an empty place");
}

CardCatalogue* CardCatalogue::Instance()
{
    if (s_Instance == nullptr)
    {
        auto* catalogue = sr::New<CardCatalogue>();
        // The catalogue builds its own card objects, so changing the state of a deck's card leaves
        // it untouched.
        catalogue->cards = CardDeck::BuildCardSet();
        s_Instance = catalogue;
    }
    return s_Instance;
}

// --- hand

CardList* PlayerHand::CardsInHand()
{
    auto* list = sr::New<CardList>();
    for (Card* card : Slots())
        if (card != nullptr && card->state == CardState::InHand)
            list->Add(card);
    return list;
}

int32_t PlayerHand::PlayableCount()
{
    sr::Ref<Board> board = sr::Ref<GameMode>(RunningGame())->board;
    int32_t count = 0;
    // Judged against the running game's board and crown. A Selected card is not counted, though
    // the opponent's search does consider it.
    for (Card* card : Slots())
        if (card != nullptr && card->state == CardState::InHand && board->IsPlayable(this, card))
            ++count;
    return count;
}

int32_t PlayerHand::InHandCount()
{
    int32_t count = 0;
    for (Card* card : Slots())
        if (card != nullptr && card->state == CardState::InHand)
            ++count;
    return count;
}

bool PlayerHand::AllCardsRevealed()
{
    for (Card* card : Slots())
        if (card == nullptr || card->state == CardState::Hidden)
            return false;
    return true;
}

void PlayerHand::PlaceCard(Card* card)
{
    // The card and the hand must agree on the slot, so both use fillSlot before it advances. The
    // caller must make sure a slot is still free.
    sr::Ref<Card>(card)->handSlot = fillSlot;
    Slots()[fillSlot] = card;
    ++fillSlot;
}

void PlayerHand::SpendHero()
{
    --heroes;
    // The shown number stops at 4: going from 6 heroes to 5 still shows 4, and going from 4 to 3
    // shows 3.
    shownHeroes = heroes < 4 ? heroes : 4;
}

void PlayerHand::OnDeserialization(System::Object*)
{
    if (cards == nullptr || cards->get_Length() != handSize)
        RefuseStored("hand whose cards do not fill its slots");
    // fillSlot may equal handSize, which means a full hand.
    if (static_cast<uint32_t>(controller) > 2 || static_cast<uint32_t>(colour) > 1 || heroes < 0 ||
        static_cast<uint32_t>(fillSlot) > static_cast<uint32_t>(handSize))
        RefuseStored("hand with an unknown controller or colour, or counts out of range");
}

sr::Array<Card*>* DrawCards(CardDeck* deck, int32_t n)
{
    auto* hand = sr::Array<Card*>::New(n);
    for (int32_t i = 0; i < n; ++i)
    {
        // Draw may refill the deck partway through the hand; with both piles empty it raises and
        // no hand is returned.
        Card* card = deck->Draw();
        card->state = CardState::InHand;
        (*hand)[i] = card;
    }
    return hand;
}
}
