// The script side of web requests against the loopback HTTPS server: what a
// script sees of each request (status, error text, a hash of the body) is
// printed, one line per request, and checked.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <thread>

#include "Classes/Tests/HttpsTestServer.h"
#include "Classes/WebRequestDelegate.h"
#include "Modules/SedgeWebRequest/SedgeWebRequest.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/Scripting/Tests/ScriptSuiteJobQueue.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"
#include "ScriptAPI/SedgeWebRequestModule/SedgeWebRequestModule.h"
#include "ScriptAPI/SedgeWebRequestWWWModule/WWW.h"

namespace
{
namespace N = SedgeEngine::Networking;
using SedgeEngine::WebForm;
using SedgeEngineInternal::WebRequestUtils;
using Bytes = sr::Array<uint8_t>;

// The upload test compares this with the hash the test server reports, so both sides have to use
// the same constants and the same order of xor and multiply. The product wraps at 64 bits by
// design, and empty data gives the starting value. The 16 hex digits and the terminator fit in the
// 20 characters.
std::string Fnv1a(const uint8_t* data, size_t size)
{
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 1099511628211ull;
    char text[20];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%x", value);
    return text;
}
// A missing array prints as "-", which keeps it apart from an empty one, whose hash is a number.
std::string Hash(Bytes* bytes) { return bytes ? Fnv1a(bytes->data(), size_t(bytes->get_Length())) : std::string("-"); }
std::string Utf8(System::String* text) { return text ? sr::ToUtf8(text) : std::string("(null)"); }

// The length comes from the string, so zero bytes inside it are kept, as the PNG part below needs.
Bytes* ToBytes(const std::string& text)
{
    Bytes* bytes = Bytes::New(intptr_t(text.size()));
    std::copy(text.begin(), text.end(), bytes->data());
    return bytes;
}

// Needs a request that still has its download handler, so it has to be called before Dispose;
// reading a destroyed handler raises.
std::string Body(N::SedgeWebRequest* request)
{
    Bytes* data = request->get_downloadHandler()->get_data();
    return std::string(reinterpret_cast<const char*>(data->data()), size_t(data->get_Length()));
}

// Each test gets a new fixture object and with it its own server, which is up before SetUp and
// goes away only after TearDown. The script runtime and the job queue are shared by the whole
// suite.
class WebRequestScriptTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptRuntimeForTests([] {
            SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
            // Registered within the runtime's start, so the internal calls are bound before a test
            // runs script code.
            RegisterBuildInternalCalls();
        }));
        s_Jobs.Start();
    }
    static void TearDownTestSuite() { s_Jobs.Finish(); }
    static inline ScriptSuiteJobQueue s_Jobs;
    void SetUp() override
    {
        // The test server's certificate is signed by a test authority, so that authority has to be
        // trusted before a request is sent. TearDown sets the anchors back to an empty text, after
        // the shutdown has ended the requests.
        SedgeSetWebRequestTrustAnchors(HttpsTestServer::TrustedCaPem());
        InitializeWebRequestManager();
    }
    void TearDown() override
    {
        ShutdownWebRequestManager();
        SedgeSetWebRequestTrustAnchors("");
    }

    // Sends, turns the main thread until the operation is done and its
    // completion has run (bounded), and prints what the script sees.
    static void SendAndWait(N::SedgeWebRequest* request, const char* what)
    {
        N::SedgeWebRequestAsyncOperation* operation = request->Send();
        // A failed ASSERT here leaves only this helper; the calling test goes on with its own
        // checks.
        ASSERT_NE(nullptr, operation) << what;
        EXPECT_EQ(request, operation->get_webRequest());
        // At most 4000 turns of 5 ms, so about 20 seconds before a stuck request fails the test.
        // The main-thread jobs have to be run by hand because no engine loop does it here.
        for (int i = 0; i < 4000 && !operation->get_isDone(); ++i)
        {
            GetBackgroundJobQueue()->ExecuteMainThreadJobs();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The operation counts as done as soon as the request has ended, which can be before its
        // completion ran on the main thread. These extra turns let that completion run before the
        // checks.
        for (int i = 0; i < 20; ++i)
        {
            GetBackgroundJobQueue()->ExecuteMainThreadJobs();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(operation->get_isDone()) << what;
        EXPECT_TRUE(request->get_isDone());
        // Holds for failed requests too, since this helper also sends those that end in an error.
        EXPECT_EQ(1.0f, request->get_downloadProgress());
        Bytes* data = request->get_downloadHandler() ? request->get_downloadHandler()->get_data() : nullptr;
        // The script class does not expose the flags, so they are read from the native request
        // behind m_Ptr; the leading colons pick the native class over the script one of the same
        // name.
        const uint32_t flags = request->m_Ptr ? static_cast<::SedgeWebRequest*>(request->m_Ptr)->GetCertificateVerifyResult() : 0;
        std::printf("%-34s -> %3lld error=%s bytes=%d fnv1a=%s%s\n", what, static_cast<long long>(request->get_responseCode()),
            Utf8(request->get_error()).c_str(), data ? data->get_Length() : -1, Hash(data).c_str(),
            flags ? (" certificate flags=0x" + Hex(flags)).c_str() : "");
    }

    HttpsTestServer server;
};

// Goes through a C string, so the text ends at the first zero byte; binary data has to use
// ToBytes.
System::String* S(const std::string& text) { return sr::Str(text.c_str()); }

TEST_F(WebRequestScriptTest, AGetBringsItsBytesAndAFormPostsThem)
{
    N::SedgeWebRequest* get = N::SedgeWebRequest::Get(S(server.Url("/bytes/1000")));
    // Before sending, the progress is -1 rather than 0, which lets a script tell "not started"
    // from "nothing received yet".
    EXPECT_EQ(-1.0f, get->get_downloadProgress());
    SendAndWait(get, "GET /bytes/1000");
    EXPECT_EQ(200, get->get_responseCode());
    EXPECT_EQ(nullptr, get->get_error());
    Bytes* data = get->get_downloadHandler()->get_data();
    ASSERT_EQ(1000, data->get_Length());
    // The server's bytes count up and wrap at 256, so byte 255 is 255, byte 256 is 0 and byte 999
    // is 231.
    for (int32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(uint8_t(i & 0xFF), (*data)[i]);
    EXPECT_EQ("application/octet-stream", Utf8(get->get_downloadHandler()->GetContentType()));
    get->Dispose();

    // Two fields and a PNG part; the server answers with the count and hash of what it read.
    WebForm* form = sr::New<WebForm>();
    form->AppendField(S("player"), S("Ada Lovelace"));
    form->AppendField(S("score"), 42);
    // The length 16 is given because the data holds zero bytes; without it the string would end
    // after the first 8.
    form->AddBinary(S("avatar"), ToBytes(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)), nullptr);
    N::SedgeWebRequest* post = N::SedgeWebRequest::Post(S(server.Url("/upload")), form);
    SendAndWait(post, "POST multipart /upload");
    // Building the body again has to give the same bytes as the ones sent, boundary included, or
    // the count and hash could not match the server's answer.
    Bytes* body = form->BuildBody();
    EXPECT_EQ(std::to_string(body->get_Length()) + " " + Hash(body), Body(post));
    post->Dispose();

    WebForm* fields = sr::New<WebForm>();
    fields->AppendField(S("a"), S("1 2"));
    N::SedgeWebRequest* echo = N::SedgeWebRequest::Post(S(server.Url("/echo")), fields);
    SendAndWait(echo, "POST urlencoded /echo");
    // The echo answers with the request as it arrived, so its headers can be searched in the body.
    EXPECT_NE(std::string::npos, Body(echo).find("Content-Type: application/x-www-form-urlencoded")) << Body(echo);
    echo->Dispose();
}

TEST_F(WebRequestScriptTest, RedirectsChangeTheMethodByCodeAndStopAtTheLimit)
{
    const std::string payload = "the body of the form";
    // Each start text is the method and the number of body bytes that reached the final address.
    // The payload has 20 bytes: a 307 repeats them as "POST 20 ", while 302 and 303 turn the
    // request into a GET with 0.
    const struct { const char* path; const char* start; } cases[] = {
        {"/to/302/1", "GET 0 "}, {"/to/303/1", "GET 0 "}, {"/to/307/1", "POST 20 "}, {"/to/308/1", "POST 0 "}};
    for (const auto& c : cases)
    {
        N::SedgeWebRequest* request = N::SedgeWebRequest::Put(S(server.Url(c.path)), ToBytes(payload));
        // Put is used because it takes raw bytes as the body; the method is changed afterwards,
        // and the lower-case name is accepted as POST.
        request->set_method(S("post"));
        SendAndWait(request, (std::string("POST ") + c.path).c_str());
        EXPECT_EQ(200, request->get_responseCode());
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        EXPECT_EQ(0u, Body(request).rfind(c.start, 0)) << c.path << ": " << Body(request);
        request->Dispose();
    }
    // Forty redirects in a row are more than the request's unchanged limit allows, so it ends with
    // an error instead of reaching the last address.
    N::SedgeWebRequest* loop = N::SedgeWebRequest::Get(S(server.Url("/to/302/40")));
    SendAndWait(loop, "GET /to/302/40");
    EXPECT_TRUE(loop->get_isNetworkError());
    EXPECT_EQ("Redirect limit exceeded", Utf8(loop->get_error()));
    loop->Dispose();

    HttpsTestServer other;
    // The target is a second server, so following the redirect leaves the one the credentials were
    // set for. Authorization has to stay behind while the ordinary header travels on.
    N::SedgeWebRequest* away = N::SedgeWebRequest::Get(S(server.Url("/go/302/" + other.Url("/echo"))));
    away->SetRequestHeaderValue(S("Authorization"), S("Bearer secret"));
    away->SetRequestHeaderValue(S("X-Plain"), S("kept"));
    SendAndWait(away, "GET cross-host redirect");
    EXPECT_EQ(std::string::npos, Body(away).find("Authorization")) << Body(away);
    EXPECT_NE(std::string::npos, Body(away).find("X-Plain: kept")) << Body(away);
    away->Dispose();
}

TEST_F(WebRequestScriptTest, FailuresReachTheScriptAsTexts)
{
    // Each identity has a single defect and so sets a single flag, which shows that the checks are
    // reported separately while the script sees the same error text for all three.
    const struct { HttpsTestServer::Identity identity; const char* what; uint32_t flags; } identities[] = {
        {HttpsTestServer::Identity::Expired, "GET expired certificate", 0x1},
        {HttpsTestServer::Identity::WrongHost, "GET wrong-host certificate", 0x4},
        {HttpsTestServer::Identity::UnknownIssuer, "GET unknown-issuer certificate", 0x8}};
    for (const auto& id : identities)
    {
        HttpsTestServer bad(id.identity);
        N::SedgeWebRequest* request = N::SedgeWebRequest::Get(S(bad.Url("/bytes/10")));
        SendAndWait(request, id.what);
        EXPECT_TRUE(request->get_isNetworkError()) << id.what;
        // The connection is refused before any HTTP answer is read, so there is no status code to
        // report.
        EXPECT_EQ(0, request->get_responseCode()) << id.what;
        EXPECT_EQ("Destination host has an erroneous SSL certificate", Utf8(request->get_error())) << id.what;
        EXPECT_EQ(id.flags, static_cast<::SedgeWebRequest*>(request->m_Ptr)->GetCertificateVerifyResult()) << id.what;
        request->Dispose();
    }
    N::SedgeWebRequest* missing = N::SedgeWebRequest::Get(S(server.Url("/missing")));
    SendAndWait(missing, "GET /missing");
    // An HTTP error is still a complete answer: the status line becomes the error text and the
    // body stays readable.
    EXPECT_TRUE(missing->get_isHttpError());
    EXPECT_EQ("HTTP/1.1 404 Not Found", Utf8(missing->get_error()));
    EXPECT_EQ("missing", Body(missing));
    missing->Dispose();

    // A 5 GB announced length is refused before anything is kept.
    N::SedgeWebRequest* huge = N::SedgeWebRequest::Get(S(server.Url("/huge")));
    SendAndWait(huge, "GET /huge (5 GB announced)");
    EXPECT_EQ("Out of memory", Utf8(huge->get_error()));
    // The handler still exists after the failure, so the script reads an empty array rather than
    // null.
    EXPECT_EQ(0, huge->get_downloadHandler()->get_data()->get_Length());
    huge->Dispose();
}

TEST_F(WebRequestScriptTest, SettersCheckTheirValuesAndTheState)
{
    N::SedgeWebRequest* request = sr::New<N::SedgeWebRequest>(S("/relative/path?q=1"));
    EXPECT_EQ("http://localhost/relative/path?q=1", Utf8(request->get_url()));
    // The two spellings of Host show that names are compared without regard to case. A line break
    // in a value would start a second header, X-B here, so the whole value is refused.
    const struct { const char* name; const char* value; const char* message; } refused[] = {
        {"Host", "x", "Cannot override system-specified headers"}, {"host", "x", "Cannot override system-specified headers"},
        {"X-A", "a\r\nX-B: b", "Header value contains invalid characters"}, {"Bad Name", "x", "Header name contains invalid characters"}};
    for (const auto& r : refused)
    {
        // Caught by hand rather than with Raises, because the message is checked as well as the
        // type.
        try
        {
            request->SetRequestHeaderValue(S(r.name), S(r.value));
            ADD_FAILURE() << r.name;
        }
        catch (const sr::ScriptException& e)
        {
            EXPECT_TRUE(e.Is<System::InvalidOperationException>()) << r.name;
            EXPECT_EQ(r.message, sr::ExceptionMessage(e.Object())) << r.name;
        }
    }
    // Missing or empty arguments raise ArgumentException, whereas the well-formed but forbidden
    // headers above raise InvalidOperationException.
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { request->SetRequestHeaderValue(S(""), S("x")); }));
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { request->SetRequestHeaderValue(S("X-A"), nullptr); }));
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { request->set_method(nullptr); }));
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { N::SedgeWebRequest::Put(S(server.Url("/upload")), Bytes::New(0)); }));
    request->Dispose();

    // An abort before sending: no operation and no exception; a second send is refused.
    N::SedgeWebRequest* aborted = N::SedgeWebRequest::Get(S(server.Url("/bytes/5")));
    // Abort ends the request without a send, so Send finds an aborted request and gives null with
    // no reason. The next Send counts as a repeated one and raises, and the URL can no longer be
    // set because the request has left the modifiable state.
    aborted->Abort();
    EXPECT_EQ(nullptr, aborted->Send());
    EXPECT_TRUE(aborted->get_isNetworkError());
    EXPECT_EQ("Request aborted", Utf8(aborted->get_error()));
    EXPECT_TRUE(Raises<System::InvalidOperationException>([&] { aborted->Send(); }));
    EXPECT_TRUE(Raises<System::InvalidOperationException>([&] { aborted->set_url(S("https://localhost/")); }));
    aborted->Dispose();

    // A custom verb goes out upper-cased; disposing takes the owned handlers along.
    N::SedgeWebRequest* custom = N::SedgeWebRequest::Get(S(server.Url("/echo")));
    custom->set_method(S("delete"));
    SendAndWait(custom, "DELETE /echo");
    EXPECT_EQ(0u, Body(custom).rfind("DELETE /echo ", 0)) << Body(custom);
    // Kept in a local because the request can no longer be asked for its handler after Dispose.
    // The script handler survives, but its native object is gone, so reading it raises the message
    // of the byte array call.
    N::DownloadHandler* download = custom->get_downloadHandler();
    custom->Dispose();
    try
    {
        download->get_data();
        ADD_FAILURE();
    }
    catch (const sr::ScriptException& e)
    {
        EXPECT_TRUE(e.Is<System::NullReferenceException>());
        EXPECT_EQ("DownloadHandler has already been destroyed", sr::ExceptionMessage(e.Object()));
    }
    // Dispose also clears the request's native pointer, so a later call raises for the missing
    // self argument instead of using freed memory.
    EXPECT_TRUE(RaisesArgumentNull([&] { custom->get_isDone(); }, "_sedge_self"));
}

TEST_F(WebRequestScriptTest, UrlsNormaliseAndRedirectTargetsResolve)
{
    // Dot segments are folded, scheme and host become lower case, and an empty path becomes "/".
    // "localhost:8080/p" is read as host and port, not as a scheme named localhost. An existing
    // %20 stays as it is, while a bare space is escaped once. Empty input stays empty.
    const struct { const char* target; const char* url; } urls[] = {
        {"/a/./b/../c", "http://localhost/a/c"}, {"www.example.org/x", "http://www.example.org/x"},
        {"localhost:8080/p", "http://localhost:8080/p"}, {"HTTPS://Example.ORG", "https://example.org/"},
        {"https://a.org/x%20y", "https://a.org/x%20y"}, {"https://a.org/x y", "https://a.org/x%20y"},
        {"file:///tmp/a%20b", "file:///tmp/a%20b"}, {"file://localhost/tmp/x", "file:///tmp/x"},
        {"mailto:someone@example.org", "mailto:someone@example.org"}, {"", ""}};
    for (const auto& u : urls)
    {
        try
        {
            EXPECT_EQ(u.url, Utf8(WebRequestUtils::NormalizeUrl(S(u.target)))) << u.target;
        }
        catch (const sr::ScriptException& e)
        {
            // A raised exception is turned into a failure of this row, so the remaining rows are
            // still checked.
            ADD_FAILURE() << u.target << ": " << sr::ExceptionMessage(e.Object());
        }
    }
    EXPECT_TRUE(Raises<System::FormatException>([] { WebRequestUtils::NormalizeUrl(S("a b:c")); }));
    // A relative target replaces the last path segment, so /b/c with g gives /b/g. The absolute
    // target in the next check replaces the whole URL and is normalised too.
    EXPECT_EQ("https://a.org/b/g", Utf8(WebRequestUtils::RedirectTo(S("https://a.org/b/c"), S("g"))));
    EXPECT_EQ("https://c.org/", Utf8(WebRequestUtils::RedirectTo(S("https://a.org/b/c"), S("HTTPS://C.org"))));
    EXPECT_EQ("a b", Utf8(WebRequestUtils::DecodeUrlText(S("a%20b"))));
    // Unlike DecodeUrlText, this form also reads "+" as a space. The escaped %2B still ends up as
    // a plus, so a decoded plus must not be turned into a space afterwards.
    EXPECT_EQ("a b+", Utf8(N::SedgeWebRequest::DecodeUrlEscapes(S("a+b%2B"), System::Text::Encoding::get_UTF8())));
}

TEST_F(WebRequestScriptTest, TextIsReadInTheCharsetTheServerNames)
{
    // The charset value may be quoted, padded with spaces, and followed by other parameters, and
    // its name may be in any case. The single byte E9 in ISO-8859-1 is the same letter as the two
    // UTF-8 bytes C3 A9. With no charset, or one that is not known, the text is read as UTF-8.
    const struct { const char* type; const char* body; const char* text; } cases[] = {
        {"text/plain; charset=\"utf-8\"; format=flowed", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"text/plain; CHARSET = ' ISO-8859-1 ' ; x=y", "caf\xe9", "caf\xc3\xa9"},
        {"text/plain", "plain", "plain"},
        {"text/plain; charset=no-such-set", "caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const auto& c : cases)
    {
        const std::string body = c.body;
        // Content-Length counts bytes, not letters: the same word is 5 bytes in UTF-8 and 4 in
        // ISO-8859-1.
        server.SetRawResponse("HTTP/1.1 200 OK\r\nContent-Type: " + std::string(c.type) + "\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        N::SedgeWebRequest* request = N::SedgeWebRequest::Get(S(server.Url("/raw")));
        SendAndWait(request, c.type);
        EXPECT_EQ(c.text, Utf8(request->get_downloadHandler()->get_text())) << c.type;
        request->Dispose();
    }
}

// Bounded like SendAndWait, but it asserts nothing: a request that never ends shows up in the
// checks that follow the call. The last run of the queue picks up jobs posted just before the wait
// ended.
void Wait(SedgeEngine::WWW* www)
{
    for (int i = 0; i < 4000 && www->get_keepWaiting(); ++i)
    {
        GetBackgroundJobQueue()->ExecuteMainThreadJobs();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    GetBackgroundJobQueue()->ExecuteMainThreadJobs();
}

std::string Text(Bytes* bytes) { return std::string(reinterpret_cast<const char*>(bytes->data()), size_t(bytes->get_Length())); }

TEST_F(WebRequestScriptTest, WWWReadsFilesAtOnceAndShowsRemoteResults)
{
    // An unset and an empty variable both fall back to /tmp.
    const char* base = std::getenv("SEDGE_TEST_TMP");
    const std::string folder = base && *base ? base : "/tmp";
    std::filesystem::create_directories(folder);
    // The process id keeps test runs that share the folder from overwriting each other's file; the
    // spaces are there to test the escaping.
    const std::string path = folder + "/www file " + std::to_string(getpid()) + ".txt";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fputs("from a file", f);
    std::fclose(f);

    // A file needs no waiting: the read waits for it. The space in the name goes escaped.
    SedgeEngine::WWW* file = sr::New<SedgeEngine::WWW>(S("file://" + path));
    // Read without Wait on purpose: no main-thread jobs are run here, so the read itself has to
    // finish the load.
    EXPECT_EQ("from a file", Utf8(file->get_text()));
    EXPECT_EQ(nullptr, file->get_error());
    std::printf("%-34s -> %s fnv1a=%s\n", "WWW file://", Utf8(file->get_url()).c_str(), Hash(file->get_bytes()).c_str());
    file->Dispose();
    std::remove(path.c_str());

    SedgeEngine::WWW* missing = sr::New<SedgeEngine::WWW>(S(server.Url("/missing")));
    Wait(missing);
    // WWW shows the status without the protocol version, where the request class gives "HTTP/1.1
    // 404 Not Found".
    EXPECT_EQ("404 Not Found", Utf8(missing->get_error()));
    EXPECT_EQ("missing", Text(missing->get_bytes()));
    missing->Dispose();

    // Without post data: a GET whose empty body still says it is a form.
    auto* headers = sr::New<System::Collections::Generic::Dictionary<System::String*, System::String*>>();
    headers->set_Item(S("X-Game"), S("sedge"));
    // Null post data selects the GET, and the custom header has to go out next to the form headers
    // that WWW adds.
    SedgeEngine::WWW* get = sr::New<SedgeEngine::WWW>(S(server.Url("/echo")), nullptr, headers);
    Wait(get);
    const std::string head = Utf8(get->get_text());
    EXPECT_EQ(0u, head.rfind("GET /echo ", 0)) << head;
    EXPECT_NE(std::string::npos, head.find("Content-Type: application/x-www-form-urlencoded")) << head;
    EXPECT_NE(std::string::npos, head.find("Content-Length: 0")) << head;
    EXPECT_NE(std::string::npos, head.find("X-Game: sedge")) << head;
    get->Dispose();

    WebForm* form = sr::New<WebForm>();
    form->AppendField(S("k"), S("v"));
    SedgeEngine::WWW* post = sr::New<SedgeEngine::WWW>(S(server.Url("/to/307/1")), form);
    Wait(post);
    // The form body is "k=v", 3 bytes, and a 307 repeats both method and body. The 7 characters
    // compared are the length of "POST 3 ".
    EXPECT_EQ("POST 3 ", Utf8(post->get_text()).substr(0, 7));
    post->Dispose();

    {
        // Gone before the exception below: a script exception's stack trace reads
        // the words of this stack, which the server's own thread writes into.
        HttpsTestServer expired(HttpsTestServer::Identity::Expired);
        SedgeEngine::WWW* refused = sr::New<SedgeEngine::WWW>(S(expired.Url("/bytes/10")));
        Wait(refused);
        EXPECT_EQ("Destination host has an erroneous SSL certificate", Utf8(refused->get_error()));
        // After a refused connection the texture is null but the byte array is empty, so only the
        // texture needs a null check in a script.
        EXPECT_EQ(nullptr, refused->get_texture());
        EXPECT_EQ(0, refused->get_bytes()->get_Length());
        refused->Dispose();
    }

    auto* bad = sr::New<System::Collections::Generic::Dictionary<System::String*, System::String*>>();
    // Content-Length is set by the system, so the header is refused and the exception comes out of
    // the WWW constructor itself, which sends at once.
    bad->set_Item(S("Content-Length"), S("1"));
    EXPECT_TRUE(Raises<System::InvalidOperationException>([&] { sr::New<SedgeEngine::WWW>(S(server.Url("/echo")), nullptr, bad); }));
    EXPECT_EQ("a b", Utf8(SedgeEngine::WWW::DecodeUrlEscapes(S("a+b"))));
}
}

