// The guard: the bounded table under many keys, holds and their caps per
// source and in total with the reserve, rates, store quotas, the stateless
// cookie and deadlines.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

#include "Network/ServiceGuard/ServiceGuard.h"

namespace ServiceGuard
{
namespace
{
Source Address(uint32_t n)
{
    return Source::FromIPv4(0x0A000000u + n);
}

// The first test's `keep` callbacks read `pinned`. FindOrAdd resets the value of a key it newly
// places, so an entry has to be pinned after it was added.
struct Counter
{
    int value = 0;
    bool pinned = false;
};

TEST(ServiceGuardTable, HoldsWhatFitsForgetsTheLeastRecentAndNeverAPinnedEntry)
{
    BoundedTable<uint64_t, Counter> table(64, 1234);
    ASSERT_GE(table.Capacity(), 64u);
    int64_t now = 0;
    // Far more keys than room: the table stays within its capacity and a new key always gets in.
    for (uint64_t key = 0; key < 100000; ++key)
    {
        // Each insert has a time of its own, so no two entries of a set tie for the oldest, and
        // with nothing pinned a full set still has a victim.
        Counter* c = table.FindOrAdd(key, ++now, [](const Counter& e) { return e.pinned; });
        ASSERT_NE(nullptr, c) << key;
        c->value = int(key);
        ASSERT_LE(table.Size(), table.Capacity());
    }
    // The last key is there with its value; an early one was forgotten.
    ASSERT_NE(nullptr, table.Find(99999, ++now));
    EXPECT_EQ(99999, table.Find(99999, now)->value);
    EXPECT_EQ(nullptr, table.Find(0, now));

    // Pinned entries survive any flood; once every slot of a set is pinned, a new key of that set is refused.
    BoundedTable<uint64_t, Counter> small(8, 99);
    // With a single set the mask is 0, so every key lands in it whatever its hash, and eight pins
    // fill the whole table.
    ASSERT_EQ(8u, small.Capacity()) << "one set";
    for (uint64_t key = 0; key < 8; ++key)
        small.FindOrAdd(key, ++now, [](const Counter& e) { return e.pinned; })->pinned = true;
    EXPECT_EQ(nullptr, small.FindOrAdd(100, ++now, [](const Counter& e) { return e.pinned; }));
    for (uint64_t key = 0; key < 8; ++key)
        EXPECT_NE(nullptr, small.Find(key, now)) << key;
    // The loop above refreshed all eight entries at the same time, so key 3 goes because `keep` is
    // false for it, not because it is older.
    small.Find(3, now)->pinned = false;
    EXPECT_NE(nullptr, small.FindOrAdd(100, ++now, [](const Counter& e) { return e.pinned; }));
    EXPECT_EQ(nullptr, small.Find(3, now)) << "the only unpinned entry made room";
    small.Erase(100);
    // Reusing key 3's slot left the count at 8, as only a slot that was unused adds to it; the
    // erase then makes it 7.
    EXPECT_EQ(7u, small.Size());
}

TEST(ServiceGuardTable, TheLeastRecentlySeenEntryIsTheOneForgotten)
{
    BoundedTable<uint64_t, Counter> table(8, 7);
    int64_t now = 0;
    for (uint64_t key = 0; key < 8; ++key)
        table.FindOrAdd(key, ++now, [](const Counter&) { return false; });
    // Key 0 is seen again, so key 1 is now the oldest.
    table.Find(0, ++now);
    // The times are now 9 for key 0 and 2 to 8 for keys 1 to 7, so key 1 has the smallest and
    // loses its slot. Find alone is enough to refresh an entry.
    table.FindOrAdd(50, ++now, [](const Counter&) { return false; });
    EXPECT_NE(nullptr, table.Find(0, now));
    EXPECT_EQ(nullptr, table.Find(1, now));
}

TEST(ServiceGuardSource, IsTheAddressAloneWhateverThePort)
{
    sockaddr_in a{}, b{};
    a.sin_family = b.sin_family = AF_INET;
    a.sin_addr.s_addr = b.sin_addr.s_addr = htonl(0x7F000005);
    a.sin_port = htons(1000);
    b.sin_port = htons(2000);
    const Source sa = Source::FromSocket(reinterpret_cast<const sockaddr*>(&a), sizeof(a));
    EXPECT_EQ(sa, Source::FromSocket(reinterpret_cast<const sockaddr*>(&b), sizeof(b)));
    // The source is kept in IPv6-mapped form, yet its text has to come back dotted and parse to
    // the same source again.
    EXPECT_EQ("127.0.0.5", sa.ToText());
    Source parsed;
    ASSERT_TRUE(Source::FromText("127.0.0.5", parsed));
    EXPECT_EQ(sa, parsed);
    ASSERT_TRUE(Source::FromText("::1", parsed));
    EXPECT_EQ("::1", parsed.ToText());
    EXPECT_FALSE(Source::FromText("127.0.0.5:80", parsed));
    EXPECT_FALSE(Source::FromText("", parsed));
    // The structure itself is filled in, but 3 bytes cannot hold a sockaddr_in, so the stated
    // length decides and the result is the zero source.
    EXPECT_EQ(Source{}, Source::FromSocket(reinterpret_cast<const sockaddr*>(&a), 3)) << "a short address is no address";
}

TEST(ServiceGuardHolds, CapsPerSourceAndInTotalWithAReserveForKnownSources)
{
    GuardLimits limits;
    limits.perSource[size_t(Hold::Session)] = 3;
    limits.total[size_t(Hold::Session)] = 10;
    limits.reserve[size_t(Hold::Session)] = 2;
    limits.perSource[size_t(Hold::Node)] = 1;
    Guard guard(limits);
    int64_t now = 1000;
    // The clock captures `now` by reference, so adding to `now` below moves the guard's time
    // without sleeping.
    guard.SetClock([&] { return now; });

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Refusal::None, guard.Acquire(Address(1), Hold::Session)) << i;
    EXPECT_EQ(Refusal::SourceCap, guard.Acquire(Address(1), Hold::Session));
    EXPECT_EQ(Refusal::SourceCap, guard.WouldAcquire(Address(1), Hold::Session));
    EXPECT_EQ(Refusal::None, guard.Acquire(Address(1), Hold::Node)) << "each kind counts on its own";
    EXPECT_EQ(Refusal::SourceCap, guard.Acquire(Address(1), Hold::Node));
    // Still 3: neither the refused Acquire nor WouldAcquire changed the count.
    EXPECT_EQ(3u, guard.Held(Address(1), Hold::Session));

    // Five more strangers: 8 of 10 are held, the last 2 are the reserve.
    for (uint32_t n = 2; n <= 6; ++n)
        ASSERT_EQ(Refusal::None, guard.Acquire(Address(n), Hold::Session)) << n;
    EXPECT_EQ(8u, guard.TotalHeld(Hold::Session));
    EXPECT_EQ(Refusal::ServiceFull, guard.Acquire(Address(7), Hold::Session)) << "a stranger does not get the reserve";
    guard.Completed(Address(8));
    EXPECT_TRUE(guard.Known(Address(8)));
    EXPECT_EQ(Refusal::None, guard.Acquire(Address(8), Hold::Session)) << "a known source does";
    EXPECT_EQ(Refusal::None, guard.Acquire(Address(8), Hold::Session));
    // Address(8) holds 2 of its 3 here, so this refusal comes from the total of 10 and not from
    // its own cap.
    EXPECT_EQ(Refusal::ServiceFull, guard.Acquire(Address(8), Hold::Session)) << "the total is the total";

    // Releases give the slots back; a release of what is not held changes nothing.
    guard.Release(Address(1), Hold::Session);
    guard.Release(Address(9), Hold::Session);
    EXPECT_EQ(9u, guard.TotalHeld(Hold::Session));
    EXPECT_EQ(Refusal::None, guard.Acquire(Address(8), Hold::Session));
    guard.Release(Address(1), Hold::Session);
    guard.Release(Address(1), Hold::Session);
    // Address(1) had 2 left after its first release, so this third one finds nothing to give back.
    // The total goes from 10 to 8; a plain decrement here would wrap the unsigned count.
    guard.Release(Address(1), Hold::Session);
    EXPECT_EQ(0u, guard.Held(Address(1), Hold::Session));
    EXPECT_EQ(8u, guard.TotalHeld(Hold::Session));

    // Good standing lapses.
    now += limits.knownForMs + 1;
    // One millisecond past the time limit Address(8) is a stranger again, although it still holds
    // three sessions.
    EXPECT_FALSE(guard.Known(Address(8)));
}

TEST(ServiceGuardHolds, AFloodOfNewSourcesNeitherForgetsWhatIsHeldNorWalksTheTable)
{
    GuardLimits limits;
    // 256 sources make 32 sets of 8, so the flood sends about 3,000 addresses through each set on
    // average, the holder's own set included.
    limits.sources = 256;
    limits.perSource[size_t(Hold::Node)] = 2;
    limits.requestsPerSecond = 1;
    limits.requestBurst = 1;
    Guard guard(limits);
    ASSERT_EQ(Refusal::None, guard.Acquire(Address(1), Hold::Node));
    ASSERT_EQ(Refusal::None, guard.Acquire(Address(1), Hold::Node));
    // 100,000 addresses each sending once: the holder's count stays (else it could
    // reset its own cap by sending from many addresses).
    for (uint32_t n = 100; n < 100100; ++n)
        guard.AllowRequest(Address(n));
    EXPECT_LE(guard.TrackedSources(), 256u);
    EXPECT_EQ(2u, guard.Held(Address(1), Hold::Node));
    EXPECT_EQ(Refusal::SourceCap, guard.Acquire(Address(1), Hold::Node));
}

TEST(ServiceGuardRates, RequestsAndBytesPerSource)
{
    GuardLimits limits;
    limits.requestsPerSecond = 10;
    limits.requestBurst = 20;
    limits.bytesPerSecond = 1000;
    limits.byteBurst = 4000;
    Guard guard(limits);
    int64_t now = 0;
    guard.SetClock([&] { return now; });
    int64_t retry = 0;
    // The clock stands still, so nothing is refilled and these 20 requests are exactly the burst a
    // new bucket starts with.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(Refusal::None, guard.AllowRequest(Address(1), &retry)) << i;
    EXPECT_EQ(Refusal::Rate, guard.AllowRequest(Address(1), &retry));
    // An empty bucket needs 1 / 10 s = 100 ms for one token, and the expected wait is one
    // millisecond more.
    EXPECT_EQ(101, retry) << "one token at 10 a second";
    EXPECT_EQ(Refusal::None, guard.AllowRequest(Address(2), &retry)) << "another source has its own bucket";
    now += 100;
    // 100 ms at 10 a second is exactly one token: one request passes and the next finds the bucket
    // empty.
    EXPECT_EQ(Refusal::None, guard.AllowRequest(Address(1), &retry));
    EXPECT_EQ(Refusal::Rate, guard.AllowRequest(Address(1), &retry));
    now += 10000;
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(Refusal::None, guard.AllowRequest(Address(1), &retry)) << "refilled only to the burst";
    EXPECT_EQ(Refusal::Rate, guard.AllowRequest(Address(1), &retry));

    EXPECT_EQ(Refusal::None, guard.AllowBytes(Address(1), 3000));
    // 1000 of the 4000 bytes are left, so 1500 lacks 500: 500 ms at 1000 a second, plus one. The
    // refusal takes nothing, which is why the 1000 still pass below.
    EXPECT_EQ(Refusal::Rate, guard.AllowBytes(Address(1), 1500, &retry));
    EXPECT_EQ(501, retry);
    EXPECT_EQ(Refusal::None, guard.AllowBytes(Address(1), 1000));
    EXPECT_EQ(Refusal::Rate, guard.AllowBytes(Address(3), 4001)) << "more than the burst never passes";

    Guard open{GuardLimits{}};
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(Refusal::None, open.AllowRequest(Address(1)));
}

TEST(ServiceGuardQuota, StoreBytesPerSourceAndInTotal)
{
    GuardLimits limits;
    limits.storeBytesPerSource = 1000;
    limits.storeBytesTotal = 2500;
    Guard guard(limits);
    EXPECT_EQ(Refusal::None, guard.ChargeStore(Address(1), 600));
    // 600 + 401 is one over the quota. The refused charge leaves 600 on the account, so the next
    // 400 reach 1000 exactly, which is allowed.
    EXPECT_EQ(Refusal::Quota, guard.ChargeStore(Address(1), 401));
    EXPECT_EQ(Refusal::None, guard.ChargeStore(Address(1), 400));
    EXPECT_EQ(Refusal::None, guard.ChargeStore(Address(2), 1000));
    // Address(3) is within its own 1000, but 1000 + 1000 + 501 is 2501 of 2500.
    EXPECT_EQ(Refusal::Quota, guard.ChargeStore(Address(3), 501)) << "the total";
    EXPECT_EQ(Refusal::None, guard.ChargeStore(Address(3), 500));
    // Only the 1000 bytes that Address(1) keeps come off, so the total drops from 2500 to 1500 and
    // the next charge of 1000 just fits.
    guard.RefundStore(Address(1), 5000);
    EXPECT_EQ(Refusal::None, guard.ChargeStore(Address(1), 1000)) << "refunded to zero, never below";
}

TEST(ServiceGuardCookie, BindsAddressPortContextAndWindow)
{
    const StatelessCookie cookie(10000, "a setting's secret");
    const Source a = Address(1);
    const uint32_t context = 42;
    const int64_t now = 1000000;
    const StatelessCookie::Mac mac = cookie.Make(a, 5000, &context, sizeof(context), cookie.Window(now));
    EXPECT_TRUE(cookie.Check(a, 5000, &context, sizeof(context), mac.data(), 8, now));
    // The cookie was made in window 1000000 / 10000 = 100. This check runs in window 101, which
    // accepts 101 and 100; the next two run in 102 and 99, and neither accepts 100.
    EXPECT_TRUE(cookie.Check(a, 5000, &context, sizeof(context), mac.data(), 8, now + 10000)) << "the window after still takes it";
    EXPECT_FALSE(cookie.Check(a, 5000, &context, sizeof(context), mac.data(), 8, now + 20000)) << "two windows later it is stale";
    EXPECT_FALSE(cookie.Check(a, 5000, &context, sizeof(context), mac.data(), 8, now - 10000)) << "never from the future";
    EXPECT_FALSE(cookie.Check(Address(2), 5000, &context, sizeof(context), mac.data(), 8, now));
    EXPECT_FALSE(cookie.Check(a, 5001, &context, sizeof(context), mac.data(), 8, now));
    const uint32_t other = 43;
    EXPECT_FALSE(cookie.Check(a, 5000, &other, sizeof(other), mac.data(), 8, now));
    // Comparing zero bytes finds no difference, so size 0 has to be refused on its own or it would
    // match any cookie.
    EXPECT_FALSE(cookie.Check(a, 5000, &context, sizeof(context), mac.data(), 0, now)) << "an empty cookie is none";
    StatelessCookie::Mac damaged = mac;
    // Index 7 is the last of the 8 bytes compared; a flip further on would not show in this check.
    damaged[7] ^= 1;
    EXPECT_FALSE(cookie.Check(a, 5000, &context, sizeof(context), damaged.data(), 8, now));

    // The same setting makes the same cookies (a restart keeps them); no setting makes a key of its own.
    const StatelessCookie again(10000, "a setting's secret");
    EXPECT_EQ(mac, again.Make(a, 5000, &context, sizeof(context), again.Window(now)));
    const StatelessCookie random1(10000), random2(10000);
    // Address, port, context and window are equal, so the results can differ only through the
    // secret each object made for itself.
    EXPECT_NE(random1.Make(a, 5000, nullptr, 0, 1), random2.Make(a, 5000, nullptr, 0, 1));
}

TEST(ServiceGuardDeadline, FirstByteThenIdle)
{
    PeerDeadline deadline(1000, 200, 5000);
    // Due is 1000 + 200 = 1200 and Expired asks for a later time, so 1200 itself is still in time.
    EXPECT_FALSE(deadline.Expired(1200));
    EXPECT_TRUE(deadline.Expired(1201)) << "nothing sent within the first-byte deadline";
    // Expired stores nothing, so its true answer above does not stick: a byte at 1150 moves the
    // due time to 1150 + 5000 = 6150.
    deadline.Heard(1150);
    EXPECT_FALSE(deadline.Expired(6150));
    EXPECT_TRUE(deadline.Expired(6151));
    deadline.Heard(6000);
    EXPECT_EQ(11000, deadline.Due());
    EXPECT_EQ(6000, deadline.LastHeard());
}
}
}
