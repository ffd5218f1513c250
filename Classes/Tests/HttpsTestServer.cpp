/*
 * Answers HTTPS requests inside the test process with certificates made once and shared by every
 * server in it. The constructor picks an identity, opens the listening socket and starts the
 * accepting thread, which gives each connection its own thread running Serve. Serve opens the TLS
 * session and hands it to Answer, which reads one request head and replies by its path. Handlers
 * that need the request body call ReadBody, which starts from the bytes that arrived together with
 * the head. m_Lock covers the raw response and the lists the threads share, and m_Stopping ends
 * the handlers that wait or send without end.
 */
#include "Classes/Tests/HttpsTestServer.h"
#include "Classes/Tests/TestCertificates.h"
#include "Network/TlsServer/TlsServerConnection.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/ecp.h>
#include <mbedtls/entropy.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/oid.h>
#include <mbedtls/pk.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <strings.h>

namespace
{
using TestCertificates::Key;
using TestCertificates::MakeCertificate;
using TestCertificates::Random;

// An identity's certificate and key share an index, and that index is the numeric value of
// HttpsTestServer::Identity, so the arrays and the enum must keep the same order and length.
struct Pki
{
    std::string caPem;
    std::string identityPem[4];
    std::string identityKeyPem[4];
};

const Pki& TestPki()
{
    // A function-local static is built once even when several threads arrive together. All servers
    // therefore share one CA, and the PEM from TrustedCaPem matches whichever server a test
    // starts.
    static const Pki pki = [] {
        Random random;
        // The rogue CA exists only as a signing key: no certificate for it is stored, so a client
        // that trusts caPem finds no issuer for the fourth identity.
        Key ca(random), rogueCa(random);
        Pki made;
        made.caPem = MakeCertificate(random, ca, ca, "Sedge Test CA", "Sedge Test CA", "20200101000000", "20491231235959", true, 1);
        // Rows follow the Identity enum: valid, expired in 2011, made for another host, signed by
        // the rogue key. Each bad row differs from the first in one respect, so a refused
        // connection points to a single cause.
        struct
        {
            const char* host;
            const char* from;
            const char* to;
            bool rogue;
        } identities[4] = {
            {"localhost", "20200101000000", "20491231235959", false},
            {"localhost", "20100101000000", "20110101000000", false},
            {"wrong.example", "20200101000000", "20491231235959", false},
            {"localhost", "20200101000000", "20491231235959", true},
        };
        for (int i = 0; i < 4; ++i)
        {
            Key key(random);
            Key& issuer = identities[i].rogue ? rogueCa : ca;
            made.identityPem[i] = MakeCertificate(random, key, issuer, identities[i].host,
                identities[i].rogue ? "Rogue CA" : "Sedge Test CA", identities[i].from, identities[i].to, false, 10 + i);
            made.identityKeyPem[i] = key.Pem();
        }
        return made;
    }();
    return pki;
}

// Turns the bool of WriteAll into 0 for success and -1 for failure; callers compare with 0.
int SendAll(mbedtls_ssl_context* ssl, const void* data, size_t size)
{
    return TlsServer::WriteAll(ssl, data, size) ? 0 : -1;
}

int SendText(mbedtls_ssl_context* ssl, const std::string& text)
{
    return SendAll(ssl, text.data(), text.size());
}

// Takes the running hash and returns the new one, so a body hashed in pieces gives the same result
// as one hashed whole. The product wraps modulo 2^64, and a size of 0 returns the hash unchanged.
uint64_t Fnv1a(uint64_t hash, const unsigned char* data, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 1099511628211ull;
    return hash;
}

// Finds a header without regard to case and returns its value without leading spaces. The first
// match wins, and a missing header gives the same empty string as an empty one.
std::string HeaderValue(const std::string& head, const char* name)
{
    // The leading line break ties the match to the start of a line, so "Length" does not match
    // inside "Content-Length", and the request line itself is never taken for a header.
    const std::string key = std::string("\r\n") + name + ":";
    for (size_t at = 0; at + key.size() <= head.size(); ++at)
    {
        if (strncasecmp(head.c_str() + at, key.c_str(), key.size()) != 0)
            continue;
        size_t start = at + key.size();
        while (start < head.size() && head[start] == ' ')
            ++start;
        const size_t end = head.find("\r\n", start);
        return head.substr(start, end - start);
    }
    return "";
}
}

const std::string& HttpsTestServer::TrustedCaPem()
{
    return TestPki().caPem;
}

// If listening fails the constructor returns without a thread and m_Listen stays negative, which
// is what Started reports; it does not throw for this. The thread starts last, when the members it
// reads are set.
HttpsTestServer::HttpsTestServer(Identity identity)
{
    const Pki& pki = TestPki();
    const int index = static_cast<int>(identity);
    m_CertificatePem = pki.identityPem[index];
    m_KeyPem = pki.identityKeyPem[index];

    mbedtls_x509_crt parsed;
    mbedtls_x509_crt_init(&parsed);
    // mbed TLS wants the terminating zero counted in the length of PEM input, hence the + 1. If
    // parsing fails, m_CertificateDer stays empty.
    if (mbedtls_x509_crt_parse(&parsed, reinterpret_cast<const unsigned char*>(m_CertificatePem.c_str()), m_CertificatePem.size() + 1) == 0)
        m_CertificateDer.assign(parsed.raw.p, parsed.raw.p + parsed.raw.len);
    mbedtls_x509_crt_free(&parsed);

    uint16_t port = 0;
    std::string error;
    m_Listen = TlsServer::ListenOnLoopback(0, 64, port, error);
    if (m_Listen < 0)
        return;
    m_Port = port;
    m_Acceptor = std::thread([this] { AcceptLoop(); });
}

// Stops in a fixed order: raise the flag, wake and join the acceptor, shut down the open
// connections, join their threads, then close the listening socket. Joining the acceptor first
// means no connection can be added while the lists are walked.
HttpsTestServer::~HttpsTestServer()
{
    m_Stopping.store(true);
    // shutdown wakes the blocked accept4 but keeps the descriptor number taken; closing here could
    // let the number be reused while the acceptor still holds it.
    if (m_Listen >= 0)
        shutdown(m_Listen, SHUT_RDWR);
    if (m_Acceptor.joinable())
        m_Acceptor.join();
    {
        // The lock is released before the joins below, because Serve takes it to clear its entry
        // and would otherwise deadlock with this thread. Entries already set to -1 just make
        // shutdown fail without effect.
        std::lock_guard<std::mutex> lock(m_Lock);
        for (int descriptor : m_Descriptors)
            shutdown(descriptor, SHUT_RDWR);
    }
    for (std::thread& connection : m_Connections)
        connection.join();
    if (m_Listen >= 0)
        close(m_Listen);
}

// Uses the name localhost, not an address, since that is the name in the certificates. The path
// must bring its own leading slash.
std::string HttpsTestServer::Url(const std::string& path) const
{
    return "https://localhost:" + std::to_string(m_Port) + path;
}

void HttpsTestServer::AcceptLoop()
{
    while (!m_Stopping.load())
    {
        const int descriptor = accept4(m_Listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (descriptor < 0)
        {
            // An interrupted call or a client that gave up before being accepted is no reason to
            // stop; other errors end the loop, including the one caused by the destructor's
            // shutdown.
            if (m_Stopping.load() || (errno != EINTR && errno != ECONNABORTED))
                return;
            continue;
        }
        // Held over both lists, so the descriptor is recorded before its thread can clear it.
        // Finished threads stay in m_Connections until the destructor joins them.
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Descriptors.push_back(descriptor);
        m_Connections.emplace_back([this, descriptor] { Serve(descriptor); });
    }
}

void HttpsTestServer::Serve(int descriptor)
{
    // Everything per connection; the session says goodbye before the socket closes.
    {
        // Each connection has its own generator, so threads share no random state. It is declared
        // before the connection and so outlives it, as the session uses random.drbg.
        Random random;
        TlsServer::Connection connection;
        if (connection.Open(descriptor, m_CertificatePem, m_KeyPem, random.drbg, 0))
            Answer(*connection.Ssl());
    }
    {
        // The entry is cleared before close: once closed, the number can be given to a new socket,
        // and the destructor would then shut down the wrong one.
        std::lock_guard<std::mutex> lock(m_Lock);
        for (int& open : m_Descriptors)
            if (open == descriptor)
                open = -1;
    }
    close(descriptor);
}

void HttpsTestServer::Answer(mbedtls_ssl_context& ssl)
{
    bool ready = true;
    std::string head;
    std::string rest;
    if (ready)
    {
        unsigned char buffer[4096];
        // The size is tested before each read of up to 4096 bytes, so a head can pass 65536 by a
        // little. If the blank line has not come by then, the request gets no answer.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536)
        {
            const int got = mbedtls_ssl_read(&ssl, buffer, sizeof(buffer));
            if (got == MBEDTLS_ERR_SSL_WANT_READ)
                continue;
            if (got <= 0)
            {
                ready = false;
                break;
            }
            head.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(got));
        }
        const size_t end = head.find("\r\n\r\n");
        if (end == std::string::npos)
            ready = false;
        else
        {
            // Bytes after the blank line already belong to the body. The head keeps its last line
            // break, which HeaderValue needs to end the last value. With the blank line found at
            // 20, head keeps 22 bytes and rest starts at 24.
            rest = head.substr(end + 4);
            head.resize(end + 2);
        }
    }

    if (ready)
    {
        // For "GET /bytes/3 HTTP/1.1" the spaces are at 3 and 12, so the path is the 8 characters
        // from 4. Without spaces the sums wrap around and the whole head becomes the path, without
        // an exception.
        const size_t space = head.find(' ');
        const size_t space2 = head.find(' ', space + 1);
        const std::string method = head.substr(0, space);
        const std::string path = head.substr(space + 1, space2 - space - 1);
        const bool isHead = method == "HEAD";
        // The request body (by length or chunked): its size and FNV-1a hash.
        auto ReadBody = [&](uint64_t& outCount, uint64_t& outHash) {
            uint64_t count = 0;
            uint64_t hash = 1469598103934665603ull;
            std::string data = rest;
            const bool chunked = strcasecmp(HeaderValue(head, "Transfer-Encoding").c_str(), "chunked") == 0;
            const std::string lengthText = HeaderValue(head, "Content-Length");
            unsigned long long wanted = lengthText.empty() ? 0 : std::strtoull(lengthText.c_str(), nullptr, 10);
            unsigned char buffer[16384];
            bool good = true;
            // Returns true on WANT_READ although nothing was added, so callers must test their own
            // condition again and not assume new data. False means the peer closed or the read
            // failed.
            auto fill = [&]() {
                const int got = mbedtls_ssl_read(&ssl, buffer, sizeof(buffer));
                if (got == MBEDTLS_ERR_SSL_WANT_READ)
                    return true;
                if (got <= 0)
                    return false;
                data.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(got));
                return true;
            };
            if (chunked)
            {
                for (;;)
                {
                    size_t line;
                    while (good && (line = data.find("\r\n")) == std::string::npos)
                        good = fill();
                    if (!good)
                        break;
                    // Parsing stops at the first character that is no hex digit, so the line break
                    // or a chunk extension ends the number.
                    const unsigned long long size = std::strtoull(data.c_str(), nullptr, 16);
                    data.erase(0, line + 2);
                    // Waits for the chunk and its closing line break. For "3\r\nabc\r\n0\r\n\r\n"
                    // it drops 3 bytes, waits for 5, hashes "abc", then reads size 0, takes the
                    // final line break and stops.
                    while (good && data.size() < size + 2)
                        good = fill();
                    if (!good)
                        break;
                    hash = Fnv1a(hash, reinterpret_cast<const unsigned char*>(data.data()), size);
                    count += size;
                    data.erase(0, size + 2);
                    if (size == 0)
                        break;
                }
            }
            else
            {
                while (good)
                {
                    // Never takes more than the declared length; surplus bytes are dropped by the
                    // clear. With 5 wanted and "abc" in hand it takes 3 and reads on for 2.
                    const size_t take = static_cast<size_t>(std::min<unsigned long long>(data.size(), wanted - count));
                    hash = Fnv1a(hash, reinterpret_cast<const unsigned char*>(data.data()), take);
                    count += take;
                    data.clear();
                    // Tested before reading more, so a request without a body, where wanted is 0,
                    // returns at once and does not wait for bytes the client will never send.
                    if (count >= wanted)
                        break;
                    good = fill();
                }
            }
            // Both results are set even after a failure, when they describe the part that was
            // read.
            outCount = count;
            outHash = hash;
            return good;
        };
        if (path.rfind("/bytes/", 0) == 0)
        {
            const unsigned long long count = std::strtoull(path.c_str() + 7, nullptr, 10);
            if (SendText(&ssl, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(count) + "\r\nConnection: close\r\n\r\n") == 0 && !isHead)
            {
                // 16384 is a multiple of 256, so every piece begins at byte value 0 and the
                // pattern runs on unbroken. 20000 bytes go out as 16384 and then 3616.
                static const std::vector<unsigned char> pattern = [] {
                    std::vector<unsigned char> bytes(16384);
                    for (size_t i = 0; i < bytes.size(); ++i)
                        bytes[i] = static_cast<unsigned char>(i & 0xFF);
                    return bytes;
                }();
                unsigned long long left = count;
                while (left > 0)
                {
                    const size_t piece = static_cast<size_t>(std::min<unsigned long long>(left, pattern.size()));
                    if (SendAll(&ssl, pattern.data(), piece) != 0)
                        break;
                    left -= piece;
                }
            }
        }
        else if (path.rfind("/chunked/", 0) == 0)
        {
            // "/chunked/<n>/<size>": n pattern bytes as chunks of at most `size` bytes.
            const unsigned long long count = std::strtoull(path.c_str() + 9, nullptr, 10);
            const size_t slash = path.find('/', 9);
            // A size of 0 would make every piece empty and the loop below endless, so 1 is the
            // least.
            const unsigned long long size = std::max<unsigned long long>(1, slash == std::string::npos ? 1 : std::strtoull(path.c_str() + slash + 1, nullptr, 10));
            if (SendText(&ssl, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n") == 0 && !isHead)
            {
                std::string chunk;
                unsigned long long sent = 0;
                bool good = true;
                while (good && sent < count)
                {
                    // "/chunked/10/4" gives chunks of 4, 4 and 2. The size line is in hex, so 16
                    // bytes are announced as "10", and adding sent to the index carries the
                    // pattern across chunks.
                    const unsigned long long piece = std::min(size, count - sent);
                    char line[32];
                    std::snprintf(line, sizeof(line), "%llx\r\n", piece);
                    chunk = line;
                    for (unsigned long long i = 0; i < piece; ++i)
                        chunk.push_back(static_cast<char>((sent + i) & 0xFF));
                    chunk += "\r\n";
                    good = SendText(&ssl, chunk) == 0;
                    sent += piece;
                }
                // The closing chunk goes out only after every piece was sent; for a count of 0 it
                // is the whole body.
                if (good)
                    SendText(&ssl, "0\r\n\r\n");
            }
        }
        else if (path.rfind("/slow/", 0) == 0)
        {
            // "/slow/<n>/<ms>": n pattern bytes with their length, in ten pieces,
            // each after a pause of `ms` milliseconds.
            const unsigned long long count = std::strtoull(path.c_str() + 6, nullptr, 10);
            const size_t slash = path.find('/', 6);
            const int pause = slash == std::string::npos ? 0 : std::atoi(path.c_str() + slash + 1);
            if (SendText(&ssl, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(count) + "\r\nConnection: close\r\n\r\n") == 0 && !isHead)
            {
                // Rounded up, so there are never more than ten pieces: 95 bytes give nine of 10
                // and one of 5, while 25 give eight of 3 and one of 1.
                const unsigned long long step = std::max<unsigned long long>(1, (count + 9) / 10);
                unsigned long long sent = 0;
                bool good = true;
                while (good && sent < count)
                {
                    // The pause in short naps, so a stopping server is not held up.
                    for (int waited = 0; waited < pause && !m_Stopping.load(); waited += 10)
                    {
                        // poll ignores a negative descriptor, so this is only a sleep. A pause of
                        // 25 becomes naps of 10, 10 and 5.
                        pollfd none{-1, 0, 0};
                        poll(&none, 1, std::min(10, pause - waited));
                    }
                    // Leaves the body shorter than its declared length, which the client sees as a
                    // cut-off answer.
                    if (m_Stopping.load())
                        break;
                    const unsigned long long piece = std::min(step, count - sent);
                    std::string bytes;
                    for (unsigned long long i = 0; i < piece; ++i)
                        bytes.push_back(static_cast<char>((sent + i) & 0xFF));
                    good = SendText(&ssl, bytes) == 0;
                    sent += piece;
                }
            }
        }
        else if (path == "/redirect")
            SendText(&ssl, "HTTP/1.1 302 Found\r\nLocation: /bytes/10\r\nX-Hop: first\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved");
        else if (path == "/upload")
        {
            uint64_t count = 0, hash = 0;
            if (ReadBody(count, hash))
            {
                char body[64];
                std::snprintf(body, sizeof(body), "%llu %016llx", static_cast<unsigned long long>(count), static_cast<unsigned long long>(hash));
                SendText(&ssl, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(std::strlen(body)) + "\r\nConnection: close\r\n\r\n" + body);
            }
        }
        else if (path.rfind("/to/", 0) == 0)
        {
            // "/to/<code>/<n>": n redirects of that code, then the method and body seen.
            const int code = std::atoi(path.c_str() + 4);
            const size_t slash = path.find('/', 4);
            const int left = slash == std::string::npos ? 0 : std::atoi(path.c_str() + slash + 1);
            uint64_t count = 0, hash = 0;
            if (ReadBody(count, hash))
            {
                // A 300 without Location gives the client nowhere to go, so the chain ends at the
                // first answer. Other codes count down: /to/302/2 leads to /to/302/1, then
                // /to/302/0, which answers 200.
                if (left > 0 && code == 300)
                    SendText(&ssl, "HTTP/1.1 300 Multiple Choices\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                else if (left > 0)
                    SendText(&ssl, "HTTP/1.1 " + std::to_string(code) + " Moved\r\nLocation: /to/" + std::to_string(code) + "/" +
                        std::to_string(left - 1) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                else
                {
                    char body[96];
                    // A very long method is cut to fit the buffer; the length below is taken from
                    // the finished text, so header and body still agree.
                    std::snprintf(body, sizeof(body), "%s %llu %016llx", method.c_str(), static_cast<unsigned long long>(count),
                        static_cast<unsigned long long>(hash));
                    SendText(&ssl, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(std::strlen(body)) +
                        "\r\nConnection: close\r\n\r\n" + body);
                }
            }
        }
        else if (path.rfind("/go/", 0) == 0 && path.find('/', 4) != std::string::npos)
        {
            // "/go/<code>/<target>": one redirect of that code to the target as written.
            const size_t slash = path.find('/', 4);
            uint64_t count = 0, hash = 0;
            // For "/go/307//bytes/3" the code is "307" and the target "/bytes/3". The second slash
            // belongs to the target, which may also be a full URL.
            if (ReadBody(count, hash))
                SendText(&ssl, "HTTP/1.1 " + path.substr(4, slash - 4) + " Moved\r\nLocation: " + path.substr(slash + 1) +
                    "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        }
        else if (path == "/stall")
        {
            // Sends nothing and keeps the connection open until the server stops, even if the
            // client has left; the flag is looked at every 50 ms.
            while (!m_Stopping.load())
            {
                pollfd none{-1, 0, 0};
                poll(&none, 1, 50);
            }
        }
        else if (path.rfind("/endless", 0) == 0)
        {
            uint64_t count = 0, hash = 0;
            ReadBody(count, hash);
            // Chunks of pattern bytes until the client stops taking them (or hangs up), never a last one.
            if (SendText(&ssl, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n") == 0 && !isHead)
            {
                // The hex size must equal the loop bound below, 0x4000 or 16384 bytes; otherwise
                // the client would lose track of where chunks begin.
                std::string chunk = "4000\r\n";
                for (int i = 0; i < 0x4000; ++i)
                    chunk.push_back(static_cast<char>(i & 0xFF));
                chunk += "\r\n";
                while (!m_Stopping.load() && SendText(&ssl, chunk) == 0)
                {
                }
            }
        }
        else if (path == "/nolength")
        {
            // With neither a length nor chunks, only the close of the connection marks the end of
            // the body.
            SendText(&ssl, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nabcdef");
        }
        else if (path == "/huge")
            SendText(&ssl, "HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\nConnection: close\r\n\r\n");
        else if (path == "/missing")
            SendText(&ssl, "HTTP/1.1 404 Not Found\r\nContent-Length: 7\r\nConnection: close\r\n\r\nmissing");
        else if (path.rfind("/raw", 0) == 0)
        {
            // The request's body read first: a close with it unread would reset the connection under the answer.
            uint64_t count = 0, hash = 0;
            ReadBody(count, hash);
            std::string raw;
            {
                // Copied under the lock and sent after its release, so a slow client cannot hold
                // up SetRawResponse, the acceptor or the destructor.
                std::lock_guard<std::mutex> lock(m_Lock);
                raw = m_Raw;
            }
            SendText(&ssl, raw);
        }
        else if (path == "/echo")
            SendText(&ssl, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(head.size()) + "\r\nConnection: close\r\n\r\n" + head);
        else
            SendText(&ssl, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
}
