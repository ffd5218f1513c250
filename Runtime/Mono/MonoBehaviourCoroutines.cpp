// The coroutine members of MonoBehaviour: starting coroutines on a script
// component and stopping them by name, enumerator, handle or all at once.
#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// Either flag alone is enough to refuse a start, and a missing game object counts as not being
// deactivated.
bool IsBeingDeactivated(const GameObject* gameObject)
{
    return gameObject != nullptr
        && (gameObject->GetActivationState() & (kDeactivatingChildren | kDeactivatingComponents)) != 0;
}

// Falls back to an empty string, so the %s in the messages below still has text to print when the
// behaviour has no game object.
const char* GameObjectName(const MonoBehaviour& behaviour)
{
    const GameObject* gameObject = behaviour.GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetName() : "";
}

// A behaviour without a game object counts as inactive. Both by-name and by-enumerator starts from
// script test this before they touch the enumerator or method.
bool HasActiveGameObject(const MonoBehaviour& behaviour)
{
    const GameObject* gameObject = behaviour.GetGameObjectPtr();
    return gameObject != nullptr && gameObject->IsActiveInHierarchy();
}

// A coroutine started from a bare enumerator has no method, so it matches no name and can be
// stopped only by enumerator, by handle or with all the others.
bool MethodHasName(const Coroutine* coroutine, const char* name)
{
    return coroutine->m_Method != nullptr && std::strcmp(ManagedMethodName(coroutine->m_Method), name) == 0;
}

bool IsContinuationNamed(void* userData, void* name)
{
    return MethodHasName(static_cast<const Coroutine*>(userData), static_cast<const char*>(name));
}

// Matches by identity of the enumerator object. A nested coroutine also matches through the one
// waiting for it, so stopping the outer enumerator cancels the delayed call that its inner
// coroutine is pending on.
bool IsContinuationOfEnumerator(void* userData, void* enumerator)
{
    const Coroutine* coroutine = static_cast<const Coroutine*>(userData);
    if (coroutine->m_Enumerator.Target() == enumerator)
        return true;
    return coroutine->m_IsNested && coroutine->m_Waiter != nullptr && coroutine->m_Waiter->m_Enumerator.Target() == enumerator;
}

bool IsContinuationOfRecord(void* userData, void* record)
{
    const Coroutine* coroutine = static_cast<const Coroutine*>(userData);
    return coroutine == record || (coroutine->m_IsNested && coroutine->m_Waiter == record);
}

// The oldest listed record passing `match`; null when none does.
template<class Match>
Coroutine* FindOldest(Coroutine* head, Match match)
{
    // The list is a ring whose head is the newest record, because new ones are linked at the
    // front. With A, B, C started in that order the head is C and its m_Prev is A, so the walk
    // visits A, B, C. The head is tested by match before the walk ends on it.
    if (head == nullptr)
        return nullptr;
    for (Coroutine* c = head->m_Prev;; c = c->m_Prev)
    {
        if (match(c))
            return c;
        if (c == head)
            return nullptr;
    }
}
}

// Runs the first step before returning. True with a null out means that nothing holds the
// coroutine any more and it did not throw; method may be null and then only shortens the messages
// and rules out stopping by name.
bool MonoBehaviour::CreateCoroutine(ScriptingObjectPtr enumerator, ScriptingMethodPtr method, Coroutine** out)
{
    *out = nullptr;
    ScriptingMethodPtr moveNext = nullptr;
    ScriptingMethodPtr current = nullptr;
    if (!ResolveEnumeratorMethods(enumerator, moveNext, current))
    {
        if (method != nullptr)
            LogStringObject(FormatText("Coroutine '%s' couldn't be started!", ManagedMethodName(method)), this);
        else
            LogStringObject("Coroutine couldn't be started!", this);
        return false;
    }
    // TryStartCoroutine gets here without testing for an active game object, so this test has to
    // sit in the shared path.
    if (IsBeingDeactivated(GetGameObjectPtr()))
    {
        if (method != nullptr)
            ErrorStringObject(FormatText("Coroutine '%s' couldn't be started because the game object '%s' is being deactivated!",
                                  ManagedMethodName(method), GameObjectName(*this)),
                this);
        else
            ErrorStringObject(FormatText("Coroutine couldn't be started because the game object '%s' is being deactivated!",
                                  GameObjectName(*this)),
                this);
        return false;
    }

    Coroutine* coroutine = Coroutine::Create();
    ManagedObjectHandle::AcquireStrong(coroutine->m_Enumerator, enumerator);
    coroutine->m_Method = method;
    coroutine->m_MoveNext = moveNext;
    coroutine->m_Current = current;
    coroutine->m_Behaviour = this;
    // Listed with its fields filled in and before the first run, so that a stop called by the
    // script during that run can already find it.
    coroutine->LinkFront(GetActiveCoroutines());

    bool threw = false;
    Coroutine::Run(coroutine, &threw);
    // The count has to be read before the release, which may drop the last reference and with it
    // the record.
    const int32_t count = coroutine->m_RefCount;
    Coroutine::Release(coroutine);
    // One reference is the one released above. Anything beyond it means the coroutine is still
    // held, for instance by what it waits on, so the pointer can be handed out; no reference is
    // added for the caller.
    if (count > 1)
    {
        *out = coroutine;
        return true;
    }
    return !threw;
}

Coroutine* MonoBehaviour::StartCoroutineByName(const char* name, ScriptingObjectPtr value)
{
    if (!HasActiveGameObject(*this))
    {
        ErrorStringObject(FormatText("Coroutine '%s' couldn't be started because the the game object '%s' is inactive!", name,
                              GameObjectName(*this)),
            this);
        return nullptr;
    }
    ScriptingObjectPtr instance = GetScriptInstance();
    // A missing script instance leaves the method null, so it ends in the same error as an unknown
    // name.
    ScriptingMethodPtr method = instance != nullptr ? FindManagedMethod(ManagedObjectClass(instance), name) : nullptr;
    if (method == nullptr)
    {
        ErrorStringObject(FormatText("Coroutine '%s' couldn't be started!", name), this);
        return nullptr;
    }
    return CallMethodMaybeCoroutine(method, value);
}

ScriptingObjectPtr MonoBehaviour::StartCoroutineManaged(const char* name, ScriptingObjectPtr value)
{
    return CreateManagedCoroutine(StartCoroutineByName(name, value));
}

ScriptingObjectPtr MonoBehaviour::StartCoroutineManaged2(ScriptingObjectPtr enumerator)
{
    if (!HasActiveGameObject(*this))
    {
        ErrorStringObject(FormatText("Coroutine couldn't be started because the the game object '%s' is inactive!",
                              GameObjectName(*this)),
            this);
        return nullptr;
    }
    // The result is ignored because out stays null both on a refused start and when the first run
    // finished the coroutine.
    Coroutine* coroutine = nullptr;
    CreateCoroutine(enumerator, nullptr, &coroutine);
    return CreateManagedCoroutine(coroutine);
}

Coroutine* MonoBehaviour::TryStartCoroutine(ScriptingMethodPtr method, ScriptingObjectPtr returned)
{
    if (method == nullptr || returned == nullptr)
        return nullptr;
    // The declared return type decides, not the type of the returned object: it has to be the
    // enumerator interface itself. A method declared to return a class that implements it starts
    // nothing.
    const sr::TypeDesc* returnType = ManagedMethodReturnType(method);
    sr::Class* enumeratorClass = ManagedEnumeratorInterface();
    if (returnType == nullptr || enumeratorClass == nullptr || ManagedClassFromType(returnType) != enumeratorClass)
        return nullptr;
    Coroutine* coroutine = nullptr;
    CreateCoroutine(returned, method, &coroutine);
    return coroutine;
}

void MonoBehaviour::StopCoroutineByName(const char* name)
{
    if (name == nullptr)
        return;
    // Those waiting on a delayed call all stop at once; of those waiting on
    // another coroutine or an operation, only the oldest.
    if (DelayedCallManager* manager = GetDelayedCallManagerPtr())
        manager->CancelCallDelayed(GetInstanceID(), &Coroutine::ContinueCoroutine, &IsContinuationNamed,
            const_cast<char*>(name));
    // The head is read after the cancellation, which may already have taken records off the list.
    if (Coroutine* oldest = FindOldest(m_ActiveCoroutines, [name](const Coroutine* c) { return MethodHasName(c, name); }))
        Coroutine::Stop(oldest);
}

void MonoBehaviour::StopCoroutineManaged(Coroutine* coroutine)
{
    // A finished record has nothing left to stop (and only its handle keeps it).
    if (coroutine == nullptr || coroutine->m_RefCount == 0)
        return;
    // Cancelling can drop the reference held by the pending call; this one keeps the record alive
    // for the Stop that follows.
    coroutine->AddRef();
    // Its continuations are filed under its own behaviour, which may not be this one.
    const int32_t owner = coroutine->m_Behaviour != nullptr ? coroutine->m_Behaviour->GetInstanceID() : GetInstanceID();
    if (DelayedCallManager* manager = GetDelayedCallManagerPtr())
        manager->CancelCallDelayed(owner, &Coroutine::ContinueCoroutine, &IsContinuationOfRecord, coroutine);
    Coroutine::Stop(coroutine);
    Coroutine::Release(coroutine);
}

void MonoBehaviour::StopCoroutineFromEnumerator(ScriptingObjectPtr enumerator)
{
    // A null would compare equal to the target of any record whose handle yields null.
    if (enumerator == nullptr)
        return;
    if (DelayedCallManager* manager = GetDelayedCallManagerPtr())
        manager->CancelCallDelayed(GetInstanceID(), &Coroutine::ContinueCoroutine, &IsContinuationOfEnumerator, enumerator);
    if (Coroutine* oldest = FindOldest(m_ActiveCoroutines,
            [enumerator](const Coroutine* c) { return c->m_Enumerator.Target() == enumerator; }))
        Coroutine::Stop(oldest);
}

void MonoBehaviour::StopAllCoroutines()
{
    if (m_ActiveCoroutines == nullptr)
        return;
    // Without a predicate only the instance ID and the continuation function select the calls, so
    // no name or enumerator is compared.
    if (DelayedCallManager* manager = GetDelayedCallManagerPtr())
        manager->CancelCallDelayed(GetInstanceID(), &Coroutine::ContinueCoroutine, nullptr, nullptr);
    while (m_ActiveCoroutines != nullptr)
    {
        // The head is read anew on each pass, since stopping one coroutine can change the list.
        // The loop ends only because each pass takes its record off the list.
        Coroutine* oldest = m_ActiveCoroutines->m_Prev;
        if (oldest->m_Behaviour != this)
            oldest->Unlink(m_ActiveCoroutines); // cannot happen: listed records belong here
        else
            Coroutine::Stop(oldest);
    }
}
