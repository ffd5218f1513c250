/*
 * Chooses which mip level each streaming Texture2D should hold, so that visible detail fits a
 * memory budget. The manager keeps records of textures and renderers on the main thread; each
 * Update waits for the last job, takes over its levels, issues its requests, gathers one slice of
 * renderers and schedules RunTextureStreamingJob on a copy of the records. Levels count from 0,
 * the finest, upwards to coarser ones. A texture's index in the record arrays is shared by its
 * targets, its job results and the refs of renderers, so it must not move while the texture is
 * registered.
 */
#include "Runtime/Graphics/TextureStreamingManager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Graphics/Image/ImageSizes.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// Each source is a replaceable function; while it is null, a built-in one in this file or
// FillRendererStreamingInfo is used.
std::atomic<TextureStreamingQualitySource> s_QualitySource { nullptr };
std::atomic<TextureStreamingCameraSource> s_CameraSource { nullptr };
std::atomic<TextureStreamingRendererSource> s_RendererSource { nullptr };
// Marks a record without a requested level. MaxLevel stays at 126 or less, so a real level cannot
// be mistaken for it.
const int32_t kNoLevel = 127;

// Every device here uploads mip chains with a skip; streaming needs only a device.
bool DeviceSupportsMipStreaming() { return GetTextureGfxDevice() != nullptr; }

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

void FillChainSizes(StreamingTextureRecord& record, int32_t width, int32_t height, int32_t format)
{
    // The size of crunched data depends on its content, so the format it unpacks to is measured
    // instead.
    const int32_t sizeFormat = IsCrunchedTextureFormat(format) ? GetUncrunchedFormat(format) : format;
    int64_t running = 0;
    // Summed from the coarsest level up, so chainSize[n] is the memory held when level n is the
    // finest one loaded. For 256x256 at 4 bytes a pixel, chainSize[0] is 262144 more than
    // chainSize[1].
    for (int level = StreamingTextureRecord::kChainLevels - 1; level >= 0; --level)
    {
        running += int64_t(CalculateImageSize(std::max(width >> level, 1), std::max(height >> level, 1), sizeFormat));
        // The record holds 32 bits, so larger sums stop at the maximum instead of wrapping to a
        // negative size.
        record.chainSize[level] = int32_t(std::min<int64_t>(running, INT32_MAX));
    }
}

// AddTexture adds this figure and RemoveTexture subtracts it, so the total stays right only if
// size, format and mip count are the same at both calls.
int64_t TextureMemorySize(const Texture2D& texture)
{
    return int64_t(CalculateMipChainSize(texture.GetDataWidth(), texture.GetDataHeight(), texture.GetFormat(),
        std::max(texture.GetMipmapCount(), 1)));
}

float SquaredDistanceToBounds(const Vector3f& point, const Vector3f& center, const Vector3f& extents)
{
    float d2 = 0.0f;
    const float p[3] = { point.x, point.y, point.z };
    const float c[3] = { center.x, center.y, center.z };
    const float e[3] = { extents.x, extents.y, extents.z };
    for (int i = 0; i < 3; ++i)
    {
        // Negative when the point lies within the box on this axis, which then adds nothing. A
        // point at x = 5 against centre 0 and extent 2 gives 3, so 9 is added.
        const float d = std::fabs(p[i] - c[i]) - e[i];
        if (d > 0.0f)
            d2 += d * d;
    }
    return d2;
}

// The level a texture starts a slice at: forced, else coarsest when some renderer
// uses it (cameras refine it), else full resolution.
uint8_t InitialLevel(const StreamingTextureRecord& r, int32_t masterLimit, int32_t maxLevel)
{
    int32_t level = r.forcedLevel >= 0 ? r.forcedLevel : (r.usedByRenderer ? maxLevel : masterLimit);
    return uint8_t(Clamp(level, masterLimit, maxLevel));
}
} // namespace

void SetTextureStreamingQualitySource(TextureStreamingQualitySource source) { s_QualitySource.store(source); }
TextureStreamingQualityValues GetTextureStreamingQualityValues()
{
    // An installed source wins over the quality settings; with neither, the defaults of the values
    // struct are returned.
    if (TextureStreamingQualitySource source = s_QualitySource.load())
        return source();
    TextureStreamingQualityValues values;
    if (QualitySettings* settings = GetQualitySettingsIfLoaded())
    {
        const QualitySetting& level = settings->GetCurrent();
        values.active = level.streamingMipmapsActive;
        values.addAllCameras = level.streamingMipmapsAddAllCameras;
        values.memoryBudgetMB = level.streamingMipmapsMemoryBudget;
        values.renderersPerFrame = level.streamingMipmapsRenderersPerFrame;
        values.maxLevelReduction = level.streamingMipmapsMaxLevelReduction;
        values.maxFileIORequests = level.streamingMipmapsMaxFileIORequests;
    }
    return values;
}
void SetTextureStreamingCameraSource(TextureStreamingCameraSource source) { s_CameraSource.store(source); }

namespace
{
// Cameras that reported themselves, by instance ID (main thread).
std::vector<std::pair<int32_t, StreamingCameraRecord>>& RegisteredCameras()
{
    static std::vector<std::pair<int32_t, StreamingCameraRecord>> cameras;
    return cameras;
}

void RegisteredCameraSource(std::vector<StreamingCameraRecord>& out)
{
    for (const auto& entry : RegisteredCameras())
        out.push_back(entry.second);
}
}

void UpdateTextureStreamingCamera(int32_t cameraID, const Vector3f& position, float fieldOfView, float pixelHeight,
    float distanceMultiplier)
{
    const StreamingCameraRecord record{position, fieldOfView, pixelHeight, 0.0f, distanceMultiplier};
    for (auto& entry : RegisteredCameras())
        if (entry.first == cameraID)
        {
            entry.second = record;
            return;
        }
    RegisteredCameras().emplace_back(cameraID, record);
}

void RemoveTextureStreamingCamera(int32_t cameraID)
{
    auto& cameras = RegisteredCameras();
    for (size_t i = 0; i < cameras.size(); ++i)
        if (cameras[i].first == cameraID)
        {
            // The last entry fills the gap, so the order of the list may change.
            cameras[i] = cameras.back();
            cameras.pop_back();
            return;
        }
}
void SetTextureStreamingRendererSource(TextureStreamingRendererSource source) { s_RendererSource.store(source); }

// Works on d alone, so the manager's own records may be read while it runs. The slices in d
// outlive the run: each run computes one slice anew and merges it with the stored results of the
// others, so a full pass over the renderers takes sliceCount runs.
void RunTextureStreamingJob(TextureStreamingJobData& d)
{
    const size_t textureCount = d.textures.size();
    const int32_t lo = d.masterLimit;
    // Keeps the range from turning inside out when the master limit lies above the maximum level.
    const int32_t hi = std::max(d.maxLevel, d.masterLimit);
    const int32_t perSlice = std::max(d.renderersPerSlice, 1);
    // Rounded up: 250 renderers at 100 per slice give 3 slices, and no renderers still give 1.
    const int32_t sliceCount = std::max<int32_t>(1, int32_t((d.renderers.size() + size_t(perSlice) - 1) / size_t(perSlice)));
    d.slices.resize(size_t(sliceCount));
    // New entries start at the coarsest level and farthest distance, which leaves the merge
    // unchanged until their slice is computed.
    for (auto& slice : d.slices)
        slice.resize(textureCount, TextureStreamingJobData::SliceEntry { FLT_MAX, uint8_t(hi) });
    // The slice number can be past the end after renderers were removed; it then falls back to the
    // first.
    const int32_t s = d.slice < sliceCount ? d.slice : 0;

    // 1-2. This slice: each camera against each renderer of the slice.
    auto& entries = d.slices[size_t(s)];
    for (size_t t = 0; t < textureCount; ++t)
        entries[t] = { FLT_MAX, InitialLevel(d.textures[t], lo, hi) };
    const size_t first = size_t(s) * size_t(perSlice);
    const size_t last = std::min(d.renderers.size(), first + size_t(perSlice));
    for (const StreamingCameraRecord& camera : d.cameras)
    {
        // The field of view is in degrees. k becomes the square of the pixels that one unit covers
        // at distance 1: with 90 degrees and 1080 pixels, half is about 1 and k about 540 squared,
        // or 291600.
        const float half = std::tan(camera.fieldOfView * 3.14159265f / 180.0f * 0.5f);
        float k = half > 0.0f ? camera.pixelHeight * 0.5f / half : 0.0f;
        k *= k;
        // Applied after the squaring, so a multiplier of 4 makes the level finer by one, as half
        // of log2(4) is 1. Multipliers of 1 or less have no effect.
        if (camera.distanceMultiplier > 1.0f)
            k *= camera.distanceMultiplier;
        for (size_t r = first; r < last; ++r)
        {
            const StreamingRendererRecord& renderer = d.renderers[r];
            if (!renderer.active)
                continue;
            for (const StreamingRendererRecord::Ref& ref : renderer.refs)
            {
                // A ref is an index taken when the renderer was last gathered. The texture may
                // have been removed since, hence the range and active checks.
                if (ref.textureIndex < 0 || size_t(ref.textureIndex) >= textureCount || !d.active[size_t(ref.textureIndex)])
                    continue;
                const StreamingTextureRecord& texture = d.textures[size_t(ref.textureIndex)];
                auto& entry = entries[size_t(ref.textureIndex)];
                if (texture.forcedLevel >= 0)
                {
                    // A forced level needs no distance, so the farthest one is stored.
                    entry = { FLT_MAX, uint8_t(texture.forcedLevel) };
                    continue;
                }
                const float d2 = SquaredDistanceToBounds(camera.position, renderer.center, renderer.extents);
                float level = 0.0f;
                // At or inside the bounds the level stays 0, which also keeps a zero out of the
                // logarithm.
                if (d2 >= 1e-6f)
                {
                    float m = ref.uvMetric * renderer.scaleArea;
                    // A missing or nearly zero metric counts as 1, so the division below cannot
                    // blow up.
                    if (m < 1e-6f)
                        m = 1.0f;
                    // Compares texels with the pixels they cover; the half comes from both being
                    // areas. With d2 = 100, 1048576 texels, m = 1 and k = 291600 the ratio is
                    // about 360, its log2 about 8.5, and the level about 4.2, which is floored to
                    // 4. Doubling the distance adds one level.
                    level = 0.5f * std::log2(d2 * texture.texelCount / (m * (k > 0.0f ? k : 1.0f))) + camera.mipBias;
                }
                const int32_t clamped = Clamp(int32_t(std::floor(level)), lo, hi);
                // The finest level that any camera and renderer of the slice asks for wins.
                entry.level = uint8_t(std::min<int32_t>(entry.level, clamped));
                entry.distance = d2;
            }
        }
    }

    // 3. Merge the slices.
    d.merged.assign(textureCount, StreamingMergedEntry());
    for (size_t t = 0; t < textureCount; ++t)
    {
        // Starting from the initial level lets a texture no renderer uses stay at the master
        // limit, because the slices can only make it finer.
        const uint8_t level = InitialLevel(d.textures[t], lo, hi);
        d.merged[t] = { FLT_MAX, level, level, 0 };
        for (const auto& slice : d.slices)
        {
            // The finest level of all slices counts, so a slice computed some runs ago still holds
            // its detail until its turn comes round again.
            const uint8_t merged = std::min(d.merged[t].desiredLevel, slice[t].level);
            d.merged[t].desiredLevel = d.merged[t].targetLevel = merged;
            d.merged[t].distance = std::min(d.merged[t].distance, slice[t].distance);
        }
    }

    // 4. Totals.
    d.desiredMemory = d.currentMemory = d.nonStreamingMemory;
    // Desired memory is what the wanted levels would take, current memory what the loaded ones
    // take. Both start from the non-streaming textures, since these use up the same budget.
    for (size_t t = 0; t < textureCount; ++t)
        if (d.textures[t].IsValid())
        {
            d.desiredMemory += d.textures[t].ChainAt(d.merged[t].desiredLevel);
            d.currentMemory += d.textures[t].ChainAt(d.textures[t].loadedLevel);
        }

    // 5. Order: higher priority first, then nearer.
    d.order.resize(textureCount);
    for (size_t t = 0; t < textureCount; ++t)
    {
        // The squared distance is cut to 24 bits so that it cannot spill into the priority above
        // it. Priority 127 gives a top byte of 0 and -128 gives 255; priority 0 at 100.7 gives 127
        // in the top byte and 100 below.
        const float distance = std::min(d.merged[t].distance, 16777215.0f);
        d.merged[t].sortKey = (uint32_t(127 - d.textures[t].priority) << 24) | uint32_t(distance);
        d.order[t] = uint32_t(t);
    }
    // A stable sort keeps textures with equal keys in index order, so their ranking does not
    // flicker between runs.
    std::stable_sort(d.order.begin(), d.order.end(),
        [&](uint32_t a, uint32_t b) { return d.merged[a].sortKey < d.merged[b].sortKey; });

    int64_t total = d.desiredMemory;
    if (total <= d.budget)
    {
        // 6. Within budget: keep detail already loaded while it fits.
        for (uint32_t t : d.order)
        {
            const StreamingTextureRecord& r = d.textures[t];
            StreamingMergedEntry& m = d.merged[t];
            // Concerns textures whose target is coarser than what was last requested: dropping
            // that detail would bring nothing while memory is free.
            if (!r.IsValid() || r.requestedLevel == kNoLevel || m.targetLevel <= r.requestedLevel)
                continue;
            // Swaps the target's share of the total for that of the requested level. The loop ends
            // at the first texture that does not fit, even if a smaller one further on would.
            const int64_t changed = total - r.ChainAt(m.targetLevel) + r.ChainAt(r.requestedLevel);
            if (changed > d.budget)
                break;
            total = changed;
            m.targetLevel = r.requestedLevel;
        }
    }
    else
    {
        // 7. Over budget: least important first, one level per texture and pass,
        // higher priorities only once the threshold has risen to them.
        int32_t threshold = 256;
        // Starts at the lowest priority present, so the first pass already has something to
        // reduce.
        for (const StreamingTextureRecord& r : d.textures)
            if (r.IsValid())
                threshold = std::min<int32_t>(threshold, r.priority);
        while (total > d.budget && !d.order.empty())
        {
            const int64_t before = total;
            bool skipped = false;
            // Runs from the least important end and stops the moment the total fits, so the more
            // important textures keep their level in that pass.
            for (size_t i = d.order.size(); i-- > 0;)
            {
                const uint32_t t = d.order[i];
                const StreamingTextureRecord& r = d.textures[t];
                StreamingMergedEntry& m = d.merged[t];
                if (m.targetLevel > 7 || !r.IsValid())
                    continue;
                if (r.priority > threshold)
                {
                    // Remembers that a texture was held back by its priority alone, so a pass
                    // without change is not taken for the end.
                    skipped = true;
                    continue;
                }
                if (m.targetLevel < hi)
                {
                    total = total - r.ChainAt(m.targetLevel) + r.ChainAt(m.targetLevel + 1);
                    ++m.targetLevel;
                    if (total <= d.budget)
                        break;
                }
            }
            // Nothing changed and nothing was held back, so more passes cannot lower the total and
            // the budget stays exceeded.
            if (total == before && !skipped)
                break;
            // With priorities 0 and 5, the first texture goes through five passes, at thresholds 0
            // to 4, before the second one loses a level.
            ++threshold;
        }
    }

    // 8. Requests: loads from the important end while they fit, unloads from the other end to make room.
    d.requests.assign(size_t(std::max(d.maxRequests, 0)), -1);
    d.requestCount = 0;
    int64_t inFlight = 0;
    for (size_t t = 0; t < textureCount; ++t)
    {
        const StreamingTextureRecord& r = d.textures[t];
        // A request under way has not yet changed the loaded level, so its difference is counted
        // ahead: positive for a load, negative for an unload.
        if (r.IsValid() && r.requestedLevel != r.loadedLevel)
            inFlight += r.ChainAt(r.requestedLevel) - r.ChainAt(r.loadedLevel);
    }
    int64_t available = d.budget - (d.currentMemory + inFlight);
    // A texture with a request under way is left out, so there is at most one at a time for each.
    // A finer target makes it a load, a coarser one an unload.
    auto isCandidate = [&](uint32_t t, bool load) {
        const StreamingTextureRecord& r = d.textures[t];
        if (!r.IsValid() || !d.active[t] || r.requestedLevel != r.loadedLevel)
            return false;
        return load ? d.merged[t].targetLevel < r.loadedLevel : d.merged[t].targetLevel > r.loadedLevel;
    };
    // Two cursors move towards each other through the order. Each steps over textures that are no
    // candidates for its direction, and is moved on once its texture has been requested.
    size_t loadAt = 0;
    size_t unloadAt = d.order.size();
    auto nextLoad = [&]() -> int64_t {
        while (loadAt < d.order.size() && !isCandidate(d.order[loadAt], true))
            ++loadAt;
        return loadAt < d.order.size() ? int64_t(d.order[loadAt]) : -1;
    };
    auto nextUnload = [&]() -> int64_t {
        while (unloadAt > 0 && !isCandidate(d.order[unloadAt - 1], false))
            --unloadAt;
        return unloadAt > 0 ? int64_t(d.order[unloadAt - 1]) : -1;
    };
    while (d.requestCount < int32_t(d.requests.size()))
    {
        const int64_t load = nextLoad();
        const int64_t unload = nextUnload();
        if (load >= 0)
        {
            const StreamingTextureRecord& r = d.textures[size_t(load)];
            const int64_t cost = r.ChainAt(d.merged[size_t(load)].targetLevel) - r.ChainAt(r.loadedLevel);
            // A load that does not fit waits while there is something to unload. With 10
            // available, a load costing 30 and an unload that frees 25, the unload goes first, 35
            // are then available, and the load leaves 5. When no unload remains, the load is
            // requested whatever its cost.
            if (cost <= available || unload < 0)
            {
                d.requests[size_t(d.requestCount++)] = int32_t(load);
                available -= cost;
                ++loadAt;
                continue;
            }
        }
        // Here the load is too large or there is none; without an unload as well, nothing is left
        // to request.
        if (unload < 0)
            break;
        const StreamingTextureRecord& r = d.textures[size_t(unload)];
        d.requests[size_t(d.requestCount++)] = int32_t(unload);
        available += r.ChainAt(r.loadedLevel) - r.ChainAt(d.merged[size_t(unload)].targetLevel);
        --unloadAt;
    }
}

// --- Manager -----------------------------------------------------------------

namespace
{
// The quality settings drive the manager through their streaming target.
struct StreamingQualityTarget : QualityStreamingTarget
{
    void SetActive(bool active) override { GetTextureStreamingManager().SetActive(active); }
    void SetMemoryBudget(float megabytes) override { GetTextureStreamingManager().SetMemoryBudget(megabytes); }
    int32_t GetRenderersPerFrame() const override { return GetTextureStreamingManager().GetRenderersPerFrame(); }
    void SetRenderersPerFrame(int32_t count) override { GetTextureStreamingManager().SetRenderersPerFrame(count); }
};
// The quality settings keep a pointer to this object, so it has static storage and is detached at
// cleanup.
StreamingQualityTarget s_QualityTarget;

void SetMasterTextureLimitFromQuality(int32_t limit, bool reload) { Texture::SetMasterTextureLimit(limit, reload); }

void InitializeTextureStreaming(void*)
{
    SetQualityStreamingTarget(&s_QualityTarget);
    SetQualityMasterTextureLimitFunction(SetMasterTextureLimitFromQuality);
}
void CleanupTextureStreaming(void*)
{
    // The hooks are removed before the wait, so the quality settings can no longer call into the
    // manager during cleanup.
    SetQualityStreamingTarget(nullptr);
    SetQualityMasterTextureLimitFunction(nullptr);
    GetTextureStreamingManager().Sync();
}
RegisterRuntimeInitializeAndCleanup s_TextureStreamingInitializer(InitializeTextureStreaming, CleanupTextureStreaming);
} // namespace

TextureStreamingManager& GetTextureStreamingManager()
{
    static TextureStreamingManager manager;
    return manager;
}

// A running job holds a pointer to m_Results, so it must end before the members are destroyed.
TextureStreamingManager::~TextureStreamingManager() { Sync(); }

// Waits for the scheduled job, if there is one. Call it before touching m_Results, which the job
// reads and writes; with an empty fence it returns without waiting.
void TextureStreamingManager::Sync()
{
    if (!m_Fence.IsEmpty())
        SyncFence(m_Fence);
    m_Fence.Clear();
}

int32_t TextureStreamingManager::MasterLimit() const { return std::max(Texture::GetMasterTextureLimit(), 0); }

int32_t TextureStreamingManager::MaxLevel() const
{
    // At least the master limit, so the range the job clamps to is not empty, and at most 126 to
    // keep kNoLevel free.
    return std::min(std::max(GetTextureStreamingQualityValues().maxLevelReduction, MasterLimit()), kNoLevel - 1);
}

bool TextureStreamingManager::IsActive() const
{
    // A budget of 0 switches streaming off even while the active flag is set.
    return DeviceSupportsMipStreaming() && m_Active && m_Budget != 0;
}

int32_t TextureStreamingManager::GetMaxLevelReduction() const { return MaxLevel(); }

void TextureStreamingManager::SetActive(bool active)
{
    if (active == m_Active)
        return;
    m_Active = active;
    if (DeviceSupportsMipStreaming() && active)
        CollectTextures();
    else
    {
        // Ends the running job and discards its results, so that a later Update does not put its
        // levels over the targets set here.
        Sync();
        m_ResultsValid = false;
    }
    if (active)
    {
        // AddTexture and AddRenderer ignore calls until this is set. Turning streaming off leaves
        // it set, so records are still maintained in the meantime.
        m_Collected = true;
        // Renderers already in a scene take part from now on.
        if (DeviceSupportsMipStreaming())
        {
            dynamic_array<Object*> renderers(kMemTempAlloc);
            Object::CollectObjectsOfType(Renderer::GetTypeStatic(), renderers);
            for (Object* renderer : renderers)
                if (static_cast<Renderer*>(renderer)->GetGameObjectPtr() != nullptr)
                    AddRenderer(static_cast<Renderer*>(renderer));
        }
    }
    else
        ResetTargetsToFullResolution();
}

void TextureStreamingManager::SetMemoryBudget(float megabytes)
{
    // The value comes from stored quality settings: NaN and negative budgets
    // mean none, and huge ones saturate instead of overflowing the conversion.
    const double wanted = double(megabytes) * 1024.0 * 1024.0;
    // The negated comparison also catches NaN, for which every ordered comparison is false. A
    // value of 512 gives 536870912 bytes; the upper bound lies just under the largest 64-bit
    // integer.
    const int64_t bytes = !(wanted > 0.0) ? 0
        : wanted >= 9.2e18 ? std::numeric_limits<int64_t>::max() : int64_t(wanted);
    if (bytes == m_Budget)
        return;
    m_Budget = bytes;
    // With no budget the job is no longer scheduled, so the textures are sent back to full
    // resolution here.
    if (bytes == 0)
        ResetTargetsToFullResolution();
}

void TextureStreamingManager::SetRenderersPerFrame(int32_t count)
{
    if (DeviceSupportsMipStreaming() && m_Active && count > 0)
        m_RenderersPerFrame = count;
}

void TextureStreamingManager::CollectTextures()
{
    if (m_Collected)
        return;
    // Set before the loop, since AddTexture refuses every texture while it is false.
    m_Collected = true;
    dynamic_array<Object*> textures(kMemTempAlloc);
    Object::CollectObjectsOfType(Texture2D::GetTypeStatic(), textures);
    for (Object* object : textures)
        AddTexture(static_cast<Texture2D*>(object));
}

void TextureStreamingManager::AddTexture(Texture2D* texture)
{
    // An index of -1 means not registered, which makes a second call for the same texture
    // harmless.
    if (texture == nullptr || texture->GetStreamingIndex() != -1 || !m_Collected)
        return;
    Sync();
    if (texture->StreamsMipmaps())
    {
        StreamingTextureRecord record;
        record.texelCount = float(texture->GetDataWidth()) * float(texture->GetDataHeight());
        record.priority = int8_t(Clamp(texture->GetStreamingMipmapsPriority(), -128, 127));
        record.forcedLevel = -1;
        // Requested and loaded level start equal, so the record counts as settled. While streaming
        // is active that is the coarsest level, from which the job refines; otherwise it is level
        // 0.
        const int32_t initial = IsActive() ? MaxLevel() : 0;
        record.requestedLevel = record.loadedLevel = uint8_t(initial);
        FillChainSizes(record, texture->GetDataWidth(), texture->GetDataHeight(), texture->GetFormat());
        size_t index = m_StreamingTextures.size();
        // Reuses the first free slot, and the counter saves the search when there is none. Other
        // records do not move, which keeps the refs of renderers valid.
        for (size_t i = 0; i < m_StreamingTextures.size() && m_FreeTextureRecords > 0; ++i)
            if (m_StreamingTextures[i] == nullptr)
            {
                index = i;
                --m_FreeTextureRecords;
                break;
            }
        if (index == m_StreamingTextures.size())
        {
            // The three arrays grow together, because one index addresses all of them.
            m_StreamingTextures.push_back(nullptr);
            m_Textures.push_back(StreamingTextureRecord());
            m_Targets.push_back(StreamingMergedEntry());
        }
        m_Textures[index] = record;
        m_StreamingTextures[index] = texture;
        m_Targets[index] = StreamingMergedEntry { FLT_MAX, uint8_t(initial), uint8_t(initial), 0 };
        texture->SetStreamingIndex(int32_t(index));
    }
    else
    {
        // The same field of the texture serves as index into either list, so an index alone does
        // not tell which list it belongs to; RecordIndexOf settles that by comparing pointers.
        texture->SetStreamingIndex(int32_t(m_NonStreamingTextures.size()));
        m_NonStreamingTextures.push_back(texture);
        m_NonStreamingMemory += TextureMemorySize(*texture);
    }
}

void TextureStreamingManager::RemoveTexture(Texture2D* texture)
{
    if (texture == nullptr || texture->GetStreamingIndex() == -1)
        return;
    Sync();
    const size_t index = size_t(texture->GetStreamingIndex());
    if (RecordIndexOf(texture) >= 0)
    {
        // The slot is blanked and not erased, as erasing would shift the indices of all textures
        // behind it.
        m_Textures[index] = StreamingTextureRecord();
        m_StreamingTextures[index] = nullptr;
        ++m_FreeTextureRecords;
        // Renderers drop their refs to it at their next gathering; the job skips free records.
    }
    else if (index < m_NonStreamingTextures.size() && m_NonStreamingTextures[index] == texture)
    {
        m_NonStreamingMemory -= TextureMemorySize(*texture);
        // The last texture moves into the gap and must learn its new index. If the removed texture
        // is itself the last one, it gets its own index back for a moment, which is why -1 is
        // written at the very end.
        m_NonStreamingTextures[index] = m_NonStreamingTextures.back();
        m_NonStreamingTextures[index]->SetStreamingIndex(int32_t(index));
        m_NonStreamingTextures.pop_back();
    }
    texture->SetStreamingIndex(-1);
}

int32_t TextureStreamingManager::RecordIndexOf(const Texture2D* texture) const
{
    const int32_t index = texture ? texture->GetStreamingIndex() : -1;
    // A non-streaming texture with index 3 fails the pointer test against the streaming texture in
    // slot 3 and gives -1.
    return index >= 0 && size_t(index) < m_StreamingTextures.size() && m_StreamingTextures[size_t(index)] == texture
        ? index : -1;
}

int32_t TextureStreamingManager::GetLoadedMipLevel(const Texture2D* texture) const
{
    // Textures without a streaming record report 0, the full resolution; the two getters below do
    // the same.
    const int32_t index = RecordIndexOf(texture);
    return index < 0 ? 0 : m_Textures[size_t(index)].loadedLevel;
}

int32_t TextureStreamingManager::GetTargetMipLevel(const Texture2D* texture) const
{
    const int32_t index = RecordIndexOf(texture);
    return index < 0 ? 0 : m_Targets[size_t(index)].targetLevel;
}

int32_t TextureStreamingManager::GetDesiredMipLevel(const Texture2D* texture) const
{
    const int32_t index = RecordIndexOf(texture);
    return index < 0 ? 0 : m_Targets[size_t(index)].desiredLevel;
}

void TextureStreamingManager::AddRenderer(Renderer* renderer)
{
    if (renderer == nullptr || !m_Collected)
        return;
    Sync();
    // A renderer may be announced both by the scan in SetActive and by its own registration, so
    // duplicates are dropped.
    if (std::find(m_Renderers.begin(), m_Renderers.end(), renderer) != m_Renderers.end())
        return;
    m_Renderers.push_back(renderer);
    StreamingRendererRecord record;
    // The record starts without refs; they are filled in when the slice of this renderer comes up.
    record.needsGathering = true;
    m_RendererRecords.push_back(record);
}

void TextureStreamingManager::RemoveRenderer(Renderer* renderer)
{
    auto it = std::find(m_Renderers.begin(), m_Renderers.end(), renderer);
    if (it == m_Renderers.end())
        return;
    Sync();
    const size_t index = size_t(it - m_Renderers.begin());
    // Both arrays get the same swap, because a renderer and its record share an index. The moved
    // renderer may land in another slice.
    m_Renderers[index] = m_Renderers.back();
    m_Renderers.pop_back();
    m_RendererRecords[index] = std::move(m_RendererRecords.back());
    m_RendererRecords.pop_back();
}

void TextureStreamingManager::OnRendererTexturesChanged(Renderer* renderer)
{
    auto it = std::find(m_Renderers.begin(), m_Renderers.end(), renderer);
    if (it == m_Renderers.end())
        return;
    Sync();
    StreamingRendererRecord& record = m_RendererRecords[size_t(it - m_Renderers.begin())];
    // The old refs go at once, so the next job does not count textures the renderer may have
    // stopped using. New ones come with its next gathering.
    record.refs.clear();
    record.needsGathering = true;
}

void TextureStreamingManager::GatherRenderer(int32_t index)
{
    StreamingRendererRecord& record = m_RendererRecords[size_t(index)];
    TextureStreamingRendererSource source = s_RendererSource.load();
    StreamingRendererInfo info;
    (source != nullptr ? source : FillRendererStreamingInfo)(m_Renderers[size_t(index)], record.needsGathering, info);
    const bool wasActive = record.active;
    // Activity, bounds and scale are refreshed at every visit, as a renderer may move, while the
    // texture list is rebuilt only on request or when the renderer has just become active.
    record.active = info.active;
    record.center = info.worldBounds.GetCenter();
    record.extents = info.worldBounds.GetExtent();
    record.scaleArea = info.scaleArea;
    if (info.active && (record.needsGathering || !wasActive))
    {
        record.refs.clear();
        for (const StreamingTextureUse& use : info.textures)
        {
            const int32_t t = RecordIndexOf(use.texture);
            if (t < 0)
                continue; // not a streaming texture
            // From now on InitialLevel starts this texture at the coarsest level and leaves it to
            // the cameras to refine it.
            m_Textures[size_t(t)].usedByRenderer = true;
            record.refs.push_back(StreamingRendererRecord::Ref { t, use.uvMetric });
        }
        record.needsGathering = false;
    }
}

void TextureStreamingManager::UpdateSlice(int32_t slice)
{
    const size_t first = size_t(slice) * size_t(m_RenderersPerFrame);
    const size_t last = std::min(m_Renderers.size(), first + size_t(m_RenderersPerFrame));
    for (size_t r = first; r < last; ++r)
        GatherRenderer(int32_t(r));
}

bool TextureStreamingManager::RequestLevel(int32_t index, int32_t level)
{
    // No request goes finer than the master limit allows.
    level = std::max(level, MasterLimit());
    Texture2D* texture = m_StreamingTextures[size_t(index)];
    if (texture == nullptr || !texture->RequestStreamedMip(level))
        return false;
    // Written only once the texture has accepted the request. From here until Update sees the read
    // finished, requested and loaded level differ, and that difference marks the record as busy.
    m_Textures[size_t(index)].requestedLevel = uint8_t(level);
    ++m_LoadsInFlight;
    return true;
}

void TextureStreamingManager::IssueRequests()
{
    if (!m_ResultsValid)
        return;
    const int64_t maxRequests = GetTextureStreamingQualityValues().maxFileIORequests;
    // With 8 requests allowed, 5 in flight and 10 in the list, 3 are issued. More in flight than
    // allowed gives 0, not a negative count.
    const int64_t free = std::clamp<int64_t>(maxRequests - m_LoadsInFlight, 0, m_Results.requestCount);
    for (int64_t i = 0; i < free; ++i)
    {
        const int32_t t = m_Results.requests[size_t(i)];
        // The list stems from an earlier job, and textures may have been added or removed since,
        // so each index is checked against the present arrays.
        if (t < 0 || size_t(t) >= m_Textures.size() || size_t(t) >= m_Results.merged.size() ||
            m_StreamingTextures[size_t(t)] == nullptr)
            continue;
        StreamingTextureRecord& record = m_Textures[size_t(t)];
        if (record.requestedLevel != record.loadedLevel)
            continue;
        if (m_Targets[size_t(t)].targetLevel != record.loadedLevel)
            RequestLevel(t, m_Targets[size_t(t)].targetLevel);
    }
}

void TextureStreamingManager::ResetTargetsToFullResolution()
{
    Sync();
    // Full resolution still respects the master limit.
    const uint8_t level = uint8_t(MasterLimit());
    for (size_t t = 0; t < m_Targets.size(); ++t)
        if (m_StreamingTextures[t] != nullptr)
            m_Targets[t].desiredLevel = m_Targets[t].targetLevel = level;
    // The job results are overwritten as well, or the next Update would copy their coarser levels
    // back into the targets.
    for (StreamingMergedEntry& m : m_Results.merged)
        m.desiredLevel = m.targetLevel = level;
    // The loading itself is spread over later Update calls, which run it while streaming is
    // inactive.
    m_ResetPending = true;
}

void TextureStreamingManager::RequestFullResolution()
{
    const int64_t free = std::max<int64_t>(GetTextureStreamingQualityValues().maxFileIORequests - m_LoadsInFlight, 0);
    int64_t handled = 0;
    for (size_t t = 0; t < m_Textures.size(); ++t)
    {
        StreamingTextureRecord& r = m_Textures[t];
        // Skips free slots and textures that already hold level 0 or have asked for it.
        if (m_StreamingTextures[t] == nullptr || r.requestedLevel == 0 || r.loadedLevel == 0)
            continue;
        RequestLevel(int32_t(t), MasterLimit());
        if (++handled >= free)
            break;
    }
}

bool TextureStreamingManager::PrepareJob()
{
    // Without textures or renderers there is nothing to weigh, so no job is scheduled and the
    // targets stay as they are.
    if (m_Textures.empty() || m_RendererRecords.empty())
        return false;
    const TextureStreamingQualityValues values = GetTextureStreamingQualityValues();
    // Records are copied so that the main thread can go on changing its own while the job runs.
    // The slices in m_Results are left alone here, because the job builds on them.
    m_Results.textures = m_Textures;
    m_Results.active.resize(m_Textures.size());
    for (size_t t = 0; t < m_Textures.size(); ++t)
        m_Results.active[t] = m_StreamingTextures[t] != nullptr ? 1 : 0;
    m_Results.renderers = m_RendererRecords;
    // If the quality settings do not add all cameras, the list stays empty and no renderer refines
    // a texture in this run.
    m_Results.cameras.clear();
    if (values.addAllCameras)
    {
        TextureStreamingCameraSource source = s_CameraSource.load();
        (source != nullptr ? source : RegisteredCameraSource)(m_Results.cameras);
    }
    m_Results.renderersPerSlice = m_RenderersPerFrame;
    m_Results.slice = m_SliceCounter;
    m_Results.budget = m_Budget;
    m_Results.nonStreamingMemory = m_NonStreamingMemory;
    m_Results.maxLevel = MaxLevel();
    m_Results.masterLimit = MasterLimit();
    m_Results.maxRequests = values.maxFileIORequests;
    return true;
}

void TextureStreamingManager::JobEntry(void* data) { RunTextureStreamingJob(*static_cast<TextureStreamingJobData*>(data)); }

void TextureStreamingManager::Update()
{
    if (!m_Collected)
        return;
    // The job may still be writing m_Results; nothing below may read them before it has ended.
    Sync();
    if (m_ResultsValid)
    {
        // Both lengths are tested because textures may have been added since the job took its
        // copy. Free slots keep their blank target.
        for (size_t t = 0; t < m_Targets.size() && t < m_Results.merged.size(); ++t)
            if (m_StreamingTextures[t] != nullptr)
            {
                m_Targets[t].desiredLevel = m_Results.merged[t].desiredLevel;
                m_Targets[t].targetLevel = m_Results.merged[t].targetLevel;
            }
    }
    if (m_LoadsInFlight > 0)
    {
        int64_t inFlight = 0;
        for (size_t t = 0; t < m_Textures.size(); ++t)
        {
            StreamingTextureRecord& r = m_Textures[t];
            if (m_StreamingTextures[t] == nullptr || r.requestedLevel == r.loadedLevel)
                continue;
            // A finished read makes the requested level the loaded one, which frees the texture
            // for its next request. The count is rebuilt from the records, so a texture removed
            // during its read drops out of it.
            if (m_StreamingTextures[t]->IsStreamedReadDone())
                r.loadedLevel = r.requestedLevel;
            else
                ++inFlight;
        }
        m_LoadsInFlight = inFlight;
    }
    if (IsActive())
    {
        // Runs before the job data is copied, so the new job sees these requests as under way and
        // does not ask for them again.
        IssueRequests();
        const int32_t perSlice = std::max(m_RenderersPerFrame, 1);
        // Must match the slice count in RunTextureStreamingJob, since the counter picks the slice
        // there too.
        const int32_t sliceCount =
            std::max<int32_t>(1, int32_t((m_Renderers.size() + size_t(perSlice) - 1) / size_t(perSlice)));
        if (m_SliceCounter >= sliceCount)
            m_SliceCounter = 0;
        // Gathers the very slice the job is about to compute, so its renderers enter the copy with
        // fresh bounds and refs.
        UpdateSlice(m_SliceCounter);
        if (PrepareJob())
        {
            ScheduleJob(m_Fence, JobEntry, &m_Results);
            // Set at scheduling, before the job is done; the wait at the top of the next Update
            // makes the results complete before they are used.
            m_ResultsValid = true;
        }
        ++m_SliceCounter;
    }
    else if (m_ResetPending)
    {
        RequestFullResolution();
        // The reset stays pending until each registered texture has loaded its target level, so
        // refused or postponed requests are tried again in later updates.
        bool pending = false;
        for (size_t t = 0; t < m_Textures.size(); ++t)
            if (m_StreamingTextures[t] != nullptr && m_Textures[t].loadedLevel != m_Targets[t].targetLevel)
                pending = true;
        m_ResetPending = pending;
    }
}
