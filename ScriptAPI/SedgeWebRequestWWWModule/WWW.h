#pragma once
// "SedgeEngine.SedgeWebRequestWWWModule.dll": WWW, the older download object.
// It starts a web request when made and shows its result as bytes, text, a
// texture and an error text; a coroutine that yields it resumes once the
// request is done.
#include "ScriptAPI/CoreModule/Texture.h"
#include "ScriptAPI/CoreModule/YieldInstructions.h"
#include "ScriptAPI/SedgeWebRequestModule/SedgeWebRequest.h"

namespace SedgeEngine
{
inline constexpr char kSedgeWebRequestWWWModuleAssembly[] = "SedgeEngine.SedgeWebRequestWWWModule.dll";

struct WWW : CustomYieldInstruction
{
    Networking::SedgeWebRequest* _uwr;

    explicit WWW(System::String* url);
    WWW(System::String* url, WebForm* form);
    WWW(System::String* url, sr::Array<uint8_t>* postData,
        System::Collections::Generic::Dictionary<System::String*, System::String*>* headers);

    System::String* get_url();
    // True while the request runs; a coroutine waits on it.
    bool StillWaiting();
    bool get_keepWaiting() override { return StillWaiting(); }
    sr::Array<uint8_t>* get_bytes();
    System::String* get_text();
    System::String* get_error();
    Texture2D* get_texture() { return CreateTexture(false); }
    static System::String* DecodeUrlEscapes(System::String* s);
    static System::String* DecodeUrlEscapes(System::String* s, System::Text::Encoding* e);
    void Dispose();

private:
    // Done, or a local file that is waited for here; a remote request still
    // running logs an error and gives false.
    bool WaitForLocalFile();
    Texture2D* CreateTexture(bool markNonReadable);
};

void RegisterSedgeWebRequestWWWModule(sr::Image* image);
}
