/*
 * Lets scripts encode a texture as a PNG file and load image bytes into a texture. Both calls
 * first turn the script object into a native texture, then leave the conversion to the image
 * functions and carry the bytes between managed arrays and native memory. The registration
 * function ties the two entry points to their script names.
 */
#include "Bindings/ImageConversionBindings.h"

#include <vector>

#include "Runtime/Graphics/Image/ImageConversion.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"

namespace
{
Texture2D& TextureOrRaise(ScriptingObjectPtr tex)
{
    Texture2D* texture = NativeOrNull<Texture2D>(tex);
    // The dereference below relies on this raise not returning.
    if (texture == nullptr)
        RaiseArgumentNullException("tex");
    return *texture;
}

void AppendBytes(void* context, const void* data, size_t size)
{
    // `context` must be the vector handed to the encoder together with this callback; inserting at
    // the end keeps what earlier calls wrote.
    auto& bytes = *static_cast<std::vector<uint8_t>*>(context);
    const auto* begin = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), begin, begin + size);
}

// The texture's PNG file, or null (with the reason logged) when it cannot be encoded.
System::Array* ImageConversion_EncodeToPNG(ScriptingObjectPtr tex)
{
    Texture2D& texture = TextureOrRaise(tex);
    std::vector<uint8_t> bytes;
    if (!EncodeTextureToPNG(texture, &bytes, &AppendBytes))
        return nullptr;
    return ScriptingArrayFromValues(sr::ClassOf<uint8_t>(), bytes.data(), bytes.size(), 1);
}

bool ImageConversion_LoadImage(ScriptingObjectPtr tex, System::Array* data, bool markNonReadable)
{
    Texture2D& texture = TextureOrRaise(tex);
    const uint32_t size = ScriptingArrayLength(data);
    // An empty array has no element 0 to take the address of, so it goes on as null with size 0.
    const auto* bytes = size != 0 ? static_cast<const uint8_t*>(ManagedArrayElementAddress(data, 0, 1)) : nullptr;
    // The result is held rather than tested here, because the upload below also runs after a
    // failed load.
    const bool loaded = LoadImageIntoTexture(texture, bytes, size, markNonReadable);
    // The pixels (or the placeholder a texture without pixels got) reach the device.
    if (texture.HasPixelData())
        texture.RegenerateMipsAndUpload();
    return loaded;
}
}

void RegisterBindings_SedgeEngine_ImageConversion()
{
    AddInternalCall("SedgeEngine.ImageConversion::EncodeToPNG", &ImageConversion_EncodeToPNG);
    AddInternalCall("SedgeEngine.ImageConversion::LoadImage", &ImageConversion_LoadImage);
}
