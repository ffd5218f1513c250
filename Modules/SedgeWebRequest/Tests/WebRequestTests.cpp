/*
 * Exercises the web request system end to end against a local HTTPS test server, and its parsing
 * and bookkeeping rules by direct calls. The usual path is the fixture's SendAndWait: it begins a
 * request, turns the main-thread job queue until the operation has completed, and leaves the test
 * to read the result from the request and its handlers. Requests, handlers made with new and
 * operations are reference counted, so a test drops its own reference even when the request
 * failed. Trust anchors, the job queue, the default byte limit, the prefix limits and the stall
 * time outlive a single request, so code that changes them has to put them back for the tests that
 * follow.
 */
#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "Classes/Tests/HttpsTestServer.h"
#include "Classes/WebRequestDelegate.h"
#include "Modules/SedgeWebRequest/SedgeWebRequest.h"
#include "Modules/SedgeWebRequest/TransportVFS.h"
#include "Platform/ScriptRuntime/System/UriReference.h"
#include "Modules/SedgeWebRequest/WebRequestHandlers.h"
#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/SedgeVersion.h"

#if defined(SEDGE_ASAN) || defined(SEDGE_TSAN)
// The sanitizer runtimes replace the allocator, so glibc's own statistics would not follow the
// heap in those builds; the runtime is asked instead.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace
{
// What the process holds from the heap now, big mappings included.
int64_t HeapBytes()
{
#if defined(SEDGE_ASAN) || defined(SEDGE_TSAN)
    return int64_t(__sanitizer_get_current_allocated_bytes());
#else
    // Large blocks are served by mmap and counted in hblkhd, not in uordblks. The memory tests
    // look for oversized body buffers, which are just such blocks, so the sum of both is needed.
    const struct mallinfo2 info = mallinfo2();
    return int64_t(info.uordblks + info.hblkhd);
#endif
}

// A file path in the test's own folder, made when missing.
std::string TestFile(const std::string& name)
{
    // A variable that is set but empty counts as unset; otherwise the folder would be an empty
    // string and the file would land in the root.
    const char* base = std::getenv("SEDGE_TEST_TMP");
    const std::string folder = base && *base ? base : "/tmp";
    std::filesystem::create_directories(folder);
    // The process id keeps test processes that run at the same time from writing to each other's
    // file.
    return folder + "/" + name + "-" + std::to_string(getpid());
}

// Text collected by the hook below. It grows until a test clears it, so clear it before installing
// the hook.
std::string s_Console;
int CaptureConsole(int, const char* format, va_list args)
{
    // One message longer than 1023 characters is cut by vsnprintf, which still ends the buffer
    // with a NUL, so appending it stays within bounds.
    char buffer[1024];
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    s_Console += buffer;
    return 0;
}

// Gives a test a fresh server and a freshly initialized manager, while the job queue is shared by
// the whole suite. A test that needs to see a request while it is under way turns the queue itself
// instead of calling SendAndWait.
class WebRequestTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Another suite in the same process may have made the queue already. The flag remembers
        // who created it, so that the teardown destroys the queue just when this suite made it.
        if (GetBackgroundJobQueue() == nullptr)
        {
            CreateBackgroundJobQueue();
            s_OwnQueue = true;
        }
    }
    static void TearDownTestSuite()
    {
        if (s_OwnQueue)
            DestroyBackgroundJobQueue();
        s_OwnQueue = false;
    }
    void SetUp() override
    {
        // The test server's certificates come from its own authority, which has to be trusted
        // before a request connects; without it a good certificate would fail like the unknown
        // issuer does in the certificate test.
        SedgeSetWebRequestTrustAnchors(HttpsTestServer::TrustedCaPem());
        InitializeWebRequestManager();
    }
    void TearDown() override
    {
        // Some tests have shut the manager down themselves by the time this runs, so a second
        // shutdown in a row has to be harmless.
        ShutdownWebRequestManager();
        SedgeSetWebRequestTrustAnchors("");
    }

    // Sends and turns the main thread until the operation completed (bounded).
    bool SendAndWait(SedgeWebRequest* request, int* completions = nullptr)
    {
        // Returns false when the request could not begin or did not complete in time. A request
        // that ends with an error still returns true, so callers check GetError themselves.
        // Calling this from a thread other than the main one would break the thread check in the
        // callback.
        std::string error;
        SedgeWebRequestAsyncOperation* operation = request->BeginWebRequest(&error);
        EXPECT_NE(nullptr, operation) << error;
        if (!operation)
            return false;
        const std::thread::id main = std::this_thread::get_id();
        // Installed after the send but before the first turn of the main-thread queue. The worker
        // may have finished by then, yet the completion is delivered by a later turn on this
        // thread and is not missed. The counter is held by pointer, so it has to live until the
        // operation completes.
        operation->SetCompletion([completions, main] {
            EXPECT_EQ(main, std::this_thread::get_id());
            if (completions)
                ++*completions;
        });
        bool done = false;
        // The bound is 4000 turns with 5 ms of sleep, so about 20 seconds before a hung request
        // fails the test instead of blocking the run.
        for (int i = 0; i < 4000 && !(done = operation->HasCompleted()); ++i)
        {
            GetBackgroundJobQueue()->ExecuteMainThreadJobs();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // These hold for failed requests as well, since tests that expect an error come through
        // here: done and full progress say that the work ended, not that it succeeded.
        EXPECT_TRUE(operation->IsDone());
        EXPECT_EQ(1.0f, operation->GetProgress());
        // BeginWebRequest handed this reference to the caller. The request itself stays with the
        // test, which still reads its results.
        operation->Release();
        return done;
    }

    static std::string Text(DownloadHandlerBuffer* download)
    {
        // Built from the byte range rather than from a C string, so NUL bytes in a body are kept.
        const std::vector<uint8_t> bytes = download->CopyData();
        return std::string(bytes.begin(), bytes.end());
    }

    // Googletest constructs the fixture anew for a test, so a raw response set on the server does
    // not leak into the next one.
    HttpsTestServer server;
    static bool s_OwnQueue;
};
bool WebRequestTest::s_OwnQueue = false;

// Walks one plain download from setup to its end state, then checks that the finished request is
// frozen: setters, a second send and an abort must leave its result alone.
TEST_F(WebRequestTest, ADownloadCompletesOnTheMainThreadWithItsBodyAndHeaders)
{
    ASSERT_TRUE(server.Started());
    SedgeWebRequest* request = SedgeWebRequest::Create();
    DownloadHandlerBuffer* download = new DownloadHandlerBuffer();
    EXPECT_EQ(0u, request->SetUrl(server.Url("/bytes/300000")));
    EXPECT_EQ(0u, request->SetDownloadHandler(download));
    // Setting the same handler twice is accepted, and the counting has to survive it: the test
    // gives back just the single reference it got from new.
    EXPECT_EQ(0u, request->SetDownloadHandler(download));
    int completions = 0;
    ASSERT_TRUE(SendAndWait(request, &completions));
    // Exactly one call: a completion delivered twice would resume a waiting caller twice.
    EXPECT_EQ(1, completions);
    EXPECT_EQ(uint32_t(SedgeWebRequest::kStateDone), request->GetState());
    EXPECT_EQ(0u, request->GetError());
    EXPECT_EQ(200, request->GetResponseCode());
    EXPECT_EQ(300000u, request->GetDownloadedBytes());
    EXPECT_EQ(1.0f, request->GetDownloadProgress());
    EXPECT_EQ("application/octet-stream", download->GetContentType());
    // Sized once from the announced length.
    EXPECT_EQ(300000u, download->GetCapacity());
    const std::vector<uint8_t> bytes = download->CopyData();
    ASSERT_EQ(300000u, bytes.size());
    // The step 997 shares no factor with 256, so the samples fall on varied byte values: index 997
    // must hold 229 and index 1994 must hold 202. A body shifted by one byte or put together in
    // the wrong order would show.
    for (size_t i = 0; i < bytes.size(); i += 997)
        ASSERT_EQ(uint8_t(i & 0xFF), bytes[i]);
    // Done: nothing can be changed, and it cannot be sent again.
    EXPECT_EQ(31u, request->SetUrl("https://elsewhere/"));
    std::string error;
    EXPECT_EQ(nullptr, request->BeginWebRequest(&error));
    EXPECT_EQ("SedgeWebRequest has already been sent; cannot begin sending the request again", error);
    // Begin reports the refusal as a code, while BeginWebRequest returns null and puts it into a
    // text.
    EXPECT_EQ(35u, request->Begin());
    // An abort after the end leaves the result as it was.
    request->Abort();
    EXPECT_EQ(0u, request->GetError());
    EXPECT_EQ(uint32_t(SedgeWebRequest::kStateDone), request->GetState());
    download->Release();
    request->Release();
}

// Sends to /echo, whose answer body is the head of the request as the server received it, so the
// checks see what really went over the wire.
TEST_F(WebRequestTest, EveryRequestSaysItsVersionAndOnlyABodyGetsAContentType)
{
    // Three cases: no body and no type, a body whose handler names no type and gets the default,
    // and a body whose own type wins over the default.
    const struct { bool body; const char* type; const char* expected; } cases[] = {
        {false, "", nullptr}, {true, "", "Content-Type: application/octet-stream"}, {true, "text/csv", "Content-Type: text/csv"}};
    for (const auto& c : cases)
    {
        SedgeWebRequest* request = SedgeWebRequest::Create();
        DownloadHandlerBuffer* download = new DownloadHandlerBuffer();
        request->SetUrl(server.Url("/echo"));
        request->SetDownloadHandler(download);
        if (c.body)
        {
            UploadHandlerRaw* upload = new UploadHandlerRaw(reinterpret_cast<const uint8_t*>("x"), 1);
            upload->SetContentType(c.type);
            request->SetMethod(kWebRequestMethodPut);
            request->SetUploadHandler(upload);
            // Released before the request is sent: the request has to hold its own reference, or
            // the body would be gone by the time it is read.
            upload->Release();
        }
        ASSERT_TRUE(SendAndWait(request));
        const std::string head = Text(download);
        EXPECT_NE(std::string::npos, head.find(std::string("X-Sedge-Version: ") + GetSedgeVersion())) << head;
        if (c.expected)
            EXPECT_NE(std::string::npos, head.find(c.expected)) << head;
        else
            EXPECT_EQ(std::string::npos, head.find("Content-Type")) << head;
        download->Release();
        request->Release();
    }
}

TEST_F(WebRequestTest, RedirectsKeepOrDropTheMethodAndBodyByTheirCode)
{
    const std::string body = "hello world";
    // The expected text is the method and the body length that reached the final page. A 302 or
    // 303 turns the POST into a GET, a 301 or 308 keeps POST with an empty body, and a 307 sends
    // the 11 bytes of "hello world" again.
    const struct { int code; const char* final; } cases[] = {
        {302, "GET 0 "}, {303, "GET 0 "}, {301, "POST 0 "}, {308, "POST 0 "}, {307, "POST 11 "}};
    for (const auto& c : cases)
    {
        SedgeWebRequest* request = SedgeWebRequest::Create();
        DownloadHandlerBuffer* download = new DownloadHandlerBuffer();
        UploadHandlerRaw* upload = new UploadHandlerRaw(reinterpret_cast<const uint8_t*>(body.data()), body.size());
        // The last number counts the redirects still to come: /to/307/1 leads to /to/307/0, which
        // answers 200. GetUrl must then name that last address, not the one first set.
        request->SetUrl(server.Url("/to/" + std::to_string(c.code) + "/1"));
        request->SetMethod(kWebRequestMethodPost);
        request->SetUploadHandler(upload);
        request->SetDownloadHandler(download);
        ASSERT_TRUE(SendAndWait(request)) << c.code;
        EXPECT_EQ(0u, request->GetError()) << c.code;
        EXPECT_EQ(200, request->GetResponseCode()) << c.code;
        // The redirect itself counts as a response, so one hop gives two.
        EXPECT_EQ(2u, request->GetResponseCount()) << c.code;
        // rfind with position 0 can match just at the start, which makes it a prefix test; a text
        // found further in would not count.
        EXPECT_EQ(0u, Text(download).rfind(c.final, 0)) << c.code << ": " << Text(download);
        EXPECT_EQ(server.Url("/to/" + std::to_string(c.code) + "/0"), request->GetUrl());
        upload->Release();
        download->Release();
        request->Release();
    }
}

TEST_F(WebRequestTest, RedirectsEndAtTheLimitOrWithoutALocation)
{
    // A limit of n lets n redirects be followed, so n + 1 responses can arrive. With limit 2,
    // /to/302/3 answers 302 three times and the third one fails with 18; with limit 3 the fourth
    // response is the 200. A 300 without a target is a normal end, and a 404 is an HTTP error with
    // code 10, not a network error.
    const struct { const char* path; uint32_t limit; uint32_t error; uint32_t state; size_t responses; int64_t status; } cases[] = {
        {"/to/302/40", 32, 18, SedgeWebRequest::kStateNetworkError, 33, 302},
        {"/to/302/3", 2, 18, SedgeWebRequest::kStateNetworkError, 3, 302},
        {"/to/302/3", 3, 0, SedgeWebRequest::kStateDone, 4, 200},
        {"/to/300/1", 32, 0, SedgeWebRequest::kStateDone, 1, 300},
        {"/missing", 32, 10, SedgeWebRequest::kStateHttpError, 1, 404},
    };
    for (const auto& c : cases)
    {
        SedgeWebRequest* request = SedgeWebRequest::Create();
        DownloadHandlerBuffer* download = new DownloadHandlerBuffer();
        request->SetUrl(server.Url(c.path));
        request->SetDownloadHandler(download);
        ASSERT_EQ(0u, request->SetRedirectLimit(c.limit));
        ASSERT_TRUE(SendAndWait(request)) << c.path;
        EXPECT_EQ(c.error, request->GetError()) << c.path;
        EXPECT_EQ(c.state, request->GetState()) << c.path;
        EXPECT_EQ(c.responses, request->GetResponseCount()) << c.path;
        EXPECT_EQ(c.status, request->GetResponseCode()) << c.path;
        download->Release();
        request->Release();
    }
    SedgeWebRequest* request = SedgeWebRequest::Create();
    // 129 is past the accepted range and is refused with 29 at the setter, before anything is
    // sent.
    EXPECT_EQ(29u, request->SetRedirectLimit(129));
    request->Release();
}

// An abort ends a request even if it was never sent, and passes on to its download handler.
TEST_F(WebRequestTest, AnAbortBeforeSendingEndsItAtOnceWithoutAnError)
{
    SedgeWebRequest* request = SedgeWebRequest::Create();
    DownloadHandlerBuffer* download = new DownloadHandlerBuffer();
    request->SetUrl(server.Url("/bytes/10"));
    request->SetDownloadHandler(download);
    request->Abort();
    EXPECT_TRUE(download->IsAborted());
    std::string error;
    // Null with an empty text, unlike the refusal to send twice, which comes with a message. A
    // caller that gets null has to look at the request's own error, here 17, to learn why.
    EXPECT_EQ(nullptr, request->BeginWebRequest(&error));
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(17u, request->GetError());
    EXPECT_TRUE(request->IsNetworkError());
    EXPECT_TRUE(request->IsDone());
    download->Release();
    request->Release();
}

// The request hangs on a server that does not answer, so nothing but the shutdown can end it.
TEST_F(WebRequestTest, ShutdownAbortsARequestInFlight)
{
    SedgeWebRequest* request = SedgeWebRequest::Create();
    DownloadHandlerBuffer* download = new DownloadHandlerBuffer();
    request->SetUrl(server.Url("/stall"));
    request->SetDownloadHandler(download);
    std::string error;
    SedgeWebRequestAsyncOperation* operation = request->BeginWebRequest(&error);
    ASSERT_NE(nullptr, operation);
    // Leaves the worker time to connect and settle into the stalled transfer; shutting down sooner
    // would test a request that had barely begun.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(request->IsExecuting());
    ShutdownWebRequestManager();
    // Turns the queue here because the operation was begun without SendAndWait. The wait is
    // bounded at about 10 seconds.
    for (int i = 0; i < 2000 && !operation->HasCompleted(); ++i)
    {
        GetBackgroundJobQueue()->ExecuteMainThreadJobs();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(operation->HasCompleted());
    EXPECT_EQ(17u, request->GetError());
    EXPECT_TRUE(request->IsNetworkError());
    operation->Release();
    download->Release();
    request->Release();

    // Without the system a request is still made, with an error, and stays unlisted.
    s_Console.clear();
    // The hook covers just the one creation and is removed straight after, so messages from the
    // rest of the run still reach the console.
    SetConsoleHook(&CaptureConsole);
    // Compared with the count after the creation rather than with zero, so the check does not
    // depend on requests that other code may hold.
    const size_t live = GetLiveWebRequestCount();
    SedgeWebRequest* unlisted = SedgeWebRequest::Create();
    SetConsoleHook(nullptr);
    EXPECT_NE(std::string::npos, s_Console.find("Cannot create web request without initializing the system"));
    EXPECT_EQ(live, GetLiveWebRequestCount());
    // The last release of a request that was not listed has to work as well, with the manager
    // down.
    unlisted->Release();
}

// The job system's main-thread queue goes after the modules without running what
// it holds: shutdown itself completes the operations of requests in flight and of
// requests that ended but were not completed yet, so a waiting coroutine is let go.
TEST_F(WebRequestTest, ShutdownCompletesTheOperationsTheMainThreadHasNotRun)
{
    struct Case
    {
        // One path hangs and the other ends quickly; the flag says which state the request must
        // have reached when the shutdown begins.
        const char* path;
        bool endBeforeShutdown;
    };
    bool first = true;
    for (const Case& c : {Case {"/stall", false}, Case {"/bytes/10", true}})
    {
        SCOPED_TRACE(c.path);
        // SetUp has started the manager for the first case. That case ends with a shutdown, so the
        // second has to start it again.
        if (!first)
            InitializeWebRequestManager();
        first = false;
        SedgeWebRequest* request = SedgeWebRequest::Create();
        DownloadHandlerBuffer* download = new DownloadHandlerBuffer();
        request->SetUrl(server.Url(c.path));
        request->SetDownloadHandler(download);
        std::string error;
        SedgeWebRequestAsyncOperation* operation = request->BeginWebRequest(&error);
        ASSERT_NE(nullptr, operation) << error;
        // The callbacks are plain lambdas without captures, so their counts live in statics. Those
        // outlast a case and are reset here.
        static int s_Continued, s_CleanedUp;
        s_Continued = s_CleanedUp = 0;
        operation->SetCoroutineCallback([](Object*, void*) { return ++s_Continued; }, 0, nullptr,
            [](void*) { ++s_CleanedUp; });
        // Nothing runs the main thread's jobs before the shutdown.
        for (int i = 0; i < 2000 && (c.endBeforeShutdown ? !request->IsDone() : !request->IsExecuting()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // A request may already say that it is executing while it is still connecting. The pause
        // lets it reach the stalled transfer.
        if (!c.endBeforeShutdown)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(c.endBeforeShutdown, request->IsDone());
        ShutdownWebRequestManager();
        // Checked right after the shutdown returns, with no turn of the queue between: the
        // completion has to come from the shutdown itself.
        EXPECT_TRUE(operation->HasCompleted());
        EXPECT_TRUE(request->IsDone());
        EXPECT_EQ(1, s_CleanedUp);
        EXPECT_EQ(0, s_Continued); // no owner object: only the clean-up
        // The queue's later turn finds nothing left to complete.
        GetBackgroundJobQueue()->ExecuteMainThreadJobs();
        EXPECT_EQ(1, s_CleanedUp);
        operation->Release();
        download->Release();
        request->Release();
    }
}

// Damaged responses, redirects among them, end every request once.
TEST_F(WebRequestTest, DamagedResponsesEndEveryRequest)
{
    const std::string base = "HTTP/1.1 302 Found\r\nLocation: /bytes/5\r\nContent-Length: 3\r\nContent-Type: a/b\r\n\r\nabc";
    // The seed is fixed and the output of mt19937 is set by the standard, so a failing round
    // number can be run again with the same bytes.
    std::mt19937 random(99);
    for (int round = 0; round < 30; ++round)
    {
        std::string bytes = base;
        // Even rounds cut the response to a length from 0 up to one byte short of the whole. Odd
        // rounds overwrite four bytes at random places, which may coincide, so the damage can hit
        // the status line, a header or the body.
        if (round % 2 == 0)
            bytes.resize(random() % bytes.size());
        else
            for (int i = 0; i < 4; ++i)
                bytes[random() % bytes.size()] = char(random());
        server.SetRawResponse(bytes);
        SedgeWebRequest* request = SedgeWebRequest::Create();
        DownloadHandlerBuffer* download = new DownloadHandlerBuffer();
        request->SetUrl(server.Url("/raw"));
        request->SetDownloadHandler(download);
        // The error code is left open on purpose of the check: a changed byte in the body or in a
        // header value can still leave a valid response. What counts is that the request ends.
        ASSERT_TRUE(SendAndWait(request)) << round;
        EXPECT_TRUE(request->IsDone());
        download->Release();
        request->Release();
    }
}

// A length the server only announces reserves a bounded buffer up front: the
// capacity (and so the progress) still follows it, the body is kept as it comes.
TEST_F(WebRequestTest, AnnouncedLengthsReserveBoundedMemory)
{
    ASSERT_TRUE(server.Started());
    // The first length still fits in 32 unsigned bits, whose maximum is 4294967295; the second
    // does not, so a length cut to 32 bits would show in the capacity.
    for (const uint64_t announced : { uint64_t(4000000000), uint64_t(333333333910) })
    {
        server.SetRawResponse("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(announced) + "\r\nConnection: close\r\n\r\nabc");
        // Past the default limit the request fails before a byte is kept; with
        // the limit raised the length only scales the progress.
        for (const bool raised : {false, true})
        {
            // Taken before the request and its handler exist, so whatever they reserve falls into
            // the difference.
            const int64_t before = HeapBytes();
            SedgeWebRequest* request = SedgeWebRequest::Create();
            DownloadHandlerBuffer* download = new DownloadHandlerBuffer();
            // The limit is raised to exactly the announced length, which is still allowed: a body
            // is refused when it goes past the limit, not when it meets it.
            if (raised)
                download->SetByteLimit(announced);
            request->SetUrl(server.Url("/raw"));
            request->SetDownloadHandler(download);
            ASSERT_TRUE(SendAndWait(request)) << announced;
            // 256 MiB is 268435456 bytes, far under the smaller announced length of 4000000000.
            // The slack is wide because the count covers the whole process.
            EXPECT_LT(HeapBytes() - before, int64_t(256) << 20) << announced;
            if (raised)
            {
                // GetCapacity reports the announced length, not the memory held. Progress is
                // measured against it: 3 bytes of 4000000000 stay far below 0.001.
                EXPECT_EQ(announced, download->GetCapacity());
                EXPECT_EQ("abc", Text(download));
                EXPECT_LT(download->GetProgress(), 0.001f);
            }
            else
            {
                EXPECT_EQ(13u, request->GetError()) << announced;
                EXPECT_TRUE(request->IsNetworkError());
                // The refusal comes from the announced length alone, so even the three bytes that
                // were sent are not kept.
                EXPECT_EQ(0u, download->GetDataLength());
            }
            download->Release();
            request->Release();
        }
    }
}

// A body that never ends stops at the default limit, which is sized for a game
// client: it was kept up to 512 MiB.
TEST_F(WebRequestTest, AnEndlessBodyStopsAtTheDefaultLimit)
{
    // 16 << 20 is 16777216 bytes. Raising the default past that fails here, so a larger default
    // has to be a deliberate change.
    EXPECT_LE(DownloadHandlerBuffer::kDefaultByteLimit, uint64_t(16) << 20);
    const int64_t before = HeapBytes();
    SedgeWebRequest* request = SedgeWebRequest::Create();
    DownloadHandlerBuffer* download = new DownloadHandlerBuffer();
    EXPECT_EQ(DownloadHandlerBuffer::kDefaultByteLimit, download->GetByteLimit());
    request->SetUrl(server.Url("/endless"));
    request->SetDownloadHandler(download);
    ASSERT_TRUE(SendAndWait(request));
    EXPECT_EQ(13u, request->GetError());
    EXPECT_TRUE(request->IsNetworkError());
    // An upper bound rather than an exact size: what is asked is that the kept bytes do not pass
    // the limit.
    EXPECT_LE(download->GetDataLength(), DownloadHandlerBuffer::kDefaultByteLimit);
    // The body limit plus 16 MiB for buffers and connection state, measured while the handler is
    // still alive and holds its data.
    EXPECT_LT(HeapBytes() - before, int64_t(DownloadHandlerBuffer::kDefaultByteLimit) + (int64_t(16) << 20));
    download->Release();
    request->Release();
    // The owner may allow more: the limit is its to set.
    DownloadHandlerBuffer::SetDefaultByteLimit(uint64_t(1) << 20);
    // The default is taken up when a handler is made: this one starts with 1048576 bytes, where
    // the earlier one had kDefaultByteLimit.
    DownloadHandlerBuffer* small = new DownloadHandlerBuffer();
    EXPECT_EQ(uint64_t(1) << 20, small->GetByteLimit());
    small->Release();
    // The default is static, so without this the handlers made by later tests would stop at 1 MiB.
    DownloadHandlerBuffer::SetDefaultByteLimit(DownloadHandlerBuffer::kDefaultByteLimit);
}

// A response came, then its body broke: that is a failure to receive (or a
// protocol error), never "cannot connect to host".
TEST_F(WebRequestTest, BrokenBodiesAreReportedAsReceiveErrors)
{
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    // A header line here is 10 bytes, so 200000 of them make a head of 2000000 bytes. It is well
    // formed and even ends properly; its size alone has to make the request fail.
    std::string headers = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 200000; ++i)
        headers += "X-Pad: a\r\n";
    headers += "Content-Length: 0\r\nConnection: close\r\n\r\n";
    // The first case closes after 10 of 100 announced bytes, the second gives a chunk size that is
    // not hexadecimal, and the third closes without the zero-sized chunk that ends a chunked body.
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n0123456789"},
        {"bad chunk", chunked + "5\r\nabcde\r\nzz\r\nxyz\r\n0\r\n\r\n"},
        {"no last chunk", chunked + "5\r\nabcde\r\n"},
        {"200,000 headers", headers},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        server.SetRawResponse(c.bytes);
        SedgeWebRequest* request = SedgeWebRequest::Create();
        DownloadHandlerBuffer* download = new DownloadHandlerBuffer();
        request->SetUrl(server.Url("/raw"));
        request->SetDownloadHandler(download);
        ASSERT_TRUE(SendAndWait(request));
        EXPECT_TRUE(request->IsNetworkError());
        const uint32_t error = request->GetError();
        EXPECT_NE(uint32_t(kWebErrorCannotConnectToHost), error) << GetWebErrorString(error);
        // Two codes are accepted, because the kind of breakage decides which of them fits; both
        // say that the connection was made and that receiving went wrong.
        EXPECT_TRUE(error == kWebErrorFailedToReceiveData || error == kWebErrorReceivedNoData) << error << " " << GetWebErrorString(error);
        download->Release();
        request->Release();
    }
}

TEST_F(WebRequestTest, BodiesPastTheByteLimitFailTheRequest)
{
    const std::string file = TestFile("webrequest-limit");
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    // Ten bytes, so that the limits 9 and 10 in the table fall on either side of the file's size.
    std::fwrite("0123456789", 1, 10, f);
    std::fclose(f);
    // The limits are inclusive, for local files as for the network: 2000 bytes pass a limit of
    // 2000, and 10 pass a limit of 10. A refused body leaves nothing behind, so kept is 0 even for
    // /nolength, where the excess shows while bytes are arriving.
    const struct { std::string url; uint64_t limit; uint32_t error; size_t kept; } cases[] = {
        {server.Url("/bytes/2000"), 1000, 13, 0},        // announced past the limit
        {server.Url("/bytes/2000"), 2000, 0, 2000},      // exactly at it
        {server.Url("/nolength"), 3, 13, 0},             // no length: refused as the bytes come
        {server.Url("/huge"), DownloadHandlerBuffer::kDefaultByteLimit, 13, 0},
        {"file://" + file, 9, 13, 0},
        {"file://" + file, 10, 0, 10},
    };
    for (const auto& c : cases)
    {
        const int64_t before = HeapBytes();
        SedgeWebRequest* request = SedgeWebRequest::Create();
        DownloadHandlerBuffer* download = new DownloadHandlerBuffer();
        download->SetByteLimit(c.limit);
        request->SetUrl(c.url);
        request->SetDownloadHandler(download);
        ASSERT_TRUE(SendAndWait(request)) << c.url;
        EXPECT_EQ(c.error, request->GetError()) << c.url;
        EXPECT_EQ(c.error == 0 ? SedgeWebRequest::kStateDone : SedgeWebRequest::kStateNetworkError, request->GetState()) << c.url;
        EXPECT_EQ(c.kept, download->GetDataLength()) << c.url;
        // Keeps /huge from reserving its announced size before the limit is applied; the other
        // rows stay far below this bound.
        EXPECT_LT(HeapBytes() - before, int64_t(64) << 20) << c.url;
        download->Release();
        request->Release();
    }
    std::remove(file.c_str());
}

TEST_F(WebRequestTest, CredentialsStayWithTheServerTheyWereSetFor)
{
    // A second server running beside the fixture's one, so its address is another origin even
    // though it speaks the same protocol.
    HttpsTestServer other;
    ASSERT_TRUE(other.Started());
    // What follows the code in the path is sent back as the redirect's target, absolute in three
    // rows and relative in the 307 one. Credentials survive when the target is the same server,
    // however it is written, and are dropped for the other one whatever the code.
    const struct { std::string url; bool kept; } cases[] = {
        {server.Url("/go/302/" + server.Url("/echo")), true},
        {server.Url("/go/307//echo"), true},
        {server.Url("/go/302/" + other.Url("/echo")), false},
        {server.Url("/go/308/" + other.Url("/echo")), false},
    };
    for (const auto& c : cases)
    {
        SedgeWebRequest* request = SedgeWebRequest::Create();
        DownloadHandlerBuffer* download = new DownloadHandlerBuffer();
        request->SetUrl(c.url);
        request->SetDownloadHandler(download);
        // Two well-known credential headers, two custom names that count as credentials by the
        // words in them, and X-Plain as the control.
        for (const char* name : {"Authorization", "Cookie", "X-Session-Ticket", "X-SecretKey", "X-Plain"})
            ASSERT_EQ(0u, request->SetRequestHeaderChecked(name, "v1")) << name;
        ASSERT_TRUE(SendAndWait(request)) << c.url;
        EXPECT_EQ(0u, request->GetError()) << c.url;
        EXPECT_EQ(200, request->GetResponseCode()) << c.url;
        const std::string head = Text(download);
        // The control has to arrive in all four cases; without it, a redirect that lost every
        // custom header would pass as a correct drop of credentials.
        EXPECT_NE(std::string::npos, head.find("X-Plain: v1")) << head;
        // The colon belongs to the searched text, so a name is not found inside a longer one or
        // inside a value.
        for (const char* name : {"Authorization:", "Cookie:", "X-Session-Ticket:", "X-SecretKey:"})
            EXPECT_EQ(c.kept, head.find(name) != std::string::npos) << c.url << " " << name;
        download->Release();
        request->Release();
    }
}

TEST_F(WebRequestTest, ARedirectWithoutATargetFailsAndALateAbortChangesNothing)
{
    SedgeWebRequest* request = SedgeWebRequest::Create();
    DownloadHandlerBuffer* download = new DownloadHandlerBuffer();
    // "1x:y" looks like an absolute address, but a scheme must not begin with a digit, so no
    // target can be made from it.
    request->SetUrl(server.Url("/go/302/1x:y"));
    request->SetDownloadHandler(download);
    ASSERT_TRUE(SendAndWait(request));
    EXPECT_EQ(5u, request->GetError());
    EXPECT_TRUE(request->IsNetworkError());
    // The redirect was received and counted; the failure came from its target, before a second
    // request went out.
    EXPECT_EQ(1u, request->GetResponseCount());
    download->Release();
    request->Release();

    // One request that succeeds and one that ends in an HTTP error: both end states have to
    // withstand a late abort, and so does the handler's aborted flag.
    for (const char* path : {"/bytes/10", "/missing"})
    {
        request = SedgeWebRequest::Create();
        download = new DownloadHandlerBuffer();
        request->SetUrl(server.Url(path));
        request->SetDownloadHandler(download);
        ASSERT_TRUE(SendAndWait(request));
        const uint32_t error = request->GetError();
        const uint32_t state = request->GetState();
        const bool aborted = download->IsAborted();
        request->Abort();
        EXPECT_EQ(error, request->GetError()) << path;
        EXPECT_EQ(state, request->GetState()) << path;
        EXPECT_EQ(aborted, download->IsAborted()) << path;
        download->Release();
        request->Release();
    }

    // No address was set. Beginning still works, and the failure arrives through the normal
    // completion as code 5, so a caller has one place to look for it.
    request = SedgeWebRequest::Create();
    ASSERT_TRUE(SendAndWait(request));
    EXPECT_EQ(5u, request->GetError());
    request->Release();
}

TEST(WebRequestRules, RequestHeadersAreChecked)
{
    // 34 marks reserved names, 32 a malformed name and 33 a malformed value. Reserved names match
    // without regard to case, and as a whole unless they are a Sec- or Proxy- prefix, so X-Hosted
    // passes where Host does not. Accept-Language is stricter than X-A: it refuses the parentheses
    // that X-A may carry. A line break is refused wherever it stands in the value, since it could
    // start a header of its own.
    const struct { const char* name; const char* value; uint32_t result; } cases[] = {
        {"host", "example.org", 34}, {"Host", "example.org", 34}, {"content-LENGTH", "1", 34}, {"x-sedge-version", "1", 34},
        {"Sec-Fetch", "x", 34}, {"PROXY-Thing", "x", 34}, {"X-Hosted", "x", 0},
        {"X-Sedge-Version", "1", 34}, {"bad name", "x", 32}, {"", "x", 32}, {"X-A", "caf\xc3\xa9", 33},
        {"X-A", "a (comment) b", 0}, {"Accept-Language", "en (comment)", 33}, {"X-A", "\"open", 33}, {"X-A", "a)", 33},
        {"X-A", "a\tb", 33}, {"X-A", "a\r\n b", 33}, {"X-A", "a\r\nb", 33}, {"X-A", "a\nb", 33},
        {"X-A", "a\rb", 33}, {"X-A", "\"a\r\nX-B: b\"", 33}, {"X-A", "", 0}, {"X-A", "\"a\\\"b\"", 0},
        // An escape inside quotes does not carry a line break.
        {"X-A", "\"a\\\rX-B: b\"", 33}, {"X-A", "\"a\\\nb\"", 33}, {"X-A", "\"a\\\x7F\"", 33},
    };
    for (const auto& c : cases)
    {
        // A new list for a row, so the count below tells whether this one header was stored; a
        // refused one must leave the list empty.
        HeaderHelper headers;
        EXPECT_EQ(c.result, headers.SetRequestHeaderChecked(c.name, c.value)) << c.name << ": " << c.value;
        EXPECT_EQ(c.result == 0 ? 1u : 0u, headers.GetCount()) << c.name;
    }
    HeaderHelper headers;
    // Names are compared without case, so the second call replaces the value instead of adding a
    // second Content-Type.
    EXPECT_EQ(0u, headers.SetRequestHeaderChecked("content-type", "a"));
    EXPECT_EQ(0u, headers.SetRequestHeaderChecked("Content-Type", "b"));
    ASSERT_EQ(1u, headers.GetCount());
    EXPECT_EQ("b", *headers.FindHeader("CONTENT-TYPE"));
}

TEST(WebRequestRules, LengthsTextsAndRedirectTargets)
{
    // Leading blanks and a plus sign are skipped, and digits are read up to the first other
    // character, so "42abc" gives 42. Text without a number and negative numbers give 0. A number
    // too large for 64 bits stops at UINT64_MAX instead of wrapping to a small length that would
    // pass a limit.
    const struct { const char* text; uint64_t length; } lengths[] = {
        {"  42", 42}, {"+42", 42}, {"42abc", 42}, {"-42", 0}, {"abc", 0}, {"", 0}, {"\t7", 7}, {"99999999999999999999999", UINT64_MAX}};
    for (const auto& l : lengths)
        EXPECT_EQ(l.length, ParseContentLength(l.text)) << l.text;
    // The codes 0 and 1 have no text, and neither does 39, just past the last code checked here.
    // Callers that print the text have to allow for null.
    EXPECT_EQ(nullptr, GetWebErrorString(0));
    EXPECT_EQ(nullptr, GetWebErrorString(1));
    EXPECT_STREQ("Unknown Error", GetWebErrorString(2));
    EXPECT_STREQ("Request aborted", GetWebErrorString(17));
    EXPECT_STREQ("No Internet Connection", GetWebErrorString(38));
    EXPECT_EQ(nullptr, GetWebErrorString(39));
    EXPECT_STREQ("I'm a teapot", GetHTTPStatusString(418));
    EXPECT_STREQ("Unknown HTTP status", GetHTTPStatusString(306));
    EXPECT_STREQ("Network Authentication Required", GetHTTPStatusString(511));
    // A relative target replaces the last part of the path and drops the old query: "next" against
    // /x/y?q=1 gives /x/next. A target beginning with "//" keeps just the scheme, one beginning
    // with "?" keeps the path, and the port stays with the host.
    const struct { const char* url; const char* location; const char* target; } redirects[] = {
        {"https://a.org/x/y?q=1", "https://b.org/z", "https://b.org/z"},
        {"https://a.org/x/y?q=1", "/root", "https://a.org/root"},
        {"https://a.org/x/y?q=1", "next", "https://a.org/x/next"},
        {"https://a.org", "next", "https://a.org/next"},
        {"https://a.org/x/y", "//c.org/p", "https://c.org/p"},
        {"https://a.org/x/y", "?page=2", "https://a.org/x/y?page=2"},
        {"https://a.org:8443/x", "/p:q", "https://a.org:8443/p:q"},
        // No target can be made: the request then fails instead of going nowhere.
        {"https://a.org/x", "a b", ""}, {"https://a.org/x", "1x:y", ""}, {"no-scheme/x", "y", ""},
        {"https://a.org/x", "/\r\nX-Injected: 1", ""},
    };
    for (const auto& r : redirects)
        EXPECT_EQ(r.target, SedgeWebRequest::ResolveRedirect(r.url, r.location)) << r.url << " + " << r.location;
}

// The examples of RFC 3986 section 5.4, normal and abnormal.
TEST(WebRequestRules, ReferencesResolveAsTheRfcExamplesSay)
{
    // The base ends in a segment with a parameter and a query, so the cases show what falls away.
    // For "../g" the segment "d;p" and the query go first, leaving /b/c/../g, which becomes /b/g.
    const char* base = "http://a/b/c/d;p?q";
    // Dots are resolved in the path but left alone in a query or fragment, and surplus ".."
    // segments stop at the root. "http:g" stays as it is: a reference with its own scheme is
    // absolute even when that scheme equals the base's.
    const struct { const char* reference; const char* target; } cases[] = {
        {"g:h", "g:h"}, {"g", "http://a/b/c/g"}, {"./g", "http://a/b/c/g"}, {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"}, {"//g", "http://g"}, {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"}, {"g#s", "http://a/b/c/g#s"}, {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"}, {"g;x", "http://a/b/c/g;x"}, {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"}, {".", "http://a/b/c/"}, {"./", "http://a/b/c/"}, {"..", "http://a/b/"},
        {"../", "http://a/b/"}, {"../g", "http://a/b/g"}, {"../..", "http://a/"}, {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"}, {"../../../../g", "http://a/g"}, {"/./g", "http://a/g"},
        {"/../g", "http://a/g"}, {"g.", "http://a/b/c/g."}, {".g", "http://a/b/c/.g"}, {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"}, {"./../g", "http://a/b/g"}, {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"}, {"g/../h", "http://a/b/c/h"}, {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"}, {"g?y/./x", "http://a/b/c/g?y/./x"}, {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"}, {"g#s/../x", "http://a/b/c/g#s/../x"}, {"http:g", "http:g"},
    };
    for (const auto& c : cases)
    {
        std::string target;
        EXPECT_TRUE(ResolveUriReference(base, c.reference, target)) << c.reference;
        EXPECT_EQ(c.target, target) << c.reference;
    }
    // An origin is the scheme, the host in lower case and the port, with the scheme's default port
    // filled in, so the first two rows compare as equal. User names are left out, IPv6 brackets
    // are kept, and a text without a scheme has no origin.
    const struct { const char* url; const char* origin; } origins[] = {
        {"https://Example.ORG/x", "https://example.org:443"}, {"https://example.org:443/y", "https://example.org:443"},
        {"http://example.org/", "http://example.org:80"}, {"https://user@h:8443", "https://h:8443"},
        {"https://[::1]:9/", "https://[::1]:9"}, {"relative/x", ""}};
    for (const auto& o : origins)
        EXPECT_EQ(o.origin, UriOrigin(o.url)) << o.url;
    // Names count by the words in them, such as Ticket, Secret, Key and Token, and without regard
    // to case. Keep-Alive is here as a near miss that must stay outside the rule.
    const struct { const char* name; bool credential; } names[] = {{"Authorization", true}, {"cookie", true},
        {"Proxy-Authorization", true}, {"X-Session-Ticket", true}, {"X-SecretKey", true}, {"X-Api-Key", true},
        {"X-EntityToken", true}, {"Accept", false}, {"Content-Type", false}, {"Keep-Alive", false}};
    for (const auto& n : names)
        EXPECT_EQ(n.credential, IsCredentialHeader(n.name)) << n.name;
}

TEST(WebRequestRules, HandlersCountTheirBytes)
{
    // The handlers in this test live on the stack, so they are not released and not given to a
    // request.
    UploadHandlerRaw empty(nullptr, 0);
    // With no bytes to send the progress is 1 instead of a division of zero by zero.
    EXPECT_EQ(1.0f, empty.GetProgress());
    EXPECT_EQ(0u, empty.GetRemaining());
    EXPECT_EQ(nullptr, empty.GetDataPointer());
    uint8_t out[8];
    // A handler without data answers with UINT32_MAX, while one that has been read to its end
    // answers 0 further down. Code that reads has to tell the two apart.
    EXPECT_EQ(uint64_t(UINT32_MAX), empty.Read(out, 1, 8));
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    UploadHandlerRaw raw(data, 5);
    // Three of five bytes are taken, so the progress is 3 / 5 = 0.6.
    EXPECT_EQ(3u, raw.Read(out, 1, 3));
    EXPECT_FLOAT_EQ(0.6f, raw.GetProgress());
    size_t given = 0;
    // PeekData shows what is left without taking it: 10 are asked for, 2 remain. The position
    // moves only with Advance, so a sender can advance by what it really sent.
    EXPECT_EQ(raw.GetDataPointer() + 3, raw.PeekData(10, &given));
    EXPECT_EQ(2u, given);
    raw.Advance(2);
    EXPECT_EQ(nullptr, raw.PeekData(10, &given));
    EXPECT_EQ(0u, raw.Read(out, 1, 8));
    raw.Rewind();
    EXPECT_EQ(5u, raw.GetRemaining());

    // Without a length the buffer doubles; a body longer than announced is kept whole.
    DownloadHandlerBuffer buffer;
    const uint8_t chunk[6] = {0, 1, 2, 3, 4, 5};
    // Room for 4 bytes is made first. Six arrive, so the capacity doubles to 8 and the progress is
    // 6 / 8 = 0.75, until completion sets it to 1 whatever the capacity.
    buffer.OnReceiveContentLength(4);
    buffer.OnReceiveData(chunk, 6);
    EXPECT_EQ(8u, buffer.GetCapacity());
    EXPECT_EQ(6u, buffer.GetDataLength());
    EXPECT_FLOAT_EQ(0.75f, buffer.GetProgress());
    buffer.OnCompleteContent();
    EXPECT_EQ(1.0f, buffer.GetProgress());
    HeaderHelper headers;
    // The value goes through the lenient length rules, so the blank and the plus sign still give
    // 12.
    headers.SetHeader("Content-Length", " +12");
    headers.SetHeader("Content-Type", "text/plain");
    buffer.OnReceiveHeaders(headers);
    EXPECT_TRUE(buffer.ContentLengthKnown());
    EXPECT_EQ(12u, buffer.GetExpectedLength());
    EXPECT_EQ("text/plain", buffer.GetContentType());
}
}

namespace
{
// Smaller limits for the requests to a prefix: the smallest of the matching ones
// applies when the request begins; removing one and passing the bound drop them.
TEST(WebRequestRules, PrefixesCarrySmallerLimits)
{
    // Both entries match the first address below, and the smaller one wins: 500 rather than 1000.
    SedgeSetWebRequestByteLimitForPrefix("https://service.test/", 1000);
    SedgeSetWebRequestByteLimitForPrefix("https://service.test/Client/", 500);
    EXPECT_EQ(500u, SedgeWebRequestByteLimitFor("https://service.test/Client/Call"));
    EXPECT_EQ(1000u, SedgeWebRequestByteLimitFor("https://service.test/Other"));
    // The largest 64-bit value means that no prefix applies, so taking the minimum with a
    // handler's own limit leaves that limit unchanged.
    EXPECT_EQ(~uint64_t(0), SedgeWebRequestByteLimitFor("https://elsewhere.test/Client/Call"));
    // A limit of 0 removes the entry instead of forbidding bytes, and the wider prefix with 1000
    // applies again.
    SedgeSetWebRequestByteLimitForPrefix("https://service.test/Client/", 0);
    EXPECT_EQ(1000u, SedgeWebRequestByteLimitFor("https://service.test/Client/Call"));
    // Forty more entries go past the bound of the table. The newest are kept, so the service entry
    // gives way to them.
    for (int i = 0; i < 40; ++i)
        SedgeSetWebRequestByteLimitForPrefix("https://many.test/" + std::to_string(i), 10);
    EXPECT_EQ(~uint64_t(0), SedgeWebRequestByteLimitFor("https://service.test/Other")) << "the oldest go past the bound";
    EXPECT_EQ(10u, SedgeWebRequestByteLimitFor("https://many.test/39/x"));
    // The table outlives the test and is cleared here for the tests that follow. Some of these
    // entries have been pushed out already, so removing a missing one has to be harmless.
    for (int i = 0; i < 40; ++i)
        SedgeSetWebRequestByteLimitForPrefix("https://many.test/" + std::to_string(i), 0);
}

TEST(WebRequestRules, LocalFileURLs)
{
    const struct { const char* url; bool local; const char* path; } cases[] = {
        {"file:///tmp/a.txt", true, "/tmp/a.txt"}, {"FILE:///tmp/a.txt", true, "/tmp/a.txt"},
        {"file:////tmp/a.txt", false, ""}, {"file://localhost/tmp/a", true, "/tmp/a"},
        {"file://LOCALHOST/tmp/a", true, "/tmp/a"}, {"file://127.0.0.1/tmp/a", true, "/tmp/a"},
        {"file://localhostname/x", false, ""}, {"file://elsewhere/tmp/a", false, ""}, {"file://localhost", false, ""},
        {"https://a.org/x", false, ""}, {"file:///tmp/a%20b%2Fc", true, "/tmp/a b/c"}, {"file:///tmp/%c3%A9", true, "/tmp/\xc3\xa9"},
    };
    for (const auto& c : cases)
    {
        // The two functions have to agree on an address; a caller may ask one and then use the
        // other.
        EXPECT_EQ(c.local, IsLocalFileURL(c.url)) << c.url;
        std::string path;
        EXPECT_EQ(c.local, LocalFileURLToPath(c.url, path)) << c.url;
        // A refused address leaves the path empty, so a caller that overlooks the result does not
        // open a wrong file.
        EXPECT_EQ(c.path, path) << c.url;
    }
    // Broken escapes and a NUL byte are no path.
    for (const char* bad : {"file:///tmp/%zz", "file:///tmp/a%2", "file:///tmp/a%00b", "file:///tmp/a%"})
    {
        std::string path;
        EXPECT_FALSE(LocalFileURLToPath(bad, path)) << bad;
    }
    // IsFileURL looks at the scheme alone. "File:x" passes although it has no usable path, so a
    // true answer does not mean that LocalFileURLToPath will succeed.
    EXPECT_TRUE(IsFileURL("File:x"));
    EXPECT_FALSE(IsFileURL("https://file/"));
}

TEST_F(WebRequestTest, LocalFilesAreReadInTheRequestsOwnJob)
{
    const std::string path = TestFile("webrequest-file") + ".txt";
    // 70000 is past 65536, so a count cut to 16 bits would show up as 4464.
    const std::string text(70000, 'q');
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    // Local files get the codes of a web answer: 200 when read, 404 when missing. A POST, a
    // foreign host and a path with a NUL byte fail before there is a status. The row with %2e cuts
    // ".txt" off and puts it back escaped, so it has to open the same file.
    const struct { std::string url; uint32_t method; uint32_t error; uint32_t state; int64_t status; size_t bytes; } cases[] = {
        {"file://" + path, kWebRequestMethodGet, 0, SedgeWebRequest::kStateDone, 200, text.size()},
        {"file://" + path + ".missing", kWebRequestMethodGet, 10, SedgeWebRequest::kStateHttpError, 404, 0},
        {"file://" + path, kWebRequestMethodPost, 36, SedgeWebRequest::kStateNetworkError, 0, 0},
        {"file://elsewhere" + path, kWebRequestMethodGet, 4, SedgeWebRequest::kStateNetworkError, 0, 0},
        {"file://localhostname" + path, kWebRequestMethodGet, 4, SedgeWebRequest::kStateNetworkError, 0, 0},
        {"file://" + path.substr(0, path.size() - 4) + "%2etxt", kWebRequestMethodGet, 0, SedgeWebRequest::kStateDone, 200, text.size()},
        {"file://" + path + "%00", kWebRequestMethodGet, 5, SedgeWebRequest::kStateNetworkError, 0, 0},
    };
    for (const auto& c : cases)
    {
        SedgeWebRequest* request = SedgeWebRequest::Create();
        DownloadHandlerBuffer* download = new DownloadHandlerBuffer();
        request->SetUrl(c.url);
        request->SetMethod(c.method);
        request->SetDownloadHandler(download);
        ASSERT_TRUE(SendAndWait(request)) << c.url;
        EXPECT_EQ(c.error, request->GetError()) << c.url;
        EXPECT_EQ(c.state, request->GetState()) << c.url;
        EXPECT_EQ(c.status, request->GetResponseCode()) << c.url;
        EXPECT_EQ(c.bytes, download->GetDataLength()) << c.url;
        // Nothing announces a type for a local file, and none is guessed from its ending.
        EXPECT_TRUE(download->GetContentType().empty());
        download->Release();
        request->Release();
    }
    std::remove(path.c_str());
}
}

TEST_F(WebRequestTest, ABadCertificateIsRefusedWithItsVerificationFlags)
{
    // The flags tell the cause: 0x1 for an expired certificate, 0x4 for a wrong host and 0x8 for
    // an unknown issuer. The good certificate runs through the same checks, so the refusals cannot
    // come from a broken setup.
    const struct { HttpsTestServer::Identity identity; uint32_t flags; } cases[] = {
        {HttpsTestServer::Identity::Localhost, 0},
        {HttpsTestServer::Identity::Expired, 0x1},
        {HttpsTestServer::Identity::WrongHost, 0x4},
        {HttpsTestServer::Identity::UnknownIssuer, 0x8},
    };
    for (const auto& c : cases)
    {
        HttpsTestServer bad(c.identity);
        ASSERT_TRUE(bad.Started());
        SedgeWebRequest* request = SedgeWebRequest::Create();
        DownloadHandlerBuffer* download = new DownloadHandlerBuffer();
        request->SetUrl(bad.Url("/bytes/10"));
        request->SetDownloadHandler(download);
        ASSERT_TRUE(SendAndWait(request)) << int(c.identity);
        EXPECT_EQ(c.flags, request->GetCertificateVerifyResult()) << int(c.identity);
        EXPECT_EQ(c.flags ? uint32_t(kWebErrorSSLCertificateError) : 0u, request->GetError()) << int(c.identity);
        // No status and no bytes: the connection is refused before a response is accepted, so a
        // handler does not see data from a server that was not verified.
        EXPECT_EQ(c.flags ? 0 : 200, request->GetResponseCode()) << int(c.identity);
        EXPECT_EQ(c.flags ? 0u : 10u, download->CopyData().size()) << int(c.identity);
        download->Release();
        request->Release();
    }
}

namespace
{
// True when `bytes` are the test server's pattern (byte i is i & 0xFF).
bool IsPattern(const std::vector<uint8_t>& bytes)
{
    // An empty body passes, so callers have to check the size as well.
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] != uint8_t(i & 0xFF))
            return false;
    return true;
}
}

TEST_F(WebRequestTest, ASlowDownloadShowsItsProgressAsTheBytesArrive)
{
    SedgeWebRequest* request = SedgeWebRequest::Create();
    DownloadHandlerBuffer* download = new DownloadHandlerBuffer();
    request->SetUrl(server.Url("/slow/20000/60"));
    request->SetDownloadHandler(download);
    std::string error;
    SedgeWebRequestAsyncOperation* operation = request->BeginWebRequest(&error);
    ASSERT_NE(nullptr, operation) << error;
    float lastProgress = 0.0f;
    uint64_t lastBytes = 0;
    int between = 0;
    // Turns the queue by hand where SendAndWait would hide the values between start and end.
    for (int i = 0; i < 4000 && !operation->HasCompleted(); ++i)
    {
        GetBackgroundJobQueue()->ExecuteMainThreadJobs();
        const float progress = request->GetDownloadProgress();
        const uint64_t bytes = request->GetDownloadedBytes();
        // The worker moves these values while they are read here. They may stand still between two
        // turns but must not fall, or a progress bar would jump back.
        EXPECT_GE(progress, lastProgress);
        EXPECT_GE(bytes, lastBytes);
        EXPECT_LE(bytes, 20000u);
        // Counts the turns that saw a partly finished download; a handler that reported its
        // progress just at the end would leave this at 0.
        if (progress > 0.0f && progress < 1.0f)
            ++between;
        lastProgress = progress;
        lastBytes = bytes;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(operation->HasCompleted());
    // Ten pieces 60 ms apart: the progress was seen part-way more than once.
    EXPECT_GT(between, 2);
    EXPECT_EQ(1.0f, request->GetDownloadProgress());
    EXPECT_EQ(0u, request->GetError());
    EXPECT_EQ(20000u, request->GetDownloadedBytes());
    const std::vector<uint8_t> body = download->CopyData();
    EXPECT_EQ(20000u, body.size());
    EXPECT_TRUE(IsPattern(body));
    operation->Release();
    download->Release();
    request->Release();
}

TEST_F(WebRequestTest, AStalledTransferTimesOutAndATrickleDoesNot)
{
    // Two seconds leave a loaded machine's scheduling room beside 300 ms pieces.
    SedgeSetWebRequestStallSeconds(2);
    // The trickle takes about 3 seconds in all, longer than the limit of 2, and still succeeds:
    // the time runs from the last bytes received, not from the start. With 6000 ms between pieces
    // the wait goes past the limit, and a request that timed out hands over no bytes.
    const struct { const char* path; uint32_t error; uint32_t state; uint64_t bytes; } cases[] = {
        {"/slow/1000/300", 0, SedgeWebRequest::kStateDone, 1000},
        {"/slow/1000/6000", kWebErrorTimeout, SedgeWebRequest::kStateNetworkError, 0},
        {"/stall", kWebErrorTimeout, SedgeWebRequest::kStateNetworkError, 0},
    };
    for (const auto& c : cases)
    {
        SedgeWebRequest* request = SedgeWebRequest::Create();
        DownloadHandlerBuffer* download = new DownloadHandlerBuffer();
        request->SetUrl(server.Url(c.path));
        request->SetDownloadHandler(download);
        // The steady clock does not jump when the system time is set, which would spoil the
        // measured duration.
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(SendAndWait(request)) << c.path;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(c.error, request->GetError()) << c.path;
        EXPECT_EQ(c.state, request->GetState()) << c.path;
        EXPECT_EQ(c.bytes, download->CopyData().size()) << c.path;
        if (c.error == kWebErrorTimeout)
        {
            EXPECT_LT(seconds, 4.8) << c.path; // ended by the stall limit, not by the server
        }
        download->Release();
        request->Release();
    }
    // The stall time is not part of a request, so it is set back to 60 for the tests that follow.
    SedgeSetWebRequestStallSeconds(60);
}

TEST_F(WebRequestTest, ChunkedBodiesArriveAndGoWhole)
{
    // Total bytes and chunk size. 100000 in chunks of 4096 gives 24 full ones and a last one of
    // 1696; 0 bytes is just the closing chunk; 5000 chunks of one byte put the framing between any
    // two bytes.
    const struct { uint64_t count; uint64_t size; } downloads[] = {{100000, 4096}, {1, 1}, {0, 1}, {5000, 1}};
    for (const auto& d : downloads)
    {
        const std::string path = "/chunked/" + std::to_string(d.count) + "/" + std::to_string(d.size);
        SedgeWebRequest* request = SedgeWebRequest::Create();
        DownloadHandlerBuffer* download = new DownloadHandlerBuffer();
        request->SetUrl(server.Url(path));
        request->SetDownloadHandler(download);
        ASSERT_TRUE(SendAndWait(request)) << path;
        EXPECT_EQ(0u, request->GetError()) << path;
        EXPECT_EQ(200, request->GetResponseCode()) << path;
        const std::vector<uint8_t> body = download->CopyData();
        EXPECT_EQ(d.count, body.size()) << path;
        EXPECT_TRUE(IsPattern(body)) << path;
        download->Release();
        request->Release();
    }

    // The same body sent chunked and with its length reaches the server the same.
    std::string body(70000, '\0');
    // 7 shares no factor with 256, so the pattern runs through the 256 byte values before it
    // repeats, and lost or swapped pieces change the content.
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = char((i * 7) & 0xFF);
    // The order of the rows matters: the second fills withLength, which the third is compared
    // with.
    const struct { size_t length; bool chunked; const char* answer; } uploads[] = {
        {0, true, "0 "}, {70000, false, nullptr}, {70000, true, nullptr}};
    std::string withLength;
    for (const auto& u : uploads)
    {
        SedgeWebRequest* request = SedgeWebRequest::Create();
        DownloadHandlerBuffer* download = new DownloadHandlerBuffer();
        UploadHandlerRaw* upload = new UploadHandlerRaw(reinterpret_cast<const uint8_t*>(body.data()), u.length);
        request->SetUrl(server.Url("/upload"));
        request->SetMethod(kWebRequestMethodPost);
        ASSERT_EQ(0u, request->SetChunked(u.chunked));
        request->SetUploadHandler(upload);
        request->SetDownloadHandler(download);
        ASSERT_TRUE(SendAndWait(request)) << u.length << " " << u.chunked;
        EXPECT_EQ(0u, request->GetError()) << u.length << " " << u.chunked;
        EXPECT_EQ(1.0f, request->GetUploadProgress());
        const std::string answer = Text(download);
        if (u.answer)
        {
            EXPECT_EQ(0u, answer.rfind(u.answer, 0)) << answer;
        }
        else if (!u.chunked)
            withLength = answer;
        else
        {
            // The whole answer is compared and not just the size at its start, so what the server
            // says about the body has to agree too.
            EXPECT_EQ(withLength, answer);
        }
        if (u.length)
        {
            EXPECT_EQ(0u, answer.rfind("70000 ", 0)) << answer;
        }
        // Counts the body alone: the framing of a chunked upload must not be added, or the two
        // uploads of 70000 bytes would report different numbers.
        EXPECT_EQ(u.length, request->GetUploadedBytes()) << u.chunked;
        upload->Release();
        download->Release();
        request->Release();
    }
}

// A request released on another thread while the process exits still finds
// the registry (it is never destroyed), so the exit is clean.
TEST(WebRequestRegistryDeathTest, RequestsEndingDuringProcessExitFindALiveRegistry)
{
    // In this style the child runs the test binary afresh instead of going on from a fork, which
    // matters because a fork copies just the calling thread and whatever locks the others held.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            InitializeWebRequestManager();
            std::thread([] {
                // Creates and releases without end, so that some request is likely to be entering
                // or leaving the registry at the moment of exit. The thread is detached because it
                // cannot be joined, and std::exit runs the static destructors while it is still
                // going; a registry destroyed there could crash the child and spoil the exit code
                // 0.
                for (;;)
                    SedgeWebRequest::Create()->Release();
            }).detach();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
