/*
 * Wraps the engine's native web requests and their handlers for scripts, and turns loosely written
 * URLs into the form the native request is given. A request creates its native side first, then
 * takes its URL, method and handlers through setters that raise once it can no longer be modified
 * or when the engine refuses the value. Send starts it, and disposing it releases the handlers it
 * owns before its own native object. Downloaded bytes become text through the charset named in the
 * content type. URL text passes through WebRequestUtils on its way in, and redirect targets are
 * resolved there too.
 */
#include "ScriptAPI/SedgeWebRequestModule/SedgeWebRequest.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <regex>
#include <string>
#include <vector>

#include "Platform/ScriptRuntime/System/UriReference.h"
#include "ScriptAPI/CoreModule/Debug.h"

namespace SedgeEngine::Networking
{
namespace
{
using System::String;
using Bytes = sr::Array<uint8_t>;

#define SEDGE_WR_CALL(name) "SedgeEngine.Networking.SedgeWebRequest::" name
// Takes no object, unlike the instance calls below: the caller has to store the returned pointer
// in m_Ptr itself.
sr::InternalCall<void* (*)()> s_Create(SEDGE_WR_CALL("Create()"));
sr::InternalCall<void (*)(ScriptObjectPtr)> s_Release(SEDGE_WR_CALL("Release()"));
sr::InternalCall<ScriptObjectPtr (*)(ScriptObjectPtr)> s_BeginWebRequest(SEDGE_WR_CALL("BeginWebRequest()"));
sr::InternalCall<void (*)(ScriptObjectPtr)> s_Abort(SEDGE_WR_CALL("Abort()"));
// The number is a position in the verb table of set_method; other verbs go through
// s_SetCustomMethod as text.
sr::InternalCall<int32_t (*)(ScriptObjectPtr, int32_t)> s_SetMethod(SEDGE_WR_CALL("SetMethod(System.Int32)"));
sr::InternalCall<int32_t (*)(ScriptObjectPtr, String*)> s_SetCustomMethod(SEDGE_WR_CALL("SetCustomMethod(System.String)"));
sr::InternalCall<int32_t (*)(ScriptObjectPtr)> s_GetError(SEDGE_WR_CALL("GetError()"));
sr::InternalCall<String* (*)(ScriptObjectPtr)> s_GetUrl(SEDGE_WR_CALL("GetUrl()"));
sr::InternalCall<int32_t (*)(ScriptObjectPtr, String*)> s_SetUrl(SEDGE_WR_CALL("SetUrl(System.String)"));
sr::InternalCall<int64_t (*)(ScriptObjectPtr)> s_GetResponseCode(SEDGE_WR_CALL("get_responseCode()"));
sr::InternalCall<float (*)(ScriptObjectPtr)> s_GetUploadProgress(SEDGE_WR_CALL("GetUploadProgress()"));
sr::InternalCall<float (*)(ScriptObjectPtr)> s_GetDownloadProgress(SEDGE_WR_CALL("GetDownloadProgress()"));
sr::InternalCall<bool (*)(ScriptObjectPtr)> s_IsExecuting(SEDGE_WR_CALL("IsExecuting()"));
sr::InternalCall<bool (*)(ScriptObjectPtr)> s_IsModifiable(SEDGE_WR_CALL("get_isModifiable()"));
sr::InternalCall<bool (*)(ScriptObjectPtr)> s_IsDone(SEDGE_WR_CALL("get_isDone()"));
sr::InternalCall<bool (*)(ScriptObjectPtr)> s_IsNetworkError(SEDGE_WR_CALL("get_isNetworkError()"));
sr::InternalCall<bool (*)(ScriptObjectPtr)> s_IsHttpError(SEDGE_WR_CALL("get_isHttpError()"));
sr::InternalCall<int32_t (*)(ScriptObjectPtr, bool)> s_SetChunked(SEDGE_WR_CALL("SetChunked(System.Boolean)"));
sr::InternalCall<int32_t (*)(ScriptObjectPtr, String*, String*)> s_SetRequestHeader(
    SEDGE_WR_CALL("InternalSetRequestHeader(System.String,System.String)"));
sr::InternalCall<int32_t (*)(ScriptObjectPtr, ScriptObjectPtr)> s_SetUploadHandler(
    SEDGE_WR_CALL("SetUploadHandler(SedgeEngine.Networking.UploadHandler)"));
sr::InternalCall<int32_t (*)(ScriptObjectPtr, ScriptObjectPtr)> s_SetDownloadHandler(
    SEDGE_WR_CALL("SetDownloadHandler(SedgeEngine.Networking.DownloadHandler)"));
sr::InternalCall<String* (*)(int32_t)> s_GetWebErrorString(SEDGE_WR_CALL("GetWebErrorString(System.Int32)"));
sr::InternalCall<String* (*)(int64_t)> s_GetHTTPStatusString(SEDGE_WR_CALL("GetHTTPStatusString(System.Int64)"));
#undef SEDGE_WR_CALL
sr::InternalCall<void (*)(ScriptObjectPtr)> s_DownloadRelease("SedgeEngine.Networking.DownloadHandler::Release()");
sr::InternalCall<String* (*)(ScriptObjectPtr)> s_GetContentType("SedgeEngine.Networking.DownloadHandler::GetContentType()");
sr::InternalCall<Bytes* (*)(ScriptObjectPtr)> s_InternalGetByteArray(
    "SedgeEngine.Networking.DownloadHandler::InternalGetByteArray(SedgeEngine.Networking.DownloadHandler)");
sr::InternalCall<void* (*)(ScriptObjectPtr)> s_DownloadBufferCreate(
    "SedgeEngine.Networking.DownloadHandlerBuffer::Create(SedgeEngine.Networking.DownloadHandlerBuffer)");
sr::InternalCall<void (*)(ScriptObjectPtr)> s_UploadRelease("SedgeEngine.Networking.UploadHandler::Release()");
sr::InternalCall<void* (*)(ScriptObjectPtr, Bytes*)> s_UploadRawCreate(
    "SedgeEngine.Networking.UploadHandlerRaw::Create(SedgeEngine.Networking.UploadHandlerRaw,System.Byte[])");
sr::InternalCall<void (*)(ScriptObjectPtr, String*)> s_UploadSetContentType(
    "SedgeEngine.Networking.UploadHandlerRaw::InternalSetContentType(System.String)");
sr::InternalCall<void (*)(ScriptObjectPtr)> s_CertificateRelease("SedgeEngine.Networking.CertificateHandler::Release()");

// The modifiable check of every setter, then the native code's refusal as the exception's text.
void CheckModifiable(SedgeWebRequest* request, const char* message)
{
    // The engine is asked each time, so the check follows the native request's state and not a
    // copy kept here.
    if (!request->get_isModifiable())
        sr::Raise<System::InvalidOperationException>(message);
}

// Turns a native error code into an exception. Zero is success, and every setter that can be
// refused passes its result through here.
void CheckResult(int32_t error)
{
    if (error == 0)
        return;
    String* text = SedgeWebRequest::GetWebErrorString(error);
    // The engine may have no text for a code, so the exception still gets a message of its own.
    sr::Raise(sr::New<System::InvalidOperationException>(text != nullptr ? text : sr::Str("Unknown Error")));
}

std::string Lower(std::string text)
{
    // std::tolower is undefined for negative arguments, which a signed char holding a byte of 0x80
    // or more would be; hence the cast.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Here drop is a set of characters to strip from both ends, not a piece of text to match.
std::string Trim(const std::string& text, const char* drop)
{
    const size_t start = text.find_first_not_of(drop);
    // Nothing is left when all characters are in the set. Without this test, substr would be given
    // npos and throw.
    if (start == std::string::npos)
        return std::string();
    // For " ab " the first kept index is 1 and the last is 2, so 2 - 1 + 1 = 2 characters are
    // taken.
    return text.substr(start, text.find_last_not_of(drop) - start + 1);
}

// Bytes in `charset` as UTF-8, through iconv; invalid sequences become U+FFFD.
std::string ToUtf8(const uint8_t* data, size_t size, const std::string& charset)
{
    std::string in(reinterpret_cast<const char*>(data), size);
    // Bytes already declared as UTF-8 are returned as they came, without a pass through iconv.
    if (charset == "utf-8")
        return in;
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    // An unknown charset leaves the bytes unchanged. PickTextEncoding has tried the name
    // beforehand, so its answers are not expected to end here.
    if (cd == iconv_t(-1))
        return in;
    std::string out;
    char* source = in.data();
    size_t left = in.size();
    std::vector<char> buffer(4096);
    // Each iconv call moves source and left past what it consumed, so every round continues where
    // the last one stopped.
    while (left > 0)
    {
        char* target = buffer.data();
        size_t room = buffer.size();
        const size_t result = iconv(cd, &source, &left, &target, &room);
        // Appended before the result is examined, because iconv may have written good output ahead
        // of the point where it stopped.
        out.append(buffer.data(), size_t(target - buffer.data()));
        // E2BIG only means that the buffer is full, and the next round starts with an empty one.
        // For other errors one input byte is skipped and a replacement character written, which
        // also ends the loop when the input stops in the middle of a character.
        if (result == size_t(-1) && errno != E2BIG)
        {
            out += "\xEF\xBF\xBD";
            ++source;
            --left;
        }
    }
    iconv_close(cd);
    return out;
}
}

// --- Handlers -------------------------------------------------------------------

String* DownloadHandler::GetContentType() { return s_GetContentType()(this); }

// Finds the charset in the content type and returns a name that iconv can open, or "utf-8" when
// there is none. For text/html; charset="ISO-8859-1"; x=1 the part after the equals sign loses its
// leading quote, is cut at the semicolon, loses its trailing quote and ends as iso-8859-1.
String* DownloadHandler::PickTextEncoding()
{
    String* type = GetContentType();
    if (String::IsNullOrEmpty(type))
        return sr::Str("utf-8");
    const std::string text = sr::ToUtf8(type);
    // The search is in a lowered copy but the position is used on the original. Lower works byte
    // by byte, so both have the same length.
    const size_t name = Lower(text).find("charset");
    if (name == std::string::npos)
        return sr::Str("utf-8");
    // Searching from the charset name onwards keeps an equals sign of an earlier parameter from
    // being taken.
    const size_t equals = text.find('=', name);
    if (equals == std::string::npos)
        return sr::Str("utf-8");
    std::string charset = Trim(text.substr(equals + 1), " \t\r\n");
    charset = Trim(charset, "'\"");
    charset = Lower(Trim(charset.substr(0, charset.find(';')), " \t'\""));
    // Brought to the one spelling that the test below and ToUtf8 compare with.
    if (charset == "utf8")
        charset = "utf-8";
    if (charset != "utf-8")
    {
        // A trial opening to learn whether iconv knows the name. An empty name is refused without
        // asking, since iconv implementations can take it as the locale's charset.
        iconv_t cd = charset.empty() ? iconv_t(-1) : iconv_open("UTF-8", charset.c_str());
        if (cd == iconv_t(-1))
        {
            SedgeEngine::Debug::LogWarning(
                sr::Str(("Unsupported encoding '" + charset + "' in the content type; the text is read as UTF-8").c_str()));
            return sr::Str("utf-8");
        }
        // Only the name is returned; ToUtf8 opens a descriptor of its own for the conversion.
        iconv_close(cd);
    }
    return sr::Str(charset.c_str());
}

String* DownloadHandler::DecodeText()
{
    Bytes* bytes = CopyData();
    // No data gives an empty string, not null, and the content type is not looked at.
    if (bytes == nullptr || bytes->get_Length() == 0)
        return sr::EmptyString();
    const std::string text = ToUtf8(bytes->data(), size_t(bytes->get_Length()), sr::ToUtf8(PickTextEncoding()));
    // The size is passed along, so the text's end does not depend on a terminator.
    return sr::NewStringFromUtf8(text.data(), text.size());
}

void DownloadHandler::Dispose()
{
    if (m_Ptr != nullptr)
    {
        s_DownloadRelease()(this);
        // Cleared after the release, because that call is given only the object and not the
        // pointer. The null then makes a second Dispose skip the native side.
        m_Ptr = nullptr;
    }
    sr::SuppressFinalize(this);
}

void DownloadHandler::Finalize()
{
    // Covers handlers that were never disposed; after a Dispose the pointer is null and only the
    // base finalizer is left to run.
    if (m_Ptr != nullptr)
    {
        s_DownloadRelease()(this);
        m_Ptr = nullptr;
    }
    System::Object::Finalize();
}

DownloadHandlerBuffer::DownloadHandlerBuffer() { m_Ptr = s_DownloadBufferCreate()(this); }

Bytes* DownloadHandlerBuffer::CopyData() { return s_InternalGetByteArray()(this); }

void UploadHandler::Dispose()
{
    if (m_Ptr != nullptr)
    {
        s_UploadRelease()(this);
        // The upload handlers follow the same order as the download ones: release through the
        // object, then clear the pointer.
        m_Ptr = nullptr;
    }
    sr::SuppressFinalize(this);
}

void UploadHandler::Finalize()
{
    if (m_Ptr != nullptr)
    {
        s_UploadRelease()(this);
        m_Ptr = nullptr;
    }
    System::Object::Finalize();
}

UploadHandlerRaw::UploadHandlerRaw(Bytes* data)
{
    // Null and empty differ here: an empty array raises, while null is passed to the engine as no
    // payload. AttachFormBody relies on this for forms without a body.
    if (data != nullptr && data->get_Length() == 0)
        sr::Raise<System::ArgumentException>("Cannot create a data handler without payload data");
    m_Ptr = s_UploadRawCreate()(this, data);
}

void UploadHandlerRaw::SetContentType(String* value) { s_UploadSetContentType()(this, value); }

void CertificateHandler::Dispose()
{
    if (m_Ptr != nullptr)
    {
        s_CertificateRelease()(this);
        m_Ptr = nullptr;
    }
    sr::SuppressFinalize(this);
}

void CertificateHandler::Finalize()
{
    if (m_Ptr != nullptr)
    {
        s_CertificateRelease()(this);
        m_Ptr = nullptr;
    }
    System::Object::Finalize();
}

// --- The request ----------------------------------------------------------------

void SedgeWebRequest::InternalSetDefaults()
{
    // Must come before any setter runs, since the setters call into the native request.
    m_Ptr = s_Create()();
    // By default the request disposes of its handlers along with itself. Clear a flag to keep that
    // handler usable after the request is gone.
    ownsCertificateHandler = true;
    ownsDownloadHandler = true;
    ownsUploadHandler = true;
}

SedgeWebRequest::SedgeWebRequest(String* url)
{
    InternalSetDefaults();
    // Goes through the checked setter, so a URL that cannot be parsed raises from the constructor.
    set_url(url);
}

SedgeWebRequest::SedgeWebRequest(String* url, String* method) : SedgeWebRequest(url) { set_method(method); }

// The delegated constructors run first, so the native request, the URL and the method are in place
// before the handlers are attached.
SedgeWebRequest::SedgeWebRequest(String* url, String* method, DownloadHandler* downloadHandler, UploadHandler* uploadHandler)
    : SedgeWebRequest(url, method)
{
    set_downloadHandler(downloadHandler);
    set_uploadHandler(uploadHandler);
}

SedgeWebRequest* SedgeWebRequest::Get(String* uri)
{
    return sr::New<SedgeWebRequest>(uri, sr::Str(kHttpVerbGET), sr::New<DownloadHandlerBuffer>(), nullptr);
}

// An empty bodyData raises ArgumentException from UploadHandlerRaw. The arguments are evaluated
// first, so no request has been created by then.
SedgeWebRequest* SedgeWebRequest::Put(String* uri, Bytes* bodyData)
{
    return sr::New<SedgeWebRequest>(uri, sr::Str(kHttpVerbPUT), sr::New<DownloadHandlerBuffer>(), sr::New<UploadHandlerRaw>(bodyData));
}

SedgeWebRequest* SedgeWebRequest::Post(String* uri, SedgeEngine::WebForm* formData)
{
    SedgeWebRequest* request = sr::New<SedgeWebRequest>(uri, sr::Str(kHttpVerbPOST));
    AttachFormBody(request, formData);
    return request;
}

// Gives a request its form body, a buffer for the answer and the form's headers. It uses the
// checked setters, so the request must not have been sent yet.
void AttachFormBody(SedgeWebRequest* request, SedgeEngine::WebForm* form)
{
    // Stays null for a missing form and for a form with an empty body, because UploadHandlerRaw
    // refuses a zero-length array.
    Bytes* body = nullptr;
    if (form != nullptr)
    {
        body = form->BuildBody();
        if (body->get_Length() == 0)
            body = nullptr;
    }
    request->set_uploadHandler(sr::New<UploadHandlerRaw>(body));
    request->set_downloadHandler(sr::New<DownloadHandlerBuffer>());
    if (form == nullptr)
        return;
    auto* headers = form->BuildHeaders();
    using Entry = System::Collections::Generic::DictionaryEntry<String*, String*>;
    for (int32_t i = 0; i < headers->_count; ++i)
    {
        const Entry& entry = headers->_entries->data()[i];
        // Slots freed by removals are still within the count; a next below -1 marks them, and they
        // hold no header.
        if (entry.next < -1)
            continue;
        request->SetRequestHeaderValue(entry.key, entry.value);
    }
}

String* SedgeWebRequest::get_url() { return s_GetUrl()(this); }

void SedgeWebRequest::set_url(String* value)
{
    // Normalizing comes before the modifiable check, so a malformed URL raises FormatException
    // even on a request already sent. Null or empty text becomes an empty string, and the engine
    // decides whether to take it.
    String* normalized = SedgeEngineInternal::WebRequestUtils::NormalizeUrl(value);
    CheckModifiable(this, "URL cannot be set after the request has been sent");
    CheckResult(s_SetUrl()(this, normalized));
}

// Upper-cases the verb before matching, so "get" is sent as GET, number 0, while "patch" matches
// nothing and goes out as the custom verb PATCH.
void SedgeWebRequest::set_method(String* value)
{
    if (String::IsNullOrEmpty(value))
        sr::Raise<System::ArgumentException>("Cannot set a SedgeWebRequest's method to an empty or null string");
    CheckModifiable(this, "Method cannot be set after the request has been sent");
    String* verb = value->ToUpperInvariant();
    const std::string text = sr::ToUtf8(verb);
    // The position is the number the engine receives: GET 0, POST 1, PUT 2, HEAD 3. Reordering
    // this list would send the wrong verb.
    const char* const verbs[] = {kHttpVerbGET, kHttpVerbPOST, kHttpVerbPUT, kHttpVerbHEAD};
    for (int32_t i = 0; i < 4; ++i)
        if (text == verbs[i])
        {
            CheckResult(s_SetMethod()(this, i));
            return;
        }
    CheckResult(s_SetCustomMethod()(this, verb));
}

void SedgeWebRequest::set_downloadHandler(DownloadHandler* value)
{
    CheckModifiable(this, "Cannot modify the download handler after the request has been sent");
    CheckResult(s_SetDownloadHandler()(this, value));
    // Stored only after the engine has accepted the handler, so a refusal leaves the earlier
    // reference in place. A handler replaced here is not disposed of; releasing it is left to its
    // holder or its finalizer.
    m_DownloadHandler = value;
}

void SedgeWebRequest::set_uploadHandler(UploadHandler* value)
{
    CheckModifiable(this, "Cannot modify the upload handler after the request has been sent");
    CheckResult(s_SetUploadHandler()(this, value));
    // As with the download handler, the reference changes only once the engine has agreed.
    m_UploadHandler = value;
}

void SedgeWebRequest::set_chunked(bool value)
{
    CheckModifiable(this, "Cannot set chunked transfer encoding after the request has been sent");
    CheckResult(s_SetChunked()(this, value));
}

void SedgeWebRequest::SetRequestHeaderValue(String* name, String* value)
{
    if (String::IsNullOrEmpty(name))
        sr::Raise<System::ArgumentException>("Cannot set a request header with a null or empty name");
    // Only null is refused; an empty value is passed on, and the engine has the last word.
    if (value == nullptr)
        sr::Raise<System::ArgumentException>("Cannot set a request header with a null value");
    CheckModifiable(this, "Cannot set request headers after the request has been sent");
    CheckResult(s_SetRequestHeader()(this, name, value));
}

SedgeWebRequestAsyncOperation* SedgeWebRequest::Send()
{
    auto* operation = static_cast<SedgeWebRequestAsyncOperation*>(s_BeginWebRequest()(this));
    // The engine may return no operation, and the caller then gets null. Otherwise the link lets
    // code that holds only the operation reach its request.
    if (operation != nullptr)
        operation->m_webRequest = this;
    return operation;
}

void SedgeWebRequest::Abort() { s_Abort()(this); }
bool SedgeWebRequest::get_isModifiable() { return s_IsModifiable()(this); }
bool SedgeWebRequest::get_isDone() { return s_IsDone()(this); }
bool SedgeWebRequest::get_isNetworkError() { return s_IsNetworkError()(this); }
bool SedgeWebRequest::get_isHttpError() { return s_IsHttpError()(this); }
int64_t SedgeWebRequest::get_responseCode() { return s_GetResponseCode()(this); }
bool SedgeWebRequest::IsExecuting() { return s_IsExecuting()(this); }

// A network error takes precedence, with the engine's text for its code. An HTTP error is written
// as a status line, such as "HTTP/1.1 404 " followed by the engine's text for 404; the version in
// it is fixed text. With neither, the result is null.
String* SedgeWebRequest::get_error()
{
    if (get_isNetworkError())
        return GetWebErrorString(s_GetError()(this));
    if (!get_isHttpError())
        return nullptr;
    const int64_t code = get_responseCode();
    return sr::Str(("HTTP/1.1 " + std::to_string(code) + " " + sr::ToUtf8(GetHTTPStatusString(code))).c_str());
}

float SedgeWebRequest::get_downloadProgress()
{
    // A request that is neither running nor done has not started, and -1 tells that apart from a
    // progress of 0.
    if (!IsExecuting() && !get_isDone())
        return -1.0f;
    return s_GetDownloadProgress()(this);
}

float SedgeWebRequest::get_uploadProgress()
{
    if (!IsExecuting() && !get_isDone())
        return -1.0f;
    return s_GetUploadProgress()(this);
}

String* SedgeWebRequest::DecodeUrlEscapes(String* s, System::Text::Encoding* e)
{
    // Text with nothing to decode comes back as the same object, and the encoding is not used at
    // all.
    if (s == nullptr || (s->IndexOf(u'%') < 0 && s->IndexOf(u'+') < 0))
        return s;
    // Decoding works on bytes because one character may be spelled as several escapes: in UTF-8,
    // "%C3%A9" becomes the bytes C3 A9, which only together read as a single letter.
    return e->GetString(SedgeEngineInternal::UrlTranscoder::PercentDecode(e->GetBytes(s)));
}

String* SedgeWebRequest::GetWebErrorString(int32_t error) { return s_GetWebErrorString()(error); }
String* SedgeWebRequest::GetHTTPStatusString(int64_t responseCode) { return s_GetHTTPStatusString()(responseCode); }

// Disposes of the handlers whose ownership flag is set. The references stay in place, so a second
// call disposes of them again, which their own null tests on m_Ptr turn into no native release.
void SedgeWebRequest::ReleaseAttachedHandlers()
{
    if (ownsDownloadHandler && m_DownloadHandler != nullptr)
        m_DownloadHandler->Dispose();
    if (ownsUploadHandler && m_UploadHandler != nullptr)
        m_UploadHandler->Dispose();
    if (ownsCertificateHandler && m_CertificateHandler != nullptr)
        m_CertificateHandler->Dispose();
}

void SedgeWebRequest::DestroyNative()
{
    if (m_Ptr == nullptr)
        return;
    // A transfer still running is stopped before its native object is released. The pointer is
    // cleared last, since both calls are made through this object.
    s_Abort()(this);
    s_Release()(this);
    m_Ptr = nullptr;
}

void SedgeWebRequest::Dispose()
{
    // Handlers go first, while the native request still exists; a repeated Dispose finds m_Ptr
    // null and skips the native part.
    ReleaseAttachedHandlers();
    DestroyNative();
    sr::SuppressFinalize(this);
}

void SedgeWebRequest::Finalize()
{
    // The collector finalizes what this object reaches after it, so the owned
    // handlers are still whole here.
    ReleaseAttachedHandlers();
    DestroyNative();
    System::Object::Finalize();
}
}

namespace SedgeEngineInternal
{
using System::String;

namespace
{
constexpr char kDefaultLocalUrl[] = "http://localhost/";
constexpr char kSchemeSeparator[] = "://";
constexpr char kFileUrlPrefix[] = "file://";
constexpr char kEscapeMarker[] = "%";

// A host (with an optional port) and what follows, written without a scheme.
const std::regex& SchemelessUrl()
{
    // Apart from localhost, a host needs at least one dot: "a.b:80/c" matches, while "images/c"
    // does not and is later resolved as a relative path. Being static, the pattern is compiled
    // once.
    static const std::regex pattern("^(localhost|[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+)(:[0-9]+)?([/?#].*)?$");
    return pattern;
}

// Does not return, so callers can go on to use the parsed parts without a return of their own.
[[noreturn]] void RaiseFormat(const std::string& target)
{
    sr::Raise<System::FormatException>(("Invalid URI: " + target).c_str());
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The URI's absolute form: scheme and host in lower case, dot segments gone,
// an empty path with a host made "/", bytes no URI may hold escaped.
std::string AbsoluteForm(const std::string& text)
{
    UriParts parts;
    // Relative text is refused; callers have to resolve it against a base first.
    if (!SplitUri(text, parts) || !parts.hasScheme)
        RaiseFormat(text);
    parts.scheme = Lower(parts.scheme);
    if (parts.hasAuthority)
    {
        // Only what follows the last "@" is the host. The user part before it may depend on case,
        // so "Me@HOST" becomes "Me@host".
        const size_t at = parts.authority.rfind('@');
        const size_t start = at == std::string::npos ? 0 : at + 1;
        parts.authority = parts.authority.substr(0, start) + Lower(parts.authority.substr(start));
        // Done only when there is a host, so a URI without one keeps its empty path.
        if (parts.path.empty())
            parts.path = "/";
    }
    parts.path = RemoveDotSegments(parts.path);
    const std::string joined = JoinUri(parts);
    std::string out;
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : joined)
    {
        // Printable ASCII other than the listed characters passes. The percent sign is not listed,
        // so escapes already present are not escaped again.
        if (c > 0x20 && c < 0x7F && c != '"' && c != '<' && c != '>' && c != '\\' && c != '^' && c != '`' && c != '{' &&
            c != '|' && c != '}')
            out += char(c);
        else
        {
            out += '%';
            // The high four bits give the first digit and the low four the second: a double quote,
            // 0x22, becomes "%22".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Spaces and bytes past ASCII escaped, as a URI parser takes them from a
// person; control bytes stay and are refused.
std::string EscapeLoose(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text)
    {
        // A letter of two UTF-8 bytes, C3 A9, becomes "%C3%A9". Percent signs pass unchanged, so
        // text that is already escaped keeps its meaning.
        if (c == ' ' || c >= 0x80)
        {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
        else
            out += char(c);
    }
    return out;
}

bool IsFileScheme(const UriParts& parts) { return Lower(parts.scheme) == "file"; }

// An empty authority is the three-slash form of a file URL. The whole authority is compared, so
// one with a port does not count as local.
bool IsLocalHost(const std::string& authority)
{
    const std::string host = Lower(authority);
    return host.empty() || host == "localhost" || host == "127.0.0.1";
}
}

String* WebRequestUtils::NormalizeUrl(String* targetUrl) { return NormalizeUrl(targetUrl, sr::Str(kDefaultLocalUrl)); }

// Tries the readings in turn: a path from the root, a host without a scheme, a full URI and last a
// relative path. An empty uri means that none has matched so far, and prependedScheme records that
// the scheme came from localUrl.
String* WebRequestUtils::NormalizeUrl(String* targetUrl, String* localUrl)
{
    if (String::IsNullOrEmpty(targetUrl))
        return sr::EmptyString();
    std::string target = EscapeLoose(sr::ToUtf8(targetUrl));
    const std::string local = sr::ToUtf8(localUrl);
    std::string uri;
    bool prependedScheme = false;
    // Resolved against localUrl. Text starting with two slashes also comes here and, by the usual
    // reference rules, takes only its scheme from the base.
    if (target[0] == '/')
    {
        if (!ResolveUriReference(local, target, uri))
            RaiseFormat(target);
        prependedScheme = true;
    }
    else if (std::regex_match(target, SchemelessUrl()))
    {
        UriParts localParts;
        SplitUri(local, localParts);
        target = localParts.scheme + kSchemeSeparator + target;
        uri = target;
        prependedScheme = true;
    }
    // A leading dot marks a relative path, so such text skips the test for a scheme.
    if (uri.empty() && target[0] != '.')
    {
        UriParts parts;
        if (SplitUri(target, parts) && parts.hasScheme)
            uri = target;
    }
    if (uri.empty())
    {
        if (!ResolveUriReference(local, target, uri))
            RaiseFormat(target);
        prependedScheme = true;
    }
    // The target goes along because UriToText decides from its spelling. An escape added by
    // EscapeLoose counts there like one the caller wrote.
    return UriToText(sr::Str(uri.c_str()), sr::Str(target.c_str()), prependedScheme);
}

// Chooses the final spelling. File URLs are handled apart, a scheme with no slash after its colon
// is rebuilt from its parts, and the rest is made absolute unless the target holds a percent sign.
String* WebRequestUtils::UriToText(String* uri, String* targetUrl, bool prependedScheme)
{
    const std::string text = sr::ToUtf8(uri);
    const std::string target = sr::ToUtf8(targetUrl);
    UriParts parts;
    if (!SplitUri(text, parts) || !parts.hasScheme)
        RaiseFormat(text);
    if (!IsFileScheme(parts))
    {
        // "scheme:path" with no "//": written back as it stands, not as a host.
        const size_t after = parts.scheme.size() + 1;
        // The index after is just past the colon, and the size test keeps it in range. For
        // "data:x" the scheme has 4 letters, so target[5] is "x" and the text keeps this form;
        // "data:" alone is too short.
        if (!prependedScheme && target.size() >= parts.scheme.size() + 2 && target[after] != '/')
        {
            std::string out = parts.scheme + ":" + parts.path;
            if (parts.hasQuery)
                out += "?" + parts.query;
            if (parts.hasFragment)
                out += "#" + parts.fragment;
            return sr::Str(out.c_str());
        }
        // Text the caller escaped stays as written; other text is made absolute.
        if (target.find(kEscapeMarker) == std::string::npos)
            return sr::Str(AbsoluteForm(text).c_str());
        // Passing escaped text through AbsoluteForm would also change letter case and dot
        // segments, so it is returned untouched.
        return uri;
    }
    // A file here is read by the request's file transport, which decodes the path itself.
    if (parts.hasAuthority && IsLocalHost(parts.authority))
    {
        std::string path = parts.path;
        if (path.empty() || path[0] != '/')
            path = "/" + path;
        return sr::Str((kFileUrlPrefix + path).c_str());
    }
    // File URLs that name another host, or have no authority part, are returned as given.
    return uri;
}

String* WebRequestUtils::RedirectTo(String* baseUri, String* location)
{
    const std::string base = sr::ToUtf8(baseUri);
    // Locations may arrive with raw spaces or non-ASCII bytes, so they are escaped before being
    // split.
    const std::string target = EscapeLoose(sr::ToUtf8(location));
    UriParts parts;
    if (!SplitUri(target, parts))
        RaiseFormat(target);
    if (parts.hasScheme && target[0] != '/')
        return sr::Str(AbsoluteForm(target).c_str());
    std::string resolved;
    if (!ResolveUriReference(base, target, resolved))
        RaiseFormat(base);
    return sr::Str(AbsoluteForm(resolved).c_str());
}

// Decodes as UTF-8 in all cases, and unlike DecodeUrlEscapes has no shortcut for text without
// escapes.
String* WebRequestUtils::DecodeUrlText(String* text)
{
    System::Text::Encoding* utf8 = System::Text::Encoding::get_UTF8();
    return utf8->GetString(UrlTranscoder::PercentDecode(utf8->GetBytes(text)));
}
}

namespace SedgeEngine
{
// Describes the web request types to the script runtime. Each handler base is defined before the
// class derived from it, an order to keep when adding handlers.
void RegisterSedgeWebRequestApi(sr::Image* image)
{
    using namespace SedgeEngine::Networking;
    using System::String;
    const char* ns = "SedgeEngine.Networking";
    using D = DownloadHandler;
    // Scripts read results through get_data and get_text; the copying and decoding steps behind
    // them are registered as private.
    sr::DefineClass<D, System::Object>(image, ns, "DownloadHandler")
        .Field("m_Ptr", &D::m_Ptr, sr::kFieldPrivate)
        .Method<&D::get_data>("get_data")
        .Method<&D::get_text>("get_text")
        .Method<&D::CopyData>("CopyData", {}, sr::kMethodPrivate)
        .Method<&D::DecodeText>("DecodeText", {}, sr::kMethodPrivate)
        .Method<&D::GetContentType>("GetContentType", {}, sr::kMethodPrivate)
        .Method<&D::PickTextEncoding>("PickTextEncoding", {}, sr::kMethodPrivate)
        .Method<&D::Dispose>("Dispose");
    sr::DefineClass<DownloadHandlerBuffer, D>(image, ns, "DownloadHandlerBuffer");
    using U = UploadHandler;
    sr::DefineClass<U, System::Object>(image, ns, "UploadHandler")
        .Field("m_Ptr", &U::m_Ptr, sr::kFieldPrivate)
        .Method<&U::set_contentType>("set_contentType", {"value"})
        .Method<&U::Dispose>("Dispose");
    sr::DefineClass<UploadHandlerRaw, U>(image, ns, "UploadHandlerRaw");
    using C = CertificateHandler;
    sr::DefineClass<C, System::Object>(image, ns, "CertificateHandler")
        .Field("m_Ptr", &C::m_Ptr, sr::kFieldPrivate)
        .Method<&C::CheckCertificate>("CheckCertificate", {"certificateData"})
        .Method<&C::ValidateCertificateNative>("ValidateCertificateNative", {"certificateData"}, sr::kMethodPrivate)
        .Method<&C::Dispose>("Dispose");
    using O = SedgeWebRequestAsyncOperation;
    sr::DefineClass<O, SedgeEngine::AsyncOperation>(image, ns, "SedgeWebRequestAsyncOperation")
        .Field("m_webRequest", &O::m_webRequest, sr::kFieldPrivate)
        .Method<&O::get_webRequest>("get_webRequest")
        .Method<&O::set_webRequest>("set_webRequest", {"value"});
    using R = SedgeWebRequest;
    // The ownership flags carry no private mark, so scripts can change them, while the handler
    // references are private and are set through the checked setters.
    sr::DefineClass<R, System::Object>(image, ns, "SedgeWebRequest")
        .Field("m_Ptr", &R::m_Ptr, sr::kFieldPrivate)
        .Field("m_DownloadHandler", &R::m_DownloadHandler, sr::kFieldPrivate)
        .Field("m_UploadHandler", &R::m_UploadHandler, sr::kFieldPrivate)
        .Field("m_CertificateHandler", &R::m_CertificateHandler, sr::kFieldPrivate)
        .Field("ownsCertificateHandler", &R::ownsCertificateHandler)
        .Field("ownsDownloadHandler", &R::ownsDownloadHandler)
        .Field("ownsUploadHandler", &R::ownsUploadHandler)
        .Method<&R::Get>("Get", {"uri"})
        .Method<&R::Put>("Put", {"uri", "bodyData"})
        .Method<&R::Post>("Post", {"uri", "formData"})
        .Method<&R::get_url>("get_url")
        .Method<&R::set_url>("set_url", {"value"})
        .Method<&R::set_method>("set_method", {"value"})
        .Method<&R::get_downloadHandler>("get_downloadHandler")
        .Method<&R::set_downloadHandler>("set_downloadHandler", {"value"})
        .Method<&R::get_uploadHandler>("get_uploadHandler")
        .Method<&R::set_uploadHandler>("set_uploadHandler", {"value"})
        .Method<&R::get_certificateHandler>("get_certificateHandler")
        .Method<&R::set_chunked>("set_chunked", {"value"})
        .Method<&R::SetRequestHeaderValue>("SetRequestHeaderValue", {"name", "value"})
        .Method<&R::Send>("Send")
        .Method<&R::Abort>("Abort")
        .Method<&R::get_isModifiable>("get_isModifiable")
        .Method<&R::get_isDone>("get_isDone")
        .Method<&R::get_isNetworkError>("get_isNetworkError")
        .Method<&R::get_isHttpError>("get_isHttpError")
        .Method<&R::get_responseCode>("get_responseCode")
        .Method<&R::get_error>("get_error")
        .Method<&R::get_downloadProgress>("get_downloadProgress")
        .Method<&R::get_uploadProgress>("get_uploadProgress")
        .Method<&R::DecodeUrlEscapes>("DecodeUrlEscapes", {"s", "e"})
        .Method<&R::Dispose>("Dispose");
    using W = SedgeEngineInternal::WebRequestUtils;
    // The cast selects the two-argument NormalizeUrl; the shorter overload is not registered and
    // serves C++ callers such as set_url.
    sr::DefineClass<W, System::Object>(image, "SedgeEngineInternal", "WebRequestUtils")
        .Method<static_cast<String* (*)(String*, String*)>(&W::NormalizeUrl)>("NormalizeUrl", {"targetUrl", "localUrl"})
        .Method<&W::RedirectTo>("RedirectTo", {"baseUri", "location"})
        .Method<&W::UriToText>("UriToText", {"uri", "targetUrl", "prependedScheme"}, sr::kMethodPrivate)
        .Method<&W::DecodeUrlText>("DecodeUrlText", {"text"});
}
}
