/*
 * Chooses, per camera, which detail levels of each LOD group are active and how far a fade has
 * progressed. UpdateGroupRecord turns a group's screen heights into switch distances and packed
 * fade data; CalculateLODMasks finds or makes the camera's cache and has SelectLevels compare
 * those distances with a scaled camera distance. Animated fades continue from the mask and fade
 * left in the cache, so each camera keeps its own progress. Records and cache arrays share group
 * indices, so adding or removing a group edits them all together.
 */
#include "Runtime/Camera/LODGroupManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
LODGroupManager* s_Manager = nullptr;

// The quality level writes its LOD values through the global manager.
struct ManagerQualityTarget : QualityLODTarget
{
    // Quality writes that arrive while no manager exists are dropped.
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
// Static, so the pointer registered with the quality settings does not depend on the manager's
// lifetime.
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
    : m_GroupRecords(kMemRenderer)
    , m_CameraCaches(kMemRenderer)
    , m_LODBias(1.0f)
    , m_MaximumLODLevel(0)
    , m_CrossFadeAnimationDuration(0.5f)
{
    // Real groups have indices from 1 on.
    m_GroupRecords.push_back(LODGroupRecord{});
}

LODGroupManager::~LODGroupManager()
{
    // Taken from the back, so DestroyCache has no other entry to move.
    while (!m_CameraCaches.empty())
        DestroyCache(m_CameraCaches.size() - 1);
}

int32_t LODGroupManager::AddGroupRecord(const LODGroupRecord& record)
{
    m_GroupRecords.push_back(record);
    // Mask 0 matches no earlier level, so a new group's first selection appears at once instead of
    // fading in.
    for (CameraLODCache* cache : m_CameraCaches)
    {
        cache->masks.push_back(0);
        cache->fades.push_back(0.0f);
    }
    return int32_t(m_GroupRecords.size() - 1);
}

// Constant-time removal that does not keep the order. With records 0 to 4, removing 2 moves 4 into
// slot 2 and returns 4, and the owner of group 4 must now use index 2. Removing 4 itself returns
// -1, as does an invalid index; the dummy at 0 cannot be removed.
int32_t LODGroupManager::RemoveGroupRecord(int32_t groupIndex)
{
    if (groupIndex <= 0 || size_t(groupIndex) >= m_GroupRecords.size())
        return -1;
    const size_t last = m_GroupRecords.size() - 1;
    const size_t index = size_t(groupIndex);
    m_GroupRecords[index] = m_GroupRecords[last];
    m_GroupRecords.resize_uninitialized(last);
    for (CameraLODCache* cache : m_CameraCaches)
    {
        if (cache->masks.size() <= last)
            continue;
        cache->masks[index] = cache->masks[last];
        cache->fades[index] = cache->fades[last];
        cache->masks.resize_uninitialized(last);
        cache->fades.resize_uninitialized(last);
    }
    return index == last ? -1 : int32_t(last);
}

// A nonzero mask replaces the distance selection for every camera; 0 hands the group back to it.
// UpdateGroupRecord leaves the forced mask as it is.
void LODGroupManager::SetForcedMask(int32_t groupIndex, uint8_t mask)
{
    if (groupIndex > 0 && size_t(groupIndex) < m_GroupRecords.size())
        m_GroupRecords[size_t(groupIndex)].forcedMask = mask;
}

namespace
{
// Copies the bits, as reading them through a float pointer would break the aliasing rules. The
// special patterns have the sign bit set, so none of them reads as a positive band width.
float FadeAsFloat(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

bool IsAnimatedFade(uint32_t bits) { return bits == kLODFadeAnimatedFirst || bits == kLODFadeAnimatedLater; }

// The animated cross-fade into level bit b from the previous selection (m, v);
// false when it does not apply.
bool AnimatedStep(uint32_t pattern, uint32_t b, uint8_t m, float v, float step, uint8_t& mask, float& fade)
{
    if (step <= 0.0f)
        return false;
    // In a two-level mask the fade is the share of the nearer level. Entering level 1 (b = 2) from
    // mask 1 gives mask 3 with fade 1, which then falls by step until mask 2 remains. Turning back
    // at 0.6 selects level 0 (b = 1), and the farther branch below raises the same fade from 0.6.
    if (pattern == kLODFadeAnimatedLater)
    {
        // Coming from the nearer level.
        if (m == (b >> 1))
        {
            mask = uint8_t(b | (b >> 1));
            fade = 1.0f;
            return true;
        }
        if (m == (b | (b >> 1)))
        {
            v -= step;
            mask = uint8_t(v <= 0.0f ? b : (b | (b >> 1)));
            fade = v <= 0.0f ? 0.0f : v;
            return true;
        }
    }
    // Level 7 has the top bit of the eight-bit mask, so there is no farther level to come from.
    if (b == 0x80u)
        return false;
    // Coming from the farther level.
    if (m == (b << 1))
    {
        mask = uint8_t(b | (b << 1));
        fade = 0.0f;
        return true;
    }
    if (m == (b | (b << 1)))
    {
        v += step;
        mask = uint8_t(v >= 1.0f ? b : (b | (b << 1)));
        fade = v >= 1.0f ? 0.0f : v;
        return true;
    }
    return false;
}
} // namespace

void LODGroupManager::SelectLevels(CameraLODCache& cache, const LODParameters& camera, float deltaTime) const
{
    constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;
    const float t = camera.isOrthographic ? camera.orthoSize : std::tan(camera.fieldOfView * 0.5f * kDegreesToRadians);
    // Scales distance so that it compares directly with worldSize / screen height. At a 60 degree
    // field of view and bias 1, s is about 1.155, so a group 10 units away gets c = 11.5 and
    // passes a switch distance of 10 but not one of 50. Bias 2 halves c and keeps finer levels
    // longer. An orthographic view uses s alone, as distance does not change size there.
    const float s = 2.0f * t / m_LODBias;
    const int32_t first = m_MaximumLODLevel;
    // The part of a whole fade covered by this update: 0.1 s of a 0.5 s duration is 0.2. A
    // duration of 0 gives step 0, which turns animated fades into cuts.
    const float step = m_CrossFadeAnimationDuration > 0.0f ? deltaTime / m_CrossFadeAnimationDuration : 0.0f;
    const size_t count = std::min(m_GroupRecords.size(), cache.masks.size());
    if (count > 0)
    {
        cache.masks[0] = 0;
        cache.fades[0] = 0.0f;
    }
    for (size_t g = 1; g < count; ++g)
    {
        const LODGroupRecord& record = m_GroupRecords[g];
        // Read before the slot is overwritten below; animated fades continue from these values.
        const uint8_t previousMask = cache.masks[g];
        const float previousFade = cache.fades[g];
        uint8_t mask = 0;
        float fade = 0.0f;
        if (record.forcedMask != 0)
            mask = record.forcedMask;
        else
        {
            const float c = camera.isOrthographic ? s : s * Magnitude(camera.cameraPosition - record.worldReferencePoint);
            const int32_t n = std::min<int32_t>(record.levelCount, LODGroupRecord::kMaxLevels);
            // Levels below the maximum LOD level are skipped, so a group without any level from
            // there on takes the other branch even when it is near.
            if (n > first && c < record.maxDistance)
            {
                for (int32_t i = std::max(first, 0); i < n; ++i)
                {
                    const float distance = record.switchDistances[i];
                    // The first level whose switch distance exceeds c wins, which relies on
                    // distances growing with the level. Written as a negation so that a NaN
                    // distance is skipped too.
                    if (!(distance > c))
                        continue;
                    const uint32_t b = 1u << i;
                    const uint32_t pattern = record.fadeData[i];
                    const float band = FadeAsFloat(pattern);
                    mask = uint8_t(b);
                    if (pattern == kLODFadeByPosition)
                    {
                        // Level 0 starts at worldSize, the switch distance of a full screen height
                        // of 1. Between 10 and 50, c = 20 gives fade 0.25 while the mask keeps a
                        // single level.
                        const float previous = i == 0 ? record.worldSize : record.switchDistances[i - 1];
                        fade = std::max(c - previous, 0.0f) / (distance - previous);
                    }
                    else if (IsAnimatedFade(pattern))
                    {
                        if (!AnimatedStep(pattern, b, previousMask, previousFade, step, mask, fade))
                        {
                            mask = uint8_t(b);
                            fade = 0.0f;
                        }
                    }
                    else if (band > 0.0f && distance - c < band)
                    {
                        // Inside the band both levels are active. With a switch distance of 50 and
                        // a band of 10, c = 45 gives fade 0.5, which reaches 0 at the switch.
                        mask = uint8_t(b | (b << 1));
                        fade = (distance - c) / band;
                    }
                    break;
                }
            }
            else if (n <= 7 && n > 0 && IsAnimatedFade(record.fadeData[n - 1]))
            {
                // Beyond the last level: an animated group fades out to the culled bit.
                const uint8_t e = uint8_t(1u << n);
                const uint8_t pair = uint8_t(e | (e >> 1));
                mask = e;
                if (step > 0.0f && previousMask == (e >> 1))
                {
                    mask = pair;
                    fade = 1.0f;
                }
                else if (step > 0.0f && previousMask == pair && previousFade - step > 0.0f)
                {
                    mask = pair;
                    fade = previousFade - step;
                }
            }
        }
        cache.masks[g] = mask;
        cache.fades[g] = fade;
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
    // In mode 2 only the last level cross-fades and the ones before it fade by position; in mode 1
    // each level can cross-fade.
    const int32_t first = group.fadeMode == 2 ? n - 1 : 0;
    for (int32_t i = 0; i < n; ++i)
    {
        const LODGroupDescription::Level& level = group.levels[i];
        // A group of size 5 that leaves a level at half the screen height gets distance 10.
        record.switchDistances[i] = worldSize / level.screenRelativeHeight;
        record.fadeData[i] = 0;
        record.maxDistance = std::max(record.maxDistance, record.switchDistances[i]);
        // A group of practically no size keeps its distances but gets no fade data.
        if (std::fabs(worldSize) <= 1e-6f)
            continue;
        bool fading = false;
        if (i >= first && group.fadeMode != 0 && group.animateCrossFading)
        {
            record.fadeData[i] = i > first ? kLODFadeAnimatedLater : kLODFadeAnimatedFirst;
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
                // The band starts where the height lies the fraction w of the way from h to the
                // previous level's height. With size 10, h 0.1, previous 0.5 and w 0.5, it starts
                // at height 0.3, distance 33.3, and ends at 100, so it is 66.7 wide.
                const float band = record.switchDistances[i] - worldSize / (h + w * (previous - h));
                uint32_t bits = 0;
                // A negative width is stored as 0, because its sign bit could make it look like
                // one of the special patterns.
                if (band > 0.0f)
                    std::memcpy(&bits, &band, sizeof(bits));
                record.fadeData[i] = bits;
            }
        }
        else if (i < first && group.fadeMode == 2)
            record.fadeData[i] = kLODFadeByPosition;
        if (fading && i == LODGroupRecord::kMaxLevels - 1)
        {
            if (level.rendererCount > 0)
                SEDGE_LOG_POST(FormatText("Cross-fading from LOD%d to Culled is disabled.", 7).c_str(), kScriptingWarning,
                    group.instanceID);
            break;
        }
    }
}

// The result points into the camera's cache, so it holds only until a group is added or removed or
// that cache is destroyed.
LODDataArray LODGroupManager::CalculateLODMasks(int32_t cameraInstanceID, const LODParameters& camera, float deltaTime)
{
    CameraLODCache* cache = nullptr;
    for (CameraLODCache* c : m_CameraCaches)
        if (c->cameraInstanceID == cameraInstanceID)
            cache = c;
    const double now = GetTimeSinceStartupForTime();
    bool compute = true;
    if (cache == nullptr)
    {
        cache = SEDGE_NEW(CameraLODCache, kMemRenderer)();
        cache->cameraInstanceID = cameraInstanceID;
        cache->masks.set_memory_label(kMemRenderer);
        cache->fades.set_memory_label(kMemRenderer);
        cache->masks.resize_initialized(m_GroupRecords.size(), 0);
        cache->fades.resize_initialized(m_GroupRecords.size(), 0.0f);
        m_CameraCaches.push_back(cache);
    }
    else
        compute = now - cache->lastComputation > 0.001 || cache->lastComputation > now;
    if (compute)
    {
        SelectLevels(*cache, camera, deltaTime);
        cache->lastComputation = now;
    }
    LODDataArray result;
    result.masks = cache->masks.data();
    result.fades = cache->fades.data();
    result.count = uint32_t(cache->masks.size());
    return result;
}

// The last cache takes the freed slot, so a caller walking the list must look at the same index
// again.
void LODGroupManager::DestroyCache(size_t index)
{
    CameraLODCache* cache = m_CameraCaches[index];
    m_CameraCaches[index] = m_CameraCaches.back();
    m_CameraCaches.resize_uninitialized(m_CameraCaches.size() - 1);
    SEDGE_DELETE(cache, kMemRenderer);
}

void LODGroupManager::ExpireCameraCaches()
{
    const double now = GetTimeSinceStartupForTime();
    for (size_t i = 0; i < m_CameraCaches.size();)
    {
        // A camera that returns after this gap starts with an empty cache, so its levels appear
        // without an animated fade.
        if (now - m_CameraCaches[i]->lastComputation > double(m_CrossFadeAnimationDuration))
            DestroyCache(i);
        else
            ++i;
    }
}

void LODGroupManager::RemoveCamera(int32_t cameraInstanceID)
{
    for (size_t i = 0; i < m_CameraCaches.size(); ++i)
        if (m_CameraCaches[i]->cameraInstanceID == cameraInstanceID)
        {
            DestroyCache(i);
            return;
        }
}

LODGroupManager* GetLODGroupManager()
{
    return s_Manager;
}

uint32_t GetLODGroupManagerCount()
{
    // The occlusion-culling module would add its own managers; none exists here.
    return 1;
}

void CreateLODGroupManager()
{
    if (s_Manager == nullptr)
        s_Manager = SEDGE_NEW(LODGroupManager, kMemRenderer)();
    // Registered after the manager exists, so a value written from here on has somewhere to go.
    SetQualityLODTarget(&s_QualityTarget);
}

void DestroyLODGroupManager()
{
    // Withdrawn first, so no quality write can reach a manager that is being destroyed. Nulling
    // the pointer afterwards lets CreateLODGroupManager build a new one.
    SetQualityLODTarget(nullptr);
    if (s_Manager != nullptr)
        SEDGE_DELETE(s_Manager, kMemRenderer);
    s_Manager = nullptr;
}
