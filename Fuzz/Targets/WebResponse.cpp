// Web responses as the native request meets them: the input is every byte a
// server of ours on 127.0.0.1 sends back (status line, headers, a body by length,
// chunked or until the close), read by one hop of the transport into the
// engine's buffer download handler. The hop always ends; a response it accepts
// as complete with one plain Content-Length and no transfer coding delivers
// exactly that many body bytes, unless it is a redirect, whose body is dropped.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "Classes/Tests/WaitingHopOwner.h"
#include "Classes/WebRequestDelegate.h"
#include "Fuzz/FuzzTarget.h"
#include "Modules/SedgeWebRequest/TransportiPhone.h"
#include "Modules/SedgeWebRequest/WebRequestHandlers.h"

namespace
{
// Answers every connection with the current response, then closes it.
class ResponseServer
{
public:
    ResponseServer()
    {
        m_Listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_Listen < 0 || bind(m_Listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_Listen, 16) != 0 ||
            getsockname(m_Listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_Port = ntohs(address.sin_port);
        std::thread([this] { Serve(); }).detach();
    }
    int Port() const { return m_Port; }
    void SetResponse(const uint8_t* data, size_t size)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Response.assign(reinterpret_cast<const char*>(data), size);
    }

private:
    void Serve()
    {
        for (;;)
        {
            const int client = accept4(m_Listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            // The request: up to the blank line, 64 KB or a second.
            std::string request;
            char buffer[4096];
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 && std::chrono::steady_clock::now() < until)
            {
                pollfd readable{ client, POLLIN, 0 };
                if (poll(&readable, 1, 100) <= 0)
                    continue;
                const ssize_t n = recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, size_t(n));
            }
            std::string response;
            {
                std::lock_guard<std::mutex> lock(m_Lock);
                response = m_Response;
            }
            for (size_t sent = 0; sent < response.size();)
            {
                const ssize_t n = send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += size_t(n);
            }
            shutdown(client, SHUT_RDWR);
            close(client);
        }
    }

    int m_Listen = -1;
    int m_Port = 0;
    std::mutex m_Lock;
    std::string m_Response;
};

ResponseServer& Server()
{
    static ResponseServer* s_Server = [] {
        // A response that stops sending ends its hop soon.
        SedgeSetWebRequestStallSeconds(2);
        return new ResponseServer();
    }();
    return *s_Server;
}

bool SameName(const std::string& a, const char* b)
{
    return a.size() == std::strlen(b) && strncasecmp(a.c_str(), b, a.size()) == 0;
}
} // namespace

SEDGE_FUZZ_INIT(WebResponse)
{
    Server();
}

SEDGE_FUZZ_TARGET(WebResponse)
{
    ResponseServer& server = Server();
    if (server.Port() == 0)
        return 0;
    server.SetResponse(data, size);
    DownloadHandlerBuffer* download = new DownloadHandlerBuffer();
    StatusHelper response;
    WaitingHopOwner owner;
    SedgeWebRequestError error = kWebErrorUnknown;
    {
        TransportiPhone transport;
        TransportRequest hop;
        hop.url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/response";
        hop.downloadHandler = download;
        hop.response = &response;
        hop.request = &owner;
        if (transport.Perform(hop) == kWebErrorOK && !owner.Wait(error, std::chrono::seconds(20)))
            __builtin_trap(); // a hop that never ends
    }
    // A redirect's hop ends at its headers: its body is not the download's.
    if (error == kWebErrorOK && response.statusCode >= 200 && response.statusCode != 204 && response.statusCode != 304 &&
        !IsRedirectResponse(response))
    {
        int lengths = 0;
        bool coded = false;
        std::string declared;
        for (const auto& field : response.headers.GetHeaders())
        {
            if (SameName(field.first, "Content-Length"))
            {
                ++lengths;
                declared = field.second;
            }
            coded = coded || SameName(field.first, "Transfer-Encoding");
        }
        if (lengths == 1 && !coded && !declared.empty() && declared.size() < 12 &&
            declared.find_first_not_of("0123456789") == std::string::npos && download->GetDataLength() != std::stoull(declared))
            __builtin_trap();
    }
    download->Release();
    return 0;
}

SEDGE_FUZZ_SEEDS(WebResponse)
{
    const std::string seeds[][2] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 11\r\n\r\nhello world"},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: 1\r\n\r\n"},
        {"until-close", "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n\x01\x02\x03\x04"},
        {"short-body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this"},
        {"redirect", "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n"},
        {"not-found", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found"},
        {"continue-then-ok", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
        {"no-status-line", "hello\r\n\r\n"},
    };
    for (const auto& seed : seeds)
        write(seed[0].c_str(), seed[1].data(), seed[1].size());
}
