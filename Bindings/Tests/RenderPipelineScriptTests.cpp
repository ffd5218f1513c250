// Render-pipeline hooks through the script API: the feature queries the
// engine's lighting asks, a project's pipeline made, rendered and cleaned up
// by the engine, and the batch renderer's culling callback.
#include <gtest/gtest.h>

#include <cstring>

#include "Bindings/ScriptingClasses/CoreScriptingClasses.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/RenderPipeline.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace PipelineTest
{
namespace R = SedgeEngine::Rendering;

// Runs the render-pipeline classes mainly by the engine's route: a method from the core class
// table is invoked with raw pointers, and the answers are written back through them. CountingAsset
// plays the project's asset, and the manager asks it for a CountingPipeline, whose static counters
// the tests read. The current pipeline and the active feature set are shared by the whole process,
// so TearDown cleans up the one and replaces the other.
struct CountingPipeline : R::RenderPipeline
{
    // Static because the manager creates the pipeline and the test has no instance beforehand. The
    // counts carry over between pipelines, so a test that reads them sets them to 0 first.
    static inline int renders = 0;
    static inline int disposals = 0;
    void Render(R::ScriptableRenderContext, R::CameraArray*) override { ++renders; }
    void DisposeCore(bool) override { ++disposals; }
};

struct CountingAsset : R::RenderPipelineAsset
{
    // Each call gives a new pipeline; keeping one from frame to frame is the manager's work.
    R::RenderPipeline* CreatePipeline() override { return sr::New<CountingPipeline>(); }
};

void Register(sr::Image* image)
{
    // The overrides are listed under their script names, which need not match the C++ ones:
    // DisposeCore is "Dispose" to the runtime.
    sr::DefineClass<CountingPipeline, R::RenderPipeline>(image, "PipelineTest", "CountingPipeline")
        .VirtualMethod<&CountingPipeline::Render>("Render", {"context", "cameras"})
        .VirtualMethod<&CountingPipeline::DisposeCore>("Dispose", {"disposing"});
    sr::DefineClass<CountingAsset, R::RenderPipelineAsset>(image, "PipelineTest", "CountingAsset")
        .VirtualMethod<&CountingAsset::CreatePipeline>("CreatePipeline");
}

class RenderPipelineScriptTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("PipelineTest.dll", &Register)); }
    void TearDown() override
    {
        R::RenderPipelineManager::CleanupRenderPipeline();
        // A fresh set brings back the defaults, so modes changed by one test do not reach the
        // next.
        R::SupportedRenderingFeatures::set_active(sr::New<R::SupportedRenderingFeatures>());
    }
    // What the engine's lighting asks, through the table of engine-called methods.
    static bool Ask(const sr::Method* method, int32_t value)
    {
        // Starts as true so that a false answer proves the method wrote through the pointer.
        bool answer = true;
        ScriptingInvocation invocation(method);
        invocation.AddEnum(value);
        invocation.AddIntPtr(&answer);
        invocation.Invoke();
        return answer;
    }
    static int32_t Fallback()
    {
        // No expected mode is -1, so a returned 0 is a real answer and not the start value.
        int32_t mode = -1;
        ScriptingInvocation invocation(GetCoreScriptingClasses()->SupportedRenderingFeatures_FallbackMixedLightingModeByRef);
        invocation.AddIntPtr(&mode);
        invocation.Invoke();
        return mode;
    }
};

TEST_F(RenderPipelineScriptTest, FeatureQueriesAnswerFromTheActiveSet)
{
    const CoreScriptingClasses* core = GetCoreScriptingClasses();
    const sr::Method* lightmaps = core->SupportedRenderingFeatures_IsLightmapsModeSupportedByRef;
    const sr::Method* bake = core->SupportedRenderingFeatures_IsLightmapBakeTypeSupportedByRef;
    const sr::Method* mixed = core->SupportedRenderingFeatures_IsMixedLightingModeSupportedByRef;
    ASSERT_NE(lightmaps, nullptr);
    // The defaults: no scriptable pipeline.
    EXPECT_EQ(Fallback(), 2);
    EXPECT_TRUE(Ask(lightmaps, 1));
    EXPECT_FALSE(Ask(lightmaps, 2));
    // Bake types are single bits, so the values tried are 1, 2 and 4, and 8 is the first one
    // unknown. The mixed modes below are plain numbers from 0 to 2.
    for (int32_t type : {1, 2, 4})
        EXPECT_TRUE(Ask(bake, type)) << type;
    EXPECT_FALSE(Ask(bake, 8));
    for (int32_t mode : {0, 1, 2})
        EXPECT_TRUE(Ask(mixed, mode)) << mode;
    EXPECT_FALSE(Ask(mixed, 3));

    // No mixed modes: mixed bake type off, baked still on, fallback 0.
    auto* features = sr::New<R::SupportedRenderingFeatures>();
    features->m_MixedLightingModes = 0;
    R::SupportedRenderingFeatures::set_active(features);
    EXPECT_FALSE(Ask(bake, 1));
    EXPECT_TRUE(Ask(bake, 2));
    EXPECT_FALSE(Ask(mixed, 0));
    EXPECT_EQ(Fallback(), 0);
    // Default modes among the supported ones choose the fallback.
    features->m_MixedLightingModes = 7;
    // Modes are stored as bits but answered as numbers. With 7 all three are supported, and the
    // default bit 2 comes back as mode 1. The set is already active, so the change counts at once.
    features->m_DefaultMixedLightingModes = 2;
    EXPECT_EQ(Fallback(), 1);
    R::SupportedRenderingFeatures::set_active(nullptr);
    // Setting null does not leave the slot empty; a reader still gets a set.
    EXPECT_NE(R::SupportedRenderingFeatures::get_active(), nullptr);
    EXPECT_FALSE(R::GraphicsSettings::get_lightsUseLinearIntensity());
}

TEST_F(RenderPipelineScriptTest, TheEngineMakesRendersAndCleansUpAPipeline)
{
    CountingPipeline::renders = 0;
    CountingPipeline::disposals = 0;
    auto* asset = SedgeEngine::Typed::CreateInstance<CountingAsset>();
    ASSERT_NE(asset, nullptr);
    const CoreScriptingClasses* core = GetCoreScriptingClasses();
    // One frame as the engine asks for it, with no cameras and a null context pointer. The asset
    // is passed each time, and the manager decides whether a pipeline must be made.
    auto render = [&] {
        ScriptingInvocation invocation(core->RenderPipelineManager_DoRenderLoop_Internal);
        invocation.AddObject(asset);
        invocation.AddArray(sr::Array<SedgeEngine::Object*>::New(0));
        invocation.AddIntPtr(nullptr);
        invocation.Invoke();
    };
    render();
    render();
    EXPECT_EQ(CountingPipeline::renders, 2);
    R::RenderPipeline* pipeline = R::RenderPipelineManager::get_currentPipeline();
    ASSERT_NE(pipeline, nullptr);

    ScriptingInvocation cleanup(core->RenderPipelineManager_CleanupRenderPipeline);
    cleanup.Invoke();
    cleanup.Invoke();
    // Both frames shared one pipeline, and the second cleanup found nothing left to dispose.
    EXPECT_EQ(CountingPipeline::disposals, 1);
    EXPECT_EQ(R::RenderPipelineManager::get_currentPipeline(), nullptr);
    EXPECT_TRUE(pipeline->get_disposed());
    // The script object can still be used after its disposal, but rendering with it raises.
    EXPECT_TRUE(Raises<System::ObjectDisposedException>([&] { pipeline->InternalRender(R::ScriptableRenderContext{}, nullptr); }));
    // The next frame makes a new pipeline.
    render();
    EXPECT_EQ(CountingPipeline::renders, 3);
    EXPECT_NE(R::RenderPipelineManager::get_currentPipeline(), pipeline);
    SedgeEngine::Object::DestroyImmediate(asset);
}

TEST_F(RenderPipelineScriptTest, TheCullingCallbackSeesTheEngineBuffersAndSetsTheFence)
{
    auto* group = sr::New<R::BatchRendererGroup>();
    int32_t indices[3] = {4, 5, 6};
    R::BatchRendererCullingOutput output{};
    output.m_VisibleIndices = indices;
    output.m_VisibleIndicesCount = 3;
    R::CullingViewParameters view{7, SedgeEngine::Vector3{1, 2, 3}, 0.5f, 2.0f, 9};
    int32_t seen = 0;
    group->m_PerformCulling = R::BatchRendererGroup::OnPerformCulling::FromLambda(
        [&](R::BatchRendererGroup*, R::BatchCullingContext context) {
            // The third index is 6 and the last value of the view is 9, so 15 shows that both
            // engine structures reached the callback.
            seen = context.visibleIndices.get_Item(2) + context.viewParameters.m_B;
            R::CullingJobHandle fence{};
            fence.bytes[0] = 42;
            return fence;
        });
    System::Exception* exception = nullptr;
    CoreScriptingClassesInvoker::BatchRendererGroup_InvokeOnPerformCulling(group, &output, &view, &exception);
    EXPECT_EQ(exception, nullptr);
    EXPECT_EQ(seen, 15);
    // The handle returned by the callback is copied into the engine's output structure.
    EXPECT_EQ(output.m_CullingJobsFence[0], 42);

    group->m_PerformCulling = nullptr;
    // Without a callback the call raises, and the exception arrives through the out pointer
    // instead of leaving the invoker as a C++ throw.
    CoreScriptingClassesInvoker::BatchRendererGroup_InvokeOnPerformCulling(group, &output, &view, &exception);
    ASSERT_NE(exception, nullptr);
    EXPECT_TRUE(sr::Is<System::NullReferenceException>(exception));

    // Equal view parameters hash alike.
    const R::CullingViewParameters same = view;
    EXPECT_TRUE(view.Equals(same));
    EXPECT_EQ(view.GetHashCode(), same.GetHashCode());
}
}
