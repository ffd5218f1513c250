/*
 * Exercises the client's API calls without a network. The fixture installs a transport that
 * records a BackendCall instead of sending it, so a test can read the URL, headers and body and
 * then, where it needs an answer, feed a reply by hand through BackendHttp::HandleCallResponse.
 * Settings, transport, global headers and call queue are static state shared by all tests, so
 * SetUp puts them into a known state first. A table built from the two catalogue lists runs one
 * set of checks over all operations, with RaisedCode turning exceptions into numbers that can be
 * compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Backend/Client/BackendApi.h"
#include "Backend/Client/BackendCatalogue.h"
#include "Backend/Client/Tests/BackendTestSupport.h"
#include "Platform/ScriptRuntime/System/Text.h"

namespace Backend::Client
{
namespace
{
struct CapturingTransport : BackendTransport
{
    String* sessionKey;
    String* accessToken;
    // Calls in the order they were submitted. Nothing here completes or removes one, so the list
    // grows until a test clears it.
    List<BackendCall*>* sent;

    CapturingTransport() { sent = sr::New<List<BackendCall*>>(); }
    bool get_QueueBypass() override { return false; }
    void set_QueueBypass(bool) override {}
    String* get_SessionKey() override { return sessionKey; }
    void set_SessionKey(String* value) override { sessionKey = value; }
    String* get_AccessToken() override { return accessToken; }
    void set_AccessToken(String* value) override { accessToken = value; }
    void Initialize() override {}
    void Update() override {}
    void Close() override {}
    void SendGet(String*, System::Action<sr::Array<uint8_t>*>*, System::Action<String*>*) override {}
    void SendPut(String*, sr::Array<uint8_t>*, System::Action<>*, System::Action<String*>*) override {}
    void SendCall(BackendCall* call) override { sent->Add(call); }
    // Counts everything recorded, answered or not, as the transport is not told when a test feeds
    // a reply.
    int32_t PendingCount() override { return sent->get_Count(); }
};

class BackendApiTest : public ::testing::Test
{
protected:
    CapturingTransport* transport = nullptr;
    BackendSettingsAsset* settings = nullptr;

    // The order matters: the runtime must be up before the class is declared, and the class
    // declared before sr::New makes a CapturingTransport.
    void SetUp() override
    {
        // SetUp runs once per test but the class belongs to the process, so the static flag lets
        // only the first test declare it.
        static bool s_Declared = false;
        sr::Image* image = EnsureBackendClientRuntime();
        if (!s_Declared)
        {
            s_Declared = true;
            sr::DefineClass<CapturingTransport, BackendTransport>(image, "Tests", "CapturingTransport");
        }
        // The tests keep this pointer and change the asset after it is installed. "T1" shows up
        // again as the host prefix in the expected URLs.
        settings = sr::New<BackendSettingsAsset>();
        settings->TitleId = sr::Str("T1");
        settings->SecretKey = sr::Str("secret");
        BackendSettings::set_Asset(settings);
        transport = sr::New<CapturingTransport>();
        BackendHttp::InstallTransport(transport);
        BackendHttp::ClearEvents();
        BackendHttp::ResetHooks();
        // Comes before the next line, which needs the GlobalHeaders map to exist.
        BackendHttp::EnsureStatics();
        BackendHttp::GlobalHeaders->Clear();
        // Drops any queue an earlier test left, so no old call can be mixed with this test's.
        BackendHttp::CallQueue = nullptr;
    }
    void TearDown() override
    {
        BackendHttp::Transport = nullptr;
        BackendSettings::set_Asset(nullptr);
    }

    // Submits one fixed request and returns the call it produced. It relies on the call reaching
    // SendCall before SubmitApiCall returns; if the submit raises, the exception leaves before the
    // list is read.
    BackendCall* Submit(BackendAuthType auth, System::Collections::Generic::Dictionary<String*, String*>* headers = nullptr)
    {
        auto* request = sr::New<StatsQueryRequest>();
        SubmitApiCall<StatsQueryResult>(sr::Str("/Client/GetStats"), request, auth, nullptr, nullptr, nullptr, headers, false);
        return transport->sent->get_Item(transport->sent->get_Count() - 1);
    }
};

// Keeps three outcomes apart: a header that was never added, one added with a null value, and one
// with text. The markers let a table state an expected absence as an ordinary string. The call
// must already have its header map.
std::string Header(BackendCall* call, const char* name)
{
    String* value = nullptr;
    if (!call->Headers->TryGetValue(sr::Str(name), value))
        return "<absent>";
    return value != nullptr ? sr::ToUtf8(value) : "<null>";
}

TEST_F(BackendApiTest, FullUrlFromTheSettings)
{
    struct Case
    {
        const char* base;
        const char* expected;
    };
    const Case cases[] = {
        {"", "https://T1.backend.sedge.invalid/Client/Login"},
        {"https://127.0.0.1:8443", "https://127.0.0.1:8443/Client/Login"},
        {".example.test", "https://T1.example.test/Client/Login"},
    };
    for (const Case& c : cases)
    {
        settings->BaseAddress = sr::Str(c.base);
        EXPECT_EQ(sr::ToUtf8(BackendSettings::FullUrl(sr::Str("/Client/Login"))), c.expected) << c.base;
    }
}

TEST_F(BackendApiTest, CredentialAndHeaderRules)
{
    // Both credentials are set here and the secret key in SetUp, so a header missing below is due
    // to the auth type and not to a missing value.
    transport->sessionKey = sr::Str("session");
    transport->accessToken = sr::Str("token");
    BackendHttp::GlobalHeaders->Add(sr::Str("X-Global"), sr::Str("g"));
    // The same name is also in the caller's map below, to settle which of the two wins.
    BackendHttp::GlobalHeaders->Add(sr::Str("X-Both"), sr::Str("global"));
    struct Case
    {
        BackendAuthType auth;
        const char* session;
        const char* secret;
        const char* token;
    };
    const Case cases[] = {
        {BackendAuthType::None, "<absent>", "<absent>", "<absent>"},
        {BackendAuthType::SessionKey, "session", "<absent>", "<absent>"},
        {BackendAuthType::SecretKey, "<absent>", "secret", "<absent>"},
        {BackendAuthType::AccessToken, "<absent>", "<absent>", "token"},
    };
    for (const Case& c : cases)
    {
        // A new map for each case, because the call writes into it: a reused one would still hold
        // the credential header of the case before.
        auto* headers = sr::New<System::Collections::Generic::Dictionary<String*, String*>>();
        headers->Add(sr::Str("X-Both"), sr::Str("caller"));
        headers->Add(sr::Str(kJsonClientHeader), sr::Str("caller"));
        BackendCall* call = Submit(c.auth, headers);
        EXPECT_EQ(call->Headers, headers); // the caller's map, changed in place
        EXPECT_EQ(Header(call, kSessionKeyHeader), c.session);
        EXPECT_EQ(Header(call, kSecretKeyHeader), c.secret);
        EXPECT_EQ(Header(call, kAccessTokenHeader), c.token);
        EXPECT_EQ(Header(call, "X-Global"), "g");
        // Precedence runs both ways: the caller's value beats the global one for an ordinary
        // header, but the client's own "true" replaces what the caller put under
        // kJsonClientHeader.
        EXPECT_EQ(Header(call, "X-Both"), "caller");
        EXPECT_EQ(Header(call, kJsonClientHeader), "true");
        EXPECT_EQ(Header(call, kClientVersionHeader), kClientVersion);
    }
}

TEST_F(BackendApiTest, BodyIsTheRequestAsUtf8Json)
{
    BackendCall* call = Submit(BackendAuthType::None);
    // Unset fields are written out as null rather than left out, and the payload is already
    // encoded when the transport receives the call.
    EXPECT_EQ(sr::ToUtf8(System::Text::Encoding::get_UTF8()->GetString(call->Payload)), "{\"names\":null,\"versions\":null}");
    EXPECT_EQ(sr::ToUtf8(call->Url), "https://T1.backend.sedge.invalid/Client/GetStats");
}

TEST_F(BackendApiTest, NoTitleIdRaisesBeforeAnyEvent)
{
    int events = 0;
    int* counter = &events;
    // Counts events of any stage, so a zero at the end shows that the title check comes before the
    // first of them.
    BackendHttp::add_ApiEvent(ApiEventHandler<ApiEventArgs>::FromLambda([counter](ApiEventArgs*) { ++*counter; }));
    for (const char* title : {"", static_cast<const char*>(nullptr)})
    {
        settings->TitleId = title != nullptr ? sr::Str(title) : nullptr;
        try
        {
            Submit(BackendAuthType::None);
            // Reached only if nothing was raised. ADD_FAILURE records the failure and lets the
            // loop go on to the next title.
            ADD_FAILURE() << "no exception";
        }
        catch (const sr::ScriptException& e)
        {
            // A fatal assertion, since the next line reads the exception as a BackendException.
            ASSERT_TRUE(e.Is<BackendException>());
            EXPECT_EQ(e.As<BackendException>()->code, BackendExceptionCode::NoTitleId);
        }
    }
    EXPECT_EQ(events, 0);
    EXPECT_EQ(transport->sent->get_Count(), 0);
    settings->SecretKey = sr::Str("");
    EXPECT_FALSE(BackendSettings::HasSecretKey());
}

TEST_F(BackendApiTest, TypedResultReachesTheCallback)
{
    // Starts at a value the reply does not contain, so a callback that never ran is told apart
    // from one that read the wrong number.
    int32_t value = -1;
    int32_t* out = &value;
    auto* request = sr::New<StatsQueryRequest>();
    SubmitApiCall<StatsQueryResult>(sr::Str("/Client/GetStats"), request, BackendAuthType::SessionKey,
                                    System::Action<StatsQueryResult*>::FromLambda([out](StatsQueryResult* r) {
                                        *out = r->statistics->get_Item(0)->value;
                                    }),
                                    nullptr, nullptr, nullptr, false);
    BackendCall* call = transport->sent->get_Item(0);
    // Stands in for the server: the reader takes "Data" as a StatsQueryResult, whose first
    // statistic holds 117, and the callback copies that into value.
    BackendHttp::HandleCallResponse(sr::Str("{\"Code\":200,\"Data\":{\"statistics\":[{\"name\":\"Rating\",\"value\":117}]}}"), call);
    EXPECT_EQ(value, 117);
    // The result points back to the very request object that was submitted, not to a copy.
    EXPECT_EQ(call->Result->request, request);
}

// One catalogue operation, called with a request of its own model.
struct CatalogueCase
{
    const char* name;
    const char* path;
    BackendOperationGroup group;
    // Makes a fresh request of the operation's own type. It must be paired with call and titleId
    // of the same case, which cast the base pointer back without a check.
    BackendRequest* (*make)();
    void (*call)(BackendRequest* request);
    String** (*titleId)(BackendRequest* request); // the sign-ins' title id field; null for the others
};

// The branch is chosen at compile time, so a request type without a titleId field still compiles
// when its group is not SignIn.
template<BackendOperationGroup Group, class Request>
String** TitleIdOf(BackendRequest* request)
{
    if constexpr (Group == BackendOperationGroup::SignIn)
        return &static_cast<Request*>(request)->titleId;
    else
        return nullptr;
}

std::vector<CatalogueCase> CatalogueCases()
{
    std::vector<CatalogueCase> cases;
// Turns one catalogue row into a case. The lambdas capture nothing, which is what lets them
// convert to the plain function pointers of CatalogueCase.
#define SEDGE_TEST_CASE(Class, name, path, Request, Result, group)                                                                    \
    cases.push_back({#name, path, BackendOperationGroup::group, []() -> BackendRequest* { return sr::New<Request>(); },               \
                     [](BackendRequest* r) { Class::name(static_cast<Request*>(r), nullptr, nullptr, nullptr, nullptr); },            \
                     &TitleIdOf<BackendOperationGroup::group, Request>});
// The lists pass five arguments and do not say which class has the method, so one wrapper per list
// adds it.
#define SEDGE_TEST_KEY_CASE(name, path, Request, Result, group) SEDGE_TEST_CASE(BackendKeyApi, name, path, Request, Result, group)
#define SEDGE_TEST_PLAYER_CASE(name, path, Request, Result, group) SEDGE_TEST_CASE(BackendPlayerApi, name, path, Request, Result, group)
    SEDGE_BACKEND_KEY_API(SEDGE_TEST_KEY_CASE)
    SEDGE_BACKEND_PLAYER_API(SEDGE_TEST_PLAYER_CASE)
#undef SEDGE_TEST_CASE
#undef SEDGE_TEST_KEY_CASE
#undef SEDGE_TEST_PLAYER_CASE
    return cases;
}

// Maps the outcome of a call to a number: -1 for no exception, -2 for a null reference, -3 for any
// other script exception, and otherwise the BackendException's own code, which is 0 or 2 in the
// cases below.
int32_t RaisedCode(const CatalogueCase& c, BackendRequest* request)
{
    try
    {
        c.call(request);
    }
    catch (const sr::ScriptException& e)
    {
        if (e.Is<System::NullReferenceException>())
            return -2;
        return e.Is<BackendException>() ? static_cast<int32_t>(e.As<BackendException>()->code) : -3;
    }
    return -1;
}

// Every operation's check by its group, before anything is sent, and what it then sends.
TEST_F(BackendApiTest, EveryOperationChecksByItsGroup)
{
    int32_t groups[4] = {};
    for (const CatalogueCase& c : CatalogueCases())
    {
        ++groups[static_cast<int32_t>(c.group)];
        // Both credentials and the recorded calls are reset, because the previous operation left
        // its own behind.
        transport->sessionKey = nullptr;
        settings->SecretKey = nullptr;
        transport->sent->Clear();
        BackendRequest* request = c.make();
        const char* secret = "<absent>";
        const char* session = "<absent>";
        // Each group is first shown to refuse, then given what it lacks, so that the one call
        // after the switch can go through. The two expected headers stay "<absent>" unless the
        // group sets them.
        switch (c.group)
        {
        case BackendOperationGroup::Key:
            EXPECT_EQ(0, RaisedCode(c, request)) << c.name;
            settings->SecretKey = sr::Str("");
            EXPECT_EQ(0, RaisedCode(c, request)) << c.name; // an empty key is no key
            settings->SecretKey = sr::Str("secret");
            secret = "secret";
            break;
        case BackendOperationGroup::Session:
            EXPECT_EQ(2, RaisedCode(c, request)) << c.name;
            transport->sessionKey = sr::Str("session");
            // Clearing must really drop the session key: the operation is refused with code 2
            // again, and the key has to be set once more for the real call.
            BackendPlayerApi::ClearCredentials();
            EXPECT_EQ(2, RaisedCode(c, request)) << c.name;
            transport->sessionKey = sr::Str("session");
            session = "session";
            break;
        case BackendOperationGroup::SignIn:
            // A sign-in fills in the title id on the request itself, so a null request ends in a
            // null reference and not in a backend code.
            EXPECT_EQ(-2, RaisedCode(c, nullptr)) << c.name;
            break;
        case BackendOperationGroup::Open: break;
        }
        // Fatal, because a call sent too early would make the item read below the wrong one.
        ASSERT_EQ(0, transport->sent->get_Count()) << c.name << " sent before its check passed";
        // The same request object goes through after its refusals, so a failed check does not
        // spoil it for a retry.
        EXPECT_EQ(-1, RaisedCode(c, request)) << c.name;
        ASSERT_EQ(1, transport->sent->get_Count()) << c.name;
        BackendCall* call = transport->sent->get_Item(0);
        EXPECT_EQ(c.path, sr::ToUtf8(call->ApiPath)) << c.name;
        EXPECT_EQ(request, call->Request) << c.name;
        EXPECT_EQ(secret, Header(call, kSecretKeyHeader)) << c.name;
        EXPECT_EQ(session, Header(call, kSessionKeyHeader)) << c.name;
        if (c.group == BackendOperationGroup::SignIn)
        {
            // Filled from the settings when null; a title id the caller set, even an empty one, stays.
            EXPECT_EQ("T1", sr::ToUtf8(*c.titleId(request))) << c.name;
            // A second request, as the first already had its title id filled in. Its call also
            // stays in the list until the next round clears it.
            BackendRequest* own = c.make();
            *c.titleId(own) = sr::Str("");
            EXPECT_EQ(-1, RaisedCode(c, own)) << c.name;
            EXPECT_EQ("", sr::ToUtf8(*c.titleId(own))) << c.name;
        }
    }
    // Pins the size of each group: 102 + 117 + 14 + 3 = 236 operations. Adding an operation or
    // moving it to another group must change these numbers as well.
    EXPECT_EQ(102, groups[static_cast<int32_t>(BackendOperationGroup::Key)]);
    EXPECT_EQ(117, groups[static_cast<int32_t>(BackendOperationGroup::Session)]);
    EXPECT_EQ(14, groups[static_cast<int32_t>(BackendOperationGroup::SignIn)]);
    EXPECT_EQ(3, groups[static_cast<int32_t>(BackendOperationGroup::Open)]);
}

// The typed server function: its payload read as the caller's type, or left as text with a log entry.
TEST_F(BackendApiTest, TypedServerFunctionRewritesThePayload)
{
    transport->sessionKey = sr::Str("session");
    struct Case
    {
        const char* payload;
        bool readable;
    };
    // The first payload has the two fields of a StatEntry; the second is valid JSON, but a bare
    // string that cannot be read as one.
    const Case cases[] = {{"{\"name\":\"Rating\",\"value\":7}", true}, {"\"plain\"", false}};
    for (const Case& c : cases)
    {
        RunServerFunctionResult* seen = nullptr;
        RunServerFunctionResult** out = &seen;
        BackendPlayerApi::RunServerFunctionTyped<StatEntry>(
            sr::New<RunServerFunctionRequest>(),
            System::Action<RunServerFunctionResult*>::FromLambda([out](RunServerFunctionResult* r) { *out = r; }), nullptr, nullptr,
            nullptr);
        // The last call and not item 0, since both cases share one transport.
        BackendCall* call = transport->sent->get_Item(transport->sent->get_Count() - 1);
        EXPECT_EQ("/Client/RunServerFunction", sr::ToUtf8(call->ApiPath));
        // The payload is spliced in as raw JSON, so the first case sends a nested object and the
        // second a quoted string.
        BackendHttp::HandleCallResponse(sr::Str((std::string("{\"Code\":200,\"Data\":{\"payload\":") + c.payload + "}}").c_str()), call);
        ASSERT_NE(nullptr, seen) << c.payload;
        // The callback gets the call's own result object, so the payload was replaced in place.
        EXPECT_EQ(call->Result, seen);
        if (c.readable)
        {
            auto* entry = sr::As<StatEntry>(seen->payload);
            ASSERT_NE(nullptr, entry);
            EXPECT_EQ(7, entry->value);
            EXPECT_EQ(nullptr, seen->logs);
        }
        else
        {
            // An unreadable payload still counts as success and reaches the result callback. It
            // stays JSON text with its quotes, so the expected value is "plain" including them.
            ASSERT_NE(nullptr, sr::As<String>(seen->payload));
            EXPECT_EQ(c.payload, sr::ToUtf8(sr::As<String>(seen->payload)));
            ASSERT_NE(nullptr, seen->logs);
            ASSERT_EQ(1, seen->logs->get_Count());
            EXPECT_EQ(c.payload, sr::ToUtf8(seen->logs->get_Item(0)->payload));
            // The log entry names the type that was asked for, which tells the caller what the
            // payload failed to match.
            EXPECT_NE(std::string::npos, sr::ToUtf8(seen->logs->get_Item(0)->message).find("StatEntry"));
        }
    }
}
}
}
