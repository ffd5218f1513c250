/*
 * Queues requests for the advertising identifier and answers them before the requesting call
 * returns, despite the asynchronous names. A request joins its list, Refresh asks the two provider
 * functions, and the matching Serve method calls back everyone in that list with the stored
 * answer. Script delegates and native callbacks have separate lists, and m_NativeLock covers only
 * the native one.
 */
#include "Runtime/Misc/AdvertisingIdRequests.h"

#include <cstdlib>

#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Utilities/RuntimeStatic.h"

namespace
{
RuntimeStatic<AdvertisingIdRequests> s_AdvertisingIdRequests(kMemManager, 16, "Managers", "AdvertisingIdRequests");

core::string PlatformAdvertisingIdentifier()
{
    // The returned buffer belongs to this function and is freed once the string has been built
    // from it. Null becomes an empty string, and free accepts null.
    char* id = AdvertisingIdentifier();
    core::string result(id ? id : "", kMemString);
    std::free(id);
    return result;
}

AdvertisingIdentifierProvider s_IdentifierProvider = &PlatformAdvertisingIdentifier;
AdvertisingTrackingProvider s_TrackingProvider = &IsAdvertisingTrackingEnabled;
}

void SetAdvertisingIdentifierProviders(AdvertisingIdentifierProvider identifier, AdvertisingTrackingProvider tracking)
{
    // Null restores the platform default, so the pointers can be called without a check. An answer
    // already stored changes only at the next Refresh.
    s_IdentifierProvider = identifier ? identifier : &PlatformAdvertisingIdentifier;
    s_TrackingProvider = tracking ? tracking : &IsAdvertisingTrackingEnabled;
}

AdvertisingIdRequests::AdvertisingIdRequests(MemLabelId label)
    : m_Identifier(kMemString), m_TrackingEnabled(0), m_ErrorText(kMemString), m_ScriptCallbacks(label),
    m_NativeCallbacks(label)
{
}

AdvertisingIdRequests::~AdvertisingIdRequests()
{
    // Requests still waiting hold strong handles, which would keep their delegates alive if not
    // released. Native callbacks are borrowed pointers and are not deleted.
    for (ManagedObjectHandle& h : m_ScriptCallbacks)
        ManagedObjectHandle::Release(h);
}

void AdvertisingIdRequests::Refresh()
{
    const bool tracking = s_TrackingProvider();
    m_TrackingEnabled = tracking ? 1 : 0;
    // With tracking disabled no identifier is handed out.
    if (tracking)
        m_Identifier = s_IdentifierProvider();
    else
        m_Identifier.clear();
}

bool AdvertisingIdRequests::RequestAsync(ScriptingObjectPtr scriptDelegate)
{
    ManagedObjectHandle handle;
    ManagedObjectHandle::Acquire(handle, scriptDelegate, kManagedHandleStrong);
    m_ScriptCallbacks.push_back(handle);
    Refresh();
    ServeScriptCallbacks();
    return true;
}

void AdvertisingIdRequests::RequestNative(AdvertisingIdCallback* callback)
{
    {
        // The inner scope ends this lock before ServeNativeCallbacks takes the same mutex.
        Mutex::AutoLock lock(m_NativeLock);
        m_NativeCallbacks.push_back(callback);
    }
    Refresh();
    ServeNativeCallbacks();
}

void AdvertisingIdRequests::ServeScriptCallbacks()
{
    // Taken out first: a delegate may request again while it is called.
    dynamic_array<ManagedObjectHandle> pending(m_ScriptCallbacks.begin(), m_ScriptCallbacks.end(), kMemTempAlloc);
    // The handles now belong to pending, so each is released once, and a nested request finds an
    // empty list and serves only its own delegate.
    m_ScriptCallbacks.clear();
    for (ManagedObjectHandle& h : pending)
    {
        ScriptingObjectPtr target = h.Resolve();
        // A delegate that no longer resolves is skipped, but its handle is still released below.
        if (target != nullptr)
        {
            ScriptingInvocation invocation(target, "Invoke", 3);
            invocation.AddString(m_Identifier.c_str());
            invocation.AddBoolean(m_TrackingEnabled != 0);
            invocation.AddString(m_ErrorText.c_str());
            invocation.SetLogException(true, 0);
            System::Exception* exception = nullptr;
            // The exception is not examined here; the loop goes on to release the handle and call
            // the next delegate.
            invocation.Invoke(&exception);
        }
        ManagedObjectHandle::Release(h);
    }
}

void AdvertisingIdRequests::ServeNativeCallbacks()
{
    // One lock spans the calls and the clear, so a callback queued by another thread cannot be
    // removed uncalled.
    Mutex::AutoLock lock(m_NativeLock);
    for (AdvertisingIdCallback* cb : m_NativeCallbacks)
        cb->OnAdvertisingIdentifier(m_Identifier, m_TrackingEnabled != 0, m_ErrorText);
    m_NativeCallbacks.clear();
}

AdvertisingIdRequests& GetAdvertisingIdRequests()
{
    // The instance is created on first use, which must happen before it is dereferenced.
    if (!s_AdvertisingIdRequests.IsInitialized())
        s_AdvertisingIdRequests.Initialize();
    return *s_AdvertisingIdRequests;
}

bool Application_RequestAdvertisingIdentifierAsync(ScriptingObjectPtr scriptDelegate)
{
    return GetAdvertisingIdRequests().RequestAsync(scriptDelegate);
}
