#pragma once
// Shared pieces of the texture tests: the stored form written and read back, and
// a recording device installed as main and texture device with the objects a
// test made destroyed at its end.
#include <cstring>
#include <random>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/GfxDevice/RenderTextureMap.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/Graphics/RenderBufferManager.h"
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

// Round r of a random-damage run over a stored form: cut short, a few bits
// flipped, or a huge count in place of one 32-bit word, by turns.
inline dynamic_array<uint8_t> DamageStored(const dynamic_array<uint8_t>& bytes, int round, std::mt19937& random)
{
    dynamic_array<uint8_t> damaged(bytes);
    if (round % 3 == 0)
        damaged.resize_uninitialized(random() % damaged.size());
    else if (round % 3 == 1)
        for (int flips = 1 + int(random() % 6); flips > 0; --flips)
            damaged[random() % damaged.size()] ^= uint8_t(1u << (random() % 8));
    else
    {
        const size_t at = (random() % (damaged.size() / 4)) * 4;
        const uint32_t huge = 0x7FFFFFF0u;
        std::memcpy(damaged.data() + at, &huge, 4);
    }
    return damaged;
}

// The texture device, the render-texture map and the pool a render-target run needs.
struct ScenarioScope
{
    explicit ScenarioScope(GfxDevice* device)
    {
        gameobject_test::EnsureEngine();
        SetTextureGfxDevice(device);
        RenderTextureMap::Create();
        CreateRenderBufferManager();
    }
    ~ScenarioScope()
    {
        GetRenderBufferManager()->CleanupAll();
        RenderTextureMap::Destroy();
        SetTextureGfxDevice(nullptr);
    }
};

// A new object of class T, reset, its id noted in `created` for the test's end.
template<class T>
T* MakeNoted(std::vector<int32_t>& created)
{
    T* object = Object::Produce<T>();
    created.push_back(object->GetInstanceID());
    object->Reset();
    return object;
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
    T* Make() { return MakeNoted<T>(created); }
    std::vector<int32_t> created;
};

// Puts `object` in a manager slot for the length of a test.
struct ManagerSlotScope
{
    ManagerSlotScope(int slot_, Object* object) : slot(slot_), previous(ManagerInstanceAtOrNull(slot_))
    {
        SetManagerInstance(slot, object);
    }
    ~ManagerSlotScope() { SetManagerInstance(slot, previous); }
    ManagerSlotScope(const ManagerSlotScope&) = delete;
    ManagerSlotScope& operator=(const ManagerSlotScope&) = delete;
    int slot;
    Object* previous;
};
} // namespace texturetest
