/*
 * Checks the class library's numbers, dates, GUIDs, conversions, monitors, interlocked operations
 * and synchronization contexts by calling them directly from C++ and comparing with fixed results.
 * Script failures surface as sr::ScriptException. The value tests run on one thread; the monitor
 * tests add further threads, and several of these hold a lock until the main thread lets them go
 * through atomic flags. Ownership of a lock belongs to a thread, so a lock has to be released on
 * the thread that took it. Where a check concerns another thread's view, it runs inside
 * OnOtherThread and its result comes back through a captured variable.
 */
#include <atomic>
#include <iterator>
#include <thread>
#include <vector>

#include "Platform/ScriptRuntime/System/BaseTypes.h"
#include "Platform/ScriptRuntime/System/Services.h"
#include "Platform/ScriptRuntime/Tests/TestSupport.h"

using namespace System;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class BaseTypesTest : public ScriptRuntimeTest
{
};

TEST_F(BaseTypesTest, MathAndRandom)
{
    EXPECT_EQ(Math::Round(2.5), 2.0); // half to even
    EXPECT_EQ(Math::Round(3.5), 4.0);
    // Half to even would give -2 here, so the explicit mode is what makes it -3.
    EXPECT_EQ(Math::Round(-2.5, MidpointRounding::AwayFromZero), -3.0);
    // 1.25 is exact in binary, which makes this a true tie at one digit: the even digit 2 wins
    // over 3.
    EXPECT_EQ(Math::Round(1.25, 1), 1.2);
    // NaN is neither negative, zero nor positive, so there is no sign to return.
    EXPECT_THROW(Math::Sign(NAN), sr::ScriptException);
    // The magnitude 2147483648 is one more than an int32_t can hold, so the call raises instead of
    // wrapping.
    EXPECT_THROW(Math::Abs(INT32_MIN), sr::ScriptException);
    EXPECT_EQ(Math::Clamp(5, 0, 3), 3);

    // The class library's sequence for seed 0.
    auto* random = sr::New<Random>(0);
    // Exact values matter: a script that seeds its generator relies on getting the same numbers
    // every run.
    EXPECT_EQ(random->Next(), 1559595546);
    EXPECT_EQ(random->Next(), 1755192844);
    auto* a = sr::New<Random>(1234);
    auto* b = sr::New<Random>(1234);
    for (int i = 0; i < 100; ++i)
    {
        // The lower bound is included and the upper one is not, so the values run from -5 to 4.
        // Equal seeds must also stay in step over the whole run.
        int32_t v = a->Next(-5, 5);
        EXPECT_EQ(v, b->Next(-5, 5));
        EXPECT_TRUE(v >= -5 && v < 5);
    }
    double d = a->NextDouble();
    EXPECT_TRUE(d >= 0 && d < 1);
    // A negative upper bound, or a minimum above the maximum, describes no range and raises.
    EXPECT_THROW(a->Next(-1), sr::ScriptException);
    EXPECT_THROW(a->Next(3, 2), sr::ScriptException);
    // Clock-seeded generators made back to back differ.
    EXPECT_NE(sr::New<Random>()->Next(), sr::New<Random>()->Next());
}

TEST_F(BaseTypesTest, DateTimeAndTimeSpan)
{
    DateTime leap = DateTime::Create(2024, 2, 29, 13, 5, 9, 250);
    EXPECT_EQ(leap.get_Year(), 2024);
    EXPECT_EQ(leap.get_Month(), 2);
    EXPECT_EQ(leap.get_Day(), 29);
    EXPECT_EQ(leap.get_DayOfWeek(), DayOfWeek::Thursday);
    // January's 31 days plus 29 in February make day 60.
    EXPECT_EQ(leap.get_DayOfYear(), 60);
    EXPECT_EQ(leap.get_Millisecond(), 250);
    // The default format stops at whole seconds, so the 250 milliseconds do not show.
    EXPECT_EQ(sr::ToUtf8(leap.ToString()), "02/29/2024 13:05:09");
    // The quotes make T literal text, and fff prints the milliseconds as three digits.
    EXPECT_EQ(sr::ToUtf8(leap.ToString(sr::Str("yyyy-MM-dd'T'HH:mm:ss.fff"))), "2024-02-29T13:05:09.250");
    // 2025 has no 29 February, so the day is pulled back to the 28th instead of running into
    // March.
    EXPECT_EQ(sr::ToUtf8(leap.AddYears(1).ToString(sr::Str("d"))), "02/28/2025");
    EXPECT_EQ(DateTime::Create(1970, 1, 1).get_Ticks(), DateTime::UnixEpochTicks);
    EXPECT_THROW(DateTime::Create(2023, 2, 29), sr::ScriptException);
    // 1 January of year 1 is the earliest date there is, so one day back leaves the range.
    EXPECT_THROW(DateTime::Create(1, 1, 1).AddDays(-1), sr::ScriptException);
    DateTime now = DateTime::get_UtcNow();
    EXPECT_EQ(now.get_Kind(), DateTimeKind::Utc);
    EXPECT_GE(now.get_Year(), 2024);
    EXPECT_EQ(now.ToLocalTime().ToUniversalTime().get_Ticks(), now.get_Ticks());

    TimeSpan span = leap.AddSeconds(90) - leap;
    EXPECT_EQ(span.get_TotalSeconds(), 90.0);
    // 1.2345 s is 1234.5 ms, and the half goes up to 1235, where half to even would give 1234.
    EXPECT_EQ(sr::ToUtf8(TimeSpan::FromSeconds(1.2345).ToString()), "00:00:01.2350000"); // rounded to milliseconds
    // The four arguments are days, hours, minutes and seconds; the day count comes first, set off
    // by a dot.
    EXPECT_EQ(sr::ToUtf8(TimeSpan::Create(1, 2, 3, 4).ToString()), "1.02:03:04");
    // 1.5 minutes are 90 seconds, and the minus sign stands once in front of the whole text.
    EXPECT_EQ(sr::ToUtf8((-TimeSpan::FromMinutes(1.5)).ToString()), "-00:01:30");
}

TEST_F(BaseTypesTest, GuidConvertAndBitConverter)
{
    Guid g = Guid::Parse(sr::Str("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    EXPECT_EQ(sr::ToUtf8(g.ToString()), "0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(sr::ToUtf8(g.ToString(sr::Str("N"))), "0f8fad5bd9cb469fa16570867728950e");
    // Bytes and value must round-trip, so both directions have to agree on the byte order of the
    // fields.
    EXPECT_EQ(Guid::FromBytes(g.ToByteArray()), g);
    EXPECT_EQ((*g.ToByteArray())[0], 0x5b); // little-endian first field
    EXPECT_THROW(Guid::Parse(sr::Str("not-a-guid")), sr::ScriptException);
    Guid fresh = Guid::NewGuid();
    // Eight digits, a dash, four digits and a dash put index 14 at the start of the third group,
    // where a random GUID carries its version digit.
    EXPECT_EQ(sr::ToUtf8(fresh.ToString())[14], '4');
    EXPECT_FALSE(fresh == Guid::NewGuid());

    EXPECT_EQ(Convert::ToInt32(sr::Str("  -123 ")), -123);
    // A null string converts to 0 and does not raise. The cast picks the string overload, as a
    // bare nullptr names no type.
    EXPECT_EQ(Convert::ToInt32(static_cast<String*>(nullptr)), 0);
    EXPECT_THROW(Convert::ToInt32(sr::Str("12a")), sr::ScriptException);
    // The text is a well-formed number, but 3000000000 is above the int32_t maximum of 2147483647.
    EXPECT_THROW(Convert::ToInt32(sr::Str("3000000000")), sr::ScriptException);
    // Group separators and an exponent may appear together: 1234.5 times 10 is 12345.
    EXPECT_EQ(Convert::ToDouble(sr::Str("1,234.5e1")), 12345.0);
    // A value too large for a double raises here and does not become infinity.
    EXPECT_THROW(Convert::ToDouble(sr::Str("1e400")), sr::ScriptException);
    EXPECT_THROW(Convert::ToDouble(sr::Str(".")), sr::ScriptException);
    // Conversion from a double rounds ties to even and does not truncate: 2.5 gives 2, but 3.5
    // gives 4.
    EXPECT_EQ(Convert::ToInt32(2.5), 2);
    EXPECT_EQ(Convert::ToInt32(3.5), 4);
    EXPECT_TRUE(Convert::ToBoolean(sr::Str(" TRUE ")));
    auto* man = Convert::FromBase64String(sr::Str("TWFuTQ=="));
    EXPECT_EQ(sr::ToUtf8(Convert::ToBase64String(man)), "TWFuTQ==");
    // Eight characters encode six bytes, less one for each of the two padding signs.
    EXPECT_EQ(man->get_Length(), 4);
    // Padding may stand only at the end of a group, not before another character.
    EXPECT_THROW(Convert::FromBase64String(sr::Str("TW=u")), sr::ScriptException);

    auto* bytes = BitConverter::GetBytes(int32_t(0x01020304));
    EXPECT_EQ(sr::ToUtf8(BitConverter::ToString(bytes)), "04-03-02-01");
    EXPECT_EQ(BitConverter::ToInt32(bytes, 0), 0x01020304);
    EXPECT_EQ(BitConverter::ToDouble(BitConverter::GetBytes(2.5), 0), 2.5);
    // Four bytes are needed: index 1 leaves three, and index 4 is already past the end.
    EXPECT_THROW(BitConverter::ToInt32(bytes, 1), sr::ScriptException);
    EXPECT_THROW(BitConverter::ToInt32(bytes, 4), sr::ScriptException);
}

TEST_F(BaseTypesTest, MonitorAndInterlocked)
{
    Object* gate = sr::New<Object>();
    int32_t counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // A thread has to be attached to the runtime while it works with script objects; the
            // scope detaches it on the way out.
            sr::ThreadAttachScope attach;
            for (int i = 0; i < 1000; ++i)
            {
                Threading::LockScope lock(gate);
                Threading::LockScope again(gate); // re-entrant
                // A plain read and write on an ordinary int. If the lock ever let two threads in,
                // increments would be lost and the total would fall short of 4 * 1000.
                counter = counter + 1;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 4000);
    // This thread does not own the lock, and an Exit by anyone but the owner raises.
    EXPECT_THROW(Threading::Monitor::Exit(gate), sr::ScriptException);
    EXPECT_FALSE(Threading::Monitor::IsEntered(gate));

    // Wait releases the lock until a Pulse.
    bool ready = false;
    std::thread producer([&] {
        // The flag is set under the same lock that guards the wait. The consumer therefore cannot
        // read false, miss the Pulse and then go to sleep.
        Threading::LockScope lock(gate);
        ready = true;
        Threading::Monitor::Pulse(gate);
    });
    {
        Threading::LockScope lock(gate);
        // If the producer ran first, the flag is already true and no wait happens. Otherwise the
        // flag is read again after every wake-up, whether it came from the Pulse or the timeout.
        while (!ready)
            Threading::Monitor::Wait(gate, 1000);
    }
    producer.join();
    EXPECT_TRUE(ready);
    Threading::Monitor::Enter(gate);
    EXPECT_FALSE(Threading::Monitor::Wait(gate, 1)); // times out
    EXPECT_TRUE(Threading::Monitor::IsEntered(gate)); // and holds the lock again
    Threading::Monitor::Exit(gate);

    // Records of released locks serve other objects: nothing of one lock's state
    // reaches the next (more objects at once than records are kept).
    std::vector<Object*> objects;
    for (int i = 0; i < 100; ++i)
        objects.push_back(sr::New<Object>());
    for (int round = 0; round < 2; ++round)
    {
        for (Object* o : objects)
            Threading::Monitor::Enter(o);
        for (Object* o : objects)
            EXPECT_TRUE(Threading::Monitor::IsEntered(o));
        // Released in the reverse order of taking, the way nested locks unwind.
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            Threading::Monitor::Exit(*it);
        EXPECT_FALSE(Threading::Monitor::IsEntered(objects[0]));
    }
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        sr::ThreadAttachScope attach;
        Threading::Monitor::Enter(objects[1]);
        held = true;
        while (!release)
            std::this_thread::yield();
        Threading::Monitor::Exit(objects[1]);
    });
    // Without this wait, TryEnter below could run before the holder has the lock, and succeed.
    while (!held)
        std::this_thread::yield();
    EXPECT_FALSE(Threading::Monitor::TryEnter(objects[1], 20)); // times out while another thread holds it
    EXPECT_TRUE(Threading::Monitor::TryEnter(objects[2], 0));  // a reused record is free
    Threading::Monitor::Exit(objects[2]);
    release = true;
    holder.join();
    EXPECT_TRUE(Threading::Monitor::TryEnter(objects[1], 1000));
    Threading::Monitor::Exit(objects[1]);

    int32_t value = 5;
    // The return value is what was there before. The first call finds 5 and stores 7; the second
    // expects 5, finds 7, changes nothing and returns 7.
    EXPECT_EQ(Threading::Interlocked::CompareExchange(value, 7, 5), 5);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(Threading::Interlocked::CompareExchange(value, 9, 5), 7);
    EXPECT_EQ(Threading::Interlocked::Increment(value), 8);
    Object* slot = nullptr;
    // The overload for references compares identity; the cast gives the null comparand its type.
    EXPECT_EQ(Threading::Interlocked::CompareExchange(slot, gate, static_cast<Object*>(nullptr)), nullptr);
    EXPECT_EQ(slot, gate);
}

TEST_F(BaseTypesTest, MonitorHeldWhileOthersComeAndGoStaysHeld)
{
    // Released records stay for the next lock of their object until enough
    // others have been released after them; a lock held again meanwhile keeps
    // its state however many others come and go.
    Object* held = sr::New<Object>();
    std::vector<Object*> others;
    for (int i = 0; i < 200; ++i)
        others.push_back(sr::New<Object>());
    for (int round = 0; round < 3; ++round)
    {
        // Taking and releasing once leaves a released record behind, so the next Enter meets an
        // object that has been locked before.
        Threading::Monitor::Enter(held);
        Threading::Monitor::Exit(held);
        Threading::Monitor::Enter(held);
        Threading::Monitor::Enter(held); // re-entered: two exits to let go
        // 200 other locks pass through while this one is held twice, which gives plenty of
        // occasions to reuse a record wrongly.
        for (Object* o : others)
        {
            Threading::Monitor::Enter(o);
            Threading::Monitor::Exit(o);
        }
        EXPECT_TRUE(Threading::Monitor::IsEntered(held)) << round;
        bool taken = true;
        // TryEnter has to run on another thread: the owner's own attempt would succeed by
        // re-entry. OnOtherThread returns after the work is done, so the captured result can be
        // read at once.
        OnOtherThread([&] { taken = Threading::Monitor::TryEnter(held, 0); });
        EXPECT_FALSE(taken) << round;
        Threading::Monitor::Exit(held);
        // One exit of two leaves the lock held.
        EXPECT_TRUE(Threading::Monitor::IsEntered(held)) << round;
        Threading::Monitor::Exit(held);
        EXPECT_FALSE(Threading::Monitor::IsEntered(held)) << round;
        OnOtherThread([&] {
            taken = Threading::Monitor::TryEnter(held, 0);
            // Whoever took the lock must let it go, on that same thread, or the next round would
            // find it held.
            if (taken)
                Threading::Monitor::Exit(held);
        });
        EXPECT_TRUE(taken) << round;
        EXPECT_FALSE(Threading::Monitor::IsEntered(others[0])) << round;
    }
}

TEST_F(BaseTypesTest, MonitorHeldAnyWayShutsOutOthersUntilLetGo)
{
    // A lock taken without contention lives in a lock word; one another thread
    // tried for, one waited on, or one of many objects held at once (more than
    // the words) lives in a record. Every way holds the same.
    struct Case
    {
        const char* name;
        int objects;
        // How many times each object is entered before the exits begin.
        int depth;
        bool contended; // another thread tries for each while it is held
        bool waited;    // Wait(o, 1) while held: times out, holds it again
    };
    const Case cases[] = {
        {"one", 1, 1, false, false},
        {"re-entered", 1, 3, false, false},
        {"tried for", 1, 2, true, false},
        {"waited on", 1, 2, false, true},
        {"many at once", 300, 1, false, false},
        {"many re-entered, tried for", 300, 2, true, false},
        {"many waited on", 300, 1, false, true},
    };
    for (const Case& c : cases)
    {
        std::vector<Object*> objects;
        for (int i = 0; i < c.objects; ++i)
            objects.push_back(sr::New<Object>());
        // Counts signs of ownership seen from another thread. IsEntered and TryEnter are counted
        // apart, so one wrongly free object can add up to two; the expected sum while the locks
        // are held is 0.
        auto takenElsewhere = [&] {
            int taken = 0;
            OnOtherThread([&] {
                for (Object* o : objects)
                {
                    if (Threading::Monitor::IsEntered(o))
                        ++taken;
                    if (Threading::Monitor::TryEnter(o, 0))
                    {
                        ++taken;
                        Threading::Monitor::Exit(o);
                    }
                }
            });
            return taken;
        };
        // Every object is entered once before any is entered again, so in the cases with 300
        // objects all of them are held together.
        for (int level = 0; level < c.depth; ++level)
            for (Object* o : objects)
                Threading::Monitor::Enter(o);
        if (c.contended)
        {
            EXPECT_EQ(takenElsewhere(), 0) << c.name;
        }
        if (c.waited)
        {
            // Wait gives up all levels at once and must bring them all back: after a wait at depth
            // 2, the loop below still needs two exits.
            for (Object* o : objects)
                EXPECT_FALSE(Threading::Monitor::Wait(o, 1)) << c.name;
        }
        // Ownership is checked before each exit. With depth 3 the lock is seen held at levels 3, 2
        // and 1, and free only after the third exit.
        for (int level = c.depth; level > 0; --level)
        {
            for (Object* o : objects)
                ASSERT_TRUE(Threading::Monitor::IsEntered(o)) << c.name << " level " << level;
            EXPECT_EQ(takenElsewhere(), 0) << c.name << " level " << level;
            for (auto it = objects.rbegin(); it != objects.rend(); ++it)
                Threading::Monitor::Exit(*it);
        }
        for (Object* o : objects)
        {
            EXPECT_FALSE(Threading::Monitor::IsEntered(o)) << c.name;
            // One exit too many raises, as does a Pulse without the lock, so no hidden level can
            // be left over.
            EXPECT_THROW(Threading::Monitor::Exit(o), sr::ScriptException) << c.name;
            EXPECT_THROW(Threading::Monitor::Pulse(o), sr::ScriptException) << c.name;
        }
        // Free for another thread now: it takes each and holds it while this one tries.
        std::atomic<bool> held{false}, release{false};
        std::thread holder([&] {
            sr::ThreadAttachScope attach;
            for (Object* o : objects)
                Threading::Monitor::Enter(o);
            held = true;
            while (!release)
                std::this_thread::yield();
            for (Object* o : objects)
                Threading::Monitor::Exit(o);
        });
        while (!held)
            std::this_thread::yield();
        int taken = 0;
        for (Object* o : objects)
            taken += Threading::Monitor::TryEnter(o, 0) ? 1 : 0;
        // The holder is let go and joined before the result is judged, and the locks are free
        // again for the last loop.
        release = true;
        holder.join();
        EXPECT_EQ(taken, 0) << c.name;
        for (Object* o : objects)
        {
            EXPECT_TRUE(Threading::Monitor::TryEnter(o, 0)) << c.name;
            Threading::Monitor::Exit(o);
        }
    }
}

TEST_F(BaseTypesTest, MonitorCountsStayExactWhileLocksChangeHands)
{
    // Four threads count under the locks of a few objects and of many (their
    // lock words shared), some turns waiting inside the lock (the lock moves to
    // a record and back) and some only trying for it.
    constexpr int kThreads = 4, kTurns = 3000;
    for (int objectCount : {1, 3, 200})
    {
        std::vector<Object*> objects;
        for (int i = 0; i < objectCount; ++i)
            objects.push_back(sr::New<Object>());
        // Plain integers, guarded by nothing but the lock of the object with the same index.
        std::vector<int64_t> counts(objects.size(), 0);
        std::atomic<int64_t> done{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                sr::ThreadAttachScope attach;
                for (int i = 0; i < kTurns; ++i)
                {
                    // Spreads the threads over the objects. For three objects, turn 1 of thread 2
                    // gives 9 % 3 = 0; for 200, the factor 7 shares no divisor with the count, so
                    // a thread reaches every object.
                    const size_t k = size_t(i * 7 + t) % objects.size();
                    Object* o = objects[k];
                    if (i % 5 == 4)
                    {
                        // A failed try skips the whole turn: it adds neither to counts nor to
                        // done, and there is no lock to release.
                        if (!Threading::Monitor::TryEnter(o, 0))
                            continue;
                    }
                    else
                        Threading::Monitor::Enter(o);
                    counts[k] = counts[k] + 1;
                    // The wait opens the lock halfway through the turn, so others may change this
                    // count meanwhile. The second increment therefore reads it afresh.
                    if (i % 16 == t)
                        Threading::Monitor::Wait(o, 0);
                    counts[k] = counts[k] + 1;
                    Threading::Monitor::Exit(o);
                    // Two for a completed turn, matching the two increments above. A lost update
                    // would leave the total below this.
                    done.fetch_add(2, std::memory_order_relaxed);
                }
            });
        for (auto& th : threads)
            th.join();
        int64_t total = 0;
        for (size_t k = 0; k < counts.size(); ++k)
        {
            total += counts[k];
            EXPECT_FALSE(Threading::Monitor::IsEntered(objects[k])) << objectCount;
        }
        EXPECT_EQ(total, done.load()) << objectCount;
    }
}

TEST_F(BaseTypesTest, SynchronizationContextIsEachThreadsOwn)
{
    using Threading::SynchronizationContext;
    // Kept so that the test can put the main thread's context back at the end.
    SynchronizationContext* const before = SynchronizationContext::get_Current();
    auto* mine = sr::New<SynchronizationContext>();
    auto* theirs = sr::New<SynchronizationContext>();
    // Each step: the thread, the context it sets (or none), what each thread then reads.
    struct Step
    {
        bool main;
        SynchronizationContext* set;
        SynchronizationContext* mainReads;
        SynchronizationContext* otherReads;
    };
    // In the second step, for example, the other thread sets its own context and the main thread
    // must still read the one it set before.
    const Step steps[] = {
        {true, mine, mine, nullptr},
        {false, theirs, mine, theirs},
        {true, theirs, theirs, theirs},
        {false, nullptr, theirs, nullptr},
        {true, nullptr, nullptr, nullptr},
        {true, mine, mine, nullptr},
    };
    // One other thread throughout: its reads between steps are of its own entry.
    std::atomic<int> turn{0};
    std::atomic<bool> failed{false};
    std::thread other([&] {
        sr::ThreadAttachScope attach;
        for (int i = 0; i < int(std::size(steps)); ++i)
        {
            // The turns alternate: in step i the main thread publishes 2i + 1 and this thread
            // answers with 2i + 2, so step 0 uses 1 and 2.
            while (turn.load() != 2 * i + 1)
                std::this_thread::yield();
            if (!steps[i].main)
                SynchronizationContext::SetSynchronizationContext(steps[i].set);
            // The outcome is stored in an atomic before the turn is handed back, so the main
            // thread sees it when it checks this step.
            if (SynchronizationContext::get_Current() != steps[i].otherReads)
                failed = true;
            turn = 2 * i + 2;
        }
    });
    for (int i = 0; i < int(std::size(steps)); ++i)
    {
        if (steps[i].main)
            SynchronizationContext::SetSynchronizationContext(steps[i].set);
        turn = 2 * i + 1;
        while (turn.load() != 2 * i + 2)
            std::this_thread::yield();
        // Read after the other thread has finished its part, so a context leaking across from
        // there would show.
        EXPECT_EQ(SynchronizationContext::get_Current(), steps[i].mainReads) << "step " << i;
        EXPECT_FALSE(failed.load()) << "step " << i;
    }
    other.join();
    SynchronizationContext::SetSynchronizationContext(before);
    EXPECT_EQ(SynchronizationContext::get_Current(), before);
}
