/*
 * Exposes the native web request and its upload, download and certificate handlers to script code
 * as internal calls, and lets the script layer choose redirect targets. A script object keeps its
 * native pointer in its first field; instance calls read it back and raise a script exception when
 * it is null. The create calls hand a native object to the script side, and the matching release
 * call gives that reference back. Sending wraps the native operation in a script object that a
 * coroutine can wait on. The registrars bind the functions to script names, while the redirect
 * resolver is installed separately at the module's start.
 */
#include "Modules/SedgeWebRequest/SedgeWebRequestBindings.h"

#include <cstring>
#include <string>

#include "Modules/SedgeWebRequest/SedgeWebRequest.h"
#include "Modules/SedgeWebRequest/WebRequestHandlers.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
constexpr char kAssembly[] = "SedgeEngine.SedgeWebRequestModule.dll";

// A class of the module's assembly, also when the data folder's list of
// assemblies does not name it (the module's classes are always registered).
sr::Class* ModuleClass(const char* nameSpace, const char* name)
{
    // The engine's own lookup comes first; the runtime's image search is only the fallback, and
    // null means that neither knows the class.
    if (sr::Class* klass = FindManagedClass(kAssembly, nameSpace, name))
        return klass;
    const sr::Image* image = sr::FindImage(kAssembly);
    return image != nullptr ? sr::FindClass(image, nameSpace, name) : nullptr;
}

// The cast is unchecked, so T has to fit the script class the call is registered for. The raise
// does not return, which is why the dereference below it needs no further check.
template<class T>
T& NativeOrRaise(ScriptingObjectPtr self)
{
    void* native = FirstFieldPointer(self);
    if (native == nullptr)
        RaiseArgumentNullException("_sedge_self");
    return *static_cast<T*>(native);
}

// The explicit size keeps zero characters inside the text, and the returned copy outlives the
// marshalled buffer, which ends with this function.
std::string Text(System::String* text)
{
    MarshalledString marshalled(text);
    return std::string(marshalled.ToCore().c_str(), marshalled.ToCore().size());
}

SedgeWebRequest& Request(ScriptingObjectPtr self) { return NativeOrRaise<SedgeWebRequest>(self); }

// The one reference a new request starts with passes to the script side and comes back through
// SedgeWebRequest_Release.
void* SedgeWebRequest_Create() { return SedgeWebRequest::Create(); }
// The pointer field of the script object is not cleared here, so the script side has to clear it
// to make later calls raise instead of reaching a freed request.
void SedgeWebRequest_Release(ScriptingObjectPtr self) { Request(self).Release(); }

// The script operation takes over the creator's reference (its finalizer gives
// it back); the operation holds the script object until it has completed.
ScriptingObjectPtr SedgeWebRequest_BeginWebRequest(ScriptingObjectPtr self)
{
    SedgeWebRequest& request = Request(self);
    std::string error;
    SedgeWebRequestAsyncOperation* operation = request.BeginWebRequest(&error);
    if (operation == nullptr)
    {
        // An empty reason means the request was aborted before it was sent: the script then gets
        // null without an exception. A second send carries a reason and raises.
        if (!error.empty())
            RaiseInvalidOperationException("%s", error.c_str());
        return nullptr;
    }
    sr::Class* klass = ModuleClass("SedgeEngine.Networking", "SedgeWebRequestAsyncOperation");
    if (klass == nullptr)
        return nullptr; // the operation keeps its reference: nobody can wait on it
    ScriptingObjectPtr wrapper = NewManagedObject(klass);
    // The field holds an untyped pointer, so the operation is converted to its AsyncOperation base
    // first; code that reads the field as that base then gets the right address.
    SetFirstFieldPointer(wrapper, static_cast<AsyncOperation*>(operation));
    operation->SetScriptWrapper(wrapper);
    return wrapper;
}

// The setters below return the native error code as a number instead of raising, for example 31
// once the request is no longer modifiable.
void SedgeWebRequest_Abort(ScriptingObjectPtr self) { Request(self).Abort(); }
int32_t SedgeWebRequest_SetMethod(ScriptingObjectPtr self, int32_t method) { return int32_t(Request(self).SetMethod(uint32_t(method))); }
int32_t SedgeWebRequest_SetCustomMethod(ScriptingObjectPtr self, System::String* verb)
{
    // The request is looked up first, so a disposed script object raises before the verb is
    // converted.
    SedgeWebRequest& request = Request(self);
    return int32_t(request.SetCustomMethod(Text(verb)));
}
int32_t SedgeWebRequest_GetError(ScriptingObjectPtr self) { return int32_t(Request(self).GetError()); }
System::String* SedgeWebRequest_GetUrl(ScriptingObjectPtr self) { return ScriptingStringFromCStr(Request(self).GetUrl().c_str()); }
int32_t SedgeWebRequest_SetUrl(ScriptingObjectPtr self, System::String* url)
{
    SedgeWebRequest& request = Request(self);
    return int32_t(request.SetUrl(Text(url)));
}
int64_t SedgeWebRequest_get_responseCode(ScriptingObjectPtr self) { return Request(self).GetResponseCode(); }
float SedgeWebRequest_GetUploadProgress(ScriptingObjectPtr self) { return Request(self).GetUploadProgress(); }
float SedgeWebRequest_GetDownloadProgress(ScriptingObjectPtr self) { return Request(self).GetDownloadProgress(); }
bool SedgeWebRequest_IsExecuting(ScriptingObjectPtr self) { return Request(self).IsExecuting(); }
bool SedgeWebRequest_get_isModifiable(ScriptingObjectPtr self) { return Request(self).IsModifiable(); }
bool SedgeWebRequest_get_isDone(ScriptingObjectPtr self) { return Request(self).IsDone(); }
bool SedgeWebRequest_get_isNetworkError(ScriptingObjectPtr self) { return Request(self).IsNetworkError(); }
bool SedgeWebRequest_get_isHttpError(ScriptingObjectPtr self) { return Request(self).IsHttpError(); }
int32_t SedgeWebRequest_SetChunked(ScriptingObjectPtr self, bool chunked) { return int32_t(Request(self).SetChunked(chunked)); }
int32_t SedgeWebRequest_InternalSetRequestHeader(ScriptingObjectPtr self, System::String* name, System::String* value)
{
    SedgeWebRequest& request = Request(self);
    return int32_t(request.SetRequestHeaderChecked(Text(name), Text(value)));
}
int32_t SedgeWebRequest_SetUploadHandler(ScriptingObjectPtr self, ScriptingObjectPtr handler)
{
    SedgeWebRequest& request = Request(self);
    // A handler without a native object is passed on as null rather than raised, unlike a missing
    // request.
    return int32_t(request.SetUploadHandler(static_cast<UploadHandler*>(FirstFieldPointer(handler))));
}
int32_t SedgeWebRequest_SetDownloadHandler(ScriptingObjectPtr self, ScriptingObjectPtr handler)
{
    SedgeWebRequest& request = Request(self);
    return int32_t(request.SetDownloadHandler(static_cast<DownloadHandler*>(FirstFieldPointer(handler))));
}
System::String* SedgeWebRequest_GetWebErrorString(int32_t code) { return ScriptingStringFromCStr(GetWebErrorString(uint32_t(code))); }
System::String* SedgeWebRequest_GetHTTPStatusString(int64_t code) { return ScriptingStringFromCStr(GetHTTPStatusString(code)); }

// The script object lets go: its binding ends, then its reference.
void DownloadHandler_Release(ScriptingObjectPtr self)
{
    DownloadHandler& handler = NativeOrRaise<DownloadHandler>(self);
    // This has to come before Release, which may free the handler; nothing may touch the handler
    // after that.
    handler.OnManagedObjectReleased();
    handler.Release();
}
System::String* DownloadHandler_GetContentType(ScriptingObjectPtr self)
{
    return ScriptingStringFromCStr(NativeOrRaise<DownloadHandler>(self).GetContentType().c_str());
}

// A copy taken under the buffer's lock: a read while the body still arrives
// sees the bytes so far, never a buffer being moved.
sr::Array<uint8_t>* DownloadHandler_InternalGetByteArray(ScriptingObjectPtr handler)
{
    // Read without NativeOrRaise because a destroyed handler reports a null reference with its own
    // message here, not a null argument.
    auto* native = static_cast<DownloadHandler*>(FirstFieldPointer(handler));
    if (native == nullptr)
        RaiseNullReferenceException("DownloadHandler has already been destroyed");
    // Only the buffering handler keeps bytes that can be read back; another kind of handler gives
    // an empty array, not null.
    auto* buffer = dynamic_cast<DownloadHandlerBuffer*>(native);
    if (buffer == nullptr)
        return sr::Array<uint8_t>::New(0);
    sr::Array<uint8_t>* array = nullptr;
    // The callback has to run before ReadData returns, since it fills a local captured by
    // reference. The array is allocated inside it because the size is only fixed while the buffer
    // is locked.
    buffer->ReadData([&array](const uint8_t* data, size_t size) {
        array = sr::Array<uint8_t>::New(intptr_t(size));
        // An empty buffer may come with a null data pointer, which memcpy must not be given even
        // for zero bytes.
        if (size != 0)
            std::memcpy(array->data(), data, size);
    });
    return array;
}

void* DownloadHandlerBuffer_Create(ScriptingObjectPtr)
{
    DownloadHandlerBuffer* handler = new DownloadHandlerBuffer();
    // Marks the handler as bound to a script object; DownloadHandler_Release ends that binding
    // before it drops the reference.
    handler->OnManagedObjectAttached();
    return handler;
}

void UploadHandler_Release(ScriptingObjectPtr self)
{
    UploadHandler& handler = NativeOrRaise<UploadHandler>(self);
    handler.OnManagedObjectReleased();
    handler.Release();
}
void* UploadHandlerRaw_Create(ScriptingObjectPtr, sr::Array<uint8_t>* data)
{
    // A null array and an array of length 0 are treated alike: both make a handler with a null
    // pointer and size 0.
    const bool empty = data == nullptr || data->get_Length() == 0;
    UploadHandlerRaw* handler = new UploadHandlerRaw(empty ? nullptr : data->data(), empty ? 0 : size_t(data->get_Length()));
    handler->OnManagedObjectAttached();
    return handler;
}
void UploadHandlerRaw_InternalSetContentType(ScriptingObjectPtr self, System::String* type)
{
    UploadHandler& handler = NativeOrRaise<UploadHandler>(self);
    handler.SetContentType(Text(type));
}
// Nothing in this system makes a native certificate handler.
void CertificateHandler_Release(ScriptingObjectPtr self) { (void)NativeOrRaise<CertificateHandler>(self); }

// The script layer's redirect target; a script failure is logged and leaves no
// target, which ends the request.
std::string ScriptRedirectTo(const std::string& url, const std::string& location)
{
    // Without a running script runtime the native resolver answers, so a redirect can still be
    // followed. It is also the fallback when the script class or its two-argument method is not
    // found.
    if (!sr::IsInitialized())
        return SedgeWebRequest::ResolveRedirect(url, location);
    // The calling thread has to be attached before the class lookup and the invocation below touch
    // the script runtime.
    sr::ThreadAttachScope attach;
    sr::Class* utils = ModuleClass("SedgeEngineInternal", "WebRequestUtils");
    const sr::Method* method = utils != nullptr ? sr::FindMethod(utils, "RedirectTo", 2) : nullptr;
    if (method == nullptr)
        return SedgeWebRequest::ResolveRedirect(url, location);
    ScriptingInvocation invocation(method);
    invocation.AddCString(url.c_str());
    invocation.AddCString(location.c_str());
    System::Exception* exception = nullptr;
    ScriptingObjectPtr result = invocation.Invoke(&exception);
    if (exception != nullptr)
    {
        LogManagedException(exception, 0, "SedgeWebRequest redirect failed: ");
        return std::string();
    }
    // A null result becomes an empty string, which ends the request just as a script exception
    // does.
    return result != nullptr ? Text(static_cast<System::String*>(result)) : std::string();
}
}

// The module's internal calls, one registrar per script class, called in the
// build's registration order (RegisterBuildInternalCalls).
void RegisterBindings_SedgeEngine_Networking_CertificateHandler()
{
    // The text has to match the script class's full name and method exactly, as it is the key
    // under which the call is registered.
    AddInternalCall("SedgeEngine.Networking.CertificateHandler::Release", &CertificateHandler_Release);
}

void RegisterBindings_SedgeEngine_Networking_DownloadHandler()
{
    AddInternalCall("SedgeEngine.Networking.DownloadHandler::Release", &DownloadHandler_Release);
    AddInternalCall("SedgeEngine.Networking.DownloadHandler::GetContentType", &DownloadHandler_GetContentType);
    AddInternalCall("SedgeEngine.Networking.DownloadHandler::InternalGetByteArray", &DownloadHandler_InternalGetByteArray);
}

void RegisterBindings_SedgeEngine_Networking_DownloadHandlerBuffer()
{
    AddInternalCall("SedgeEngine.Networking.DownloadHandlerBuffer::Create", &DownloadHandlerBuffer_Create);
}

void RegisterBindings_SedgeEngine_Networking_SedgeWebRequest()
{
// The name is used twice, as text and as a function suffix: get_isDone registers
// "SedgeEngine.Networking.SedgeWebRequest::get_isDone" with SedgeWebRequest_get_isDone. A new call
// therefore needs a function named in that pattern.
#define SEDGE_REQUEST_CALL(name) AddInternalCall("SedgeEngine.Networking.SedgeWebRequest::" #name, &SedgeWebRequest_##name)
    SEDGE_REQUEST_CALL(Create);
    SEDGE_REQUEST_CALL(Release);
    SEDGE_REQUEST_CALL(BeginWebRequest);
    SEDGE_REQUEST_CALL(Abort);
    SEDGE_REQUEST_CALL(SetMethod);
    SEDGE_REQUEST_CALL(SetCustomMethod);
    SEDGE_REQUEST_CALL(GetError);
    SEDGE_REQUEST_CALL(GetUrl);
    SEDGE_REQUEST_CALL(SetUrl);
    SEDGE_REQUEST_CALL(get_responseCode);
    SEDGE_REQUEST_CALL(GetUploadProgress);
    SEDGE_REQUEST_CALL(GetDownloadProgress);
    SEDGE_REQUEST_CALL(IsExecuting);
    SEDGE_REQUEST_CALL(get_isModifiable);
    SEDGE_REQUEST_CALL(get_isDone);
    SEDGE_REQUEST_CALL(get_isNetworkError);
    SEDGE_REQUEST_CALL(get_isHttpError);
    SEDGE_REQUEST_CALL(SetChunked);
    SEDGE_REQUEST_CALL(InternalSetRequestHeader);
    SEDGE_REQUEST_CALL(SetUploadHandler);
    SEDGE_REQUEST_CALL(SetDownloadHandler);
    // These last two are static on the script side: their functions take a code and no script
    // object.
    SEDGE_REQUEST_CALL(GetWebErrorString);
    SEDGE_REQUEST_CALL(GetHTTPStatusString);
#undef SEDGE_REQUEST_CALL
}

void RegisterBindings_SedgeEngine_Networking_UploadHandler()
{
    AddInternalCall("SedgeEngine.Networking.UploadHandler::Release", &UploadHandler_Release);
}

void RegisterBindings_SedgeEngine_Networking_UploadHandlerRaw()
{
    AddInternalCall("SedgeEngine.Networking.UploadHandlerRaw::Create", &UploadHandlerRaw_Create);
    AddInternalCall("SedgeEngine.Networking.UploadHandlerRaw::InternalSetContentType", &UploadHandlerRaw_InternalSetContentType);
}

// Can run before the script runtime is up, because ScriptRedirectTo checks for the runtime on each
// call.
void RegisterSedgeWebRequestBindings()
{
    // The internal calls are the build list's (registered before any script runs).
    SedgeWebRequest::SetRedirectResolver(&ScriptRedirectTo);
}
