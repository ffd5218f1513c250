/*
 * Runs TransportiPhone against a local HTTPS server and checks what reaches the handlers, the
 * response and the hop's owner. A test fills a TransportRequest with pointers to recording
 * objects, calls Perform, and waits on a HopOwner until the transport reports from another thread;
 * only then does it read the recorded body, status and certificates. Requests and recorders are
 * not owned by the transport, so they have to stay alive while a hop can still use them. Trust
 * anchors and the stall limit are set outside any transport, and the fixture puts them back after
 * each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Classes/Tests/HttpsTestServer.h"
#include "Classes/WebRequestDelegate.h"
#include "Modules/SedgeWebRequest/TransportiPhone.h"

namespace
{
using namespace std::chrono_literals;

// Records what the transport hands on, and checks that no two reports overlap.
class RecordingDownload : public DownloadHandler
{
public:
    size_t OnReceiveData(const uint8_t* data, size_t length) override
    {
        Enter();
        body.append(reinterpret_cast<const char*>(data), length);
        Leave();
        return length;
    }
    void OnReceiveContentLength(uint64_t length) override
    {
        Enter();
        contentLength = length;
        Leave();
    }
    void OnReceiveHeaders(const HeaderHelper& headers) override
    {
        Enter();
        headerCount = headers.GetCount();
        Leave();
    }
    void Enter()
    {
        // exchange returns the previous value, so true here means another call had entered and not
        // yet left. The flag stays set for good, which lets a test check it once at the end.
        if (inside.exchange(true))
            overlapped = true;
        // The list holds each thread once, so its size is the number of distinct callers. It has
        // its own lock because, in the very case being looked for, two threads would be in here
        // together.
        std::lock_guard<std::mutex> lock(threadsLock);
        if (std::find(threads.begin(), threads.end(), std::this_thread::get_id()) == threads.end())
            threads.push_back(std::this_thread::get_id());
    }
    void Leave() { inside = false; }

    // These three have no lock; tests read them after the owner has been told of the hop's end,
    // when the transport has finished writing.
    std::string body;
    uint64_t contentLength = 0;
    size_t headerCount = 0;
    std::atomic<bool> inside{false};
    std::atomic<bool> overlapped{false};
    std::mutex threadsLock;
    std::vector<std::thread::id> threads;
};

// An upload body of `size` pattern bytes, handed out from one small block.
class PatternUpload : public UploadHandler
{
public:
    explicit PatternUpload(uint64_t size, RecordingDownload* watch = nullptr) : m_Size(size), m_Watch(watch)
    {
        // The pattern repeats every 256 bytes, and 4096 is a multiple of that, so it runs on
        // without a break where the block starts over: byte 4095 is followed by the value of byte
        // 0, which is 7.
        for (size_t i = 0; i < sizeof(m_Block); ++i)
            m_Block[i] = static_cast<uint8_t>((i * 31 + 7) & 0xFF);
    }
    const uint8_t* PeekData(size_t wanted, size_t* given) override
    {
        ++peeks;
        // Peeks enter the same recorder that download reports use, so a test can check which
        // threads read the body and whether two reads overlap.
        if (m_Watch)
            m_Watch->Enter();
        // A peek never runs past the end of the block or of the body, so it may give less than was
        // wanted. At position 4000 with 1000 wanted and plenty left, it gives the 96 bytes up to
        // 4096. Nothing moves until Advance, so a repeated peek gives the same bytes; at the end
        // of the body it gives 0.
        const uint64_t offset = m_Position % 4096;
        *given = static_cast<size_t>(std::min<uint64_t>({wanted, m_Size - m_Position, 4096 - offset}));
        if (m_Watch)
            m_Watch->Leave();
        return m_Block + offset;
    }
    // The count must not exceed what the last peek gave: both numbers are unsigned, and a position
    // beyond m_Size would make the remaining size wrap to a huge value.
    void Advance(size_t count) override { m_Position += count; }
    uint64_t GetRemaining() const override { return m_Size - m_Position; }
    std::atomic<int> peeks{0};

    // Computes what the server's answer to an upload has to contain. The start value and
    // multiplier must agree with the server's, since the two results are compared as text.
    static uint64_t Hash(uint64_t size)
    {
        PatternUpload body(size);
        uint64_t hash = 1469598103934665603ull;
        // Indexes the block just as PeekData does, one byte at a time, so the result does not
        // depend on how the transport sliced the body.
        for (uint64_t i = 0; i < size; ++i)
            hash = (hash ^ body.m_Block[i % 4096]) * 1099511628211ull;
        return hash;
    }

private:
    uint8_t m_Block[4096];
    uint64_t m_Size;
    uint64_t m_Position = 0;
    RecordingDownload* m_Watch;
};

// Gives a fixed verdict and records the question, so a test can tell a handler that refused from
// one that was never consulted. The chain is a plain field, to be read once the hop has ended.
class RecordingCertificates : public CertificateHandler
{
public:
    explicit RecordingCertificates(bool accept) : m_Accept(accept) {}
    bool ValidateCertificate(const ServerCertificateChain& chain) override
    {
        asked = true;
        seen = chain;
        return m_Accept;
    }
    std::atomic<bool> asked{false};
    ServerCertificateChain seen;

private:
    bool m_Accept;
};

// Keeps every report instead of only the latest, because many tests check that a hop completes
// exactly once.
class HopOwner : public WebRequestHopOwner
{
public:
    void CompleteHop(SedgeWebRequestError error) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        errors.push_back(error);
        // Notifying under the lock keeps a waiter from returning, and perhaps destroying this
        // owner, while m_Changed is still in use.
        m_Changed.notify_all();
    }
    bool Wait(std::chrono::seconds limit = 30s)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        // The predicate looks at the list, so a report that came before the wait is not missed. It
        // also means that an owner which already holds a report returns at once, so each further
        // hop needs an owner of its own.
        return m_Changed.wait_for(lock, limit, [&] { return !errors.empty(); });
    }
    std::vector<SedgeWebRequestError> Reports()
    {
        // Returns a copy, so the caller can go through it while a late report is being added.
        std::lock_guard<std::mutex> lock(m_Lock);
        return errors;
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::vector<SedgeWebRequestError> errors;
};

// The body the server sends for /bytes/N: byte i is i modulo 256, so Pattern(10) is the values 0
// to 9 and byte 256 is 0 again.
std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i & 0xFF);
    return bytes;
}

// One hop to the server's raw response, waited for; false when it never ended.
struct RawHop
{
    RecordingDownload body;
    StatusHelper status;
    HopOwner owner;

    bool Run(HttpsTestServer& server)
    {
        // The transport is local while the recorders are members, so it is gone before anything
        // the hop points to. Perform's result is not looked at; the outcome is read from the
        // owner.
        TransportiPhone transport;
        TransportRequest hop;
        hop.url = server.Url("/raw");
        hop.downloadHandler = &body;
        hop.response = &status;
        hop.request = &owner;
        transport.Perform(hop);
        const bool ended = owner.Wait();
        transport.Close();
        return ended;
    }
};

class WebRequestDelegateTest : public ::testing::Test
{
protected:
    void SetUp() override { SedgeSetWebRequestTrustAnchors(HttpsTestServer::TrustedCaPem()); }
    void TearDown() override
    {
        // A test may change both settings, as the stalled upload does with a limit of 1 second,
        // and what it left would otherwise carry over to the next test.
        SedgeSetWebRequestTrustAnchors("");
        SedgeSetWebRequestStallSeconds(60);
    }

    // Sends one hop and waits for its report.
    SedgeWebRequestError Send(TransportiPhone& transport, const std::string& url, SedgeWebRequestMethod method = kWebRequestMethodGet,
        UploadHandler* upload = nullptr, CertificateHandler* certificates = nullptr, bool chunked = false)
    {
        TransportRequest hop;
        hop.url = url;
        hop.method = method;
        hop.chunked = chunked;
        hop.headers = &headers;
        hop.uploadHandler = upload;
        hop.downloadHandler = &download;
        hop.response = &response;
        hop.certificateHandler = certificates;
        hop.request = &owner;
        // This covers only the start of the hop. How it ended comes through the owner: a 404
        // passes here and is still reported as kWebErrorGenericHttpError.
        EXPECT_EQ(kWebErrorOK, transport.Perform(hop));
        // The fixture's owner keeps its report, so a second Send in the same test would return the
        // first hop's error without waiting. Tests that run further hops give each its own
        // HopOwner.
        EXPECT_TRUE(owner.Wait()) << url;
        const std::vector<SedgeWebRequestError> reports = owner.Reports();
        // Without a report, front() on an empty vector would be undefined behaviour;
        // kWebErrorUnknown lets the caller's comparison fail instead.
        return reports.empty() ? kWebErrorUnknown : reports.front();
    }

    // The hop points at these members. A test's transport is a local of the test body, so it is
    // destroyed before them.
    HeaderHelper headers;
    StatusHelper response;
    RecordingDownload download;
    HopOwner owner;
};

TEST_F(WebRequestDelegateTest, DownloadArrivesWholeOnOneThreadWithoutOverlap)
{
    HttpsTestServer server;
    ASSERT_TRUE(server.Started());
    TransportiPhone transport;
    EXPECT_EQ(kWebErrorOK, Send(transport, server.Url("/bytes/3000000")));
    EXPECT_EQ(200, response.statusCode);
    // The two spellings check that lookup ignores case. GetHeader gives a pointer that is null for
    // an absent header, hence the ASSERT before it is followed.
    ASSERT_NE(nullptr, response.headers.GetHeader("content-type"));
    EXPECT_EQ("application/octet-stream", *response.headers.GetHeader("Content-Type"));
    EXPECT_EQ(3000000u, download.contentLength);
    EXPECT_TRUE(download.m_HeadersReceived);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of three million
    // bytes.
    EXPECT_TRUE(download.body == Pattern(3000000));
    EXPECT_FALSE(download.overlapped);
    EXPECT_EQ(1u, download.threads.size());
    EXPECT_NE(std::this_thread::get_id(), download.threads.front());
    EXPECT_EQ(kWebErrorOK, transport.GetFinalError());
}

// A local service's own authority serves its origin alone: the same server under
// another origin, and every other server, keep the system's authorities.
TEST_F(WebRequestDelegateTest, AnOriginsAuthorityIsTrustedForThatOriginAlone)
{
    // Replaces the authority SetUp installed for all servers; with it in place the second server
    // would be accepted as well and the test would prove nothing about origins.
    SedgeSetWebRequestTrustAnchors("");
    HttpsTestServer server;
    HttpsTestServer other;
    ASSERT_TRUE(server.Started());
    ASSERT_TRUE(other.Started());
    // Each call takes a fresh transport and owner, so neither a connection nor a report from an
    // earlier call can decide the outcome.
    const auto outcome = [&](const std::string& url) {
        TransportiPhone transport;
        HopOwner hopOwner;
        TransportRequest hop;
        hop.url = url;
        hop.downloadHandler = &download;
        hop.response = &response;
        hop.request = &hopOwner;
        EXPECT_EQ(kWebErrorOK, transport.Perform(hop));
        EXPECT_TRUE(hopOwner.Wait());
        const auto reports = hopOwner.Reports();
        return reports.empty() ? kWebErrorUnknown : reports.front();
    };
    EXPECT_FALSE(SedgeSetWebRequestOriginTrustAnchors("not a url", HttpsTestServer::TrustedCaPem()));
    // Scheme and host in any case, the path ignored.
    const std::string url = server.Url("/bytes/10");
    const std::string upper = "HTTPS://LOCALHOST" + url.substr(url.rfind(':'));
    ASSERT_TRUE(SedgeSetWebRequestOriginTrustAnchors(upper, HttpsTestServer::TrustedCaPem()));
    EXPECT_EQ(kWebErrorOK, outcome(url));
    // Both servers are on localhost and differ by port, so the port has to count as part of the
    // origin.
    EXPECT_EQ(kWebErrorSSLCertificateError, outcome(other.Url("/bytes/10")));
    // Forgotten, the origin is the system's again.
    ASSERT_TRUE(SedgeSetWebRequestOriginTrustAnchors(server.Url("/"), ""));
    // The authority was set with the upper-case address and cleared with the plain one and another
    // path; the refusal shows that both name the same entry.
    EXPECT_EQ(kWebErrorSSLCertificateError, outcome(url));
}

TEST_F(WebRequestDelegateTest, CertificatesTheSystemRefusesStayRefusedWhateverTheHandlerSays)
{
    struct Case
    {
        HttpsTestServer::Identity identity;
        SedgeWebRequestError error;
    } cases[] = {
        {HttpsTestServer::Identity::Expired, kWebErrorSSLCertificateError},
        {HttpsTestServer::Identity::WrongHost, kWebErrorSSLCertificateError},
        {HttpsTestServer::Identity::UnknownIssuer, kWebErrorSSLCertificateError},
    };
    for (const Case& c : cases)
    {
        HttpsTestServer server(c.identity);
        // Runs each identity without a handler and then with one that accepts everything. The
        // result must be the same, and the handler must not even be asked: it is consulted only
        // after the system's own check has passed, so it can refuse more but never allow more.
        for (bool withHandler : {false, true})
        {
            TransportiPhone transport;
            RecordingCertificates acceptAll(true);
            HopOwner hopOwner;
            TransportRequest hop;
            hop.url = server.Url("/bytes/10");
            hop.downloadHandler = &download;
            hop.response = &response;
            hop.certificateHandler = withHandler ? &acceptAll : nullptr;
            hop.request = &hopOwner;
            transport.Perform(hop);
            ASSERT_TRUE(hopOwner.Wait());
            EXPECT_EQ(c.error, hopOwner.Reports().front()) << static_cast<int>(c.identity) << " " << withHandler;
            EXPECT_FALSE(acceptAll.asked) << static_cast<int>(c.identity);
            EXPECT_TRUE(download.body.empty());
        }
    }
}

TEST_F(WebRequestDelegateTest, HandlerSeesHostAndWholeChainAndCanRefuse)
{
    HttpsTestServer server;
    {
        TransportiPhone transport;
        RecordingCertificates accept(true);
        EXPECT_EQ(kWebErrorOK, Send(transport, server.Url("/bytes/10"), kWebRequestMethodGet, nullptr, &accept));
        ASSERT_TRUE(accept.asked);
        EXPECT_EQ("localhost", accept.seen.host);
        // The chain holds two certificates with the server's own first, compared byte for byte
        // with the one the server presents.
        ASSERT_EQ(2u, accept.seen.certificates.size());
        EXPECT_EQ(server.CertificateDer(), accept.seen.certificates[0]);
        EXPECT_EQ(Pattern(10), download.body);
    }
    // The recorder is shared by both hops; the ten bytes of the accepted one would make the check
    // for an empty body fail.
    download.body.clear();
    HopOwner refusedOwner;
    {
        TransportiPhone transport;
        RecordingCertificates refuse(false);
        TransportRequest hop;
        hop.url = server.Url("/bytes/10");
        hop.downloadHandler = &download;
        hop.response = &response;
        hop.certificateHandler = &refuse;
        hop.request = &refusedOwner;
        transport.Perform(hop);
        ASSERT_TRUE(refusedOwner.Wait());
        EXPECT_TRUE(refuse.asked);
        EXPECT_EQ(kWebErrorSSLCertificateError, refusedOwner.Reports().front());
        EXPECT_TRUE(download.body.empty());
    }
}

TEST_F(WebRequestDelegateTest, RedirectIsReportedOnceAndNotFollowed)
{
    HttpsTestServer server;
    TransportiPhone transport;
    // A redirect ends its hop as a success with status 302, and the caller decides from Location
    // whether to go on.
    EXPECT_EQ(kWebErrorOK, Send(transport, server.Url("/redirect")));
    EXPECT_EQ(302, response.statusCode);
    ASSERT_NE(nullptr, response.headers.GetHeader("Location"));
    EXPECT_EQ("/bytes/10", *response.headers.GetHeader("Location"));
    EXPECT_EQ("first", *response.headers.GetHeader("X-Hop"));
    EXPECT_TRUE(download.body.empty()); // the redirect's own body never reaches the handler
    // Wait returns at the first report, so a second one would go unnoticed without this pause.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(1u, owner.Reports().size());

    // The next hop runs on a new session of the same transport.
    StatusHelper second;
    HopOwner secondOwner;
    TransportRequest hop;
    hop.url = server.Url("/bytes/10");
    hop.downloadHandler = &download;
    hop.response = &second;
    hop.request = &secondOwner;
    transport.Perform(hop);
    ASSERT_TRUE(secondOwner.Wait());
    EXPECT_EQ(kWebErrorOK, secondOwner.Reports().front());
    EXPECT_EQ(200, second.statusCode);
    EXPECT_EQ(Pattern(10), download.body);
}

// A request that follows a redirect at once, on the thread that reported it:
// the old session is destroyed from inside its own report.
class FollowingOwner : public WebRequestHopOwner
{
public:
    void CompleteHop(SedgeWebRequestError error) override
    {
        // The second hop reports to this same object while m_First still says 302, so m_Followed
        // is what stops it from following again. The first report is swallowed here, and only the
        // last one reaches the inner owner.
        if (!m_Followed && m_First.statusCode == 302)
        {
            // Set before Perform, so that the next report takes the other branch however soon it
            // comes.
            m_Followed = true;
            TransportRequest hop = m_Hop;
            // Location holds only a path, /bytes/10, so the scheme, host and port are put in
            // front. The copied hop gets its own response object, which leaves the redirect's
            // headers untouched.
            hop.url = m_Base + *m_First.headers.GetHeader("Location");
            hop.response = &m_Second;
            m_Transport->Perform(hop);
            return;
        }
        owner.CompleteHop(error);
    }
    TransportiPhone* m_Transport = nullptr;
    TransportRequest m_Hop;
    std::string m_Base;
    StatusHelper m_First, m_Second;
    bool m_Followed = false;
    HopOwner owner;
};

TEST_F(WebRequestDelegateTest, ARedirectFollowedFromItsOwnReportRunsOnANewSession)
{
    HttpsTestServer server;
    // Declared outside the block so that it outlives the transport, whose hops point into it. The
    // checks after the block run once the transport has been destroyed.
    FollowingOwner following;
    {
        TransportiPhone transport;
        following.m_Transport = &transport;
        following.m_Base = "https://localhost:" + std::to_string(server.Port());
        following.m_Hop.url = server.Url("/redirect");
        following.m_Hop.downloadHandler = &download;
        following.m_Hop.response = &following.m_First;
        following.m_Hop.request = &following;
        transport.Perform(following.m_Hop);
        ASSERT_TRUE(following.owner.Wait());
        EXPECT_EQ(kWebErrorOK, following.owner.Reports().front());
    }
    EXPECT_TRUE(following.m_Followed);
    EXPECT_EQ(200, following.m_Second.statusCode);
    EXPECT_EQ(Pattern(10), download.body);
}

TEST_F(WebRequestDelegateTest, UploadBodiesArriveWhole)
{
    HttpsTestServer server;
    struct Case
    {
        // The sizes cover an empty body, a single byte, and bodies that span many blocks and end
        // inside one: 3000001 is 732 blocks of 4096 and 1729 bytes more. The last case is sent in
        // chunks.
        uint64_t size;
        bool chunked;
    } cases[] = {{0, false}, {1, false}, {3000001, false}, {70000, true}};
    for (const Case& c : cases)
    {
        TransportiPhone transport;
        PatternUpload body(c.size);
        HopOwner hopOwner;
        RecordingDownload answer;
        StatusHelper status;
        TransportRequest hop;
        hop.url = server.Url("/upload");
        hop.method = kWebRequestMethodPost;
        hop.chunked = c.chunked;
        hop.uploadHandler = &body;
        hop.downloadHandler = &answer;
        hop.response = &status;
        hop.request = &hopOwner;
        transport.Perform(hop);
        ASSERT_TRUE(hopOwner.Wait());
        EXPECT_EQ(kWebErrorOK, hopOwner.Reports().front()) << c.size;
        // The server answers with the size it received and the hash as 16 hex digits. The longest
        // such text is 20 + 1 + 16 characters plus the terminator, 38 in all, so it fits.
        char expected[64];
        std::snprintf(expected, sizeof(expected), "%llu %016llx", static_cast<unsigned long long>(c.size),
            static_cast<unsigned long long>(PatternUpload::Hash(c.size)));
        EXPECT_EQ(expected, answer.body) << c.size << (c.chunked ? " chunked" : "");
        EXPECT_EQ(0u, body.GetRemaining());
        // An empty body goes as a plain request: the transport is never asked for bytes.
        if (c.size == 0 && !c.chunked)
        {
            EXPECT_EQ(0, body.peeks.load());
        }
    }
}

TEST_F(WebRequestDelegateTest, LengthsAre64BitAndAMissingLengthIsNotReported)
{
    HttpsTestServer server;
    {
        TransportiPhone transport;
        EXPECT_EQ(kWebErrorOK, Send(transport, server.Url("/huge"), kWebRequestMethodHead));
        // Larger than 32 bits can hold: cut to 32 bits it would read 705032704. HEAD brings the
        // length without the body.
        EXPECT_EQ(5000000000ull, download.contentLength);
    }
    // A new recorder is needed because the shared one already holds the large length. Here
    // contentLength keeps its initial 0, while the body still arrives whole.
    RecordingDownload plain;
    HopOwner plainOwner;
    TransportiPhone transport;
    TransportRequest hop;
    hop.url = server.Url("/nolength");
    hop.downloadHandler = &plain;
    hop.response = &response;
    hop.request = &plainOwner;
    transport.Perform(hop);
    ASSERT_TRUE(plainOwner.Wait());
    EXPECT_EQ(kWebErrorOK, plainOwner.Reports().front());
    EXPECT_EQ(0u, plain.contentLength);
    EXPECT_EQ("abcdef", plain.body);
}

TEST_F(WebRequestDelegateTest, HttpErrorStatusDeliversItsBody)
{
    HttpsTestServer server;
    TransportiPhone transport;
    EXPECT_EQ(kWebErrorGenericHttpError, Send(transport, server.Url("/missing")));
    EXPECT_EQ(404, response.statusCode);
    // Unlike a redirect's body, the body of an error status is passed on to the handler.
    EXPECT_EQ("missing", download.body);
    EXPECT_EQ(kWebErrorGenericHttpError, transport.GetFinalError());
}

TEST_F(WebRequestDelegateTest, StalledUploadEndsTimedOut)
{
    SedgeSetWebRequestStallSeconds(1);
    HttpsTestServer server;
    TransportiPhone transport;
    RecordingDownload watch;
    // 256 MiB served from the one 4096-byte block, far more than the connection's buffers should
    // take while the server does not read, so some of it is left when the limit strikes. The
    // recorder is not the hop's download handler here, so it sees nothing but the peeks.
    PatternUpload body(256ull << 20, &watch);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kWebErrorTimeout, Send(transport, server.Url("/stall"), kWebRequestMethodPost, &body));
    // Sits between the stall limit of 1 second and the 30 seconds Send waits, leaving room for a
    // slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 25s);
    EXPECT_GT(body.GetRemaining(), 0u);
    EXPECT_FALSE(watch.overlapped);
    EXPECT_EQ(1u, watch.threads.size());
}

TEST_F(WebRequestDelegateTest, AbortReportsAtOnceAndNothingFollows)
{
    HttpsTestServer server;
    TransportiPhone transport;
    PatternUpload body(256ull << 20);
    TransportRequest hop;
    hop.url = server.Url("/stall");
    hop.method = kWebRequestMethodPost;
    hop.uploadHandler = &body;
    hop.downloadHandler = &download;
    hop.response = &response;
    hop.request = &owner;
    transport.Perform(hop);
    // Lets the upload get under way, so the abort hits a hop in progress.
    std::this_thread::sleep_for(200ms);
    transport.Abort();
    // There is no Wait here on purpose: the report must have been made by the time Abort returns.
    ASSERT_EQ(1u, owner.Reports().size());
    EXPECT_EQ(kWebErrorAborted, owner.Reports().front());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(1u, owner.Reports().size());
    EXPECT_EQ(kWebErrorAborted, transport.GetError());
    // A second abort, and sending again once aborted, change nothing.
    transport.AbortTransport(kWebErrorTimeout);
    // A transport that was aborted refuses through Perform's return value, and the owner hears
    // nothing more.
    EXPECT_EQ(kWebErrorAborted, transport.Perform(hop));
    EXPECT_EQ(1u, owner.Reports().size());
}

TEST_F(WebRequestDelegateTest, HeadersAndMethodsThatWouldSplitTheRequestAreRefused)
{
    HttpsTestServer server;
    headers.SetHeader("X-Plain", "kept");
    headers.SetHeader("X-Empty", "");
    // Written out as it stands, this value would end its line and start a header of its own. Such
    // a header is left out entirely, while the request still goes with the others.
    headers.SetHeader("X-Split", "1\r\nX-Injected: 1");
    headers.SetHeader("X-Bad\nName", "1");
    {
        TransportiPhone transport;
        EXPECT_EQ(kWebErrorOK, Send(transport, server.Url("/echo")));
        // /echo answers with the request as the server received it, so the body shows which
        // headers were really sent.
        EXPECT_NE(std::string::npos, download.body.find("X-Plain: kept\r\n"));
        EXPECT_NE(std::string::npos, download.body.find("X-Empty:"));
        EXPECT_EQ(std::string::npos, download.body.find("Injected"));
        EXPECT_EQ(std::string::npos, download.body.find("X-Bad"));
        EXPECT_EQ(std::string::npos, download.body.find("Expect"));
    }
    HopOwner badOwner;
    TransportiPhone transport;
    TransportRequest hop;
    hop.url = server.Url("/echo");
    hop.method = kWebRequestMethodCustom;
    // A custom method cannot be left out as a header can, so the whole hop ends with
    // kWebErrorMalformedUrl.
    hop.customMethod = "GET /other HTTP/1.1\r\nX-Injected: 1\r\n\r\nGET";
    hop.response = &response;
    hop.request = &badOwner;
    transport.Perform(hop);
    ASSERT_TRUE(badOwner.Wait());
    EXPECT_EQ(kWebErrorMalformedUrl, badOwner.Reports().front());
}

TEST_F(WebRequestDelegateTest, UnreachableAndMalformedURLsMapToTheirErrors)
{
    struct Case
    {
        // Schemes other than HTTP count as malformed, like text that is no URL at all. Port 1
        // normally has no listener, and the .invalid domain is reserved so that it never resolves,
        // so neither case needs an outside server.
        const char* url;
        SedgeWebRequestError error;
    } cases[] = {
        {"https://127.0.0.1:1/", kWebErrorCannotConnectToHost},
        {"ftp://localhost/file", kWebErrorMalformedUrl},
        {"file:///etc/passwd", kWebErrorMalformedUrl},
        {"not a url", kWebErrorMalformedUrl},
        {"https://host.invalid/", kWebErrorCannotResolveHost},
    };
    for (const Case& c : cases)
    {
        TransportiPhone transport;
        HopOwner hopOwner;
        TransportRequest hop;
        hop.url = c.url;
        hop.response = &response;
        hop.request = &hopOwner;
        transport.Perform(hop);
        ASSERT_TRUE(hopOwner.Wait()) << c.url;
        EXPECT_EQ(c.error, hopOwner.Reports().front()) << c.url;
    }
}

TEST_F(WebRequestDelegateTest, DamagedResponsesEndWithOneReport)
{
    HttpsTestServer server;
    const std::string valid = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nX-A: b\r\n  folded\r\nSet-Cookie: a\r\nSet-Cookie: b\r\n"
                              "Connection: close\r\n\r\n0123456789";
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\nX-Trailer: t\r\n\r\n";
    // The last entry contains a zero byte, so its length is given: 17 characters of status line
    // and 10 after it. Without the length the string would stop at that byte.
    std::vector<std::string> damaged = {
        "", "HTTP/1.1", "HTTP/1.1 200 OK\r\n", "garbage\r\n\r\n", "HTTP/1.1 99999999999 OK\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\nab",
        "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nab",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\nab",
        "HTTP/1.1 302 Found\r\n\r\n", "HTTP/1.1 100 Continue\r\n\r\n", std::string("HTTP/1.1 200 OK\r\nX: a\0b\r\n\r\n", 27),
    };
    // A fixed seed makes every run produce the same bytes, so a failure can be repeated. The
    // unsigned arithmetic wraps at 32 bits by design.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (const std::string* base : {&valid, &chunked})
    {
        // Each base gives 24 variants, eight per kind of damage; with the 11 written by hand that
        // makes 59 responses.
        for (int i = 0; i < 24; ++i)
        {
            std::string bytes = *base;
            switch (i % 3)
            {
                // The new size is at most one less than the old, so something is always cut off.
                case 0: bytes.resize(next() % bytes.size()); break;
                case 1:
                    for (int flips = 0; flips < 3; ++flips)
                        bytes[next() % bytes.size()] ^= static_cast<char>(1u << (next() % 8));
                    break;
                // Inserts a run of digits, which may land in a length, a chunk size or a status
                // code and change how the rest is framed.
                default: bytes.insert(next() % bytes.size(), std::to_string(next()) + std::to_string(next())); break;
            }
            damaged.push_back(bytes);
        }
    }
    for (const std::string& bytes : damaged)
    {
        server.SetRawResponse(bytes);
        RawHop hop;
        ASSERT_TRUE(hop.Run(server)) << bytes;
        // The error itself is not checked, because some damage leaves a valid response, such as a
        // flipped bit in the body. What must hold is a single report and no more body than bytes
        // sent.
        EXPECT_EQ(1u, hop.owner.Reports().size()) << bytes;
        EXPECT_LE(hop.body.body.size(), bytes.size());
    }
}

TEST(WebRequestErrors, SystemCodesMapToRequestErrors)
{
    // A code without an entry becomes kWebErrorUnknown, and so does 0, so a missing code is never
    // taken for success. -1207 marks the end of the certificate codes.
    const std::pair<int64_t, SedgeWebRequestError> cases[] = {
        {-999, kWebErrorAborted}, {-1001, kWebErrorTimeout}, {-72007, kWebErrorTimeout},
        {-1002, kWebErrorMalformedUrl}, {-1003, kWebErrorCannotResolveHost}, {-1004, kWebErrorCannotConnectToHost},
        {-1005, kWebErrorFailedToReceiveData}, {-1011, kWebErrorFailedToReceiveData},
        {-1200, kWebErrorSSLCannotConnect}, {-1203, kWebErrorSSLCertificateError}, {-1206, kWebErrorSSLCertificateError},
        {-1207, kWebErrorUnknown}, {306, kWebErrorCannotResolveProxy}, {0, kWebErrorUnknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, MapSystemErrorCode(c.first)) << c.first;
}

TEST(WebRequestErrors, OnlyTheFirstErrorOfAHopStays)
{
    TransportiPhone transport;
    // No hop is performed; the codes are fed in directly. The timeout from -1001 stays when -999
    // follows, although that alone would map to kWebErrorAborted.
    transport.OnNetworkError(-1001);
    transport.OnNetworkError(-999);
    EXPECT_EQ(kWebErrorTimeout, transport.GetError());
    transport.AbortTransport(kWebErrorAborted);
    EXPECT_EQ(kWebErrorAborted, transport.GetError()); // an abort always names itself
}

// A line starting "HTTP/" inside the headers or among a chunked body's
// trailers is a header line, as the transfer frames the body by it: it drops
// none of the headers before it and reports the response once.
TEST_F(WebRequestDelegateTest, AStatusLineStartsOnlyAResponse)
{
    struct Case
    {
        // In the first case, taking the inner line for a new response would lose X-Before, turn
        // the status into 500 and let Content-Length: 0 empty the body. In the second, X-Late
        // comes after the last chunk and must not join the headers. In the third, the interim
        // response's headers are dropped when the real one starts.
        const char* what;
        std::string bytes;
        const char* body;
    } cases[] = {
        {"inside the headers",
            "HTTP/1.1 200 OK\r\nX-Before: 1\r\nTransfer-Encoding: chunked\r\nHTTP/1.1 500 Oops: x\r\nContent-Length: 0\r\n\r\n"
            "4\r\nabcd\r\n0\r\n\r\n",
            "abcd"},
        {"among the trailers",
            "HTTP/1.1 200 OK\r\nX-Before: 1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\nHTTP/1.1 200 OK: t\r\nX-Late: 2\r\n\r\n",
            "abcd"},
        {"after an interim response",
            "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\nHTTP/1.1 200 OK\r\nX-Before: 1\r\nContent-Length: 2\r\n\r\nok", "ok"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        HttpsTestServer server;
        server.SetRawResponse(c.bytes);
        RawHop hop;
        ASSERT_TRUE(hop.Run(server));
        EXPECT_EQ(1u, hop.owner.Reports().size());
        EXPECT_EQ(200, hop.status.statusCode);
        const std::string* before = hop.status.headers.GetHeader("X-Before");
        ASSERT_NE(nullptr, before);
        // Repeated response headers are joined, so reporting them twice would give "1,1".
        EXPECT_EQ("1", *before); // reported once
        EXPECT_EQ(nullptr, hop.status.headers.GetHeader("X-Interim"));
        EXPECT_EQ(nullptr, hop.status.headers.GetHeader("X-Late"));
        EXPECT_EQ(c.body, hop.body.body);
    }
}

TEST(WebRequestHeaders, RepeatedResponseHeadersJoinAndRequestHeadersReplace)
{
    HeaderHelper headers;
    // With false as the third argument a repeated name appends its value after a comma; by default
    // it replaces the old one. Names match in any case, so the four calls leave two headers.
    headers.SetHeader("Set-Cookie", "a=1", false);
    headers.SetHeader("set-cookie", "b=2", false);
    headers.SetHeader("X", "1");
    headers.SetHeader("x", "2");
    EXPECT_EQ("a=1,b=2", *headers.GetHeader("SET-COOKIE"));
    EXPECT_EQ("2", *headers.GetHeader("X"));
    EXPECT_EQ(2u, headers.GetCount());
}
}
