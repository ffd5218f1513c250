#include "ScriptAPI/SedgeWebRequestWWWModule/WWW.h"

#include <strings.h>

#include <chrono>
#include <string>
#include <thread>

#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/ImageConversionModule/ImageConversion.h"

namespace SedgeEngine
{
namespace
{
using System::String;
using Networking::SedgeWebRequest;

constexpr char kUrlEncodedType[] = "application/x-www-form-urlencoded";
constexpr char kFilePrefix[] = "file://";
}

WWW::WWW(String* url)
{
    _uwr = SedgeWebRequest::Get(url);
    _uwr->Send();
}

WWW::WWW(String* url, WebForm* form)
{
    _uwr = SedgeWebRequest::Post(url, form);
    _uwr->set_chunked(false);
    _uwr->Send();
}

WWW::WWW(String* url, sr::Array<uint8_t>* postData, System::Collections::Generic::Dictionary<String*, String*>* headers)
{
    String* verb = sr::Str(postData == nullptr ? SedgeWebRequest::kHttpVerbGET : SedgeWebRequest::kHttpVerbPOST);
    _uwr = sr::New<SedgeWebRequest>(url, verb);
    _uwr->set_chunked(false);
    auto* upload = sr::New<Networking::UploadHandlerRaw>(postData);
    upload->set_contentType(sr::Str(kUrlEncodedType));
    _uwr->set_uploadHandler(upload);
    _uwr->set_downloadHandler(sr::New<Networking::DownloadHandlerBuffer>());
    if (headers != nullptr)
    {
        using Entry = System::Collections::Generic::DictionaryEntry<String*, String*>;
        for (int32_t i = 0; i < headers->_count; ++i)
        {
            const Entry& entry = headers->_entries->data()[i];
            if (entry.next < -1)
                continue;
            _uwr->SetRequestHeaderValue(entry.key, entry.value);
        }
    }
    _uwr->Send();
}

String* WWW::get_url() { return _uwr->get_url(); }

bool WWW::StillWaiting() { return _uwr != nullptr && !_uwr->get_isDone(); }

bool WWW::WaitForLocalFile()
{
    if (_uwr->get_isDone())
        return true;
    const std::string url = sr::ToUtf8(_uwr->get_url());
    if (strncasecmp(url.c_str(), kFilePrefix, sizeof(kFilePrefix) - 1) == 0)
    {
        // A file is read on a worker and ends on its own.
        while (!_uwr->get_isDone())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
    Debug::LogError(sr::Str("You are trying to load data from a www stream which has not completed the download yet.\n"
                            "You need to yield the download or wait until isDone returns true."));
    return false;
}

sr::Array<uint8_t>* WWW::get_bytes()
{
    if (!WaitForLocalFile() || _uwr->get_isNetworkError() || _uwr->get_downloadHandler() == nullptr)
        return sr::Array<uint8_t>::New(0);
    sr::Array<uint8_t>* data = _uwr->get_downloadHandler()->get_data();
    return data != nullptr ? data : sr::Array<uint8_t>::New(0);
}

String* WWW::get_text()
{
    if (!WaitForLocalFile() || _uwr->get_isNetworkError() || _uwr->get_downloadHandler() == nullptr)
        return sr::EmptyString();
    return _uwr->get_downloadHandler()->get_text();
}

String* WWW::get_error()
{
    if (!_uwr->get_isDone())
        return nullptr;
    if (_uwr->get_isNetworkError())
        return _uwr->get_error();
    const int64_t code = _uwr->get_responseCode();
    if (code < 400)
        return nullptr;
    return sr::Str((std::to_string(code) + " " + sr::ToUtf8(SedgeWebRequest::GetHTTPStatusString(code))).c_str());
}

Texture2D* WWW::CreateTexture(bool markNonReadable)
{
    if (!WaitForLocalFile())
        return sr::New<Texture2D>(2, 2);
    if (_uwr->get_isNetworkError() || _uwr->get_downloadHandler() == nullptr)
        return nullptr;
    Texture2D* texture = sr::New<Texture2D>(2, 2);
    ImageConversion::LoadImage(texture, _uwr->get_downloadHandler()->get_data(), markNonReadable);
    return texture;
}

String* WWW::DecodeUrlEscapes(String* s) { return SedgeWebRequest::DecodeUrlEscapes(s, System::Text::Encoding::get_UTF8()); }
String* WWW::DecodeUrlEscapes(String* s, System::Text::Encoding* e) { return SedgeWebRequest::DecodeUrlEscapes(s, e); }

void WWW::Dispose()
{
    if (_uwr == nullptr)
        return;
    _uwr->Dispose();
    _uwr = nullptr;
}

void RegisterSedgeWebRequestWWWModule(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;
    using W = WWW;
    using Enc = System::Text::Encoding;
    sr::DefineClass<W, CustomYieldInstruction>(image, "SedgeEngine", "WWW")
        .Field("_uwr", &W::_uwr, sr::kFieldPrivate)
        .Method<&W::get_url>("get_url")
        .VirtualMethod<&W::get_keepWaiting>("get_keepWaiting")
        .Method<&W::get_bytes>("get_bytes")
        .Method<&W::get_text>("get_text")
        .Method<&W::get_error>("get_error")
        .Method<&W::get_texture>("get_texture")
        .Method<static_cast<String* (*)(String*)>(&W::DecodeUrlEscapes)>("DecodeUrlEscapes", {"s"})
        .Method<static_cast<String* (*)(String*, Enc*)>(&W::DecodeUrlEscapes)>("DecodeUrlEscapes", {"s", "e"})
        .Method<&W::Dispose>("Dispose");
}
}
