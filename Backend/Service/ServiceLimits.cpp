#include "Backend/Service/ServiceLimits.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <vector>

namespace Backend::Service
{
RequestLimiter::RequestLimiter(RateLimits limits) : m_Limits(limits) {}

void RequestLimiter::SetLimits(const RateLimits& limits)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Limits = limits;
}

void RequestLimiter::SetClock(std::function<int64_t()> clock)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Clock = std::move(clock);
}

int64_t RequestLimiter::Now() const
{
    if (m_Clock)
        return m_Clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template<class Map, class Idle>
void RequestLimiter::Bound(Map& map, Idle idle)
{
    if (map.size() < m_Limits.trackedPeers)
        return;
    for (auto it = map.begin(); it != map.end();)
        it = idle(it->second) ? map.erase(it) : std::next(it);
    if (map.size() < m_Limits.trackedPeers)
        return;
    // Still full of live entries: the older half goes (each entry knows its last time).
    std::vector<int64_t> times;
    times.reserve(map.size());
    for (const auto& entry : map)
        times.push_back(entry.second.LastTime());
    std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2), times.end());
    const int64_t middle = times[times.size() / 2];
    for (auto it = map.begin(); it != map.end();)
        it = it->second.LastTime() <= middle ? map.erase(it) : std::next(it);
}

bool RequestLimiter::Take(std::unordered_map<std::string, Bucket>& buckets, const std::string& key, double perSecond, double burst,
                          int64_t& retryMs)
{
    retryMs = 0;
    if (perSecond <= 0)
        return true;
    const int64_t now = Now();
    auto found = buckets.find(key);
    if (found == buckets.end())
    {
        Bound(buckets, [&](const Bucket& b) { return b.tokens + (now - b.at) * perSecond / 1000.0 >= burst; });
        found = buckets.emplace(key, Bucket{burst, now}).first;
    }
    Bucket& bucket = found->second;
    bucket.tokens = std::min(burst, bucket.tokens + static_cast<double>(now - bucket.at) * perSecond / 1000.0);
    bucket.at = now;
    if (bucket.tokens >= 1.0)
    {
        bucket.tokens -= 1.0;
        return true;
    }
    retryMs = static_cast<int64_t>((1.0 - bucket.tokens) * 1000.0 / perSecond) + 1;
    return false;
}

bool RequestLimiter::AllowAddress(const std::string& address, int64_t& retryMs)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return Take(m_Addresses, address, m_Limits.addressPerSecond, m_Limits.addressBurst, retryMs);
}

bool RequestLimiter::AllowAccount(const std::string& playerId, int64_t& retryMs)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return Take(m_Accounts, playerId, m_Limits.accountPerSecond, m_Limits.accountBurst, retryMs);
}

bool RequestLimiter::Blocked(std::unordered_map<std::string, Failures>& table, const std::string& key, int64_t& retryMs)
{
    const auto found = table.find(key);
    if (found == table.end())
        return false;
    const int64_t now = Now();
    if (found->second.blockedUntil > now)
    {
        retryMs = std::max(retryMs, found->second.blockedUntil - now);
        return true;
    }
    return false;
}

void RequestLimiter::Fail(std::unordered_map<std::string, Failures>& table, const std::string& key)
{
    const int64_t now = Now();
    auto found = table.find(key);
    if (found == table.end())
    {
        Bound(table, [&](const Failures& f) { return now - f.last > m_Limits.failureMemoryMs && f.blockedUntil <= now; });
        found = table.emplace(key, Failures{}).first;
    }
    Failures& failures = found->second;
    if (now - failures.last > m_Limits.failureMemoryMs)
        failures.count = 0;
    ++failures.count;
    failures.last = now;
    const int over = failures.count - m_Limits.freeSignInFailures;
    if (over > 0)
    {
        int64_t wait = m_Limits.firstWaitMs;
        for (int i = 1; i < over && wait < m_Limits.longestWaitMs; ++i)
            wait *= 2;
        failures.blockedUntil = now + std::min(wait, m_Limits.longestWaitMs);
    }
}

namespace
{
std::string NameKey(const std::string& name)
{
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
    const bool byName = !name.empty() && Blocked(m_NameFailures, NameKey(name), retryMs);
    const bool byAddress = !address.empty() && Blocked(m_AddressFailures, address, retryMs);
    return !byName && !byAddress;
}

void RequestLimiter::SignInFailed(const std::string& name, const std::string& address)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!name.empty())
        Fail(m_NameFailures, NameKey(name));
    if (!address.empty())
        Fail(m_AddressFailures, address);
}

void RequestLimiter::SignInSucceeded(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // The address's count stays: a guesser cannot wipe it with its own account.
    m_NameFailures.erase(NameKey(name));
}
}
