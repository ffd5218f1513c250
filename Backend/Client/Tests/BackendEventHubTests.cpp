// The event hub: one request and one result event per catalogue operation
// (the sign-in results share one), routed by the payload's exact type; the
// hub installed once; an object's handlers removed together.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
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
    // One slot per event number, the last (460) being CallFailed. A handler adds to the slot it
    // was made for, so the counts show which handler ran.
    sr::Array<int32_t>* counts;
    Listener() { counts = sr::Array<int32_t>::New(kBackendEventCount); }
    int32_t Count(int32_t n) { return (*counts)[n]; }
    // Sums all slots, so a test can show that nothing else was raised besides the event it looked
    // at.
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

// Declares the test classes once per process, although each test's SetUp calls it. It has to run
// before the first sr::New of either class.
void Register()
{
    static bool s_Done = false;
    if (s_Done)
        return;
    s_Done = true;
    sr::Image* image = EnsureBackendClientRuntime();
    // The field is registered with the class so that the runtime knows of the array the listener
    // holds.
    sr::DefineClass<Listener, Object>(image, "Tests", "HubListener").Field("counts", &Listener::counts);
    sr::DefineClass<DerivedLookupRequest, LookupRequest>(image, "Tests", "DerivedLookupRequest");
}

// One catalogue operation as the tests drive it.
struct Operation
{
    const char* name;
    // Event numbers as the hub computes them; the numbering test checks them against a table
    // written by hand.
    int32_t requestEvent;
    int32_t resultEvent;
    BackendRequest* (*request)();
    BackendResult* (*result)();
    // Attaches one counting handler to the request event and one to the result event, so a test
    // that wants just one of them still has to allow for the other.
    void (*subscribe)(BackendEventHub* hub, Listener* listener, bool add);
};

// The listener is passed a second time as the delegate's target. RemoveHandlersOf finds handlers
// by that target, so a lambda that merely captured the listener would not be removed with it.
template<class T>
System::Action<T*>* Counter(Listener* listener, int32_t n)
{
    return System::Action<T*>::FromLambda([listener, n](T*) { ++(*listener->counts)[n]; }, listener);
}

// Lists the operations with the key calls first and the player calls after them. The numbering
// test pairs this list with BackendOperations by index, so both must keep the same order.
std::vector<Operation> Operations()
{
    std::vector<Operation> operations;
// Pastes the operation's name into the hub's own add methods, for example add_LookupRequested and
// add_LookupCompleted, so an operation without its two events fails to compile.
#define SEDGE_TEST_OPERATION(name, path, Request, Result, group)                                                                      \
    operations.push_back({#name, RequestEvent(BackendOperation::name), ResultEvent(BackendOperation::name),                           \
                          []() -> BackendRequest* { return sr::New<Request>(); }, []() -> BackendResult* { return sr::New<Result>(); }, \
                          [](BackendEventHub* hub, Listener* listener, bool add) {                                                    \
                              auto* onRequest = Counter<Request>(listener, RequestEvent(BackendOperation::name));                     \
                              auto* onResult = Counter<Result>(listener, ResultEvent(BackendOperation::name));                        \
                              if (add)                                                                                                \
                              {                                                                                                       \
                                  hub->add_##name##Requested(onRequest);                                                              \
                                  hub->add_##name##Completed(onResult);                                                               \
                              }                                                                                                       \
                          }});
    SEDGE_BACKEND_KEY_API(SEDGE_TEST_OPERATION)
    SEDGE_BACKEND_PLAYER_API(SEDGE_TEST_OPERATION)
#undef SEDGE_TEST_OPERATION
    return operations;
}

// Builds the arguments the hub gets from a call. The stage is a plain number so that tests can
// also pass one such as 7.
CallProgressArgs* Args(int32_t stage, BackendRequest* request, BackendResult* result)
{
    auto* args = sr::New<CallProgressArgs>();
    args->Endpoint = sr::Str("/x");
    args->Stage = static_cast<CallStage>(stage);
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
        // Comes first, as the tests make Listener objects and the hub works on the runtime's
        // classes.
        Register();
        BackendHttp::ClearEvents();
        BackendHttp::ResetHooks();
        // The instance and the handler table are static and outlive a test. Without clearing both,
        // Install would return the old hub and old handlers would still count.
        BackendEventHub::s_Instance.store(nullptr);
        for (auto& event : BackendEventHub::s_Events)
            event.store(nullptr);
        // Installed after ResetHooks, which would otherwise cut the new hub off from the client's
        // events.
        hub = BackendEventHub::Install();
    }
    void TearDown() override
    {
        // Leaves no handler or hook behind, so tests that run later in the same process do not
        // raise events into this hub.
        BackendHttp::ClearEvents();
        BackendHttp::ResetHooks();
        BackendEventHub::s_Instance.store(nullptr);
        for (auto& event : BackendEventHub::s_Events)
            event.store(nullptr);
    }
};

// The events' numbers by class and position: runs of calls, each with its
// first request event and the step to the next; the sign-ins' result is 204.
TEST_F(BackendEventHubTest, EventsAreNumberedFromTheCatalogue)
{
    // Example: player position 100 is in the run that starts at 94, so its request event is 380 +
    // 6 * 2 = 392 and its result event 393. Position 80 is in a sign-in run with step 1: request
    // 353 + 6 = 359, result 204.
    struct Run
    {
        bool keyApi;
        int32_t first, last; // positions in the class
        int32_t request;     // request event of the first position
        int32_t step;        // between consecutive positions
        int32_t result;      // result event of the first position; -1: the shared event 204
    };
    // The step is 2 where request and result numbers alternate, and 1 where the result is shared
    // and takes no number of its own. The runs touch without overlapping, so a position matches
    // one run at most.
    const Run runs[] = {
        {true, 0, 101, 0, 2, 1},        {false, 0, 73, 205, 2, 206},   {false, 74, 85, 353, 1, -1},
        {false, 86, 92, 365, 2, 366},   {false, 93, 93, 379, 0, -1},   {false, 94, 133, 380, 2, 381},
    };
    size_t count = 0;
    const BackendOperationInfo* info = BackendOperations(count);
    ASSERT_EQ(236u, count);
    const std::vector<Operation> operations = Operations();
    // Checked before the loop, which reads both lists with the same index.
    ASSERT_EQ(count, operations.size());
    // Counts how often each number is used, to catch gaps and double use that the run formula
    // alone would not show.
    std::vector<int32_t> seen(kBackendEventCount, 0);
    for (size_t i = 0; i < count; ++i)
    {
        const Run* run = nullptr;
        for (const Run& r : runs)
            if (r.keyApi == info[i].keyApi && info[i].position >= r.first && info[i].position <= r.last)
                run = &r;
        ASSERT_NE(nullptr, run) << info[i].name;
        const int32_t offset = (info[i].position - run->first) * run->step;
        EXPECT_EQ(run->request + offset, operations[i].requestEvent) << info[i].name;
        EXPECT_EQ(run->result < 0 ? 204 : run->result + offset, operations[i].resultEvent) << info[i].name;
        ++seen[operations[i].requestEvent];
        ++seen[operations[i].resultEvent];
    }
    EXPECT_EQ(204, kSignedInEvent);
    EXPECT_EQ(460, kCallFailedEvent);
    EXPECT_EQ(461, kBackendEventCount);
    // Each number below 460 belongs to one operation, except 204, which 13 share: the twelve at
    // positions 74 to 85 and the one at 93.
    for (int32_t n = 0; n < kCallFailedEvent; ++n)
        EXPECT_EQ(n == kSignedInEvent ? 13 : 1, seen[n]) << n;
}

// Which events carry one model type between them; every other event has a type of its own.
TEST_F(BackendEventHubTest, EventsShareModelTypesInTheirGroups)
{
    // Events are listed by number in ascending order, the order in which the loop below collects
    // them. A model change that makes two operations share a type, or stop sharing one, has to be
    // entered here.
    const std::vector<std::vector<int32_t>> expected = {
        // request events
        {36, 44}, {90, 92}, {98, 100, 104, 106, 108, 110}, {154, 174}, {162, 186}, {164, 166}, {190, 194, 198, 200}, {192, 196},
        {239, 245}, {319, 323, 325, 327}, {440, 442},
        // result events
        {1, 33, 189}, {9, 171}, {11, 25, 133}, {17, 19}, {91, 93}, {99, 101, 105, 107, 109, 111}, {155, 175}, {163, 187}, {165, 167},
        {191, 193, 195, 197, 199, 201}, {218, 405}, {240, 246}, {254, 262}, {320, 324, 326, 328}, {389, 431}, {427, 429}, {441, 443},
        {455, 457, 459}};
    std::map<sr::Class*, std::vector<int32_t>> byType;
    std::set<sr::Class*> requestTypes, resultTypes;
    int32_t requests = 0, results = 0;
    for (int32_t n = 0; n < kCallFailedEvent; ++n)
    {
        bool isRequest = false;
        // Returns the model class of the event and sets isRequest to tell which side of the call
        // it is on.
        sr::Class* type = BackendEventHub::EventModel(n, isRequest);
        ASSERT_NE(nullptr, type) << n;
        byType[type].push_back(n);
        (isRequest ? requestTypes : resultTypes).insert(type);
        ++(isRequest ? requests : results);
    }
    bool isRequest = true;
    // CallFailed carries a request and an error, not one model, so it has no class to report.
    EXPECT_EQ(nullptr, BackendEventHub::EventModel(kCallFailedEvent, isRequest));
    EXPECT_EQ(236, requests);
    // 460 events less the 236 requests. Put another way, 236 results with 13 of them folded into
    // one: 236 - 13 + 1 = 224.
    EXPECT_EQ(224, results);
    // The request groups above hold 19 events beyond the first of each, so 236 - 19 = 217 types;
    // the result groups hold 31, so 224 - 31 = 193.
    EXPECT_EQ(217u, requestTypes.size());
    EXPECT_EQ(193u, resultTypes.size());
    // No class serves as both request and result, so a payload's type alone settles which side it
    // is on.
    for (sr::Class* type : requestTypes)
        EXPECT_EQ(0u, resultTypes.count(type)) << type->name;
    std::vector<std::vector<int32_t>> shared;
    for (const auto& [type, events] : byType)
        if (events.size() > 1)
            shared.push_back(events);
    // The map is ordered by class address, which can differ from run to run, so both lists are
    // sorted before they are compared.
    std::sort(shared.begin(), shared.end());
    std::vector<std::vector<int32_t>> sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(sortedExpected, shared);
    // The sign-ins' result and the device report's result, by name.
    EXPECT_EQ(sr::ClassOf<SignInResult>(), BackendEventHub::EventModel(204, isRequest));
    EXPECT_EQ(sr::ClassOf<DeviceReportResult>(), BackendEventHub::EventModel(389, isRequest));
}

TEST_F(BackendEventHubTest, EveryRequestAndResultRaisesItsOwnEvent)
{
    auto* listener = sr::New<Listener>();
    const std::vector<Operation> operations = Operations();
    for (const Operation& op : operations)
        op.subscribe(hub, listener, true);
    // With every event subscribed, a model shared by several events reaches the first of them.
    auto first = [&operations](const Operation& of, bool request) {
        // Compares exact runtime classes, as the hub does. For the operation with request event
        // 110 this gives 98, the lowest of the six events that carry that model.
        sr::Class* type = request ? of.request()->GetClass() : of.result()->GetClass();
        int32_t lowest = kBackendEventCount;
        for (const Operation& op : operations)
            if ((request ? op.request()->GetClass() : op.result()->GetClass()) == type)
                lowest = std::min(lowest, request ? op.requestEvent : op.resultEvent);
        return lowest;
    };
    for (const Operation& op : operations)
    {
        const int32_t requestEvent = first(op, true);
        const int32_t resultEvent = first(op, false);
        // Totals are taken afresh for each operation, because the listener keeps counting through
        // the whole loop.
        const int32_t before = listener->Total();
        const int32_t requestsBefore = listener->Count(requestEvent);
        // Through the client's own raise, as a call makes it.
        BackendHttp::RaiseApiEvent(sr::Str("/x"), op.request(), nullptr, 0);
        EXPECT_EQ(before + 1, listener->Total()) << op.name;
        EXPECT_EQ(requestsBefore + 1, listener->Count(requestEvent)) << op.name;
        const int32_t resultsBefore = listener->Count(resultEvent);
        // The request is passed along with the result, as in a real call, but must not raise its
        // event a second time.
        BackendHttp::RaiseApiEvent(sr::Str("/x"), op.request(), op.result(), 1);
        // The shared sign-in event holds the thirteen sign-ins' handlers.
        const int32_t handlers = resultEvent == kSignedInEvent ? 13 : 1;
        // One request handler plus the result's handlers: 2 for an ordinary operation, 14 for a
        // sign-in.
        EXPECT_EQ(before + 1 + handlers, listener->Total()) << op.name;
        EXPECT_EQ(resultsBefore + handlers, listener->Count(resultEvent)) << op.name;
    }
    // The thirteen sign-ins' results reached the one shared event, each raise all its handlers.
    EXPECT_EQ(13 * 13, listener->Count(kSignedInEvent));
    // Phase 0 routes the request only, any other phase the result only.
    const int32_t before = listener->Total();
    // Both payloads are present in both calls, so the stage alone decides which is routed.
    hub->RouteCallEvent(Args(0, sr::New<LookupRequest>(), sr::New<RankingResult>()));
    hub->RouteCallEvent(Args(7, sr::New<LookupRequest>(), sr::New<RankingResult>()));
    EXPECT_EQ(before + 2, listener->Total());
    // One from the loop above and one from the stage 0 call; the ranking result likewise has one
    // from the loop and one from stage 7.
    EXPECT_EQ(2, listener->Count(RequestEvent(BackendOperation::Lookup)));
    EXPECT_EQ(2, listener->Count(ResultEvent(BackendOperation::GetRanking)));
    // A derived model is not the model.
    hub->RouteCallEvent(Args(0, sr::New<DerivedLookupRequest>(), nullptr));
    // The total has not moved, so the lookup is by exact class and does not fall back to the base
    // class.
    EXPECT_EQ(before + 2, listener->Total());
}

// A payload whose type several events carry goes to the first of them that has handlers, and to no other.
TEST_F(BackendEventHubTest, ASharedModelReachesItsFirstSubscribedEvent)
{
    const std::vector<Operation> operations = Operations();
    // Finds the first operation with the given event; for the shared 204 that is the first
    // sign-in. It returns a reference into operations, which must outlive its use.
    auto byEvent = [&operations](int32_t n, bool request) -> const Operation& {
        for (const Operation& op : operations)
            if ((request ? op.requestEvent : op.resultEvent) == n)
                return op;
        // ASSERT macros return void and cannot be used in a lambda that returns a reference, so
        // the failure is recorded and any valid operation is handed back.
        ADD_FAILURE() << "no operation has event " << n;
        return operations.front();
    };
    struct Case
    {
        bool request;
        int32_t payloadOf;                // the event whose model is sent
        std::vector<int32_t> subscribed;  // events that have a handler
        int32_t raised;                   // -1: none
    };
    // Example: the request model of 98 is carried by 98, 100, 104, 106, 108 and 110. With handlers
    // on 104 and 110 alone, 98 and 100 are passed over, 104 is raised and 110 is not.
    const Case cases[] = {
        {true, 98, {104, 110}, 104},  {false, 99, {105, 109}, 105}, {false, 99, {}, -1},       {false, 389, {389, 431}, 389},
        {false, 389, {431}, 431},     {true, 205, {205}, 205},      {true, 458, {}, -1},       {true, 36, {44}, 44},
    };
    for (const Case& c : cases)
    {
        // The handler table is static, so handlers of the case before would change which event
        // comes first.
        for (auto& event : BackendEventHub::s_Events)
            event.store(nullptr);
        auto* listener = sr::New<Listener>();
        for (int32_t n : c.subscribed)
            byEvent(n, c.request).subscribe(hub, listener, true);
        const Operation& op = byEvent(c.payloadOf, c.request);
        // The unused side is null, which the hub accepts because it reads just the payload its
        // stage calls for.
        hub->RouteCallEvent(c.request ? Args(0, op.request(), nullptr) : Args(1, nullptr, op.result()));
        for (int32_t n : c.subscribed)
            EXPECT_EQ(n == c.raised ? 1 : 0, listener->Count(n)) << c.payloadOf << " -> " << n;
        // The total also covers the second handler that subscribe attached for each operation,
        // which must stay silent.
        EXPECT_EQ(c.raised < 0 ? 0 : 1, listener->Total()) << c.payloadOf;
    }
    // A request never reaches a result event, nor the device report's request any event.
    for (auto& event : BackendEventHub::s_Events)
        event.store(nullptr);
    auto* listener = sr::New<Listener>();
    for (const Operation& op : operations)
        op.subscribe(hub, listener, true);
    hub->RouteCallEvent(Args(0, sr::New<DeviceReportRequest>(), sr::New<DeviceReportResult>()));
    // Stage 0 with a sign-in result attached: event 205 is raised, while the subscribed event 204
    // stays at zero.
    hub->RouteCallEvent(Args(0, byEvent(205, true).request(), byEvent(204, false).result()));
    EXPECT_EQ(0, listener->Count(204));
    EXPECT_EQ(1, listener->Count(205));
    EXPECT_EQ(1, listener->Total());
}

TEST_F(BackendEventHubTest, RoutingFailuresAndCallFailed)
{
    // Null arguments, a null request at stage 0 and a null result at stage 1 are all raised as
    // script exceptions rather than ignored. The other payload being there does not help.
    EXPECT_THROW(hub->RouteCallEvent(nullptr), sr::ScriptException);
    EXPECT_THROW(hub->RouteCallEvent(Args(0, nullptr, sr::New<RankingResult>())), sr::ScriptException);
    EXPECT_THROW(hub->RouteCallEvent(Args(1, sr::New<LookupRequest>(), nullptr)), sr::ScriptException);
    hub->RouteCallEvent(Args(0, sr::New<LookupRequest>(), nullptr)); // no handlers: nothing

    auto* listener = sr::New<Listener>();
    // CallFailed has its own delegate type with two parameters, so the Counter helper cannot make
    // its handler.
    hub->add_CallFailed(BackendEventHub::BackendErrorHandler::FromLambda(
        [listener](BackendRequest*, BackendError*) { ++(*listener->counts)[kCallFailedEvent]; }, listener));
    // Goes through the client's own error path, which also shows that Install attached the hub to
    // it.
    BackendHttp::RaiseApiError(sr::New<LookupRequest>(), sr::New<BackendError>());
    EXPECT_EQ(1, listener->Count(kCallFailedEvent));
    // A handler of another type is refused and changes nothing.
    auto* wrong = System::Action<LookupRequest*>::FromLambda([](LookupRequest*) {});
    // The third argument is the delegate class the event expects. A LookupRequest action is
    // offered to an event that takes RankingRequest handlers.
    EXPECT_THROW(hub->AddHandler(RequestEvent(BackendOperation::GetRanking), wrong, sr::ClassOf<RequestHandler<RankingRequest>>()),
                 sr::ScriptException);
    // Still null, so the type is checked before anything is stored.
    EXPECT_EQ(nullptr, hub->EventHandlers(RequestEvent(BackendOperation::GetRanking)));
    // The typed events take the action of exactly their model: not another model's, not its base's, not another delegate kind.
    System::Delegate* wrongs[] = {wrong, System::Action<BackendRequest*>::FromLambda([](BackendRequest*) {}),
                                  System::Func<RankingRequest*, bool>::FromLambda([](RankingRequest*) { return true; })};
    for (System::Delegate* other : wrongs)
    {
        EXPECT_THROW(hub->AddModelHandler(RequestEvent(BackendOperation::GetRanking), other, sr::ClassOf<RankingRequest>()),
                     sr::ScriptException)
            << other->GetClass()->name;
        EXPECT_EQ(nullptr, hub->EventHandlers(RequestEvent(BackendOperation::GetRanking)));
    }
    // The matching action is accepted for the same event, so the refusals above came from the
    // handler's type and not from the event number.
    hub->AddModelHandler(RequestEvent(BackendOperation::GetRanking), System::Action<RankingRequest*>::FromLambda([](RankingRequest*) {}),
                         sr::ClassOf<RankingRequest>());
    EXPECT_NE(nullptr, hub->EventHandlers(RequestEvent(BackendOperation::GetRanking)));
}

TEST_F(BackendEventHubTest, InstalledOnceWhateverTheCallers)
{
    // Installed again, and from eight threads at once: one hub, attached once.
    std::vector<BackendEventHub*> hubs(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < hubs.size(); ++i)
        threads.emplace_back([&hubs, i] { hubs[i] = BackendEventHub::Install(); });
    // All threads are joined before the results are read.
    for (std::thread& thread : threads)
        thread.join();
    for (BackendEventHub* other : hubs)
        EXPECT_EQ(hub, other);
    EXPECT_EQ(hub, BackendEventHub::Install());
    auto* listener = sr::New<Listener>();
    hub->add_LookupRequested(Counter<LookupRequest>(listener, RequestEvent(BackendOperation::Lookup)));
    hub->add_CallFailed(BackendEventHub::BackendErrorHandler::FromLambda(
        [listener](BackendRequest*, BackendError*) { ++(*listener->counts)[kCallFailedEvent]; }, listener));
    // One raise for each hook. If one of the nine further installs had attached the hub again,
    // these counts would be 2.
    BackendHttp::RaiseApiEvent(sr::Str("/x"), sr::New<LookupRequest>(), nullptr, 0);
    BackendHttp::RaiseApiError(sr::New<LookupRequest>(), sr::New<BackendError>());
    EXPECT_EQ(1, listener->Count(RequestEvent(BackendOperation::Lookup)));
    EXPECT_EQ(1, listener->Count(kCallFailedEvent));
    // The hooks reset: the hub hears nothing until it is installed again, then once more.
    BackendHttp::ResetHooks();
    BackendHttp::RaiseApiEvent(sr::Str("/x"), sr::New<LookupRequest>(), nullptr, 0);
    BackendHttp::RaiseApiError(sr::New<LookupRequest>(), sr::New<BackendError>());
    EXPECT_EQ(1, listener->Count(RequestEvent(BackendOperation::Lookup)));
    // Returns the same hub, which kept its handlers while it was detached; the second call must
    // not attach it twice.
    EXPECT_EQ(hub, BackendEventHub::Install());
    EXPECT_EQ(hub, BackendEventHub::Install());
    BackendHttp::RaiseApiEvent(sr::Str("/x"), sr::New<LookupRequest>(), nullptr, 0);
    BackendHttp::RaiseApiError(sr::New<LookupRequest>(), sr::New<BackendError>());
    // Went from 1 to 2: the raise while detached was not kept for later, and the double install
    // delivered the new one once.
    EXPECT_EQ(2, listener->Count(RequestEvent(BackendOperation::Lookup)));
    EXPECT_EQ(2, listener->Count(kCallFailedEvent));
}

TEST_F(BackendEventHubTest, AnObjectsHandlersLeaveTogether)
{
    auto* gone = sr::New<Listener>();
    auto* stays = sr::New<Listener>();
    const int32_t lookup = RequestEvent(BackendOperation::Lookup);
    // One delegate object, added twice below, so removal has to take out all its entries and not
    // stop at the first.
    auto* goneHandler = Counter<LookupRequest>(gone, RequestEvent(BackendOperation::Lookup));
    // The same handler twice with another object's between and after; another event; the shared one; CallFailed.
    hub->add_LookupRequested(goneHandler);
    // The lookup list becomes gone, stays, gone, stays, which makes removal work at the head and
    // in the middle without losing the entries between.
    hub->add_LookupRequested(Counter<LookupRequest>(stays, RequestEvent(BackendOperation::Lookup)));
    hub->add_LookupRequested(goneHandler);
    hub->add_LookupRequested(Counter<LookupRequest>(stays, RequestEvent(BackendOperation::Lookup)));
    hub->add_GetRankingCompleted(Counter<RankingResult>(gone, ResultEvent(BackendOperation::GetRanking)));
    hub->add_SignInWithPasswordCompleted(Counter<SignInResult>(gone, kSignedInEvent));
    hub->add_CallFailed(BackendEventHub::BackendErrorHandler::FromLambda(
        [gone](BackendRequest*, BackendError*) { ++(*gone->counts)[kCallFailedEvent]; }, gone));
    // Free functions count as bound to null.
    hub->add_QueryStatsRequested(System::Action<StatsQueryRequest*>::FromLambda([](StatsQueryRequest*) {}));
    // Kept to compare by pointer later: removal has to leave the list object of an unaffected
    // event as it is.
    System::Delegate* untouched = hub->EventHandlers(RequestEvent(BackendOperation::QueryStats));

    hub->RemoveHandlersOf(sr::New<Listener>()); // holds nothing: nothing changes
    EXPECT_EQ(untouched, hub->EventHandlers(RequestEvent(BackendOperation::QueryStats)));
    hub->RemoveHandlersOf(gone);
    // Two of the four entries are left, and the raise further down shows that they are the ones
    // bound to stays.
    EXPECT_EQ(2, sr::detail::DelegateEntryCount(hub->EventHandlers(lookup)));
    // An event whose last handler goes returns to null and not to an empty list.
    EXPECT_EQ(nullptr, hub->EventHandlers(ResultEvent(BackendOperation::GetRanking)));
    EXPECT_EQ(nullptr, hub->EventHandlers(kSignedInEvent));
    EXPECT_NE(nullptr, hub->EventHandlers(kCallFailedEvent)) << "CallFailed keeps its handlers";
    BackendHttp::RaiseApiEvent(sr::Str("/x"), sr::New<LookupRequest>(), nullptr, 0);
    EXPECT_EQ(0, gone->Count(lookup));
    EXPECT_EQ(2, stays->Count(lookup));
    BackendHttp::RaiseApiError(sr::New<LookupRequest>(), sr::New<BackendError>());
    // Follows from CallFailed being left out of the removal: the object still gets errors after
    // RemoveHandlersOf.
    EXPECT_EQ(1, gone->Count(kCallFailedEvent));
    // Null is a target like any other here: it takes out handlers made without one, and the two
    // bound to stays remain.
    hub->RemoveHandlersOf(nullptr);
    EXPECT_EQ(nullptr, hub->EventHandlers(RequestEvent(BackendOperation::QueryStats)));
    EXPECT_EQ(2, sr::detail::DelegateEntryCount(hub->EventHandlers(lookup)));
}
}
}
