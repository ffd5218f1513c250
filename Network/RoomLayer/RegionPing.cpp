/*
 * Measures round trips to region hosts without a thread of its own. PingRegion starts a job, and
 * the caller must then keep calling Step, which polls each job, averages its good tries into the
 * region and begins the next try after a pause. PingsInFlight goes up once per job and down once
 * on each path to Done, so it is back at its old value when all have finished. LowestPingRegion
 * then chooses from the results, and the functions at the end read and store a chosen region.
 */
#include "Network/RoomLayer/RegionPing.h"

#include "Network/RoomLayer/RoomLog.h"

#include <arpa/inet.h>
#include <chrono>
#include <netdb.h>
#include <sys/socket.h>

namespace RoomLayer
{
// Points at the caller's region without owning it, so that region must stay where it is until the
// job is Done.
struct RegionPinger::Job
{
    enum class Phase
    {
        Pinging,
        Pausing,
        Done,
    };
    CloudRegion* region = nullptr;
    std::unique_ptr<Realtime::ServerPing> ping;
    std::string address;
    float sum = 0;
    int32_t count = 0;
    int32_t attempt = 0;
    int64_t started = 0;
    int64_t pauseUntil = 0;
    Phase phase = Phase::Pinging;
};

RegionPinger::RegionPinger(Clock clock) : m_Clock(std::move(clock)) {}
RegionPinger::~RegionPinger() = default;

int64_t RegionPinger::Now() const
{
    // A clock that was passed in replaces the steady one. It has to count milliseconds, as the
    // limits in Step do.
    if (m_Clock)
        return m_Clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string RegionPinger::PingHost(const std::string& address)
{
    std::string host = address;
    const size_t colon = host.rfind(':');
    if (colon != std::string::npos && colon > 1)
        host.resize(colon);
    const std::string secure = "wss://";
    const size_t scheme = host.find(secure);
    if (scheme != std::string::npos)
        host = host.substr(scheme + secure.size());
    return host;
}

std::string RegionPinger::LookUpAddress(const std::string& host)
{
    std::string result;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    // The lookup blocks the caller until it is answered. A failure is logged and gives an empty
    // string.
    const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
    if (status != 0)
    {
        LogInfo("can't look up " + host + ": " + ::gai_strerror(status));
        return result;
    }
    std::vector<std::string> texts;
    for (addrinfo* at = list; at; at = at->ai_next)
    {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = at->ai_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(at->ai_addr)->sin_addr)
                                                   : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(at->ai_addr)->sin6_addr);
        if (::inet_ntop(at->ai_family, raw, text, sizeof(text)))
            texts.emplace_back(text);
    }
    ::freeaddrinfo(list);
    if (texts.size() == 1)
        return texts[0];
    // The first IPv6 address wins, recognised by its colon; otherwise the first address in the
    // list is used. Two IPv4 addresses followed by an IPv6 one give the IPv6 one.
    for (const std::string& text : texts)
    {
        if (text.find(':') != std::string::npos)
            return text;
        if (result.empty())
            result = text;
    }
    return result;
}

void RegionPinger::PingRegion(CloudRegion& region)
{
    auto job = std::make_unique<Job>();
    job->region = &region;
    // A high starting value that stays if no try succeeds; the first counted try replaces it with
    // a measured average.
    region.Ping = PingsPerRegion * MaxPingMs;
    ++PingsInFlight;
    if (RoomNetworkService::PingType)
        job->ping = RoomNetworkService::PingType();
    // Reached with no ping when no factory is set or when the factory returned null.
    if (!job->ping)
    {
        auto udp = std::make_unique<Realtime::UdpServerPing>();
        udp->Port = ResponderPort;
        job->ping = std::move(udp);
    }
    const std::string host = PingHost(region.Host);
    job->address = LookUpAddress(host);
    LogInfo("pinging region " + region.CodeText + " at " + job->address);
    job->started = Now();
    try
    {
        job->ping->BeginPing(job->address);
    }
    catch (const std::exception& error)
    {
        LogInfo(std::string("ping failed to start: ") + error.what());
        // The job is still added below, but Step passes over it because it is Done.
        job->phase = Job::Phase::Done;
        job->ping->ReleasePing();
        --PingsInFlight;
    }
    m_Jobs.push_back(std::move(job));
}

// Time is read once per call, so a result is only as fine as the calls are frequent: an answer
// after 12 ms reads as 20 if Step runs every 20 ms.
void RegionPinger::Step()
{
    const int64_t now = Now();
    for (auto& job : m_Jobs)
    {
        if (job->phase == Job::Phase::Done)
            continue;
        if (job->phase == Job::Phase::Pausing)
        {
            if (now < job->pauseUntil)
                continue;
            // Tested after the pause, so the last try is followed by one too before the ping is
            // released.
            if (job->attempt >= PingsPerRegion)
            {
                job->phase = Job::Phase::Done;
                job->ping->ReleasePing();
                --PingsInFlight;
                continue;
            }
            job->started = now;
            job->phase = Job::Phase::Pinging;
            try
            {
                job->ping->BeginPing(job->address);
            }
            catch (const std::exception& error)
            {
                LogInfo(std::string("ping failed to start: ") + error.what());
                job->phase = Job::Phase::Done;
                job->ping->ReleasePing();
                --PingsInFlight;
            }
            continue;
        }
        bool overTime = false;
        if (!job->ping->PollPing())
        {
            if (now - job->started < MaxPingMs)
                continue;
            overTime = true;
        }
        const int64_t rtt = now - job->started;
        // Failed, late and skipped tries use up an attempt but stay out of the average. With the
        // first skipped, times of 90, 40 and 51 give 91 / 2, stored as 45.
        if (!(job->attempt == 0 && SkipFirstPing) && job->ping->PingSucceeded && !overTime)
        {
            job->sum += static_cast<float>(rtt);
            ++job->count;
            job->region->Ping = static_cast<int32_t>(job->sum / static_cast<float>(job->count));
        }
        ++job->attempt;
        job->phase = Job::Phase::Pausing;
        job->pauseUntil = now + 100;
    }
}

const CloudRegion* RegionPinger::LowestPingRegion(const std::vector<CloudRegion>& regions)
{
    const CloudRegion* best = nullptr;
    for (const CloudRegion& region : regions)
    {
        LogInfo("region " + region.ToText());
        // A Ping of 0 is passed over, and on a tie the earlier region stays. The result points
        // into the caller's vector, or is null if nothing qualified.
        if (region.Ping != 0 && (!best || region.Ping < best->Ping))
            best = &region;
    }
    return best;
}

RegionCode RoomNetworkService::StoredBestRegion() { return ServerSettingsAsset::StoredFastestRegion(); }

void RoomNetworkService::SetStoredBestRegion(RegionCode region)
{
    // For none the key is removed, so no text for it is ever stored.
    if (region == RegionCode::none)
        Preferences().DeleteKey(kBestRegionKey);
    else
        Preferences().SetText(kBestRegionKey, CloudRegion::CodeName(region));
}
}
