// Profiler sampling crosses and does nothing; the memory-snapshot metadata is
// written in its byte layout and the finished callback runs once.
#include <gtest/gtest.h>

#include <vector>

#include "Bindings/Tests/ScriptRecordingDeviceTest.h"
#include "ScriptAPI/CoreModule/Profiler.h"
#include "ScriptAPI/CoreModule/Texture.h"

namespace
{
namespace S = SedgeEngine;
namespace M = SedgeEngine::Profiling::Memory::Experimental;

// Fills the memory profiler's static callback slots with small handlers and checks what comes
// back. PrepareMetadata lets the createMetaData handler fill a MetaData object and returns it as
// bytes, while FinalizeSnapshot reports to the snapshotFinished handler. Both slots outlive a
// test, so TearDown empties them before the base fixture shuts down.
class ProfilerScriptTest : public ScriptRecordingDeviceTest
{
protected:
    void TearDown() override
    {
        M::MemoryProfiler::createMetaData = nullptr;
        M::MemoryProfiler::snapshotFinished = nullptr;
        ScriptRecordingDeviceTest::TearDown();
    }
    // Widened to int so that a failed comparison prints plain numbers.
    static std::vector<int> Bytes(sr::Array<uint8_t>* array)
    {
        return std::vector<int>(array->begin(), array->end());
    }
};

TEST_F(ProfilerScriptTest, SamplingCrossesAndDoesNothing)
{
    S::Profiling::Profiler::BeginSample(sr::Str("board"));
    S::Profiling::Profiler::EndSample();
    EXPECT_TRUE(device->GetLog().empty());
}

TEST_F(ProfilerScriptTest, MetadataIsWrittenInItsLayout)
{
    // Without a handler the result is an empty array, not a row of zero lengths.
    EXPECT_EQ(M::MemoryProfiler::PrepareMetadata()->get_Length(), 0);

    M::MemoryProfiler::createMetaData = System::Action<M::MetaData*>::FromLambda([](M::MetaData* data) {
        data->content = sr::Str("Ab");
    });
    // Length 2, then two bytes for each character, low byte first. The platform and the screenshot
    // were left unset and each add a 32-bit zero, giving 16 bytes.
    EXPECT_EQ(Bytes(M::MemoryProfiler::PrepareMetadata()),
        (std::vector<int>{2, 0, 0, 0, 'A', 0, 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    static S::Texture2D* s_Image = nullptr;
    s_Image = sr::New<S::Texture2D>(2, 1, 4, false);
    M::MemoryProfiler::createMetaData = System::Action<M::MetaData*>::FromLambda([](M::MetaData* data) {
        data->platform = sr::Str("x");
        data->screenshot = s_Image;
    });
    // Six 32-bit numbers make 24 bytes, the single character adds 2 and the 2 by 1 image at 4
    // bytes a pixel adds 8.
    const std::vector<int> bytes = Bytes(M::MemoryProfiler::PrepareMetadata());
    // 0, "", 1, "x", then 8 raw bytes, width 2, height 1, format 4.
    ASSERT_EQ(bytes.size(), 24u + 2u + 8u);
    EXPECT_EQ(std::vector<int>(bytes.begin(), bytes.begin() + 10), (std::vector<int>{0, 0, 0, 0, 1, 0, 0, 0, 'x', 0}));
    EXPECT_EQ(std::vector<int>(bytes.begin() + 10, bytes.begin() + 14), (std::vector<int>{8, 0, 0, 0}));
    EXPECT_EQ(std::vector<int>(bytes.end() - 12, bytes.end()), (std::vector<int>{2, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0}));
    S::Object::DestroyImmediate(s_Image);
    s_Image = nullptr;
}

TEST_F(ProfilerScriptTest, FinishedCallbackRunsOnce)
{
    static int s_Calls = 0;
    static bool s_Result = false;
    // Reset here because a static keeps its value if the test is repeated in one process.
    s_Calls = 0;
    M::MemoryProfiler::snapshotFinished = System::Action<System::String*, bool>::FromLambda([](System::String*, bool result) {
        ++s_Calls;
        s_Result = result;
    });
    M::MemoryProfiler::FinalizeSnapshot(sr::Str("snap"), true);
    M::MemoryProfiler::FinalizeSnapshot(sr::Str("snap"), false);
    // The second call passed false; a count of 1 and a result still true show that the handler was
    // dropped after its first run.
    EXPECT_EQ(s_Calls, 1);
    EXPECT_TRUE(s_Result);
}
}
