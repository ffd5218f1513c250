// The board game's speed: whole computer-against-computer matches at level 2
// (both sides choosing with the level-2 search) per second, and the hardest
// single move the computer makes, each against a baseline in the same run: the
// same rules and search written as plain C++ over flat arrays, playing the same
// deals. The goal is the hardest move under 1 ms on one core.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "Benchmarks/BenchSummary.h"
#include "Game/AiOpponent.h"
#include "Game/EngineServices.h"
#include "Game/GameModule.h"
#include "Game/StandardModes.h"
#include "Game/Stores.h"
#include "Game/TurnDriver.h"
#include "Platform/ScriptRuntime/System/Runtime/Serialization/Formatters/Binary/BinaryFormatter.h"
#include "ScriptAPI/CoreModule/CoreModule.h"

namespace
{
// Times the game's matches and its hardest move against a flat-array copy of the same rules and
// search. StartGame deals each seeded match once and keeps it as a FlatGame; the script side later
// reseeds with the deal number to get the same cards. Before the benchmarks run, main plays every
// deal on both sides and compares the turn records, then looks for the slowest choice and keeps
// that position in both forms. The benchmarks read these globals, so this order has to stay. A
// change to the game's rules or search must be mirrored in FlatGame, or the records differ.
constexpr int kDeals = 16;
constexpr int kLevel = 2;

// --- the baseline: the same match on flat arrays

struct FlatCard
{
    // Zero-based: a card moves distance + 1 steps, so 0 is one step. Together with direction it
    // packs into a catalogue index as distance * 8 + direction; index 21 is distance 2, direction
    // 5, a move of three steps.
    int distance = 0;
    int direction = 0;
    int state = -1; // -1 empty slot, 0 hidden, 1 in hand
};

struct FlatHand
{
    std::array<FlatCard, 5> cards;
    // Captures left. Taking a cell of the other colour spends one, and at 0 such moves are no
    // longer legal.
    int heroes = 4;
    int colour = 0;
};

struct FlatGame
{
    std::array<int, 81> owner; // [x * 9 + y]; 0, 1 colours, 4 empty
    int crownX = 4, crownY = 4;
    // Falls by one when an empty cell is taken, not on a capture. The match ends at 0, and
    // HeroWeight reads it as the stage of the match.
    int tokens = 52;
    FlatHand hands[2];
    int current = 0;
    std::vector<int> draw, discard; // catalogue indexes; the first is the top
    // One code per turn, player * 100 plus the action: 0 to 4 plays that slot, 50 to 54 reveals
    // slot 0 to 4, and 99 is a pass. Player 1 revealing slot 2 is 152. The codes must match the
    // script driver's, because the two records are compared whole.
    std::vector<int> record;

    bool OnBoard(int x, int y) const { return x >= 0 && x < 9 && y >= 0 && y < 9; }
    void Target(const FlatCard& c, int fromX, int fromY, int& x, int& y) const
    {
        x = fromX + (c.distance + 1) * Game::kDirectionSteps[c.direction][0];
        y = fromY + (c.distance + 1) * Game::kDirectionSteps[c.direction][1];
    }
    // Returns -1 for an illegal move, 1 for a move to an empty cell and 2 for a capture that costs
    // a hero. Cells of the hand's own colour and cells with code 2 refuse the move.
    int MoveClass(const FlatCard& c, const FlatHand& h, int fromX, int fromY) const
    {
        int x, y;
        Target(c, fromX, fromY, x, y);
        if (!OnBoard(x, y))
            return -1;
        int o = owner[x * 9 + y];
        if (o == h.colour || o == 2)
            return -1;
        if (o == 4)
            return 1;
        return h.heroes != 0 ? 2 : -1;
    }
    // Adds the squared size of each group of side-by-side cells with this code, so joined cells
    // are worth more than scattered ones: groups of 3 and 2 give 9 + 4 = 13, one group of 5 gives
    // 25.
    int Score(int code) const
    {
        bool marks[81] = {};
        int stack[81];
        int sum = 0;
        for (int start = 0; start < 81; ++start)
        {
            if (owner[start] != code || marks[start])
                continue;
            int n = 0, top = 0;
            stack[top++] = start;
            marks[start] = true;
            while (top > 0)
            {
                int cell = stack[--top];
                ++n;
                int x = cell / 9, y = cell % 9;
                const int next[4][2] = {{x, y + 1}, {x + 1, y}, {x - 1, y}, {x, y - 1}};
                for (auto& p : next)
                    if (OnBoard(p[0], p[1]) && owner[p[0] * 9 + p[1]] == code && !marks[p[0] * 9 + p[1]])
                    {
                        // Marking on push rather than on pop means a cell enters the stack at most
                        // once, so 81 entries are enough.
                        marks[p[0] * 9 + p[1]] = true;
                        stack[top++] = p[0] * 9 + p[1];
                    }
            }
            sum += n * n;
        }
        return sum;
    }
    int Playable(const FlatHand& h) const
    {
        int count = 0;
        for (const FlatCard& c : h.cards)
            if (c.state == 1 && MoveClass(c, h, crownX, crownY) != -1)
                ++count;
        return count;
    }
    int InHand(const FlatHand& h) const
    {
        int count = 0;
        for (const FlatCard& c : h.cards)
            count += c.state == 1;
        return count;
    }
    bool AllRevealed(const FlatHand& h) const
    {
        for (const FlatCard& c : h.cards)
            if (c.state != 1)
                return false;
        return true;
    }
    // The price, in score points, of using a hero; 0 when the move needs none. It falls as tokens
    // run out and rises as heroes get scarce. With 52 tokens and 4 heroes the mover pays 30 * 1.5
    // = 45 and the replier 25 * 1.5 = 37.5, cut to 37; with 1 hero left the mover pays 90. At 5
    // tokens or fewer it is free.
    int HeroWeight(const FlatHand& h, bool own, bool hero) const
    {
        if (!hero)
            return 0;
        static const float kOwn[6] = {30, 25, 22, 20, 10, 0}, kReplier[6] = {25, 20, 15, 10, 7, 0}, kFactor[4] = {3.0f, 2.5f, 2.0f, 1.5f};
        int row = tokens >= 36 ? 0 : tokens >= 23 ? 1 : tokens >= 16 ? 2 : tokens >= 11 ? 3 : tokens >= 6 ? 4 : 5;
        float factor = h.heroes >= 1 && h.heroes <= 4 ? kFactor[h.heroes - 1] : 0.0f;
        return static_cast<int>((own ? kOwn[row] : kReplier[row]) * factor);
    }
    // value, oppValue, slot: the two-ply rule at level 2.
    void Evaluate(const FlatHand& m, const FlatHand& r, int& value, int& oppValue, int& slot)
    {
        int bestImmediate = -1000, bestImmediateSlot = -1, lastLegal = -1, bestWorst = -1000;
        value = -1000;
        oppValue = 0;
        slot = -1;
        for (int i = 0; i < 5; ++i)
        {
            const FlatCard& c = m.cards[i];
            if (c.state != 1)
                continue;
            int cls = MoveClass(c, m, crownX, crownY);
            if (cls == -1)
                continue;
            lastLegal = i;
            int tx, ty;
            Target(c, crownX, crownY, tx, ty);
            int before = owner[tx * 9 + ty];
            owner[tx * 9 + ty] = m.colour;
            int myScore = Score(m.colour), opp = Score(r.colour);
            if (myScore > bestImmediate)
            {
                bestImmediate = myScore;
                bestImmediateSlot = i;
            }
            int lineValue = myScore, lineOpp = opp, worst = 1000;
            for (int j = 0; j < 5; ++j)
            {
                const FlatCard& a = r.cards[j];
                if (a.state != 1)
                    continue;
                // The answer starts from the cell just taken, since the crown would stand there.
                // That cell already carries m's colour, so the lines of play see the board as it
                // would be.
                int rc = MoveClass(a, r, tx, ty);
                if (rc == -1)
                    continue;
                int ux, uy;
                Target(a, tx, ty, ux, uy);
                int before2 = owner[ux * 9 + uy];
                owner[ux * 9 + uy] = r.colour;
                int n = Score(r.colour), q = HeroWeight(r, false, rc == 2), s = Score(m.colour), v = HeroWeight(m, true, cls == 2);
                // The margin after both moves, each side's score less its hero price. With s = 30,
                // v = 0, n = 20 and q = 5 it is 30 - 15 = 15.
                int x = (s - v) - (n - q);
                if (x < worst)
                {
                    worst = x;
                    lineValue = s - v;
                    lineOpp = n - q;
                }
                owner[ux * 9 + uy] = before2;
            }
            // A move with no legal answer keeps the starting 1000 and is turned into -1000, which
            // cannot beat bestWorst. It is therefore passed over whenever another move does have
            // an answer.
            if (worst == 1000)
                worst = -1000;
            // The strict comparison keeps the lowest slot on a tie. The choice of slot goes into
            // the record, so the tie rule is part of matching the game.
            if (worst > bestWorst)
            {
                value = lineValue;
                oppValue = lineOpp;
                slot = i;
                bestWorst = worst;
            }
            owner[tx * 9 + ty] = before;
        }
        // No move had an answer, or there was no move at all. The card with the highest score
        // straight after its move is taken instead, and oppValue stays 0.
        if (value == -1000)
        {
            value = bestImmediate == -1000 ? Score(m.colour) : bestImmediate;
            slot = bestImmediateSlot != -1 ? bestImmediateSlot : lastLegal;
        }
    }
    // Returns the slot to play, or -1 to reveal a card. Both sides are evaluated from the same
    // position, as if each were to move now.
    int Choose()
    {
        FlatHand& me = hands[current];
        FlatHand& opp = hands[1 - current];
        int v, vOpp, vSlot, w, wOpp, wSlot;
        Evaluate(me, opp, v, vOpp, vSlot);
        Evaluate(opp, me, w, wOpp, wSlot);
        int inHand = InHand(me);
        // The opponent cannot move, so there is time to reveal another card first.
        if (Playable(opp) == 0 && inHand < 5)
            return -1;
        if (vSlot == -1)
            return -1;
        if (inHand >= 5)
            return vSlot;
        // wOpp - w is this player's margin if the opponent moves next, v - vOpp the margin from
        // moving now. With v = 20, vOpp = 12, w = 15 and wOpp = 18 it compares 3 with 8 and plays;
        // a tie also plays.
        return (wOpp - w) <= (v - vOpp) ? vSlot : -1;
    }
    // A hand that cannot move does not end the match while a hidden card remains in either hand,
    // since revealing it may open a move.
    bool Over() const
    {
        if (tokens == 0)
            return true;
        if (Playable(hands[0]) > 0 || Playable(hands[1]) > 0)
            return false;
        return AllRevealed(hands[0]) && AllRevealed(hands[1]);
    }
    // The turn passes only if the match goes on; the result becomes Turn's own.
    bool EndTurn(int player)
    {
        if (Over())
            return false;
        current = 1 - player;
        return true;
    }
    // One turn; false once the match is over.
    bool Turn()
    {
        if (Over())
            return false;
        FlatHand& h = hands[current];
        // A pass needs both conditions. With a hidden card left, Choose returns -1 and the turn
        // goes to revealing it.
        if (AllRevealed(h) && Playable(h) == 0)
        {
            record.push_back(current * 100 + 99);
            return EndTurn(current);
        }
        int slot = Choose();
        if (slot == -1)
        {
            // Reveals the lowest hidden slot. Choose gives -1 only while fewer than five cards are
            // revealed, so there is one to find.
            for (int i = 0; i < 5; ++i)
                if (h.cards[i].state == 0)
                {
                    h.cards[i].state = 1;
                    record.push_back(current * 100 + 50 + i);
                    break;
                }
            return EndTurn(current);
        }
        record.push_back(current * 100 + slot);
        FlatCard& c = h.cards[slot];
        int x, y;
        Target(c, crownX, crownY, x, y);
        // The cell's old owner decides what the move costs, so this test must come before the cell
        // is overwritten.
        if (owner[x * 9 + y] == 4)
            --tokens;
        else
            --h.heroes;
        owner[x * 9 + y] = h.colour;
        crownX = x;
        crownY = y;
        // c refers to the slot itself, so the played card is discarded before the new one replaces
        // it. This also means the discard pile is never empty when it is swapped in below.
        discard.push_back(c.distance * 8 + c.direction);
        if (draw.empty())
        {
            // The discards become the draw pile in the order they were played, without a shuffle,
            // so a match uses no random numbers after the deal.
            draw.swap(discard);
        }
        int next = draw.front();
        draw.erase(draw.begin());
        // The new card arrives hidden in the same slot and cannot be played until a turn is spent
        // revealing it.
        c = FlatCard{next / 8, next % 8, 0};
        return EndTurn(current);
    }
};

// The deal of a script match as a flat game.
FlatGame FlatDeal(Game::GameMode* mode)
{
    FlatGame g;
    g.owner.fill(4);
    for (int p = 0; p < 2; ++p)
    {
        Game::PlayerHand* hand = p == 0 ? mode->player1 : mode->player2;
        g.hands[p].colour = p;
        for (int i = 0; i < 5; ++i)
        {
            Game::Card* card = (*hand->cards)[i];
            // State 1: the dealt cards start revealed, while cards drawn later start hidden.
            g.hands[p].cards[i] = FlatCard{static_cast<int>(card->distance), static_cast<int>(card->direction), 1};
        }
    }
    for (Game::Card* card : *mode->deck->drawPile)
        g.draw.push_back(card->CatalogueIndex());
    return g;
}

Game::HeadlessServices g_Services;
std::vector<FlatGame> g_FlatDeals;

void StartGame()
{
    sr::Initialize();
    SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
    Game::RegisterGame(sr::GetOrCreateImage(Game::kGameAssembly));
    // Prefers the memory-backed directory so that saving costs little disk time; the process id
    // keeps two runs at once from sharing a folder.
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    g_Services.persistentDataPath = std::string(base) + "/sedge-bench-game-" + std::to_string(getpid());
    g_Services.printErrors = false;
    Game::SetEngineServices(&g_Services);
    for (int deal = 0; deal < kDeals; ++deal)
    {
        // The same seed is set in PlayScriptMatch and FindHardestMove, which is what gives both
        // sides the same cards.
        Game::GameRandom::Seed(deal);
        g_FlatDeals.push_back(FlatDeal(Game::GameModeC::Create(kLevel)));
    }
}

Game::TurnDriver* PlayScriptMatch(int deal)
{
    Game::GameRandom::Seed(deal);
    Game::TurnDriver* driver = Game::TurnDriver::Start(sr::New<Game::MatchSettings>(Game::kModeComputer, kLevel), kLevel);
    driver->PlayToEnd(1000);
    driver->Detach();
    return driver;
}

void BM_MatchLevel2(benchmark::State& state)
{
    int deal = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(PlayScriptMatch(deal++ % kDeals));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MatchLevel2)->Unit(benchmark::kMillisecond);

void BM_MatchLevel2Baseline(benchmark::State& state)
{
    int deal = 0;
    for (auto _ : state)
    {
        // The copy is inside the timed loop, just as the script side's match set-up is, and leaves
        // the stored deal fresh for the next round.
        FlatGame game = g_FlatDeals[static_cast<size_t>(deal++ % kDeals)];
        while (game.Turn())
        {
        }
        benchmark::DoNotOptimize(game.tokens);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MatchLevel2Baseline)->Unit(benchmark::kMillisecond);

// The hardest move: of every position the computer met in the benchmark's
// deals, the one whose level-2 choice took longest.
struct Hardest
{
    Game::GameMode* mode = nullptr;
    FlatGame flat;
    double seconds = 0;
} g_Hardest;

void FindHardestMove()
{
    static Game::GameMode* s_Keep = nullptr; // a collector root for the chosen position
    for (int deal = 0; deal < kDeals; ++deal)
    {
        Game::GameRandom::Seed(deal);
        Game::TurnDriver* driver = Game::TurnDriver::Start(sr::New<Game::MatchSettings>(Game::kModeComputer, kLevel), kLevel);
        FlatGame flat = g_FlatDeals[static_cast<size_t>(deal)];
        while (!driver->over)
        {
            Game::GameMode* mode = driver->mode;
            // The fastest of several tries: noise only ever adds time.
            double seconds = 1.0;
            for (int repeat = 0; repeat < 15; ++repeat)
            {
                auto start = std::chrono::steady_clock::now();
                Game::AiOpponent::Instance()->ChooseMove(kLevel, mode->board, mode->board->crown->coord, mode->player1, mode->player2);
                seconds = std::min(seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
            if (seconds > g_Hardest.seconds)
            {
                // Keep a copy of the position: the match plays on.
                auto* list = sr::New<System::Collections::Generic::List<Game::GameMode*>>();
                // Serializing and reading back gives a separate object graph, so later turns of
                // the match do not alter the kept position. The flat copy is taken at the same
                // moment.
                list->Add(mode);
                g_Hardest.seconds = seconds;
                g_Hardest.flat = flat;
                auto* stream = sr::New<System::IO::MemoryStream>();
                auto* formatter = sr::New<System::Runtime::Serialization::Formatters::Binary::BinaryFormatter>(Game::StoredGameTypes());
                formatter->Serialize(stream, list);
                // The stream stands at its end after writing and must be rewound before it is
                // read.
                stream->set_Position(0);
                s_Keep = (*sr::Cast<System::Collections::Generic::List<Game::GameMode*>>(formatter->Deserialize(stream)))[0];
                g_Hardest.mode = s_Keep;
            }
            if (!driver->PlayTurn())
                break;
            // Plays the same turn on the flat side to keep both positions in step; this holds only
            // as long as both choose alike.
            flat.Turn();
        }
        driver->Detach();
    }
}

void BM_HardestMove(benchmark::State& state)
{
    Game::GameMode* mode = g_Hardest.mode;
    Game::MatchSession::GetInstance()->game = mode;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            Game::AiOpponent::Instance()->ChooseMove(kLevel, mode->board, mode->board->crown->coord, mode->player1, mode->player2));
}
BENCHMARK(BM_HardestMove)->Unit(benchmark::kMicrosecond);

void BM_HardestMoveBaseline(benchmark::State& state)
{
    // One copy serves all iterations, because Choose puts back every cell it tries and so meets
    // the same position each time.
    FlatGame game = g_Hardest.flat;
    for (auto _ : state)
        benchmark::DoNotOptimize(game.Choose());
}
BENCHMARK(BM_HardestMoveBaseline)->Unit(benchmark::kMicrosecond);
}

// The flat baseline must play the very matches the game plays.
static bool BaselinePlaysTheSameMatches()
{
    for (int deal = 0; deal < kDeals; ++deal)
    {
        Game::TurnDriver* driver = PlayScriptMatch(deal);
        FlatGame game = g_FlatDeals[static_cast<size_t>(deal)];
        while (game.Turn())
        {
        }
        std::vector<int> script;
        for (int32_t code : *driver->record)
            script.push_back(code);
        if (script != game.record)
        {
            std::printf("deal %d: the baseline's match differs from the game's (%zu and %zu turns)\n", deal, game.record.size(), script.size());
            return false;
        }
    }
    return true;
}

int main(int argc, char** argv)
{
    StartGame();
    bool same = BaselinePlaysTheSameMatches();
    FindHardestMove();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ignored;
    // The error_code overload reports a failed removal instead of throwing, so leftover files
    // cannot stop the summary from being printed.
    std::filesystem::remove_all(g_Services.persistentDataPath, ignored);

    double match = reporter.RealTimeNs("BM_MatchLevel2"), matchBase = reporter.RealTimeNs("BM_MatchLevel2Baseline");
    double move = reporter.RealTimeNs("BM_HardestMove"), moveBase = reporter.RealTimeNs("BM_HardestMoveBaseline");
    std::printf("\nbaseline plays the same matches: %s\n", same ? "yes" : "NO");
    // Times are nanoseconds per match, so 1e9 / time is matches per second: 2 ms gives 500. A
    // ratio above 1 means the game is slower than the baseline.
    if (match > 0 && matchBase > 0)
        std::printf("level-2 matches per second: %.1f (baseline %.1f); time ratio game / baseline: %.2f\n", 1e9 / match, 1e9 / matchBase,
                    match / matchBase);
    if (move > 0 && moveBase > 0)
        std::printf("hardest move: %.1f us (baseline %.1f us); ratio %.2f; goal under 1 ms: %s\n", move / 1e3, moveBase / 1e3, move / moveBase,
                    move < 1e6 ? "met" : "NOT met");
    return 0;
}
