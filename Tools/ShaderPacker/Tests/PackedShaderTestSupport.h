/*
 * Packs a shader file, sends it through the binary writer and reader, and hands the test a second
 * Shader object built from the bytes alone.
 */
#pragma once
// A shader of Data/Shaders packed by the shader packer, stored and read back as
// the player would load it.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Shaders/Shader.h"
#include "Tools/ShaderPacker/ShaderPacker.h"

namespace packedtest
{
// The caller owns the returned shader and has to destroy it.
inline Shader* PackAndLoad(const char* file)
{
    Shader* packed = Object::Produce<Shader>();
    std::string error;
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and so
    // need a void function.
    EXPECT_TRUE(PackShaderFile((std::string(SEDGE_SOURCE_DIR "/Data/Shaders/") + file).c_str(), *packed, error)) << error;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    packed->WriteBinary(writer);
    DestroyObjectImmediate(packed);
    Shader* shader = Object::Produce<Shader>();
    SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
    shader->ReadBinary(reader);
    shader->RebuildAfterReload();
    shader->AwakeFromLoad(kDidLoadThreaded);
    return shader;
}
}
