#pragma once
// Power cards, the deck that deals and recycles them, the catalogue of the 24
// cards, and a player's side of the table.
#include "Game/Board.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"

namespace Game
{
using CardList = System::Collections::Generic::List<struct Card*>;
using IntList = System::Collections::Generic::List<int32_t>;

enum class CardState : int32_t
{
    Hidden = 0,
    InHand = 1,
    Selected = 2,
};

enum class Controller : int32_t
{
    Computer = 0,
    Local = 1,
    Remote = 2,
};

inline constexpr int32_t kCardCount = 24;

struct Card : System::Object
{
    CardDistance distance;
    Direction direction;
    CardState state;
    int32_t handSlot;
    bool tapLocked;
    // The card pulses on screen while set; display state, never stored.
    bool highlighted;

    Card() {}
    Card(CardDistance d, Direction dir, CardState s)
    {
        distance = d;
        direction = dir;
        state = s;
    }
    static Card* Make(int32_t distanceCode, int32_t directionCode, CardState s = CardState::Hidden)
    {
        return sr::New<Card>(static_cast<CardDistance>(distanceCode), static_cast<Direction>(directionCode), s);
    }

    // Equal cards have the same direction and distance.
    bool Equals(System::Object* other) override;
    int32_t GetHashCode() override;
    System::String* ToString() override; // "Up Two,InHand"
    int32_t CatalogueIndex() const { return static_cast<int32_t>(distance) * 8 + static_cast<int32_t>(direction); }
    bool SameCard(const Card* other) const { return other != nullptr && other->distance == distance && other->direction == direction; }
    void OnDeserialization(System::Object* sender);
};

// The on-screen object that carries a card (the gameplay screen's card views;
// CardHolder for headless play).
struct ICardHolder
{
    virtual ~ICardHolder() = default;
    virtual Card* get_Card() = 0;
};

struct CardHolder : System::Object, ICardHolder
{
    Card* card;

    CardHolder() {}
    explicit CardHolder(Card* c) { card = c; }
    Card* get_Card() override { return card; }
};

struct CardDeck : System::Object
{
    CardList* drawPile; // the first card is the top
    CardList* discardPile;
    CardList* inPlay;

    CardDeck() {} // empty: stored decks are filled in by the reader
    // The 24 cards, shuffled.
    static CardDeck* Create();
    // The given order as the draw pile, unshuffled.
    static CardDeck* Create(CardList* order);

    static CardList* BuildCardSet();
    void Shuffle();
    bool IsEmpty() { return drawPile->get_Count() == 0; }
    Card* Draw();
    void Refill();
    void AddToInPlay(Card* card) { inPlay->Add(card); }
    void Discard(Card* card);

    CardList* get_drawPile() { return drawPile; }
    void set_drawPile(CardList* value) { drawPile = value; }
    CardList* get_discardPile() { return discardPile; }
    void set_discardPile(CardList* value) { discardPile = value; }
    CardList* get_inPlay() { return inPlay; }
    void set_inPlay(CardList* value) { inPlay = value; }

    void OnDeserialization(System::Object* sender);
};

struct CardCatalogue : System::Object
{
    CardList* cards;

    static CardCatalogue* Instance();

private:
    static inline CardCatalogue* s_Instance = nullptr;
};

struct PlayerHand : System::Object
{
    sr::Array<Card*>* cards;
    int32_t handSize;
    Controller controller;
    PlayerColour colour;
    int32_t heroes;
    int32_t fillSlot;
    int32_t shownHeroes;

    PlayerHand() {}
    PlayerHand(sr::Array<Card*>* hand, int32_t size, Controller who, PlayerColour c, int32_t heroCount)
    {
        cards = hand;
        handSize = size;
        controller = who;
        colour = c;
        heroes = heroCount;
        shownHeroes = heroCount < 4 ? heroCount : 4;
    }

    CardList* CardsInHand();
    int32_t PlayableCount();
    int32_t InHandCount();
    bool AllCardsRevealed();
    // Puts a card into slot fillSlot and moves fillSlot on.
    void PlaceCard(Card* card);
    // After a hero move: one hero fewer, markers follow.
    void SpendHero();

    void OnDeserialization(System::Object* sender);

private:
    sr::Array<Card*>& Slots() { return *sr::Ref<sr::Array<Card*>>(cards); }
};

// n cards from the deck's top, each set InHand.
sr::Array<Card*>* DrawCards(CardDeck* deck, int32_t n);
}
