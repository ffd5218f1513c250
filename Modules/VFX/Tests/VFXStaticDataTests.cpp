/*
 * Checks the effect module's static objects and the ownership rules of its buffer descriptors. The
 * first test starts the engine without graphics, then reads the defaults, the event ids and the
 * global marker list. The second builds one descriptor over borrowed arrays and one over its own,
 * and destroys both.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Modules/VFX/VFXStaticData.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Profiler/ProfilerMarker.h"

namespace
{
TEST(VFXStaticData, DefaultsAreEmptyAndTheEventNamesBound)
{
    InitializeEngineNoGraphics();
    // GetData has no const overload, so the shared default is cast, but only to be read.
    EXPECT_TRUE(const_cast<VFXCPUBufferDesc&>(GetDefaultVFXCPUBufferDesc()).GetData().empty());
    EXPECT_TRUE(GetVFXSystemDefaults().third.empty());
    EXPECT_EQ(GetVFXEventName(0).index, FastPropertyName::PropertyToID("OnPlay"));
    EXPECT_EQ(GetVFXEventName(1).index, FastPropertyName::PropertyToID("OnStop"));
    EXPECT_NE(GetVFXEventName(0), GetVFXEventName(1));
    int markers = 0;
    for (const NativeProfilerMarker* m = NativeProfilerMarker::GetFirstMarker(); m != nullptr; m = m->GetNextInGlobalList())
        if (std::strncmp(m->GetName(), "VFX.", 4) == 0)
        {
            EXPECT_EQ(m->GetCategory(), 28) << m->GetName();
            EXPECT_EQ(m->GetFlags(), 8) << m->GetName();
            // Each match adds 1, so a marker that is missing or registered twice moves the total
            // off 2.
            markers += std::strcmp(m->GetName(), "VFX.ParticleSystem.RenderMeshIndirect") == 0 ||
                       std::strcmp(m->GetName(), "VFX.MeshSystem.Render") == 0;
        }
    EXPECT_EQ(markers, 2);
}

TEST(VFXStaticData, DescriptorsFreeOnlyWhatTheirArraysOwn)
{
    uint32_t layout[4] = {1, 2, 3, 4};
    uint8_t data[8] = {};
    {
        VFXCPUBufferDesc borrowed;
        borrowed.GetLayout().assign_external(layout, layout + 4);
        borrowed.GetData().assign_external(data, data + 8);
        EXPECT_EQ(borrowed.GetLayout()[2], 3u);
    }
    // The borrowed storage is untouched (and was not freed: the memory checker would say).
    EXPECT_EQ(layout[3], 4u);
    VFXBufferDesc* owned = new VFXCPUBufferDesc();
    static_cast<VFXCPUBufferDesc*>(owned)->GetData().resize_initialized(32, 1);
    owned->GetLayout().push_back(7);
    // Deleting through the base pointer relies on the virtual destructor to release the derived
    // byte array too.
    delete owned;
}
}
