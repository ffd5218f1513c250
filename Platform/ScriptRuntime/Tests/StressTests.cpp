/*
 * Drives the script runtime's collector with a large volume of short-lived objects and checks that
 * everything still in use survives unchanged. Live data is held in deliberately different ways: a
 * linked chain, a dictionary, a delegate's invocation list and the locals of a suspended
 * coroutine. Each round makes garbage, forces a collection and then re-checks all of these, while
 * a second thread can do the same with a chain of its own. Values are computed from positions, so
 * a lost, moved or overwritten object shows up as a mismatch.
 */
#include <thread>

#include "Platform/ScriptRuntime/Delegate.h"
#include "Platform/ScriptRuntime/Iterator.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "Platform/ScriptRuntime/Tests/TestSupport.h"

namespace Stress
{
struct Cell : System::Object
{
    int32_t value;
    Cell* next;
    sr::Array<Cell*>* neighbours;
    System::String* label;
};

// The test reads id to prove that the invocation list keeps its order, and hits to prove that each
// delegate call reached its own target.
struct Counter : System::Object
{
    int32_t hits;
    int32_t id;
    void Hit(int32_t amount) { hits += amount + id * 0; }
};

void Register()
{
    // SetUp runs before each test, but the classes are to be defined once per process. The flag is
    // a plain bool, so calls have to come from one thread at a time.
    static bool done = false;
    if (done)
        return;
    done = true;
    sr::Image* image = sr::GetOrCreateImage("Stress.dll");
    sr::DefineClass<Cell, System::Object>(image, "Stress", "Cell").Field("value", &Cell::value).Field("next", &Cell::next);
    sr::DefineClass<Counter, System::Object>(image, "Stress", "Counter");
}

#if defined(SEDGE_ASAN) || defined(SEDGE_TSAN)
// Sanitizer builds run a fifth of the load: 600000 / 6 gives 100000 allocations per round on the
// main thread, against 500000 otherwise.
constexpr int kAllocations = 600000;
#else
constexpr int kAllocations = 3000000;
#endif
constexpr int kLive = 20000;
constexpr int kRounds = 6;

// Builds from the tail to the head, so that the next cell already exists when a cell is linked to
// it. The returned head holds base, and the last cell holds base + count - 1 and has no neighbours
// array. The last cell but one has an array whose second entry is null. Every step allocates, so a
// collection may strike while the chain is half built.
Cell* BuildChain(int32_t count, int32_t base)
{
    Cell* head = nullptr;
    for (int32_t i = count - 1; i >= 0; --i)
    {
        Cell* cell = sr::New<Cell>();
        cell->value = base + i;
        cell->next = head;
        cell->label = sr::Str(std::to_string(base + i).c_str());
        if (head != nullptr)
        {
            cell->neighbours = sr::Array<Cell*>::New(2);
            (*cell->neighbours)[0] = head;
            (*cell->neighbours)[1] = head->next;
        }
        head = cell;
    }
    return head;
}

// Recomputes what BuildChain stored, cell by cell, with the same count and base. Values alone
// would not reveal a damaged string, array or object header, so the label, the first neighbour and
// the class are compared too.
bool ChainIntact(Cell* head, int32_t count, int32_t base)
{
    int32_t i = 0;
    for (Cell* cell = head; cell != nullptr; cell = cell->next, ++i)
    {
        if (cell->value != base + i || sr::ToUtf8(cell->label) != std::to_string(base + i))
            return false;
        if (cell->next != nullptr && (cell->neighbours == nullptr || (*cell->neighbours)[0] != cell->next))
            return false;
        if (cell->GetClass() != sr::ClassOf<Cell>())
            return false;
    }
    // A chain that was cut short passes every check in the loop; only the count exposes it.
    return i == count;
}

// The chain and the grid are referenced only from this coroutine's locals, so between two
// resumptions they stay alive only if the collector sees the coroutine's frame. The sequence has
// no end.
sr::Iterator Sums(int32_t count)
{
    Cell* chain = BuildChain(count, 1000);
    auto* grid = sr::Array2D<int32_t>::New(9, 9);
    for (int32_t r = 0; r < 9; ++r)
        for (int32_t c = 0; c < 9; ++c)
            (*grid)(r, c) = r * 9 + c;
    while (true)
    {
        // The sum is rebuilt from the heap on each pass instead of being kept, so every value
        // yielded proves the objects are still readable. The last grid element adds 8 * 9 + 8 =
        // 80.
        int64_t sum = 0;
        for (Cell* cell = chain; cell != nullptr; cell = cell->next)
            sum += cell->value;
        sum += (*grid)(8, 8);
        co_yield sum;
    }
}

void Garbage(int count, uint32_t seed)
{
    Cell* previous = nullptr;
    for (int i = 0; i < count; ++i)
    {
        // Unsigned arithmetic wraps by definition, so a given seed always produces the same
        // sequence of allocations.
        seed = seed * 1664525u + 1013904223u;
        // The top two bits give 0 to 3: arrays and strings get one value each, and cells get the
        // remaining two.
        switch (seed >> 30)
        {
            case 0:
                // The mask gives lengths from 0 to 63, so empty arrays are allocated as well.
                sr::Array<int32_t>::New(static_cast<intptr_t>((seed >> 8) & 63));
                break;
            case 1:
                sr::Str("transient text");
                break;
            default:
            {
                Cell* cell = sr::New<Cell>();
                cell->value = -1;
                cell->next = (seed & 1) ? previous : nullptr; // short garbage chains
                previous = cell;
                break;
            }
        }
    }
}
}

using namespace Stress;

class ScriptRuntimeStressTest : public ScriptRuntimeTest
{
protected:
    // The base class starts the runtime in SetUpTestSuite, which googletest runs before SetUp, so
    // the classes are defined on a running runtime.
    void SetUp() override { Register(); }
};

TEST_F(ScriptRuntimeStressTest, LiveDataSurvivesMillionsOfAllocationsAndFullCollections)
{
    Cell* chain = BuildChain(kLive, 0);
    // Holds every tenth cell, 20000 / 10 = 2000 entries, which is the count checked in each round.
    auto* byValue = sr::New<System::Collections::Generic::Dictionary<int32_t, Cell*>>();
    for (Cell* cell = chain; cell != nullptr; cell = cell->next)
        if (cell->value % 10 == 0)
            byValue->Add(cell->value, cell);
    System::Collections::Generic::Dictionary<int32_t, Cell*>* dictionary = byValue;

    // Counters are reachable only through the delegate's invocation list.
    using Hit = System::Action<int32_t>;
    Hit* hits = nullptr;
    for (int32_t i = 0; i < 100; ++i)
    {
        Counter* counter = sr::New<Counter>();
        counter->id = i;
        hits = sr::Combine(hits, Hit::New<&Counter::Hit>(counter));
    }
    System::Collections::IEnumerator* sums = Sums(500);
    // The cells hold 1000 to 1499: 500000 for the base, 124750 for the offsets and 80 from the
    // grid, 624830 in all.
    const int64_t expectedSum = 500 * 1000 + 500 * 499 / 2 + 80;

    // Another attached thread allocates and checks its own structure meanwhile.
    std::atomic<bool> otherIntact{true};
    // A failing ASSERT returns from the test at once, and destroying a std::thread that is still
    // joinable ends the program. This destructor joins first. Being declared after otherIntact, it
    // also runs before that flag goes away, which the thread uses by reference.
    struct Joiner
    {
        std::thread thread;
        ~Joiner()
        {
            if (thread.joinable())
                thread.join();
        }
    } other;
#if !defined(SEDGE_TSAN)
    // ThreadSanitizer holds back the collector's stop signals while a thread
    // runs inside the (uninstrumented) collector, so this part is left out there.
    other.thread = std::thread([&] {
        // Has to come before the first allocation, and its scope covers all the work this thread
        // does with script objects.
        sr::ThreadAttachScope attach;
        Cell* mine = BuildChain(2000, 50000);
        for (int round = 0; round < kRounds; ++round)
        {
            Garbage(kAllocations / kRounds / 4, 99u + static_cast<uint32_t>(round));
            if (!ChainIntact(mine, 2000, 50000))
                otherIntact = false;
        }
    });
#endif

    for (int round = 0; round < kRounds; ++round)
    {
        // A different seed for each round varies the mix of allocations, yet a failing round can
        // be repeated exactly.
        Garbage(kAllocations / kRounds, static_cast<uint32_t>(round) * 7919u + 1u);
        sr::CollectGarbage();
        ASSERT_TRUE(ChainIntact(chain, kLive, 0)) << "round " << round;
        ASSERT_EQ(dictionary->get_Count(), kLive / 10);
        ASSERT_EQ(dictionary->get_Item(1230)->value, 1230);
        ASSERT_TRUE(sums->MoveNext());
        ASSERT_EQ(sr::Unbox<int64_t>(sums->get_Current()), expectedSum);
        hits->Invoke(1);
        auto* entries = hits->GetInvocationList();
        ASSERT_EQ(entries->get_Length(), 100);
        for (int32_t i = 0; i < 100; ++i)
        {
            auto* counter = static_cast<Counter*>((*entries)[i]->get_Target());
            ASSERT_EQ(counter->id, i);
            // Invoke(1) runs once per round, so after round 0 each counter stands at 1, and at 6
            // after the last.
            ASSERT_EQ(counter->hits, round + 1);
        }
    }
    // The flag is final only once the thread has finished, so the join precedes the read. When the
    // thread was never started, it is not joinable and this is skipped.
    if (other.thread.joinable())
        other.thread.join();
    EXPECT_TRUE(otherIntact.load());
    // The garbage was reclaimed: the heap stays far below what was allocated.
    EXPECT_LT(sr::HeapReservedSize(), size_t(512) << 20);
}
