#pragma once
// Shared pieces of the texture tests: the stored form written and read back, and
// a recording device installed as main and texture device with the objects a
// test made destroyed at its end.
#include <vector>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"

namespace texturetest
{
inline dynamic_array<uint8_t> WriteStored(Object& object)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, kPerformObjectCopy);
    object.WriteBinary(writer);
    return bytes;
}

inline void ReadStored(Object& object, const uint8_t* data, size_t size)
{
    SequentialBinaryRead reader(data, size, kPerformObjectCopy);
    object.ReadBinary(reader);
}

struct TextureDeviceTest : gfxtest::RecordingDeviceTest
{
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        RecordingDeviceTest::SetUp();
        SetTextureGfxDevice(device);
    }
    void TearDown() override
    {
        for (int32_t id : created)
            Destroy(id);
        SetTextureGfxDevice(nullptr);
        RecordingDeviceTest::TearDown();
    }
    static void Destroy(int32_t id)
    {
        if (Object* o = Object::IDToPointer(id))
            DestroyObjectImmediate(o);
    }
    // A new object of class T, reset, destroyed when the test ends.
    template<class T>
    T* Make()
    {
        T* object = Object::Produce<T>();
        created.push_back(object->GetInstanceID());
        object->Reset();
        return object;
    }
    std::vector<int32_t> created;
};
} // namespace texturetest
