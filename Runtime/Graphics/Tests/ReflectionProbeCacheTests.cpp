// The forward jobs' reflection-probe state: a node's two probes and blend reach
// the built-ins, and an unchanged record writes nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/ReflectionProbeCulling.h"
#include "Runtime/Camera/RenderLoops/PerObjectShaderState.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderImpl/ShaderTextureProperty.h"

namespace
{
// The helpers look a built-in up by name in the recording device's parameter block, so the checks
// read what the cache really stored there.
struct ReflectionProbeCacheTest : gfxtest::RecordingDeviceTest
{
    // Returns a reference into the device's live values, not a copy, so a test can also plant a
    // value and see whether a later Set overwrites it.
    Vector4f& Builtin(const char* name)
    {
        int index = -1;
        GetBuiltinVectorPropertyIndex(name, index);
        return device->GetBuiltinParamValuesForWrite().vectors[index];
    }
    uint32_t BuiltinTexture(const char* name)
    {
        int index = -1;
        GetBuiltinTexturePropertyIndex(name, index);
        ShaderTextureProperty slot;
        // The slot is copied byte for byte into a local ShaderTextureProperty, so the read does
        // not depend on the type the texture array is declared with.
        std::memcpy(static_cast<void*>(&slot), &device->GetBuiltinParamValuesForWrite().textures[index], sizeof(slot));
        return slot.textureID;
    }
};
} // namespace

TEST_F(ReflectionProbeCacheTest, TheRecordReachesTheBuiltinsOnceUntilItChanges)
{
    gameobject_test::EnsureEngine();
    RenderNodeQueue queue(kMemTempAlloc);
    RenderNodeBatcher batcher;
    batcher.Init(*device, queue, false, false, false);
    ReflectionProbeCache cache;
    cache.Init(batcher, device->GetBuiltinParamValuesForWrite());
    // Init alone already writes a blend weight of 1, before a record has been set.
    EXPECT_EQ(1.0f, Builtin("sedge_SpecCube0_BoxMin").w) << "no probe: all of probe 0";

    PerObjectReflectionProbeData record;
    record.entries[0].boxCenter = Vector3f(1, 2, 3);
    record.entries[0].boxExtent = Vector3f(1, 1, 1);
    record.entries[0].textureID = 42;
    record.entries[0].hdrDecode = Vector4f(2, 1, 0, 0);
    record.entries[0].position = Vector3f(1, 2, 3);
    record.entries[0].boxProjection = 1.0f;
    record.entries[1].boxCenter = Vector3f(0, 0, 0);
    record.entries[1].boxExtent = Vector3f(5, 5, 5);
    record.entries[1].textureID = 43;
    record.blendFactor = 0.75f;
    cache.Set(record);
    // The box reaches the built-ins as corners: centre (1, 2, 3) plus and minus extent (1, 1, 1)
    // gives a maximum of (2, 3, 4) and a minimum of (0, 1, 2).
    EXPECT_EQ(Vector4f(2, 3, 4, 1), Builtin("sedge_SpecCube0_BoxMax"));
    EXPECT_EQ(Vector4f(0, 1, 2, 0.75f), Builtin("sedge_SpecCube0_BoxMin")) << "the blend rides on probe 0's box";
    EXPECT_EQ(Vector4f(1, 2, 3, 1), Builtin("sedge_SpecCube0_ProbePosition"));
    EXPECT_EQ(Vector4f(2, 1, 0, 0), Builtin("sedge_SpecCube0_HDR"));
    EXPECT_EQ(Vector4f(-5, -5, -5, 1), Builtin("sedge_SpecCube1_BoxMin"));
    EXPECT_EQ(42u, BuiltinTexture("sedge_SpecCube0"));
    EXPECT_EQ(43u, BuiltinTexture("sedge_SpecCube1"));

    // The same record again writes nothing; a changed one writes again.
    Builtin("sedge_SpecCube0_BoxMin") = Vector4f(9, 9, 9, 9);
    // The planted nines survive an identical Set, which shows that the cache compares with the
    // last record and not with the device's values.
    cache.Set(record);
    EXPECT_EQ(Vector4f(9, 9, 9, 9), Builtin("sedge_SpecCube0_BoxMin"));
    // A change of the blend factor alone is enough to write the box minimum again.
    record.blendFactor = 0.5f;
    cache.Set(record);
    EXPECT_EQ(Vector4f(0, 1, 2, 0.5f), Builtin("sedge_SpecCube0_BoxMin"));
}
