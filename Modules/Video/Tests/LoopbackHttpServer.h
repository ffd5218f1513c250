/*
 * Serves one fixed body over real sockets, so that a client can be tested against good and bad
 * answers without a network. The constructor binds and listens before it starts the accepting
 * thread, so a URL can be used as soon as Started() is true. That thread hands each connection to
 * a thread of its own, which reads the request head, answers by path and closes. The destructor
 * raises the stop flag, wakes the accepting thread and joins them all.
 */
#pragma once
// A small HTTP server for the video tests, inside the test process.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// HTTP on 127.0.0.1, a thread per connection: the path picks the answer.
class LoopbackHttpServer
{
public:
    explicit LoopbackHttpServer(std::vector<uint8_t> body) : m_Body(std::move(body))
    {
        m_Socket = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays zero, so the system picks a free one; getsockname then writes it back
        // into the address. On failure m_Port remains 0, which Started() reports.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(m_Socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(m_Socket, 8) != 0 ||
            ::getsockname(m_Socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_Port = ntohs(address.sin_port);
        m_Thread = std::thread([this] { Serve(); });
    }
    ~LoopbackHttpServer()
    {
        // Set first, so that a stalled answer ends at its next 10 ms step instead of holding up
        // the joins below.
        m_Stop = true;
        ::shutdown(m_Socket, SHUT_RDWR);
        ::close(m_Socket);
        if (m_Thread.joinable())
            m_Thread.join();
        // Safe to walk only now: Serve() is the one place that adds to the list, and its thread
        // has ended.
        for (std::thread& t : m_Clients)
            t.join();
    }
    std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(m_Port) + path; }
    bool Started() const { return m_Port != 0; }

private:
    void Serve()
    {
        while (!m_Stop)
        {
            // Blocks until a client connects or the destructor shuts the socket down, which makes
            // it fail and ends the loop.
            const int client = ::accept(m_Socket, nullptr, nullptr);
            if (client < 0)
                return;
            m_Clients.emplace_back([this, client] { Answer(client); });
        }
    }
    void Answer(int client)
    {
        {
            std::string request;
            char buffer[2048];
            // The blank line ending the head may arrive split over several reads, so the search
            // runs over all the text so far.
            while (request.find("\r\n\r\n") == std::string::npos)
            {
                const ssize_t got = ::recv(client, buffer, sizeof(buffer), 0);
                if (got <= 0)
                    break;
                request.append(buffer, size_t(got));
            }
            // The extension is the client's business (it picks the media kind): "/clip.webm" is "/clip".
            std::string path = request.size() > 4 ? request.substr(4, request.find(' ', 4) - 4) : std::string();
            // A path without a dot is kept whole, as find then gives npos.
            path = path.substr(0, path.find('.'));
            const std::string whole = "HTTP/1.1 200 OK\r\nContent-Type: video/webm\r\nConnection: close\r\nContent-Length: " +
                std::to_string(m_Body.size()) + "\r\n\r\n";
            if (path == "/clip")
            {
                Send(client, whole);
                Send(client, std::string(m_Body.begin(), m_Body.end()));
            }
            else if (path == "/cut")
            {
                // The announced length, then half the body and the end of the connection.
                Send(client, whole);
                Send(client, std::string(m_Body.begin(), m_Body.begin() + long(m_Body.size() / 2)));
            }
            else if (path == "/stall")
            {
                Send(client, whole);
                Send(client, std::string(m_Body.begin(), m_Body.begin() + 100));
                // Holds the connection open for up to 300 * 10 ms = 3 s, so a client must give up
                // by its own time-out.
                for (int i = 0; i < 300 && !m_Stop; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            else
                Send(client, "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 9\r\n\r\nnot found");
            ::close(client);
        }
    }
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that has
    // hung up into an error return; a SIGPIPE would end the test process.
    static void Send(int client, const std::string& data)
    {
        size_t sent = 0;
        while (sent < data.size())
        {
            const ssize_t n = ::send(client, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += size_t(n);
        }
    }

    std::vector<uint8_t> m_Body;
    int m_Socket = -1;
    uint16_t m_Port = 0;
    std::atomic<bool> m_Stop {false};
    std::thread m_Thread;
    std::vector<std::thread> m_Clients;
};
