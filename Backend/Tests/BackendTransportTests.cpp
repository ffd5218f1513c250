// The backend client's transports against the backend service on loopback:
// the service runs in-process on an ephemeral port, the client's calls go
// through the catalogue, the call mechanism and the transport, and the main
// thread is turned (bounded) until each call has ended.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Backend/Client/BackendCatalogue.h"
#include "Backend/Client/BackendEventHub.h"
#include "Backend/Client/BackendLogging.h"
#include "Backend/Client/BackendReports.h"
#include "Backend/Client/ThreadedHttpTransport.h"
#include "Backend/Client/WebRequestTransport.h"
#include "Backend/Client/WwwTransport.h"
#include "Backend/Service/ServiceApi.h"
#include "Backend/Service/ServiceServer.h"
#include "Classes/Tests/HttpsTestServer.h"
#include "Classes/WebRequestDelegate.h"
#include "Modules/SedgeWebRequest/SedgeWebRequest.h"
#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/Scripting/Tests/ScriptSuiteJobQueue.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/GameObject.h"

namespace
{
namespace C = Backend::Client;
namespace S = Backend::Service;
namespace fs = std::filesystem;
using System::String;

fs::path TestFolder(const std::string& name)
{
    const char* root = std::getenv("SEDGE_TEST_TMP");
    fs::path folder = fs::path(root != nullptr ? root : "/tmp/sedge-backend-transport-tests") / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// What the callbacks of the calls saw; a script object so the lambdas can hold it.
struct Seen : System::Object
{
    int32_t results;
    int32_t errors;
    C::BackendResult* result;
    C::BackendError* error;
};

// A sink that keeps what it is handed (on its worker thread).
struct RecordingSink : C::BackendLogSink
{
    static inline std::mutex s_Lock;
    static inline std::vector<std::string> s_Lines;
    static inline int s_Batches = 0;
    void BeginBatch() override
    {
        std::lock_guard<std::mutex> lock(s_Lock);
        ++s_Batches;
    }
    void SendLine(const std::string& line) override
    {
        std::lock_guard<std::mutex> lock(s_Lock);
        s_Lines.push_back(line);
    }
};

// Holds the worker in its first batch until the test lets it go, so lines can
// be queued behind that batch.
struct GatedSink : C::BackendLogSink
{
    static inline std::mutex s_Lock;
    static inline std::condition_variable s_Changed;
    static inline bool s_InBatch = false, s_Open = false;
    static inline std::vector<std::string> s_Lines;
    void SendLine(const std::string& line) override
    {
        std::lock_guard<std::mutex> lock(s_Lock);
        s_Lines.push_back(line);
    }
    void EndBatch() override
    {
        std::unique_lock<std::mutex> lock(s_Lock);
        s_InBatch = true;
        s_Changed.notify_all();
        s_Changed.wait(lock, [] { return s_Open; });
    }
};

void RegisterOnce(sr::Image* image)
{
    C::RegisterBackendClient(image);
    sr::DefineClass<Seen, System::Object>(image, "Tests", "Seen");
    sr::DefineClass<RecordingSink, C::BackendLogSink>(image, "Tests", "RecordingSink");
    sr::DefineClass<GatedSink, C::BackendLogSink>(image, "Tests", "GatedSink");
    RegisterBuildInternalCalls();
}

class BackendTransportTest : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingWithTestAssembly(C::kBackendClientAssembly, &RegisterOnce));
        s_Jobs.Start();
    }
    static void TearDownTestSuite() { s_Jobs.Finish(); }
    static inline ScriptSuiteJobQueue s_Jobs;

    void SetUp() override
    {
        InstallDelayedCallManager();
        const fs::path folder = TestFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::string error;
        ASSERT_TRUE(store.Open((folder / "backend.sqlite").string(), S::ServiceStore::HashCost::Minimum, error)) << error;
        S::ServiceConfig config;
        config.secretKey = "transport-secret";
        api = std::make_unique<S::ServiceApi>(store, config, [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(linesLock);
            lines.push_back(line);
        });
        ASSERT_TRUE(S::MakeServerIdentity(identity, error)) << error;
        server = std::make_unique<S::ServiceServer>(*api, identity, nullptr);
        ASSERT_TRUE(server->Start(0, error)) << error;
        SedgeSetWebRequestTrustAnchors(identity.authorityPem);
        C::ThreadedHttpTransport::SetTrustAnchors(identity.authorityPem);
        InitializeWebRequestManager();

        settings = sr::New<C::BackendSettingsAsset>();
        settings->TitleId = sr::Str("SEDGE");
        settings->SecretKey = sr::Str("transport-secret");
        settings->BaseAddress = sr::Str(("https://localhost:" + std::to_string(server->Port())).c_str());
        C::BackendSettings::set_Asset(settings);
        C::BackendHttp::Transport = nullptr;
        C::BackendHttp::CallQueue = nullptr;
        seen = sr::New<Seen>();
    }

    void TearDown() override
    {
        if (C::BackendHttp::Transport != nullptr)
            C::BackendHttp::Transport->Close();
        C::ThreadedHttpTransport::SetTrustAnchors("");
        if (C::BackendHttp::s_Instance != nullptr)
            SedgeEngine::Object::DestroyImmediate(C::BackendHttp::s_Instance->get_gameObject());
        C::BackendHttp::s_Instance = nullptr;
        C::BackendHttp::Transport = nullptr;
        C::BackendSettings::set_Asset(nullptr);
        ShutdownWebRequestManager();
        SedgeSetWebRequestTrustAnchors("");
        server.reset();
        RestoreDelayedCallManager();
        SetDelayedCallClocksOverride(nullptr);
    }

    template<class T>
    System::Action<T*>* OnResult()
    {
        Seen* s = seen;
        return System::Action<T*>::FromLambda([s](T* result) {
            ++s->results;
            s->result = result;
        });
    }
    System::Action<C::BackendError*>* OnError()
    {
        Seen* s = seen;
        return System::Action<C::BackendError*>::FromLambda([s](C::BackendError* error) {
            ++s->errors;
            s->error = error;
        });
    }

    // Turns the main thread (finished requests, then the frame's coroutine
    // passes) until `done`, for at most 20 seconds.
    bool TurnUntil(const std::function<bool()>& done, int milliseconds = 20000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (!done())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            GetBackgroundJobQueue()->ExecuteMainThreadJobs();
            // The component's frame: what the engine calls every frame, then the coroutine passes.
            if (SedgeEngine::Object::op_Implicit(C::BackendHttp::s_Instance))
                C::BackendHttp::s_Instance->Update();
            // A frame of 1/60 s: coroutines waiting for the next frame see one pass.
            ++m_Clocks.frameCount;
            m_Clocks.frameTime += 1.0 / 60.0;
            m_Clocks.scriptTime = m_Clocks.fixedTime = m_Clocks.frameTime;
            SetDelayedCallClocksOverride(&m_Clocks);
            m_Calls->Update(kRunStartupFrame | kRunFixedFrameRate | kRunDynamicFrameRate | kEndOfFrame);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    bool Ended(int32_t count)
    {
        return TurnUntil([this, count] { return seen->results + seen->errors >= count; });
    }

    // The service's log lines but those of the device report a new account sends by itself.
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(linesLock);
        std::vector<std::string> kept;
        for (const std::string& line : lines)
            if (line.find("/Client/ReportDevice") == std::string::npos)
                kept.push_back(line);
        return kept;
    }
    int DeviceReports()
    {
        std::lock_guard<std::mutex> lock(linesLock);
        int count = 0;
        for (const std::string& line : lines)
            count += line.find("POST /Client/ReportDevice -> 200 ok session:checked") != std::string::npos ? 1 : 0;
        return count;
    }

    DelayedCallClocks m_Clocks = {};
    S::ServiceStore store;
    std::unique_ptr<S::ServiceApi> api;
    S::ServerIdentity identity;
    std::unique_ptr<S::ServiceServer> server;
    std::mutex linesLock;
    std::vector<std::string> lines;
    C::BackendSettingsAsset* settings = nullptr;
    Seen* seen = nullptr;
};

C::RegistrationRequest* Registration(const char* name, const char* password)
{
    auto* request = sr::New<C::RegistrationRequest>();
    request->username = sr::Str(name);
    request->displayName = sr::Str(name);
    request->password = sr::Str(password);
    request->requireBoth = C::Nullable<bool>::Of(true);
    request->withEmail = C::Nullable<bool>::Of(false);
    return request;
}

// Each transport kind the settings can choose: 0 web request, 1 threaded, 2 WWW.
class BackendTransportKinds : public BackendTransportTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(BackendTransportKinds, TheGameCallsOverEachTransport)
{
    const int kind = GetParam();
    settings->TransportKind = kind;
    // Registration: the first call starts the client with the transport the settings name.
    C::BackendPlayerApi::RegisterAccount(Registration("erin", "password-1"), OnResult<C::RegistrationResult>(), OnError(), nullptr, nullptr);
    switch (kind)
    {
    case 1: ASSERT_NE(nullptr, sr::As<C::ThreadedHttpTransport>(C::BackendHttp::Transport)); break;
    case 2: ASSERT_NE(nullptr, sr::As<C::WwwTransport>(C::BackendHttp::Transport)); break;
    default: ASSERT_NE(nullptr, sr::As<C::WebRequestTransport>(C::BackendHttp::Transport)); break;
    }
    ASSERT_TRUE(Ended(1));
    ASSERT_EQ(0, seen->errors) << (seen->error ? sr::ToUtf8(seen->error->Message) : "");
    auto* registered = sr::Cast<C::RegistrationResult>(seen->result);
    EXPECT_EQ("erin", sr::ToUtf8(registered->username));
    EXPECT_TRUE(C::BackendPlayerApi::IsSignedIn());
    EXPECT_EQ(sr::ToUtf8(registered->sessionKey), sr::ToUtf8(C::BackendHttp::Transport->get_SessionKey()));

    // A statistic, read back, then the ranking: session calls.
    auto* update = sr::New<C::StatsUpdateRequest>();
    update->statistics = sr::New<C::List<C::StatEntry*>>();
    auto* entry = sr::New<C::StatEntry>();
    entry->name = sr::Str("Rating");
    entry->value = 100;
    entry->version = C::Nullable<int32_t>::Of(0);
    update->statistics->Add(entry);
    C::BackendPlayerApi::UpdateStats(update, OnResult<C::StatsUpdateResult>(), OnError(), nullptr, nullptr);
    ASSERT_TRUE(Ended(2));
    ASSERT_EQ(0, seen->errors) << (seen->error ? sr::ToUtf8(seen->error->Message) : "");

    auto* query = sr::New<C::StatsQueryRequest>();
    query->names = sr::New<C::List<String*>>();
    query->names->Add(sr::Str("Rating"));
    C::BackendPlayerApi::QueryStats(query, OnResult<C::StatsQueryResult>(), OnError(), nullptr, nullptr);
    ASSERT_TRUE(Ended(3));
    auto* stats = sr::Cast<C::StatsQueryResult>(seen->result);
    ASSERT_EQ(1, stats->statistics->get_Count());
    EXPECT_EQ(100, stats->statistics->get_Item(0)->value);

    auto* ranking = sr::New<C::RankingRequest>();
    ranking->maxCount = C::Nullable<int32_t>::Of(20);
    ranking->statistic = sr::Str("Rating");
    C::BackendPlayerApi::GetRanking(ranking, OnResult<C::RankingResult>(), OnError(), nullptr, nullptr);
    ASSERT_TRUE(Ended(4));
    auto* top = sr::Cast<C::RankingResult>(seen->result);
    ASSERT_EQ(1, top->entries->get_Count());
    EXPECT_EQ("erin", sr::ToUtf8(top->entries->get_Item(0)->displayName));
    EXPECT_EQ(100, top->entries->get_Item(0)->value);

    // A wrong password ends with the service's code in the error callback.
    C::BackendPlayerApi::ClearCredentials();
    EXPECT_FALSE(C::BackendPlayerApi::IsSignedIn());
    auto* wrong = sr::New<C::PasswordSignInRequest>();
    wrong->username = sr::Str("erin");
    wrong->password = sr::Str("password-2");
    C::BackendPlayerApi::SignInWithPassword(wrong, OnResult<C::SignInResult>(), OnError(), nullptr, nullptr);
    EXPECT_EQ("SEDGE", sr::ToUtf8(wrong->titleId)) << "the title id is filled in place";
    ASSERT_TRUE(Ended(5));
    ASSERT_EQ(1, seen->errors);
    EXPECT_EQ(1003, seen->error->ServiceCode);
    EXPECT_FALSE(C::BackendPlayerApi::IsSignedIn());

    // The new account's device was reported once, by the client itself after the registration.
    ASSERT_TRUE(TurnUntil([this] { return DeviceReports() == 1; }));
    // The engine-based transports compress; the session is checked either way; nothing secret in the log.
    const std::string gzip = kind == 1 ? "" : " gzip";
    const std::vector<std::string> log = Lines();
    ASSERT_EQ(5u, log.size());
    EXPECT_EQ("POST /Client/RegisterAccount -> 200 ok" + gzip, log[0]);
    EXPECT_EQ("POST /Client/UpdateStats -> 200 ok session:checked" + gzip, log[1]);
    EXPECT_NE(std::string::npos, log[4].find("error 1003")) << log[4];
    for (const std::string& line : log)
    {
        EXPECT_EQ(std::string::npos, line.find("password-")) << line;
        EXPECT_EQ(std::string::npos, line.find(sr::ToUtf8(registered->sessionKey))) << line;
    }
}

// An answer past the client's small limit for calls fails the call, however
// well it reads: a game client takes no megabytes from its backend.
TEST_P(BackendTransportKinds, AnAnswerPastTheLimitFailsTheCall)
{
    settings->TransportKind = GetParam();
    HttpsTestServer answers;
    ASSERT_TRUE(answers.Started());
    SedgeSetWebRequestTrustAnchors(HttpsTestServer::TrustedCaPem());
    C::ThreadedHttpTransport::SetTrustAnchors(HttpsTestServer::TrustedCaPem());
    auto envelope = [](size_t padding) {
        const std::string body = "{\"Code\":200,\"Status\":\"OK\",\"Data\":{\"playerId\":\"p\",\"sessionKey\":\"k\",\"username\":\"" +
                                 std::string(padding, 'a') + "\"}}";
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    };
    const struct
    {
        std::string base;
        std::string raw;
        bool good;
    } cases[] = {
        {answers.Url("/raw"), envelope(1000), true},
        {answers.Url("/raw"), envelope(C::kMaxResponseBytes), false},
        {answers.Url("/endless"), "", false},
    };
    int32_t ended = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.base + " " + std::to_string(c.raw.size()));
        answers.SetRawResponse(c.raw);
        settings->BaseAddress = sr::Str(c.base.c_str());
        C::BackendPlayerApi::RegisterAccount(Registration("limits", "password-1"), OnResult<C::RegistrationResult>(), OnError(), nullptr,
                                             nullptr);
        const int32_t errorsBefore = seen->errors;
        ASSERT_TRUE(Ended(++ended));
        EXPECT_EQ(c.good ? errorsBefore : errorsBefore + 1, seen->errors) << (seen->error ? sr::ToUtf8(seen->error->Message) : "");
    }
    EXPECT_EQ(1, seen->results);
    EXPECT_EQ(2, seen->errors);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BackendTransportKinds, ::testing::Values(0, 1, 2));

// The client's behaviour is a singleton: the first use makes it (initialised
// once), a second one placed beside it destroys its own game object as it
// wakes, and once the instance is destroyed the next use makes another.
TEST_F(BackendTransportTest, TheClientsBehaviourIsASingleton)
{
    C::BackendHttp* first = C::BackendHttp::EnsureInstance();
    ASSERT_TRUE(SedgeEngine::Object::op_Implicit(first));
    EXPECT_TRUE(first->initialized);
    EXPECT_EQ(first, C::BackendHttp::get_Instance());
    EXPECT_EQ("BackendHttp", sr::ToUtf8(first->get_gameObject()->get_name()));
    auto* other = sr::New<SedgeEngine::GameObject>(sr::Str("Other"));
    other->AddComponent(SedgeEngine::Typed::TypeOf<C::BackendHttp>());
    EXPECT_FALSE(SedgeEngine::Object::op_Implicit(other)) << "a second one goes as it wakes";
    EXPECT_TRUE(SedgeEngine::Object::op_Implicit(first));
    EXPECT_EQ(first, C::BackendHttp::EnsureInstance());
    SedgeEngine::Object::DestroyImmediate(first->get_gameObject());
    C::BackendHttp* second = C::BackendHttp::EnsureInstance();
    ASSERT_TRUE(SedgeEngine::Object::op_Implicit(second));
    EXPECT_NE(first, second);
    EXPECT_TRUE(second->initialized);
}

TEST_F(BackendTransportTest, TheEventHubHearsRealCalls)
{
    C::BackendEventHub* hub = C::BackendEventHub::Install();
    // The order things happen in, as the hub's handlers and the callbacks see it.
    auto* order = sr::New<C::List<String*>>();
    hub->add_RegisterAccountRequested(C::RequestHandler<C::RegistrationRequest>::FromLambda(
        [order](C::RegistrationRequest*) { order->Add(sr::Str("requested")); }, seen));
    hub->add_RegisterAccountCompleted(C::ResultHandler<C::RegistrationResult>::FromLambda(
        [order](C::RegistrationResult*) { order->Add(sr::Str("completed")); }, seen));
    hub->add_CallFailed(C::BackendEventHub::BackendErrorHandler::FromLambda(
        [order](C::BackendRequest*, C::BackendError* error) { order->Add(sr::Str(("failed " + std::to_string(error->ServiceCode)).c_str())); },
        seen));
    Seen* s = seen;
    C::BackendPlayerApi::RegisterAccount(Registration("ivan", "password-1"), C::ResultHandler<C::RegistrationResult>::FromLambda([s, order](C::RegistrationResult*) {
        ++s->results;
        order->Add(sr::Str("callback"));
    }), OnError(), nullptr, nullptr);
    ASSERT_TRUE(Ended(1));
    C::BackendPlayerApi::RegisterAccount(Registration("ivan", "password-1"), nullptr, OnError(), nullptr, nullptr);
    ASSERT_TRUE(Ended(2));
    hub->RemoveHandlersOf(seen);
    EXPECT_EQ(nullptr, hub->EventHandlers(C::RequestEvent(C::BackendOperation::RegisterAccount)));
    EXPECT_NE(nullptr, hub->EventHandlers(C::kCallFailedEvent));
    // Gone with their object: a third call reaches only CallFailed, which keeps its handlers.
    C::BackendPlayerApi::RegisterAccount(Registration("ivan", "password-1"), nullptr, OnError(), nullptr, nullptr);
    ASSERT_TRUE(Ended(3));
    std::string seenOrder;
    for (int32_t i = 0; i < order->get_Count(); ++i)
        seenOrder += sr::ToUtf8(order->get_Item(i)) + ";";
    EXPECT_EQ("requested;completed;callback;requested;failed 1009;failed 1009;", seenOrder);
    // The hub hears the calls through the two class-wide hooks; emptied, they carry nothing to it.
    EXPECT_NE(nullptr, C::BackendHttp::CallProgress.load());
    EXPECT_NE(nullptr, C::BackendHttp::CallError.load());
    C::BackendHttp::ResetHooks();
    EXPECT_EQ(nullptr, C::BackendHttp::CallProgress.load());
    C::BackendPlayerApi::RegisterAccount(Registration("ivan", "password-1"), nullptr, OnError(), nullptr, nullptr);
    ASSERT_TRUE(Ended(4));
    EXPECT_EQ(6, order->get_Count()) << "nothing more reached the hub";
    C::BackendHttp::ClearEvents();
    C::BackendHttp::ResetHooks();
    C::BackendEventHub::s_Instance.store(nullptr);
    for (auto& event : C::BackendEventHub::s_Events)
        event.store(nullptr);
}

// Operations the service does not serve answer with its error envelope: the
// error callback and CallFailed hear of it, the request event first.
TEST_F(BackendTransportTest, AnOperationTheServiceLacksEndsInItsErrorCallback)
{
    C::BackendEventHub* hub = C::BackendEventHub::Install();
    auto* order = sr::New<C::List<String*>>();
    hub->add_KeyOperation000Requested(C::RequestHandler<C::KeyOperation000Request>::FromLambda(
        [order](C::KeyOperation000Request*) { order->Add(sr::Str("key requested")); }, seen));
    hub->add_PlayerOperation012Requested(C::RequestHandler<C::PlayerOperation012Request>::FromLambda(
        [order](C::PlayerOperation012Request*) { order->Add(sr::Str("session requested")); }, seen));
    hub->add_CallFailed(C::BackendEventHub::BackendErrorHandler::FromLambda(
        [order](C::BackendRequest* request, C::BackendError* error) {
            order->Add(sr::Str(("failed " + std::string(request->GetClass()->name) + " " + std::to_string(error->ServiceCode)).c_str()));
        },
        seen));
    C::BackendKeyApi::KeyOperation000(sr::New<C::KeyOperation000Request>(), OnResult<C::KeyOperation000Result>(), OnError(), nullptr,
                                      nullptr);
    ASSERT_TRUE(Ended(1));
    EXPECT_EQ(0, seen->results);
    ASSERT_EQ(1, seen->errors);
    EXPECT_EQ(1123, seen->error->ServiceCode);
    // A session operation, once signed in by a registration.
    C::BackendPlayerApi::RegisterAccount(Registration("jane", "password-1"), OnResult<C::RegistrationResult>(), OnError(), nullptr, nullptr);
    ASSERT_TRUE(Ended(2));
    ASSERT_TRUE(C::BackendPlayerApi::IsSignedIn());
    C::BackendPlayerApi::PlayerOperation012(sr::New<C::PlayerOperation012Request>(), OnResult<C::PlayerOperation012Result>(), OnError(),
                                            nullptr, nullptr);
    ASSERT_TRUE(Ended(3));
    EXPECT_EQ(1, seen->results);
    EXPECT_EQ(2, seen->errors);
    EXPECT_EQ(1123, seen->error->ServiceCode);
    std::string seenOrder;
    for (int32_t i = 0; i < order->get_Count(); ++i)
        seenOrder += sr::ToUtf8(order->get_Item(i)) + ";";
    EXPECT_EQ("key requested;failed KeyOperation000Request 1123;session requested;failed PlayerOperation012Request 1123;", seenOrder);
    const std::vector<std::string> log = Lines();
    ASSERT_EQ(3u, log.size());
    EXPECT_EQ("POST /Server/KeyOperation000 -> 404 error 1000", log[0]);
    EXPECT_EQ("POST /Client/PlayerOperation012 -> 404 error 1000", log[2]);
    hub->RemoveHandlersOf(seen);
    C::BackendHttp::ClearEvents();
    C::BackendHttp::ResetHooks();
    C::BackendEventHub::s_Instance.store(nullptr);
    for (auto& event : C::BackendEventHub::s_Events)
        event.store(nullptr);
}

TEST_F(BackendTransportTest, ThreadedCallsKeepTheirOrderAndFailuresRaiseTheEvent)
{
    settings->TransportKind = 1;
    int32_t errorEvents = 0;
    int32_t* events = &errorEvents;
    auto* handler = C::ApiErrorEventHandler::FromLambda([events](C::BackendRequest*, C::BackendError*) { ++*events; });
    C::BackendHttp::add_ApiErrorEvent(handler);
    // Two calls in one frame reach the service in the order sent.
    C::BackendPlayerApi::RegisterAccount(Registration("gina", "password-1"), OnResult<C::RegistrationResult>(), OnError(), nullptr, nullptr);
    C::BackendPlayerApi::RegisterAccount(Registration("hank", "password-1"), OnResult<C::RegistrationResult>(), OnError(), nullptr, nullptr);
    ASSERT_TRUE(Ended(2));
    EXPECT_EQ(2, seen->results);
    // Each new account's device report follows; then nothing is left in flight.
    ASSERT_TRUE(TurnUntil([this] { return DeviceReports() == 2; }));
    ASSERT_TRUE(TurnUntil([] { return C::BackendHttp::PendingCount() == 0; }));
    // Both reached the service (each is sent whole before the next leaves; the service,
    // serving each connection on a thread of its own, may finish them in either order).
    ASSERT_TRUE(store.AccountByName("gina") && store.AccountByName("hank"));
    // A 404 without an error callback: the error event still fires, with the defaults, and the log says so.
    LogEntryCapture captured;
    C::SubmitApiCall<C::LookupResult>(sr::Str("/Client/Nothing"), sr::New<C::LookupRequest>(), C::BackendAuthType::None, nullptr, nullptr,
                                      nullptr, nullptr, false);
    ASSERT_TRUE(TurnUntil([events] { return *events == 1; }));
    C::BackendHttp::remove_ApiErrorEvent(handler);
    EXPECT_TRUE(captured.Has("Backend call /Client/Nothing failed (400, 1123) and has no error callback."));
    const std::vector<std::string> log = Lines();
    ASSERT_EQ(3u, log.size());
    EXPECT_EQ("POST /Client/RegisterAccount -> 200 ok", log[0]);
    EXPECT_EQ("POST /Client/Nothing -> 404 error 1000", log[2]);
    // The worker ends when idle; the next call starts another.
    C::ThreadedHttpTransport::IdleTimeout = 10;
    auto* lookup = sr::New<C::LookupRequest>();
    lookup->text = sr::Str("gina");
    C::BackendKeyApi::Lookup(lookup, OnResult<C::LookupResult>(), OnError(), nullptr, nullptr);
    ASSERT_TRUE(TurnUntil([] { return !C::ThreadedHttpTransport::WorkerRunning(); }));
    C::BackendKeyApi::Lookup(lookup, OnResult<C::LookupResult>(), OnError(), nullptr, nullptr);
    ASSERT_TRUE(Ended(4));
    C::ThreadedHttpTransport::IdleTimeout = 60000;
    EXPECT_EQ(4, seen->results);
    EXPECT_EQ("gina", sr::ToUtf8(sr::Cast<C::LookupResult>(seen->result)->account->username));
}

// The threaded transport's certificate check: an installed check decides on the
// worker, during the handshake, with the host, the certificate and what the
// built-in verification found wrong; without one the built-in check refuses
// what is not trusted. Every outcome reaches its callback on the main thread.
TEST_F(BackendTransportTest, TheThreadedTransportChecksCertificatesThroughTheInstalledCheck)
{
    settings->TransportKind = 1;
    struct Seen
    {
        std::mutex lock;
        std::vector<C::ServerCertificateFacts> facts;
        bool accept = false;
    };
    auto checked = std::make_shared<Seen>();
    C::ThreadedHttpTransport::InstallCertificateCheck([checked](const C::ServerCertificateFacts& facts) {
        std::lock_guard<std::mutex> lock(checked->lock);
        checked->facts.push_back(facts);
        return checked->accept;
    });
    EXPECT_TRUE(C::ThreadedHttpTransport::CertificateCheckInstalled.load());
    const std::thread::id main = std::this_thread::get_id();
    std::thread::id calledOn;
    auto* onError = System::Action<C::BackendError*>::FromLambda([this, &calledOn](C::BackendError* error) {
        calledOn = std::this_thread::get_id();
        ++seen->errors;
        seen->error = error;
    });
    // Refused by the check: the call fails, though the service's authority is trusted.
    C::BackendPlayerApi::RegisterAccount(Registration("kim", "password-1"), OnResult<C::RegistrationResult>(), onError, nullptr, nullptr);
    ASSERT_TRUE(Ended(1));
    EXPECT_EQ(1, seen->errors);
    EXPECT_EQ(main, calledOn);
    {
        std::lock_guard<std::mutex> lock(checked->lock);
        ASSERT_FALSE(checked->facts.empty());
        EXPECT_EQ("localhost", checked->facts.back().host);
        EXPECT_EQ(0u, checked->facts.back().policyErrors);
        EXPECT_FALSE(checked->facts.back().certificate.empty());
        checked->accept = true;
    }
    C::BackendPlayerApi::RegisterAccount(Registration("kim", "password-1"), OnResult<C::RegistrationResult>(), onError, nullptr, nullptr);
    ASSERT_TRUE(Ended(2));
    EXPECT_EQ(1, seen->results) << (seen->error ? sr::ToUtf8(seen->error->Message) : "");

    // A server no authority vouches for: the check is told, and its word stands.
    HttpsTestServer stranger(HttpsTestServer::Identity::UnknownIssuer);
    ASSERT_TRUE(stranger.Started());
    const std::string answer = "{\"Code\":200,\"Status\":\"OK\",\"Data\":{\"playerId\":\"p\",\"sessionKey\":\"k\"}}";
    stranger.SetRawResponse("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(answer.size()) + "\r\nConnection: close\r\n\r\n" + answer);
    settings->BaseAddress = sr::Str(stranger.Url("/raw").c_str());
    C::BackendPlayerApi::RegisterAccount(Registration("lee", "password-1"), OnResult<C::RegistrationResult>(), onError, nullptr, nullptr);
    ASSERT_TRUE(Ended(3));
    EXPECT_EQ(2, seen->results) << (seen->error ? sr::ToUtf8(seen->error->Message) : "");
    {
        std::lock_guard<std::mutex> lock(checked->lock);
        EXPECT_NE(0u, checked->facts.back().policyErrors & C::ServerCertificateFacts::kChainNotTrusted);
    }
    // The built-in check again: not trusted is not taken.
    C::ThreadedHttpTransport::InstallCertificateCheck();
    C::BackendPlayerApi::RegisterAccount(Registration("lee", "password-1"), OnResult<C::RegistrationResult>(), onError, nullptr, nullptr);
    ASSERT_TRUE(Ended(4));
    EXPECT_EQ(2, seen->errors);
    EXPECT_EQ(main, calledOn);
}

TEST_F(BackendTransportTest, PlainBodiesChecksBeforeSendingAndFailures)
{
    settings->CompressRequests = false;
    // Session calls refuse at once without a session; nothing is sent.
    EXPECT_THROW(C::BackendPlayerApi::GetRanking(sr::New<C::RankingRequest>(), nullptr, OnError(), nullptr, nullptr), sr::ScriptException);
    settings->SecretKey = sr::Str("");
    EXPECT_THROW(C::BackendKeyApi::Lookup(sr::New<C::LookupRequest>(), nullptr, OnError(), nullptr, nullptr), sr::ScriptException);
    settings->SecretKey = sr::Str("transport-secret");
    EXPECT_THROW(C::BackendPlayerApi::RegisterAccount(nullptr, nullptr, OnError(), nullptr, nullptr), sr::ScriptException);
    EXPECT_TRUE(Lines().empty());

    auto* lookup = sr::New<C::LookupRequest>();
    lookup->text = sr::Str("nobody");
    C::BackendKeyApi::Lookup(lookup, OnResult<C::LookupResult>(), OnError(), nullptr, nullptr);
    ASSERT_TRUE(Ended(1));
    ASSERT_EQ(1, seen->errors);
    EXPECT_EQ(1001, seen->error->ServiceCode);
    ASSERT_EQ(1u, Lines().size());
    EXPECT_EQ("POST /Server/Lookup -> 200 error 1001 secret:checked", Lines()[0]);

    // An unknown path answers 404: the failure steps run with the request's error text.
    C::SubmitApiCall<C::LookupResult>(sr::Str("/Client/Nothing"), lookup, C::BackendAuthType::None, OnResult<C::LookupResult>(), OnError(),
                                      nullptr, nullptr, false);
    ASSERT_TRUE(Ended(2));
    ASSERT_EQ(2, seen->errors);
    EXPECT_EQ(400, seen->error->Code);
    EXPECT_EQ(1123, seen->error->ServiceCode);
    EXPECT_NE(std::string::npos, sr::ToUtf8(seen->error->Message).find("404")) << sr::ToUtf8(seen->error->Message);

    // A service that is gone: the call still ends, with the transport's failure.
    const uint16_t port = server->Port();
    server.reset();
    settings->BaseAddress = sr::Str(("https://localhost:" + std::to_string(port)).c_str());
    C::BackendPlayerApi::RegisterAccount(Registration("frank", "password-1"), OnResult<C::RegistrationResult>(), OnError(), nullptr, nullptr);
    ASSERT_TRUE(Ended(3));
    EXPECT_EQ(3, seen->errors);
}

// The player names the service's own authority by SEDGE_BACKEND_AUTHORITY: the
// threaded transport trusts it from its start, and nothing else changes.
TEST_F(BackendTransportTest, TheThreadedTransportTrustsTheAuthorityFileItIsNamed)
{
    const fs::path folder = TestFolder("authority-file");
    const std::string authority = (folder / "authority.pem").string();
    const std::string notPem = (folder / "not-pem.txt").string();
    {
        std::ofstream(authority) << identity.authorityPem;
        std::ofstream(notPem) << "not a certificate";
    }
    // Files that cannot serve are refused with a reason, and the trusted set stays.
    const struct
    {
        std::string path;
        const char* reason;
    } refused[] = {{(folder / "missing.pem").string(), "cannot be read"}, {notPem, "holds no PEM certificate"}, {folder.string(), "cannot be read"}};
    C::ThreadedHttpTransport::SetTrustAnchors("");
    for (const auto& c : refused)
    {
        std::string problem;
        EXPECT_FALSE(C::ThreadedHttpTransport::LoadTrustAnchorsFile(c.path.c_str(), problem)) << c.path;
        EXPECT_NE(std::string::npos, problem.find(c.reason)) << problem;
    }
    // The system's authorities do not know the service; the named file does.
    settings->TransportKind = 1;
    setenv(C::ThreadedHttpTransport::kAuthorityFileVariable, authority.c_str(), 1);
    C::BackendPlayerApi::RegisterAccount(Registration("ivy", "password-1"), OnResult<C::RegistrationResult>(), OnError(), nullptr, nullptr);
    unsetenv(C::ThreadedHttpTransport::kAuthorityFileVariable);
    ASSERT_TRUE(Ended(1));
    EXPECT_EQ(1, seen->results) << (seen->error != nullptr ? sr::ToUtf8(seen->error->FormatReport()) : std::string());
    EXPECT_TRUE(store.AccountByName("ivy"));
}

TEST(BackendLogText, SecretsAreMasked)
{
    const struct
    {
        const char* text;
        const char* masked;
    } cases[] = {
        {R"({"username":"erin","password":"pass\"word-1"})", R"({"username":"erin","password":"***"})"},
        {R"({"sessionKey" : "abc","Token":"t"})", R"({"sessionKey" : "***","Token":"***"})"},
        {R"({"secretKey":"k","encryptedRequest":"e","name":"password"})", R"({"secretKey":"***","encryptedRequest":"***","name":"password"})"},
        {"no json here", "no json here"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.masked, C::RedactSecrets(c.text)) << c.text;
}

TEST_F(BackendTransportTest, LoggerLevelsAndTheSinkNeverCarrySecrets)
{
    LogEntryCapture captured;
    settings->LogLevel = C::BackendLogger::kWarning | C::BackendLogger::kError;
    C::BackendLogger::Debug("quiet debug");
    C::BackendLogger::Info("quiet info");
    C::BackendLogger::Warning("loud warning {\"password\":\"hunter22\"}");
    EXPECT_FALSE(captured.Has("quiet"));
    ASSERT_TRUE(captured.Has("[backend warning] loud warning"));
    EXPECT_FALSE(captured.Has("hunter22"));

    // Signed in, the session key is masked wherever a line holds it.
    C::BackendPlayerApi::RegisterAccount(Registration("jane", "password-1"), OnResult<C::RegistrationResult>(), OnError(), nullptr, nullptr);
    ASSERT_TRUE(Ended(1));
    const std::string session = sr::ToUtf8(C::BackendHttp::Transport->get_SessionKey());
    ASSERT_EQ(64u, session.size());

    RecordingSink::s_Lines.clear();
    settings->LogHost = sr::Str("logs.invalid");
    settings->LogCapture = 1;
    auto* sink = sr::New<RecordingSink>();
    C::BackendHttp::LogPlugin = nullptr;
    C::BackendHttp::SetLogPlugin(sink);
    EXPECT_THROW(C::BackendHttp::SetLogPlugin(nullptr), sr::ScriptException);
    // Enabling attaches the sink to the engine's log on a later frame.
    C::BackendHttp::s_Instance->OnEnable();
    TurnUntil([] { return false; }, 50);
    SedgeEngine::Debug::Log(sr::Str(("the session is " + session).c_str()));
    SedgeEngine::Debug::LogWarning(sr::Str("{\"password\":\"password-1\"}"));
    ASSERT_TRUE(sink->Flush(5000));
    C::BackendHttp::s_Instance->OnDisable();
    SedgeEngine::Debug::Log(sr::Str("after disabling"));
    sink->Shutdown();
    C::BackendHttp::LogPlugin = nullptr;
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(RecordingSink::s_Lock);
        lines = RecordingSink::s_Lines;
    }
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(0u, lines[0].rfind("Public fields:\n", 0)) << "the device first";
    EXPECT_NE(std::string::npos, lines[0].find("processorCount: "));
    bool sawSession = false, sawPassword = false;
    for (const std::string& line : lines)
    {
        EXPECT_EQ(std::string::npos, line.find(session)) << line;
        EXPECT_EQ(std::string::npos, line.find("password-1")) << line;
        EXPECT_EQ(std::string::npos, line.find("after disabling")) << line;
        sawSession = sawSession || line == "Log: the session is ***";
        sawPassword = sawPassword || line == "Warning: {\"password\":\"***\"}";
    }
    EXPECT_TRUE(sawSession);
    EXPECT_TRUE(sawPassword);
    settings->LogCapture = 0;
    settings->LogHost = sr::Str("");
}

TEST_F(BackendTransportTest, LinesQueuedBeforeShutdownStillReachTheSink)
{
    GatedSink::s_Lines.clear();
    GatedSink::s_InBatch = GatedSink::s_Open = false;
    settings->LogHost = sr::Str("logs.invalid");
    settings->LogCapture = 1;
    auto* sink = sr::New<GatedSink>();
    C::BackendHttp::LogPlugin = nullptr;
    C::BackendHttp::SetLogPlugin(sink);
    // The client's behaviour, made now, enables the sink it finds.
    ASSERT_EQ(nullptr, C::BackendHttp::s_Instance);
    C::BackendHttp::EnsureInstance();
    TurnUntil([] { return false; }, 50);

    SedgeEngine::Debug::Log(sr::Str("first"));
    {
        std::unique_lock<std::mutex> lock(GatedSink::s_Lock);
        ASSERT_TRUE(GatedSink::s_Changed.wait_for(lock, std::chrono::seconds(10), [] { return GatedSink::s_InBatch; }));
    }
    // The worker is busy with its first batch; these wait in the queue.
    SedgeEngine::Debug::Log(sr::Str("queued before shutdown"));
    SedgeEngine::Debug::LogWarning(sr::Str("the last warning"));
    C::BackendHttp::s_Instance->OnDisable();
    EXPECT_EQ(2u, sink->QueuedCount());
    std::thread closing([sink] { sink->Shutdown(); });
    // Shutdown marks the sink before it waits for the worker; let it get there.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        std::lock_guard<std::mutex> lock(GatedSink::s_Lock);
        GatedSink::s_Open = true;
    }
    GatedSink::s_Changed.notify_all();
    closing.join();
    C::BackendHttp::LogPlugin = nullptr;

    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(GatedSink::s_Lock);
        lines = GatedSink::s_Lines;
    }
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ(0u, lines[0].rfind("Public fields:\n", 0));
    EXPECT_EQ("Log: first", lines[1]);
    EXPECT_EQ("Log: queued before shutdown", lines[2]);
    EXPECT_EQ("Warning: the last warning", lines[3]);
    EXPECT_EQ(0u, sink->QueuedCount());
    settings->LogCapture = 0;
    settings->LogHost = sr::Str("");
}

TEST_F(BackendTransportTest, CaptureIsOffByDefault)
{
    // Fresh settings, only the host given: the sink is hooked but captures nothing.
    C::BackendSettings::set_Asset(sr::New<C::BackendSettingsAsset>());
    C::BackendSettingsAsset* fresh = C::BackendSettings::get_Asset();
    EXPECT_EQ(0, fresh->LogCapture);
    fresh->LogHost = sr::Str("logs.invalid");
    RecordingSink::s_Lines.clear();
    RecordingSink::s_Batches = 0;
    auto* sink = sr::New<RecordingSink>();
    C::BackendHttp::LogPlugin = nullptr;
    C::BackendHttp::SetLogPlugin(sink);
    // The client's behaviour, made now, enables the sink it finds.
    ASSERT_EQ(nullptr, C::BackendHttp::s_Instance);
    C::BackendHttp::EnsureInstance();
    TurnUntil([] { return false; }, 50);
    SedgeEngine::Debug::Log(sr::Str("not for the sink"));
    SedgeEngine::Debug::LogError(sr::Str("nor this error"));
    // Only the device line, and no worker was started to take it.
    EXPECT_EQ(1u, sink->QueuedCount());
    C::BackendHttp::s_Instance->OnDisable();
    sink->Shutdown();
    C::BackendHttp::LogPlugin = nullptr;
    std::lock_guard<std::mutex> lock(RecordingSink::s_Lock);
    EXPECT_EQ(0, RecordingSink::s_Batches);
    EXPECT_TRUE(RecordingSink::s_Lines.empty());
}

TEST(ThreadedHttpTransportRead, AnswersAreReadToTheirRealEndUnderALimit)
{
    // The shell tests' HTTPS server: fixed bodies, one without a length, one naming five gigabytes.
    HttpsTestServer server;
    ASSERT_TRUE(server.Started());
    C::ThreadedHttpTransport::SetTrustAnchors(HttpsTestServer::TrustedCaPem());
    auto get = [&](const std::string& path) {
        C::ThreadedHttpTransport::Job job;
        job.method = "POST";
        job.url = server.Url(path);
        job.timeoutMs = 10000;
        C::ThreadedHttpTransport::Perform(job);
        return job;
    };
    const C::ThreadedHttpTransport::Job small = get("/bytes/1000");
    EXPECT_TRUE(small.delivered);
    EXPECT_EQ(1000u, small.text.size());
    const C::ThreadedHttpTransport::Job unannounced = get("/nolength");
    EXPECT_TRUE(unannounced.delivered);
    EXPECT_EQ("abcdef", unannounced.text);
    const C::ThreadedHttpTransport::Job large = get("/bytes/" + std::to_string(C::kMaxThreadedResponseBytes + 1));
    EXPECT_FALSE(large.delivered);
    EXPECT_NE(std::string::npos, large.text.find("is longer than")) << large.text.substr(0, 200);
    const C::ThreadedHttpTransport::Job missing = get("/missing");
    EXPECT_FALSE(missing.delivered);
    EXPECT_EQ(404, missing.status);
    EXPECT_NE(std::string::npos, missing.text.find("HTTP 404")) << missing.text;
    C::ThreadedHttpTransport::SetTrustAnchors("");
    // Without the test authority the server is not trusted.
    const C::ThreadedHttpTransport::Job untrusted = get("/bytes/10");
    EXPECT_FALSE(untrusted.delivered);
}

TEST(BackendResponseText, GzipSignatureEmptyAndDamagedBodies)
{
    auto text = [](const std::string& bytes, bool& good, bool& inflated) {
        String* out = nullptr;
        std::string failure;
        good = C::ResponseText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, inflated, failure);
        return out != nullptr ? sr::ToUtf8(out) : std::string("<" + failure + ">");
    };
    bool good = false, inflated = false;
    EXPECT_EQ("{}", text(S::GzipDeflate("{}"), good, inflated));
    EXPECT_TRUE(good && inflated);
    EXPECT_EQ("{}", text("\xEF\xBB\xBF{}", good, inflated)) << "a byte-order mark is honoured";
    EXPECT_EQ("x", text("x", good, inflated));
    EXPECT_TRUE(good && !inflated);
    text("", good, inflated);
    EXPECT_FALSE(good);
    text("\x1F", good, inflated);
    EXPECT_FALSE(good);
    text(S::GzipDeflate("{\"a\":1}").substr(0, 12), good, inflated);
    EXPECT_FALSE(good) << "cut short";
    // A bomb: more than the limit once inflated is refused, not allocated.
    const std::string bomb = S::GzipDeflate(std::string(C::kMaxInflatedResponseBytes + 1, ' '));
    text(bomb, good, inflated);
    EXPECT_FALSE(good);
}
}
