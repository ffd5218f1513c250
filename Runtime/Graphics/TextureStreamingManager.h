#pragma once
// Mip streaming: keeps textures marked for it at the mip level the scene needs
// within a memory budget. Once per frame a job estimates from the cameras and the
// renderers' bounds the finest level each texture needs, fits the total into the
// budget by dropping levels from the least important textures first, and lists
// the textures to reload; the next frame asks them to reload with that mip skip
// (an asynchronous upload). Renderers are evaluated one slice per frame.
#include <cfloat>
#include <cstdint>
#include <vector>

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Math/Vector3.h"

class Texture2D;
class Renderer;

// The quality level's streaming values: the current quality level's, the defaults
// below without quality settings; SetTextureStreamingQualitySource overrides both.
struct TextureStreamingQualityValues
{
    bool active = false;
    bool addAllCameras = true;
    float memoryBudgetMB = 512.0f;
    int32_t renderersPerFrame = 512;
    int32_t maxLevelReduction = 2;
    int32_t maxFileIORequests = 1024;
};
typedef TextureStreamingQualityValues (*TextureStreamingQualitySource)();
void SetTextureStreamingQualitySource(TextureStreamingQualitySource source);
TextureStreamingQualityValues GetTextureStreamingQualityValues();

struct StreamingCameraRecord
{
    Vector3f position;
    float fieldOfView;   // vertical, degrees
    float pixelHeight;
    float mipBias;
    float distanceMultiplier;
};
// The cameras to evaluate: a source installed here, else the cameras that
// registered themselves below.
typedef void (*TextureStreamingCameraSource)(std::vector<StreamingCameraRecord>& cameras);
void SetTextureStreamingCameraSource(TextureStreamingCameraSource source);
// Cameras report themselves by instance ID each frame they render (position,
// vertical field of view, pixel height, distance multiplier; a multiplier is
// applied only above 1) and leave when they are disabled or destroyed.
void UpdateTextureStreamingCamera(int32_t cameraID, const Vector3f& position, float fieldOfView, float pixelHeight,
    float distanceMultiplier);
void RemoveTextureStreamingCamera(int32_t cameraID);

// What a renderer contributes: its bounds and scale, and the streaming textures its
// materials and lightmaps use with their UV metric. The renderer code supplies it.
struct StreamingTextureUse
{
    Texture2D* texture;
    float uvMetric;
};
struct StreamingRendererInfo
{
    bool active = false;
    AABB worldBounds;
    float scaleArea = 1.0f;
    std::vector<StreamingTextureUse> textures;
};
typedef void (*TextureStreamingRendererSource)(Renderer* renderer, bool gatherTextures, StreamingRendererInfo& out);
// Replaces the renderers' own answer (FillRendererStreamingInfo); null restores it.
void SetTextureStreamingRendererSource(TextureStreamingRendererSource source);
// The renderer's own answer: active when its game object is active in the
// hierarchy and it is enabled; when gathering, the streaming textures of its
// materials (first UV set, with their tiling) and of its baked lightmap (second
// UV set, with its lightmap scale), each with the mesh's UV metric.
void FillRendererStreamingInfo(Renderer* renderer, bool gatherTextures, StreamingRendererInfo& out);

struct StreamingTextureRecord
{
    static const int kChainLevels = 9;
    float texelCount = -1.0f;     // -1: free record
    int8_t priority = 0;
    int8_t forcedLevel = -1;
    uint8_t requestedLevel = 0;
    uint8_t loadedLevel = 0;
    bool usedByRenderer = false;
    int32_t chainSize[kChainLevels] = {};

    bool IsValid() const { return texelCount >= 0.0f; }
    // Bytes of levels `level` to 8; above 8 nothing.
    int64_t ChainAt(int level) const { return level >= 0 && level < kChainLevels ? chainSize[level] : 0; }
};

struct StreamingRendererRecord
{
    Vector3f center;
    Vector3f extents;
    float scaleArea = 1.0f;
    bool active = false;
    bool needsGathering = false;
    struct Ref
    {
        int32_t textureIndex;
        float uvMetric;
    };
    std::vector<Ref> refs;
};

struct StreamingMergedEntry
{
    float distance = FLT_MAX;
    uint8_t desiredLevel = 0;
    uint8_t targetLevel = 0;
    uint32_t sortKey = 0;
};

// What one frame's job reads (a copy the main thread no longer changes) and writes.
struct TextureStreamingJobData
{
    std::vector<StreamingTextureRecord> textures;
    std::vector<uint8_t> active;
    std::vector<StreamingRendererRecord> renderers;
    std::vector<StreamingCameraRecord> cameras;
    int32_t slice = 0;
    int32_t renderersPerSlice = 512;
    int64_t budget = 0;
    int64_t nonStreamingMemory = 0;
    int32_t maxLevel = 2;
    int32_t masterLimit = 0;
    int32_t maxRequests = 1024;

    // Results, kept across frames (one level array per renderer slice).
    struct SliceEntry
    {
        float distance;
        uint8_t level;
    };
    std::vector<std::vector<SliceEntry>> slices;
    std::vector<uint32_t> order;
    std::vector<StreamingMergedEntry> merged;
    std::vector<int32_t> requests;
    int32_t requestCount = 0;
    int64_t currentMemory = 0;
    int64_t desiredMemory = 0;
};

// The estimate, merge, budget fit and request list of one frame (the job's body).
void RunTextureStreamingJob(TextureStreamingJobData& data);

class TextureStreamingManager
{
public:
    TextureStreamingManager() = default;
    ~TextureStreamingManager();
    TextureStreamingManager(const TextureStreamingManager&) = delete;
    TextureStreamingManager& operator=(const TextureStreamingManager&) = delete;

    void Update();
    void SetActive(bool active);
    void SetMemoryBudget(float megabytes);
    void SetRenderersPerFrame(int32_t count);
    int32_t GetRenderersPerFrame() const { return m_RenderersPerFrame; }
    bool IsActive() const;
    int32_t GetMaxLevelReduction() const;

    void AddTexture(Texture2D* texture);
    void RemoveTexture(Texture2D* texture);
    int32_t GetLoadedMipLevel(const Texture2D* texture) const;
    void AddRenderer(Renderer* renderer);
    void RemoveRenderer(Renderer* renderer);
    // The renderer's textures are gathered again at its next slice.
    void OnRendererTexturesChanged(Renderer* renderer);

    // Introspection for tests and tools.
    int64_t GetMemoryBudget() const { return m_Budget; }
    int64_t GetNonStreamingMemory() const { return m_NonStreamingMemory; }
    int64_t GetDesiredMemory() const { return m_Results.desiredMemory; }
    int64_t GetCurrentMemory() const { return m_Results.currentMemory; }
    int32_t GetTargetMipLevel(const Texture2D* texture) const;
    int32_t GetDesiredMipLevel(const Texture2D* texture) const;
    int32_t GetLoadsInFlight() const { return int32_t(m_LoadsInFlight); }
    bool IsCollected() const { return m_Collected; }
    // Waits for the frame's job (tests read the results after it).
    void Sync();

private:
    // The texture's record index, or -1 when it has no streaming record.
    int32_t RecordIndexOf(const Texture2D* texture) const;
    int32_t MasterLimit() const;
    int32_t MaxLevel() const;
    void CollectTextures();
    void ResetTargetsToFullResolution();
    void RequestFullResolution();
    void IssueRequests();
    bool RequestLevel(int32_t index, int32_t level);
    void UpdateSlice(int32_t slice);
    void GatherRenderer(int32_t index);
    bool PrepareJob();
    static void JobEntry(void* data);

    std::vector<StreamingTextureRecord> m_Textures;
    std::vector<Texture2D*> m_StreamingTextures;
    int32_t m_FreeTextureRecords = 0;
    std::vector<Texture2D*> m_NonStreamingTextures;
    int64_t m_NonStreamingMemory = 0;
    std::vector<StreamingRendererRecord> m_RendererRecords;
    std::vector<Renderer*> m_Renderers;
    std::vector<StreamingMergedEntry> m_Targets; // desired and target per texture, from the last results
    TextureStreamingJobData m_Results;
    bool m_ResultsValid = false;
    JobFence m_Fence;
    int64_t m_Budget = 512ll << 20;
    int32_t m_RenderersPerFrame = 512;
    int32_t m_SliceCounter = 0;
    int64_t m_LoadsInFlight = 0;
    bool m_Active = false;
    bool m_Collected = false;
    bool m_ResetPending = false;
};

TextureStreamingManager& GetTextureStreamingManager();
// The streaming texture index each texture keeps is stored by the manager; the
// non-streaming ones likewise (see Texture2D::GetStreamingIndex).
