/*
 * Works out the light reaching each cluster of one system and publishes it per output texel.
 * ComputeInputLighting fills the direct light, SolveBounce adds what other clusters send, and
 * WriteOutput turns that incident light into texels; FinishSolve then raises the new-output flag
 * on which PostSolve commits. A bounce reads one radiosity buffer and fills a second, which
 * EndBounce swaps in, so the order in which cluster ranges run does not change the result. Outputs
 * are double buffered too: the solver fills the back buffers without a lock, and the mutex covers
 * the committed ones that readers copy.
 */
#include "Platform/Enlighten/CpuSystem.h"

#include <algorithm>
#include <cmath>

#include "Platform/Enlighten/GeoSolverInput.h"

namespace Enlighten
{
// Irradiance takes four floats per texel, directionality one packed value. Only the committed
// buffers are resized under the lock, since CopyIrradiance and CopyDirectionality read those and
// not the back buffers.
void SolutionSpace::Resize(int32_t width, int32_t height)
{
    const size_t texels = size_t(width) * size_t(height);
    m_Width = width;
    m_Height = height;
    m_BackIrradiance.assign(texels * 4, 0.0f);
    m_BackDirectionality.assign(texels, 0u);
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Irradiance.assign(texels * 4, 0.0f);
    m_Directionality.assign(texels, 0u);
}

// Swapping exchanges the vectors' storage without copying texels, so readers wait only briefly.
// Afterwards the back buffers hold the previously committed frame.
void SolutionSpace::Commit()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Every solved frame writes every texel of the back buffers: they
        // swap rather than copy.
        m_Irradiance.swap(m_BackIrradiance);
        m_Directionality.swap(m_BackDirectionality);
    }
    m_NewOutput.store(false, std::memory_order_release);
    m_Commits.fetch_add(1, std::memory_order_acq_rel);
}

// The input arrays start at texel begin, not at texel 0, hence the t - begin below. Calls with
// ranges that do not overlap write different elements, so no lock is taken. Held textures receive
// their encoded texels here already, before Commit.
void SolutionSpace::WriteTexels(size_t begin, size_t end, const float* irradiance, const uint32_t* directionality)
{
    std::copy(irradiance, irradiance + (end - begin) * 4, m_BackIrradiance.begin() + begin * 4);
    std::copy(directionality, directionality + (end - begin), m_BackDirectionality.begin() + begin);
    for (int32_t index = 0; index < 2; ++index)
    {
        IGpuTextureUpdater* updater = m_Textures[index] != nullptr ? m_Textures[index]->GetTextureUpdater() : nullptr;
        uint8_t* base = updater != nullptr ? static_cast<uint8_t*>(updater->GetTexelAddress(0)) : nullptr;
        if (base == nullptr)
            continue;
        const size_t pitch = size_t(updater->GetRowPitch());
        for (size_t t = begin; t < end; ++t)
        {
            // The pitch is in bytes, so the row offset is added before the cast and the column
            // after it. With a width of 8, texel 19 lands in row 2, column 3.
            uint32_t* texel = reinterpret_cast<uint32_t*>(base + t / size_t(m_Width) * pitch) + t % size_t(m_Width);
            if (index == 1)
                *texel = directionality[t - begin];
            else
            {
                const float* c = &irradiance[(t - begin) * 4];
                *texel = m_IrradianceFormat == kGpuTextureRGB9E5 ? EncodeRGB9E5(c[0], c[1], c[2])
                                                                  : EncodeRGBM(c[0], c[1], c[2]);
            }
        }
    }
}

// Stays false until the first commit, because the buffers hold just the zeros from Resize before
// that.
bool SolutionSpace::IsOutputValid(int32_t index) const
{
    return (index == 0 || index == 1) && GetCommitCount() > 0 && m_Width > 0 && m_Height > 0;
}

uint64_t SolutionSpace::CopyIrradiance(std::vector<float>& texels) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    texels = m_Irradiance;
    return GetCommitCount();
}

uint64_t SolutionSpace::CopyDirectionality(std::vector<uint32_t>& texels) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    texels = m_Directionality;
    return GetCommitCount();
}

CpuSystem::CpuSystem(int32_t inputLightingPrecisionHint) : m_InputLightingPrecisionHint(inputLightingPrecisionHint) {}

CpuSystem::~CpuSystem()
{
    for (int32_t index = 0; index < 2; ++index)
        if (IGpuTexture* texture = TakeOutputTexture(index))
            texture->Release();
}

// True means the system now owns the texture and releases it when it is replaced or when the
// system is destroyed. On false the current texture stays in place and the caller still holds the
// one it passed.
bool CpuSystem::SetOutputTexture(int32_t index, IGpuTexture* texture)
{
    if (index < 0 || index > 1 || texture == nullptr || texture->GetTextureUpdater() == nullptr ||
        !texture->GetTextureUpdater()->IsFormatCompatible(m_Solution.GetTextureFormat(index)))
        return false;
    if (IGpuTexture* previous = TakeOutputTexture(index))
        previous->Release();
    m_Solution.SetOutputTexture(index, texture);
    // The new texture holds nothing yet: the next frame writes it.
    MarkInputsChanged();
    return true;
}

// Empties the slot and hands the texture to the caller, who must release it; null when the slot
// was empty. The index is not checked and must be 0 or 1.
IGpuTexture* CpuSystem::TakeOutputTexture(int32_t index)
{
    IGpuTexture* texture = m_Solution.GetOutputTexture(index);
    m_Solution.SetOutputTexture(index, nullptr);
    return texture;
}

void CpuSystem::Release()
{
    Geo::GeoDelete(this, __FILE__, __LINE__, "CpuSystem");
}

// Does nothing unless FinishSolve has marked new output, so a call without a finished solve leaves
// the readers' data and the commit count as they were.
void CpuSystem::PostSolve()
{
    if (m_Solution.HasNewOutput())
        m_Solution.Commit();
}

bool CpuSystem::Initialise(const SystemDesc& desc)
{
    // The engine places the output by the core's size: the graph must write no more than that.
    int32_t width = 0, height = 0;
    // The null test has to come first, as the core is dereferenced right after it. The size
    // comparison needs the graph that ReadClusterGraph has just filled.
    if (desc.core == nullptr || !ReadClusterGraph(*desc.core, m_Graph) ||
        !Geo::GetTextureSize(desc.core, 0, width, height) || width != m_Graph.outputWidth ||
        height != m_Graph.outputHeight)
        return false;
    m_Id = desc.id;
    const size_t values = size_t(m_Graph.GetClusterCount()) * 3;
    m_Albedo.assign(values, 0.0f);
    m_Emission.assign(values, 0.0f);
    m_Direct.assign(values, 0.0f);
    m_Direction.assign(values, 0.0f);
    m_Incident.assign(values, 0.0f);
    m_Radiosity.assign(values, 0.0f);
    m_NextRadiosity.assign(values, 0.0f);
    m_Solution.Resize(m_Graph.outputWidth, m_Graph.outputHeight);
    return true;
}

namespace
{
// Packs RGBA input into RGB storage. Clearing first gives clusters without input a zero: 4 values
// for 10 clusters leave clusters 4 to 9 black. Extra values are ignored, and a negative count
// reads nothing. Negative or non-finite channels become 0, so they cannot spread through the
// bounces.
void CopyRgb(std::vector<float>& target, const float* rgba, int32_t clusters)
{
    std::fill(target.begin(), target.end(), 0.0f);
    const size_t count = std::min(size_t(std::max(clusters, 0)), target.size() / 3);
    for (size_t i = 0; i < count; ++i)
        for (size_t c = 0; c < 3; ++c)
        {
            const float value = rgba[i * 4 + c];
            target[i * 3 + c] = std::isfinite(value) ? std::max(value, 0.0f) : 0.0f;
        }
}

// A light's squared distances and directions, and its colour times the
// attenuation, overflow floats beyond this: such a light (or one with a number
// that is not finite) would turn every cluster it reaches into NaN.
constexpr float kLargestLightValue = 1e18f;

bool CanLight(const InputLight& light)
{
    const float values[] = {light.colour[0], light.colour[1], light.colour[2], light.direction[0],
                            light.direction[1], light.direction[2], light.position[0], light.position[1],
                            light.position[2], light.range, light.coneAngle, light.innerConeAngle};
    // Written as a negated <= so that NaN, which fails every comparison, is rejected as well. At
    // the limit a squared component is 1e36 and the sum of three 3e36, still below the float
    // maximum of about 3.4e38.
    for (float value : values)
        if (!(std::fabs(value) <= kLargestLightValue))
            return false;
    return true;
}

// Maps x, y and z from [-1, 1] to a byte each, with x in the lowest, while w is taken as already
// in [0, 1]. So -1 gives 0, 0 gives 128 and 1 gives 255.
uint32_t PackUnit(float x, float y, float z, float w)
{
    auto channel = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return channel(x * 0.5f + 0.5f) | channel(y * 0.5f + 0.5f) << 8 | channel(z * 0.5f + 0.5f) << 16 | channel(w) << 24;
}
}

void CpuSystem::SetAlbedo(const float* rgba, int32_t clusters)
{
    CopyRgb(m_Albedo, rgba, clusters);
    // Albedo above 1 would create light.
    for (float& value : m_Albedo)
        value = std::min(value, 1.0f);
    MarkInputsChanged();
}

void CpuSystem::SetEmission(const float* rgba, int32_t clusters)
{
    CopyRgb(m_Emission, rgba, clusters);
    MarkInputsChanged();
}

// Rebuilds the direct light and its weighted direction from scratch for each cluster in the range.
// The sky term counts towards the light but not towards the direction. It writes only the range's
// own clusters.
void CpuSystem::ComputeInputLighting(const LightingInput& lighting, int32_t begin, int32_t end)
{
    for (int32_t i = begin; i < end; ++i)
    {
        const float* n = &m_Graph.normal[size_t(i) * 3];
        const float* p = &m_Graph.position[size_t(i) * 3];
        float direct[3], direction[3] = {0, 0, 0};
        const float sky = m_Graph.skyVisibility[i];
        for (int c = 0; c < 3; ++c)
            direct[c] = lighting.environment[c] * sky;
        for (const InputLight& light : lighting.lights)
        {
            if (!CanLight(light))
                continue;
            float toLight[3], attenuation = 1.0f;
            if (light.type == InputLight::kDirectional)
            {
                // The light's direction points away from it, so it is negated. Its length does not
                // matter here, because the cosine and the direction sum divide by it later.
                for (int c = 0; c < 3; ++c)
                    toLight[c] = -light.direction[c];
            }
            else
            {
                float distanceSq = 0.0f;
                for (int c = 0; c < 3; ++c)
                {
                    toLight[c] = light.position[c] - p[c];
                    distanceSq += toLight[c] * toLight[c];
                }
                const float distance = std::sqrt(distanceSq);
                // A cluster exactly at the light's position has no direction to it, and the spot
                // test would divide by zero.
                if (distance >= light.range || distance <= 0.0f)
                    continue;
                if (light.hasFalloff)
                    attenuation = SampleFalloff(light.falloff, distance, light.range);
                else
                {
                    // The window brings the inverse square smoothly to zero at the range. At
                    // distance 5 of range 10 the ratio is 0.5, the window 0.9375 and the
                    // attenuation about 0.879 / 25 = 0.035. The 1e-4 floor stops growth closer
                    // than 0.01 units.
                    const float ratio = distance / light.range;
                    const float window = 1.0f - ratio * ratio * ratio * ratio;
                    attenuation = window * window / std::max(distanceSq, 1e-4f);
                }
                if (light.type == InputLight::kSpot)
                {
                    // Cosine between the spot's axis and the way to the cluster.
                    float along = 0.0f;
                    // Only toLight is normalised by the division, so this is a true cosine only
                    // when the light's direction has unit length.
                    for (int c = 0; c < 3; ++c)
                        along -= light.direction[c] * toLight[c];
                    along /= distance;
                    const float outer = std::cos(light.coneAngle * 0.5f);
                    // Capping the inner angle at the cone angle keeps inner from falling below
                    // outer. When the two are equal there is no soft edge, and the test below
                    // avoids dividing by zero.
                    const float inner = std::cos(std::min(light.innerConeAngle, light.coneAngle) * 0.5f);
                    if (along <= outer)
                        continue;
                    if (along < inner && inner > outer)
                        attenuation *= (along - outer) / (inner - outer);
                }
            }
            const float length = std::sqrt(toLight[0] * toLight[0] + toLight[1] * toLight[1] + toLight[2] * toLight[2]);
            if (length <= 0.0f)
                continue;
            const float cosine = (n[0] * toLight[0] + n[1] * toLight[1] + n[2] * toLight[2]) / length;
            if (cosine <= 0.0f)
                continue;
            const float weight = cosine * attenuation;
            for (int c = 0; c < 3; ++c)
            {
                direct[c] += light.colour[c] * weight;
                // Weighted by the sum of the colour channels, so the brighter light dominates. The
                // length is only removed in WriteOutput, when the sum is packed.
                direction[c] += toLight[c] / length * weight * (light.colour[0] + light.colour[1] + light.colour[2]);
            }
        }
        for (int c = 0; c < 3; ++c)
        {
            m_Direct[size_t(i) * 3 + c] = direct[c];
            m_Direction[size_t(i) * 3 + c] = direction[c];
        }
    }
}

void CpuSystem::SolveBounce(int32_t begin, int32_t end, float bounceScale)
{
    for (int32_t i = begin; i < end; ++i)
    {
        float gathered[3] = {0, 0, 0};
        for (int32_t e = m_Graph.rowStart[i]; e < m_Graph.rowStart[i + 1]; ++e)
        {
            const float* source = &m_Radiosity[size_t(m_Graph.column[e]) * 3];
            const float f = m_Graph.factor[e];
            gathered[0] += f * source[0];
            gathered[1] += f * source[1];
            gathered[2] += f * source[2];
        }
        for (int c = 0; c < 3; ++c)
        {
            const size_t k = size_t(i) * 3 + c;
            m_Incident[k] = m_Direct[k] + bounceScale * gathered[c];
            m_NextRadiosity[k] = m_Emission[k] + m_Albedo[k] * m_Incident[k];
        }
    }
}

// EndBounce swaps the whole buffers, so a skipped range must be filled here or it would bring back
// older radiosity. MeasureBounce then sees no change in it.
void CpuSystem::KeepBounce(int32_t begin, int32_t end)
{
    std::copy(m_Radiosity.begin() + size_t(begin) * 3, m_Radiosity.begin() + size_t(end) * 3,
              m_NextRadiosity.begin() + size_t(begin) * 3);
}

CpuSystem::BounceChange CpuSystem::MeasureBounce(int32_t begin, int32_t end) const
{
    BounceChange measured;
    for (size_t k = size_t(begin) * 3; k < size_t(end) * 3; ++k)
    {
        measured.brightest = std::max(measured.brightest, std::fabs(m_NextRadiosity[k]));
        measured.change = std::max(measured.change, std::fabs(m_NextRadiosity[k] - m_Radiosity[k]));
    }
    return measured;
}

// The change must be measured before this call, since the swap exchanges the two buffers
// MeasureBounce compares. With a brightest value of 2.0, a change up to 0.0002 counts as
// converged; an all-black system converges at once, as 0 <= 0.
void CpuSystem::EndBounce(const BounceChange& whole)
{
    m_Converged.store(whole.change <= whole.brightest * 1e-4f, std::memory_order_release);
    m_Radiosity.swap(m_NextRadiosity);
}

void CpuSystem::FinishSolve()
{
    m_Solution.MarkNewOutput();
    m_InputsChanged.store(false, std::memory_order_release);
    // The engine may set a new count meanwhile: that one stands.
    int32_t forced = m_ForcedUpdates.load(std::memory_order_acquire);
    // The exchange succeeds only if the count is still the one loaded, and a count of 0 is never
    // lowered.
    if (forced > 0)
        m_ForcedUpdates.compare_exchange_strong(forced, forced - 1);
}

const float kFalloffSamplePositions[kFalloffTableSize] = {1.0f, 1.0f, 0.68138516f, 0.5345225f, 0.44320264f,
    0.37796447f, 0.32732683f, 0.2857143f, 0.25f, 0.2182179f, 0.18898223f, 0.1611646f, 0.13363062f, 0.104828484f,
    0.071428575f, 0.0f};

// Finds the pair of samples around the normalised distance and blends them. Distance 3 of range 10
// gives t = 0.3, between samples 6 (0.327) and 7 (0.286), with about 0.66 of the weight on sample
// 7. A range of 0 or less counts as out of reach.
float SampleFalloff(const float table[kFalloffTableSize], float distance, float range)
{
    const float t = range > 0.0f ? distance / range : 1.0f;
    if (t >= 1.0f)
        return table[0];
    // Starts at 1 because positions 0 and 1 are both 1.0: entry 0 answers for t >= 1, entry 1
    // begins the curve inside the range.
    for (int32_t i = 1; i + 1 < kFalloffTableSize; ++i)
    {
        const float far = kFalloffSamplePositions[i], near = kFalloffSamplePositions[i + 1];
        if (t <= far && t >= near)
        {
            const float span = far - near;
            const float w = span > 0.0f ? (far - t) / span : 0.0f;
            return table[i] + (table[i + 1] - table[i]) * w;
        }
    }
    return table[kFalloffTableSize - 1];
}

// Builds the table for all chunks on the first call or when the chunk size changes, which
// invalidates references returned earlier. With 4 clusters per chunk and texels of clusters 0, 5,
// -1, 1, chunk 0 gets [0, 1) and [3, 4) and chunk 1 gets [1, 3).
const std::vector<CpuSystem::TexelRun>& CpuSystem::GetChunkTexelRuns(int32_t chunk, int32_t clustersPerChunk)
{
    clustersPerChunk = std::max(clustersPerChunk, 1);
    if (m_RunChunkSize != clustersPerChunk)
    {
        m_RunChunkSize = clustersPerChunk;
        const int32_t clusters = GetClusterCount();
        // Rounds up, so 10 clusters in chunks of 4 make 3 chunks. At least one exists even without
        // clusters, since texels before any owned one go to chunk 0.
        m_ChunkRuns.assign(size_t(std::max((clusters + clustersPerChunk - 1) / clustersPerChunk, 1)), {});
        int32_t owner = 0;
        for (int32_t t = 0; t < GetTexelCount(); ++t)
        {
            const int32_t cluster = m_Graph.texelCluster[size_t(t)];
            if (cluster >= 0 && cluster < clusters)
                owner = cluster / clustersPerChunk;
            std::vector<TexelRun>& runs = m_ChunkRuns[size_t(owner)];
            if (!runs.empty() && runs.back().second == t)
                ++runs.back().second;
            else
                runs.push_back({t, t + 1});
        }
    }
    static const std::vector<TexelRun> kNone;
    return chunk >= 0 && size_t(chunk) < m_ChunkRuns.size() ? m_ChunkRuns[size_t(chunk)] : kNone;
}

void CpuSystem::WriteChunkOutput(int32_t chunk, int32_t clustersPerChunk, float outputScale)
{
    for (const TexelRun& run : GetChunkTexelRuns(chunk, clustersPerChunk))
        WriteOutput(size_t(run.first), size_t(run.second), outputScale);
}

// Uses the incident light, not the radiosity, so the receiving cluster's own albedo and emission
// are left out. It must run after SolveBounce for the clusters concerned.
void CpuSystem::WriteOutput(size_t begin, size_t end, float outputScale)
{
    // Small stack batches, so ranges run on several threads at once.
    constexpr size_t kBatch = 64;
    float irradiance[kBatch * 4];
    uint32_t directionality[kBatch];
    for (size_t batch = begin; batch < end; batch += kBatch)
    {
        const size_t count = std::min(kBatch, end - batch);
        for (size_t k = 0; k < count; ++k)
        {
            const int32_t cluster = m_Graph.texelCluster[batch + k];
            float* out = &irradiance[k * 4];
            if (cluster < 0)
            {
                // Texels without a cluster are still written, as the swapped back buffer would
                // otherwise show old contents. Alpha 0 sets them apart from lit ones, which get 1.
                std::fill(out, out + 4, 0.0f);
                directionality[k] = 0;
                continue;
            }
            const float* incident = &m_Incident[size_t(cluster) * 3];
            out[0] = incident[0] * outputScale;
            out[1] = incident[1] * outputScale;
            out[2] = incident[2] * outputScale;
            out[3] = 1.0f;
            const float* d = &m_Direction[size_t(cluster) * 3];
            const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // An overflowed sum has no direction (NaN after the division).
            directionality[k] = length > 0.0f && std::isfinite(length) ? PackUnit(d[0] / length, d[1] / length, d[2] / length, 1.0f)
                                              : PackUnit(0, 0, 0, 0);
        }
        m_Solution.WriteTexels(batch, batch + count, irradiance, directionality);
    }
}
}
