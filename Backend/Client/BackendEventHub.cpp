#include "Backend/Client/BackendEventHub.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "Platform/ScriptRuntime/Declare.h"

namespace Backend::Client
{
namespace
{
// One routing entry: an event, the exact model type it carries, and how to raise it.
struct Route
{
    int32_t event;
    sr::Class* (*type)();
    void (*raise)(System::Delegate* handlers, Object* payload);
};

template<class T>
sr::Class* TypeOf()
{
    return sr::ClassOf<T>();
}

template<class T>
void Raise(System::Delegate* handlers, Object* payload)
{
    static_cast<System::Action<T*>*>(handlers)->Invoke(static_cast<T*>(payload));
}

// The routes of one stage in ascending event order.
std::vector<Route> Routes(bool requests)
{
    std::vector<Route> routes;
#define SEDGE_BACKEND_ROUTE(name, path, Request, Result, group)                                                                       \
    if (requests)                                                                                                                     \
        routes.push_back({RequestEvent(BackendOperation::name), &TypeOf<Request>, &Raise<Request>});                                  \
    else                                                                                                                              \
        routes.push_back({ResultEvent(BackendOperation::name), &TypeOf<Result>, &Raise<Result>});
    SEDGE_BACKEND_KEY_API(SEDGE_BACKEND_ROUTE)
    SEDGE_BACKEND_PLAYER_API(SEDGE_BACKEND_ROUTE)
#undef SEDGE_BACKEND_ROUTE
    // The sign-ins' one result event is routed once.
    std::sort(routes.begin(), routes.end(), [](const Route& a, const Route& b) { return a.event < b.event; });
    routes.erase(std::unique(routes.begin(), routes.end(), [](const Route& a, const Route& b) { return a.event == b.event; }),
                 routes.end());
    return routes;
}

const std::vector<Route>& RequestRoutes()
{
    static const std::vector<Route> s_Routes = Routes(true);
    return s_Routes;
}

const std::vector<Route>& ResultRoutes()
{
    static const std::vector<Route> s_Routes = Routes(false);
    return s_Routes;
}

// Whether `type` is the handler type of the events that carry `model`: the
// one-argument action of exactly that model. Read from the class's generic
// arguments, so the hub names no handler class of its own per model.
bool IsHandlerTypeOf(sr::Class* type, sr::Class* model)
{
    static sr::Class* const s_Action = sr::ClassOf<System::Action<BackendRequest*>>()->genericDefinition;
    return type->genericDefinition == s_Action && type->genericArguments.size() == 1 && type->genericArguments[0] == model;
}

// The handler type an event accepts: the class itself, or the action of a model.
struct HandlerType
{
    sr::Class* exact;
    sr::Class* model;
    bool Accepts(sr::Class* type) const { return exact != nullptr ? type == exact : IsHandlerTypeOf(type, model); }
};

void Exchange(std::atomic<System::Delegate*>& field, System::Delegate* handler, HandlerType type, bool add)
{
    System::Delegate* current = field.load();
    for (;;)
    {
        System::Delegate* next = add ? sr::Combine(current, handler) : sr::Remove(current, handler);
        if (add && next != nullptr && !type.Accepts(next->GetClass()))
            sr::Raise<System::InvalidCastException>("The handler is not of the event's handler type.");
        if (field.compare_exchange_weak(current, next))
            return;
    }
}
}

namespace
{
// Whether a hook's list holds an entry bound to `hub`.
bool HasEntryOf(System::Delegate* handlers, Object* hub)
{
    if (handlers == nullptr)
        return false;
    sr::Array<System::Delegate*>* entries = handlers->GetInvocationList();
    for (intptr_t i = 0; entries != nullptr && i < entries->get_Length(); ++i)
        if ((*entries)[i]->get_Target() == hub)
            return true;
    return false;
}
}

BackendEventHub* BackendEventHub::Install()
{
    // Made once and attached once: a later call, or one racing on another
    // thread, gets the same hub; after BackendHttp.ResetHooks dropped the
    // hooks' handlers, the next call attaches it again.
    static std::mutex s_Lock;
    std::lock_guard<std::mutex> lock(s_Lock);
    BackendEventHub* hub = s_Instance.load();
    if (hub == nullptr)
    {
        hub = sr::New<BackendEventHub>();
        s_Instance.store(hub);
    }
    if (!HasEntryOf(BackendHttp::CallProgress.load(), hub))
        BackendHttp::add_CallProgress(CallProgressHandler::New<&BackendEventHub::RouteCallEvent>(hub));
    if (!HasEntryOf(BackendHttp::CallError.load(), hub))
        BackendHttp::add_CallError(CallErrorHandler::New<&BackendEventHub::ForwardError>(hub));
    return hub;
}

#define SEDGE_BACKEND_HUB_EVENTS(name, path, Request, Result, group)                                                                  \
    void BackendEventHub::add_##name##Requested(RequestHandler<Request>* h)                                                           \
    {                                                                                                                                 \
        AddModelHandler(RequestEvent(BackendOperation::name), h, sr::ClassOf<Request>());                                             \
    }                                                                                                                                 \
    void BackendEventHub::remove_##name##Requested(RequestHandler<Request>* h)                                                        \
    {                                                                                                                                 \
        RemoveModelHandler(RequestEvent(BackendOperation::name), h, sr::ClassOf<Request>());                                          \
    }                                                                                                                                 \
    void BackendEventHub::add_##name##Completed(ResultHandler<Result>* h)                                                             \
    {                                                                                                                                 \
        AddModelHandler(ResultEvent(BackendOperation::name), h, sr::ClassOf<Result>());                                               \
    }                                                                                                                                 \
    void BackendEventHub::remove_##name##Completed(ResultHandler<Result>* h)                                                          \
    {                                                                                                                                 \
        RemoveModelHandler(ResultEvent(BackendOperation::name), h, sr::ClassOf<Result>());                                            \
    }
SEDGE_BACKEND_KEY_API(SEDGE_BACKEND_HUB_EVENTS)
SEDGE_BACKEND_PLAYER_API(SEDGE_BACKEND_HUB_EVENTS)
#undef SEDGE_BACKEND_HUB_EVENTS

sr::Class* BackendEventHub::EventModel(int32_t n, bool& isRequest)
{
    for (const bool requests : {true, false})
        for (const Route& route : requests ? RequestRoutes() : ResultRoutes())
            if (route.event == n)
            {
                isRequest = requests;
                return route.type();
            }
    isRequest = false;
    return nullptr;
}

void BackendEventHub::AddHandler(int32_t n, System::Delegate* handler, sr::Class* type)
{
    if (handler == nullptr)
        return;
    Exchange(s_Events[static_cast<size_t>(n)], handler, {type, nullptr}, true);
}

void BackendEventHub::RemoveHandler(int32_t n, System::Delegate* handler, sr::Class* type)
{
    if (handler == nullptr)
        return;
    Exchange(s_Events[static_cast<size_t>(n)], handler, {type, nullptr}, false);
}

void BackendEventHub::AddModelHandler(int32_t n, System::Delegate* handler, sr::Class* model)
{
    if (handler == nullptr)
        return;
    Exchange(s_Events[static_cast<size_t>(n)], handler, {nullptr, model}, true);
}

void BackendEventHub::RemoveModelHandler(int32_t n, System::Delegate* handler, sr::Class* model)
{
    if (handler == nullptr)
        return;
    Exchange(s_Events[static_cast<size_t>(n)], handler, {nullptr, model}, false);
}

void BackendEventHub::ForwardError(BackendRequest* request, BackendError* error)
{
    BackendEventHub* hub = s_Instance.load();
    if (hub == nullptr)
        return;
    if (auto* handlers = static_cast<BackendErrorHandler*>(hub->EventHandlers(kCallFailedEvent)))
        handlers->Invoke(request, error);
}

void BackendEventHub::RouteCallEvent(CallProgressArgs* args)
{
    if (args == nullptr)
        sr::Raise<System::NullReferenceException>("The call event has no arguments.");
    const bool request = args->Stage == CallStage::BeforeRequest;
    Object* payload = request ? static_cast<Object*>(args->Request) : static_cast<Object*>(args->Result);
    if (payload == nullptr)
        sr::Raise<System::NullReferenceException>(request ? "The call event holds no request." : "The call event holds no result.");
    sr::Class* type = payload->GetClass();
    for (const Route& route : request ? RequestRoutes() : ResultRoutes())
    {
        // The exact type only: a derived model is not the model.
        if (route.type() != type)
            continue;
        BackendEventHub* hub = s_Instance.load();
        if (hub == nullptr)
            sr::Raise<System::NullReferenceException>("The event hub is not installed.");
        if (System::Delegate* handlers = hub->EventHandlers(route.event))
        {
            route.raise(handlers, payload);
            return;
        }
    }
}

void BackendEventHub::RemoveHandlersOf(Object* target)
{
    auto visit = [target](int32_t n) {
        System::Delegate* handlers = s_Events[static_cast<size_t>(n)].load();
        if (handlers == nullptr)
            return;
        // A copy taken before any removal: every matching entry is removed once.
        sr::Array<System::Delegate*>* entries = handlers->GetInvocationList();
        sr::Class* type = handlers->GetClass();
        for (intptr_t i = 0; entries != nullptr && i < entries->get_Length(); ++i)
            if (System::Delegate* entry = (*entries)[i]; entry->get_Target() == target)
                Exchange(s_Events[static_cast<size_t>(n)], entry, {type, nullptr}, false);
    };
    visit(kSignedInEvent);
    for (int32_t n = 0; n < kCallFailedEvent; ++n)
        if (n != kSignedInEvent)
            visit(n);
}

void RegisterBackendEventHub(sr::Image* image)
{
    sr::DefineClass<BackendEventHub, Object>(image, "Backend.Client", "BackendEventHub")
        .Method<&BackendEventHub::Install>("Install")
        .Method<&BackendEventHub::ForwardError>("ForwardError", {"request", "error"})
        .Method<&BackendEventHub::RouteCallEvent>("RouteCallEvent", {"args"})
        .Method<&BackendEventHub::RemoveHandlersOf>("RemoveHandlersOf", {"target"});
}
}
