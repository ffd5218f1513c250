#pragma once
// IntermediateRendererManager: one list of intermediate renderers per camera,
// keyed by the camera's instance ID. A camera's list lives from its first
// request until the camera is destroyed and is emptied after each render.
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Containers/hash_map.h"

class IntermediateRenderers;

class IntermediateRendererManager
{
public:
    explicit IntermediateRendererManager(MemLabelId label = kMemRenderer);
    ~IntermediateRendererManager();
    IntermediateRendererManager(const IntermediateRendererManager&) = delete;
    IntermediateRendererManager& operator=(const IntermediateRendererManager&) = delete;

    // The camera's list, made empty on its first request.
    IntermediateRenderers& GetIntermediateRenderers(int32_t cameraInstanceID);
    // Releases the camera's entries from `first` on; no list: nothing.
    void ClearIntermediateRenderers(int32_t cameraInstanceID, size_t first);
    // Empties every list; the lists stay.
    void ClearAll();
    // Empties and frees the camera's list; no list: nothing.
    void RemoveIntermediateRenderers(int32_t cameraInstanceID);

    size_t GetCameraCount() const { return m_Lists.size(); }

private:
    core::hash_map<int32_t, IntermediateRenderers*> m_Lists;
    MemLabelId m_Label;
};

IntermediateRendererManager& GetIntermediateRendererManager();
IntermediateRendererManager* GetIntermediateRendererManagerPtr();
