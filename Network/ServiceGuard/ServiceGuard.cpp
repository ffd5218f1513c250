/*
 * Limits what each network source may hold, request, send and store, and makes keyed cookies that
 * can be checked without keeping a record of them. A Guard maps a Source, a 16-byte address, to a
 * Record in a table sized by the limits, and its calls test or change that record together with
 * the service-wide totals, all under m_Lock. What Acquire and ChargeStore take stays counted until
 * Release and RefundStore give it back. StatelessCookie stands apart from the table and ties
 * source, port, context and time window together with an HMAC.
 */
#include "Network/ServiceGuard/ServiceGuard.h"

#include <arpa/inet.h>
#include <mbedtls/md.h>
#include <netinet/in.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace ServiceGuard
{
int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace
{
void SecretBytes(uint8_t* out, size_t size)
{
    size_t got = 0;
    // getrandom may return fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on from what it already has.
    while (got < size)
    {
        const ssize_t n = getrandom(out + got, size - got, 0);
        if (n > 0)
            got += size_t(n);
        else if (errno != EINTR)
            std::abort(); // no source of secrets: keys and seeds must never be guessable
    }
}

// Each step can be undone (a shift folded in by xor, or a multiplication by an odd number), so two
// different inputs never give the same output.
uint64_t Mix(uint64_t x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}
}

Source Source::FromIPv4(uint32_t hostOrder)
{
    Source source;
    // The IPv4 address is stored in its IPv6-mapped form, so a client counts as the same source
    // whether it arrives on an IPv4 socket or on an IPv6 one that reports mapped addresses.
    source.bytes[10] = source.bytes[11] = 0xFF;
    source.bytes[12] = uint8_t(hostOrder >> 24);
    source.bytes[13] = uint8_t(hostOrder >> 16);
    source.bytes[14] = uint8_t(hostOrder >> 8);
    source.bytes[15] = uint8_t(hostOrder);
    return source;
}

Source Source::FromSocket(const sockaddr* address, size_t length)
{
    Source source;
    if (address == nullptr)
        return source;
    // The length is compared before the cast, so a buffer too short for its family is not read. A
    // null address, another family or a short buffer gives the default Source.
    if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in))
        return FromIPv4(ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr));
    if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6))
        std::memcpy(source.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
    return source;
}

// On failure the result is false and out is left as it was.
bool Source::FromText(const std::string& text, Source& out)
{
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
    {
        out = FromIPv4(ntohl(v4.s_addr));
        return true;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1)
    {
        std::memcpy(out.bytes.data(), &v6, 16);
        return true;
    }
    return false;
}

std::string Source::ToText() const
{
    char text[INET6_ADDRSTRLEN] = {};
    static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(bytes.data(), mapped, 12) == 0)
        inet_ntop(AF_INET, bytes.data() + 12, text, sizeof(text));
    else
        inet_ntop(AF_INET6, bytes.data(), text, sizeof(text));
    return text;
}

uint64_t KeyedHash(uint64_t seed, const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The size goes into the starting value because the tail is padded with zeros: without it,
    // inputs that differ only in trailing zero bytes could hash alike. Twenty bytes are taken as
    // two words and a tail of four.
    uint64_t h = Mix(seed ^ (size * 0x9e3779b97f4a7c15ull));
    while (size >= 8)
    {
        uint64_t word;
        std::memcpy(&word, bytes, 8);
        h = Mix(h ^ word) + seed;
        bytes += 8;
        size -= 8;
    }
    uint64_t tail = 0;
    std::memcpy(&tail, bytes, size);
    return Mix(h ^ tail ^ seed);
}

uint64_t RandomSeed()
{
    uint64_t seed = 0;
    SecretBytes(reinterpret_cast<uint8_t*>(&seed), sizeof(seed));
    return seed;
}

// Refills by the time passed, up to burst, then pays the cost if it can. A rate of zero or less
// means no limit, and the first use starts with a full bucket. With 0.5 tokens, a cost of 1 and 2
// per second, the wait reported is 0.5 * 1000 / 2 + 1 = 251 ms.
bool TokenBucket::Take(double perSecond, double burst, int64_t now, double cost, int64_t* retryMs)
{
    if (retryMs != nullptr)
        *retryMs = 0;
    if (perSecond <= 0)
        return true;
    if (!started)
    {
        started = true;
        tokens = burst;
    }
    else if (now > at)
        tokens = std::min(burst, tokens + double(now - at) * perSecond / 1000.0);
    // The time never moves back, so a clock that steps backwards cannot have the same stretch
    // credited twice.
    at = std::max(at, now);
    if (tokens >= cost)
    {
        tokens -= cost;
        return true;
    }
    if (retryMs != nullptr)
        *retryMs = int64_t((cost - tokens) * 1000.0 / perSecond) + 1;
    return false;
}

Guard::Guard(GuardLimits limits) : m_Limits(limits), m_Table(std::max<size_t>(limits.sources, 1)) {}

void Guard::SetClock(std::function<int64_t()> clock)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Clock = std::move(clock);
}

int64_t Guard::Now() const
{
    return m_Clock ? m_Clock() : SteadyMs();
}

Guard::Record* Guard::Find(const Source& source, int64_t now)
{
    return m_Table.Find(source, now);
}

Guard::Record* Guard::FindOrAdd(const Source& source, int64_t now)
{
    // What holds something, or is charged in the store, or is in good standing is kept.
    return m_Table.FindOrAdd(source, now, [now](const Record& r) {
        return std::any_of(r.held.begin(), r.held.end(), [](uint32_t held) { return held > 0; }) || r.stored > 0 || r.knownUntil > now;
    });
}

// Tests the source's own cap first, then the service's. A limit of 0 means none, and a null record
// counts as holding nothing and not known. With a total of 100 and a reserve of 10, unknown
// sources are refused once 90 are held, while known ones may go on to 100.
Refusal Guard::Check(const Record* record, Hold kind, int64_t now) const
{
    const size_t k = size_t(kind);
    const uint32_t held = record != nullptr ? record->held[k] : 0;
    if (m_Limits.perSource[k] != 0 && held >= m_Limits.perSource[k])
        return Refusal::SourceCap;
    if (m_Limits.total[k] != 0)
    {
        const bool known = record != nullptr && record->knownUntil > now;
        const uint32_t reserve = known ? 0 : std::min(m_Limits.reserve[k], m_Limits.total[k]);
        if (m_Total[k] + reserve >= m_Limits.total[k])
            return Refusal::ServiceFull;
    }
    return Refusal::None;
}

Refusal Guard::Acquire(const Source& source, Hold kind)
{
    // The check and both counts happen under one lock, so two threads cannot both take the last
    // place.
    std::lock_guard<std::mutex> lock(m_Lock);
    const int64_t now = Now();
    Record* record = FindOrAdd(source, now);
    if (record == nullptr)
        return Refusal::Untracked;
    const Refusal refusal = Check(record, kind, now);
    if (refusal != Refusal::None)
        return refusal;
    ++record->held[size_t(kind)];
    ++m_Total[size_t(kind)];
    return Refusal::None;
}

Refusal Guard::WouldAcquire(const Source& source, Hold kind)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    const int64_t now = Now();
    // Uses Find, so asking adds no record. The answer may be out of date by the time Acquire is
    // called.
    return Check(Find(source, now), kind, now);
}

void Guard::Release(const Source& source, Hold kind)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    Record* record = Find(source, Now());
    const size_t k = size_t(kind);
    // A release with nothing held is ignored, which keeps both unsigned counts from wrapping below
    // zero and the total equal to the sum of the records.
    if (record == nullptr || record->held[k] == 0)
        return;
    --record->held[k];
    --m_Total[k];
}

uint32_t Guard::Held(const Source& source, Hold kind)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    const Record* record = Find(source, Now());
    return record != nullptr ? record->held[size_t(kind)] : 0;
}

uint32_t Guard::TotalHeld(Hold kind)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Total[size_t(kind)];
}

// Shared by requests and bytes; the member pointer picks the bucket. A rate that is not positive
// returns before the lock and the table, so an unlimited kind creates no records.
Refusal Guard::Take(const Source& source, TokenBucket Record::*bucket, double perSecond, double burst, double cost, int64_t* retryMs)
{
    if (retryMs != nullptr)
        *retryMs = 0;
    if (perSecond <= 0)
        return Refusal::None;
    std::lock_guard<std::mutex> lock(m_Lock);
    const int64_t now = Now();
    Record* record = FindOrAdd(source, now);
    if (record == nullptr)
        return Refusal::Untracked;
    return (record->*bucket).Take(perSecond, burst, now, cost, retryMs) ? Refusal::None : Refusal::Rate;
}

Refusal Guard::AllowRequest(const Source& source, int64_t* retryMs)
{
    return Take(source, &Record::requests, m_Limits.requestsPerSecond, m_Limits.requestBurst, 1.0, retryMs);
}

Refusal Guard::AllowBytes(const Source& source, size_t bytes, int64_t* retryMs)
{
    return Take(source, &Record::bytes, m_Limits.bytesPerSecond, m_Limits.byteBurst, double(bytes), retryMs);
}

Refusal Guard::ChargeStore(const Source& source, uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    const int64_t now = Now();
    Record* record = FindOrAdd(source, now);
    if (record == nullptr)
        return Refusal::Untracked;
    // Both quotas are tested before either sum changes, so a refusal charges nothing.
    if ((m_Limits.storeBytesPerSource != 0 && record->stored + bytes > m_Limits.storeBytesPerSource) ||
        (m_Limits.storeBytesTotal != 0 && m_Stored + bytes > m_Limits.storeBytesTotal))
        return Refusal::Quota;
    record->stored += bytes;
    m_Stored += bytes;
    return Refusal::None;
}

void Guard::RefundStore(const Source& source, uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    Record* record = Find(source, Now());
    if (record == nullptr)
        return;
    // Cut to what the source has stored, so refunding too much cannot take either sum below zero
    // or eat into another source's share.
    bytes = std::min(bytes, record->stored);
    record->stored -= bytes;
    m_Stored -= bytes;
}

void Guard::Completed(const Source& source)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    const int64_t now = Now();
    // If the table has no room for the source, its good standing is simply not recorded.
    if (Record* record = FindOrAdd(source, now))
        record->knownUntil = now + m_Limits.knownForMs;
}

bool Guard::Known(const Source& source)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    const int64_t now = Now();
    const Record* record = Find(source, now);
    return record != nullptr && record->knownUntil > now;
}

size_t Guard::TrackedSources()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Table.Size();
}

// Objects given the same secret accept each other's cookies; with a random key, a cookie is good
// only for the object that made it. The window is kept at 1 ms or more.
StatelessCookie::StatelessCookie(int64_t windowMs, const std::string& secret) : m_WindowMs(std::max<int64_t>(windowMs, 1))
{
    if (secret.empty())
        SecretBytes(m_Secret.data(), m_Secret.size());
    else
        // A secret of any length is folded into the key by the MAC itself.
        mbedtls_md(mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), reinterpret_cast<const uint8_t*>(secret.data()), secret.size(),
            m_Secret.data());
}

StatelessCookie::Mac StatelessCookie::Make(const Source& source, uint16_t port, const void* context, size_t contextSize,
    int64_t window) const
{
    Mac mac{};
    const mbedtls_md_info_t* sha = mbedtls_md_info_from_type(MBEDTLS_MD_SHA256);
    mbedtls_md_context_t md;
    mbedtls_md_init(&md);
    const uint8_t portBytes[2] = {uint8_t(port >> 8), uint8_t(port)};
    uint8_t windowBytes[8];
    // Port and window are written high byte first at fixed widths, ahead of the context of varying
    // length, so the MAC input is the same on any machine and its fields cannot run into each
    // other.
    for (int i = 0; i < 8; ++i)
        windowBytes[i] = uint8_t(uint64_t(window) >> (56 - 8 * i));
    if (mbedtls_md_setup(&md, sha, 1) == 0 && mbedtls_md_hmac_starts(&md, m_Secret.data(), m_Secret.size()) == 0)
    {
        mbedtls_md_hmac_update(&md, source.bytes.data(), source.bytes.size());
        mbedtls_md_hmac_update(&md, portBytes, sizeof(portBytes));
        mbedtls_md_hmac_update(&md, windowBytes, sizeof(windowBytes));
        if (contextSize > 0)
            mbedtls_md_hmac_update(&md, static_cast<const uint8_t*>(context), contextSize);
        mbedtls_md_hmac_finish(&md, mac.data());
    }
    mbedtls_md_free(&md);
    return mac;
}

bool StatelessCookie::Check(const Source& source, uint16_t port, const void* context, size_t contextSize, const uint8_t* mac,
    size_t size, int64_t nowMs) const
{
    // A shortened MAC is accepted and compared over its own length. Size 0 has to be refused,
    // since comparing no bytes would match anything.
    if (size == 0 || size > sizeof(Mac))
        return false;
    const int64_t window = Window(nowMs);
    bool match = false;
    // The previous window is tried as well, so a cookie made just before a window ends still
    // passes in the next one.
    for (int64_t w = window; w >= window - 1; --w)
    {
        const Mac expected = Make(source, port, context, contextSize, w);
        uint8_t difference = 0;
        // Differences are gathered over all bytes instead of stopping at the first, so the time
        // taken does not tell how much of a guess was right.
        for (size_t i = 0; i < size; ++i)
            difference |= uint8_t(expected[i] ^ mac[i]);
        match = match || difference == 0;
    }
    return match;
}
}
