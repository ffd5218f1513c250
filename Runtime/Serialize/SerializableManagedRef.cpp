/*
 * Ties a managed script instance to a native owner object, from a script reference kept as an
 * instance ID. A changed reference, set directly or read by a transfer, passes through
 * SetScriptResolved, which asks AcceptScriptChange, stores the ID and has the old instance and
 * script cache replaced. The cache then answers for class, execution order and status without the
 * script asset. Script references and script fields are transferred by separate calls: the
 * reference must be read first, because field data is passed on only for an owner that has an
 * instance.
 */
#include "Runtime/Serialize/SerializableManagedRef.h"

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ScriptCache.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"

namespace
{
// Null until SetTransferScriptObjectFunction is called; until then TransferScriptObject returns at
// once and script fields are neither read nor written.
SerializableManagedRef::TransferScriptObjectFunction s_TransferScriptObject = nullptr;

// The script asset of an instance ID when it is loaded; no loading.
MonoScript* LoadedScript(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    ObjectMapReadLock lock;
    Object* object = Object::IDToPointer(instanceID);
    // An object of another type under this ID gives null, the same answer as an ID with nothing
    // loaded.
    return object != nullptr && object->Is<MonoScript>() ? static_cast<MonoScript*>(object) : nullptr;
}

// The script asset of an instance ID, loading it when needed.
MonoScript* ResolvedScript(int32_t instanceID)
{
    Object* object = instanceID != 0 ? ResolvePPtr(instanceID) : nullptr;
    return object != nullptr && object->Is<MonoScript>() ? static_cast<MonoScript*>(object) : nullptr;
}

// "Game" and "Player" give "Game.Player"; a null or empty namespace gives "Player" with no leading
// dot, and a null name counts as empty.
core::string JoinName(const char* nameSpace, const char* name)
{
    core::string result;
    if (nameSpace != nullptr && nameSpace[0] != '\0')
    {
        result = nameSpace;
        result += ".";
    }
    result += name != nullptr ? name : "";
    return result;
}
}

ScriptingClassPtr SerializableManagedRef::LoadedScriptClass(int32_t scriptInstanceID)
{
    MonoScript* script = LoadedScript(scriptInstanceID);
    return script != nullptr ? script->GetScriptClass() : nullptr;
}

// Also hands out the asset, so a caller can tell a script that is not loaded (*script null) from a
// loaded one without a class (*script set, null returned).
ScriptingClassPtr SerializableManagedRef::LoadedScriptClass(int32_t scriptInstanceID, Object** script)
{
    MonoScript* loaded = LoadedScript(scriptInstanceID);
    *script = loaded;
    return loaded != nullptr ? loaded->GetScriptClass() : nullptr;
}

void SerializableManagedRef::SetTransferScriptObjectFunction(TransferScriptObjectFunction function)
{
    s_TransferScriptObject = function;
}

void SerializableManagedRef::ReleaseInstance(Object& owner)
{
    if (HasInstance(owner))
        SetInstance(owner, nullptr);
    ScriptCache* cache = m_ScriptCache;
    // The member is cleared before the cache is let go, so this object never points at a cache it
    // no longer holds.
    m_ScriptCache = nullptr;
    ReleaseScriptCache(cache);
}

void SerializableManagedRef::RebuildInstance(Object& owner, ScriptingClassPtr klass, ScriptingObjectPtr existing,
    MonoScript* script)
{
    RebuildInstanceFor(owner, klass, existing, script);
}

bool SerializableManagedRef::CanInstantiate(const MonoScript* script, ScriptingClassPtr klass) const
{
    // No script asset counts as unbuilt, so it takes the same path as a script that has not been
    // compiled.
    const int status = script != nullptr ? script->GetScriptTypeKind() : kScriptKindUnbuilt;
    const char* className = klass != nullptr ? ManagedClassName(klass) : "(null)";
    // Tested ahead of the general check so that an abstract class gets its own message and is
    // refused whatever the status >= 0 test would say.
    if (status == kScriptKindAbstract)
    {
        ErrorStringMsg("Can not create instance of abstract class '%s'.", className);
        return false;
    }
    if (status == kScriptKindNotHostable || status >= 0)
        return true;
    ErrorStringMsg("Incompatible class %s : can't be instantiated.", className);
    return false;
}

void SerializableManagedRef::SetScriptCache(ScriptCache* cache)
{
    // Setting the same cache again must change no hold on it, so retain and release are both
    // skipped.
    if (cache == m_ScriptCache)
        return;
    ScriptCache* old = m_ScriptCache;
    m_ScriptCache = cache;
    RetainScriptCache(cache);
    ReleaseScriptCache(old);
}

ScriptingClassPtr SerializableManagedRef::GetScriptClass() const
{
    return m_ScriptCache != nullptr ? m_ScriptCache->klass : nullptr;
}

// Works without loading anything: the loaded asset names the class, else the cached class does,
// and with neither the result is empty. This lets error messages ask for the name at any time.
core::string SerializableManagedRef::GetScriptFullClassName() const
{
    if (MonoScript* script = LoadedScript(m_Script))
        return JoinName(script->GetNameSpace().c_str(), script->GetScriptClassName().c_str());
    if (ScriptingClassPtr klass = GetScriptClass())
        return JoinName(ManagedClassNamespace(klass), ManagedClassName(klass));
    return core::string();
}

core::string SerializableManagedRef::GetScriptClassName() const
{
    if (MonoScript* script = LoadedScript(m_Script))
        return script->GetScriptClassName();
    if (ScriptingClassPtr klass = GetScriptClass())
        return core::string(ManagedClassName(klass));
    return core::string();
}

int32_t SerializableManagedRef::GetExecutionOrder() const
{
    return m_ScriptCache != nullptr ? m_ScriptCache->executionOrder : 0;
}

int SerializableManagedRef::GetScriptStatus() const
{
    return m_ScriptCache != nullptr ? m_ScriptCache->kind : kScriptKindUnbuilt;
}

void SerializableManagedRef::SetScript(Object& owner, int32_t& instanceID, ScriptingObjectPtr existing)
{
    SetScriptResolved(owner, instanceID, existing, nullptr);
}

// instanceID is in and out: AcceptScriptChange may replace it, and the caller sees the final
// value. A non-null resolved is taken as the asset of the incoming ID without being checked
// against it.
void SerializableManagedRef::SetScriptResolved(Object& owner, int32_t& instanceID, ScriptingObjectPtr existing,
    MonoScript* resolved)
{
    // The same ID builds nothing: the current instance stays, and existing is not attached.
    if (instanceID == m_Script)
    {
        OnScriptUnchanged(owner);
        return;
    }
    // Resolved once (a load resolves every behaviour's script): the change is
    // judged on it and the instance built from it.
    const int32_t asked = instanceID;
    MonoScript* script = resolved != nullptr ? resolved : ResolvedScript(asked);
    // A refused script leaves the reference as it was: dropping the current
    // script would lose the owner's instance for a change that never happened.
    if (!AcceptScriptChange(owner, instanceID, script, existing))
        return;
    // The ID was swapped during acceptance, so the asset found for the old one no longer fits. If
    // 120 was asked for and came back as 340, the script is resolved again from 340.
    if (instanceID != asked)
        script = ResolvedScript(instanceID);
    // Stored before the rebuild, because the warnings raised there look up the class name through
    // m_Script and should name the new script.
    m_Script = instanceID;
    ScriptingClassPtr klass = script != nullptr ? script->GetScriptClass() : nullptr;
    RebuildInstance(owner, klass, existing, script);
}

void SerializableManagedRef::SetScriptByClass(Object& owner, ScriptingClassPtr klass, ScriptingObjectPtr existing)
{
    // A null class does not clear the script; it is handled as no change.
    if (klass == nullptr)
    {
        OnScriptUnchanged(owner);
        return;
    }
    if (MonoScript* script = FindInstantiableScriptForClass(klass))
    {
        int32_t id = script->GetInstanceID();
        SetScript(owner, id, existing);
        return;
    }
    // No usable asset stands for the class, so m_Script keeps its value and the rebuild gets the
    // class itself, along with whatever asset m_Script resolves to.
    RebuildInstance(owner, klass, existing, ResolvedScript(m_Script));
}

void SerializableManagedRef::SetScriptFrom(Object& owner, const SerializableManagedRef& source)
{
    if (source.m_Script != 0)
    {
        // A copy, since SetScript may rewrite the ID it is given and the source must stay as it
        // is.
        int32_t id = source.m_Script;
        SetScript(owner, id, nullptr);
        return;
    }
    SetScriptByClass(owner, source.GetScriptClass(), nullptr);
}

MonoScript* SerializableManagedRef::FindInstantiableScriptForClass(ScriptingClassPtr klass)
{
    if (klass == nullptr)
    {
        ErrorString("Instance couldn't be created because type was null.");
        return nullptr;
    }
    // The first loaded script asset of the class, in instance-ID order.
    dynamic_array<Object*> scripts(kMemTempAlloc);
    Object::CollectObjectsOfType(MonoScript::GetTypeStatic(), scripts, true);
    MonoScript* script = nullptr;
    for (Object* object : scripts)
    {
        if (static_cast<MonoScript*>(object)->GetScriptClass() == klass)
        {
            script = static_cast<MonoScript*>(object);
            break;
        }
    }
    // No error here: a class without a script asset is an ordinary case, and SetScriptByClass goes
    // on with the class alone.
    if (script == nullptr)
        return nullptr;
    if (!CanInstantiate(script, klass))
        return nullptr;
    if (script->GetScriptClass() == nullptr)
    {
        ErrorStringMsg("Instance of %s couldn't be created. All script needs to successfully compile first!",
            ManagedClassName(klass));
        return nullptr;
    }
    return script;
}

ScriptingMethodPtr SerializableManagedRef::FindScriptMethod(Object& owner, const char* name) const
{
    if (IsInstanceNull(owner))
        return nullptr;
    ScriptingClassPtr klass = GetScriptClass();
    return klass != nullptr ? FindManagedMethodInClassHierarchy(klass, name, 1) : nullptr;
}

// False means that the method threw; the exception is logged against the owner's instance ID.
bool SerializableManagedRef::InvokeScriptMethod(Object& owner, ScriptingMethodPtr method)
{
    ScriptingInvocation invocation(GetInstance(owner), method);
    invocation.SetLogException(true, owner.GetInstanceID());
    System::Exception* exception = nullptr;
    invocation.Invoke(&exception);
    return exception == nullptr;
}

// True means that a method was found and invoked, even if it threw: the result of
// InvokeScriptMethod is not passed on.
bool SerializableManagedRef::CallScriptMethodByName(Object& owner, const char* name)
{
    ScriptingClassPtr klass = GetScriptClass();
    ScriptingMethodPtr method = klass != nullptr ? FindManagedMethodInClassHierarchy(klass, name, 4) : nullptr;
    if (method == nullptr)
        return false;
    InvokeScriptMethod(owner, method);
    return true;
}

void SerializableManagedRef::RebuildInstanceFor(Object& owner, ScriptingClassPtr klass, ScriptingObjectPtr existing,
    MonoScript* script)
{
    ReleaseInstance(owner);
    if (m_ScriptCache == nullptr)
    {
        // An asset decides over klass, for the class as well as the order. klass counts only when
        // there is no asset, and the order is then 0.
        ScriptingClassPtr cacheClass = script != nullptr ? script->GetScriptClass() : klass;
        const int32_t order = script != nullptr ? script->GetExecutionOrder() : 0;
        ScriptCache* cache = GetOrCreateScriptCache(cacheClass, &owner, order);
        SetScriptCache(cache);
    }
    if (m_ScriptCache == nullptr)
        return;
    // The cache is kept although no instance is made, so GetScriptStatus and GetScriptClass can
    // still tell what the script is.
    if (!IsStatusUsable(m_ScriptCache->kind))
    {
        SEDGE_LOG_POST(GetScriptErrorMessage(), kScriptingWarning, owner.GetInstanceID());
        return;
    }
    ScriptingClassPtr cacheClass = m_ScriptCache->klass;
    if (cacheClass == nullptr)
        return;
    // An instance made elsewhere is only attached; its constructor is not run from here.
    if (existing != nullptr)
    {
        AttachManagedWrapper(existing, &owner);
        return;
    }
    ScriptingObjectPtr instance = NewManagedObject(cacheClass);
    if (instance == nullptr)
    {
        SEDGE_LOG_POST(FormatText("The script '%s' could not be instantiated!", GetScriptFullClassName().c_str()),
            kScriptingWarning, owner.GetInstanceID());
        return;
    }
    // Attached before the constructor runs, so constructor code already finds the wrapper tied to
    // its native owner.
    AttachManagedWrapper(instance, &owner);
    System::Exception* exception = nullptr;
    if (ScriptingMethodPtr constructor = m_ScriptCache->constructor)
    {
        ScriptingInvocation invocation(instance, constructor);
        // The invocation's own logging is off because the exception is logged below with the
        // owner's ID; with both, it would be reported twice. An instance whose constructor threw
        // stays attached.
        invocation.SetLogException(false);
        invocation.Invoke(&exception);
        if (exception != nullptr)
            LogManagedException(exception, owner.GetInstanceID());
    }
}

// The transfer arrives as void*, so its type is lost on the way; each Transfer overload passes its
// own fixed slot number along with it. Without an instance nothing is transferred.
void SerializableManagedRef::TransferScriptObject(Object& owner, void* transfer, int slot)
{
    if (s_TransferScriptObject == nullptr || !HasInstance(owner))
        return;
    s_TransferScriptObject(owner, transfer, slot, GetInstance(owner), GetScriptClass(), m_ScriptCache);
}

void SerializableManagedRef::Transfer(Object& owner, SafeBinaryRead& transfer, bool withScriptReference)
{
    if (withScriptReference)
    {
        // An absent field keeps the current script.
        PPtr<MonoScript> script = PPtr<MonoScript>::FromInstanceID(m_Script);
        transfer.Transfer(script, "m_Script");
        // If m_Script is 50 and the field is absent, the ID is still 50 and SetScript ends in its
        // unchanged path, keeping the instance.
        int32_t id = script.GetInstanceID();
        SetScript(owner, id, nullptr);
        return;
    }
    if (!HasInstance(owner))
        return;
    // Field renames registered under the script class's name apply to its fields.
    const core::string className = GetScriptClassName();
    // className is a named local so that the text behind this pointer lasts through the field
    // transfer below.
    transfer.SetExpectedTypeName(className.c_str());
    TransferScriptObject(owner, &transfer, 5);
}

void SerializableManagedRef::Transfer(Object& owner, SequentialBinaryRead& transfer, bool withScriptReference)
{
    if (withScriptReference)
    {
        // The file's reader may have resolved the script before the read.
        int32_t id = 0;
        Object* known = transfer.TransferKnownPPtr(id);
        TakeReadScript(owner, id, known);
        return;
    }
    TransferScriptObject(owner, &transfer, 1);
}

// The cast below does no type test, so resolved must be a MonoScript or null; null makes
// SetScriptResolved look the script up by ID.
void SerializableManagedRef::TakeReadScript(Object& owner, int32_t& instanceID, Object* resolved)
{
    SetScriptResolved(owner, instanceID, nullptr, static_cast<MonoScript*>(resolved));
}

void SerializableManagedRef::Transfer(Object& owner, SequentialBinaryWrite& transfer, bool withScriptReference)
{
    if (withScriptReference)
    {
        // Made from the stored ID alone, so an owner whose instance could not be built still
        // writes its script reference.
        PPtr<MonoScript> script = PPtr<MonoScript>::FromInstanceID(m_Script);
        transfer.Transfer(script, "m_Script");
        return;
    }
    TransferScriptObject(owner, &transfer, 3);
}

void SerializableManagedRef::Transfer(Object& owner, TypeTreeBuilder& transfer, bool withScriptReference)
{
    if (withScriptReference)
    {
        PPtr<MonoScript> script = PPtr<MonoScript>::FromInstanceID(m_Script);
        transfer.Transfer(script, "m_Script");
        return;
    }
    // An owner without an instance adds no script fields to the tree.
    TransferScriptObject(owner, &transfer, 6);
}

void SerializableManagedRef::Transfer(Object& owner, InstanceIDRemapTransfer& transfer, bool withScriptReference)
{
    if (withScriptReference)
    {
        PPtr<MonoScript> script = PPtr<MonoScript>::FromInstanceID(m_Script);
        transfer.Transfer(script, "m_Script");
        // Only a pass that writes IDs back may change the script. An ID that maps to itself leaves
        // the instance alone; a different one, once accepted, leads to a rebuild.
        if (transfer.IsWritingBack())
        {
            int32_t id = script.GetInstanceID();
            SetScript(owner, id, nullptr);
        }
        return;
    }
    TransferScriptObject(owner, &transfer, 7);
}

// Null in two cases: the owner has no wrapper, or its wrapper no longer leads to a native object.
// In the second case GetInstance still returns that wrapper, so a non-null GetInstance does not
// prove a usable instance.
bool ObjectStoredSerializableManagedRef::IsInstanceNull(Object& owner) const
{
    ScriptingObjectPtr instance = owner.GetCachedScriptingObject();
    return instance == nullptr || NativeFromManaged(instance) == nullptr;
}

ScriptingObjectPtr ObjectStoredSerializableManagedRef::GetInstance(Object& owner) const
{
    return owner.GetCachedScriptingObject();
}

// The owner's wrapper slot is the only storage for the instance; ReleaseInstance passes null to
// empty it.
void ObjectStoredSerializableManagedRef::SetInstance(Object& owner, ScriptingObjectPtr instance)
{
    owner.SetScriptingWrapper(instance);
}
