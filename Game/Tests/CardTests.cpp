/*
 * Checks the 24-card catalogue, a deck's draw, discard and refill, and the counts a hand reports.
 * Draw moves a card from the draw pile into play, Discard moves it to the discard pile, and the
 * discards become the draw pile once that has run out. ExpectEveryCardOnce tests that no card is
 * lost or doubled on this round. Shuffles take their order from GameRandom, which the fixture
 * seeds before each test, so runs repeat.
 */
#include <random>
#include <set>

#include "Game/StandardModes.h"
#include "Game/Tests/GameTestSupport.h"

using namespace Game;

namespace
{
// Every card of the set in exactly one of the deck's three lists.
void ExpectEveryCardOnce(CardDeck* deck)
{
    // A multiset of pointers keeps repeats, so a card held by two lists shows a count of 2.
    std::multiset<Card*> seen;
    for (CardList* list : {deck->drawPile, deck->discardPile, deck->inPlay})
        for (Card* card : *list)
            seen.insert(card);
    EXPECT_EQ(seen.size(), 24u);
    // Distinct pointers are not enough: two separate cards sharing a catalogue index would pass
    // the counts above, but leave only 23 indexes here.
    std::set<int32_t> indexes;
    for (Card* card : seen)
    {
        EXPECT_EQ(seen.count(card), 1u);
        indexes.insert(card->CatalogueIndex());
    }
    EXPECT_EQ(indexes.size(), 24u);
}
}

class CardTest : public GameTest
{
};

TEST_F(CardTest, CardSetFollowsTheCatalogueOrder)
{
    CardList* set = CardDeck::BuildCardSet();
    ASSERT_EQ(set->get_Count(), 24);
    for (int32_t i = 0; i < 24; ++i)
    {
        EXPECT_EQ((*set)[i]->CatalogueIndex(), i);
        EXPECT_EQ((*set)[i]->state, CardState::Hidden);
    }
    // Both samples fit eight cards to a distance: 9 = 1 * 8 + 1 falls in Two, and 23 = 2 * 8 + 7
    // ends Three.
    EXPECT_EQ((*set)[9]->distance, CardDistance::Two);
    EXPECT_EQ((*set)[9]->direction, Direction::Right);
    EXPECT_EQ((*set)[23]->distance, CardDistance::Three);
    EXPECT_EQ((*set)[23]->direction, Direction::DownLeft);
    EXPECT_EQ(CardCatalogue::Instance(), CardCatalogue::Instance());
    EXPECT_EQ((*CardCatalogue::Instance()->cards)[5]->CatalogueIndex(), 5);
    // Equality ignores the state, so a card in a hand still equals its hidden counterpart.
    EXPECT_TRUE(Card::Make(1, 1, CardState::InHand)->Equals(Card::Make(1, 1, CardState::Hidden)));
    EXPECT_FALSE(Card::Make(1, 1)->Equals(Card::Make(1, 2)));
    EXPECT_EQ(sr::ToUtf8(Card::Make(1, 0, CardState::InHand)->ToString()), "Up Two,InHand");
}

TEST_F(CardTest, DrawingRunsOutThenRefillsInDiscardOrder)
{
    CardDeck* deck = CardDeck::Create();
    ExpectEveryCardOnce(deck);
    EXPECT_EQ(deck->drawPile->get_Count(), 24);
    std::vector<Card*> drawn;
    for (int i = 0; i < 24; ++i)
        drawn.push_back(deck->Draw());
    EXPECT_TRUE(deck->IsEmpty());
    EXPECT_EQ(deck->inPlay->get_Count(), 24);
    // Discard in a known order; the refill must give them back in that order.
    std::vector<Card*> order = {drawn[7], drawn[2], drawn[19], drawn[0]};
    for (Card* card : order)
        deck->Discard(card);
    for (Card* card : order)
        EXPECT_EQ(deck->Draw(), card);
    EXPECT_TRUE(deck->IsEmpty());
    EXPECT_EQ(deck->discardPile->get_Count(), 0);
    // With all 24 cards in play there is nothing to refill from, so Draw raises; the check after
    // it shows that the failed draw lost no card.
    EXPECT_TRUE(ScriptRaises<System::ArgumentOutOfRangeException>([&] { deck->Draw(); }));
    ExpectEveryCardOnce(deck);
}

// Seeded long sequences of draws and discards (one per play, as the turns
// do) keep every card in exactly one list.
TEST_F(CardTest, DeckInvariantsHoldOverLongSeededSequences)
{
    for (int32_t seed : {1, 2, 3, 99, 4242})
    {
        GameRandom::Seed(seed);
        CardDeck* deck = CardDeck::Create();
        std::mt19937 random(static_cast<uint32_t>(seed));
        std::vector<Card*> hands;
        for (int i = 0; i < 10; ++i)
            hands.push_back(deck->Draw());
        for (int play = 0; play < 500; ++play)
        {
            // The standard fixes the output of mt19937, unlike that of its distributions, so a
            // seed picks the same slots with every library.
            size_t k = random() % hands.size();
            // Ten cards in hand leave 14 to draw, so 500 plays go through the refill more than
            // thirty times.
            deck->Discard(hands[k]);
            hands[k] = deck->Draw();
            EXPECT_EQ(deck->inPlay->get_Count(), 10);
        }
        ExpectEveryCardOnce(deck);
    }
}

TEST_F(CardTest, ShuffleFollowsTheSeed)
{
    auto order = [] {
        std::vector<int32_t> indexes;
        for (Card* card : *CardDeck::Create()->drawPile)
            indexes.push_back(card->CatalogueIndex());
        return indexes;
    };
    // Each call of order shuffles a new deck from the current random state, so the seed must be
    // set again right before it.
    GameRandom::Seed(7);
    std::vector<int32_t> first = order();
    GameRandom::Seed(7);
    EXPECT_EQ(order(), first);
    GameRandom::Seed(8);
    EXPECT_NE(order(), first);
}

TEST_F(CardTest, DiscardTakesTheLastEqualCardAndNeverAnUnrelatedOne)
{
    auto* order = sr::New<CardList>();
    Card* first = Card::Make(0, 3);
    Card* other = Card::Make(2, 2);
    Card* second = Card::Make(0, 3);
    for (Card* card : {first, other, second})
        order->Add(card);
    CardDeck* deck = CardDeck::Create(order);
    for (int i = 0; i < 3; ++i)
        deck->Draw()->tapLocked = true;
    // The argument is a new object equal to both first and second. The match nearest the end of
    // the in-play list moves, not the argument itself, and loses its tap lock on the way.
    deck->Discard(Card::Make(0, 3));
    ASSERT_EQ(deck->discardPile->get_Count(), 1);
    EXPECT_EQ((*deck->discardPile)[0], second);
    EXPECT_FALSE(second->tapLocked);
    EXPECT_EQ(deck->inPlay->get_Count(), 2);

    // A card that is not in play leaves the piles as they are, with an error logged.
    size_t errors = services.errors.size();
    deck->Discard(Card::Make(1, 5));
    EXPECT_EQ(deck->inPlay->get_Count(), 2);
    EXPECT_EQ(deck->discardPile->get_Count(), 1);
    EXPECT_EQ((*deck->inPlay)[0], first);
    EXPECT_EQ(services.errors.size(), errors + 1);

    // With nothing at all in play, Discard raises instead of logging an error.
    CardDeck* empty = CardDeck::Create(sr::New<CardList>());
    EXPECT_TRUE(ScriptRaises<System::ArgumentOutOfRangeException>([&] { empty->Discard(first); }));
}

TEST_F(CardTest, HandsCountOnlyRevealedCards)
{
    GameModeD* mode = Run(GameModeD::Create());
    PlayerHand* hand = mode->player1;
    EXPECT_TRUE(hand->AllCardsRevealed());
    EXPECT_EQ(hand->InHandCount(), 5);
    EXPECT_EQ(hand->PlayableCount(), 5); // an empty board, the crown in the centre
    (*hand->cards)[1]->state = CardState::Selected;
    (*hand->cards)[2]->state = CardState::Hidden;
    EXPECT_FALSE(hand->AllCardsRevealed());
    // Only the InHand state counts: five cards less one Selected and one Hidden leave 3.
    EXPECT_EQ(hand->InHandCount(), 3);
    EXPECT_EQ(hand->PlayableCount(), 3);
    EXPECT_EQ(hand->CardsInHand()->get_Count(), 3);
    (*hand->cards)[2]->state = CardState::InHand;
    (*hand->cards)[4] = nullptr;
    EXPECT_FALSE(hand->AllCardsRevealed());

    struct Case
    {
        int32_t heroes, shown;
    };
    for (Case c : {Case{6, 4}, Case{3, 3}, Case{4, 4}, Case{0, 0}})
        EXPECT_EQ(sr::New<PlayerHand>(sr::Array<Card*>::New(1), 1, Controller::Local, PlayerColour::ColourA, c.heroes)->shownHeroes, c.shown);
    PlayerHand* spender = sr::New<PlayerHand>(sr::Array<Card*>::New(1), 1, Controller::Local, PlayerColour::ColourA, 5);
    // The shown number is capped at 4, so going from 5 heroes to 4 leaves it at 4 instead of
    // taking it to 3.
    spender->SpendHero();
    EXPECT_EQ(spender->heroes, 4);
    EXPECT_EQ(spender->shownHeroes, 4);
}
