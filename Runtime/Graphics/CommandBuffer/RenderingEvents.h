#pragma once
// The command buffers registered at the rendering events of a camera (25) or a
// light (6), each with a pass mask, and running one event's buffers.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"

class Camera;
class RenderNodeQueue;
class RenderingCommandBuffer;
struct ShaderPassContext;

enum CameraEvent
{
    kCameraEventBeforeDepthTexture = 0, kCameraEventAfterDepthTexture, kCameraEventBeforeDepthNormalsTexture,
    kCameraEventAfterDepthNormalsTexture, kCameraEventBeforeGBuffer, kCameraEventAfterGBuffer,
    kCameraEventBeforeLighting, kCameraEventAfterLighting, kCameraEventBeforeFinalPass, kCameraEventAfterFinalPass,
    kCameraEventBeforeForwardOpaque, kCameraEventAfterForwardOpaque, kCameraEventBeforeImageEffectsOpaque,
    kCameraEventAfterImageEffectsOpaque, kCameraEventBeforeSkybox, kCameraEventAfterSkybox,
    kCameraEventBeforeForwardAlpha, kCameraEventAfterForwardAlpha, kCameraEventBeforeImageEffects,
    kCameraEventAfterImageEffects, kCameraEventAfterEverything, kCameraEventBeforeReflections,
    kCameraEventAfterReflections, kCameraEventBeforeHaloAndLensFlares, kCameraEventAfterHaloAndLensFlares,
    kCameraEventCount
};
enum LightEvent
{
    kLightEventBeforeShadowMap = 0, kLightEventAfterShadowMap, kLightEventBeforeScreenspaceMask,
    kLightEventAfterScreenspaceMask, kLightEventBeforeShadowMapPass, kLightEventAfterShadowMapPass, kLightEventCount
};

// The marker (and debug group) names of the events.
const char* GetCameraEventMarkerName(int32_t event);
const char* GetLightEventMarkerName(int32_t event);

class RenderingEvents
{
public:
    RenderingEvents(MemLabelId label, int32_t eventCount);
    ~RenderingEvents();
    RenderingEvents(const RenderingEvents&) = delete;
    RenderingEvents& operator=(const RenderingEvents&) = delete;

    // Each side ends up owning its own buffers: this object takes the source's
    // buffer objects and the source's entries are replaced by copies.
    void CopyFrom(RenderingEvents& source);
    void ClearAll();

    int32_t GetEventCount() const { return int32_t(m_Buffers.size()); }
    const dynamic_array<RenderingCommandBuffer*>& GetCommandBuffers(int32_t event) const { return m_Buffers[size_t(event)]; }
    int32_t CountCommandBuffers() const;
    // Registers a buffer (one reference taken) with its pass mask; false for an unknown event.
    bool AddCommandBuffer(int32_t event, RenderingCommandBuffer* buffer, uint32_t passMask);
    bool RemoveCommandBuffer(int32_t event, RenderingCommandBuffer* buffer);

    // Runs the event's buffers whose mask shares a bit with passMask, inside a
    // debug group named by the marker; nothing at all for an empty event.
    void ExecuteCommandBuffers(int32_t event, uint32_t passMask, ShaderPassContext& passContext, RenderNodeQueue* queue,
        const char* const* markerNames, int32_t ownerInstanceID);

private:
    MemLabelId m_Label;
    dynamic_array<dynamic_array<RenderingCommandBuffer*>> m_Buffers;
    dynamic_array<dynamic_array<uint32_t>> m_Masks;
};

// A camera's 25 events, made on first use; destroyed with DestroyCameraRenderingEvents.
RenderingEvents& GetCameraRenderingEvents(const Camera& camera);
RenderingEvents* FindCameraRenderingEvents(const Camera& camera);
void DestroyCameraRenderingEvents(int32_t cameraInstanceID);
void DestroyAllCameraRenderingEvents();
// Runs the camera's event with pass mask -1 and the global pass context.
void ExecuteCameraEvent(Camera& camera, int32_t event, RenderNodeQueue& queue);
