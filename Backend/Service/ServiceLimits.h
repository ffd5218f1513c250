#pragma once
// What one peer may ask of the backend service: requests per second from an
// address and from a signed-in player (token buckets), and sign-in attempts
// after failures (each failure past the first few doubles the wait, per
// account name and per address). A policy on the service guard's pieces: what
// it tracks sits in bounded tables (a full set forgets its least recently seen
// entry, never a running wait), so no lookup walks the others.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Network/ServiceGuard/ServiceGuard.h"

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
    // A text as two keyed hashes: a fixed-size key for the tables.
    using Key = std::array<uint64_t, 2>;
    struct Failures
    {
        int count = 0;
        int64_t last = 0;
        int64_t blockedUntil = 0;
    };
    using Buckets = ServiceGuard::BoundedTable<Key, ServiceGuard::TokenBucket>;
    using FailureTable = ServiceGuard::BoundedTable<Key, Failures>;
    int64_t Now() const;
    Key KeyOf(const std::string& text) const;
    void MakeTables();
    bool Take(Buckets& buckets, const std::string& key, double perSecond, double burst, int64_t& retryMs);
    void Fail(FailureTable& table, const std::string& key);
    bool Blocked(FailureTable& table, const std::string& key, int64_t& retryMs);

    std::mutex m_Lock;
    RateLimits m_Limits;
    std::function<int64_t()> m_Clock;
    uint64_t m_Seeds[2];
    std::unique_ptr<Buckets> m_Addresses;
    std::unique_ptr<Buckets> m_Accounts;
    std::unique_ptr<FailureTable> m_NameFailures;
    std::unique_ptr<FailureTable> m_AddressFailures;
};
}
