#include "Runtime/Graphics/ScriptableRenderLoop/ScriptableRenderContext.h"

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Graphics/CommandBuffer/RenderingCommandBuffer.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/IntermediateRendererManager.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"

namespace
{
int32_t s_BlitMaterial = 0;
// How many render calls are running: one nested call still renders.
int s_RenderDepth = 0;

MonoBehaviour* PipelineAsset()
{
    GraphicsSettings* settings = GetGraphicsSettingsPtr();
    const int32_t id = settings != nullptr ? settings->GetCustomRenderPipeline() : 0;
    return id != 0 ? dynamic_cast<MonoBehaviour*>(Object::IDToPointer(id)) : nullptr;
}

bool InvokeScriptPipeline(ScriptableRenderContext& context, const dynamic_array<Camera*>& cameras)
{
    if (MonoManagerInstanceOrNull() == nullptr)
        return false;
    MonoBehaviour* asset = PipelineAsset();
    ScriptingObjectPtr pipeline = asset != nullptr ? asset->GetScriptInstance() : nullptr;
    const sr::Method* method = FindManagedMethodByName("SedgeEngine.CoreModule.dll", "SedgeEngine.Rendering",
        "RenderPipelineManager", "DoRenderLoop_Internal");
    sr::Class* cameraClass = FindManagedClass("SedgeEngine.CoreModule.dll", "SedgeEngine", "Camera");
    if (pipeline == nullptr || method == nullptr || cameraClass == nullptr)
        return false;
    dynamic_array<Object*> objects(kMemTempAlloc);
    for (Camera* camera : cameras)
        objects.push_back(camera);
    System::Array* array = ScriptingArrayFromObjects(cameraClass, objects.data(), objects.size());
    ScriptingInvocation invocation(method);
    invocation.AddObject(pipeline);
    invocation.AddArray(array);
    invocation.AddIntPtr(&context);
    invocation.SetLogException(true);
    invocation.Invoke();
    return true;
}

ScriptablePipelineInvoker s_Invoker = &InvokeScriptPipeline;
}

ScriptableRenderContext::ScriptableRenderContext()
    : m_Commands(kMemDynamicArray), m_TemporaryTextures(kMemTempAlloc), m_CommandBuffers(kMemTempAlloc),
      m_CullResults(kMemTempJobAlloc)
{
    m_Commands.reserve(128);
    Material* blit = s_BlitMaterial != 0 ? dynamic_cast<Material*>(Object::IDToPointer(s_BlitMaterial)) : nullptr;
    if (blit == nullptr)
    {
        Shader* shader = GetScriptMapper().FindShader("Hidden/BlitCopyWithDepth");
        if (shader == nullptr)
        {
            ErrorString("Unable to use Blit. Shader is not yet initialized!");
            return;
        }
        blit = Material::CreateMaterial(shader, 61);
        s_BlitMaterial = blit != nullptr ? blit->GetInstanceID() : 0;
    }
}

ScriptableRenderContext::~ScriptableRenderContext()
{
    for (CullResults* results : m_CullResults)
        SEDGE_DELETE(results, kMemTempJobAlloc);
    for (RenderingCommandBuffer* buffer : m_CommandBuffers)
        buffer->Release();
    if (RenderBufferManager* buffers = GetRenderBufferManager())
        for (auto& entry : m_TemporaryTextures)
            if (entry.second != nullptr)
                buffers->GetTextures().ReleaseTempBuffer(entry.second);
}

void ScriptableRenderContext::AddCommandBuffer(RenderingCommandBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    buffer->AddRef();
    m_CommandBuffers.push_back(buffer);
}

void ScriptableRenderContext::AddCullResults(CullResults* results)
{
    if (results != nullptr)
        m_CullResults.push_back(results);
}

bool IsScriptableRenderPipelineActive()
{
    if (MonoManagerInstanceOrNull() == nullptr)
        return false;
    MonoBehaviour* asset = PipelineAsset();
    return asset != nullptr && asset->GetScriptInstance() != nullptr;
}

ScriptablePipelineInvoker SetScriptablePipelineInvoker(ScriptablePipelineInvoker invoker)
{
    ScriptablePipelineInvoker previous = s_Invoker;
    s_Invoker = invoker != nullptr ? invoker : &InvokeScriptPipeline;
    return previous;
}

void RenderScriptablePipeline(ScriptableRenderContext& context, const dynamic_array<Camera*>& cameras,
    ScriptableRenderCallback callback, void* argument)
{
    const int depth = s_RenderDepth;
    if (depth > 0)
    {
        LogMessageOnce("Recursive rendering is not supported in SRP (are you calling Camera.Render from within a "
            "render pipeline?).", kError);
        // Deeper nesting would go on without end.
        if (depth > 1)
            return;
    }
    s_RenderDepth = depth + 1;
    context.SetRenderCallback(callback, argument);
    s_Invoker(context, cameras);
    // Back to the caller's level: an outer call still running keeps its guard.
    s_RenderDepth = depth;
    ClearCameraIntermediateRenderers(cameras);
}

void ClearCameraIntermediateRenderers(const dynamic_array<Camera*>& cameras)
{
    IntermediateRendererManager* manager = GetIntermediateRendererManagerPtr();
    if (manager == nullptr)
        return;
    for (Camera* camera : cameras)
        if (camera != nullptr)
            manager->ClearIntermediateRenderers(camera->GetInstanceID(), 0);
}

void ClearAllIntermediateRenderers()
{
    if (IntermediateRendererManager* manager = GetIntermediateRendererManagerPtr())
        manager->ClearAll();
}

const char* GetRenderPipelineDefaultMaterialGetter(int32_t kind)
{
    static const char* const kGetters[8] = {"get_defaultMaterial", "get_defaultParticleMaterial",
        "get_defaultLineMaterial", "get_defaultTerrainMaterial", "get_defaultUIMaterial", "get_defaultUIOverdrawMaterial",
        "get_defaultUIETC1SupportedMaterial", "get_default2DMaterial"};
    return kind >= 0 && kind < 8 ? kGetters[kind] : nullptr;
}

Material* GetRenderPipelineDefaultMaterial(int32_t kind)
{
    const char* getter = GetRenderPipelineDefaultMaterialGetter(kind);
    if (getter == nullptr || MonoManagerInstanceOrNull() == nullptr)
        return nullptr;
    MonoBehaviour* asset = PipelineAsset();
    ScriptingObjectPtr instance = asset != nullptr ? asset->GetScriptInstance() : nullptr;
    if (instance == nullptr)
        return nullptr;
    ScriptingInvocation invocation(instance, getter, 0);
    invocation.SetLogException(true);
    return NativeOrNull<Material>(invocation.Invoke());
}
