#include "Runtime/Camera/LODGroupManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
LODGroupManager* s_Manager = nullptr;

// The quality level writes its LOD values through the global manager.
struct ManagerQualityTarget : QualityLODTarget
{
    void SetLODBias(float bias) override
    {
        if (s_Manager != nullptr)
            s_Manager->SetLODBias(bias);
    }
    void SetMaximumLODLevel(int32_t level) override
    {
        if (s_Manager != nullptr)
            s_Manager->SetMaximumLODLevel(level);
    }
};
ManagerQualityTarget s_QualityTarget;

void InitializeLODGroupManager(void*)
{
    CreateLODGroupManager();
}
void CleanupLODGroupManager(void*)
{
    DestroyLODGroupManager();
}
RegisterRuntimeInitializeAndCleanup s_Registration(&InitializeLODGroupManager, &CleanupLODGroupManager);
}

LODGroupManager::LODGroupManager()
    : m_GroupRecords(kMemRenderer), m_LODBias(1.0f), m_MaximumLODLevel(0), m_CrossFadeAnimationDuration(0.5f)
{
    // Real groups have indices from 1 on.
    m_GroupRecords.push_back(LODGroupRecord{});
}

LODGroupManager::~LODGroupManager()
{
    for (CameraLODCache* cache : m_CameraCaches)
        SEDGE_DELETE(cache, kMemRenderer);
}

int32_t LODGroupManager::AddGroupRecord()
{
    m_GroupRecords.push_back(LODGroupRecord{});
    // Caches made before the group was added must hold it too.
    for (CameraLODCache* cache : m_CameraCaches)
    {
        cache->masks.push_back(0);
        cache->fades.push_back(0.0f);
    }
    return int32_t(m_GroupRecords.size()) - 1;
}

int32_t LODGroupManager::RemoveGroupRecord(int32_t index)
{
    if (index <= 0 || size_t(index) >= m_GroupRecords.size())
        return -1;
    const size_t last = m_GroupRecords.size() - 1;
    m_GroupRecords[size_t(index)] = m_GroupRecords[last];
    m_GroupRecords.pop_back();
    for (CameraLODCache* cache : m_CameraCaches)
    {
        if (cache->masks.size() > last)
        {
            cache->masks[size_t(index)] = cache->masks[last];
            cache->fades[size_t(index)] = cache->fades[last];
            cache->masks.pop_back();
            cache->fades.pop_back();
        }
    }
    return size_t(index) < m_GroupRecords.size() ? index : -1;
}

namespace
{
const uint32_t kFadeByPosition = 0x80000000u, kFadeAnimatedFirst = 0x80000001u, kFadeAnimatedLater = 0x80000003u;
uint32_t Bits(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}
float FromBits(uint32_t b)
{
    float v;
    std::memcpy(&v, &b, 4);
    return v;
}
}

void LODGroupManager::UpdateGroupRecord(int32_t index, const LODGroupDescription& group, const Vector3f& point, float worldSize)
{
    if (index <= 0 || size_t(index) >= m_GroupRecords.size())
        return;
    LODGroupRecord& record = m_GroupRecords[size_t(index)];
    record.worldReferencePoint = point;
    record.worldSize = worldSize;
    record.maxDistance = 0.0f;
    const int32_t n = std::clamp(group.levelCount, 0, int32_t(LODGroupRecord::kMaxLevels));
    record.levelCount = n;
    const int32_t first = group.fadeMode == 2 ? n - 1 : 0;
    for (int32_t i = 0; i < n; ++i)
    {
        const LODGroupDescription::Level& level = group.levels[i];
        record.switchDistances[i] = worldSize / level.screenRelativeHeight;
        record.fadeData[i] = 0;
        record.maxDistance = std::max(record.maxDistance, record.switchDistances[i]);
        if (std::fabs(worldSize) <= 1e-6f)
            continue;
        bool fading = false;
        if (i >= first && group.fadeMode != 0 && group.animateCrossFading)
        {
            record.fadeData[i] = i > first ? kFadeAnimatedLater : kFadeAnimatedFirst;
            fading = true;
        }
        else if (i >= first && group.fadeMode != 0)
        {
            fading = true;
            const float w = level.fadeTransitionWidth;
            if (w > 1e-5f)
            {
                const float previous = i == 0 ? 1.0f : group.levels[i - 1].screenRelativeHeight;
                const float h = level.screenRelativeHeight;
                const float band = record.switchDistances[i] - worldSize / (h + w * (previous - h));
                record.fadeData[i] = band > 0.0f ? Bits(band) : 0u;
            }
        }
        else if (i < first && group.fadeMode == 2)
            record.fadeData[i] = kFadeByPosition;
        if (fading && i == LODGroupRecord::kMaxLevels - 1)
        {
            if (level.rendererCount > 0)
                SEDGE_LOG_POST(FormatText("Cross-fading from LOD%d to Culled is disabled.", 7).c_str(), kScriptingWarning,
                    group.instanceID);
            break;
        }
    }
}

void LODGroupManager::ComputeMasks(CameraLODCache& cache, const CameraLODParameters& camera, float deltaTime)
{
    const size_t count = m_GroupRecords.size();
    cache.masks.resize_initialized(count, 0);
    cache.fades.resize_initialized(count, 0.0f);
    const float t = camera.orthographic ? camera.orthographicSize : std::tan(camera.fieldOfView * 0.5f * 3.14159265f / 180.0f);
    const float s = 2.0f * t / m_LODBias;
    const int32_t a = m_MaximumLODLevel;
    const float step = m_CrossFadeAnimationDuration > 0.0f ? deltaTime / m_CrossFadeAnimationDuration : 0.0f;
    if (count > 0)
    {
        cache.masks[0] = 0;
        cache.fades[0] = 0.0f;
    }
    for (size_t g = 1; g < count; ++g)
    {
        const LODGroupRecord& r = m_GroupRecords[g];
        uint8_t& mask = cache.masks[g];
        float& fade = cache.fades[g];
        if (r.forcedMask != 0)
        {
            mask = r.forcedMask;
            fade = 0.0f;
            continue;
        }
        const Vector3f d = r.worldReferencePoint - camera.position;
        const float c = camera.orthographic ? s : s * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        const uint8_t previous = mask;
        if (r.levelCount > a && c < r.maxDistance)
        {
            int32_t found = -1;
            for (int32_t i = std::max(a, 0); i < r.levelCount; ++i)
                if (r.switchDistances[i] > c)
                {
                    found = i;
                    break;
                }
            if (found < 0)
            {
                mask = 0;
                fade = 0.0f;
                continue;
            }
            const uint32_t b = 1u << found;
            const uint32_t pattern = r.fadeData[found];
            const float distance = r.switchDistances[found];
            if (pattern == kFadeAnimatedFirst || pattern == kFadeAnimatedLater)
            {
                bool declined = step <= 0.0f;
                if (!declined)
                {
                    declined = true;
                    if (pattern == kFadeAnimatedLater && previous == (b >> 1))
                    {
                        mask = uint8_t(b | (b >> 1));
                        fade = 1.0f;
                        declined = false;
                    }
                    else if (pattern == kFadeAnimatedLater && previous == (b | (b >> 1)))
                    {
                        fade -= step;
                        if (fade <= 0.0f)
                        {
                            mask = uint8_t(b);
                            fade = 0.0f;
                        }
                        declined = false;
                    }
                    else if (b != 0x80u && previous == ((b << 1) & 0xFFu))
                    {
                        mask = uint8_t(b | (b << 1));
                        fade = 0.0f;
                        declined = false;
                    }
                    else if (b != 0x80u && previous == ((b | (b << 1)) & 0xFFu))
                    {
                        fade += step;
                        if (fade >= 1.0f)
                        {
                            mask = uint8_t(b);
                            fade = 0.0f;
                        }
                        declined = false;
                    }
                }
                if (declined)
                {
                    mask = uint8_t(b);
                    fade = 0.0f;
                }
            }
            else if (pattern == kFadeByPosition)
            {
                const float prev = found == 0 ? r.worldSize : r.switchDistances[found - 1];
                mask = uint8_t(b);
                fade = std::max(c - prev, 0.0f) / (distance - prev);
            }
            else if (pattern != 0 && FromBits(pattern) > 0.0f && distance - c < FromBits(pattern))
            {
                mask = uint8_t(b | (b << 1));
                fade = (distance - c) / FromBits(pattern);
            }
            else
            {
                mask = uint8_t(b);
                fade = 0.0f;
            }
            continue;
        }
        const int32_t n = r.levelCount;
        const uint32_t lastPattern = n > 0 ? r.fadeData[n - 1] : 0u;
        if (n > 0 && n <= 7 && (lastPattern == kFadeAnimatedFirst || lastPattern == kFadeAnimatedLater))
        {
            const uint32_t e = 1u << n;
            if (step > 0.0f && previous == (e >> 1))
            {
                mask = uint8_t(e | (e >> 1));
                fade = 1.0f;
            }
            else if (step > 0.0f && previous == (e | (e >> 1)) && fade - step > 0.0f)
                fade -= step;
            else
            {
                mask = uint8_t(e);
                fade = 0.0f;
            }
        }
        else
        {
            mask = 0;
            fade = 0.0f;
        }
    }
}

const CameraLODCache& LODGroupManager::CalculateLODMasks(int32_t cameraInstanceID, const CameraLODParameters& camera,
    float deltaTime, double now)
{
    CameraLODCache* cache = nullptr;
    for (CameraLODCache* c : m_CameraCaches)
        if (c->cameraInstanceID == cameraInstanceID)
            cache = c;
    if (cache == nullptr)
    {
        cache = SEDGE_NEW(CameraLODCache, kMemRenderer)();
        cache->cameraInstanceID = cameraInstanceID;
        cache->lastTime = -1.0;
        cache->masks.resize_initialized(m_GroupRecords.size(), 0);
        cache->fades.resize_initialized(m_GroupRecords.size(), 0.0f);
        m_CameraCaches.push_back(cache);
    }
    if (std::fabs(now - cache->lastTime) > 0.001 || cache->lastTime > now)
    {
        ComputeMasks(*cache, camera, deltaTime);
        cache->lastTime = now;
    }
    return *cache;
}

void LODGroupManager::ExpireCameraCaches(double now)
{
    for (size_t i = 0; i < m_CameraCaches.size();)
    {
        if (now - m_CameraCaches[i]->lastTime > double(m_CrossFadeAnimationDuration))
        {
            SEDGE_DELETE(m_CameraCaches[i], kMemRenderer);
            m_CameraCaches[i] = m_CameraCaches.back();
            m_CameraCaches.pop_back();
        }
        else
            ++i;
    }
}

void LODGroupManager::RemoveCamera(int32_t cameraInstanceID)
{
    for (size_t i = 0; i < m_CameraCaches.size(); ++i)
        if (m_CameraCaches[i]->cameraInstanceID == cameraInstanceID)
        {
            SEDGE_DELETE(m_CameraCaches[i], kMemRenderer);
            m_CameraCaches[i] = m_CameraCaches.back();
            m_CameraCaches.pop_back();
            return;
        }
}

LODGroupManager* GetLODGroupManager()
{
    return s_Manager;
}

void CreateLODGroupManager()
{
    if (s_Manager == nullptr)
        s_Manager = SEDGE_NEW(LODGroupManager, kMemRenderer)();
    SetQualityLODTarget(&s_QualityTarget);
}

void DestroyLODGroupManager()
{
    SetQualityLODTarget(nullptr);
    if (s_Manager != nullptr)
        SEDGE_DELETE(s_Manager, kMemRenderer);
    s_Manager = nullptr;
}
