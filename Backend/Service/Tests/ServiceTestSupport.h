#pragma once
// What the backend service's tests share: scratch folders, HTTPS posts through
// libcurl verified against the service's authority, the sedge-backend program
// run as a child process on an ephemeral port, a raw TLS client for attacks
// (from a loopback address of its own), and a two-player rating exchange that
// an attack must leave working.
#include <curl/curl.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace Backend::Service::Testing
{
namespace fs = std::filesystem;

// An empty folder of the test's under SEDGE_TEST_TMP.
fs::path TestFolder(const std::string& name);
std::string ReadAll(const fs::path& path);

// A libcurl write function appending to the std::string it is given.
size_t Collect(char* data, size_t size, size_t count, void* into);

struct HttpsReply
{
    long status = 0;
    std::string body;
    std::string error;
    std::string encoding;
};

// One POST, verified against `authority`, bounded in time; `handle` reused for
// keep-alive. A `source` address other than empty sends from that loopback address.
HttpsReply Post(CURL* handle, const std::string& url, const std::string& authority, const std::string& body,
                const std::vector<std::string>& headers, bool gzip, const std::string& source = {});
// The text member `key` of a JSON answer (the first one), or empty.
std::string Member(const std::string& body, const std::string& key);
// The number member `key`, or `fallback`.
long long NumberMember(const std::string& body, const std::string& key, long long fallback = -1);

// A service program as a child (sedge-backend unless told another): its output
// in a file, its port read from its first line.
class ServiceProcess
{
public:
    ServiceProcess();
    // Before Start: the program and the arguments it always takes beside its port and files.
    void SetProgram(std::string program, std::vector<std::string> fixedArguments)
    {
        m_Program = std::move(program);
        m_Fixed = std::move(fixedArguments);
    }
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // Starts it in `folder` with `arguments` (beside port 0 and its files), under a
    // descriptor limit when `descriptorLimit` is above 0; false with `error`.
    bool Start(const fs::path& folder, const std::vector<std::string>& arguments, std::string& error, int descriptorLimit = 0);
    // Starts a datagram service in `folder` with only `arguments`, its port read from its
    // line "... udp port N" (it has no authority); false with `error`.
    bool StartOnUdp(const fs::path& folder, const std::vector<std::string>& arguments, std::string& error);
    // SIGTERM, then its exit status (bounded: SIGKILL after 20 s); -1 when it had ended already.
    int Stop();
    // Whether it still runs (a crash or an exit ends that).
    bool Running();
    std::string Url(const std::string& path) const { return "https://localhost:" + std::to_string(m_Port) + path; }
    uint16_t Port() const { return m_Port; }
    const std::string& Authority() const { return m_Authority; }
    std::string Output() const { return ReadAll(m_Output); }
    // Waits (bounded) until its output holds `text`.
    bool WaitForOutput(const std::string& text, int seconds);
    // Threads of the process now, or -1.
    int Threads() const;
    // A number of its /proc status ("VmHWM": its peak resident size in kB), or -1.
    long StatusNumber(const char* field) const;
    // Descriptors it has open now.
    int Descriptors() const;
    pid_t Pid() const { return m_Pid; }

private:
    // Forks and runs `all`, its output to the folder's log.
    bool Launch(const fs::path& folder, std::vector<std::string> all, int descriptorLimit, std::string& error);

    std::string m_Program;
    std::vector<std::string> m_Fixed;
    pid_t m_Pid = -1;
    int m_Status = 0;
    bool m_Ended = false;
    uint16_t m_Port = 0;
    std::string m_Authority;
    fs::path m_Output;
};

// A TLS client over mbed TLS from its own loopback source address, for what no
// honest client does: old protocol versions, requests sent a byte at a time,
// connections held open.
class RawClient
{
public:
    RawClient();
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // A TCP connection from `source` to 127.0.0.1:`port`; false when refused or failed.
    bool Connect(uint16_t port, const std::string& source = "127.0.0.2");
    // The TLS handshake, trusting `authority`, offering at most TLS 1.`maxMinor - 1`
    // (mbed TLS's minor versions: 1 is TLS 1.0, 2 is 1.1, 3 is 1.2); bounded in time.
    bool Handshake(const std::string& authority, int maxMinor = 3);
    bool Send(const std::string& bytes);
    // Whether the peer has closed the connection, waiting at most `milliseconds`.
    bool ClosedWithin(int milliseconds);
    // Reads what comes until the peer closes or `milliseconds` pass.
    std::string ReadAll(int milliseconds);
    int Descriptor() const { return m_Descriptor; }

private:
    struct Tls;
    Tls* m_Tls = nullptr;
    int m_Descriptor = -1;
};

// Two fresh players sign in by password, play one match (the first wins), both
// report it and each reads its rating back: 110 and 90 from 100 and 100. Run on
// a thread of its own beside an attack.
class RatingExchange
{
public:
    RatingExchange(const ServiceProcess& service, std::string tag);
    ~RatingExchange();
    void Start();
    // Joins it; empty when it ran to its end with both ratings right, else what went wrong.
    std::string Finish();
    // The exchange's steps run one after another on the calling thread.
    std::string Run();

private:
    const ServiceProcess& m_Service;
    std::string m_Tag;
    std::string m_Result;
    std::thread m_Thread;
};
}
