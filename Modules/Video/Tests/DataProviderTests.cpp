// Video data providers: file windows, memory windows, and web downloads from a
// loopback HTTP server of the test's own (whole, cut short, stalled, refused),
// then a clip opened by URL through the media.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Modules/SedgeWebRequest/SedgeWebRequest.h"
#include "Modules/Video/Public/Base/VideoDataProvider.h"
#include "Modules/Video/Public/Media/VP8/WebMVP8Media.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Tools/VideoClips/VideoClipWriter.h"

namespace
{
// HTTP on 127.0.0.1, a thread per connection: the path picks the answer.
class LoopbackHttpServer
{
public:
    explicit LoopbackHttpServer(std::vector<uint8_t> body) : m_Body(std::move(body))
    {
        m_Socket = ::socket(AF_INET, SOCK_STREAM, 0);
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
        m_Stop = true;
        ::shutdown(m_Socket, SHUT_RDWR);
        ::close(m_Socket);
        if (m_Thread.joinable())
            m_Thread.join();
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
            while (request.find("\r\n\r\n") == std::string::npos)
            {
                const ssize_t got = ::recv(client, buffer, sizeof(buffer), 0);
                if (got <= 0)
                    break;
                request.append(buffer, size_t(got));
            }
            const std::string path = request.substr(4, request.find(' ', 4) - 4);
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
                for (int i = 0; i < 300 && !m_Stop; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            else
                Send(client, "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 9\r\n\r\nnot found");
            ::close(client);
        }
    }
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

std::vector<uint8_t> SmallClip()
{
    VideoClipFormat format;
    format.width = 32;
    format.height = 18;
    format.frames = 6;
    return WriteWebMClip(format, [&](int32_t frame, uint8_t* rgb) { std::fill(rgb, rgb + 32 * 18 * 3, uint8_t(frame * 30)); });
}

std::string WriteThousandBytes()
{
    const std::string path = ::testing::TempDir() + "videodata_" + std::to_string(getpid()) + ".bin";
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i % 251);
    EXPECT_TRUE(WriteBytesToFile(path, bytes));
    return path;
}
} // namespace

TEST(VideoDataProviderTest, FileAndMemoryWindows)
{
    const std::string path = WriteThousandBytes();
    VideoDataFileProvider file;
    VideoDataMemProvider memory;
    for (VideoDataProvider* p : {static_cast<VideoDataProvider*>(&file), static_cast<VideoDataProvider*>(&memory)})
    {
        ASSERT_TRUE(p->Init(path.c_str(), 100, 0));
        EXPECT_EQ(p->GetSize(), 900u);
        uint8_t buffer[32] = {};
        EXPECT_EQ(p->ReadAt(890, 20, buffer), 10u);
        EXPECT_EQ(buffer[0], uint8_t(990 % 251));
        EXPECT_EQ(p->ReadAt(900, 1, buffer), 0u);
        EXPECT_TRUE(p->Seek(5000));
        EXPECT_EQ(p->GetPosition(), 900u);
        EXPECT_TRUE(p->Seek(0));
        EXPECT_EQ(p->Read(4, buffer), 4u);
        EXPECT_EQ(buffer[0], 100);
        EXPECT_EQ(p->GetPosition(), 4u);

        ASSERT_TRUE(p->Init(path.c_str(), 10, 50));
        EXPECT_EQ(p->GetSize(), 50u);
        EXPECT_EQ(p->ReadAt(45, 20, buffer), 5u);
        ASSERT_TRUE(p->Init(path.c_str(), 5000, 0));
        EXPECT_EQ(p->GetSize(), 0u);
        EXPECT_EQ(p->ReadAt(0, 1, buffer), 0u);
        EXPECT_FALSE(p->Init((path + ".missing").c_str(), 0, 0));
        EXPECT_EQ(p->GetSize(), 0u);
        EXPECT_EQ(p->ReadAt(0, 1, buffer), 0u);
    }
    // A file read moves the position; a memory read at a position does not.
    ASSERT_TRUE(file.Init(path.c_str(), 0, 0));
    ASSERT_TRUE(memory.Init(path.c_str(), 0, 0));
    uint8_t buffer[8];
    EXPECT_EQ(file.ReadAt(10, 5, buffer), 5u);
    EXPECT_EQ(file.GetPosition(), 15u);
    EXPECT_EQ(memory.ReadAt(10, 5, buffer), 5u);
    EXPECT_EQ(memory.GetPosition(), 0u);
    EXPECT_FALSE(file.Init(nullptr, 0, 0));
    EXPECT_FALSE(file.Seek(0));
    EXPECT_EQ(file.GetPosition(), 0u);
    std::remove(path.c_str());
}

TEST(VideoDataProviderTest, PathsChooseTheirProvider)
{
    EXPECT_EQ(CreateVideoDataProvider(nullptr), nullptr);
    EXPECT_NE(dynamic_cast<VideoDataWebProvider*>(CreateVideoDataProvider("http://127.0.0.1:1/a.webm").get()), nullptr);
    EXPECT_NE(dynamic_cast<VideoDataFileProvider*>(CreateVideoDataProvider("file:///tmp/a.webm").get()), nullptr);
    EXPECT_NE(dynamic_cast<VideoDataFileProvider*>(CreateVideoDataProvider("clips/a.webm").get()), nullptr);
    EXPECT_EQ(ConvertSourcePath("https://host/a.webm"), "https://host/a.webm");
}

// Before: no time-out, and a failed or cut download handed on what had arrived.
TEST(VideoDataProviderTest, WebDownloadsOnlyWhole)
{
    InitializeEngineNoGraphics();
    SedgeWebRequestManager::Initialize();
    const std::vector<uint8_t> clip = SmallClip();
    LoopbackHttpServer server(clip);
    ASSERT_TRUE(server.Started());
    const double timeout = VideoDataWebProvider::GetTimeoutSeconds();
    VideoDataWebProvider::SetTimeoutSeconds(1.0);

    VideoDataWebProvider web;
    ASSERT_TRUE(web.Init(server.Url("/clip").c_str(), 0, 0)) << web.GetError();
    EXPECT_EQ(web.GetSize(), clip.size());
    ASSERT_TRUE(web.Init(server.Url("/clip").c_str(), 40, 0)) << web.GetError();
    EXPECT_EQ(web.GetSize(), clip.size() - 40);
    uint8_t first = 0;
    EXPECT_EQ(web.ReadAt(0, 1, &first), 1u);
    EXPECT_EQ(first, clip[40]);

    const struct
    {
        const char* path;
        const char* reason;
    } failures[] = {
        {"/cut", "the download failed"},
        {"/stall", "the download timed out"},
        {"/missing", "the server answered 404"},
    };
    for (const auto& f : failures)
    {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(web.Init(server.Url(f.path).c_str(), 0, 0)) << f.path;
        EXPECT_EQ(web.GetSize(), 0u) << f.path;
        EXPECT_EQ(web.GetError().rfind(f.reason, 0), 0u) << f.path << ": " << web.GetError();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << f.path;
    }
    EXPECT_FALSE(web.Init("http://127.0.0.1:1/refused.webm", 0, 0));
    EXPECT_EQ(web.GetSize(), 0u);

    // The media opens a URL through the web provider and decodes it.
    VP8VideoMedia media;
    std::string error;
    ASSERT_TRUE(media.Open(server.Url("/clip"), 0, 0, nullptr, error)) << error;
    std::vector<ColorRGBA32> picture;
    int frames = 0;
    while (media.DecodeNext(picture, error))
        ++frames;
    EXPECT_EQ(frames, 6);
    VP8VideoMedia cut;
    EXPECT_FALSE(cut.Open(server.Url("/cut"), 0, 0, nullptr, error));
    EXPECT_NE(error.find("Unable to read movie header"), std::string::npos) << error;
    VideoDataWebProvider::SetTimeoutSeconds(timeout);
}
