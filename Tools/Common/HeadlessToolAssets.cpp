/*
 * Makes the engine objects a headless tool draws with: a shader packed from its source file and a
 * square texture with an optional border. Both builders take their objects from the Objects passed
 * in, and Objects::Destroy later destroys whatever its ids still name. The shader is also
 * registered with the script mapper, under the name it is given.
 */
#include "Tools/Common/HeadlessTool.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Tools/ShaderPacker/ShaderPacker.h"

namespace HeadlessTool
{
void Objects::Destroy()
{
    // Last made goes first. Ids are looked up again here, so an object destroyed earlier in the
    // loop or before it is skipped.
    for (size_t i = ids.size(); i-- > 0;)
        if (Object* o = Object::IDToPointer(ids[i]))
            DestroyObjectImmediate(o);
    ids.clear();
}

Shader* PackShader(Objects& objects, const std::string& folder, const char* file, const char* name)
{
    Shader* packed = objects.Make<Shader>();
    std::string error;
    if (!PackShaderFile((folder + "/" + file).c_str(), *packed, error))
    {
        ErrorString(FormatText("cannot pack %s: %s", file, error.c_str()));
        return nullptr;
    }
    // The returned shader is a second object, read back from the bytes of the packed one. It is
    // rebuilt and woken before the mapper gets it.
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    packed->WriteBinary(writer);
    Shader* shader = objects.Make<Shader>();
    SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
    shader->ReadBinary(reader);
    shader->RebuildAfterReload();
    shader->AwakeFromLoad(kDidLoadThreaded);
    shader->SetName(name);
    GetScriptMapper().AddShader(shader, name);
    return shader;
}

Texture2D* SolidTexture(Objects& objects, int size, ColorRGBA32 color, int frame, ColorRGBA32 frameColor)
{
    Texture2D* texture = objects.Make<Texture2D>();
    texture->CreatePixelStorage(size, size, kTexFormatRGBA32, 0, 1, 1);
    std::vector<ColorRGBA32> pixels(size_t(size * size));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            // With size 4 and frame 1, columns and rows 0 and 3 are edge and the inner 2x2 is not.
            // Frame 0 gives no edge.
            const bool edge = x < frame || y < frame || x >= size - frame || y >= size - frame;
            pixels[size_t(y * size + x)] = edge ? frameColor : color;
        }
    texture->SetPixels32(0, pixels.data(), pixels.size());
    texture->GetSettings().m_FilterMode = kTexFilterNearest;
    texture->GetSettings().m_WrapU = texture->GetSettings().m_WrapV = kTexWrapClamp;
    texture->UploadToDevice(MainGfxDevice());
    return texture;
}
} // namespace HeadlessTool
