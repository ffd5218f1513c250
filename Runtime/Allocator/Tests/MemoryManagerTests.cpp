/*
 * Exercises the memory manager from start to shutdown: which allocator serves each label, how
 * sizes and alignments are adjusted, who owns a block, and what is logged when a request fails.
 * Most tests share the process-wide manager from SetUpGlobalManager, so they compare counters with
 * values read beforehand instead of assuming an empty heap. Tests that need another configuration
 * or a shutdown build their own manager, or run in a child process when the global operators are
 * involved. Ownership is checked with FindOwnerAllocator or Contains, and balance with the
 * allocation counts before and after. Log output is read through ConsoleCapture, which has to be
 * alive while the failing call runs.
 */
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Allocator/DebugAllocator.h"
#include "Runtime/Allocator/IphoneNewLabelAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/StackAllocator.h"
#include "Runtime/Allocator/ThreadsafeLinearAllocator.h"
#include "Runtime/Allocator/Tests/AllocatorTestSupport.h"
#include "Runtime/Utilities/Argv.h"

using namespace allocator_tests;

namespace
{
// A regular start's main allocators, in the order reports list them; NewDelete's
// is named "IOS new_delete" whichever heap serves it.
const char* const kRegularAllocators[] = { "ALLOC_DEFAULT", "ALLOC_TEMP_JOB_1_FRAME", "ALLOC_TEMP_JOB_2_FRAMES",
    "ALLOC_TEMP_JOB_4_FRAMES", "ALLOC_TEMP_JOB_ASYNC", "IOS new_delete", "ALLOC_GAMEOBJECT", "ALLOC_GFX", "ALLOC_TEMP_THREAD" };

// The remainder test works for any non-zero alignment, power of two or not; zero would divide by
// zero.
bool IsAligned(const void* p, size_t alignment) { return ((uintptr_t)p % alignment) == 0; }

// A manager of its own, for set-ups and shutdowns the process-wide one must not go through.
std::unique_ptr<MemoryManager> MakeManager()
{
    return std::unique_ptr<MemoryManager>(new MemoryManager());
}

MemoryManager::Setup RegularSetup()
{
    // The memory size is passed in explicitly, so what set-up derives from it does not depend on
    // the machine running the test. BlocksOutliveSetUpAndShutdown relies on it: 1024 is below
    // 2,048 MB, which gives the one-frame job allocator 0x40000 bytes.
    MemoryManager::Setup setup;
    setup.physicalMemoryMB = 1024;
    return setup;
}

MemoryManager::Setup DebugSetup(int guardMode)
{
    // Both fields matter: the first makes one debug allocator serve the labels, the second is the
    // guard mode it reports back through GetGuardMode.
    MemoryManager::Setup setup;
    setup.debugAllocator = true;
    setup.debugGuardMode = guardMode;
    return setup;
}
}

// Fixes the order of the main allocators as well as their names, because the out-of-memory report
// is checked against the same kRegularAllocators table. Adding or reordering an allocator means
// changing that table and the counts here.
TEST(MemoryManager, RegularStartCreatesTheNineAllocatorsAndRoutesLabels)
{
    MemoryManager& manager = SetUpGlobalManager();
    // An ASSERT rather than an EXPECT: the loop below dereferences all nine entries, and a shorter
    // table would crash it instead of failing the test.
    ASSERT_EQ(9, manager.GetMainAllocatorCount());
    for (int i = 0; i < 9; ++i)
        EXPECT_STREQ(kRegularAllocators[i], manager.GetAllocatorByIndex(i)->GetName()) << i;
    EXPECT_EQ(nullptr, manager.GetAllocatorByIndex(9)); // first custom slot: empty
    EXPECT_EQ(nullptr, manager.GetAllocatorByIndex(9 + 512));

    struct Route { int label; const char* allocator; };
    // Several labels share one allocator, so the table pins the grouping too: TempJobAlloc goes
    // with the four-frame allocator, and the background job label with the async one. Labels are
    // held as int and cast back to MemLabelId at the call.
    const Route routes[] = {
        { kMemDefault, "ALLOC_DEFAULT" }, { kMemString, "ALLOC_DEFAULT" }, { kMemTempOverflow, "ALLOC_DEFAULT" },
        { kMemTempJob1Frame, "ALLOC_TEMP_JOB_1_FRAME" }, { kMemTempJob2Frame, "ALLOC_TEMP_JOB_2_FRAMES" },
        { kMemTempJob4Frame, "ALLOC_TEMP_JOB_4_FRAMES" }, { kMemTempJobAlloc, "ALLOC_TEMP_JOB_4_FRAMES" },
        { kMemTempJobAsync, "ALLOC_TEMP_JOB_ASYNC" }, { kMemTempBackgroundJobAlloc, "ALLOC_TEMP_JOB_ASYNC" },
        { kMemNewDelete, "IOS new_delete" }, { kMemBaseObject, "ALLOC_GAMEOBJECT" }, { kMemTexture, "ALLOC_GFX" },
        { kMemVertexData, "ALLOC_GFX" }, { kMemBatchedGeometry, "ALLOC_GFX" }, { kMemTempAlloc, "ALLOC_TEMP_THREAD" },
    };
    for (const Route& route : routes)
        EXPECT_STREQ(route.allocator, manager.GetAllocator(MemLabelId(route.label))->GetName()) << route.label;
    // Even after a full set-up the bootstrap label stays on the fallback allocator.
    EXPECT_EQ(manager.GetFallbackAllocator(), manager.GetAllocator(kMemBootstrap));
    // Only the temp label is replaced here: TempAlloc becomes TempJobAlloc, while Default comes
    // back as itself. Label 200 also comes back unchanged although it has no allocator, so getting
    // a label back is no proof that it can be allocated from.
    EXPECT_EQ(kMemTempJobAlloc, manager.GetSubstituteLabel(kMemTempAlloc).identifier);
    EXPECT_EQ(kMemDefault, manager.GetSubstituteLabel(kMemDefault).identifier);
    EXPECT_EQ(200, manager.GetSubstituteLabel(MemLabelId(200)).identifier);
    EXPECT_EQ(nullptr, manager.GetAllocator(MemLabelId(200)));
}

// After a regular start, tables of several megabytes come from the heap
// rather than from mappings of their own, which would be given back when freed
// and faulted in again page by page the next time.
TEST(MemoryManager, LargeTablesComeFromTheHeap)
{
#if defined(SEDGE_ASAN) || defined(SEDGE_TSAN)
    GTEST_SKIP() << "the sanitizer heaps have their own mapping policy";
#else
    SetUpGlobalManager();
    const size_t sizes[] = { 1u << 20, 12u << 20, 30u << 20 };
    for (size_t size : sizes)
    {
        // hblks is glibc's count of blocks currently served by their own mmap. It is read again
        // for each size, so a table that did get its own mapping is blamed on that size alone.
        const size_t mappedBefore = mallinfo2().hblks;
        char* table = (char*)AllocateWithLabel(size, 16, kMemDefault, 0, __FILE__, __LINE__);
        ASSERT_NE(nullptr, table);
        EXPECT_EQ(mappedBefore, mallinfo2().hblks) << size;
        // Writes the first and last byte, to show that the block is usable over its whole length
        // and not merely reserved.
        table[0] = table[size - 1] = 1;
        FreeWithLabel(table, kMemDefault);
    }
#endif
}

// Checks the adjustments made before an allocator is asked. Alignment is raised to at least 16 and
// up to a power of two, so 24 becomes 32 while 64 and 4096 stay. A size of 0 becomes 1, and other
// sizes are reported back exactly: 33 bytes stay 33 even at alignment 4096.
TEST(MemoryManager, AllocateRoundsSizeAndAlignment)
{
    SetUpGlobalManager();
    struct Case { size_t size; size_t alignment; size_t expectedAlignment; };
    const Case cases[] = { { 0, 1, 16 }, { 10, 8, 16 }, { 10, 24, 32 }, { 100, 64, 64 }, { 33, 4096, 4096 } };
    for (const Case& c : cases)
    {
        void* p = AllocateWithLabel(c.size, c.alignment, kMemDefault, 0, __FILE__, __LINE__);
        ASSERT_NE(nullptr, p);
        EXPECT_TRUE(IsAligned(p, c.expectedAlignment)) << c.size << " " << c.alignment;
        BaseAllocator* owner = GetMemoryManager().FindOwnerAllocator(p);
        ASSERT_NE(nullptr, owner);
        EXPECT_EQ(c.size == 0 ? 1u : c.size, owner->GetPtrSize(p));
        // Fills the usable size, including the single byte of the zero-size case, so a block
        // shorter than GetPtrSize claims has a chance to show up when it is freed.
        std::memset(p, 0x5A, c.size == 0 ? 1 : c.size);
        FreeWithLabel(p, kMemDefault);
    }
}

// A size so close to SIZE_MAX that adding overhead would wrap around must be refused up front.
// Otherwise the wrapped sum would be a small number, and the caller would get a tiny block for a
// huge request.
TEST(MemoryManager, OverflowingRequestIsLoggedAndNoAllocatorIsAsked)
{
    MemoryManager& manager = SetUpGlobalManager();
    BaseAllocator* defaultAllocator = manager.GetAllocator(kMemDefault);
    const int before = defaultAllocator->GetNumberOfAllocations();
    {
        ConsoleCapture capture;
        // With no options the refusal is logged as an error and null is returned, so the caller
        // still gets control back.
        EXPECT_EQ(nullptr, AllocateWithLabel(SIZE_MAX, 16, kMemDefault, 0, __FILE__, __LINE__));
        EXPECT_TRUE(capture.Contains("Overflow in memory allocator."));
        ASSERT_FALSE(capture.PieceLevels().empty());
        EXPECT_EQ(0, capture.PieceLevels()[0]); // an error
    }
    {
        ConsoleCapture capture;
        // SIZE_MAX - 1000 shows that the check keeps a margin and does not merely catch the very
        // largest value. The return-null option lowers the message to a warning here but does not
        // silence it, unlike a plain out-of-memory failure, which prints nothing with that option.
        EXPECT_EQ(nullptr, AllocateWithLabel(SIZE_MAX - 1000, 16, kMemDefault, kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__));
        EXPECT_TRUE(capture.Contains("Overflow in memory allocator."));
        ASSERT_FALSE(capture.PieceLevels().empty());
        EXPECT_EQ(2, capture.PieceLevels()[0]); // a warning
    }
    {
        void* p = SEDGE_MALLOC(kMemDefault, 16);
        ConsoleCapture capture;
        // A refused reallocation returns null and leaves the old block alive, so p still belongs
        // to the caller and is freed below. Dropping that free would also break the final count.
        EXPECT_EQ(nullptr, ReallocateWithLabel(p, SIZE_MAX, 16, kMemDefault, 0, __FILE__, __LINE__));
        EXPECT_TRUE(capture.Contains("Overflow in memory allocator."));
        SEDGE_FREE(kMemDefault, p);
    }
    // The one small block was allocated and freed in between, so an unchanged count means that
    // none of the three refused requests left anything behind in the allocator.
    EXPECT_EQ(before, defaultAllocator->GetNumberOfAllocations());
}

// The label given to a free is only a hint. When its allocator does not hold the pointer, the
// manager has to search for the one that does, and the count must drop there and not in the hinted
// allocator.
TEST(MemoryManager, FreeUnderAnotherLabelReachesTheRealOwner)
{
    MemoryManager& manager = SetUpGlobalManager();
    struct Case { int allocatedUnder; int freedUnder; };
    // The pairs cross heaps in both directions, including job allocators and the thread stack
    // label: a heap block freed as TempAlloc must not be taken for a stack block.
    const Case cases[] = {
        { kMemBaseObject, kMemDefault }, { kMemTexture, kMemNewDelete }, { kMemNewDelete, kMemTexture },
        { kMemDefault, kMemTempJob1Frame }, { kMemTempJob2Frame, kMemDefault }, { kMemDefault, kMemTempAlloc },
    };
    for (const Case& c : cases)
    {
        BaseAllocator* owner = manager.GetAllocator(MemLabelId(c.allocatedUnder));
        const int before = owner->GetNumberOfAllocations();
        void* p = AllocateWithLabel(48, 16, MemLabelId(c.allocatedUnder), 0, __FILE__, __LINE__);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(owner, manager.FindOwnerAllocator(p));
        // For NewDelete only the balance after the free is compared; the other labels must also
        // show exactly one more block while it is alive.
        if (c.allocatedUnder != kMemNewDelete)
        {
            EXPECT_EQ(before + 1, owner->GetNumberOfAllocations());
        }
        FreeWithLabel(p, MemLabelId(c.freedUnder));
        EXPECT_EQ(before, owner->GetNumberOfAllocations()) << c.allocatedUnder << " freed as " << c.freedUnder;
    }
}

// Follows the temp label down its two paths. The main thread has a stack and gets its block from
// there; a plain std::thread has none until InitializeThreadTempAllocator runs on it, so its
// request falls through to the overflow label's allocator.
TEST(MemoryManager, TempAllocUsesTheThreadStackOrTempOverflow)
{
    MemoryManager& manager = SetUpGlobalManager();
    // Main thread: the block is on the thread's stack.
    void* onStack = SEDGE_MALLOC(kMemTempAlloc, 64);
    StackAllocator* stack = manager.GetThreadTempAllocator()->GetCurrentThreadStack();
    ASSERT_NE(nullptr, stack);
    EXPECT_TRUE(stack->InBuffer(onStack));
    // Growing in place works because nothing was pushed after onStack. Another temp allocation
    // between the two calls would bury the block, and the pointer could no longer be expected to
    // stay the same.
    void* grown = SEDGE_REALLOC(kMemTempAlloc, onStack, 128);
    EXPECT_EQ(onStack, grown); // the top block grows in place
    SEDGE_FREE(kMemTempAlloc, grown);

    // A thread without a stack: TempAlloc lands in TempOverflow and is freed there.
    std::thread worker([&manager]() {
        BaseAllocator* overflow = manager.GetAllocator(kMemTempOverflow);
        const int before = overflow->GetNumberOfAllocations();
        void* p = SEDGE_MALLOC(kMemTempAlloc, 64);
        EXPECT_EQ(overflow, manager.FindOwnerAllocator(p));
        EXPECT_EQ(before + 1, overflow->GetNumberOfAllocations());
        // A reallocation still passes the temp label, yet the block has to stay with the overflow
        // allocator, since this thread has no stack to move it to.
        p = SEDGE_REALLOC(kMemTempAlloc, p, 4096);
        EXPECT_EQ(overflow, manager.FindOwnerAllocator(p));
        SEDGE_FREE(kMemTempAlloc, p);
        EXPECT_EQ(before, overflow->GetNumberOfAllocations());
    });
    // The join must come before the test returns: the worker uses manager by reference and reports
    // its expectations into this test.
    worker.join();
}

// Covers the edges of reallocation, which follow the C convention: a null pointer makes it an
// allocation, and a size of zero makes it a free that returns null. Moving between labels and
// zeroed allocation follow.
TEST(MemoryManager, ReallocateNullAllocatesAndZeroFrees)
{
    MemoryManager& manager = SetUpGlobalManager();
    BaseAllocator* owner = manager.GetAllocator(kMemDefault);
    const int before = owner->GetNumberOfAllocations();
    void* p = ReallocateWithLabel(nullptr, 40, 16, kMemDefault, 0, __FILE__, __LINE__);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(owner, manager.FindOwnerAllocator(p));
    EXPECT_EQ(nullptr, ReallocateWithLabel(p, 0, 16, kMemDefault, 0, __FILE__, __LINE__));
    EXPECT_EQ(before, owner->GetNumberOfAllocations());

    // A block reallocated under a label whose allocator does not hold it moves
    // there with its content.
    char* q = (char*)SEDGE_MALLOC(kMemDefault, 32);
    // The literal has 31 characters, so copying 32 bytes takes the terminator along and fills the
    // block exactly. The comparison after the move therefore covers every byte of the old block.
    std::memcpy(q, "0123456789abcdef0123456789abcde", 32);
    char* moved = (char*)SEDGE_REALLOC(kMemBaseObject, q, 64);
    EXPECT_EQ(manager.GetAllocator(kMemBaseObject), manager.FindOwnerAllocator(moved));
    EXPECT_EQ(0, std::memcmp(moved, "0123456789abcdef0123456789abcde", 32));
    // The count is back to its starting value although q was never freed by name: moving it to the
    // other allocator released the original.
    EXPECT_EQ(before, owner->GetNumberOfAllocations());
    SEDGE_FREE(kMemBaseObject, moved);

    // Zeroed allocations; an overflowing count times size is refused.
    unsigned char* z = (unsigned char*)SEDGE_CALLOC(kMemDefault, 10, 10);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(0, z[i]);
    SEDGE_FREE(kMemDefault, z);
    ConsoleCapture capture;
    // On a 64-bit target, SIZE_MAX / 2 times 4 is nearly twice what size_t can hold. The product
    // has to be checked before it is used, because a wrapped one would no longer describe the
    // request. The capture above takes in whatever the refusal logs.
    EXPECT_EQ(nullptr, AllocateZeroedWithLabel(SIZE_MAX / 2, 4, 16, kMemDefault, 0, __FILE__, __LINE__));
}

// Checks that plain, nothrow, array and over-aligned forms of new all reach the NewDelete
// allocator, and that delete finds the owner by pointer, since it is given no label.
TEST(MemoryManager, GlobalOperatorsGoThroughNewDelete)
{
    MemoryManager& manager = SetUpGlobalManager();
    BaseAllocator* newDelete = manager.GetAllocator(kMemNewDelete);
    char* zero = (char*)::operator new(0);
    EXPECT_EQ(newDelete, manager.FindOwnerAllocator(zero));
    // The two forms treat zero differently: the throwing new(0) yields a 4-byte block, the nothrow
    // one below a 1-byte block. Both return a real pointer that has to be deleted.
    EXPECT_EQ(4u, newDelete->GetPtrSize(zero));
    ::operator delete(zero);
    void* zeroNothrow = ::operator new(0, std::nothrow);
    EXPECT_EQ(1u, newDelete->GetPtrSize(zeroNothrow));
    ::operator delete(zeroNothrow, std::nothrow);

    // The alignment pads sizeof(Wide) from 300 to 512, so the array of three takes 1536 bytes and
    // each element starts on a 256-byte boundary.
    struct alignas(256) Wide { char bytes[300]; };
    Wide* wide = new Wide[3];
    EXPECT_TRUE(IsAligned(wide, 256));
    EXPECT_EQ(newDelete, manager.FindOwnerAllocator(wide));
    delete[] wide;

    // delete of a block of another label still finds its owner.
    int* labelled = (int*)SEDGE_MALLOC(kMemDefault, sizeof(int));
    // Read after the allocation, so it already includes the labelled block; that is why delete
    // must bring the count to before - 1 and not back to before.
    const int before = manager.GetAllocator(kMemDefault)->GetNumberOfAllocations();
    ::operator delete(labelled);
    EXPECT_EQ(before - 1, manager.GetAllocator(kMemDefault)->GetNumberOfAllocations());
}

// The global operators take NewDelete's heap through the calling thread's
// cache, counted by that heap alone; a block the fallback served before set-up
// is still given back to it by delete afterwards. In a child process: the
// process-wide manager is torn down and set up again.
TEST(MemoryManagerDeathTest, GlobalOperatorsUseTheirOwnHeapAndFreeTheFallbacksBlocks)
{
#if defined(SEDGE_ASAN)
    GTEST_SKIP() << "the sanitizer's builds keep NewDelete on the thin allocator";
#endif
    // The threadsafe style runs the test binary again for the child instead of continuing from a
    // bare fork, which matters in a process where other tests have started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // ThreadCleanup on the main thread tears the allocators down, so early is served by the
    // fallback; set-up then runs again and 100 blocks are counted on the new heap. The last check
    // deletes early and expects the new heap's count to stay put. Results are gathered in flags
    // and returned as an exit code, where 1 to 4 name the first step that failed and 0 means
    // success. _Exit skips static destructors, which would otherwise run after the teardown.
    EXPECT_EXIT(
        {
            MemoryManager& manager = SetUpGlobalManager();
            manager.ThreadCleanup();
            int* early = new int(5);
            const bool earlyOnFallback = manager.GetFallbackAllocator()->Contains(early);
            manager.InitializeDefaultAllocators(RegularSetup());
            BaseAllocator* heap = manager.GetAllocator(kMemNewDelete);
            BaseAllocator* defaults = manager.GetAllocator(kMemDefault);
            const int heapBefore = heap->GetNumberOfAllocations();
            const int defaultsBefore = defaults->GetNumberOfAllocations();
            int* blocks[100];
            for (int i = 0; i < 100; ++i)
                blocks[i] = new int(i);
            const bool counted = heap->GetNumberOfAllocations() == heapBefore + 100 && heap->Contains(blocks[0]) &&
                                 !defaults->Contains(blocks[0]) && defaults->GetNumberOfAllocations() == defaultsBefore;
            for (int* b : blocks)
                delete b;
            const bool freed = heap->GetNumberOfAllocations() == heapBefore;
            delete early;
            const bool earlyFreed = heap->GetNumberOfAllocations() == heapBefore;
            manager.ThreadCleanup();
            std::_Exit(!earlyOnFallback ? 1 : !counted ? 2 : !freed ? 3 : !earlyFreed ? 4 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The global operators follow NewDelete's routing: the debug allocator's
// guarded blocks while it serves every label, the heap again after shutdown.
// In a child process: the process-wide manager is torn down and set up again.
TEST(MemoryManagerDeathTest, GlobalOperatorsFollowTheDebugAllocator)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Blocks are made and deleted entirely within the debug phase, then a new one is made after
    // ThreadCleanup, so each phase is tested on its own. Exit code 1 means the blocks were not in
    // the debug allocator, 2 that deleting them left the count off, and 3 that new did not return
    // to the fallback after shutdown.
    EXPECT_EXIT(
        {
            MemoryManager& manager = SetUpGlobalManager();
            manager.ThreadCleanup();
            manager.InitializeDefaultAllocators(DebugSetup(2));
            BaseAllocator* debug = manager.GetAllocator(kMemNewDelete);
            const int before = debug->GetNumberOfAllocations();
            int* guarded = new int(7);
            int* many = new int[3];
            const bool inDebug = std::strcmp(debug->GetName(), "ALLOC_DEBUG") == 0 && debug->Contains(guarded)
                && debug->Contains(many) && debug->GetNumberOfAllocations() == before + 2;
            delete guarded;
            delete[] many;
            const bool freed = debug->GetNumberOfAllocations() == before;
            manager.ThreadCleanup();
            int* plain = new int(8);
            const bool onHeap = manager.GetFallbackAllocator()->Contains(plain);
            delete plain;
            std::_Exit(inDebug ? (freed ? (onHeap ? 0 : 3) : 2) : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Pins the report text down to its spaces and line breaks, so a change in wording or in allocator
// order has to be made here as well.
TEST(MemoryManager, OutOfMemoryReportHasTheExactFormat)
{
#if defined(SEDGE_ASAN) || defined(SEDGE_TSAN)
    GTEST_SKIP() << "the sanitizer heaps abort on impossible requests";
#else
    SetUpGlobalManager();
    std::string text;
    {
        ConsoleCapture capture;
        // 1ull << 60 is 1152921504606846976 bytes: small enough to pass the overflow check, yet
        // far more than the system can supply, so the request really reaches the allocator and
        // fails there. File and line are made-up values that must come back in the report.
        EXPECT_EQ(nullptr, AllocateWithLabel(1ull << 60, 16, kMemString, 0, "SomeFile.cpp", 42));
        ASSERT_FALSE(capture.Pieces().empty());
        // The text is copied out so that the capture can end before the checks, whose own failure
        // messages would otherwise be printed while it is active.
        text = capture.Pieces()[0];
    }
    const std::string head =
        "Could not allocate memory: System out of memory!\n"
        "Trying to allocate: 1152921504606846976B with 16 alignment. MemoryLabel: String\n"
        "Allocation happened at: Line:42 in SomeFile.cpp\n"
        "Memory overview\n\n";
    ASSERT_EQ(head, text.substr(0, head.size()));
    std::string overview = text.substr(head.size());
    // Each round matches one allocator's line at the very start of the remaining text and then
    // keeps only what follows it. A missing, extra or misplaced line therefore fails, and an empty
    // remainder at the end proves that nothing else was printed.
    for (const char* name : kRegularAllocators)
    {
        const std::regex line("^\\[ " + std::string(name) +
            " \\] used: [0-9]+B \\| peak: [0-9]+B \\| reserved: [0-9]+B \n");
        std::smatch match;
        ASSERT_TRUE(std::regex_search(overview, match, line)) << overview;
        overview = match.suffix();
    }
    EXPECT_EQ("", overview);

    // With the return-null option the same failure must be silent: the caller has said it will
    // handle null itself.
    ConsoleCapture quiet;
    EXPECT_EQ(nullptr, AllocateWithLabel(1ull << 60, 16, kMemString, kAllocateOptionReturnNullIfOutOfMemory, "SomeFile.cpp", 42));
    EXPECT_EQ("", quiet.Text());
#endif
}

// Uses a debug manager, whose report lists just two allocators, to check how labels are named.
// Reserved ones carry their number, as in Reserved131, and custom ones are all called Custom.
TEST(MemoryManager, OutOfMemoryReportNamesCustomAndReservedLabels)
{
    ConsoleCapture tlsWarning; // the second TLS allocator complains
    std::unique_ptr<MemoryManager> manager = MakeManager();
    manager->InitializeDefaultAllocators(DebugSetup(2));
    EXPECT_TRUE(tlsWarning.Contains("Only one instance of the TLS allocator is allowed because of TLS implementation"));

    struct Case { int label; const char* name; };
    const Case cases[] = { { kMemDefault, "Default" }, { 131, "Reserved131" }, { 153, "Reserved153" } };
    for (const Case& c : cases)
    {
        ConsoleCapture capture;
        // 1ull << 50 is the 1125899906842624 expected in the text. The call goes to this manager
        // directly, because AllocateWithLabel would use the process-wide one.
        EXPECT_EQ(nullptr, manager->Allocate(1ull << 50, 16, MemLabelId(c.label), 0, "Where.cpp", 7));
        ASSERT_FALSE(capture.Pieces().empty());
        const std::string text = capture.Pieces()[0];
        const std::string expected = std::string("Could not allocate memory: System out of memory!\n"
            "Trying to allocate: 1125899906842624B with 16 alignment. MemoryLabel: ") + c.name +
            "\nAllocation happened at: Line:7 in Where.cpp\nMemory overview\n\n";
        ASSERT_EQ(expected, text.substr(0, expected.size()));
        EXPECT_TRUE(std::regex_match(text.substr(expected.size()),
            std::regex("\\[ ALLOC_DEBUG \\] used: [0-9]+B \\| peak: [0-9]+B \\| reserved: [0-9]+B \n"
                       "\\[ ALLOC_TEMP_THREAD \\] used: 0B \\| peak: 0B \\| reserved: 0B \n")))
            << text;
    }
    // Custom labels have no allocator here: the report names them "Custom".
    ConsoleCapture capture;
    // Even 64 bytes fail here: the single debug allocator does not stand in for custom labels, so
    // there is nothing to ask, and the ordinary out-of-memory report is produced.
    EXPECT_EQ(nullptr, manager->Allocate(64, 16, MemLabelId(kMemFirstCustomLabel + 3), 0, "Where.cpp", 8));
    EXPECT_TRUE(capture.Contains("MemoryLabel: Custom\n"));
    // The report prints these names, so each built-in label must have one; a null would end up in
    // the message formatting.
    for (int label = 0; label < kMemLabelCount; ++label)
        EXPECT_NE(nullptr, GetMemLabelName(MemLabelId(label)));
}

// Drives set-up through the command line rather than a Setup. The option name ignores case, and
// its presence alone turns the debug allocator on: a value of 0 selects guard mode 0 rather than
// switching it off. A missing or non-numeric value gives mode 2.
TEST(MemoryManager, DebugAllocatorOptionServesEveryLabel)
{
    const int savedArgc = GetArgc();
    const char* const* savedArgv = GetArgv();
    struct Case { std::vector<const char*> args; int guardMode; };
    const Case cases[] = {
        { { "player", "-debugallocator", "1" }, 1 },
        { { "player", "-DebugAllocator", "0" }, 0 },
        { { "player", "-debugallocator" }, 2 },
        { { "player", "-debugallocator", "x" }, 2 },
    };
    for (const Case& c : cases)
    {
        SetupArgv((int)c.args.size(), c.args.data());
        ConsoleCapture tlsWarning;
        std::unique_ptr<MemoryManager> manager = MakeManager();
        manager->InitializeDefaultAllocators();
        // The real arguments are restored right after set-up has read the fake ones and before the
        // first ASSERT, which could leave the test early and let later tests see the wrong command
        // line.
        SetupArgv(savedArgc, savedArgv);

        ASSERT_TRUE(manager->IsSingleAllocatorMode());
        ASSERT_EQ(2, manager->GetMainAllocatorCount());
        // The cast relies on the checks above: in single-allocator mode index 0 holds the debug
        // allocator, and index 1 the thread temp allocator.
        DebugAllocator* debug = static_cast<DebugAllocator*>(manager->GetAllocatorByIndex(0));
        EXPECT_STREQ("ALLOC_DEBUG", debug->GetName());
        EXPECT_EQ(c.guardMode, debug->GetGuardMode());
        for (int label = 0; label < kMemLabelCount; ++label)
            ASSERT_EQ(debug, manager->GetAllocator(MemLabelId(label))) << label;

        // No thread gets a stack: TempAlloc lands in the debug allocator.
        void* temp = manager->Allocate(100, 16, kMemTempAlloc, 0, __FILE__, __LINE__);
        EXPECT_TRUE(debug->Contains(temp));
        // An exact count is possible because this manager is private: the test's own strings and
        // vectors go through the process-wide one.
        EXPECT_EQ(1, debug->GetNumberOfAllocations());
        manager->Deallocate(temp, kMemTempAlloc);
        EXPECT_EQ(0, debug->GetNumberOfAllocations());
    }
}

// Takes one manager through its whole life and frees blocks in a later phase than the one that
// made them: early crosses set-up, during crosses shutdown. Each must go back to the allocator
// that made it, whatever its label maps to by then.
TEST(MemoryManager, BlocksOutliveSetUpAndShutdown)
{
    SetUpGlobalManager(); // records the main thread
    ConsoleCapture tlsWarning;
    std::unique_ptr<MemoryManager> manager = MakeManager();
    BaseAllocator* fallback = manager->GetFallbackAllocator();

    void* early = manager->Allocate(64, 16, kMemDefault, 0, __FILE__, __LINE__);
    EXPECT_TRUE(fallback->Contains(early));

    manager->InitializeDefaultAllocators(RegularSetup());
    ASSERT_TRUE(manager->IsInitialized());
    EXPECT_EQ(0x40000u, FindByName(*manager, "ALLOC_TEMP_JOB_1_FRAME")->GetReservedMemorySize()); // < 2,048 MB
    BaseAllocator* defaultAllocator = manager->GetAllocator(kMemDefault);
    void* during = manager->Allocate(64, 16, kMemDefault, 0, __FILE__, __LINE__);
    EXPECT_TRUE(defaultAllocator->Contains(during));

    // Allocated before set-up, freed after it: found in the fallback allocator.
    manager->Deallocate(early, kMemDefault);

    manager->FrameMaintenance(true);
    // Only the thread recorded as the main one triggers the teardown; on a worker the same call
    // releases just that thread's stack, as ThreadStacksAreCreatedAndReleasedPerThread shows.
    manager->ThreadCleanup(); // the main thread: tears the allocators down
    EXPECT_FALSE(manager->IsInitialized());
    EXPECT_EQ(0, manager->GetMainAllocatorCount());
    EXPECT_EQ(fallback, manager->GetAllocator(kMemDefault));

    // After shutdown everything goes to the fallback allocator...
    void* late = manager->Allocate(32, 16, kMemTexture, 0, __FILE__, __LINE__);
    EXPECT_TRUE(fallback->Contains(late));
    late = manager->Reallocate(late, 4000, 16, kMemTexture, 0, __FILE__, __LINE__);
    EXPECT_TRUE(fallback->Contains(late));
    manager->Deallocate(late, kMemTexture);
    // ...and a block of an allocator that was torn down is still released by it.
    EXPECT_EQ(defaultAllocator, manager->FindOwnerAllocator(during));
    // The pointer taken before shutdown is still used here, so a torn-down allocator must stay
    // alive and keep its bookkeeping while it has blocks outstanding. Destroying it in the
    // teardown would leave during without an owner.
    EXPECT_EQ(1, defaultAllocator->GetNumberOfAllocations());
    manager->Deallocate(during, kMemDefault);
    EXPECT_EQ(0, defaultAllocator->GetNumberOfAllocations());
}

// Checks that thread stacks are independent: a worker's set-up and cleanup change the reserved
// total by its own stack only, and the main thread's stack and the manager survive.
TEST(MemoryManager, ThreadStacksAreCreatedAndReleasedPerThread)
{
    MemoryManager& manager = SetUpGlobalManager();
    TLSAllocator* tls = manager.GetThreadTempAllocator();
    const size_t reservedBefore = tls->GetReservedMemorySize();
    std::thread worker([&]() {
        EXPECT_FALSE(tls->IsActive());
        // Adds 32768 bytes to the total reserved by the allocator. IsActive answers for the
        // calling thread, so it is false before this line even though the main thread already has
        // a stack.
        manager.InitializeThreadTempAllocator(32 * 1024);
        ASSERT_TRUE(tls->IsActive());
        StackAllocator* stack = tls->GetCurrentThreadStack();
        EXPECT_EQ(kMemTempOverflow, stack->GetOverflowLabel().identifier);
        EXPECT_EQ(reservedBefore + 32 * 1024, tls->GetReservedMemorySize());
        void* p = SEDGE_MALLOC(kMemTempAlloc, 100);
        EXPECT_TRUE(stack->InBuffer(p));
        EXPECT_EQ(tls, manager.FindOwnerAllocator(p));
        // The block is released before ThreadCleanup, which gives the stack memory back; after
        // that p would point into memory the thread no longer holds.
        SEDGE_FREE(kMemTempAlloc, p);
        manager.ThreadTempFrameMaintenance();
        manager.ThreadCleanup();
        EXPECT_FALSE(tls->IsActive());
    });
    worker.join();
    EXPECT_EQ(reservedBefore, tls->GetReservedMemorySize());
    EXPECT_TRUE(manager.IsInitialized());
    // The overflow label depends on the thread: the main stack overflows into TempJobAlloc, a
    // worker's into TempOverflow.
    EXPECT_EQ(kMemTempJobAlloc, tls->GetCurrentThreadStack()->GetOverflowLabel().identifier);
}

// Threads allocating under labels served by different heaps, each thread
// freeing some of its own blocks and handing the rest to the next thread: every
// block is made by its label's heap, and every heap's totals come back to where
// they were, whichever thread freed its blocks.
TEST(MemoryManager, LabelledBlocksStayWithTheirHeapAcrossThreads)
{
    MemoryManager& manager = SetUpGlobalManager();
    const int labels[] = { kMemDefault, kMemString, kMemBaseObject, kMemTexture, kMemVertexData, kMemSerialization };
    enum { kLabels = sizeof(labels) / sizeof(labels[0]), kThreads = 4, kBlocks = 600 };
    // Kept per label, not per heap. Labels that share a heap, such as Texture and VertexData,
    // record the same totals and are simply checked twice.
    size_t bytesBefore[kLabels];
    int countBefore[kLabels];
    for (int l = 0; l < kLabels; ++l)
    {
        BaseAllocator* heap = manager.GetAllocator(MemLabelId(labels[l]));
        bytesBefore[l] = heap->GetAllocatedMemorySize();
        countBefore[l] = heap->GetNumberOfAllocations();
    }
    struct Handed
    {
        void* block;
        int label;
    };
    // Sized before any thread starts and never resized. Each inner vector is written by exactly
    // one thread, which is why no lock is needed.
    std::vector<std::vector<Handed>> handed(kThreads);
    std::vector<int> misrouted(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Seeds a small linear congruential generator per thread, so each run asks for the
            // same sequence of labels and sizes and a failure can be repeated.
            uint32_t x = 31u + (uint32_t)t;
            std::vector<Handed> mine;
            for (int i = 0; i < kBlocks; ++i)
            {
                x = x * 1103515245u + 12345u;
                // The label and the size come from the higher bits, as the low bits of such a
                // generator repeat quickly. For thread 0 the first x is 4144213868, which gives
                // index 4047083 % 6 = 5, the last label, and size 1 + 63235 % 1100 = 536. Sizes
                // run from 1 to 1100.
                const int label = labels[(x >> 10) % kLabels];
                const size_t size = 1 + (x >> 16) % 1100;
                void* block = AllocateWithLabel(size, 16, MemLabelId(label), 0, __FILE__, __LINE__);
                // Failures are counted in the thread's own slot and checked after the join, which
                // keeps the inner loop free of test macros.
                if (block == nullptr || manager.FindOwnerAllocator(block) != manager.GetAllocator(MemLabelId(label)))
                    ++misrouted[t];
                if (block != nullptr)
                    std::memset(block, t, size);
                mine.push_back(Handed { block, label });
            }
            // Every other block is freed here, the rest by the next thread once this one has ended.
            for (size_t i = 0; i < mine.size(); i += 2)
                FreeWithLabel(mine[i].block, MemLabelId(mine[i].label));
            // The odd indices, 300 of the 600 blocks, go to the next thread's list; the last
            // thread wraps around to list 0.
            for (size_t i = 1; i < mine.size(); i += 2)
                handed[(t + 1) % kThreads].push_back(mine[i]);
        });
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(0, misrouted[t]) << t;
    // Started only after all the allocating threads have been joined, so the lists are complete
    // and every block freed here outlived the thread that made it.
    std::vector<std::thread> freers;
    for (int t = 0; t < kThreads; ++t)
        freers.emplace_back([&, t] {
            for (const Handed& h : handed[t])
                FreeWithLabel(h.block, MemLabelId(h.label));
        });
    for (auto& thread : freers)
        thread.join();
    for (int l = 0; l < kLabels; ++l)
    {
        BaseAllocator* heap = manager.GetAllocator(MemLabelId(labels[l]));
        EXPECT_EQ(bytesBefore[l], heap->GetAllocatedMemorySize()) << labels[l];
        EXPECT_EQ(countBefore[l], heap->GetNumberOfAllocations()) << labels[l];
    }
}

namespace
{
// Frees its block when the thread ends, after the thread's slot (and the small
// blocks its caches held) went back.
struct FreedAtThreadExit
{
    // Null means nothing to free, so the destructor does nothing in a thread that only touched the
    // object.
    void* block = nullptr;
    ~FreedAtThreadExit()
    {
        if (block != nullptr)
            FreeWithLabel(block, kMemDefault);
    }
};
// Built in each thread on its first use there. Thread-local objects are destroyed in reverse order
// of construction, so the moment of that first use decides what is already gone when the
// destructor frees its block.
thread_local FreedAtThreadExit t_FreedAtExit;
}

// A small block freed while its thread ends, once the thread's caches have
// gone back, goes back to the heap like any block of an ended thread: it waits
// in no cache that another thread could take over.
TEST(MemoryManager, BlocksFreedAsTheirThreadEndsGoBackToTheHeap)
{
    MemoryManager& manager = SetUpGlobalManager();
    BaseAllocator* heap = manager.GetAllocator(kMemDefault);
    const int countBefore = heap->GetNumberOfAllocations();
    const size_t reservedBefore = heap->GetReservedMemorySize();
    std::thread([] {
        t_FreedAtExit.block = nullptr; // made before the thread's first allocation: destroyed after its slot goes
        // Three rounds of allocating and freeing the same small size put the thread's caches to
        // use before the block that matters is made.
        for (int i = 0; i < 3; ++i)
            SEDGE_FREE(kMemDefault, SEDGE_MALLOC(kMemDefault, 48));
        t_FreedAtExit.block = SEDGE_MALLOC(kMemDefault, 48);
    }).join();
    // The join returns only after the thread's local destructors have run, so the late free is
    // already included. The count shows that the block was returned, and the unchanged reserve
    // that the heap did not stay larger because of it.
    EXPECT_EQ(countBefore, heap->GetNumberOfAllocations());
    EXPECT_EQ(reservedBefore, heap->GetReservedMemorySize());
}
