// The event hub: one request and one result event per catalogue operation
// (the sign-in results share one), routed by the payload's exact type; the
// hub installed once; an object's handlers removed together.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Backend/Client/BackendEventHub.h"
#include "Backend/Client/Tests/BackendTestSupport.h"
#include "Platform/ScriptRuntime/Declare.h"

namespace Backend::Client
{
namespace
{
// Counts raises per event number; its handlers are bound to it.
struct Listener : Object
{
    sr::Array<int32_t>* counts;
    Listener() { counts = sr::Array<int32_t>::New(kBackendEventCount); }
    int32_t Count(int32_t n) { return (*counts)[n]; }
    int32_t Total()
    {
        int32_t total = 0;
        for (int32_t n = 0; n < kBackendEventCount; ++n)
            total += (*counts)[n];
        return total;
    }
};

// A model derived from a catalogue model, which no event carries.
struct DerivedLookupRequest : LookupRequest
{
};

void Register()
{
    static bool s_Done = false;
    if (s_Done)
        return;
    s_Done = true;
    sr::Image* image = EnsureBackendClientRuntime();
    sr::DefineClass<Listener, Object>(image, "Tests", "HubListener").Field("counts", &Listener::counts);
    sr::DefineClass<DerivedLookupRequest, LookupRequest>(image, "Tests", "DerivedLookupRequest");
}

// One catalogue operation as the tests drive it.
struct Operation
{
    const char* name;
    int32_t requestEvent;
    int32_t resultEvent;
    BackendRequest* (*request)();
    BackendResult* (*result)();
    void (*subscribe)(BackendEventHub* hub, Listener* listener, bool add);
};

template<class T, int32_t N>
System::Action<T*>* Counter(Listener* listener)
{
    return System::Action<T*>::FromLambda([listener](T*) { ++(*listener->counts)[N]; }, listener);
}

std::vector<Operation> Operations()
{
    std::vector<Operation> operations;
#define SEDGE_TEST_OPERATION(name, path, Request, Result)                                                                                \
    operations.push_back({#name, RequestEvent(BackendOperation::name), ResultEvent(BackendOperation::name),                         \
                          []() -> BackendRequest* { return sr::New<Request>(); }, []() -> BackendResult* { return sr::New<Result>(); }, \
                          [](BackendEventHub* hub, Listener* listener, bool add) {                                                      \
                              auto* onRequest = Counter<Request, RequestEvent(BackendOperation::name)>(listener);                      \
                              auto* onResult = Counter<Result, ResultEvent(BackendOperation::name)>(listener);                         \
                              if (add)                                                                                                 \
                              {                                                                                                        \
                                  hub->add_##name##Requested(onRequest);                                                               \
                                  hub->add_##name##Completed(onResult);                                                                \
                              }                                                                                                        \
                          }});
    SEDGE_BACKEND_KEY_OPERATIONS(SEDGE_TEST_OPERATION)
    SEDGE_BACKEND_SIGN_IN_OPERATIONS(SEDGE_TEST_OPERATION)
    SEDGE_BACKEND_SESSION_OPERATIONS(SEDGE_TEST_OPERATION)
#undef SEDGE_TEST_OPERATION
    return operations;
}

ApiEventArgs* Args(int32_t phase, BackendRequest* request, BackendResult* result)
{
    auto* args = sr::New<ApiEventArgs>();
    args->ApiPath = sr::Str("/x");
    args->Phase = phase;
    args->Request = request;
    args->Result = result;
    return args;
}

class BackendEventHubTest : public ::testing::Test
{
protected:
    BackendEventHub* hub = nullptr;
    void SetUp() override
    {
        Register();
        BackendHttp::ClearEvents();
        BackendEventHub::s_Instance.store(nullptr);
        for (auto& event : BackendEventHub::s_Events)
            event.store(nullptr);
        hub = BackendEventHub::Install();
    }
    void TearDown() override
    {
        BackendHttp::ClearEvents();
        BackendEventHub::s_Instance.store(nullptr);
        for (auto& event : BackendEventHub::s_Events)
            event.store(nullptr);
    }
};

TEST_F(BackendEventHubTest, EventsAreNumberedFromTheCatalogue)
{
    size_t count = 0;
    BackendOperations(count);
    // Every operation a request event; every one a result event but the sign-ins, which share one; CallFailed last.
    int32_t shared = 0;
    for (const Operation& op : Operations())
        shared += op.resultEvent == kSignedInEvent ? 1 : 0;
    EXPECT_EQ(2, shared);
    EXPECT_EQ(static_cast<int32_t>(2 * count - shared + 2), kBackendEventCount);
    EXPECT_EQ(kBackendEventCount - 1, kCallFailedEvent);
    std::vector<int32_t> seen(kBackendEventCount, 0);
    for (const Operation& op : Operations())
    {
        ++seen[op.requestEvent];
        ++seen[op.resultEvent];
    }
    for (int32_t n = 0; n < kCallFailedEvent; ++n)
        EXPECT_EQ(n == kSignedInEvent ? 2 : 1, seen[n]) << n;
}

TEST_F(BackendEventHubTest, EveryRequestAndResultRaisesItsOwnEvent)
{
    auto* listener = sr::New<Listener>();
    const std::vector<Operation> operations = Operations();
    for (const Operation& op : operations)
        op.subscribe(hub, listener, true);
    for (const Operation& op : operations)
    {
        const int32_t before = listener->Total();
        // Through the client's own raise, as a call makes it.
        BackendHttp::RaiseApiEvent(sr::Str("/x"), op.request(), nullptr, 0);
        EXPECT_EQ(before + 1, listener->Total()) << op.name;
        EXPECT_GE(listener->Count(op.requestEvent), 1) << op.name;
        BackendHttp::RaiseApiEvent(sr::Str("/x"), op.request(), op.result(), 1);
        // The shared event holds both sign-ins' handlers.
        EXPECT_EQ(before + (op.resultEvent == kSignedInEvent ? 3 : 2), listener->Total()) << op.name;
        EXPECT_GE(listener->Count(op.resultEvent), 1) << op.name;
    }
    // The two sign-ins' results reached the one shared event, each raise both its handlers.
    EXPECT_EQ(4, listener->Count(kSignedInEvent));
    // Phase 0 routes the request only, any other phase the result only.
    const int32_t before = listener->Total();
    hub->RouteCallEvent(Args(0, sr::New<LookupRequest>(), sr::New<RankingResult>()));
    hub->RouteCallEvent(Args(7, sr::New<LookupRequest>(), sr::New<RankingResult>()));
    EXPECT_EQ(before + 2, listener->Total());
    EXPECT_EQ(2, listener->Count(RequestEvent(BackendOperation::Lookup)));
    EXPECT_EQ(2, listener->Count(ResultEvent(BackendOperation::GetRanking)));
    // A derived model is not the model.
    hub->RouteCallEvent(Args(0, sr::New<DerivedLookupRequest>(), nullptr));
    EXPECT_EQ(before + 2, listener->Total());
}

TEST_F(BackendEventHubTest, RoutingFailuresAndCallFailed)
{
    EXPECT_THROW(hub->RouteCallEvent(nullptr), sr::ScriptException);
    EXPECT_THROW(hub->RouteCallEvent(Args(0, nullptr, sr::New<RankingResult>())), sr::ScriptException);
    EXPECT_THROW(hub->RouteCallEvent(Args(1, sr::New<LookupRequest>(), nullptr)), sr::ScriptException);
    hub->RouteCallEvent(Args(0, sr::New<LookupRequest>(), nullptr)); // no handlers: nothing

    auto* listener = sr::New<Listener>();
    hub->add_CallFailed(BackendEventHub::BackendErrorHandler::FromLambda(
        [listener](BackendRequest*, BackendError*) { ++(*listener->counts)[kCallFailedEvent]; }, listener));
    BackendHttp::RaiseApiError(sr::New<LookupRequest>(), sr::New<BackendError>());
    EXPECT_EQ(1, listener->Count(kCallFailedEvent));
    // A handler of another type is refused and changes nothing.
    auto* wrong = System::Action<LookupRequest*>::FromLambda([](LookupRequest*) {});
    EXPECT_THROW(hub->AddHandler(RequestEvent(BackendOperation::GetRanking), wrong, sr::ClassOf<RequestHandler<RankingRequest>>()),
                 sr::ScriptException);
    EXPECT_EQ(nullptr, hub->EventHandlers(RequestEvent(BackendOperation::GetRanking)));
}

TEST_F(BackendEventHubTest, InstalledOnceWhateverTheCallers)
{
    // Installed again, and from eight threads at once: one hub, attached once.
    std::vector<BackendEventHub*> hubs(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < hubs.size(); ++i)
        threads.emplace_back([&hubs, i] { hubs[i] = BackendEventHub::Install(); });
    for (std::thread& thread : threads)
        thread.join();
    for (BackendEventHub* other : hubs)
        EXPECT_EQ(hub, other);
    EXPECT_EQ(hub, BackendEventHub::Install());
    auto* listener = sr::New<Listener>();
    hub->add_LookupRequested(Counter<LookupRequest, RequestEvent(BackendOperation::Lookup)>(listener));
    hub->add_CallFailed(BackendEventHub::BackendErrorHandler::FromLambda(
        [listener](BackendRequest*, BackendError*) { ++(*listener->counts)[kCallFailedEvent]; }, listener));
    BackendHttp::RaiseApiEvent(sr::Str("/x"), sr::New<LookupRequest>(), nullptr, 0);
    BackendHttp::RaiseApiError(sr::New<LookupRequest>(), sr::New<BackendError>());
    EXPECT_EQ(1, listener->Count(RequestEvent(BackendOperation::Lookup)));
    EXPECT_EQ(1, listener->Count(kCallFailedEvent));
}

TEST_F(BackendEventHubTest, AnObjectsHandlersLeaveTogether)
{
    auto* gone = sr::New<Listener>();
    auto* stays = sr::New<Listener>();
    const int32_t lookup = RequestEvent(BackendOperation::Lookup);
    auto* goneHandler = Counter<LookupRequest, RequestEvent(BackendOperation::Lookup)>(gone);
    // The same handler twice with another object's between and after; another event; the shared one; CallFailed.
    hub->add_LookupRequested(goneHandler);
    hub->add_LookupRequested(Counter<LookupRequest, RequestEvent(BackendOperation::Lookup)>(stays));
    hub->add_LookupRequested(goneHandler);
    hub->add_LookupRequested(Counter<LookupRequest, RequestEvent(BackendOperation::Lookup)>(stays));
    hub->add_GetRankingCompleted(Counter<RankingResult, ResultEvent(BackendOperation::GetRanking)>(gone));
    hub->add_SignInWithPasswordCompleted(Counter<SignInResult, kSignedInEvent>(gone));
    hub->add_CallFailed(BackendEventHub::BackendErrorHandler::FromLambda(
        [gone](BackendRequest*, BackendError*) { ++(*gone->counts)[kCallFailedEvent]; }, gone));
    // Free functions count as bound to null.
    hub->add_QueryStatsRequested(System::Action<StatsQueryRequest*>::FromLambda([](StatsQueryRequest*) {}));
    System::Delegate* untouched = hub->EventHandlers(RequestEvent(BackendOperation::QueryStats));

    hub->RemoveHandlersOf(sr::New<Listener>()); // holds nothing: nothing changes
    EXPECT_EQ(untouched, hub->EventHandlers(RequestEvent(BackendOperation::QueryStats)));
    hub->RemoveHandlersOf(gone);
    EXPECT_EQ(2, sr::detail::DelegateEntryCount(hub->EventHandlers(lookup)));
    EXPECT_EQ(nullptr, hub->EventHandlers(ResultEvent(BackendOperation::GetRanking)));
    EXPECT_EQ(nullptr, hub->EventHandlers(kSignedInEvent));
    EXPECT_NE(nullptr, hub->EventHandlers(kCallFailedEvent)) << "CallFailed keeps its handlers";
    BackendHttp::RaiseApiEvent(sr::Str("/x"), sr::New<LookupRequest>(), nullptr, 0);
    EXPECT_EQ(0, gone->Count(lookup));
    EXPECT_EQ(2, stays->Count(lookup));
    BackendHttp::RaiseApiError(sr::New<LookupRequest>(), sr::New<BackendError>());
    EXPECT_EQ(1, gone->Count(kCallFailedEvent));
    hub->RemoveHandlersOf(nullptr);
    EXPECT_EQ(nullptr, hub->EventHandlers(RequestEvent(BackendOperation::QueryStats)));
    EXPECT_EQ(2, sr::detail::DelegateEntryCount(hub->EventHandlers(lookup)));
}
}
}
