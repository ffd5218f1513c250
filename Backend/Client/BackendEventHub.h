#pragma once
// One object through which any component can watch the backend client's
// calls: a request event per operation (raised with the typed request before
// it is sent), a result event per operation (with the typed result, before the
// caller's callback; the sign-in operations share one), and CallFailed. The
// events come from the catalogue's tables, numbered by declaration order:
// the key operations' pairs, the shared sign-in result event, the player
// operations' events, CallFailed last.
#include <array>
#include <atomic>
#include <cstddef>
#include <type_traits>

#include "Backend/Client/BackendCatalogue.h"

namespace Backend::Client
{
template<class TRequest>
using RequestHandler = System::Action<TRequest*>;
template<class TResult>
using ResultHandler = System::Action<TResult*>;

enum class BackendOperation : int32_t
{
#define SEDGE_BACKEND_OPERATION_ENUM(name, path, Request, Result, group) name,
    SEDGE_BACKEND_KEY_API(SEDGE_BACKEND_OPERATION_ENUM) SEDGE_BACKEND_PLAYER_API(SEDGE_BACKEND_OPERATION_ENUM)
#undef SEDGE_BACKEND_OPERATION_ENUM
        Count
};

namespace detail
{
// Per operation: whether it returns the sign-in result (and so the shared event).
inline constexpr bool kSharesSignInEvent[] = {
#define SEDGE_BACKEND_OPERATION_SHARES(name, path, Request, Result, group) std::is_same_v<Result, SignInResult>,
    SEDGE_BACKEND_KEY_API(SEDGE_BACKEND_OPERATION_SHARES) SEDGE_BACKEND_PLAYER_API(SEDGE_BACKEND_OPERATION_SHARES)
#undef SEDGE_BACKEND_OPERATION_SHARES
};
inline constexpr int32_t kKeyOperationCount = 0
#define SEDGE_BACKEND_OPERATION_COUNT(name, path, Request, Result, group) +1
    SEDGE_BACKEND_KEY_API(SEDGE_BACKEND_OPERATION_COUNT)
#undef SEDGE_BACKEND_OPERATION_COUNT
    ;

struct EventNumbers
{
    std::array<int32_t, static_cast<size_t>(BackendOperation::Count)> request{};
    std::array<int32_t, static_cast<size_t>(BackendOperation::Count)> result{};
    int32_t signedIn = 0;
    int32_t callFailed = 0;
};

constexpr EventNumbers Number()
{
    EventNumbers numbers;
    int32_t next = 0;
    const int32_t count = static_cast<int32_t>(BackendOperation::Count);
    for (int32_t op = 0; op < count; ++op)
    {
        if (op == kKeyOperationCount)
            numbers.signedIn = next++;
        numbers.request[static_cast<size_t>(op)] = next++;
        numbers.result[static_cast<size_t>(op)] = -1;
        if (!kSharesSignInEvent[op])
            numbers.result[static_cast<size_t>(op)] = next++;
        else
            numbers.result[static_cast<size_t>(op)] = -2; // filled below
    }
    if (kKeyOperationCount == count)
        numbers.signedIn = next++;
    for (int32_t op = 0; op < count; ++op)
        if (numbers.result[static_cast<size_t>(op)] == -2)
            numbers.result[static_cast<size_t>(op)] = numbers.signedIn;
    numbers.callFailed = next++;
    return numbers;
}
inline constexpr EventNumbers kEvents = Number();
}

constexpr int32_t RequestEvent(BackendOperation op) { return detail::kEvents.request[static_cast<size_t>(op)]; }
constexpr int32_t ResultEvent(BackendOperation op) { return detail::kEvents.result[static_cast<size_t>(op)]; }
inline constexpr int32_t kSignedInEvent = detail::kEvents.signedIn;
inline constexpr int32_t kCallFailedEvent = detail::kEvents.callFailed;
inline constexpr int32_t kBackendEventCount = kCallFailedEvent + 1;

struct BackendEventHub : Object
{
    using BackendErrorHandler = System::Action<BackendRequest*, BackendError*>;

    // The one hub, made on the first call and attached to the client's two
    // hooks (BackendHttp.CallProgress, BackendHttp.CallError) once, however
    // often and from however many threads it is called.
    static BackendEventHub* Install();
    static BackendEventHub* Instance() { return s_Instance.load(); }

    // Event n's handler list, or null.
    System::Delegate* EventHandlers(int32_t n) const { return s_Events[static_cast<size_t>(n)].load(); }
    // A handler of exactly `type` (the event's handler type) added to or removed from event n.
    void AddHandler(int32_t n, System::Delegate* handler, sr::Class* type);
    void RemoveHandler(int32_t n, System::Delegate* handler, sr::Class* type);
    // The same for a handler that must be the action of exactly `model`.
    void AddModelHandler(int32_t n, System::Delegate* handler, sr::Class* model);
    void RemoveModelHandler(int32_t n, System::Delegate* handler, sr::Class* model);

    // One pair per request event and per result event, of the event's handler type.
#define SEDGE_BACKEND_HUB_EVENTS(name, path, Request, Result, group)                                                                  \
    void add_##name##Requested(RequestHandler<Request>* h);                                                                           \
    void remove_##name##Requested(RequestHandler<Request>* h);                                                                        \
    void add_##name##Completed(ResultHandler<Result>* h);                                                                             \
    void remove_##name##Completed(ResultHandler<Result>* h);
    SEDGE_BACKEND_KEY_API(SEDGE_BACKEND_HUB_EVENTS)
    SEDGE_BACKEND_PLAYER_API(SEDGE_BACKEND_HUB_EVENTS)
#undef SEDGE_BACKEND_HUB_EVENTS

    void add_CallFailed(BackendErrorHandler* h) { AddHandler(kCallFailedEvent, h, sr::ClassOf<BackendErrorHandler>()); }
    void remove_CallFailed(BackendErrorHandler* h) { RemoveHandler(kCallFailedEvent, h, sr::ClassOf<BackendErrorHandler>()); }

    // Attached to BackendHttp.CallError: raises CallFailed.
    void ForwardError(BackendRequest* request, BackendError* error);
    // Attached to BackendHttp.CallProgress: raises the request event (stage
    // BeforeRequest) or result event (any other stage) of the payload's exact
    // type, the lowest-numbered one of that type that has handlers.
    void RouteCallEvent(CallProgressArgs* args);
    // Every handler bound to `target` leaves the request and result events (not CallFailed).
    void RemoveHandlersOf(Object* target);

    // The model type that event n carries, and whether it is a request event;
    // null for CallFailed and numbers outside the events.
    static sr::Class* EventModel(int32_t n, bool& isRequest);

    // C++ statics are roots of the collector: the lists live here, for the one hub.
    static inline std::array<std::atomic<System::Delegate*>, static_cast<size_t>(kBackendEventCount)> s_Events{};
    static inline std::atomic<BackendEventHub*> s_Instance{nullptr};
};

void RegisterBackendEventHub(sr::Image* image);
}
