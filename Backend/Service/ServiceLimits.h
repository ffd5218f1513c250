#pragma once
// What one peer may ask of the backend service: requests per second from an
// address and from a signed-in player (token buckets), and sign-in attempts
// after failures (each failure past the first few doubles the wait, per
// account name and per address). What it tracks is bounded: idle entries go
// first, and past the bound the oldest half is forgotten.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Backend::Service
{
struct RateLimits
{
    double addressPerSecond = 40;  // requests from one address
    double addressBurst = 200;
    double accountPerSecond = 20;  // requests of one signed-in player
    double accountBurst = 100;
    int freeSignInFailures = 5;    // failures before the waits begin
    int64_t firstWaitMs = 1000;    // then doubling
    int64_t longestWaitMs = 15 * 60 * 1000;
    int64_t failureMemoryMs = 30 * 60 * 1000; // failures older than this are forgotten
    size_t trackedPeers = 100000;
};

class RequestLimiter
{
public:
    explicit RequestLimiter(RateLimits limits = {});
    void SetLimits(const RateLimits& limits);
    // Milliseconds on a steady clock; tests move it.
    void SetClock(std::function<int64_t()> clock);

    // True when the request may go on; false with the milliseconds to wait.
    bool AllowAddress(const std::string& address, int64_t& retryMs);
    bool AllowAccount(const std::string& playerId, int64_t& retryMs);
    // Whether a sign-in for `name` from `address` may be tried now.
    bool SignInAllowed(const std::string& name, const std::string& address, int64_t& retryMs);
    void SignInFailed(const std::string& name, const std::string& address);
    void SignInSucceeded(const std::string& name);

private:
    struct Bucket
    {
        double tokens = 0;
        int64_t at = 0;
        int64_t LastTime() const { return at; }
    };
    struct Failures
    {
        int count = 0;
        int64_t last = 0;
        int64_t blockedUntil = 0;
        int64_t LastTime() const { return last; }
    };
    int64_t Now() const;
    bool Take(std::unordered_map<std::string, Bucket>& buckets, const std::string& key, double perSecond, double burst, int64_t& retryMs);
    void Fail(std::unordered_map<std::string, Failures>& table, const std::string& key);
    bool Blocked(std::unordered_map<std::string, Failures>& table, const std::string& key, int64_t& retryMs);
    template<class Map, class Idle>
    void Bound(Map& map, Idle idle);

    std::mutex m_Lock;
    RateLimits m_Limits;
    std::function<int64_t()> m_Clock;
    std::unordered_map<std::string, Bucket> m_Addresses;
    std::unordered_map<std::string, Bucket> m_Accounts;
    std::unordered_map<std::string, Failures> m_NameFailures;
    std::unordered_map<std::string, Failures> m_AddressFailures;
};
}
