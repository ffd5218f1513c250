#pragma once
// "SedgeEngine.SedgeWebRequestModule.dll", the request API: thin wrappers over
// the engine's native request and handlers that turn the native error codes
// into exceptions, and the URL helpers the request and the engine use.
#include "ScriptAPI/CoreModule/YieldInstructions.h"
#include "ScriptAPI/SedgeWebRequestModule/WebForm.h"

namespace SedgeEngine::Networking
{
struct SedgeWebRequest;

struct DownloadHandler : System::Object
{
    void* m_Ptr;

    sr::Array<uint8_t>* get_data() { return CopyData(); }
    System::String* get_text() { return DecodeText(); }
    virtual sr::Array<uint8_t>* CopyData() { return nullptr; }
    // The data read with the encoding the content type names (UTF-8 when it
    // names none or one there is none of); "" without data.
    virtual System::String* DecodeText();
    System::String* GetContentType();
    // The charset the content type names, checked; "utf-8" otherwise.
    System::String* PickTextEncoding();
    void Dispose();
    void Finalize() override;
};

struct DownloadHandlerBuffer : DownloadHandler
{
    DownloadHandlerBuffer();
    sr::Array<uint8_t>* CopyData() override;
};

struct UploadHandler : System::Object
{
    void* m_Ptr;

    virtual void SetContentType(System::String*) {}
    void set_contentType(System::String* value) { SetContentType(value); }
    void Dispose();
    void Finalize() override;
};

struct UploadHandlerRaw : UploadHandler
{
    explicit UploadHandlerRaw(sr::Array<uint8_t>* data);
    void SetContentType(System::String* value) override;
};

struct CertificateHandler : System::Object
{
    void* m_Ptr;

    virtual bool CheckCertificate(sr::Array<uint8_t>*) { return false; }
    // Engine-called by name; a handler can only refuse what the system trusts.
    bool ValidateCertificateNative(sr::Array<uint8_t>* certificateData) { return CheckCertificate(certificateData); }
    void Dispose();
    void Finalize() override;
};

struct SedgeWebRequestAsyncOperation : SedgeEngine::AsyncOperation
{
    SedgeWebRequest* m_webRequest;

    SedgeWebRequest* get_webRequest() { return m_webRequest; }
    void set_webRequest(SedgeWebRequest* value) { m_webRequest = value; }
};

struct SedgeWebRequest : System::Object
{
    static constexpr const char* kHttpVerbGET = "GET";
    static constexpr const char* kHttpVerbPOST = "POST";
    static constexpr const char* kHttpVerbPUT = "PUT";
    static constexpr const char* kHttpVerbHEAD = "HEAD";

    void* m_Ptr;
    DownloadHandler* m_DownloadHandler;
    UploadHandler* m_UploadHandler;
    CertificateHandler* m_CertificateHandler;
    bool ownsCertificateHandler;
    bool ownsDownloadHandler;
    bool ownsUploadHandler;

    explicit SedgeWebRequest(System::String* url);
    SedgeWebRequest(System::String* url, System::String* method);
    SedgeWebRequest(System::String* url, System::String* method, DownloadHandler* downloadHandler, UploadHandler* uploadHandler);

    static SedgeWebRequest* Get(System::String* uri);
    static SedgeWebRequest* Put(System::String* uri, sr::Array<uint8_t>* bodyData);
    static SedgeWebRequest* Post(System::String* uri, SedgeEngine::WebForm* formData);

    System::String* get_url();
    void set_url(System::String* value);
    void set_method(System::String* value);
    DownloadHandler* get_downloadHandler() { return m_DownloadHandler; }
    void set_downloadHandler(DownloadHandler* value);
    UploadHandler* get_uploadHandler() { return m_UploadHandler; }
    void set_uploadHandler(UploadHandler* value);
    CertificateHandler* get_certificateHandler() { return m_CertificateHandler; }
    void set_chunked(bool value);
    void SetRequestHeaderValue(System::String* name, System::String* value);

    SedgeWebRequestAsyncOperation* Send();
    void Abort();

    bool get_isModifiable();
    bool get_isDone();
    bool get_isNetworkError();
    bool get_isHttpError();
    int64_t get_responseCode();
    System::String* get_error();
    float get_downloadProgress();
    float get_uploadProgress();
    bool IsExecuting();

    static System::String* DecodeUrlEscapes(System::String* s, System::Text::Encoding* e);
    static System::String* GetWebErrorString(int32_t error);
    static System::String* GetHTTPStatusString(int64_t responseCode);

    void Dispose();
    void Finalize() override;

private:
    void ReleaseAttachedHandlers();
    void DestroyNative();
    void InternalSetDefaults();
};

// Post's body and headers onto a request.
void AttachFormBody(SedgeWebRequest* request, SedgeEngine::WebForm* form);
}

namespace SedgeEngineInternal
{
struct WebRequestUtils : System::Object
{
    // The URL a request's `url` becomes: absolute, with a path alone put on the
    // default local host and a bare host given the local scheme.
    static System::String* NormalizeUrl(System::String* targetUrl, System::String* localUrl);
    static System::String* NormalizeUrl(System::String* targetUrl);
    // Engine-called: the target of a redirect's "Location" (RFC 3986).
    static System::String* RedirectTo(System::String* baseUri, System::String* location);
    static System::String* UriToText(System::String* uri, System::String* targetUrl, bool prependedScheme);
    static System::String* DecodeUrlText(System::String* text);
};
}

namespace SedgeEngine
{
void RegisterSedgeWebRequestApi(sr::Image* image);
}
