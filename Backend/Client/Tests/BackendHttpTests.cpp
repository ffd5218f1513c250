/*
 * Feeds response and failure texts straight into the static entry points of BackendHttp and checks
 * what the caller, the events, the log and the transport see. A transport that records calls
 * without answering them stands in for the network, so each callback a test counts comes from
 * BackendHttp itself. The fixture gives each test a new transport and a new Outcome, and MakeCall
 * builds calls whose callbacks write into that Outcome. Events, hooks and transport are static
 * state, so they are reset both before and after each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Backend/Client/BackendHttp.h"
#include "Backend/Client/Tests/BackendTestSupport.h"
#include "Platform/ScriptRuntime/Declare.h"
#include "Platform/ScriptRuntime/InternalCalls.h"
#include "ScriptAPI/CoreModule/Debug.h"

namespace Backend::Client
{
namespace
{
// Shared by the two log hooks below, which are plain functions and have no fixture to write to.
// SetUp empties it, so a test may count its lines from zero.
std::vector<std::string>& LoggedLines()
{
    static std::vector<std::string> s_Lines;
    return s_Lines;
}

// The parameters follow the signature it is registered under. Type, option and context object are
// dropped, as the tests look at the text alone.
void RecordLog(SedgeEngine::LogType, SedgeEngine::LogOption, String* message, SedgeEngine::Object*)
{
    LoggedLines().push_back(sr::ToUtf8(message));
}

// The prefix tells a logged exception from an ordinary message in the shared list.
void RecordException(System::Exception* exception, SedgeEngine::Object*)
{
    LoggedLines().push_back("exception: " + sr::ExceptionMessage(exception));
}

// Credentials land in plain fields, so a test can read what a response set without going through
// BackendHttp. SendCall just stores the call: nothing answers it, and PendingCount therefore grows
// with each call sent.
struct RecordingTransport : BackendTransport
{
    String* sessionKey;
    String* accessToken;
    bool queueBypass;
    List<BackendCall*>* sent;

    RecordingTransport() { sent = sr::New<List<BackendCall*>>(); }
    bool get_QueueBypass() override { return queueBypass; }
    void set_QueueBypass(bool value) override { queueBypass = value; }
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
    int32_t PendingCount() override { return sent->get_Count(); }
};

// What one call ended with, as the caller and the error event saw it.
struct Outcome : Object
{
    // No constructor sets these counters; the tests rely on sr::New handing out zeroed fields.
    int32_t results;
    int32_t errors;
    int32_t errorEvents;
    int32_t resultEvents;
    // Error and result keep the latest value, so read them together with the counters, which tell
    // whether the current call set them.
    BackendError* error;
    BackendResult* result;
};

// The script types must be defined before SetUp creates a RecordingTransport or an Outcome. The
// static flag lets each test call this while the definitions and hooks are registered once per
// process.
void Register()
{
    static bool s_Done = false;
    if (s_Done)
        return;
    s_Done = true;
    sr::Image* image = EnsureBackendClientRuntime();
    sr::DefineClass<RecordingTransport, BackendTransport>(image, "Tests", "RecordingTransport");
    sr::DefineClass<Outcome, Object>(image, "Tests", "Outcome");
    // Internal calls are found by their full script signature, so the text has to match the
    // declaration letter for letter.
    sr::RegisterInternalCall(
        "SedgeEngine.DebugLogHandler::Internal_Log(SedgeEngine.LogType,SedgeEngine.LogOption,System.String,SedgeEngine.Object)",
        &RecordLog);
    sr::RegisterInternalCall("SedgeEngine.DebugLogHandler::Internal_LogException(System.Exception,SedgeEngine.Object)",
                             &RecordException);
}

class BackendHttpTest : public ::testing::Test
{
protected:
    RecordingTransport* transport = nullptr;
    Outcome* outcome = nullptr;

    void SetUp() override
    {
        Register();
        LoggedLines().clear();
        transport = sr::New<RecordingTransport>();
        BackendHttp::Transport = transport;
        // Handlers left over from elsewhere would add to the counts, so the lists are emptied
        // before the two counting handlers go in.
        BackendHttp::ClearEvents();
        BackendHttp::ResetHooks();
        outcome = sr::New<Outcome>();
        // A local copy lets the handlers capture the object's pointer rather than the fixture.
        Outcome* o = outcome;
        BackendHttp::add_ApiErrorEvent(ApiErrorEventHandler::FromLambda([o](BackendRequest*, BackendError*) { ++o->errorEvents; }));
        // Arguments with another Phase are let through uncounted; a successful call is expected to
        // give exactly one with Phase 1.
        BackendHttp::add_ApiEvent(ApiEventHandler<ApiEventArgs>::FromLambda([o](ApiEventArgs* args) {
            if (args->Phase == 1)
                ++o->resultEvents;
        }));
    }
    void TearDown() override
    {
        // Drops the handlers, which still point at this test's Outcome.
        BackendHttp::ClearEvents();
        BackendHttp::ResetHooks();
        BackendHttp::Transport = nullptr;
    }

    // A call reading T, with callbacks that count into the outcome.
    template<class T>
    BackendCall* MakeCall(bool withErrorCallback)
    {
        auto* call = sr::New<BackendCall>();
        call->ApiPath = sr::Str("/Client/Test");
        call->Request = sr::New<BackendRequest>();
        call->UserData = sr::Str("mine");
        BackendCall* c = call;
        Outcome* o = outcome;
        // T is fixed here, so code handling the untyped call can still read the right type.
        // ResponseText is read when the action runs, not now, so it must be set on the call
        // beforehand.
        call->DeserializeResult = System::Action<>::FromLambda([c]() { c->Result = BackendJsonService::Deserialize<T>(c->ResponseText); });
        // Copies c->Result, so it has to run after DeserializeResult.
        call->InvokeCallback = System::Action<>::FromLambda([c, o]() {
            ++o->results;
            o->result = c->Result;
        });
        // Without it ErrorCallback stays unset, the case that FailureWithoutErrorCallbackIsLogged
        // needs.
        if (withErrorCallback)
            call->ErrorCallback = System::Action<BackendError*>::FromLambda([o](BackendError* e) {
                ++o->errors;
                o->error = e;
            });
        return call;
    }
};

// Whatever is wrong with the body, one error callback and one error event must come, and no
// result.
TEST_F(BackendHttpTest, EveryFailedResponseEndsWithTheErrorCallbackAndEvent)
{
    struct Case
    {
        const char* body;
        int32_t code;
        int32_t serviceCode;
        const char* message; // null: the whole body
    };
    // A body that gives no usable code or service code ends with 400 and 1123. With no message,
    // the whole body serves as the message. A code of the wrong kind also loses the message, so
    // "m" is not used there, while details of the wrong kind cost nothing else: 500 and "m" are
    // kept.
    const Case cases[] = {
        {"not json", 400, 1123, nullptr},
        {"", 400, 1123, nullptr},
        {"null", 400, 1123, nullptr},
        {"{\"code\":201,\"data\":{}}", 201, 1123, nullptr},
        {"{\"code\":404,\"status\":\"NotFound\",\"errorCode\":1001,\"message\":\"Wrong password\"}", 404, 1001, "Wrong password"},
        {"{\"message\":\"only a message\"}", 400, 1123, "only a message"},
        // A code of the wrong kind still ends the call, with the defaults.
        {"{\"code\":\"x\",\"message\":\"m\"}", 400, 1123, nullptr},
        {"{\"code\":500,\"details\":[1,2],\"message\":\"m\"}", 500, 1123, "m"},
    };
    for (const Case& c : cases)
    {
        // One Outcome serves all rows, so the counters start again for each.
        outcome->errors = outcome->errorEvents = outcome->results = 0;
        BackendHttp::HandleCallResponse(sr::Str(c.body), MakeCall<SignInResult>(true));
        EXPECT_EQ(outcome->errors, 1) << c.body;
        EXPECT_EQ(outcome->errorEvents, 1) << c.body;
        EXPECT_EQ(outcome->results, 0) << c.body;
        ASSERT_NE(outcome->error, nullptr);
        EXPECT_EQ(outcome->error->Code, c.code) << c.body;
        EXPECT_EQ(outcome->error->ServiceCode, c.serviceCode) << c.body;
        EXPECT_EQ(sr::ToUtf8(outcome->error->Message), c.message != nullptr ? c.message : c.body);
        EXPECT_EQ(sr::ToUtf8(static_cast<String*>(outcome->error->UserData)), "mine");
    }
}

// The failure shows up while the result is being read, after the envelope was accepted. The error
// therefore carries the envelope's code, and a caller can receive an error whose Code is 200.
TEST_F(BackendHttpTest, UnreadableResultIsAFailureNotSilence)
{
    // The envelope reads, but its data is not a sign-in result.
    BackendHttp::HandleCallResponse(sr::Str("{\"Code\":200,\"Data\":{\"accessToken\":\"not a record\"}}"), MakeCall<SignInResult>(true));
    EXPECT_EQ(outcome->errors, 1);
    EXPECT_EQ(outcome->errorEvents, 1);
    EXPECT_EQ(outcome->results, 0);
    EXPECT_EQ(outcome->error->Code, 200);
    // Data that is no result at all.
    BackendHttp::HandleCallResponse(sr::Str("{\"Code\":200,\"Data\":null}"), MakeCall<SignInResult>(true));
    // The counters were not reset, so this is the second error of the test.
    EXPECT_EQ(outcome->errors, 2);
}

// The error event still fires when the caller gave no callback, and the single log line names the
// path so that the failure can be traced to its call.
TEST_F(BackendHttpTest, FailureWithoutErrorCallbackIsLogged)
{
    BackendHttp::HandleCallFailure(sr::Str("Cannot connect to destination host"), MakeCall<SignInResult>(false));
    EXPECT_EQ(outcome->errorEvents, 1);
    ASSERT_EQ(LoggedLines().size(), 1u);
    EXPECT_NE(LoggedLines()[0].find("/Client/Test"), std::string::npos);
}

// A sign-in result stores both session key and access token in the transport before the test looks
// at them.
TEST_F(BackendHttpTest, SuccessSetsCredentialsAndBaseFieldsThenCallsBack)
{
    BackendCall* call = MakeCall<SignInResult>(true);
    BackendHttp::HandleCallResponse(sr::Str("{\"Code\":200,\"Data\":{\"playerId\":\"P\",\"sessionKey\":\"S1\","
                                            "\"accessToken\":{\"token\":\"T1\"},\"request\":{},\"customData\":\"theirs\"}}"),
                                    call);
    EXPECT_EQ(outcome->results, 1);
    EXPECT_EQ(outcome->resultEvents, 1);
    EXPECT_EQ(outcome->errors, 0);
    // The caller's own objects, whatever the response held under those keys.
    EXPECT_EQ(outcome->result->request, call->Request);
    // The response said "theirs", but the caller's "mine" object replaces it.
    EXPECT_EQ(outcome->result->customData, call->UserData);
    EXPECT_TRUE(BackendHttp::HasSessionKey());
    EXPECT_EQ(sr::ToUtf8(transport->accessToken), "T1");
    // A registration sets the session key only.
    BackendHttp::HandleCallResponse(sr::Str("{\"Code\":200,\"Data\":{\"sessionKey\":\"S2\"}}"), MakeCall<RegistrationResult>(true));
    EXPECT_EQ(sr::ToUtf8(transport->sessionKey), "S2");
    EXPECT_EQ(sr::ToUtf8(transport->accessToken), "T1");
    BackendHttp::ForgetCredentials();
    EXPECT_FALSE(BackendHttp::HasSessionKey());
    // With no transport at all the question is answered with false instead of failing.
    BackendHttp::Transport = nullptr;
    EXPECT_FALSE(BackendHttp::HasSessionKey());
}

// One raising handler ends the round of handlers, so the second one, added later, is not reached.
// The caller's callback runs all the same, and the exception leaves one log line.
TEST_F(BackendHttpTest, ThrowingHandlerIsLoggedAndTheCallbackStillRuns)
{
    Outcome* o = outcome;
    // The counting handler from SetUp stands first in the list and would raise resultEvents before
    // the exception, so it has to go.
    BackendHttp::ClearEvents();
    BackendHttp::ResetHooks();
    BackendHttp::add_ApiEvent(ApiEventHandler<ApiEventArgs>::FromLambda([](ApiEventArgs*) { sr::Raise<System::InvalidOperationException>("handler"); }));
    BackendHttp::add_ApiEvent(ApiEventHandler<ApiEventArgs>::FromLambda([o](ApiEventArgs*) { ++o->resultEvents; }));
    BackendHttp::HandleCallResponse(sr::Str("{\"Code\":200,\"Data\":{}}"), MakeCall<StatsUpdateResult>(true));
    EXPECT_EQ(outcome->resultEvents, 0);
    EXPECT_EQ(outcome->results, 1);
    ASSERT_EQ(LoggedLines().size(), 1u);
    EXPECT_NE(LoggedLines()[0].find("handler"), std::string::npos);
}

TEST_F(BackendHttpTest, ErrorDetailsReadAsMapsOfLists)
{
    BackendError* error = BackendHttp::BuildError(
        sr::Str("/p"), sr::Str("{\"code\":400,\"details\":{\"Password\":[\"too short\",\"no digit\"]}}"), nullptr);
    ASSERT_NE(error->Details, nullptr);
    EXPECT_EQ(error->Details->get_Item(sr::Str("Password"))->get_Count(), 2);
    // The body has no status, so this text comes from code 400.
    EXPECT_EQ(sr::ToUtf8(error->StatusText), "BadRequest");
}

// While CallQueue holds a list, Send with true keeps the call back. Both calls share the path
// "/Client/Test", so the second takes the first one's place, and Update sends that one alone.
TEST_F(BackendHttpTest, QueueHoldsOneCallPerPathUntilTheFirstUpdate)
{
    BackendHttp::EnsureStatics();
    BackendHttp::CallQueue = sr::New<List<BackendCall*>>(); // as start-up leaves it
    BackendCall* first = MakeCall<StatsUpdateResult>(true);
    BackendCall* second = MakeCall<StatsUpdateResult>(true);
    BackendHttp::Send(first, true);
    BackendHttp::Send(second, true);
    EXPECT_EQ(transport->sent->get_Count(), 0);
    // The queue is static, so an instance made just for this call can empty it.
    sr::New<BackendHttp>()->Update();
    ASSERT_EQ(transport->sent->get_Count(), 1);
    EXPECT_EQ(transport->sent->get_Item(0), second);
    BackendHttp::Send(first, true); // the queue is gone: straight out
    EXPECT_EQ(transport->sent->get_Count(), 2);
}
}
}
