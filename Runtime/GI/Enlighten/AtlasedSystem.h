#pragma once
// The engine's system object in the GI kit: a kit system that also knows the
// atlas texture set its outputs go to. Its two output textures (0 irradiance,
// 1 directionality) are the engine's GPU texture wrappers, owned by it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Platform/Enlighten/CpuSystem.h"

struct AtlasTextureSet
{
    int32_t textures[3] = {0, 0, 0};  // instance IDs: irradiance, directionality, system RGBX
    // Set on the kit's update thread, read and cleared on the main thread.
    std::atomic<bool> dirty[3] = {false, false, false};
    std::atomic<bool> ready[3] = {false, false, false};
    // Output-texture acquisitions of registered systems.
    std::atomic<int32_t> users {1};
    int32_t secondCounter = 0;

    // The solver writes outputs 0 and 1 into solving[] and nowhere else. After a
    // solve the rectangles it wrote go to published[] under the lock, and the main
    // thread copies published[] into the texture before an upload: the texture's
    // pixels, which the render thread may still be reading, are never the solver's.
    // Both are sized once, before the first system of the set is added.
    std::vector<uint8_t> solving[2];
    std::vector<uint8_t> published[2];
    std::mutex publishLock;

    // Update thread: rows of rowBytes each, pitch apart, starting at first (inside solving[output]).
    void PublishRows(int32_t output, const uint8_t* first, size_t rowBytes, size_t pitch, size_t rows);
    // Main thread: the published texels of the output into size bytes at destination; false when the sizes differ.
    bool CopyPublished(int32_t output, uint8_t* destination, size_t size);
};

class AtlasedSystem : public Enlighten::CpuSystem
{
public:
    explicit AtlasedSystem(int32_t inputLightingPrecisionHint);
    ~AtlasedSystem() override;
    void Release() override;
    void PostSolve() override;

    AtlasTextureSet* GetAtlasTextureSet() const { return m_AtlasTextureSet; }
    void SetAtlasTextureSet(AtlasTextureSet* set) { m_AtlasTextureSet = set; }

private:
    AtlasTextureSet* m_AtlasTextureSet = nullptr;
};
