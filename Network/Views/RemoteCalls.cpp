// Remote calls: the event that names a view, a method and its arguments, the
// lookup of the methods marked for the network on the view's behaviours, the
// matching of argument kinds and the invocation.
#include "Network/Realtime/Support/MarkedMethods.h"
#include "Network/RoomLayer/RoomLog.h"
#include "Network/RoomLayer/RoomNetwork.h"
#include "Network/Views/NetworkedObjects.h"
#include "Network/Views/ViewValues.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "Platform/ScriptRuntime/Runtime.h"

namespace Rooms
{
namespace S = SedgeEngine;
using namespace RoomLayer;
using Realtime::ArrayValue;
using Realtime::KeyValueTable;
using Realtime::Value;

namespace
{
// The table is indexed by the enum's number, so its order has to follow the enum's. A number
// outside 0 to 6 is printed as it is, for example "target 7".
std::string TargetName(CallTarget target)
{
    static const char* const names[] = {"Everyone", "EveryoneElse", "MasterOnly", "EveryoneCached", "EveryoneElseCached",
        "EveryoneThroughServer", "EveryoneCachedThroughServer"};
    const auto index = static_cast<int32_t>(target);
    return index >= 0 && index < 7 ? names[index] : "target " + std::to_string(index);
}

// Lists the kinds of the arguments and not their values, for the messages about calls that found
// no fitting method or more than one.
std::string KindsText(const std::vector<Value>& arguments)
{
    std::string text;
    for (const Value& argument : arguments)
    {
        if (!text.empty())
            text += ", ";
        text += argument.IsNull() ? std::string("null") : KindText(argument);
    }
    return text.empty() ? "no arguments" : text;
}

// Compares the declared class by its exact name and namespace, so a method declared to return some
// other type is not started as a coroutine even if its result is an enumerator.
bool IsEnumerator(const sr::Class* klass)
{
    return klass != nullptr && klass->name == "IEnumerator" && klass->nameSpace == "System.Collections";
}
}

const std::vector<const sr::Method*>& NetworkedObjects::MarkedMethods(const sr::Class* type)
{
    // The scan runs once for each class. A class without marked methods gets an empty list stored
    // too, so it is not scanned again.
    auto found = m_MarkedMethods.find(type);
    if (found == m_MarkedMethods.end())
        found = m_MarkedMethods.emplace(type, Realtime::FindMarkedMethods(type, sr::ClassOf<RemoteCallable>())).first;
    return found->second;
}

// Checks the arguments against the leading parameters only. Surplus parameters are accepted here,
// which lets the caller test a trailing message info by itself; the exact count is the caller's
// concern.
bool NetworkedObjects::ArgumentsMatch(const std::vector<sr::Parameter>& parameters, const std::vector<const sr::Class*>& kinds)
{
    if (parameters.size() < kinds.size())
        return false;
    for (size_t i = 0; i < kinds.size(); ++i)
    {
        // A null argument has no kind and is accepted for whatever parameter stands at its place.
        if (kinds[i] == nullptr)
            continue;
        const sr::Class* parameter = parameters[i].type.GetClass();
        if (parameter == nullptr)
            return false;
        if (sr::IsAssignableFrom(parameter, kinds[i]))
            continue;
        // An enum parameter also takes a plain number of its underlying type: an int argument fits
        // an enum built on int.
        if (parameter->isEnum && parameter->elementClass != nullptr && sr::IsAssignableFrom(parameter->elementClass, kinds[i]))
            continue;
        return false;
    }
    return true;
}

// Builds the table that ExecuteRemoteCall reads, under byte keys: 0 view id, 1 level prefix, 2
// time, 3 method name, 4 arguments, 5 name shortcut. A given player overrides the target.
// Depending on the recipient, the table is sent, run here, or both.
void NetworkedObjects::SendRemoteCall(NetworkedView* view, const std::string& method, CallTarget target, const PlayerRef& player,
    bool encrypt, const std::vector<Value>& arguments)
{
    // A group closed for sending stops the whole call, including the part that would run on this
    // client.
    if (!SendsGroup(view->interestGroup))
        return;
    // This only reports; the call carries on, and a local run can still find the view.
    if (view->networkId < 1)
        LogError("the remote call " + method + " on the view id " + std::to_string(view->networkId) + " of '" +
                 sr::ToUtf8(view->get_gameObject()->get_name()) + "' goes out with an id no other client knows");
    if (RoomNetwork::LogDetail() >= 2)
        LogInfo("remote call " + method + " to " + TargetName(target) + (player ? " for " + player->ToText() : std::string()));
    auto content = std::make_shared<KeyValueTable>();
    content->SetItem(Value(uint8_t(0)), Value(view->networkId));
    // A prefix of 0 or less is left out to keep the message small, and the receiver reads a
    // missing prefix as 0.
    if (view->get_levelPrefix() > 0)
        content->SetItem(Value(uint8_t(1)), Value(static_cast<int16_t>(view->get_levelPrefix())));
    content->SetItem(Value(uint8_t(2)), Value(ServerClock()));
    RoomNetworkPeer* peer = Peer();
    bool shortened = false;
    if (peer != nullptr)
        if (auto shortcut = peer->RemoteCallIndex.find(method); shortcut != peer->RemoteCallIndex.end() && shortcut->second < 256)
        {
            content->SetItem(Value(uint8_t(5)), Value(static_cast<uint8_t>(shortcut->second)));
            shortened = true;
        }
    if (!shortened)
        content->SetItem(Value(uint8_t(3)), Value(method));
    if (!arguments.empty())
        content->SetItem(Value(uint8_t(4)), Value(ArrayValue::Of(0, arguments)));
    const int32_t local = LocalActor();
    EventSendOptions options;
    options.EncryptPayload = encrypt;
    if (player)
    {
        // A call to oneself is run at once and nothing goes over the network.
        if (player->ActorId() == local)
        {
            ExecuteRemoteCall(content.get(), local);
            return;
        }
        options.TargetActorNumbers = std::vector<int32_t>{player->ActorId()};
        Raise(RoomEventCode::RemoteCall, Value(content), true, &options);
        return;
    }
    switch (target)
    {
        // The event is raised before the local run, so a call that the method itself makes is
        // raised after this one.
        case CallTarget::Everyone:
            options.Group = view->interestGroup;
            Raise(RoomEventCode::RemoteCall, Value(content), true, &options);
            ExecuteRemoteCall(content.get(), local);
            return;
        case CallTarget::EveryoneElse:
            options.Group = view->interestGroup;
            Raise(RoomEventCode::RemoteCall, Value(content), true, &options);
            return;
        case CallTarget::MasterOnly:
            // When this client is the master, the call runs directly and is not sent.
            if (MasterActor() == local)
            {
                ExecuteRemoteCall(content.get(), MasterActor());
                return;
            }
            options.Recipients = EventRecipients::MasterClient;
            Raise(RoomEventCode::RemoteCall, Value(content), true, &options);
            return;
        // The call is also put in the room's cache. Unlike the uncached case, no interest group is
        // set on the event.
        case CallTarget::EveryoneCached:
            options.CacheMode = EventCaching::AddToRoomCache;
            Raise(RoomEventCode::RemoteCall, Value(content), true, &options);
            ExecuteRemoteCall(content.get(), local);
            return;
        case CallTarget::EveryoneElseCached:
            options.CacheMode = EventCaching::AddToRoomCache;
            Raise(RoomEventCode::RemoteCall, Value(content), true, &options);
            return;
        // The sender is among the recipients and runs the method only when the event comes back,
        // so it sees these calls in the server's order like the other clients. This matters when
        // two players compete for the same thing.
        case CallTarget::EveryoneThroughServer:
        case CallTarget::EveryoneCachedThroughServer:
            options.Group = view->interestGroup;
            options.Recipients = EventRecipients::All;
            if (target == CallTarget::EveryoneCachedThroughServer)
                options.CacheMode = EventCaching::AddToRoomCache;
            Raise(RoomEventCode::RemoteCall, Value(content), true, &options);
            // Offline there is no server to return the event, so the call is run here instead.
            if (RoomNetwork::Offline())
                ExecuteRemoteCall(content.get(), local);
            return;
    }
    LogError("the remote call " + method + " names the unknown target " + TargetName(target) + "; nothing is sent");
}

// Serves local runs as well as received events. It first checks the table, then finds the view,
// and then offers the arguments to each marked method of that name on the view's behaviours. A
// call that fails a check is dropped, and in most cases logged.
void NetworkedObjects::ExecuteRemoteCall(const KeyValueTable* content, int32_t sender)
{
    if (content == nullptr || !content->ContainsKey(Value(uint8_t(0))))
    {
        LogError("a remote call without its view: " + (content ? content->ToText() : std::string("no content")));
        return;
    }
    const Value* idValue = content->Find(Value(uint8_t(0)));
    const int32_t* viewId = idValue->TryGet<int32_t>();
    const Value* prefixValue = content->Find(Value(uint8_t(1)));
    const int16_t* prefixNumber = prefixValue ? prefixValue->TryGet<int16_t>() : nullptr;
    const Value* timeValue = content->Find(Value(uint8_t(2)));
    const int32_t* sentAt = timeValue ? timeValue->TryGet<int32_t>() : nullptr;
    // A missing prefix is allowed, but one of another type is refused. The time is not checked
    // this way: missing or of another type, it ends up as 0 in the message info.
    if (!viewId || (prefixValue && !prefixNumber))
    {
        LogError("a remote call with a malformed view id or prefix: " + content->ToText());
        return;
    }
    const int32_t prefix = prefixNumber ? *prefixNumber : 0;
    RoomNetworkPeer* peer = Peer();
    std::string method;
    // The shortcut wins over a name in the same table. With 3 names in the list, index 2 is the
    // last valid one and 3 is refused.
    if (const Value* shortcut = content->Find(Value(uint8_t(5))))
    {
        const uint8_t* index = shortcut->TryGet<uint8_t>();
        const auto& names = RoomNetwork::Settings().RemoteCallNames;
        if (!index || *index >= names.size())
        {
            LogError("a remote call names the shortcut " + (index ? std::to_string(*index) : KindText(*shortcut)) +
                     ", beyond the list of " + std::to_string(names.size()) + " names");
            return;
        }
        method = names[*index];
    }
    else if (const Value* name = content->Find(Value(uint8_t(3))))
        if (const std::string* text = name->TryGet<std::string>())
            method = *text;
    std::vector<Value> arguments;
    if (const Value* list = content->Find(Value(uint8_t(4))))
    {
        const auto* array = list->TryGet<std::shared_ptr<ArrayValue>>();
        if (!array || !*array)
        {
            LogError("a remote call whose arguments are no array: " + content->ToText());
            return;
        }
        arguments.assign((*array)->items.begin(), (*array)->items.end());
    }
    NetworkedView* view = FindView(*viewId);
    if (view == nullptr)
    {
        // Whole division recovers the owner from the id: if each owner had 1000 ids, view 2003
        // would belong to actor 2. It only serves the log text here.
        const int32_t owner = *viewId / kViewIdsPerOwner;
        LogWarning("the remote call " + method + " for the view " + std::to_string(*viewId) + ", which does not exist here (" +
                   (owner == LocalActor() ? "ours" : "not ours") + ", " + (owner == sender ? "sent by its owner" : "not sent by its owner") +
                   ", sender " + std::to_string(sender) + "), is dropped");
        return;
    }
    // Keeps calls from one loaded level away from views of another. A view prefix of 0 or less
    // matches a call without a prefix, because the sender leaves such prefixes out; view prefix 2
    // against a call with none is dropped.
    if (view->get_levelPrefix() != prefix && !(view->get_levelPrefix() <= 0 && prefix == 0))
    {
        LogError("the remote call " + method + " for the view " + std::to_string(*viewId) + " has the level prefix " +
                 std::to_string(prefix) + ", the view " + std::to_string(view->get_levelPrefix()) + "; dropped");
        return;
    }
    // Still empty when the table had neither a shortcut nor a name stored as text.
    if (method.empty())
    {
        LogError("a remote call without a method name: " + content->ToText());
        return;
    }
    if (RoomNetwork::LogDetail() >= 2)
        LogInfo("remote call " + method);
    // The group filter also applies to calls this client runs on itself.
    if (!ReceivesGroup(view->interestGroup))
        return;
    std::vector<const sr::Class*> kinds;
    kinds.reserve(arguments.size());
    for (const Value& argument : arguments)
    {
        const sr::Class* kind = ScriptClassOfValue(argument);
        // A null kind has two causes: the argument is null, which is fine, or its type has no
        // script class, which refuses the whole call.
        if (kind == nullptr && !argument.IsNull())
        {
            LogWarning("the remote call " + method + " carries an argument of the kind " + KindText(argument) +
                       ", which no script method takes; refused");
            return;
        }
        kinds.push_back(kind);
    }
    // Unless reuse is switched on, the behaviours are collected anew for each call. With reuse, a
    // behaviour added later is not found until something refreshes the list.
    if (!ReuseRpcTargetLists || view->callTargets == nullptr || view->callTargets->get_Length() == 0)
        view->RefreshCallTargets();
    int32_t found = 0, invoked = 0;
    const PlayerRef senderPlayer = peer ? peer->PlayerById(sender) : nullptr;
    // Counts the call before making it, so a method that throws still counts as run and does not
    // lead to the message that nothing fitted.
    auto invoke = [&](S::MonoBehaviour* behaviour, const sr::Method* target, std::vector<System::Object*>& boxed) {
        ++invoked;
        System::Exception* exception = nullptr;
        System::Object* result =
            sr::InvokeConverted(target, behaviour, boxed.data(), static_cast<int>(boxed.size()), &exception);
        if (exception != nullptr)
        {
            // A failing method is reported; the dispatch of everything else goes on.
            LogError("the remote call " + method + " on the view " + std::to_string(*viewId) + " threw: " + sr::ExceptionMessage(exception));
            return;
        }
        // The enumerator is a base of the returned object, not necessarily at its start.
        if (RunRpcCoroutines && result != nullptr && IsEnumerator(target->returnType.GetClass()))
            if (auto* routine = dynamic_cast<System::Collections::IEnumerator*>(result))
                behaviour->StartCoroutine(routine);
    };
    // The array is held in a local, so a called method that makes the view refresh its targets
    // does not swap the list under this loop.
    sr::Array<S::MonoBehaviour*>* targets = view->callTargets;
    for (int32_t b = 0; targets != nullptr && b < targets->get_Length(); ++b)
    {
        S::MonoBehaviour* behaviour = (*targets)[b];
        // A behaviour can be gone by now, for instance destroyed by a method run earlier in this
        // loop; the rest still get the call.
        if (!S::Object::op_Implicit(behaviour))
        {
            LogError("a behaviour of a remote call's object is gone");
            continue;
        }
        for (const sr::Method* candidate : MarkedMethods(behaviour->GetClass()))
        {
            if (candidate->name != method)
                continue;
            ++found;
            // The parameter count picks one of three forms: exactly the arguments, the arguments
            // plus a trailing PelionMessageInfo, or one array that takes them all. Two arguments
            // can thus reach Move(int, float), Move(int, float, PelionMessageInfo) or
            // Move(object[]).
            const std::vector<sr::Parameter>& parameters = CachedParameters(candidate);
            std::vector<System::Object*> boxed;
            // Boxing waits until a candidate has matched, so overloads that do not fit cost no
            // allocations.
            auto boxArguments = [&] {
                for (const Value& argument : arguments)
                    boxed.push_back(BoxedOfValue(argument));
            };
            if (parameters.size() == arguments.size())
            {
                if (ArgumentsMatch(parameters, kinds))
                {
                    boxArguments();
                    invoke(behaviour, candidate, boxed);
                }
            }
            else if (parameters.size() == arguments.size() + 1)
            {
                if (ArgumentsMatch(parameters, kinds) && parameters.back().type.GetClass() == sr::ClassOf<PelionMessageInfo>())
                {
                    boxArguments();
                    // The sender is null when the peer does not know that actor, so a method
                    // reading it must allow for that.
                    boxed.push_back(PelionMessageInfo::Of(ViewMessageInfo{sentAt ? *sentAt : 0, senderPlayer, view}));
                    invoke(behaviour, candidate, boxed);
                }
            }
            else if (parameters.size() == 1 && parameters[0].type.Code() == sr::TypeCode::SZArray)
            {
                // As the two forms above are tried first, this one is reached with two or more
                // arguments.
                auto* packed = sr::Array<System::Object*>::New(static_cast<intptr_t>(arguments.size()));
                for (size_t i = 0; i < arguments.size(); ++i)
                    (*packed)[static_cast<int32_t>(i)] = BoxedOfValue(arguments[i]);
                boxed.push_back(packed);
                invoke(behaviour, candidate, boxed);
            }
        }
    }
    // One run method is the normal outcome. Several matches have all run by this point and are
    // only reported.
    if (invoked == 1)
        return;
    // Nothing ran: the call is refused.
    if (invoked == 0 && found == 0)
        LogWarning("no method " + method + " marked for remote calls on the view " + std::to_string(*viewId) + " (" + KindsText(arguments) + ")");
    else if (invoked == 0)
        LogWarning("the methods " + method + " on the view " + std::to_string(*viewId) + " take none of these " +
                 std::to_string(arguments.size()) + " arguments (" + KindsText(arguments) + ")");
    else
        LogError("the remote call " + method + " on the view " + std::to_string(*viewId) + " ran " + std::to_string(invoked) +
                 " methods for " + std::to_string(arguments.size()) + " arguments (" + KindsText(arguments) + ")");
}

// The owner of the view and the master client may remove its cached calls; others get an error and
// the cache stays as it is.
void NetworkedObjects::UncacheViewCallsIfAllowed(const NetworkedView* view)
{
    RoomNetworkPeer* peer = Peer();
    const bool master = peer && peer->ownPlayer && peer->ownPlayer->IsMasterClient();
    if (view->ownerActor == LocalActor() || master)
    {
        UncacheViewCalls(view);
        return;
    }
    LogError("the cached calls of a view owned by " + std::to_string(view->ownerActor) +
             (view->get_IsSceneObject() ? " (a scene object)" : "") + " are not this client's to remove");
}

void NetworkedObjects::UncacheGroupCalls(uint8_t group)
{
    // The permission is checked view by view, so a client that is not the master clears its own
    // views in the group and logs an error for each of the others.
    for (auto& [id, view] : m_Views)
        if (S::Object::op_Implicit(view) && view->interestGroup == group)
            UncacheViewCallsIfAllowed(view);
}
}
