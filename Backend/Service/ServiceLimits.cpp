/*
 * Slows down callers that ask too often or keep failing to sign in. Requests draw on a token
 * bucket per address or per account; failed sign-ins are counted per name and per address and,
 * past a free number, bring doubling waits. A sign-in asks SignInAllowed first and then reports
 * its outcome through SignInFailed or SignInSucceeded. Those calls take m_Lock themselves, while
 * Take, Blocked and Fail rely on it being held already.
 */
#include "Backend/Service/ServiceLimits.h"

#include <algorithm>
#include <cctype>

namespace Backend::Service
{
RequestLimiter::RequestLimiter(RateLimits limits) : m_Limits(limits), m_Seeds{ServiceGuard::RandomSeed(), ServiceGuard::RandomSeed()}
{
    MakeTables();
}

void RequestLimiter::MakeTables()
{
    // A setting of 0 still gets room for one entry.
    const size_t room = std::max<size_t>(m_Limits.trackedPeers, 1);
    m_Addresses = std::make_unique<Buckets>(room);
    m_Accounts = std::make_unique<Buckets>(room);
    m_NameFailures = std::make_unique<FailureTable>(room);
    m_AddressFailures = std::make_unique<FailureTable>(room);
}

void RequestLimiter::SetLimits(const RateLimits& limits)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    const bool resized = limits.trackedPeers != m_Limits.trackedPeers;
    m_Limits = limits;
    // New tables forget all buckets and running waits, so they are made only when their size
    // changes. m_Limits is assigned first because MakeTables reads it.
    if (resized)
        MakeTables();
}

void RequestLimiter::SetClock(std::function<int64_t()> clock)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Clock = std::move(clock);
}

int64_t RequestLimiter::Now() const
{
    // A clock set from outside must count milliseconds and must not call back into the limiter,
    // whose lock is held here.
    return m_Clock ? m_Clock() : ServiceGuard::SteadyMs();
}

RequestLimiter::Key RequestLimiter::KeyOf(const std::string& text) const
{
    return {ServiceGuard::KeyedHash(m_Seeds[0], text.data(), text.size()), ServiceGuard::KeyedHash(m_Seeds[1], text.data(), text.size())};
}

bool RequestLimiter::Take(Buckets& buckets, const std::string& key, double perSecond, double burst, int64_t& retryMs)
{
    retryMs = 0;
    // A rate of 0 or less switches the limit off without using up a slot.
    if (perSecond <= 0)
        return true;
    const int64_t now = Now();
    // A bucket is only a rate: any may be forgotten (it comes back full).
    ServiceGuard::TokenBucket* bucket = buckets.FindOrAdd(KeyOf(key), now, [](const ServiceGuard::TokenBucket&) { return false; });
    return bucket->Take(perSecond, burst, now, 1.0, &retryMs);
}

bool RequestLimiter::AllowAddress(const std::string& address, int64_t& retryMs)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return Take(*m_Addresses, address, m_Limits.addressPerSecond, m_Limits.addressBurst, retryMs);
}

bool RequestLimiter::AllowAccount(const std::string& playerId, int64_t& retryMs)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return Take(*m_Accounts, playerId, m_Limits.accountPerSecond, m_Limits.accountBurst, retryMs);
}

bool RequestLimiter::Blocked(FailureTable& table, const std::string& key, int64_t& retryMs)
{
    const int64_t now = Now();
    const Failures* found = table.Find(KeyOf(key), now);
    if (found == nullptr || found->blockedUntil <= now)
        return false;
    // Keeps the longer wait when the name and the address are both blocked: 2000 and 5000 ms give
    // 5000.
    retryMs = std::max(retryMs, found->blockedUntil - now);
    return true;
}

void RequestLimiter::Fail(FailureTable& table, const std::string& key)
{
    const int64_t now = Now();
    // A running wait, or failures still remembered, are kept over an idle entry.
    Failures* failures = table.FindOrAdd(KeyOf(key), now, [&](const Failures& f) {
        return f.blockedUntil > now || now - f.last <= m_Limits.failureMemoryMs;
    });
    if (failures == nullptr)
        // Every slot of its set waits: the failure goes uncounted, but the set's waits all run.
        return;
    // A quiet spell longer than failureMemoryMs starts the count anew.
    if (now - failures->last > m_Limits.failureMemoryMs)
        failures->count = 0;
    ++failures->count;
    failures->last = now;
    const int over = failures->count - m_Limits.freeSignInFailures;
    if (over > 0)
    {
        int64_t wait = m_Limits.firstWaitMs;
        // With 5 free failures and a first wait of 1000 ms, the sixth failure waits 1000, the
        // seventh 2000 and the eighth 4000, each cut to longestWaitMs. Ending the loop at that
        // limit keeps a high count from doubling into overflow.
        for (int i = 1; i < over && wait < m_Limits.longestWaitMs; ++i)
            wait *= 2;
        failures->blockedUntil = now + std::min(wait, m_Limits.longestWaitMs);
    }
}

namespace
{
std::string NameKey(const std::string& name)
{
    // Names that differ only in ASCII letter case, or only after their first 100 bytes, share one
    // count.
    std::string key = name.substr(0, 100);
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}
}

bool RequestLimiter::SignInAllowed(const std::string& name, const std::string& address, int64_t& retryMs)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    retryMs = 0;
    // Both checks run even when the first one blocks, so `retryMs` covers the two.
    const bool byName = !name.empty() && Blocked(*m_NameFailures, NameKey(name), retryMs);
    const bool byAddress = !address.empty() && Blocked(*m_AddressFailures, address, retryMs);
    return !byName && !byAddress;
}

void RequestLimiter::SignInFailed(const std::string& name, const std::string& address)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!name.empty())
        Fail(*m_NameFailures, NameKey(name));
    if (!address.empty())
        Fail(*m_AddressFailures, address);
}

void RequestLimiter::SignInSucceeded(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // The address's count stays: a guesser cannot wipe it with its own account.
    m_NameFailures->Erase(KeyOf(NameKey(name)));
}
}
