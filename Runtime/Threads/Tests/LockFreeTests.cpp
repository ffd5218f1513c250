/*
 * Checks the lock-free containers first step by step on one thread, with exact expected results,
 * and then under contention. In the stress tests each node, item or record carries a number that
 * identifies it; threads count what they receive in atomic slots or compare it with the expected
 * sequence, and the totals are judged once the threads are joined. The containers link or point to
 * memory owned by the test's own locals, so threads must be joined before those locals go out of
 * scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "Runtime/Threads/AtomicCircularBuffer.h"
#include "Runtime/Threads/AtomicQueue.h"
#include "Runtime/Threads/AtomicStack.h"
#include "Runtime/Threads/TaggedList.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Threads/WorkStealingDeque.h"

namespace
{
// Nodes for the tests live in plain vectors: the structures never allocate.
std::vector<AtomicNode> MakeNodes(size_t n)
{
    // Sized once and never grown: the containers keep raw pointers to the elements, which a
    // reallocation would leave dangling.
    std::vector<AtomicNode> nodes(n);
    // data[0] holds the node's index, so a thread that pops a node can find its slot in a side
    // array without searching.
    for (size_t i = 0; i < n; ++i)
        nodes[i] = AtomicNode { nullptr, { reinterpret_cast<void*>(i), nullptr, nullptr } };
    return nodes;
}
}

// Pushing nodes 0, 1, 2 makes node 2 the head and node 0 the tail. PopAll returns that chain from
// its head, which is why PushAll is given the chain as first and node 0 as last.
TEST(AtomicStackTest, LifoPopAllPushAll)
{
    std::vector<AtomicNode> nodes = MakeNodes(3);
    AtomicStack stack;
    EXPECT_TRUE(stack.IsEmpty());
    EXPECT_EQ(nullptr, stack.Pop());
    for (auto& n : nodes)
        stack.Push(&n);
    AtomicNode* chain = stack.PopAll();
    EXPECT_TRUE(stack.IsEmpty());
    ASSERT_EQ(&nodes[2], chain);
    stack.PushAll(chain, &nodes[0]);  // restores the stack
    EXPECT_EQ(&nodes[2], stack.Pop());
    EXPECT_EQ(&nodes[1], stack.Pop());
    EXPECT_EQ(&nodes[0], stack.Pop());
    EXPECT_EQ(nullptr, stack.Pop());

    AtomicStack* created = CreateAtomicStack();
    ASSERT_NE(nullptr, created);
    // An ordinary heap allocation promises less than 64-byte alignment, so CreateAtomicStack has
    // to provide it itself.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(created) % 64);
    EXPECT_TRUE(created->IsEmpty());
    DestroyAtomicStack(created);
}

// Threads pop nodes and push them straight back (the pattern that breaks an
// untagged stack): no node may ever be held by two threads at once.
TEST(AtomicStackTest, StressPopPushKeepsEveryNodeUnique)
{
    // Four threads hold at most two nodes each, so at least 8 of the 16 stay in the stack. Few
    // nodes and many rounds make the same addresses return to the head quickly.
    const int kThreads = 4, kNodes = 16, kRounds = 40000;
    std::vector<AtomicNode> nodes = MakeNodes(kNodes);
    // The counters start at zero. Atomics can be neither copied nor moved, so the vector gets its
    // final size here.
    std::vector<std::atomic<int>> owners(kNodes);
    AtomicStack stack;
    for (auto& n : nodes)
        stack.Push(&n);
    std::atomic<int> errors { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r)
            {
                // Popping a then b and pushing b then a can put the same head address back. A
                // thread halfway through its own Pop may then see an unchanged head whose
                // successor has changed, and comparing the address alone would install a stale
                // next node.
                AtomicNode* a = stack.Pop();
                AtomicNode* b = stack.Pop();
                // fetch_add returns the count before the addition: 0 means this thread is the only
                // holder, anything else that another thread holds the node too.
                for (AtomicNode* n : { a, b })
                    if (n && owners[reinterpret_cast<uintptr_t>(n->data[0])].fetch_add(1) != 0)
                        errors.fetch_add(1);
                for (AtomicNode* n : { b, a })
                    if (n)
                    {
                        // The claim is dropped before the push. Once the node is back in the stack
                        // another thread may pop it at once, and would find the old claim still
                        // counted.
                        owners[reinterpret_cast<uintptr_t>(n->data[0])].fetch_sub(1);
                        stack.Push(n);
                    }
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(0, errors.load());
    // The owner counts cannot show a node that dropped out of the stack; draining it can, since
    // fewer than 16 pops would then succeed.
    int count = 0;
    while (stack.Pop())
        ++count;
    EXPECT_EQ(kNodes, count);
}

// Dequeue returns the node that was the dummy, now carrying the payload, and the node that was
// enqueued becomes the new dummy. A caller therefore reads the payload from the returned node and
// may reuse only that one; the node it enqueued still belongs to the queue.
TEST(AtomicQueueTest, DequeueReturnsOldDummyCarryingPayload)
{
    AtomicQueue* queue = CreateAtomicQueue(kMemThread);
    ASSERT_NE(nullptr, queue);
    EXPECT_TRUE(queue->IsEmpty());
    EXPECT_EQ(nullptr, queue->Dequeue());
    AtomicNode* firstDummy = queue->GetDummy();
    AtomicNode node {};
    node.SetData(0, reinterpret_cast<void*>(42));
    queue->Enqueue(&node);
    EXPECT_FALSE(queue->IsEmpty());
    AtomicNode* out = queue->Dequeue();
    EXPECT_EQ(firstDummy, out);
    EXPECT_NE(&node, out);
    EXPECT_EQ(reinterpret_cast<void*>(42), out->GetData(0));
    EXPECT_EQ(&node, queue->GetDummy());
    EXPECT_TRUE(queue->IsEmpty());

    // Hand the queue a heap dummy again so DestroyAtomicQueue frees heap memory.
    queue->Enqueue(out);
    // This dequeue makes the heap node the dummy and gives back the local one, which must not be
    // in the queue when it is destroyed.
    EXPECT_EQ(&node, queue->Dequeue());
    DestroyAtomicQueue(queue, kMemThread);
}

TEST(AtomicQueueTest, EnqueueAllKeepsOrder)
{
    AtomicNode dummy {};
    AtomicQueue queue(&dummy);
    std::vector<AtomicNode> nodes = MakeNodes(4);
    // Links 0 -> 1 -> 2 -> 3. The last link is still null from MakeNodes, and EnqueueAll receives
    // the two ends of the finished chain.
    for (int i = 0; i < 3; ++i)
        nodes[i]._next = &nodes[i + 1];
    queue.EnqueueAll(&nodes[0], &nodes[3]);
    for (uintptr_t i = 0; i < 4; ++i)
    {
        // The nodes come back as dummy, 0, 1, 2 while their payloads read 0, 1, 2, 3, so the check
        // compares payloads and not addresses.
        AtomicNode* n = queue.Dequeue();
        ASSERT_NE(nullptr, n);
        EXPECT_EQ(reinterpret_cast<void*>(i), n->GetData(0));
    }
    EXPECT_EQ(nullptr, queue.Dequeue());
}

// Several producers and consumers; every consumer recycles the carrier it got
// as a node for later enqueues. Each value arrives exactly once, and each
// producer's values arrive in order for any one consumer.
TEST(AtomicQueueTest, StressManyProducersManyConsumers)
{
    const int kProducers = 3, kConsumers = 3, kPerProducer = 20000;
    AtomicNode dummy {};
    AtomicQueue queue(&dummy);
    // One node for each of the 60000 values, enqueued once; the queue may still hold any of them
    // until the threads are joined.
    std::vector<AtomicNode> nodes(kProducers * kPerProducer);
    std::vector<std::atomic<int>> seen(kProducers * kPerProducer);
    std::atomic<int> received { 0 };
    std::atomic<int> errors { 0 };
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i)
            {
                // Both data slots are filled before Enqueue, because from then on a consumer may
                // read them: slot 0 the producer, slot 1 its sequence number.
                AtomicNode* n = &nodes[p * kPerProducer + i];
                n->SetData(0, reinterpret_cast<void*>(uintptr_t(p)));
                n->SetData(1, reinterpret_cast<void*>(uintptr_t(i)));
                queue.Enqueue(n);
            }
        });
    for (int c = 0; c < kConsumers; ++c)
        threads.emplace_back([&] {
            // Starts at -1 so that sequence number 0 passes the "i <= last[p]" test.
            std::vector<int> last(kProducers, -1);
            // The loop ends on the count shared by all consumers, not on an empty queue, which may
            // only mean that the producers are behind.
            while (received.load() < kProducers * kPerProducer)
            {
                AtomicNode* n = queue.Dequeue();
                if (!n)
                {
                    std::this_thread::yield();
                    continue;
                }
                int p = int(reinterpret_cast<uintptr_t>(n->GetData(0)));
                int i = int(reinterpret_cast<uintptr_t>(n->GetData(1)));
                // Gaps are normal, as other consumers take the values between: 5 then 9 from one
                // producer is right, 9 then 5 is an error.
                if (seen[p * kPerProducer + i].fetch_add(1) != 0 || i <= last[p])
                    errors.fetch_add(1);
                last[p] = i;
                received.fetch_add(1);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(0, errors.load());
    EXPECT_EQ(kProducers * kPerProducer, received.load());
    EXPECT_TRUE(queue.IsEmpty());
}

// The list passes through (0, tag 4), (1 -> 0, tag 4), (null, 5), (2, tag 5), (null, 6) and (null,
// 0). Attaching keeps the tag, taking adds one, and Exchange and Store set the tag they are given.
TEST(TaggedListTest, TransitionsChangeListAndTagTogether)
{
    std::vector<AtomicNode> nodes = MakeNodes(3);
    TaggedList list;
    list.Store(&nodes[0], 4);
    AtomicNode* first;
    uint64_t tag;
    list.Load(first, tag);
    EXPECT_EQ(&nodes[0], first);
    EXPECT_EQ(4u, tag);

    EXPECT_FALSE(list.AddIfTag(&nodes[1], &nodes[1], 6));  // stale tag: unchanged
    EXPECT_EQ(&nodes[0], list.LoadFirst());
    EXPECT_TRUE(list.AddIfTag(&nodes[1], &nodes[1], 4));
    EXPECT_EQ(&nodes[1], list.LoadFirst());
    EXPECT_EQ(&nodes[0], nodes[1].Next());

    // The tag matches but node 0 is now second in the chain; both halves must match, so nothing is
    // taken.
    EXPECT_EQ(nullptr, list.TakeIfMatch(&nodes[0], 4));  // not the head
    EXPECT_EQ(&nodes[1], list.TakeIfMatch(&nodes[1], 4));
    EXPECT_EQ(nullptr, list.LoadFirst());
    EXPECT_EQ(5u, list.LoadTag());

    list.Store(&nodes[2], 5);
    EXPECT_EQ(&nodes[2], list.Exchange(6));
    list.Load(first, tag);
    EXPECT_EQ(nullptr, first);
    EXPECT_EQ(6u, tag);
    list.Clear();
    EXPECT_EQ(0u, list.LoadTag());
}

// Threads attach nodes while the tag holds; one thread closes the list by
// moving the tag on. Every node attached before the close is found in the
// closed list, every refused one was refused after it.
TEST(TaggedListTest, StressAttachRacesWithClose)
{
    const int kThreads = 3, kPerThread = 2000;
    for (int round = 0; round < 20; ++round)
    {
        TaggedList list;
        // Tag 1 is the open state that the attaching threads expect. Nothing sets it back after
        // the close, so a refusal is final and a refused thread can stop.
        list.Store(nullptr, 1);
        std::vector<AtomicNode> nodes = MakeNodes(kThreads * kPerThread);
        std::atomic<int> attached { 0 };
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i)
                {
                    AtomicNode* n = &nodes[t * kPerThread + i];
                    if (!list.AddIfTag(n, n, 1))
                        break;
                    // Counted only after the attach succeeded, so the close may fall between the
                    // two; the number can be compared with the list only after the joins.
                    attached.fetch_add(1);
                }
            });
        std::this_thread::yield();
        // The close may come before the first attach or after the last: any length from 0 to 6000
        // is valid as long as both counts agree.
        AtomicNode* closed = list.Exchange(2);
        for (auto& t : threads)
            t.join();
        int count = 0;
        for (AtomicNode* n = closed; n; n = n->Next())
            ++count;
        EXPECT_EQ(attached.load(), count);
    }
}

// The offsets show four bytes used beside each payload: 8 bytes move the reserve offset from 0 to
// 12. A 12-byte payload would move it to 16, which is 0 again in this ring, and equal offsets
// would look like an empty ring.
TEST(CircularBufferTest, ReserveRespectsReadOffset)
{
    MultiWriterSingleReaderAtomicCircularBuffer ring(16);
    EXPECT_EQ(nullptr, ring.ReserveForWrite(12));  // would come back onto the read offset
    void* record = ring.ReserveForWrite(8);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(12u, ring.GetReserveOffset());
    uint8_t out[8];
    EXPECT_FALSE(ring.Read(out));  // reserved, not committed
    const char payload[8] = { 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h' };
    ring.CommitWrite(record, payload, 0, 8);
    ASSERT_TRUE(ring.Read(out));
    EXPECT_EQ(0, std::memcmp(out, payload, 8));
    EXPECT_EQ(12u, ring.GetReadOffset());

    // The next record wraps from the end of the ring to its start.
    void* wrapped = ring.ReserveForWrite(6);
    // The read offset has moved up to 12, so the space in front of it is free again. Only four
    // bytes are left before the end of the ring, so this record has to continue at its start.
    ASSERT_NE(nullptr, wrapped);
    const char six[6] = { '1', '2', '3', '4', '5', '6' };
    ring.CommitWrite(wrapped, six, 0, 6);
    uint8_t out8[8];
    ASSERT_TRUE(ring.Read(out8));
    EXPECT_EQ(0, std::memcmp(out8, six, 6));
    EXPECT_FALSE(ring.Read(out8));
}

TEST(CircularBufferTest, LaterReservationWaitsForEarlierCommit)
{
    MultiWriterSingleReaderAtomicCircularBuffer ring(64);
    void* first = ring.ReserveForWrite(4);
    void* second = ring.ReserveForWrite(4);
    const uint32_t one = 1, two = 2;
    // The later record is committed on its own thread, so the test goes on to commit the first
    // even if CommitWrite waits for its turn.
    std::thread late([&] { ring.CommitWrite(second, &two, 0, 4); });
    ThreadSleep(0.005);
    uint32_t out = 0;
    // Must fail whether or not the late commit has run by now: the reader may not step over the
    // uncommitted first record.
    EXPECT_FALSE(ring.Read(&out));
    ring.CommitWrite(first, &one, 0, 4);
    // After the join both commits are complete, so both reads must succeed without retrying, in
    // the order of reservation.
    late.join();
    ASSERT_TRUE(ring.Read(&out));
    EXPECT_EQ(1u, out);
    ASSERT_TRUE(ring.Read(&out));
    EXPECT_EQ(2u, out);
}

namespace
{
// Writers push numbered records of varying length; the single reader checks
// each writer's records arrive complete and in order. A small ring laps many
// times, so a writer preempted inside a reservation sees the offsets wrap.
int RunCircularBufferStress(uint32_t ringSize, int writerCount, int perWriter)
{
    MultiWriterSingleReaderAtomicCircularBuffer ring(ringSize);
    std::vector<std::thread> writers;
    for (int w = 0; w < writerCount; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < perWriter; ++i)
            {
                // The third word is computed from the other two, so the reader can recognise
                // mixed-up contents: writer 2, record 7 gives 2 * 31 + 7 = 69.
                uint32_t value[3] = { uint32_t(w), uint32_t(i), uint32_t(w * 31 + i) };
                // Even records have 8 bytes and odd ones 12, so the third word travels only with
                // odd records.
                const uint32_t length = 8 + 4 * uint32_t(i % 2);
                void* record;
                // Null means there is no room for now; yielding lets the reader run and free some.
                while ((record = ring.ReserveForWrite(length)) == nullptr)
                    std::this_thread::yield();
                ring.CommitWrite(record, value, 0, length);
            }
        });
    std::vector<int> next(writerCount, 0);
    int total = 0, errors = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    while (total < writerCount * perWriter)
    {
        uint32_t length;
        uint32_t value[3] = { 0, 0, 0 };
        if (!ring.PeekLength(length))
        {
            // Nothing readable for long: records were lost.
            if (std::chrono::steady_clock::now() - lastProgress > std::chrono::seconds(20))
            {
                // Each record that never arrived counts as an error, so a stall gives a non-zero
                // result.
                errors += writerCount * perWriter - total;
                break;
            }
            std::this_thread::yield();
            continue;
        }
        lastProgress = std::chrono::steady_clock::now();
        // This is the only reader, so a record that PeekLength has seen cannot be gone by the time
        // of the Read.
        if (!ring.Read(value))
        {
            ++errors;
            break;
        }
        const uint32_t w = value[0];
        // The writer number is checked first because it indexes next[]. Record 7 must be 12 bytes
        // long and arrive when next[w] is 7.
        if (w >= uint32_t(writerCount) || length != 8 + 4 * (value[1] % 2) || int(value[1]) != next[w]
            || (length == 12 && value[2] != w * 31 + value[1]))
            ++errors;
        else
            ++next[w];
        // Wrong records count too, so that an error does not keep the loop waiting for a record
        // that has already come.
        ++total;
    }
    for (auto& t : writers)
        t.join();
    return errors;
}
}

TEST(CircularBufferTest, StressManyWritersOneReader)
{
    struct Case { uint32_t ringSize; int writers; int perWriter; };
    // With four bytes added, records take 12 or 16 bytes, 14 on average, so the 20000 records of
    // the second case go round the 32-byte ring about 8750 times.
    const Case cases[] = {
        { 256, 3, 5000 },
        { 32, 4, 5000 }, // two or three records per lap
        { 64, 8, 2000 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(0, RunCircularBufferStress(c.ringSize, c.writers, c.perWriter)) << "ring " << c.ringSize << ", " << c.writers << " writers";
}

// The owner takes back its newest item, thieves the oldest; a full deque
// refuses a push.
TEST(WorkStealingDequeTest, OwnerLifoThiefFifoAndCapacity)
{
    WorkStealingDeque<int, 4> deque;
    int items[5] = { 0, 1, 2, 3, 4 };
    EXPECT_EQ(nullptr, deque.Pop());
    EXPECT_EQ(nullptr, deque.Steal());
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(deque.Push(&items[i]));
    EXPECT_FALSE(deque.Push(&items[4]));
    // Stealing 0 and popping 3 leaves 1, 2. Pushing 4 makes it 1, 2, 4, so the next steal gives 1
    // and the pops give 4 and then 2.
    EXPECT_EQ(&items[0], deque.Steal());
    EXPECT_EQ(&items[3], deque.Pop());
    EXPECT_TRUE(deque.Push(&items[4])); // room again, wrapping around
    EXPECT_EQ(&items[1], deque.Steal());
    EXPECT_EQ(&items[4], deque.Pop());
    EXPECT_EQ(&items[2], deque.Pop());
    EXPECT_TRUE(deque.IsEmpty());
    EXPECT_EQ(nullptr, deque.Pop());
}

// One owner pushing and popping while thieves steal: every item is taken
// exactly once, the last one included when owner and thieves race for it.
TEST(WorkStealingDequeTest, StressEveryItemTakenOnce)
{
    enum { kItems = 200000, kThieves = 3 };
    WorkStealingDeque<int, 64> deque;
    std::vector<int> items(kItems);
    std::vector<std::atomic<int>> taken(kItems);
    std::atomic<bool> done { false };
    // The item's distance from the start of the vector is its index, so each take is counted in
    // the item's own slot.
    auto take = [&](int* item) { taken[item - items.data()].fetch_add(1); };
    std::vector<std::thread> thieves;
    for (int t = 0; t < kThieves; ++t)
        thieves.emplace_back([&] {
            while (!done.load())
                if (int* item = deque.Steal())
                    take(item);
        });
    for (int i = 0; i < kItems; ++i)
    {
        // When the deque is full the owner takes an item itself to make room. Thieves may have
        // emptied it meanwhile, so Pop can return null and the push is simply tried again.
        while (!deque.Push(&items[i]))
            if (int* item = deque.Pop())
                take(item);
        // Popping after every third push brings the owner to the end it shares with the thieves
        // when few items are left.
        if (i % 3 == 0)
            if (int* item = deque.Pop())
                take(item);
    }
    while (int* item = deque.Pop())
        take(item);
    done = true;
    for (auto& thief : thieves)
        thief.join();
    // With the thieves joined nothing competes any more, and this collects whatever might remain
    // before the counts are checked.
    while (int* item = deque.Steal())
        take(item);
    // A count of 0 means a lost item, 2 one handed out twice.
    for (int i = 0; i < kItems; ++i)
        ASSERT_EQ(1, taken[i].load()) << i;
}

// The owner pops without a fence of its own while no other thread is counted
// as a thief; thieves keep joining the count (with the heavy barrier), stealing
// for a while and leaving it. Every item is still taken exactly once.
TEST(WorkStealingDequeTest, AnnouncedThievesEveryItemTakenOnce)
{
    enum { kItems = 200000, kThieves = 3 };
    // Done before the thieves start, since they call HeavyBarrier.
    InitializeAsymmetricBarrier();
    WorkStealingDeque<int, 64> deque;
    std::atomic<int32_t> thiefCount { 0 };
    std::vector<int> items(kItems);
    std::vector<std::atomic<int>> taken(kItems);
    std::atomic<bool> done { false };
    auto take = [&](int* item) { taken[item - items.data()].fetch_add(1); };
    std::vector<std::thread> thieves;
    for (int t = 0; t < kThieves; ++t)
        thieves.emplace_back([&, t] {
            for (int stint = 0; !done.load(); ++stint)
            {
                // The order matters: join the count, run the barrier, then steal. Stealing before
                // the barrier could meet an owner still popping without a fence on an old count of
                // zero, and both could take the same last item.
                thiefCount.fetch_add(1);
                HeavyBarrier();
                // Stints of up to 64, 96 and 128 attempts and pauses of 0 to 48 relaxes keep the
                // thieves out of step, so the count keeps changing under the owner.
                for (int k = 0; k < 64 + 32 * t && !done.load(); ++k)
                    if (int* item = deque.Steal())
                        take(item);
                // Release keeps the steals of this stint ahead of the decrement for an owner that
                // reads the lower count with acquire.
                thiefCount.fetch_sub(1, std::memory_order_release);
                for (int k = 0; k < 16 * (stint % 4); ++k)
                    CpuRelax();
            }
        });
    for (int i = 0; i < kItems; ++i)
    {
        while (!deque.Push(&items[i]))
            if (int* item = deque.Pop(thiefCount, 0))
                take(item);
        if (i % 3 == 0)
            if (int* item = deque.Pop(thiefCount, 0))
                take(item);
    }
    while (int* item = deque.Pop(thiefCount, 0))
        take(item);
    done = true;
    for (auto& thief : thieves)
        thief.join();
    while (int* item = deque.Steal())
        take(item);
    for (int i = 0; i < kItems; ++i)
        ASSERT_EQ(1, taken[i].load()) << i;
}
