#pragma once
// A named, reference-counted list of rendering commands run later at a camera's
// or light's rendering events: one record per command in a byte stream (a 32-bit
// type at a multiple of 4, its payload at the payload's alignment), and side
// lists of the engine objects the records name by slot index. Made only in the
// process; the executor still checks every record against the stream and the
// lists before it uses it.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Matrix4x4.h"

class RenderNodeQueue;
class RenderTexture;
struct GPUFence;
class ShaderPropertySheet;
struct ShaderPassContext;

enum RenderCommandType : int32_t
{
    kRenderCommandDrawRenderer = 0, kRenderCommandDrawMesh = 1, kRenderCommandDrawProcedural = 2,
    kRenderCommandDrawProceduralIndexed = 3, kRenderCommandDrawProceduralIndirect = 4,
    kRenderCommandDrawProceduralIndexedIndirect = 5, kRenderCommandDrawMeshInstanced = 6,
    kRenderCommandDrawMeshInstancedIndirect = 7, kRenderCommandDrawOcclusionMesh = 8,
    kRenderCommandSetComputeParams = 9, kRenderCommandSetComputeTextureParam = 10,
    kRenderCommandSetComputeBufferParam = 11, kRenderCommandDispatchCompute = 12, kRenderCommandCopyCounterValue = 13,
    kRenderCommandSetRenderTarget = 14, kRenderCommandSetRTBuffers = 15, kRenderCommandSetRandomWriteTexture = 16,
    kRenderCommandSetRandomWriteBuffer = 17, kRenderCommandClearRandomWriteTargets = 18, kRenderCommandSetViewport = 19,
    kRenderCommandEnableScissor = 20, kRenderCommandDisableScissor = 21, kRenderCommandCopyTexture = 22,
    kRenderCommandConvertTexture = 23, kRenderCommandBlit = 24, kRenderCommandClearRenderTarget = 25,
    kRenderCommandGetTemporaryRT = 26, kRenderCommandReleaseTemporaryRT = 27, kRenderCommandSetSinglePassStereo = 28,
    kRenderCommandSetGlobalFloat = 29, kRenderCommandSetGlobalVector = 30, kRenderCommandSetGlobalMatrix = 31,
    kRenderCommandSetGlobalTexture = 32, kRenderCommandSetGlobalBuffer = 33, kRenderCommandSetGlobalFloatArray = 34,
    kRenderCommandSetGlobalVectorArray = 35, kRenderCommandSetGlobalMatrixArray = 36,
    kRenderCommandSetShaderKeyword = 37, kRenderCommandSetViewProjectionMatrices = 38,
    kRenderCommandSetGlobalDepthBias = 39, kRenderCommandSetShadowSamplingMode = 40,
    kRenderCommandIssuePluginEvent = 41, kRenderCommandBeginSample = 42, kRenderCommandEndSample = 43,
    kRenderCommandCreateGPUFence = 44, kRenderCommandWaitOnGPUFence = 45, kRenderCommandGenerateMips = 46,
    kRenderCommandResolveAntiAliasedSurface = 47, kRenderCommandIssuePluginEventAndData = 48,
    kRenderCommandIssuePluginCustomBlit = 49, kRenderCommandIssuePluginTextureUpdate = 50,
    kRenderCommandSetInvertCulling = 51, kRenderCommandRequestBufferAsyncReadback = 52,
    kRenderCommandRequestTextureAsyncReadback = 53, kRenderCommandSetGlobalConstantBuffer = 54,
    kRenderCommandIncrementUpdateCount = 55, kRenderCommandTypeCount = 56,
};

// The record table: the name messages print (empty for 56 and above), the
// payload's alignment and fixed size, and whether the type may run on an
// asynchronous compute queue.
const char* GetRenderCommandName(int32_t type);
uint32_t GetRenderCommandAlignment(int32_t type);
uint32_t GetRenderCommandFixedSize(int32_t type);
bool IsRenderCommandAsync(int32_t type);

// Built-in target types of a RenderTargetRef: 1 the active colour target, 2-19 the camera's.
enum { kBuiltinTargetCurrentActive = 1, kBuiltinTargetCameraTarget = 2, kBuiltinTargetCount = 20 };

struct RenderTargetRef
{
    int32_t slot = -1;
    int32_t builtinType = 0;
    int32_t nameID = -1;
};
static_assert(sizeof(RenderTargetRef) == 12, "target references are 12 bytes");

struct RenderNodeRequest
{
    int32_t rendererID = 0;
    int32_t meshID = 0;
    int32_t materialSlot = 0;
    uint8_t flags = 0;  // bit 0: an instanced mesh draw
};

class RenderingCommandBuffer
{
public:
    RenderingCommandBuffer(MemLabelId label, const char* name);
    // A new buffer (reference count 1) copying the stream, lists (one more
    // reference on each sheet), cleared flag, name and execution flags; on the
    // graphics queue, without script handles, camera-stack flag 0.
    static RenderingCommandBuffer* CopyFrom(MemLabelId label, const RenderingCommandBuffer& source);

    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // The last reference destroys and frees the buffer.
    void Release();
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }
    void Clear();

    const std::string& GetName() const { return m_Name; }
    const dynamic_array<uint8_t>& GetStream() const { return m_Stream; }
    int32_t GetQueueType() const { return m_QueueType; }
    void SetQueueType(int32_t type) { m_QueueType = type; }
    int32_t GetExecutionFlags() const { return m_ExecutionFlags; }
    void SetExecutionFlags(int32_t flags) { m_ExecutionFlags = flags; }
    bool GetCameraStackFlag() const { return m_CameraStackFlag != 0; }
    bool WasCleared() const { return m_Cleared != 0; }

    // Recording: appends a record (type at the next multiple of 4, payload at its
    // alignment); returns the payload's offset.
    size_t AppendRecord(int32_t type, const void* payload, size_t size);
    template<class T>
    size_t Append(int32_t type, const T& payload) { return AppendRecord(type, &payload, sizeof(T)); }

    // Slot lists; each Add returns the slot index.
    int32_t AddMaterial(int32_t instanceID);
    int32_t AddTexture(int32_t instanceID);
    int32_t AddRenderTarget(int32_t instanceID);
    // One reference taken.
    int32_t AddPropertyBlock(ShaderPropertySheet* sheet);
    int32_t AddRenderNodeRequest(const RenderNodeRequest& request);

    const dynamic_array<int32_t>& GetMaterials() const { return m_Materials; }
    const dynamic_array<int32_t>& GetTextures() const { return m_Textures; }
    const dynamic_array<int32_t>& GetRenderTargets() const { return m_RenderTargets; }
    const dynamic_array<ShaderPropertySheet*>& GetPropertyBlocks() const { return m_PropertyBlocks; }
    const dynamic_array<RenderNodeRequest>& GetRenderNodeRequests() const { return m_NodeRequests; }

    // Recording helpers for the commands the engine itself records.
    void SetRenderTarget(const RenderTargetRef& target);
    void ClearRenderTarget(bool depth, bool color, const float rgba[4], float depthValue);
    void GetTemporaryRT(int32_t nameID, int32_t width, int32_t height, int32_t depthBits, int32_t filterMode);
    void ReleaseTemporaryRT(int32_t nameID);
    void Blit(const RenderTargetRef& source, const RenderTargetRef& destination, int32_t materialSlot, int16_t pass);
    void SetGlobalFloat(int32_t nameID, float value);
    void SetGlobalVector(int32_t nameID, const float value[4]);
    void SetGlobalTexture(int32_t nameID, const RenderTargetRef& source);
    void DrawRenderer(int32_t rendererID, int32_t materialSlot, int16_t subMesh, int16_t pass);
    void SetViewport(float x, float y, float width, float height);
    void SetInvertCulling(bool invert);
    // A fence from the device's pool, inserted when the buffer runs; the buffer
    // holds a reference on it until Clear. Null without fence support.
    GPUFence* CreateGPUFence(int32_t stage, int32_t value);
    void WaitOnGPUFence(GPUFence* fence, int32_t stage);
    const dynamic_array<GPUFence*>& GetGPUFences() const { return m_GPUFences; }
    // A script object kept alive for the buffer (its GC handle), freed by Clear.
    void AddScriptHandle(uint64_t gcHandle);
    size_t GetScriptHandleCount() const { return m_ScriptHandles.size(); }

    // Use Release; public only for the labelled delete.
    ~RenderingCommandBuffer();

private:
    MemLabelId m_Label;
    std::atomic<int32_t> m_RefCount{1};
    dynamic_array<uint8_t> m_Stream;
    dynamic_array<ShaderPropertySheet*> m_PropertyBlocks;
    dynamic_array<RenderNodeRequest> m_NodeRequests;
    dynamic_array<int32_t> m_Textures;
    dynamic_array<int32_t> m_Materials;
    dynamic_array<int32_t> m_RenderTargets;
    uint8_t m_Cleared = 0;
    std::string m_Name;
    dynamic_array<GPUFence*> m_GPUFences;
    struct ScriptHandle
    {
        uint64_t gcHandle;  // ~0 = none
        uint64_t reserved[2];
    };
    dynamic_array<ScriptHandle> m_ScriptHandles;
    int32_t m_QueueType = 3;
    int32_t m_ExecutionFlags = 0;
    uint8_t m_CameraStackFlag = 0;
};

// Temporaries a caller shares between buffers: {property name ID, texture}.
struct TempRTPair
{
    int32_t nameID;
    RenderTexture* texture;
};

// Prepares, runs and cleans up one buffer on the main device for the camera now
// rendering. keepState leaves targets, matrices, scissor and depth bias as the
// buffer set them. Bad records are skipped with a once-only error; an unknown
// type ends the walk.
void ExecuteCommandBuffer(RenderingCommandBuffer& buffer, ShaderPassContext& passContext, RenderNodeQueue* queue,
    bool keepState, dynamic_array<TempRTPair>* sharedTemporaries, int32_t queueType, RenderTexture* cameraTarget);
