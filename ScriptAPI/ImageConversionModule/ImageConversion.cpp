/*
 * Binds the two ImageConversion script methods to the engine's internal calls and describes the
 * class to the script runtime. Both methods pass their arguments straight through, so argument
 * handling is left to the engine side.
 */
#include "ScriptAPI/ImageConversionModule/ImageConversion.h"

namespace SedgeEngine
{
namespace
{
sr::InternalCall<sr::Array<uint8_t>* (*)(ScriptObjectPtr)> s_EncodeToPNG(
    "SedgeEngine.ImageConversion::EncodeToPNG(SedgeEngine.Texture2D)");
sr::InternalCall<bool (*)(ScriptObjectPtr, sr::Array<uint8_t>*, bool)> s_LoadImage(
    "SedgeEngine.ImageConversion::LoadImage(SedgeEngine.Texture2D,System.Byte[],System.Boolean)");
}

sr::Array<uint8_t>* ImageConversion::EncodeToPNG(SedgeEngine::Object* tex) { return s_EncodeToPNG()(tex); }

bool ImageConversion::LoadImage(SedgeEngine::Object* tex, sr::Array<uint8_t>* data, bool markNonReadable)
{
    return s_LoadImage()(tex, data, markNonReadable);
}

// The guard flag is shared by all images: a second call returns at once, even when it passes a
// different image.
void RegisterImageConversionModule(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;
    using LoadFull = bool (*)(SedgeEngine::Object*, sr::Array<uint8_t>*, bool);
    using LoadShort = bool (*)(SedgeEngine::Object*, sr::Array<uint8_t>*);
    // LoadImage is overloaded, so a cast picks each version; the short one passes false for
    // markNonReadable.
    sr::DefineClass<ImageConversion, System::Object>(image, "SedgeEngine", "ImageConversion")
        .Method<&ImageConversion::EncodeToPNG>("EncodeToPNG", {"tex"})
        .Method<static_cast<LoadFull>(&ImageConversion::LoadImage)>("LoadImage", {"tex", "data", "markNonReadable"})
        .Method<static_cast<LoadShort>(&ImageConversion::LoadImage)>("LoadImage", {"tex", "data"});
}
}
