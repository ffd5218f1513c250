/*
 * Passes cameras to the script object of the configured pipeline asset and keeps what that run
 * needs in a context. RenderScriptablePipeline tracks nesting, stores the callback in the context
 * and calls the current invoker, which by default calls the managed render loop with the pipeline,
 * a camera array and the context's address. The context then gives back or destroys what it
 * gathered when it is itself destroyed. The blit material ID, the nesting depth and the invoker
 * are file-level variables shared by all contexts and changed without a lock. The remaining
 * functions answer separate questions about default materials, instancing layouts, state
 * overrides, batching and profiler markers.
 */
#include "Runtime/Graphics/ScriptableRenderLoop/ScriptableRenderContext.h"

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/BatchRendering.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Graphics/CommandBuffer/RenderingCommandBuffer.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/IntermediateRendererManager.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"

namespace
{
// Held as an instance ID and not as a pointer, so each new context looks the material up again and
// makes another one if the lookup gives null.
int32_t s_BlitMaterial = 0;
// How many render calls are running: one nested call still renders.
int s_RenderDepth = 0;

MonoBehaviour* PipelineAsset()
{
    GraphicsSettings* settings = GetGraphicsSettingsPtr();
    // An ID of 0 stands for no pipeline, and the cast below also gives null when the ID belongs to
    // an object that is not a MonoBehaviour.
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
    // Everything the call needs is checked before the managed array is built, so a false result
    // means no script code was invoked here.
    if (pipeline == nullptr || method == nullptr || cameraClass == nullptr)
        return false;
    // An array of Camera pointers cannot be passed as an array of Object pointers, so each pointer
    // is converted one by one.
    dynamic_array<Object*> objects(kMemTempAlloc);
    for (Camera* camera : cameras)
        objects.push_back(camera);
    System::Array* array = ScriptingArrayFromObjects(cameraClass, objects.data(), objects.size());
    ScriptingInvocation invocation(method);
    invocation.AddObject(pipeline);
    invocation.AddArray(array);
    // The script side gets the raw address of the context, which is therefore usable only as long
    // as the caller keeps the context alive.
    invocation.AddIntPtr(&context);
    invocation.SetLogException(true);
    invocation.Invoke();
    // True says that the call was made; what the script did in it is not reported.
    return true;
}

ScriptablePipelineInvoker s_Invoker = &InvokeScriptPipeline;
}

ScriptableRenderContext::ScriptableRenderContext()
    : m_Commands(kMemDynamicArray), m_TemporaryTextures(kMemTempAlloc), m_CommandBuffers(kMemTempAlloc),
      m_CullResults(kMemTempJobAlloc), m_Recorded(kMemTempAlloc)
{
    // The order matters: the page source must exist before the bump allocator is initialised with
    // it, and that must happen before the first page is requested.
    m_Pages = SEDGE_NEW(PageAllocator, kMemTempJobAlloc)("ScriptableRenderContext", kMemTempJobAlloc);
    m_Allocator.Init(m_Pages);
    m_Allocator.NewPage(PageBumpAllocator::kDefaultPageSize);
    m_Commands.reserve(128);
    Material* blit = s_BlitMaterial != 0 ? dynamic_cast<Material*>(Object::IDToPointer(s_BlitMaterial)) : nullptr;
    if (blit == nullptr)
    {
        Shader* shader = GetScriptMapper().FindShader("Hidden/BlitCopyWithDepth");
        if (shader == nullptr)
        {
            ErrorString("Unable to use Blit. Shader is not yet initialized!");
            // The blit material is the last thing set up, so the context is otherwise complete
            // here. The stored ID is unchanged, and the next context tries the shader again.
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
    // The bump allocator takes its pages from m_Pages and, being a member, is destroyed only after
    // this body has run. It is reset first so that it lets go of the pages before their source is
    // freed and deleted.
    m_Allocator.Reset();
    m_Pages->FreeAll();
    SEDGE_DELETE(m_Pages, kMemTempJobAlloc);
}

void ScriptableRenderContext::AddCommandBuffer(RenderingCommandBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    // Each call takes its own reference and the destructor releases one per entry, so adding the
    // same buffer twice stays balanced.
    buffer->AddRef();
    m_CommandBuffers.push_back(buffer);
}

void ScriptableRenderContext::AddCullResults(CullResults* results)
{
    // The destructor deletes each entry under kMemTempJobAlloc, so a result must be allocated with
    // that label and added only once.
    if (results != nullptr)
        m_CullResults.push_back(results);
}

bool IsScriptableRenderPipelineActive()
{
    if (MonoManagerInstanceOrNull() == nullptr)
        return false;
    MonoBehaviour* asset = PipelineAsset();
    // The managed method and the camera class are not looked up here, so the invoker can still
    // return false after this has returned true.
    return asset != nullptr && asset->GetScriptInstance() != nullptr;
}

ScriptablePipelineInvoker SetScriptablePipelineInvoker(ScriptablePipelineInvoker invoker)
{
    ScriptablePipelineInvoker previous = s_Invoker;
    // Null puts the script invoker back, so s_Invoker can be called without a check.
    s_Invoker = invoker != nullptr ? invoker : &InvokeScriptPipeline;
    return previous;
}

void RenderScriptablePipeline(ScriptableRenderContext& context, const dynamic_array<Camera*>& cameras,
    ScriptableRenderCallback callback, void* argument)
{
    // An outermost call sees 0 and sets 1. A call made inside it sees 1, logs, and renders at
    // depth 2. A third level sees 2 and returns before it changes the depth or the context.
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
    // Runs whatever the invoker returned, so these cameras' intermediate renderers are cleared
    // even when no pipeline was found.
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
    // The position in the table is the kind, so 0 gives get_defaultMaterial and 7 gives
    // get_default2DMaterial. The strings are looked up as method names on the script object and
    // must match it exactly.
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

uint32_t GetInstancingPerDrawLayout(const ConstantBufferParam* buffers, size_t count, int32_t& size)
{
    static const int32_t kInstancingBuffer = FastPropertyName::PropertyToID("SedgeInstancing_PerDraw0");
    // Set before the checks, so both early returns, including the one for several buffers, report
    // a size of 0.
    size = 0;
    if (buffers == nullptr || count == 0 || buffers[0].name != kInstancingBuffer)
        return 0;
    if (count > 1)
        return 0x80000000u;
    struct Known
    {
        const char* name;
        int32_t offset;
        uint32_t flag;
    };
    static const Known kKnown[] = {{"sedge_ObjectToWorldArray", 0, 1u}, {"sedge_WorldToObjectArray", 64, 2u},
        {"sedge_PreviousMatrixArray", 128, 4u}, {"sedge_PreviousMatrixIArray", 192, 8u}};
    const ConstantBufferParam& buffer = buffers[0];
    uint32_t flags = 0;
    // Name and offset must both match: sedge_WorldToObjectArray at 64 gives 2, but the same name
    // at 0 gives 0x80000000.
    auto flagOf = [&](int32_t name, int32_t offset) {
        for (const Known& known : kKnown)
            if (offset == known.offset && name == FastPropertyName::PropertyToID(known.name))
                return known.flag;
        return 0x80000000u;
    };
    // Flags add up over plain members and struct members alike. Object-to-world at 0 with
    // world-to-object at 64 gives 3, and one further unknown member makes that 0x80000003, so
    // callers have to test the top bit.
    for (const ValueParameter& member : buffer.members)
        flags |= flagOf(member.name, member.index);
    for (const StructParameter& structure : buffer.structs)
        for (const StructMember& member : structure.members)
            flags |= flagOf(member.name, member.index);
    size = buffer.size;
    return flags;
}

void ExtractRenderStateOverrides(const RenderStateOverrideBlock& block, RenderStateOverrides& out,
    int32_t& stencilReference)
{
    // The bits are independent: a mask of 5 copies blend and depth, and leaves raster, stencil and
    // the stencil reference alone.
    if ((block.mask & kOverrideBlend) != 0)
        out.blend = block.blend;
    if ((block.mask & kOverrideRaster) != 0)
        out.raster = block.raster;
    if ((block.mask & kOverrideDepth) != 0)
        out.depth = block.depth;
    if ((block.mask & kOverrideStencil) != 0)
    {
        out.stencil = block.stencil;
        stencilReference = block.stencilReference;
    }
}

bool IsNodeNewBatcherCompatible(const RenderNode& node, const Shader& shader, int32_t subShaderIndex,
    int32_t materialIndex)
{
    const ShaderImpl* impl = shader.GetShaderImpl();
    // The sign is tested before the cast to size_t, which would turn a negative index into a huge
    // one.
    if (impl == nullptr || subShaderIndex < 0 || size_t(subShaderIndex) >= impl->subShaders.size() ||
        impl->subShaders[size_t(subShaderIndex)].batcherCompatibilityCode != kBatcherCompatible)
        return false;
    // Values of the node's own go through per-draw sheets the batcher does not read.
    if (node.propertySheets != nullptr)
    {
        // Sheets that are not split by material rule the node out. With split sheets only the one
        // for this material counts, so other materials of the same node may still qualify.
        if (!node.HasPerMaterialSheets())
            return false;
        if (node.GetPropertySheet(materialIndex) != nullptr)
            return false;
    }
    // Bits 15 to 17 of the flags form one three-bit field, and a node with the value 4 there is
    // refused.
    if (((node.rendererFlags >> 15) & 7u) == 4u)
        return false;
    const uint32_t type = node.rendererFlags & 0x3Fu;
    const int32_t instancing = shader.GetInstancingCBFlags();
    // Clearing bit 1 lets types 13 and 15 through in one test. A layout value with the top bit set
    // is negative as int32_t and fails, as does one with none of the four matrix flags.
    if ((type & ~2u) == 13u && instancing >= 0 && (instancing & 0xF) != 0)
        return true;
    // Any other node needs the plain mesh callback as well as type 1 or 12, since a different
    // callback would draw in its own way.
    return node.drawBatchCallback == &RenderMeshBatch && (type == 1u || type == 12u);
}

NativeProfilerMarker& GetScriptableDrawMarker(ScriptableDrawMarker which)
{
    // Entries follow the order of ScriptableDrawMarker, so a new marker goes at the same position
    // in both. The table is built on the first call and the returned references stay valid from
    // then on.
    static NativeProfilerMarker s_Markers[kScriptableDrawMarkerCount] = {
        {0, "RenderLoop.Prepare", 8}, {0, "RenderLoop.Sort", 8}, {0, "RenderLoop.Draw", 8},
        {0, "RenderLoopNewBatcher.Draw", 8}, {0, "RenderLoop.ScheduleDraw", 8}, {0, "StdRender.ApplyShader", 8},
        {0, "SRPBRender.ApplyShader", 8}, {0, "Shadows.Sort", 8}, {0, "Shadows.SplitAndSortCasters", 8},
        {0, "Shadows.ExtractCasters", 8}, {0, "Shadows.Draw", 8}, {0, "ShadowLoopNewBatcher.Draw", 8},
        {0, "Shadows.PrepareDrawShadows", 8}, {0, "Shadows.ExecuteDrawShadows", 8},
        {0, "Shadows.ScheduleRenderJobs", 8}, {0, "Shadows.ExtractShaderPassContext", 8},
        {0, "StdShadow.ApplyShader", 8}, {0, "SRPBShadow.ApplyShader", 8}};
    // An index at or past the count falls back to the first marker instead of reading beyond the
    // table.
    return s_Markers[which < kScriptableDrawMarkerCount ? which : 0];
}
