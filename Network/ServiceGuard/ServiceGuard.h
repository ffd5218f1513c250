#pragma once
// The one guard of every service of ours: what one source address may hold and
// ask. A source is an IP address alone (never a port, a socket or an id the
// client writes), so one machine gets one budget however many sockets it opens.
//
// - Guard: per source, counts of what it holds (connections, sessions, nodes,
//   networks) under caps of their own and of the whole service, a reserve of the
//   total for sources that completed requests before, token buckets for requests
//   and bytes, and bytes kept in the store under a quota.
// - BoundedTable: a fixed number of entries in small sets picked by a keyed hash;
//   a lookup or an insert touches one set, whatever the table's size. A full set
//   forgets its least recently seen entry that holds nothing.
// - StatelessCookie: a keyed MAC of address, port, context and time window, so a
//   UDP service answers a first datagram without keeping anything for it.
// - PeerDeadline: a first-byte deadline, then an idle one.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct sockaddr;

namespace ServiceGuard
{
int64_t SteadyMs();

// An IP address, IPv4 as its IPv6-mapped form.
struct Source
{
    std::array<uint8_t, 16> bytes{};

    static Source FromIPv4(uint32_t hostOrder);
    // The address of a sockaddr_in or sockaddr_in6; a zero source for anything else.
    static Source FromSocket(const sockaddr* address, size_t length);
    // Dotted IPv4 or IPv6 text; false when it is neither.
    static bool FromText(const std::string& text, Source& out);
    std::string ToText() const;
    bool operator==(const Source& other) const { return bytes == other.bytes; }
    bool operator!=(const Source& other) const { return bytes != other.bytes; }
};

// A 64-bit hash under a secret seed: a peer cannot aim its keys at one set.
uint64_t KeyedHash(uint64_t seed, const void* data, size_t size);
// A seed from the system's source of secrets.
uint64_t RandomSeed();

struct TokenBucket
{
    double tokens = 0;
    int64_t at = 0;
    bool started = false;
    // Takes `cost` tokens when it holds them (a new bucket starts full); false
    // with the milliseconds until it would. A rate of 0 lets everything through.
    bool Take(double perSecond, double burst, int64_t now, double cost = 1.0, int64_t* retryMs = nullptr);
};

// Entries found by a key in sets of `kWays`; Key needs ==, and a byte image
// that KeyedHash reads (a trivially copyable type without padding).
template<class Key, class Value>
class BoundedTable
{
public:
    static constexpr size_t kWays = 8;
    // Room for at least `capacity` entries.
    explicit BoundedTable(size_t capacity, uint64_t seed = RandomSeed()) : m_Seed(seed)
    {
        size_t sets = 1;
        while (sets * kWays < capacity)
            sets *= 2;
        m_Mask = sets - 1;
        m_Slots.resize(sets * kWays);
    }

    Value* Find(const Key& key, int64_t now)
    {
        Slot* set = Set(key);
        for (size_t i = 0; i < kWays; ++i)
            if (set[i].used && set[i].key == key)
            {
                set[i].seen = now;
                return &set[i].value;
            }
        return nullptr;
    }

    // The key's entry, made when absent; null when its set is full of entries
    // that `keep` says may not be forgotten.
    template<class Keep>
    Value* FindOrAdd(const Key& key, int64_t now, Keep keep)
    {
        if (Value* found = Find(key, now))
            return found;
        Slot* set = Set(key);
        Slot* victim = nullptr;
        for (size_t i = 0; i < kWays; ++i)
        {
            if (!set[i].used)
            {
                victim = &set[i];
                break;
            }
            if (!keep(set[i].value) && (victim == nullptr || set[i].seen < victim->seen))
                victim = &set[i];
        }
        if (victim == nullptr)
            return nullptr;
        m_Count += !victim->used;
        victim->used = true;
        victim->key = key;
        victim->seen = now;
        victim->value = Value{};
        return &victim->value;
    }

    void Erase(const Key& key)
    {
        Slot* set = Set(key);
        for (size_t i = 0; i < kWays; ++i)
            if (set[i].used && set[i].key == key)
            {
                set[i].used = false;
                --m_Count;
            }
    }

    size_t Size() const { return m_Count; }
    size_t Capacity() const { return m_Slots.size(); }

private:
    struct Slot
    {
        Key key{};
        Value value{};
        int64_t seen = 0;
        bool used = false;
    };
    Slot* Set(const Key& key) { return &m_Slots[(KeyedHash(m_Seed, &key, sizeof(Key)) & m_Mask) * kWays]; }

    uint64_t m_Seed;
    size_t m_Mask = 0;
    size_t m_Count = 0;
    std::vector<Slot> m_Slots;
};

// What a source holds while it is connected; each kind has caps of its own.
enum class Hold : uint8_t
{
    Connection,
    Session,
    Node,
    Network, // a relay network the source hosts
};
inline constexpr size_t kHoldKinds = 4;

struct GuardLimits
{
    // Sources tracked at once (what the table holds).
    size_t sources = 1 << 16;
    // Per kind of hold: per source and for the whole service; 0 is no cap. Of
    // the total, `reserve` is kept for sources that completed a request before.
    std::array<uint32_t, kHoldKinds> perSource{};
    std::array<uint32_t, kHoldKinds> total{};
    std::array<uint32_t, kHoldKinds> reserve{};
    // Requests and bytes per second per source; 0 is no limit.
    double requestsPerSecond = 0;
    double requestBurst = 0;
    double bytesPerSecond = 0;
    double byteBurst = 0;
    // Bytes a source may keep in the store, and all sources together; 0 is no quota.
    uint64_t storeBytesPerSource = 0;
    uint64_t storeBytesTotal = 0;
    // How long a source that completed a request stays one for the reserve.
    int64_t knownForMs = 24 * 3600 * 1000;
};

// Why a source was refused.
enum class Refusal : uint8_t
{
    None,
    SourceCap,   // the source holds its share
    ServiceFull, // the service holds its total (or all but the reserve)
    Rate,        // past the rate; retry later
    Quota,       // past the store quota
    Untracked,   // the table has no room for another source
};

class Guard
{
public:
    explicit Guard(GuardLimits limits = {});
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    // Milliseconds on a steady clock; tests move it.
    void SetClock(std::function<int64_t()> clock);
    const GuardLimits& Limits() const { return m_Limits; }

    // Takes one hold of `kind` for the source when within its caps.
    Refusal Acquire(const Source& source, Hold kind);
    // Whether Acquire would succeed now, taking nothing.
    Refusal WouldAcquire(const Source& source, Hold kind);
    void Release(const Source& source, Hold kind);
    uint32_t Held(const Source& source, Hold kind);
    uint32_t TotalHeld(Hold kind);

    // A request (or `bytes` of data) from the source within its rate.
    Refusal AllowRequest(const Source& source, int64_t* retryMs = nullptr);
    Refusal AllowBytes(const Source& source, size_t bytes, int64_t* retryMs = nullptr);

    // Bytes the source keeps in the store: charged before they are written, given back when removed.
    Refusal ChargeStore(const Source& source, uint64_t bytes);
    void RefundStore(const Source& source, uint64_t bytes);

    // The source completed a request: it may take the reserve for a while.
    void Completed(const Source& source);
    bool Known(const Source& source);

    size_t TrackedSources();

private:
    struct Record
    {
        std::array<uint32_t, kHoldKinds> held{};
        TokenBucket requests;
        TokenBucket bytes;
        uint64_t stored = 0;
        int64_t knownUntil = 0;
    };
    int64_t Now() const;
    Record* Find(const Source& source, int64_t now);
    Record* FindOrAdd(const Source& source, int64_t now);
    Refusal Check(const Record* record, Hold kind, int64_t now) const;
    Refusal Take(const Source& source, TokenBucket Record::*bucket, double perSecond, double burst, double cost, int64_t* retryMs);

    std::mutex m_Lock;
    GuardLimits m_Limits;
    std::function<int64_t()> m_Clock;
    BoundedTable<Source, Record> m_Table;
    std::array<uint32_t, kHoldKinds> m_Total{};
    uint64_t m_Stored = 0;
};

// A MAC of (address, port, context, window) under a secret: what a UDP service
// sends to a first datagram and checks when it comes back, keeping nothing between.
class StatelessCookie
{
public:
    using Mac = std::array<uint8_t, 32>;
    // An empty secret: 32 random bytes made now (cookies last until a restart).
    explicit StatelessCookie(int64_t windowMs = 10000, const std::string& secret = {});

    int64_t Window(int64_t nowMs) const { return nowMs / m_WindowMs; }
    Mac Make(const Source& source, uint16_t port, const void* context, size_t contextSize, int64_t window) const;
    // Whether `mac` (its first `size` bytes) is the cookie of this window or the one before.
    bool Check(const Source& source, uint16_t port, const void* context, size_t contextSize, const uint8_t* mac, size_t size,
        int64_t nowMs) const;

private:
    int64_t m_WindowMs;
    std::array<uint8_t, 32> m_Secret{};
};

// A peer's time: its first byte within `firstByteMs` of its arrival, then never
// silent for longer than `idleMs`.
class PeerDeadline
{
public:
    PeerDeadline() = default;
    PeerDeadline(int64_t now, int64_t firstByteMs, int64_t idleMs) : m_Opened(now), m_FirstByteMs(firstByteMs), m_IdleMs(idleMs) {}
    void Heard(int64_t now)
    {
        m_Last = now;
        m_Heard = true;
    }
    bool HeardAny() const { return m_Heard; }
    int64_t LastHeard() const { return m_Heard ? m_Last : m_Opened; }
    int64_t Due() const { return m_Heard ? m_Last + m_IdleMs : m_Opened + m_FirstByteMs; }
    bool Expired(int64_t now) const { return now > Due(); }

private:
    int64_t m_Opened = 0;
    int64_t m_Last = 0;
    int64_t m_FirstByteMs = 0;
    int64_t m_IdleMs = 0;
    bool m_Heard = false;
};
}
