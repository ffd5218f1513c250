/*
 * Implements what the service tests lean on: HTTPS posts through libcurl, a service run as a child
 * process, a raw TLS client and a rating match played over the API. ServiceProcess sends the
 * program's output to a log file and polls that file until a port is announced; Url and Authority
 * are of use only after Start has succeeded. RatingExchange takes both from the process and hands
 * them to Post. RawClient gets port and authority as arguments and has to connect before it shakes
 * hands. Deadlines use a steady clock, so a change of the system time does not move them.
 */
#include "Backend/Service/Tests/ServiceTestSupport.h"

#include "Backend/Service/ServiceHttp.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#ifndef SEDGE_BACKEND_PROGRAM
// A fallback without a slash: execv does not search PATH, so this name is looked for in the
// working directory.
#define SEDGE_BACKEND_PROGRAM "sedge-backend"
#endif

namespace Backend::Service::Testing
{
namespace
{
using Clock = std::chrono::steady_clock;

// libcurl hands over one header line per call. The value starts at 18, past the 17 characters of
// name and colon and one space, so "Content-Encoding: gzip" yields "gzip". Returning any other
// count than the one received would abort the transfer.
size_t CollectHeader(char* data, size_t size, size_t count, void* into)
{
    const std::string line(data, size * count);
    if (line.rfind("Content-Encoding:", 0) == 0 || line.rfind("content-encoding:", 0) == 0)
        *static_cast<std::string*>(into) = line.substr(18, line.find_first_of("\r\n") - 18);
    return size * count;
}
}

size_t Collect(char* data, size_t size, size_t count, void* into)
{
    static_cast<std::string*>(into)->append(data, size * count);
    return size * count;
}

// `name` has to be a plain, non-empty relative name: an absolute path would replace the root, and
// an empty one would stand for the root itself, which is deleted with all its contents before it
// is made again.
fs::path TestFolder(const std::string& name)
{
    const char* root = std::getenv("SEDGE_TEST_TMP");
    fs::path folder = fs::path(root != nullptr ? root : "/tmp/sedge-backend-tests") / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// A file that cannot be opened reads as empty. Start relies on this to notice a missing authority,
// and Output to be callable before the child has created its log.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A transport failure leaves its text in `error`, and `status` stays 0 when no response came. An
// HTTP or API error does not set `error`, so callers look at `status` and `body` as well.
HttpsReply Post(CURL* handle, const std::string& url, const std::string& authority, const std::string& body,
                const std::vector<std::string>& headers, bool gzip, const std::string& source)
{
    HttpsReply reply;
    // Reset drops the options of the previous call but keeps live connections, which lets one
    // handle serve several posts by keep-alive.
    curl_easy_reset(handle);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_blob blob{const_cast<char*>(authority.data()), authority.size(), CURL_BLOB_COPY};
    curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 30000L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    const std::string interface = "host!" + source;
    if (!source.empty())
        curl_easy_setopt(handle, CURLOPT_INTERFACE, interface.c_str());
    // POSTFIELDS keeps only the pointer, so `sent` has to live until the transfer is over. The
    // size is given explicitly because gzip data can contain null bytes.
    const std::string sent = gzip ? GzipDeflate(body) : body;
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, sent.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(sent.size()));
    curl_slist* list = nullptr;
    list = curl_slist_append(list, "Content-Type: application/json");
    if (gzip)
    {
        list = curl_slist_append(list, "Content-Encoding: gzip");
        // Sent as a plain header, so libcurl does not decode the answer itself and the body
        // arrives as the server packed it.
        list = curl_slist_append(list, "Accept-Encoding: gzip");
    }
    for (const std::string& header : headers)
        list = curl_slist_append(list, header.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, CollectHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &reply.encoding);
    const CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK)
        reply.error = curl_easy_strerror(code);
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_slist_free_all(list);
    // Decided by the bytes and not by the header, so `encoding` remains a separate fact that a
    // test can check.
    if (LooksGzipped(reply.body))
    {
        std::string inflated;
        GzipInflate(reply.body, inflated);
        reply.body = inflated;
    }
    return reply;
}

// A text search, not a JSON parser: it needs the compact form without a space after the colon, and
// decodes no escapes. The 4 counts the quotes around the key, the colon and the quote opening the
// value; for sessionKey the value thus starts 14 characters on.
std::string Member(const std::string& body, const std::string& key)
{
    const size_t at = body.find("\"" + key + "\":\"");
    if (at == std::string::npos)
        return {};
    const size_t start = at + key.size() + 4;
    return body.substr(start, body.find('"', start) - start);
}

// A value that does not begin with a number, such as one in quotes, leaves `end` at `start` and
// gives `fallback`.
long long NumberMember(const std::string& body, const std::string& key, long long fallback)
{
    const size_t at = body.find("\"" + key + "\":");
    if (at == std::string::npos)
        return fallback;
    const char* start = body.c_str() + at + key.size() + 3;
    char* end = nullptr;
    const long long value = std::strtoll(start, &end, 10);
    return end == start ? fallback : value;
}

// ---- The program --------------------------------------------------------------

ServiceProcess::ServiceProcess() : m_Program(SEDGE_BACKEND_PROGRAM), m_Fixed({"--hash-cost", "minimum"}) {}

// A failed assertion that leaves a test early still ends the child here.
ServiceProcess::~ServiceProcess() { Stop(); }

// The state of an earlier run is cleared before the fork, so one object can be started again after
// Stop. True means only that the fork worked: a failed exec shows later, as a child that ended
// without announcing a port.
bool ServiceProcess::Launch(const fs::path& folder, std::vector<std::string> all, int descriptorLimit, std::string& error)
{
    m_Output = folder / "service.log";
    m_Ended = false;
    m_Status = 0;
    m_Port = 0;
    m_Pid = fork();
    if (m_Pid < 0)
    {
        error = "fork failed";
        return false;
    }
    if (m_Pid == 0)
    {
        // O_CLOEXEC applies to this descriptor alone; the copies made by dup2 do not inherit the
        // flag, so streams 1 and 2 stay open in the program.
        const int out = open(m_Output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(out, 1);
        dup2(out, 2);
        // Only the standard streams go along: the test's own descriptors would count against the limit.
        for (int descriptor = 3; descriptor < 1024; ++descriptor)
            close(descriptor);
        if (descriptorLimit > 0)
        {
            rlimit limit{static_cast<rlim_t>(descriptorLimit), static_cast<rlim_t>(descriptorLimit)};
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        std::vector<char*> argv;
        for (std::string& argument : all)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
        // from the test process, which must not be run or flushed a second time.
        _exit(127);
    }
    return true;
}

// Port 0 lets the system pick a free port, so the number has to be read back from the log; 31 is
// the length of the text before it. On false the child may still be running, and Stop or the
// destructor ends it.
bool ServiceProcess::Start(const fs::path& folder, const std::vector<std::string>& arguments, std::string& error, int descriptorLimit)
{
    const std::string database = (folder / "service.sqlite").string(), authority = (folder / "authority.pem").string();
    std::vector<std::string> all = {m_Program, "--port", "0", "--database", database, "--authority-out", authority};
    all.insert(all.end(), m_Fixed.begin(), m_Fixed.end());
    all.insert(all.end(), arguments.begin(), arguments.end());
    if (!Launch(folder, std::move(all), descriptorLimit, error))
        return false;
    if (!WaitForOutput("listening on https://localhost:", 30))
    {
        error = "the service printed no port: " + Output();
        return false;
    }
    const std::string output = Output();
    m_Port = static_cast<uint16_t>(std::atoi(output.c_str() + output.find("listening on https://localhost:") + 31));
    m_Authority = ReadAll(authority);
    if (m_Port == 0 || m_Authority.empty())
    {
        error = "no port or authority: " + output;
        return false;
    }
    return true;
}

bool ServiceProcess::StartOnUdp(const fs::path& folder, const std::vector<std::string>& arguments, std::string& error)
{
    std::vector<std::string> all = {m_Program};
    all.insert(all.end(), m_Fixed.begin(), m_Fixed.end());
    all.insert(all.end(), arguments.begin(), arguments.end());
    if (!Launch(folder, std::move(all), 0, error))
        return false;
    const std::string head = " udp port ";
    // The whole line: the port's digits may still be on their way.
    const auto announced = [&] {
        const std::string output = Output();
        const size_t at = output.find(head);
        return at != std::string::npos && output.find('\n', at) != std::string::npos;
    };
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // A child that has ended stops the wait too, so a program that exits at once does not cost the
    // full 30 seconds.
    while (!announced() && Running() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string output = Output();
    if (!announced())
    {
        error = "the service printed no port: " + output;
        return false;
    }
    m_Port = static_cast<uint16_t>(std::atoi(output.c_str() + output.find(head) + head.size()));
    if (m_Port == 0)
    {
        error = "no port: " + output;
        return false;
    }
    return true;
}

// waitpid hands out a child's exit status only once, so it is kept in m_Status and m_Ended
// prevents a second call. With WNOHANG the call returns 0 while the child runs.
bool ServiceProcess::Running()
{
    if (m_Pid <= 0 || m_Ended)
        return false;
    if (waitpid(m_Pid, &m_Status, WNOHANG) == m_Pid)
        m_Ended = true;
    return !m_Ended;
}

// -1 stands for no child or one that had ended before the call, so a crash is not mistaken for an
// orderly stop. A child ended by a signal gives 128 plus its number, for example 137 after
// SIGKILL. Afterwards m_Pid is -1 and another call does nothing.
int ServiceProcess::Stop()
{
    if (m_Pid <= 0)
        return -1;
    const bool wasRunning = Running();
    if (wasRunning)
    {
        kill(m_Pid, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Running() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (Running())
        {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, &m_Status, 0);
            m_Ended = true;
        }
    }
    m_Pid = -1;
    if (!wasRunning)
        return -1;
    return WIFEXITED(m_Status) ? WEXITSTATUS(m_Status) : 128 + WTERMSIG(m_Status);
}

bool ServiceProcess::WaitForOutput(const std::string& text, int seconds)
{
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline)
    {
        if (Output().find(text) != std::string::npos)
            return true;
        // The child may have printed the text and exited between the read above and this check, so
        // its output is read once more.
        if (!Running())
            return Output().find(text) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// After Stop the path names no process, the file does not open and the result is -1.
long ServiceProcess::StatusNumber(const char* field) const
{
    std::ifstream status("/proc/" + std::to_string(m_Pid) + "/status");
    const std::string head = std::string(field) + ":";
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(head, 0) == 0)
            return std::atol(line.c_str() + head.size());
    return -1;
}

int ServiceProcess::Threads() const
{
    return static_cast<int>(StatusNumber("Threads"));
}

// The error_code overloads keep a vanished process from throwing: a directory that cannot be
// opened gives a count of 0. The standard streams are counted too.
int ServiceProcess::Descriptors() const
{
    std::error_code ignored;
    int count = 0;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(m_Pid) + "/fd", ignored); it != fs::directory_iterator(); it.increment(ignored))
        ++count;
    return count;
}

// ---- The raw client -----------------------------------------------------------

struct RawClient::Tls
{
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    mbedtls_x509_crt authority;
    mbedtls_ssl_config config;
    mbedtls_ssl_context ssl;
    mbedtls_net_context net;
    bool open = false;
    // Each context is initialised here, so the destructor may free them even when Handshake stops
    // half-way.
    Tls()
    {
        mbedtls_entropy_init(&entropy);
        mbedtls_ctr_drbg_init(&drbg);
        mbedtls_x509_crt_init(&authority);
        mbedtls_ssl_config_init(&config);
        mbedtls_ssl_init(&ssl);
        mbedtls_net_init(&net);
    }
    ~Tls()
    {
        // Freed from user to used: ssl refers to the config, the config to authority and drbg, and
        // drbg to the entropy. `net` is left out because mbedtls_net_free would close the
        // descriptor, which belongs to RawClient.
        mbedtls_ssl_free(&ssl);
        mbedtls_ssl_config_free(&config);
        mbedtls_x509_crt_free(&authority);
        mbedtls_ctr_drbg_free(&drbg);
        mbedtls_entropy_free(&entropy);
    }
};

RawClient::RawClient() = default;

RawClient::~RawClient()
{
    delete m_Tls;
    if (m_Descriptor >= 0)
        close(m_Descriptor);
}

bool RawClient::Connect(uint16_t port, const std::string& source)
{
    m_Descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_Descriptor < 0)
        return false;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return bind(m_Descriptor, reinterpret_cast<sockaddr*>(&from), sizeof(from)) == 0 &&
           connect(m_Descriptor, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
}

bool RawClient::Handshake(const std::string& authority, int maxMinor)
{
    m_Tls = new Tls();
    Tls& t = *m_Tls;
    t.net.fd = m_Descriptor;
    // mbed TLS recognises PEM text only when the length includes the terminating null, hence
    // size() + 1.
    if (mbedtls_ctr_drbg_seed(&t.drbg, mbedtls_entropy_func, &t.entropy, nullptr, 0) != 0 ||
        mbedtls_x509_crt_parse(&t.authority, reinterpret_cast<const unsigned char*>(authority.c_str()), authority.size() + 1) != 0 ||
        mbedtls_ssl_config_defaults(&t.config, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM, MBEDTLS_SSL_PRESET_DEFAULT) != 0)
        return false;
    mbedtls_ssl_conf_authmode(&t.config, MBEDTLS_SSL_VERIFY_REQUIRED);
    mbedtls_ssl_conf_ca_chain(&t.config, &t.authority, nullptr);
    mbedtls_ssl_conf_rng(&t.config, mbedtls_ctr_drbg_random, &t.drbg);
    mbedtls_ssl_conf_min_version(&t.config, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_1);
    mbedtls_ssl_conf_max_version(&t.config, MBEDTLS_SSL_MAJOR_VERSION_3, maxMinor);
    // Together with mbedtls_net_recv_timeout this bounds each read to 15 seconds, so a silent peer
    // ends the handshake loop with an error instead of hanging the test.
    mbedtls_ssl_conf_read_timeout(&t.config, 15000);
    if (mbedtls_ssl_setup(&t.ssl, &t.config) != 0 || mbedtls_ssl_set_hostname(&t.ssl, "localhost") != 0)
        return false;
    mbedtls_ssl_set_bio(&t.ssl, &t.net, mbedtls_net_send, nullptr, mbedtls_net_recv_timeout);
    int result;
    while ((result = mbedtls_ssl_handshake(&t.ssl)) == MBEDTLS_ERR_SSL_WANT_READ || result == MBEDTLS_ERR_SSL_WANT_WRITE)
    {
    }
    t.open = result == 0;
    return t.open;
}

// Before Handshake the bytes go out in the clear in a single send, and a partial one counts as
// failure. MSG_NOSIGNAL turns a closed peer into an error where SIGPIPE would end the test
// process.
bool RawClient::Send(const std::string& bytes)
{
    if (m_Tls == nullptr)
        return send(m_Descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    size_t at = 0;
    while (at < bytes.size())
    {
        const int sent = mbedtls_ssl_write(&m_Tls->ssl, reinterpret_cast<const unsigned char*>(bytes.data()) + at, bytes.size() - at);
        // `at` is unchanged, so the retry passes the same data again, as mbed TLS requires.
        if (sent == MBEDTLS_ERR_SSL_WANT_WRITE || sent == MBEDTLS_ERR_SSL_WANT_READ)
            continue;
        if (sent <= 0)
            return false;
        at += static_cast<size_t>(sent);
    }
    return true;
}

// Reads the socket beneath TLS and throws the bytes away, so ReadAll cannot follow on the same
// connection. An end of stream or an error such as a reset counts as closed; pending data,
// time-outs and interrupts go round again.
bool RawClient::ClosedWithin(int milliseconds)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd wanted{m_Descriptor, POLLIN, 0};
        if (poll(&wanted, 1, static_cast<int>(left)) <= 0)
            continue;
        char byte[4096];
        const ssize_t got = recv(m_Descriptor, byte, sizeof(byte), MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            return true;
    }
}

// The limit applies to each read and starts anew whenever data comes. It has to be above 0, which
// mbed TLS takes as no time-out at all. Time-out, close and error alike return what has arrived so
// far.
std::string RawClient::ReadAll(int milliseconds)
{
    std::string out;
    if (m_Tls == nullptr)
        return out;
    mbedtls_ssl_conf_read_timeout(&m_Tls->config, static_cast<uint32_t>(milliseconds));
    unsigned char chunk[4096];
    for (;;)
    {
        const int got = mbedtls_ssl_read(&m_Tls->ssl, chunk, sizeof(chunk));
        if (got == MBEDTLS_ERR_SSL_WANT_READ || got == MBEDTLS_ERR_SSL_WANT_WRITE)
            continue;
        if (got <= 0)
            return out;
        out.append(reinterpret_cast<char*>(chunk), static_cast<size_t>(got));
    }
}

// ---- The rating exchange -------------------------------------------------------

RatingExchange::RatingExchange(const ServiceProcess& service, std::string tag) : m_Service(service), m_Tag(std::move(tag)) {}

RatingExchange::~RatingExchange()
{
    // Destroying a joinable std::thread ends the program, so an exchange nobody finished is joined
    // here.
    if (m_Thread.joinable())
        m_Thread.join();
}

void RatingExchange::Start()
{
    // m_Result is written on the thread and read in Finish after the join, which orders the two
    // without a lock. The service has to outlive the exchange, as only a reference to it is held.
    m_Thread = std::thread([this] { m_Result = Run(); });
}

std::string RatingExchange::Finish()
{
    if (m_Thread.joinable())
        m_Thread.join();
    return m_Result;
}

// `problem` keeps the first failure and becomes the result. The tag has to be new to the service,
// since registering a taken name already counts as a failure.
std::string RatingExchange::Run()
{
    CURL* handle = curl_easy_init();
    std::string problem;
    auto call = [&](const std::string& path, const std::string& body, const std::string& session) {
        // After the first failure the rest is not tried: it would only wait out its time-outs.
        if (!problem.empty())
            return std::string();
        std::vector<std::string> headers;
        if (!session.empty())
            headers.push_back("X-Backend-Session: " + session);
        const HttpsReply reply = Post(handle, m_Service.Url(path), m_Service.Authority(), body, headers, true);
        // Success is recognised by the capitalised Code; error answers spell it in lower case.
        if (problem.empty() && (!reply.error.empty() || reply.body.find("\"Code\":200") == std::string::npos))
            problem = path + ": " + (reply.error.empty() ? reply.body : reply.error);
        return reply.body;
    };
    const std::string winner = m_Tag + "w", loser = m_Tag + "l";
    std::string sessions[2];
    const std::string names[2] = {winner, loser};
    for (int i = 0; i < 2; ++i)
    {
        call("/Client/RegisterAccount", "{\"username\":\"" + names[i] + "\",\"password\":\"exchange-1\",\"titleId\":\"SEDGE\"}", "");
        sessions[i] = Member(call("/Client/SignInWithPassword",
                                  "{\"username\":\"" + names[i] + "\",\"password\":\"exchange-1\",\"titleId\":\"SEDGE\"}", ""),
                             "sessionKey");
    }
    // Outcome 0 says won and 1 says lost. Both reports have to agree before the match counts, so
    // neither of these calls can be left out.
    call("/Client/ReportMatchResult", "{\"opponent\":\"" + loser + "\",\"outcome\":0}", sessions[0]);
    call("/Client/ReportMatchResult", "{\"opponent\":\"" + winner + "\",\"outcome\":1}", sessions[1]);
    const long long expected[2] = {110, 90};
    for (int i = 0; i < 2 && problem.empty(); ++i)
    {
        const std::string stats = call("/Client/QueryStats", "{\"names\":[\"rating\"]}", sessions[i]);
        if (problem.empty() && NumberMember(stats, "value") != expected[i])
            problem = names[i] + "'s rating is not " + std::to_string(expected[i]) + ": " + stats;
    }
    curl_easy_cleanup(handle);
    return problem;
}
}
