#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "Runtime/Containers/hash_map.h"
#include "Runtime/Containers/hash_set.h"

namespace
{
// Hash that returns the key itself, so tests can place keys on chosen slots.
struct IdentityHash
{
    uint32_t operator()(uint32_t key) const { return key; }
};

// Every key lands on the same home slot: exercises long probe chains.
struct CollidingHash
{
    uint32_t operator()(uint32_t) const { return 0x40; }
};

TEST(HashSet, IntegerKeysUseJenkinsHash)
{
    // Reference values of Robert Jenkins' 32-bit integer hash.
    EXPECT_EQ(core::IntegerHash(0u), 0x6B4ED927u);
    EXPECT_EQ(core::IntegerHash(1u), 0xB48681B6u);
    EXPECT_EQ(core::hash<int>()(12345), core::IntegerHash(12345u));
    // The hash as its six steps read, one after the other.
    auto reference = [](uint32_t a) {
        a = (a + 0x7ED55D16u) + (a << 12);
        a = (a ^ 0xC761C23Cu) ^ (a >> 19);
        a = (a + 0x165667B1u) + (a << 5);
        a = (a + 0xD3A2646Cu) ^ (a << 9);
        a = (a + 0xFD7046C5u) + (a << 3);
        a = (a ^ 0xB55A4F09u) ^ (a >> 16);
        return a;
    };
    std::mt19937 rng(77);
    std::vector<uint32_t> keys = {2u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu, 0x812AA2E9u};
    for (int i = 0; i < 2000; ++i)
        keys.push_back(rng());
    for (uint32_t key : keys)
    {
        ASSERT_EQ(core::IntegerHash(key), reference(key)) << key;
        ASSERT_EQ(core::hash<uint32_t>()(key), reference(key)) << key;
    }
}

// The 16 tags from a home give the bits of its first six probes (offsets 0, 1,
// 3, 6, 10, 15) holding a tag, the empty ones and the deleted ones; other lanes
// are never reported. The portable form answers as the one the build uses, and
// a hash's tag spread from the whole hash matches as the tag itself, whatever
// its other bits.
TEST(HashSet, ProbeWindowsReportTheirProbesOnly)
{
    typedef core::hash_set_detail::Window Window;
    typedef core::hash_set_detail::PortableWindow PortableWindow;
    const uint32_t otherBits[] = {0u, 1u, 0x01FFFFFFu, 0x00A5A5A5u, 0x01000000u};
    const uint8_t E = 0xFF, D = 0xFE;
    struct Case
    {
        uint8_t tags[16];
        uint8_t tag;
        uint32_t match, empty, deleted;
    };
    const Case cases[] = {
        {{E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E}, 5, 0, 0x844B, 0},
        {{5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, 5, 0x844B, 0, 0},
        {{5, E, 5, E, 5, 5, 5, 5, D, 5, D, 5, 5, 5, 5, 5}, 5, 0x8041, 0x000A, 0x0400},
        // Tags, empties and deletions between the probes are not on the path.
        {{1, 2, 5, 3, 5, 5, 4, E, D, 5, 7, E, D, 5, 5, 6}, 5, 0, 0, 0},
        {{0x7F, 0x7F, E, D, E, D, 0, E, D, E, D, E, D, E, D, 0x7F}, 0x7F, 0x8003, 0, 0x0408},
        {{0, D, 0, 0, 0, 0, E, 0, 0, 0, 0, 0, 0, 0, 0, D}, 0, 0x0409, 0x0040, 0x8002},
    };
    for (const Case& c : cases)
    {
        const Window w(c.tags);
        const PortableWindow p(c.tags);
        EXPECT_EQ(w.Match(c.tag), c.match);
        EXPECT_EQ(w.Empty(), c.empty);
        EXPECT_EQ(w.Deleted(), c.deleted);
        EXPECT_EQ(p.Match(c.tag), c.match);
        EXPECT_EQ(p.Empty(), c.empty);
        EXPECT_EQ(p.Deleted(), c.deleted);
        for (uint32_t low : otherBits)
        {
            const uint32_t h = (uint32_t(c.tag) << 25) | low;
            EXPECT_EQ(w.Match(Window::SpreadOf(h)), c.match) << std::hex << h;
            EXPECT_EQ(p.Match(PortableWindow::SpreadOf(h)), c.match) << std::hex << h;
        }
    }
    // Random windows: both forms agree on every tag.
    std::mt19937 rng(9);
    const uint8_t alphabet[] = {0, 1, 0x3C, 0x7E, 0x7F, D, E};
    for (int n = 0; n < 500; ++n)
    {
        uint8_t tags[16];
        for (uint8_t& t : tags)
            t = alphabet[rng() % std::size(alphabet)];
        const Window w(tags);
        const PortableWindow p(tags);
        ASSERT_EQ(w.Empty(), p.Empty()) << n;
        ASSERT_EQ(w.Deleted(), p.Deleted()) << n;
        for (uint8_t t : alphabet)
            ASSERT_EQ(w.Match(t), p.Match(t)) << n << " tag " << int(t);
        // A hash of one of the window's tags, its other bits random.
        const uint32_t h = (uint32_t(alphabet[rng() % 5]) << 25) | (rng() >> 7);
        ASSERT_EQ(w.Match(Window::SpreadOf(h)), p.Match(core::hash_set_detail::TagOf(h))) << n << " hash " << h;
    }
}

TEST(HashSet, NewTableAllocatesNothingThenSixtyFourSlots)
{
    core::hash_set<int> set;
    EXPECT_EQ(set.bucket_count(), 1u);
    EXPECT_EQ(set.free_budget(), 0u);
    EXPECT_TRUE(set.find(3) == set.end());
    EXPECT_EQ(set.erase(3), 0u);

    set.insert(1);
    EXPECT_EQ(set.bucket_count(), 64u);
    for (int i = 2; i <= 42; ++i)
        set.insert(i);
    EXPECT_EQ(set.bucket_count(), 64u) << "a table of 64 slots takes 42 entries";
    EXPECT_EQ(set.free_budget(), 0u);
    set.insert(43);
    EXPECT_EQ(set.bucket_count(), 128u);
    EXPECT_EQ(set.free_budget(), 85u - 43u);
    for (int i = 1; i <= 43; ++i)
        EXPECT_TRUE(set.contains(i)) << i;
}

TEST(HashSet, ChurnWithConstantLiveKeysRebuildsInPlace)
{
    core::hash_set<uint32_t> set;
    for (uint32_t i = 0; i < 10; ++i)
        set.insert(i);
    for (uint32_t i = 10; i < 5000; ++i)
    {
        set.erase(i - 10);
        set.insert(i);
        ASSERT_EQ(set.size(), 10u);
    }
    EXPECT_EQ(set.bucket_count(), 64u);
    for (uint32_t i = 4990; i < 5000; ++i)
        EXPECT_TRUE(set.contains(i));
}

TEST(HashSet, StoredHashDropsTheTwoLowBits)
{
    core::hash_set<uint32_t, IdentityHash> set;
    set.insert(0x12345673u);
    auto it = set.find(0x12345673u);
    ASSERT_TRUE(it != set.end());
    EXPECT_EQ(it.stored_hash(), 0x12345670u);
    // A key differing only in the low bits shares the stored hash but is another key.
    EXPECT_TRUE(set.find(0x12345670u) == set.end());
    set.insert(0x12345670u);
    EXPECT_EQ(set.size(), 2u);
    EXPECT_TRUE(set.contains(0x12345670u));
    EXPECT_TRUE(set.contains(0x12345673u));
}

// Every walk of the table pairs each entry with its own stored hash and value:
// after rebuilds, in a copy, while erasing through the walk and after a clear.
TEST(HashMap, WalksPairEachEntryWithItsStoredHash)
{
    const uint32_t counts[] = {1, 42, 43, 300};
    for (uint32_t count : counts)
    {
        SCOPED_TRACE(::testing::Message() << count << " keys");
        auto key = [](uint32_t k) { return (k * 0x9E3779B1u) | 3u; };
        core::hash_map<uint32_t, std::string, IdentityHash> map;
        std::unordered_map<uint32_t, std::string> reference;
        for (uint32_t k = 0; k < count; ++k)
        {
            map.insert(key(k), std::to_string(key(k)));
            reference.emplace(key(k), std::to_string(key(k)));
        }
        auto walk = [&](const core::hash_map<uint32_t, std::string, IdentityHash>& m, const char* step) {
            SCOPED_TRACE(step);
            std::unordered_map<uint32_t, std::string> seen;
            for (auto it = m.begin(); it != m.end(); ++it)
            {
                EXPECT_EQ(it.stored_hash(), it->first & ~3u);
                EXPECT_TRUE(seen.emplace(it->first, it->second).second) << it->first;
            }
            EXPECT_EQ(seen, reference);
        };
        walk(map, "filled");
        walk(core::hash_map<uint32_t, std::string, IdentityHash>(map), "copy");
        uint32_t n = 0;
        for (auto it = map.begin(); it != map.end();)
        {
            if (n++ % 3 == 0)
            {
                reference.erase(it->first);
                it = map.erase(it);
            }
            else
                ++it;
        }
        walk(map, "every third erased through the walk");
        for (uint32_t k = count; k < 2 * count; ++k)
        {
            map.insert(key(k), std::to_string(key(k)));
            reference.emplace(key(k), std::to_string(key(k)));
        }
        walk(map, "refilled");
        map.clear();
        reference.clear();
        walk(map, "cleared");
        map.insert(key(7), "seven");
        reference.emplace(key(7), "seven");
        walk(map, "one after the clear");
    }
}

TEST(HashSet, ProbingPassesDeletedSlotsAndReusesTheFirstOne)
{
    core::hash_set<uint32_t, CollidingHash> set;
    for (uint32_t k = 0; k < 20; ++k)
        set.insert(k);
    const uint32_t budget = set.free_budget();
    set.erase(3u);
    set.erase(7u);
    EXPECT_EQ(set.free_budget(), budget) << "erase does not give budget back";
    for (uint32_t k = 0; k < 20; ++k)
        EXPECT_EQ(set.contains(k), k != 3 && k != 7) << k;

    // An existing key behind the deleted slots is found, not inserted twice.
    EXPECT_FALSE(set.insert(15u).second);
    // A new key takes the first deleted slot on its path: no budget used.
    EXPECT_TRUE(set.insert(100u).second);
    EXPECT_EQ(set.free_budget(), budget);
    EXPECT_TRUE(set.insert(101u).second);
    EXPECT_EQ(set.free_budget(), budget);
    EXPECT_TRUE(set.insert(102u).second);
    EXPECT_EQ(set.free_budget(), budget - 1);
    EXPECT_EQ(set.size(), 21u);
}

// Chains of keys on one home, near the start of a 64-slot table or in its last
// 15 slots (their probes wrap round the end), with the top hash bits alike or
// not, past the six probes tested together; found, missed, erased and reused.
TEST(HashSet, ChainsOnOneHomeAcrossTheEndAndAlikeTopBits)
{
    struct Case
    {
        uint32_t home;
        uint32_t length;
        bool sameTopBits;
    };
    const Case cases[] = {
        {0, 3, true}, {5, 6, true}, {5, 7, false}, {20, 30, true}, {48, 12, true},
        {49, 6, true}, {55, 9, false}, {63, 2, true}, {63, 25, true}, {60, 40, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "home " << c.home << ", " << c.length << " keys");
        // 8-byte slots: the home is bits 3-8 of the hash; bits 9-24 tell keys apart.
        auto key = [&](uint32_t k) {
            const uint32_t top = c.sameTopBits ? 0x5Au : (k * 37u) & 0x7Fu;
            return (top << 25) | (k << 9) | (c.home << 3);
        };
        core::hash_set<uint32_t, IdentityHash> set;
        set.reserve(40);
        ASSERT_EQ(set.bucket_count(), 64u);
        for (uint32_t k = 0; k < c.length; ++k)
            EXPECT_TRUE(set.insert(key(k)).second) << k;
        for (uint32_t k = 0; k < c.length; ++k)
            EXPECT_TRUE(set.contains(key(k))) << k;
        EXPECT_FALSE(set.contains(key(c.length))) << "a key behind the chain";
        EXPECT_FALSE(set.insert(key(c.length - 1)).second);
        for (uint32_t k = 0; k < c.length; k += 3)
            EXPECT_EQ(set.erase(key(k)), 1u) << k;
        for (uint32_t k = 0; k < c.length; ++k)
            EXPECT_EQ(set.contains(key(k)), k % 3 != 0) << k;
        // The new key takes the first erased slot: no empty one is used.
        const uint32_t budget = set.free_budget();
        EXPECT_TRUE(set.insert(key(100)).second);
        EXPECT_EQ(set.free_budget(), budget);
        EXPECT_TRUE(set.contains(key(100)));
        EXPECT_EQ(set.size(), c.length - (c.length + 2) / 3 + 1);
        // A copy probes as its source does.
        const core::hash_set<uint32_t, IdentityHash> copy(set);
        for (uint32_t k = 0; k < c.length; ++k)
            EXPECT_EQ(copy.contains(key(k)), k % 3 != 0) << k;
        // Rebuilt on 128 slots, the chain parts over two homes: home and home + 64, among the last slots.
        set.reserve(80);
        ASSERT_EQ(set.bucket_count(), 128u);
        for (uint32_t k = 0; k < c.length; ++k)
            EXPECT_EQ(set.contains(key(k)), k % 3 != 0) << "rebuilt, " << k;
        EXPECT_TRUE(set.contains(key(100)));
        // Cleared, then a few new keys on the same homes: the old keys' slots hold their bytes still.
        set.clear();
        for (uint32_t k = 1000; k < 1004; ++k)
            EXPECT_TRUE(set.insert(key(k)).second) << k;
        for (uint32_t k = 0; k < c.length; ++k)
            EXPECT_FALSE(set.contains(key(k))) << "cleared, " << k;
        EXPECT_TRUE(set.contains(key(1003)));
    }
}

// Hash of a decimal string: its number, so tests place string keys as integer ones.
struct DecimalHash
{
    uint32_t operator()(const std::string& key) const { return uint32_t(std::stoul(key)); }
};

// A key of another home with the same tag stands on a probe past the first,
// empty or deleted, probe of an absent key's home: the absent key is not found
// there, is then inserted on its home and both are found. Integer keys (compared
// by value) and string keys (their stored hashes compared first) alike.
template<class Set>
void ExpectTagsPastTheFirstProbeFindNothing(auto makeKey)
{
    struct Case
    {
        uint32_t home;
        uint32_t otherAt; // the probe, as an offset from the home, of the key of the same tag
        bool deletedFirst; // the home held a key that was erased
    };
    const Case cases[] = {
        {0, 1, false}, {0, 3, false}, {10, 6, false}, {10, 10, true}, {30, 15, false},
        {60, 3, false}, {60, 6, true}, {62, 15, false}, {63, 1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "home " << c.home << ", other key " << c.otherAt << " on");
        // 8-byte slots in a 64-slot table: the home is bits 3-8, the tag bits 25-31.
        auto hash = [](uint32_t home, uint32_t n) { return (0x33u << 25) | (n << 9) | ((home & 63u) << 3); };
        Set set;
        set.reserve(40);
        ASSERT_EQ(set.bucket_count(), 64u);
        if (c.deletedFirst)
        {
            EXPECT_TRUE(set.insert(makeKey(hash(c.home, 7))).second);
            EXPECT_EQ(set.erase(makeKey(hash(c.home, 7))), 1u);
        }
        const auto other = makeKey(hash(c.home + c.otherAt, 1));
        const auto absent = makeKey(hash(c.home, 2));
        EXPECT_TRUE(set.insert(other).second);
        EXPECT_FALSE(set.contains(absent));
        EXPECT_TRUE(set.find(absent) == set.end());
        EXPECT_EQ(set.erase(absent), 0u);
        EXPECT_EQ(set.size(), 1u);
        EXPECT_TRUE(set.insert(absent).second);
        EXPECT_TRUE(set.contains(absent));
        EXPECT_TRUE(set.contains(other));
        EXPECT_FALSE(set.insert(other).second);
        EXPECT_EQ(set.size(), 2u);
        EXPECT_EQ(set.erase(other), 1u);
        EXPECT_TRUE(set.contains(absent));
        EXPECT_FALSE(set.contains(other));
    }
}

TEST(HashSet, TagsPastTheFirstProbeFindNothing)
{
    ExpectTagsPastTheFirstProbeFindNothing<core::hash_set<uint32_t, IdentityHash>>([](uint32_t h) { return h; });
    ExpectTagsPastTheFirstProbeFindNothing<core::hash_set<std::string, DecimalHash>>(
        [](uint32_t h) { return std::to_string(h); });
}

// Values of a given size beside a 32-bit key.
template<size_t N>
struct Blob
{
    char bytes[N];
};

// Tables without a block (new, moved from, deallocated) find nothing, whatever
// the key's hash, for small values and for values as large as the shared empty
// block holds or larger; they then take entries as any table does.
template<size_t N>
void ExpectEmptyTablesFindNothing()
{
    SCOPED_TRACE(::testing::Message() << "values of " << sizeof(std::pair<const uint32_t, Blob<N>>) << " bytes");
    typedef core::hash_map<uint32_t, Blob<N>, IdentityHash> Map;
    // Identity hashes: tags 0 and 0x7F, homes 0 and the last, all bits set.
    const uint32_t keys[] = {0u, 1u, 0x01FFFFFFu, 0xFE000000u, 0x80000003u, 0xFFFFFFFFu};
    Map fresh;
    Map filled;
    filled.insert(7u, Blob<N>{});
    Map movedFrom(filled);
    Map movedTo(std::move(movedFrom));
    Map deallocated(filled);
    deallocated.clear_dealloc();
    Map* tables[] = {&fresh, &movedFrom, &deallocated};
    for (Map* table : tables)
    {
        for (uint32_t key : keys)
        {
            EXPECT_TRUE(table->find(key) == table->end()) << key;
            EXPECT_FALSE(table->contains(key)) << key;
            EXPECT_EQ(table->erase(key), 0u) << key;
        }
        EXPECT_TRUE(table->begin() == table->end());
        EXPECT_TRUE(table->insert(0xFFFFFFFFu, Blob<N>{}).second);
        EXPECT_TRUE(table->contains(0xFFFFFFFFu));
        EXPECT_FALSE(table->contains(0u));
    }
    EXPECT_TRUE(movedTo.contains(7u));
}

TEST(HashMap, TablesWithoutABlockFindNothing)
{
    ExpectEmptyTablesFindNothing<4>();
    ExpectEmptyTablesFindNothing<232>(); // the largest the shared block holds with its tags
    ExpectEmptyTablesFindNothing<236>();
}

TEST(HashSet, MatchesAReferenceUnderRandomOperations)
{
    std::mt19937 rng(1234);
    core::hash_map<uint32_t, uint32_t> map;
    std::unordered_map<uint32_t, uint32_t> reference;
    for (int step = 0; step < 40000; ++step)
    {
        const uint32_t key = rng() % 3000;
        switch (rng() % 3)
        {
            case 0:
            {
                const bool inserted = map.insert(key, uint32_t(step)).second;
                EXPECT_EQ(inserted, reference.emplace(key, uint32_t(step)).second);
                break;
            }
            case 1:
                EXPECT_EQ(map.erase(key), reference.erase(key));
                break;
            default:
            {
                auto it = map.find(key);
                auto ref = reference.find(key);
                ASSERT_EQ(it == map.end(), ref == reference.end());
                if (ref != reference.end())
                {
                    EXPECT_EQ(it->second, ref->second);
                }
            }
        }
    }
    EXPECT_EQ(map.size(), reference.size());
    size_t visited = 0;
    for (const auto& kv : map)
    {
        ++visited;
        EXPECT_EQ(reference.at(kv.first), kv.second);
    }
    EXPECT_EQ(visited, reference.size());
    EXPECT_LE(map.size() * 3, map.bucket_count() * 2);
}

TEST(HashMap, StringKeysAndValuesSurviveRebuildsCopiesAndErase)
{
    core::hash_map<std::string, std::string> map(kMemManager);
    for (int i = 0; i < 200; ++i)
        map[std::to_string(i)] = std::string(40, char('a' + i % 26));
    EXPECT_FALSE(map.insert("5", "other").second);
    EXPECT_EQ(map["5"], std::string(40, 'f'));
    map.insert_or_assign("5", "replaced");
    EXPECT_EQ(map.find("5")->second, "replaced");

    core::hash_map<std::string, std::string> copy(map);
    EXPECT_EQ(copy.get_memory_label(), MemLabelId(kMemManager));
    for (int i = 0; i < 200; i += 2)
        EXPECT_EQ(copy.erase(std::to_string(i)), 1u);
    EXPECT_EQ(copy.size(), 100u);
    EXPECT_EQ(map.size(), 200u);
    EXPECT_TRUE(copy.find("4") == copy.end());
    EXPECT_EQ(copy.find("7")->second, std::string(40, 'h'));

    for (auto it = map.begin(); it != map.end();)
        it = map.erase(it);
    EXPECT_TRUE(map.empty());
    map.clear_dealloc();
    EXPECT_EQ(map.bucket_count(), 1u);
}

TEST(HashMap, ReserveAvoidsRebuilds)
{
    core::hash_map<int, int> map;
    map.reserve(1000);
    const size_t slots = map.bucket_count();
    EXPECT_EQ(slots, 2048u);
    for (int i = 0; i < 1000; ++i)
        map[i] = i;
    EXPECT_EQ(map.bucket_count(), slots);
}
}
