#pragma once
// "SedgeEngine.ImageConversionModule.dll": SedgeEngine.ImageConversion, PNG
// and JPEG bytes into a texture and a texture as PNG bytes.
#include "ScriptAPI/CoreModule/Bindings.h"
#include "ScriptAPI/CoreModule/Object.h"

namespace SedgeEngine
{
inline constexpr char kImageConversionModuleAssembly[] = "SedgeEngine.ImageConversionModule.dll";

// The textures are SedgeEngine.Texture2D wrappers.
struct ImageConversion : System::Object
{
    static sr::Array<uint8_t>* EncodeToPNG(SedgeEngine::Object* tex);
    static bool LoadImage(SedgeEngine::Object* tex, sr::Array<uint8_t>* data, bool markNonReadable);
    static bool LoadImage(SedgeEngine::Object* tex, sr::Array<uint8_t>* data) { return LoadImage(tex, data, false); }
};

void RegisterImageConversionModule(sr::Image* image);
}
