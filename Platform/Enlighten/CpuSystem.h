#pragma once
// A system in the solver: its cluster graph, the surface input the engine sets
// (albedo and emission per cluster), the light that reaches each cluster
// directly, the radiosity of the last bounce and the solution space the
// outputs are written to. The update manager's thread owns everything but the
// solution space's committed outputs, which any thread may read.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "Platform/Enlighten/ClusterGraph.h"
#include "Platform/Enlighten/GeoMemory.h"
#include "Platform/Enlighten/GpuTexture.h"

namespace Enlighten
{
// The outputs of a system: 0 irradiance (RGBA float per texel), 1 the
// dominant direction of the direct light (RGBA8 per texel). A commit also
// writes them into the output textures it holds, in their texel formats.
class SolutionSpace
{
public:
    void Resize(int32_t width, int32_t height);
    // The texel format output 0's texture must take (kGpuTextureRGB9E5 or kGpuTextureRGBA8).
    void SetIrradianceTextureFormat(int32_t format) { m_IrradianceFormat = format; }
    int32_t GetTextureFormat(int32_t index) const { return index == 0 ? m_IrradianceFormat : kGpuTextureRGBA8; }
    IGpuTexture* GetOutputTexture(int32_t index) const { return m_Textures[index]; }
    void SetOutputTexture(int32_t index, IGpuTexture* texture) { m_Textures[index] = texture; }
    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }

    // Solver side: the texels [begin, end) of each output go into the back
    // buffers and, encoded, into the output textures.
    void WriteTexels(size_t begin, size_t end, const float* irradiance, const uint32_t* directionality);
    float* GetIrradianceTarget() { return m_BackIrradiance.data(); }
    uint32_t* GetDirectionalityTarget() { return m_BackDirectionality.data(); }
    void MarkNewOutput() { m_NewOutput.store(true, std::memory_order_release); }
    bool HasNewOutput() const { return m_NewOutput.load(std::memory_order_acquire); }
    // Publishes to readers what the solver wrote since the last commit.
    void Commit();

    bool IsOutputValid(int32_t index) const;
    // A copy of the committed output, and the commit count it came from.
    uint64_t CopyIrradiance(std::vector<float>& texels) const;
    uint64_t CopyDirectionality(std::vector<uint32_t>& texels) const;
    uint64_t GetCommitCount() const { return m_Commits.load(std::memory_order_acquire); }

private:
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    std::vector<float> m_BackIrradiance;
    std::vector<uint32_t> m_BackDirectionality;
    int32_t m_IrradianceFormat = kGpuTextureRGB9E5;
    IGpuTexture* m_Textures[2] = {nullptr, nullptr};
    mutable std::mutex m_Mutex;
    std::vector<float> m_Irradiance;
    std::vector<uint32_t> m_Directionality;
    std::atomic<bool> m_NewOutput {false};
    std::atomic<uint64_t> m_Commits {0};
};

struct SystemDesc
{
    Geo::GeoGuid id;
    // Read while the add runs; the caller keeps it until then.
    const Geo::RadSystemCore* core = nullptr;
    // Passed to the system factory as it is.
    void* userData = nullptr;
    // Handed to the kit, which releases those it does not take.
    IGpuTexture* outputTextures[2] = {nullptr, nullptr};
};

class CpuSystem
{
public:
    explicit CpuSystem(int32_t inputLightingPrecisionHint);
    virtual void Release();
    virtual ~CpuSystem();
    // Called on the update thread after every solve of this system.
    virtual void PostSolve();

    // Reads the cluster graph from the core; false (nothing kept) for bad data.
    bool Initialise(const SystemDesc& desc);

    const Geo::GeoGuid& GetId() const { return m_Id; }
    int32_t GetInputLightingPrecisionHint() const { return m_InputLightingPrecisionHint; }
    const ClusterGraph& GetGraph() const { return m_Graph; }
    int32_t GetClusterCount() const { return m_Graph.GetClusterCount(); }
    SolutionSpace& GetSolutionSpace() { return m_Solution; }
    const SolutionSpace& GetSolutionSpace() const { return m_Solution; }

    // RGBA per cluster (alpha unused); fewer values leave the rest at zero.
    void SetAlbedo(const float* rgba, int32_t clusters);
    void SetEmission(const float* rgba, int32_t clusters);
    // Takes the texture when its format fits the output (false: not taken).
    bool SetOutputTexture(int32_t index, IGpuTexture* texture);

    // Solves still forced after the inputs stop changing; every solve takes
    // one. Read by the engine while the update thread counts down.
    void SetForcedUpdateCount(int32_t count) { m_ForcedUpdates.store(count, std::memory_order_release); }
    int32_t GetForcedUpdateCount() const { return m_ForcedUpdates.load(std::memory_order_acquire); }
    // The last bounce changed no cluster's radiosity by more than 1e-4 of
    // the brightest one (any thread).
    bool IsConverged() const { return m_Converged.load(std::memory_order_acquire); }
    // Update thread: a system is solved while it has not converged, while a
    // solve is forced, or after its input or the lighting changed.
    void MarkInputsChanged() { m_InputsChanged.store(true, std::memory_order_release); }
    bool NeedsSolve() const
    {
        return m_InputsChanged.load(std::memory_order_acquire) || !IsConverged() || GetForcedUpdateCount() > 0;
    }

    // The light each cluster receives directly (RGB per cluster).
    const std::vector<float>& GetInputLightingBuffer() const { return m_Direct; }
    // The radiosity leaving each cluster after the last bounce (RGB per cluster).
    const std::vector<float>& GetRadiosity() const { return m_Radiosity; }

    // Solver steps, each over the clusters [begin, end).
    void ComputeInputLighting(const struct LightingInput& lighting, int32_t begin, int32_t end);
    void SolveBounce(int32_t begin, int32_t end, float bounceScale = 1.0f);
    // A range a limiter skipped keeps its last bounce.
    void KeepBounce(int32_t begin, int32_t end);
    // How far a range's new radiosity moved: the largest value and the largest
    // change, so that ranges measured on any threads combine exactly.
    struct BounceChange
    {
        float brightest = 0.0f, change = 0.0f;
        void Add(const BounceChange& other)
        {
            brightest = std::max(brightest, other.brightest);
            change = std::max(change, other.change);
        }
    };
    BounceChange MeasureBounce(int32_t begin, int32_t end) const;
    // After every range has bounced, with the change of all of them: the new
    // radiosity becomes the current one.
    void EndBounce(const BounceChange& whole);
    void EndBounce() { EndBounce(MeasureBounce(0, GetClusterCount())); }
    // The output texels [begin, end) from the incident light of their clusters.
    void WriteOutput(size_t begin, size_t end, float outputScale = 1.0f);
    int32_t GetTexelCount() const { return int32_t(m_Graph.texelCluster.size()); }
    // The output texels of the clusters [chunk x size, (chunk + 1) x size) as runs
    // [first, second) in texel order, so that a cluster range writes its own
    // texels right after its bounce. A texel of no cluster goes with the texel
    // before it. Update thread only; kept while the size stays the same.
    typedef std::pair<int32_t, int32_t> TexelRun;
    const std::vector<TexelRun>& GetChunkTexelRuns(int32_t chunk, int32_t clustersPerChunk);
    void WriteChunkOutput(int32_t chunk, int32_t clustersPerChunk, float outputScale = 1.0f);
    // After every output range is written.
    void FinishSolve();

protected:
    // Gives up an output texture without releasing it.
    IGpuTexture* TakeOutputTexture(int32_t index);

private:
    Geo::GeoGuid m_Id;
    int32_t m_InputLightingPrecisionHint;
    std::atomic<int32_t> m_ForcedUpdates {0};
    std::atomic<bool> m_Converged {false};
    std::atomic<bool> m_InputsChanged {true};
    ClusterGraph m_Graph;
    std::vector<float> m_Albedo;    // RGB per cluster
    std::vector<float> m_Emission;  // RGB per cluster
    std::vector<float> m_Direct;
    std::vector<float> m_Direction;  // direct light's weighted direction, 3 per cluster
    std::vector<float> m_Incident;
    std::vector<float> m_Radiosity;
    std::vector<float> m_NextRadiosity;
    SolutionSpace m_Solution;
    int32_t m_RunChunkSize = 0;
    std::vector<std::vector<TexelRun>> m_ChunkRuns;
};

// Samples of a falloff curve at the normalised distances kFalloffSamplePositions
// (from 1 down to 0); between them the curve is linear.
constexpr int32_t kFalloffTableSize = 16;
extern const float kFalloffSamplePositions[kFalloffTableSize];

struct InputLight
{
    enum Type : int32_t
    {
        kDirectional = 0,
        kPoint = 1,
        kSpot = 2,
    };
    int32_t type = kDirectional;
    float colour[3] = {1, 1, 1};     // intensity included
    float direction[3] = {0, -1, 0};  // the way a directional or spot light points
    float position[3] = {0, 0, 0};
    float range = 10.0f;  // point and spot lights reach no further
    float coneAngle = 0.0f;       // spot: full angles in radians
    float innerConeAngle = 0.0f;
    // Point and spot lights with a table follow it instead of the windowed
    // inverse square.
    bool hasFalloff = false;
    float falloff[kFalloffTableSize] = {};
};

// The attenuation of a light with a falloff table at a distance.
float SampleFalloff(const float table[kFalloffTableSize], float distance, float range);

struct LightingInput
{
    std::vector<InputLight> lights;
    float environment[3] = {0, 0, 0};  // uniform sky radiance
    float bounceScale = 1.0f;  // scales the light gathered from other clusters
    float outputScale = 1.0f;  // scales the irradiance written to the outputs
};
}
