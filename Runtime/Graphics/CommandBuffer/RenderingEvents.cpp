/*
 * Keeps, for a camera or light, one ordered list of command buffers per rendering event, and runs
 * the list of one event on request. Each entry is a buffer pointer plus a pass mask, stored at the
 * same index in two parallel arrays that have to be edited together. A list holds one reference
 * per entry, taken on adding and given back on removal or clearing. Camera sets live in a map
 * keyed by instance ID: they are made on first request, looked up without creation when an event
 * runs, and deleted singly or all at once at runtime cleanup.
 */
#include "Runtime/Graphics/CommandBuffer/RenderingEvents.h"

#include <unordered_map>

#include "Runtime/Camera/Camera.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/CommandBuffer/RenderingCommandBuffer.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// Indexed by CameraEvent, so the order has to follow the enum: index 4 is
// kCameraEventBeforeGBuffer and must stay "CommandBuffer.BeforeGBuffer". A name left out would
// shift the later ones and leave a null pointer at the end.
const char* const kCameraMarkers[kCameraEventCount] = {
    "CommandBuffer.BeforeDepthTexture", "CommandBuffer.AfterDepthTexture", "CommandBuffer.BeforeDepthNormalsTexture",
    "CommandBuffer.AfterDepthNormalsTexture", "CommandBuffer.BeforeGBuffer", "CommandBuffer.AfterGBuffer",
    "CommandBuffer.BeforeLighting", "CommandBuffer.AfterLighting", "CommandBuffer.BeforeFinalPass",
    "CommandBuffer.AfterFinalPass", "CommandBuffer.BeforeForwardOpaque", "CommandBuffer.AfterForwardOpaque",
    "CommandBuffer.BeforeImageEffectsOpaque", "CommandBuffer.AfterImageEffectsOpaque", "CommandBuffer.BeforeSkybox",
    "CommandBuffer.AfterSkybox", "CommandBuffer.BeforeForwardAlpha", "CommandBuffer.AfterForwardAlpha",
    "CommandBuffer.BeforeImageEffects", "CommandBuffer.AfterImageEffects", "CommandBuffer.AfterEverything",
    "CommandBuffer.BeforeReflections", "CommandBuffer.AfterReflections", "CommandBuffer.BeforeHaloAndLensFlares",
    "CommandBuffer.AfterHaloAndLensFlares",
};
const char* const kLightMarkers[kLightEventCount] = {
    "CommandBuffer.BeforeShadowMap", "CommandBuffer.AfterShadowMap", "CommandBuffer.BeforeScreenspaceMask",
    "CommandBuffer.AfterScreenspaceMask", "CommandBuffer.BeforeShadowMapPass", "CommandBuffer.AfterShadowMapPass",
};

// Camera events by the camera's instance ID (main thread).
std::unordered_map<int32_t, RenderingEvents*>& CameraEvents()
{
    // Built on the first call, so it is usable whatever the order in which static objects of other
    // source files are constructed.
    static std::unordered_map<int32_t, RenderingEvents*> events;
    return events;
}

// The cameras' events go with the runtime.
RuntimeInitializerNode s_CleanupNode;
struct CleanupRegistration
{
    // Runs during static initialisation. The node it hands over is defined just above, which
    // guarantees that it is constructed first.
    CleanupRegistration()
    {
        RegisterRuntimeInitializer(s_CleanupNode, nullptr, [](void*) { DestroyAllCameraRenderingEvents(); }, 0, nullptr);
    }
} s_CleanupRegistration;

// Closes the debug group on every way out.
struct DebugGroupScope
{
    GfxDevice* device;
    const char* name;
    DebugGroupScope(GfxDevice* d, const char* n) : device(d), name(n)
    {
        // A null device makes the scope do nothing, so callers need no separate path for running
        // without graphics.
        if (device != nullptr)
            device->BeginDebugGroup(name);
    }
    ~DebugGroupScope()
    {
        if (device != nullptr)
            device->EndDebugGroup(name);
    }
};
}

const char* GetCameraEventMarkerName(int32_t event)
{
    return event >= 0 && event < kCameraEventCount ? kCameraMarkers[event] : "";
}

const char* GetLightEventMarkerName(int32_t event)
{
    return event >= 0 && event < kLightEventCount ? kLightMarkers[event] : "";
}

// Creates one empty buffer list and one empty mask list per event up front. Adding never grows the
// outer arrays, and their size serves as the range check for event numbers.
RenderingEvents::RenderingEvents(MemLabelId label, int32_t eventCount) : m_Label(label), m_Buffers(label), m_Masks(label)
{
    m_Buffers.reserve(size_t(eventCount));
    m_Masks.reserve(size_t(eventCount));
    for (int32_t i = 0; i < eventCount; ++i)
    {
        m_Buffers.emplace_back(label);
        m_Masks.emplace_back(label);
    }
}

RenderingEvents::~RenderingEvents() { ClearAll(); }

// Gives back the reference held by each entry and frees the inner storage. The outer arrays keep
// their size, so the same events accept buffers again afterwards.
void RenderingEvents::ClearAll()
{
    for (size_t e = 0; e < m_Buffers.size(); ++e)
    {
        for (RenderingCommandBuffer* buffer : m_Buffers[e])
            buffer->Release();
        m_Buffers[e].clear_dealloc();
        m_Masks[e].clear_dealloc();
    }
}

void RenderingEvents::CopyFrom(RenderingEvents& source)
{
    // The references must be released before the outer arrays are emptied, as the pointers to
    // release are lost after that. This object then takes on the source's event count.
    ClearAll();
    m_Buffers.clear();
    m_Masks.clear();
    for (size_t e = 0; e < source.m_Buffers.size(); ++e)
    {
        m_Buffers.emplace_back(m_Label);
        m_Masks.emplace_back(m_Label);
        m_Masks[e].assign(source.m_Masks[e].begin(), source.m_Masks[e].end());
        for (RenderingCommandBuffer*& buffer : source.m_Buffers[e])
        {
            // This side keeps the original (and the source's reference); the source gets a copy.
            m_Buffers[e].push_back(buffer);
            // The loop variable is a reference to the source's slot, so this assignment replaces
            // the pointer inside the source list. The masks there stay valid because neither order
            // nor length changes.
            buffer = RenderingCommandBuffer::CopyFrom(m_Label, *buffer);
        }
    }
}

int32_t RenderingEvents::CountCommandBuffers() const
{
    int32_t count = 0;
    for (const auto& list : m_Buffers)
        count += int32_t(list.size());
    return count;
}

// The same buffer may be added more than once, even to one event; each entry holds its own
// reference and mask, and runs in the order of adding.
bool RenderingEvents::AddCommandBuffer(int32_t event, RenderingCommandBuffer* buffer, uint32_t passMask)
{
    if (buffer == nullptr || event < 0 || size_t(event) >= m_Buffers.size())
        return false;
    buffer->AddRef();
    m_Buffers[size_t(event)].push_back(buffer);
    m_Masks[size_t(event)].push_back(passMask);
    return true;
}

// Removes only the first match, so a buffer added twice needs two calls. The mask at the same
// index goes too, or later buffers would run with their neighbour's mask. Release comes last
// because it may drop the final reference.
bool RenderingEvents::RemoveCommandBuffer(int32_t event, RenderingCommandBuffer* buffer)
{
    if (event < 0 || size_t(event) >= m_Buffers.size())
        return false;
    auto& list = m_Buffers[size_t(event)];
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == buffer)
        {
            list.erase(list.begin() + i);
            m_Masks[size_t(event)].erase(m_Masks[size_t(event)].begin() + i);
            buffer->Release();
            return true;
        }
    return false;
}

void RenderingEvents::ExecuteCommandBuffers(int32_t event, uint32_t passMask, ShaderPassContext& passContext,
    RenderNodeQueue* queue, const char* const* markerNames, int32_t ownerInstanceID)
{
    (void)ownerInstanceID;
    // Leaving before the scope is opened keeps empty debug groups out of captures.
    if (event < 0 || size_t(event) >= m_Buffers.size() || m_Buffers[size_t(event)].empty())
        return;
    DebugGroupScope group(HasMainGfxDevice() ? &MainGfxDevice() : nullptr, markerNames != nullptr ? markerNames[event] : "");
    // A buffer added or removed by a running buffer's callbacks does not disturb the walk.
    const auto& list = m_Buffers[size_t(event)];
    const auto& masks = m_Masks[size_t(event)];
    for (size_t i = 0; i < list.size() && i < masks.size(); ++i)
    {
        // A mask of 0x5 runs for pass mask 0x4 but is skipped for 0x2; a mask of 0 never runs.
        if ((masks[i] & passMask) == 0)
            continue;
        RenderingCommandBuffer& buffer = *list[i];
        ExecuteCommandBuffer(buffer, passContext, queue, false, nullptr, buffer.GetQueueType(), nullptr);
    }
}

RenderingEvents& GetCameraRenderingEvents(const Camera& camera)
{
    // The map lookup inserts a null pointer for an unknown camera, and binding to that slot by
    // reference lets the assignment below store the new object in the map.
    RenderingEvents*& events = CameraEvents()[camera.GetInstanceID()];
    if (events == nullptr)
        events = SEDGE_NEW(RenderingEvents, kMemRenderer)(kMemRenderer, kCameraEventCount);
    return *events;
}

RenderingEvents* FindCameraRenderingEvents(const Camera& camera)
{
    // Uses find rather than indexing, so asking about a camera without events adds no null entry.
    auto found = CameraEvents().find(camera.GetInstanceID());
    return found != CameraEvents().end() ? found->second : nullptr;
}

void DestroyCameraRenderingEvents(int32_t cameraInstanceID)
{
    auto found = CameraEvents().find(cameraInstanceID);
    if (found == CameraEvents().end())
        return;
    SEDGE_DELETE(found->second, kMemRenderer);
    // The map does not own the objects; the entry has to go along with the object, or the next
    // lookup would return a dangling pointer.
    CameraEvents().erase(found);
}

void DestroyAllCameraRenderingEvents()
{
    for (auto& entry : CameraEvents())
        SEDGE_DELETE(entry.second, kMemRenderer);
    CameraEvents().clear();
}

void ExecuteCameraEvent(Camera& camera, int32_t event, RenderNodeQueue& queue)
{
    RenderingEvents* events = FindCameraRenderingEvents(camera);
    if (events == nullptr)
        return;
    events->ExecuteCommandBuffers(event, 0xFFFFFFFFu, *GlobalShaderPassContext, &queue, kCameraMarkers,
        camera.GetInstanceID());
}
