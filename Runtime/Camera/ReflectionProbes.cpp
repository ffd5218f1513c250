/*
 * Keeps the list of enabled reflection probes, runs their refreshes, and publishes per-probe
 * bounds and shading data in two parallel arrays. RequestRefresh turns a refresh into queued
 * steps; Update rebuilds the arrays and executes the steps, which render faces into a pooled
 * cubemap, convolve it, and copy the result to the probe's texture. The pooled entry stays
 * attached to the probe from its first step until FinishRefresh releases it. The capture functions
 * at the end share one hidden camera, and the script-layer reflection system is reached through a
 * cached handle that is refetched once marked dirty.
 */
#include "Runtime/Camera/ReflectionProbes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Bindings/ScriptingClasses/CoreScriptingClasses.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraCubemap.h"
#include "Runtime/Camera/ReflectionProbe.h"
#include "Runtime/Camera/ReflectionProbeCulling.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/SpookyHash.h"

namespace
{
ReflectionProbes* s_ReflectionProbes = nullptr;
int32_t s_CaptureDepth = 0;

// Hidden, not saved, not editable (the probe camera and probe textures).
const int kProbeHideFlags = 61;
// The mask of the default scene, which every object of this build belongs to.
const uint64_t kDefaultSceneCullingMask = uint64_t(1) << 63;

// Yields 0 when no time manager exists, so render ids and refresh frames are then 0 as well.
int32_t CurrentFrameCount()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFrameCount() : 0;
}

// Without render settings the answer is 1, which selects the single-bounce path in
// RenderProbeFaces.
int32_t ReflectionBounces()
{
    RenderSettings* settings = GetRenderSettings();
    return settings != nullptr ? settings->m_ReflectionBounces : 1;
}

// Tells the script layer about a probe: AddProbe sends event 0 and RemoveProbe sends event 1. When
// the script classes or the method are not available the event is dropped silently, not queued for
// later.
void CallProbeEvent(ReflectionProbe& probe, int32_t event)
{
    const CoreScriptingClasses* classes = PeekCoreScriptingClasses();
    if (classes == nullptr || classes->ReflectionProbe_CallReflectionProbeEvent == nullptr)
        return;
    InvokeScriptingClassesMethod<void>(classes->ReflectionProbe_CallReflectionProbeEvent, nullptr, nullptr,
        ScriptingWrapperFor(&probe), event);
}

// Resolves an instance ID and checks the type before the cast, so an ID that names some other kind
// of object gives null just like an ID that resolves to nothing.
Texture* TextureFromID(int32_t instanceID)
{
    Object* object = Object::IDToPointer(instanceID);
    return object != nullptr && object->Is<Texture>() ? static_cast<Texture*>(object) : nullptr;
}

// The texture's stored color space counts only while the active color space is 1; otherwise, and
// for a null texture, 0 is used. Intensity scales x alone and leaves the other decode components
// as they came.
Vector4f HDRDecodeFor(Texture* texture, float intensity)
{
    const int32_t colorSpace = GetActiveColorSpace() == 1 && texture != nullptr ? texture->GetStoredColorSpace() : 0;
    Vector4f decode = GetTextureHDRDecodeValues(texture != nullptr ? texture->GetUsageMode() : 0, colorSpace);
    decode.x *= intensity;
    return decode;
}

// Takes the pointer by reference so that the owner's field is nulled along with the destruction.
// FinishRefresh and ReleaseUnusedRenderData therefore leave no dangling texture pointer behind,
// and a null field is accepted.
void DestroyTexture(RenderTexture*& texture)
{
    if (texture != nullptr)
        DestroyObjectImmediate(texture);
    texture = nullptr;
}

// A plain function, since the hook carries no object pointer. It looks up the singleton at call
// time and does nothing while there is none.
void SetDefaultReflectionHook(int32_t textureInstanceID, float intensity)
{
    if (s_ReflectionProbes != nullptr)
        s_ReflectionProbes->SetDefaultReflection(textureInstanceID, intensity);
}
}

ReflectionProbes* GetReflectionProbesPtr() { return s_ReflectionProbes; }
ReflectionProbes& GetReflectionProbes() { return *s_ReflectionProbes; }

ReflectionProbes::ReflectionProbes()
    : m_EnabledProbes(kMemDynamicArray)
    , m_RenderDataPool(kMemDynamicArray)
    , m_ImmediateRequests(kMemDynamicArray)
    , m_ProbeBounds(kMemRenderer)
    , m_ProbeData(kMemRenderer)
{
    // Fills the default entry at once, so it is usable before the first Update rebuilds the
    // arrays.
    RebuildDefaultProbeData();
}

ReflectionProbes::~ReflectionProbes()
{
    // The pooled textures belong to the object system, which tears them down itself.
    for (ReflectionProbeRenderData* data : m_RenderDataPool)
        SEDGE_DELETE(data, kMemRenderer);
    m_RenderDataPool.clear();
}

// Repeated calls return early and keep the existing manager. The singleton is assigned before the
// hook is installed, because the hook forwards to that pointer.
void ReflectionProbes::Initialize()
{
    if (s_ReflectionProbes != nullptr)
        return;
    s_ReflectionProbes = SEDGE_NEW(ReflectionProbes, kMemRenderer)();
    SetDefaultReflectionFunction(&SetDefaultReflectionHook);
    ReflectionProbeAnchorManager::Create();
    InstallRuntimeReflectionSystemCallbacks();
}

void ReflectionProbes::Cleanup()
{
    if (s_ReflectionProbes == nullptr)
        return;
    ReflectionProbeAnchorManager::Destroy();
    SetDefaultReflectionFunction(nullptr);
    // The probes outlive the manager, but their renderData points into the pool that the
    // destructor frees. Clearing it here, before the delete, keeps them from holding freed memory,
    // and dataIndex -1 marks them as having no slot.
    for (ReflectionProbe* probe : s_ReflectionProbes->m_EnabledProbes)
    {
        probe->dataIndex = -1;
        probe->renderData = nullptr;
    }
    SEDGE_DELETE(s_ReflectionProbes, kMemRenderer);
    s_ReflectionProbes = nullptr;
    RemoveRuntimeReflectionSystemCallbacks();
}

// Compares addresses in a linear search, so the cost grows with the number of enabled probes.
bool ReflectionProbes::IsEnabled(const ReflectionProbe& probe) const
{
    return std::find(m_EnabledProbes.begin(), m_EnabledProbes.end(), &probe) != m_EnabledProbes.end();
}

// The probe gets no data slot here; dataIndex is assigned by the next rebuild. The list is not
// searched first, so the caller must add a probe only once: RemoveProbe takes out a single entry.
void ReflectionProbes::AddProbe(ReflectionProbe& probe)
{
    m_EnabledProbes.push_back(&probe);
    CallProbeEvent(probe, 0);
}

// Cuts every tie between the manager and the probe: list entry, queued requests and pooled render
// data. Requests hold raw probe pointers, so any left in a queue would be executed later on a
// probe that may be gone. Scripts are told first, while the probe is still in the list.
void ReflectionProbes::RemoveProbe(ReflectionProbe& probe, bool notifyScripts)
{
    if (notifyScripts)
        CallProbeEvent(probe, 1);
    probe.dataIndex = -1;
    auto it = std::find(m_EnabledProbes.begin(), m_EnabledProbes.end(), &probe);
    // Swap with the last entry and pop, which avoids shifting but changes the order: removing B
    // from A, B, C, D leaves A, D, C. Code that walks this list must not depend on the order in
    // which probes were added.
    if (it != m_EnabledProbes.end())
    {
        *it = m_EnabledProbes.back();
        m_EnabledProbes.pop_back();
    }
    auto isThisProbe = [&](const ReflectionProbeRequest& r) { return r.probe == &probe; };
    m_ImmediateRequests.erase(std::remove_if(m_ImmediateRequests.begin(), m_ImmediateRequests.end(), isThisProbe),
        m_ImmediateRequests.end());
    m_TimeSlicedRequests.erase(std::remove_if(m_TimeSlicedRequests.begin(), m_TimeSlicedRequests.end(), isThisProbe),
        m_TimeSlicedRequests.end());
    // The entry goes back to the pool with its textures intact, ready for another probe with the
    // same key. AcquireRenderData clears filterFailed on reuse, so an abandoned refresh does not
    // pass its failure on.
    if (probe.renderData != nullptr)
    {
        probe.renderData->available = 1;
        probe.renderData = nullptr;
    }
}

// Starts a refresh by queueing its steps; the rendering happens later in Update. Without force, a
// refresh that is still running is left alone and its existing id is returned, which is what lets
// every-frame probes ask on each Update. The returned id is the frame count, so refreshes
// requested in the same frame share one.
int32_t ReflectionProbes::RequestRefresh(ReflectionProbe& probe, int32_t timeSlicingMode, int32_t targetTextureInstanceID,
    bool force)
{
    if (!IsEnabled(probe))
        WarningStringObject("Attempting to update a disabled Reflection Probe. Action will be ignored.", &probe);
    if (probe.refreshInProgress && !force)
        return probe.renderId;
    probe.refreshInProgress = 0;
    // Any entry held from an earlier refresh is released instead of continued. The key depends on
    // the target texture set just below, so the new refresh has to look up a matching entry again.
    if (probe.renderData != nullptr)
        probe.renderData->available = 1;
    probe.renderData = nullptr;
    probe.targetTexture.SetInstanceID(targetTextureInstanceID);
    probe.dataDirty = 1;
    switch (timeSlicingMode)
    {
        case kReflectionProbeNoTimeSlicing:
            ScheduleRequest(ReflectionProbeRequest::kAllSteps, probe, 63);
            break;
        // Eight steps: six single-face renders with masks 1, 2, 4, 8, 16 and 32, then two filter
        // steps. Update takes one time-sliced step per call, so with nothing else queued this
        // refresh needs eight calls. The order matters, as filtering reads the faces rendered
        // before it.
        case kReflectionProbeIndividualFaces:
            for (int face = 0; face < 6; ++face)
                ScheduleRequest(ReflectionProbeRequest::kRenderFaces, probe, 1 << face);
            ScheduleRequest(ReflectionProbeRequest::kFilterFirst, probe, 63);
            ScheduleRequest(ReflectionProbeRequest::kFilterLastAndFinish, probe, 63);
            probe.refreshInProgress = 1;
            break;
        // All six faces in one step (mask 63), then the two filter steps, so three Update calls
        // when no other probe is queued.
        default:
            ScheduleRequest(ReflectionProbeRequest::kRenderFaces, probe, 63);
            ScheduleRequest(ReflectionProbeRequest::kFilterFirst, probe, 63);
            ScheduleRequest(ReflectionProbeRequest::kFilterLastAndFinish, probe, 63);
            probe.refreshInProgress = 1;
            break;
    }
    probe.renderId = CurrentFrameCount();
    return probe.renderId;
}

// kAllSteps requests go to the immediate list and the other kinds to the time-sliced queue.
// Requests for a probe that is not enabled are dropped without a message.
void ReflectionProbes::ScheduleRequest(int32_t kind, ReflectionProbe& probe, int32_t faceMask)
{
    if (!IsEnabled(probe))
        return;
    // Update clears this flag while it executes requests. A refresh asked for from inside a probe
    // render would otherwise change the queues during their processing and could trigger itself
    // again without end.
    if (!m_CanSchedule)
    {
        WarningStringObject(FormatText("Reflection Probe '%s' cannot schedule a refresh at this point. Recursive rendering "
            "has been detected.", probe.GetProbeName()), &probe);
        return;
    }
    ReflectionProbeRequest request;
    request.probe = &probe;
    request.faceMask = faceMask;
    request.kind = kind;
    if (kind == ReflectionProbeRequest::kAllSteps)
    {
        // At most one kAllSteps request per probe waits in the list, because a second one would
        // only repeat the same work.
        for (const ReflectionProbeRequest& r : m_ImmediateRequests)
            if (r.probe == &probe && r.kind == ReflectionProbeRequest::kAllSteps)
                return;
        probe.refreshInProgress = 1;
        m_ImmediateRequests.push_back(request);
        return;
    }
    m_TimeSlicedRequests.push_back(request);
}

bool ReflectionProbes::IsGIReady()
{
    return true;
}

// Runs in a fixed order: every-frame probes queue requests, the data arrays are rebuilt, then all
// immediate requests and at most one time-sliced step are executed. The result is true in a call
// that ran a kFilterLastAndFinish step; a refresh done as kAllSteps does not set it.
bool ReflectionProbes::Update()
{
    GfxDevice* device = HasMainGfxDevice() ? &MainGfxDevice() : nullptr;
    if (device != nullptr)
        device->BeginDebugGroup("ReflectionProbes.Update");
    // Every-frame probes ask again; a refresh still running keeps its requests.
    for (size_t i = 0; i < m_EnabledProbes.size(); ++i)
    {
        ReflectionProbe& probe = *m_EnabledProbes[i];
        if (probe.m_Mode == kReflectionProbeRealtime && probe.m_RefreshMode == kReflectionProbeRefreshEveryFrame)
            RequestRefresh(probe, probe.m_TimeSlicingMode, 0, false);
    }
    // Comes before any request is executed, so that each probe's dataIndex matches the current
    // arrays when RenderProbeFaces overwrites them and FinishRefresh writes a single entry.
    RebuildProbeData();

    bool result = false;
    const QualitySettings* quality = GetQualitySettingsIfLoaded();
    // With no quality settings loaded, real-time probes count as allowed. When they are not
    // allowed, both queues are left untouched and their requests wait until the setting permits
    // them again.
    const int32_t allowed = quality != nullptr ? (quality->GetCurrent().realtimeReflectionProbes ? 1 : 0) : 1;
    if (allowed != m_RealtimeProbesAllowed)
        m_RealtimeProbesAllowed = allowed;
    if (allowed != 0)
    {
        m_CanSchedule = 0;
        // The index moves on only past a request that is left waiting. After an executed request
        // is erased, the next one slides into the same position, so stepping forward there would
        // skip it.
        for (size_t i = 0; i < m_ImmediateRequests.size();)
        {
            const ReflectionProbeRequest request = m_ImmediateRequests[i];
            result |= request.kind == ReflectionProbeRequest::kFilterLastAndFinish;
            if (request.probe->m_RefreshMode == kReflectionProbeRefreshOnAwake && !IsGIReady())
            {
                ++i;
                continue;
            }
            ExecuteRequest(request);
            m_ImmediateRequests.erase(m_ImmediateRequests.begin() + i);
            if (device != nullptr)
                device->FlushCommands();
        }
        if (!m_TimeSlicedRequests.empty())
        {
            // Copied by value because pop_front destroys the queue's own element before the
            // request is executed.
            const ReflectionProbeRequest request = m_TimeSlicedRequests.front();
            m_TimeSlicedRequests.pop_front();
            ExecuteRequest(request);
            result |= request.kind == ReflectionProbeRequest::kFilterLastAndFinish;
        }
        m_CanSchedule = 1;
    }
    if (device != nullptr)
        device->EndDebugGroup("ReflectionProbes.Update");
    return result;
}

void ReflectionProbes::ExecuteRequest(const ReflectionProbeRequest& request)
{
    ReflectionProbe& probe = *request.probe;
    switch (request.kind)
    {
        case ReflectionProbeRequest::kRenderFaces:
            RenderProbeFaces(probe, request.faceMask);
            break;
        case ReflectionProbeRequest::kFilterFirst:
            FilterStep(probe, false);
            break;
        case ReflectionProbeRequest::kFilterLastAndFinish:
            FilterStep(probe, true);
            FinishRefresh(probe);
            break;
        case ReflectionProbeRequest::kAllSteps:
        {
            // Each pass runs a complete refresh, and FinishRefresh publishes its result before the
            // next pass renders. With 2 bounces the second render can therefore pick up what the
            // first one produced.
            const int32_t bounces = ReflectionBounces();
            for (int32_t i = 0; i < bounces; ++i)
            {
                RenderProbeFaces(probe, 63);
                FilterStep(probe, false);
                FilterStep(probe, true);
                FinishRefresh(probe);
            }
            // Without bounces nothing renders; the request is still over, so the
            // probe may ask again.
            probe.refreshInProgress = 0;
            break;
        }
        default:
            break;
    }
}

// Returns the working cubemaps for the probe's current refresh. The first step takes a free pool
// entry with the same key or creates one; later steps get the same entry back through
// probe.renderData, so faces rendered in separate Update calls collect in one cubemap. An entry
// belongs to a single probe while available is 0.
ReflectionProbeRenderData* ReflectionProbes::AcquireRenderData(ReflectionProbe& probe)
{
    if (probe.renderData != nullptr)
        return probe.renderData;
    const Hash128 key = ComputeRenderDataKey(probe);
    for (ReflectionProbeRenderData* data : m_RenderDataPool)
        if (data->available && data->key == key)
        {
            data->available = 0;
            data->filterFailed = 0;
            probe.renderData = data;
            return data;
        }
    ReflectionProbeRenderData* data = SEDGE_NEW(ReflectionProbeRenderData, kMemRenderer)();
    data->key = key;
    data->available = 0;
    // Both cubemaps are made with the same settings, since filtering works between A and B and has
    // to find the same size and levels in each.
    const bool mips = CanUseCubemapMips();
    data->cubemapA = CreateProbeTexture(probe, mips);
    data->cubemapB = CreateProbeTexture(probe, mips);
    data->ownsTextures = 1;
    m_RenderDataPool.push_back(data);
    probe.renderData = data;
    return data;
}

// Renders the faces named by the mask into cubemap A. With exactly one bounce, the published data
// of all probes is first pointed at the default texture and rebuilt after the capture; with more
// bounces the entries stay, so probes can appear in each other's reflections.
void ReflectionProbes::RenderProbeFaces(ReflectionProbe& probe, int32_t faceMask)
{
    const bool singleBounce = ReflectionBounces() == 1;
    if (singleBounce)
    {
        // No probe reflects another probe during a single-bounce render.
        std::lock_guard<std::mutex> lock(m_DataMutex);
        bool isDefault = false;
        Texture* fallback = GetTextureOrDefault(0, isDefault);
        for (ReflectionProbeData& data : m_ProbeData)
        {
            data.textureID = fallback != nullptr ? int32_t(fallback->GetTextureID()) : 0;
            data.hdrDecode = GetDefaultReflectionHDRDecode(fallback);
        }
    }
    ReflectionProbeRenderData* data = AcquireRenderData(probe);
    CaptureReflectionProbe(&probe, data->cubemapA, faceMask, probe.m_UseOcclusionCulling);
    // Puts the real textures back. This takes m_DataMutex again, and std::mutex is not recursive,
    // so the lock above must already have ended with its block; widening that scope would
    // deadlock.
    if (singleBounce)
        RebuildProbeData();
}

// Convolves between A and B in two parts, level 1 first and the remaining levels in the last step.
// For a cubemap with 8 mip levels the last step passes 2 and 8; with fewer than 2 levels, or no
// cubemap, the upper bound is held at 2.
void ReflectionProbes::FilterStep(ReflectionProbe& probe, bool last)
{
    ReflectionProbeRenderData* data = AcquireRenderData(probe);
    // The last step filters every remaining level (2 up to the smallest) and ends
    // with the whole filtered chain back in A.
    const int32_t levels = data->cubemapA != nullptr ? std::max(2, data->cubemapA->GetMipmapCount()) : 2;
    const ConvolveResult result = last ? ConvolveCubemap(data->cubemapA, data->cubemapB, 0, 63, 2, levels, true)
                                       : ConvolveCubemap(data->cubemapA, data->cubemapB, 0, 63, 1, 1, false);
    // The flag is only ever set here, so a failure in the first step still counts after a
    // successful last step. FinishRefresh reads it and then clears it.
    if (result == kConvolveFailed)
        data->filterFailed = 1;
}

// Copies the filtered cubemap to its destination, republishes the probe's data and gives the
// working cubemaps back to the pool. The destination is the requested target if there is one,
// otherwise the probe's own realtimeTexture, which is created on first need and kept for later
// refreshes.
void ReflectionProbes::FinishRefresh(ReflectionProbe& probe)
{
    ReflectionProbeRenderData* data = AcquireRenderData(probe);
    Texture* target = probe.targetTexture;
    Texture* destination = target;
    // With an explicit target the probe's own texture is not needed, so its memory is released.
    if (target != nullptr)
        DestroyTexture(probe.realtimeTexture);
    else
    {
        if (probe.realtimeTexture == nullptr)
            probe.realtimeTexture = CreateProbeTexture(probe, CanUseCubemapMips());
        destination = probe.realtimeTexture;
    }
    // The filtered chain is back in A; a refresh whose filtering failed keeps the
    // previous texture state instead of presenting an unfiltered or empty cube.
    bool copied = false;
    if (!data->filterFailed && destination != nullptr && destination->Is<RenderTexture>())
        copied = BlendCubemap(data->cubemapA, data->cubemapA, static_cast<RenderTexture*>(destination), 1.0f);
    if (copied)
        probe.realtimeTextureValid = 1;
    probe.refreshInProgress = 0;
    probe.lastRefreshFrame = CurrentFrameCount();
    // Must follow the changes to realtimeTexture and realtimeTextureValid, because FillProbeData
    // asks the probe for its texture again. An index of -1 makes this call do nothing.
    UpdateProbeData(probe, probe.dataIndex);
    probe.dataDirty = 0;
    // Releasing the entry ends the probe's claim on it. The next refresh, or the next bounce of
    // the same request, has to acquire one again by key.
    data->available = 1;
    data->filterFailed = 0;
    probe.renderData = nullptr;
}

// At OpenGL ES level 2 a maximum mip level alone is not enough; the npot capability must also be
// at least 2.
bool ReflectionProbes::CanUseCubemapMips()
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (caps.openGLESLevel == 2)
        return caps.hasMipMaxLevel && caps.npot >= 2;
    return caps.hasMipMaxLevel;
}

// Probes with equal keys can take turns on the same working cubemaps, so the key covers type,
// size, HDR and color space. A target texture's width replaces the probe's own resolution, as it
// does in CreateProbeTexture.
Hash128 ReflectionProbes::ComputeRenderDataKey(const ReflectionProbe& probe) const
{
    // Values are packed back to back with memcpy, so no struct padding enters the hash. The size
    // is the exact sum, 8 + 4 + 4 + 1 + 4 + 1 = 22 bytes; a new field needs its size added here or
    // put writes past the end.
    uint8_t bytes[8 + 4 + 4 + 1 + 4 + 1] = {};
    size_t at = 0;
    auto put = [&](const void* value, size_t size) {
        std::memcpy(bytes + at, value, size);
        at += size;
    };
    const uint64_t deviceValue = 0;
    put(&deviceValue, 8);
    put(&probe.m_Type, 4);
    Texture* target = probe.targetTexture;
    const int32_t resolution = target != nullptr ? target->GetDataWidth() : probe.m_Resolution;
    put(&resolution, 4);
    const uint8_t hdr = probe.IsHDR() ? 1 : 0;
    put(&hdr, 1);
    const int32_t colorSpace = GetActiveColorSpace();
    put(&colorSpace, 4);
    // Set only for color space 1 without HDR: color space 1 with HDR gives 0, and so does any
    // other color space.
    const uint8_t linearLDR = colorSpace == 1 && !hdr ? 1 : 0;
    put(&linearLDR, 1);
    uint64_t h1 = 0;
    uint64_t h2 = 0;
    SpookyHash128(bytes, at, &h1, &h2);
    return Hash128(h1, h2);
}

// Builds a hidden render texture used both for the pool and as a probe's own result. With a
// target, the size follows the target's width, and mips are used only if the target has them too.
// The size is then held between kMinResolution and kMaxResolution, with a warning when it had to
// change.
RenderTexture* ReflectionProbes::CreateProbeTexture(ReflectionProbe& probe, bool useMips)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    const int32_t format = caps.GetDefaultGraphicsFormat(probe.IsHDR() ? 1 : 0);
    int32_t size = probe.m_Resolution;
    if (Texture* target = probe.targetTexture)
    {
        size = target->GetDataWidth();
        if (useMips)
            useMips = target->HasMipMap();
    }
    if (size < kMinResolution)
    {
        WarningStringObject(FormatText("The minimum cubemap resolution is %d. The Reflection Probe '%s' will use this "
            "resolution instead when baking the cubemap.", int(kMinResolution), probe.GetProbeName()), &probe);
        size = kMinResolution;
    }
    else if (size > kMaxResolution)
    {
        WarningStringObject(FormatText("The maximum cubemap resolution is %d. The Reflection Probe '%s' will use this "
            "resolution instead when baking the cubemap.", int(kMaxResolution), probe.GetProbeName()), &probe);
        size = kMaxResolution;
    }
    RenderTexture* texture = Object::Produce<RenderTexture>();
    texture->Reset();
    texture->SetHideFlags(kProbeHideFlags);
    texture->SetName(probe.GetProbeName());
    texture->SetWidth(size);
    texture->SetHeight(size);
    texture->SetColorFormat(uint32_t(format));
    texture->SetDepthFormat(0);
    // Type 0 probes capture into a cube; other types get a flat 2D texture, which is what
    // CaptureProbeCard renders to.
    texture->SetDimension(probe.m_Type == 0 ? kTexDimCube : kTexDim2D);
    texture->SetSRGBReadWrite(format != 0 && IsSRGBFormat(uint32_t(format)));
    texture->SetMipMap(useMips);
    // The filter steps write the mip levels themselves, and automatic generation would replace the
    // convolved levels with plain downsampled ones.
    texture->SetAutoGenerateMips(false);
    if (useMips)
        texture->GetSettings().m_FilterMode = kTexFilterTrilinear;
    texture->GetSettings().m_Aniso = 0;
    // Without a graphics device the object is still set up and returned, only its GPU resource is
    // not created here.
    if (HasMainGfxDevice())
        texture->Create();
    texture->AwakeFromLoad(kDefaultAwakeFromLoad);
    return texture;
}

// isDefault is false only when the ID resolved to a real texture, so a caller that sees false can
// use the result without a null check. FillProbeData relies on this. The default cube itself is
// null-checked by the callers.
Texture* ReflectionProbes::GetTextureOrDefault(int32_t textureInstanceID, bool& isDefault)
{
    if (Texture* texture = TextureFromID(textureInstanceID))
    {
        isDefault = false;
        return texture;
    }
    isDefault = true;
    return GetDefaultTexture(kTexDimCube);
}

Vector4f ReflectionProbes::GetDefaultReflectionHDRDecode(Texture* texture) const
{
    return HDRDecodeFor(texture, m_DefaultReflectionIntensity);
}

// Builds the entry that stands for the default reflection. Its bounds are centered on the origin
// with infinite extents, so no finite position lies outside them.
void ReflectionProbes::RebuildDefaultProbeData()
{
    bool isDefault = false;
    Texture* texture = GetTextureOrDefault(m_DefaultReflectionTexture, isDefault);
    ReflectionProbeData data;
    // Clears the whole struct, so the fields not assigned below have a defined value of zero.
    std::memset(static_cast<void*>(&data), 0, sizeof(data));
    data.textureID = texture != nullptr ? int32_t(texture->GetTextureID()) : 0;
    data.hdrDecode = GetDefaultReflectionHDRDecode(texture);
    m_DefaultProbeData = data;
    const float inf = std::numeric_limits<float>::infinity();
    m_DefaultProbeBounds = AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(inf, inf, inf));
}

// Writes one probe's complete shading entry. A probe whose texture does not resolve gets the
// default cube with the default intensity and a textureInstanceID of 0. A probe without a
// transform gets the identity matrix and no anchor.
void ReflectionProbes::FillProbeData(ReflectionProbe& probe, ReflectionProbeData& data) const
{
    bool isDefault = false;
    Texture* texture = GetTextureOrDefault(probe.GetTexture(), isDefault);
    data.textureID = texture != nullptr ? int32_t(texture->GetTextureID()) : 0;
    data.hdrDecode = isDefault ? GetDefaultReflectionHDRDecode(texture) : probe.GetTextureHDRDecode();
    data.boxOffset = probe.m_BoxOffset;
    data.blendDistance = probe.m_BlendDistance;
    GameObject* go = probe.GetGameObjectPtr();
    Transform* transform = go != nullptr ? go->QueryTransform() : nullptr;
    data.localToWorld = transform != nullptr ? transform->GetLocalToWorldMatrix() : Matrix4x4f::identity;
    data.importance = probe.m_Importance;
    data.textureInstanceID = isDefault ? 0 : texture->GetInstanceID();
    data.boxProjection = probe.m_BoxProjection ? 1 : 0;
    const ReflectionProbeAnchorManager* anchors = GetReflectionProbeAnchorManagerPtr();
    data.hasAnchor = anchors != nullptr && transform != nullptr && anchors->HasAnchor(*transform) ? 1 : 0;
    data.probeInstanceID = probe.GetInstanceID();
    data.sceneCullingMask = kDefaultSceneCullingMask;
    data.cullingMask = int32_t(probe.m_CullingMask);
}

// Takes the lock and rebuilds. Code that already holds m_DataMutex must call
// RebuildProbeDataLocked instead.
void ReflectionProbes::RebuildProbeData()
{
    std::lock_guard<std::mutex> lock(m_DataMutex);
    RebuildProbeDataLocked();
}

// The caller must hold m_DataMutex. Both arrays are emptied and refilled together, so the same
// index names the same probe in each, and every earlier dataIndex is replaced.
void ReflectionProbes::RebuildProbeDataLocked()
{
    m_ProbeBounds.reserve(m_EnabledProbes.size());
    m_ProbeData.reserve(m_EnabledProbes.size());
    m_ProbeBounds.clear();
    m_ProbeData.clear();
    RebuildDefaultProbeData();
    for (ReflectionProbe* probe : m_EnabledProbes)
    {
        // Only type 0 probes get an array entry; the others keep index 0. Enabled probes of types
        // 0, 1, 0 receive indices 0, 0 and 1. Index 0 is thus not proof of ownership, which is why
        // the update methods test m_Type before they write.
        int64_t index = 0;
        if (probe->m_Type == 0)
        {
            index = int64_t(m_ProbeData.size());
            m_ProbeBounds.push_back(AABB());
            m_ProbeData.push_back(ReflectionProbeData());
        }
        probe->dataIndex = index;
        if (probe->m_Type == 0)
        {
            m_ProbeBounds[size_t(index)] = AABB(probe->GetProbeCenter(), probe->GetBoxExtents());
            FillProbeData(*probe, m_ProbeData[size_t(index)]);
        }
    }
}

// Refreshes one entry in place without rebuilding the arrays. An index of -1 means the probe has
// no slot and changes nothing; any other index is stored in the probe even when it then fails the
// type or range check.
void ReflectionProbes::UpdateProbeData(ReflectionProbe& probe, int64_t index)
{
    if (index == -1)
        return;
    probe.dataIndex = index;
    if (probe.m_Type != 0 || index < 0 || size_t(index) >= m_ProbeData.size())
        return;
    std::lock_guard<std::mutex> lock(m_DataMutex);
    m_ProbeBounds[size_t(index)] = AABB(probe.GetProbeCenter(), probe.GetBoxExtents());
    FillProbeData(probe, m_ProbeData[size_t(index)]);
}

// Replaces just the texture and its decode values, leaving bounds, importance and the rest of the
// entry as they were. A null texture selects the default cube together with the default intensity.
void ReflectionProbes::UpdateProbeTexture(ReflectionProbe& probe, Texture* texture)
{
    if (probe.m_Type != 0 || probe.dataIndex < 0 || size_t(probe.dataIndex) >= m_ProbeData.size())
        return;
    bool isDefault = texture == nullptr;
    if (isDefault)
        texture = GetTextureOrDefault(0, isDefault);
    ReflectionProbeData& data = m_ProbeData[size_t(probe.dataIndex)];
    data.textureID = texture != nullptr ? int32_t(texture->GetTextureID()) : 0;
    data.hdrDecode = isDefault ? GetDefaultReflectionHDRDecode(texture) : probe.GetTextureHDRDecode();
}

// The full rebuild is needed because probes without a texture of their own carry the default
// intensity in their entries too, not just the default entry. Scripts are told afterwards, when
// the new data is in place.
void ReflectionProbes::SetDefaultReflection(int32_t textureInstanceID, float intensity)
{
    m_DefaultReflectionTexture = textureInstanceID;
    m_DefaultReflectionIntensity = intensity;
    RebuildProbeData();
    const CoreScriptingClasses* classes = PeekCoreScriptingClasses();
    if (classes != nullptr && classes->ReflectionProbe_CallSetDefaultReflection != nullptr)
        InvokeScriptingClassesMethod<void>(classes->ReflectionProbe_CallSetDefaultReflection, nullptr, nullptr,
            ScriptingWrapperFor(TextureFromID(textureInstanceID)));
}

// Creates the shared capture camera on first use. The manager stores its instance ID instead of a
// pointer, so if the camera has been destroyed in the meantime the lookup fails and a new one is
// made. It is disabled because captures render it explicitly.
Camera* ReflectionProbes::GetProbeCamera()
{
    Object* object = Object::IDToPointer(m_ProbeCamera);
    if (object != nullptr && object->Is<Camera>())
        return static_cast<Camera*>(object);
    const char* components[] = {"Transform", "Camera"};
    GameObject& go = CreateGameObject("Reflection Probes Camera", components, 2);
    go.SetHideFlags(kProbeHideFlags);
    Camera* camera = go.QueryComponent<Camera>();
    camera->SetHideFlags(kProbeHideFlags);
    m_ProbeCamera = camera->GetInstanceID();
    camera->SetEnabled(false);
    camera->SetCameraType(Camera::kCameraTypeReflection);
    return camera;
}

// Drops pool entries that no refresh is using. Entries in use must survive, since a probe's
// renderData still points at them. With destroyTextures false, the entry is freed but its textures
// are left alone.
void ReflectionProbes::ReleaseUnusedRenderData(bool destroyTextures)
{
    dynamic_array<ReflectionProbeRenderData*> kept(kMemDynamicArray);
    for (ReflectionProbeRenderData* data : m_RenderDataPool)
    {
        if (!data->available)
        {
            kept.push_back(data);
            continue;
        }
        if (destroyTextures && data->ownsTextures)
        {
            DestroyTexture(data->cubemapA);
            DestroyTexture(data->cubemapB);
        }
        SEDGE_DELETE(data, kMemRenderer);
    }
    m_RenderDataPool.swap(kept);
}

bool ReflectionProbes::TickRuntimeReflectionSystem()
{
    return TickRealtimeProbes(GetRuntimeReflectionSystemInstance());
}

// --- Runtime reflection system --------------------------------------------------
// The system that ticks real-time probes lives in the script layer; the engine
// keeps the settings' wrapper in a slot, fetched again whenever scripts mark it dirty.

namespace
{
// A strong handle to the script-side wrapper, with a flag that says it has to be fetched again.
// The flag starts as true, so the first GetRuntimeReflectionSystemInstance fetches it.
ManagedObjectHandle reflectionSystemInstance;
bool reflectionSystemDirty = true;

// Creates the built-in system in the script layer and hands it to the settings. If the constructor
// throws, the setter is skipped, and either exception is logged here and goes no further.
void InstallBuiltinReflectionSystem()
{
    const CoreScriptingClasses* classes = PeekCoreScriptingClasses();
    if (classes == nullptr)
        return;
    System::Exception* exception = nullptr;
    ScriptingObjectPtr system = InvokeScriptingClassesMethod<ScriptingObjectPtr>(
        classes->BuiltinRuntimeReflectionSystem_Internal_BuiltinRuntimeReflectionSystem_New, nullptr, &exception);
    if (exception == nullptr)
        InvokeScriptingClassesMethod<void>(
            classes->ScriptableRuntimeReflectionSystemSettings_set_Internal_ScriptableRuntimeReflectionSystemSettings_system,
            nullptr, &exception, system);
    if (exception != nullptr)
        LogManagedException(exception);
}

ScriptingObjectPtr FetchReflectionSystemInstance(const CoreScriptingClasses& classes)
{
    System::Exception* exception = nullptr;
    ScriptingObjectPtr instance = InvokeScriptingClassesMethod<ScriptingObjectPtr>(
        classes.ScriptableRuntimeReflectionSystemSettings_get_Internal_ScriptableRuntimeReflectionSystemSettings_instance,
        nullptr, &exception);
    if (exception != nullptr)
    {
        LogManagedException(exception);
        return nullptr;
    }
    return instance;
}

void RefreshReflectionSystemInstance()
{
    const CoreScriptingClasses* classes = PeekCoreScriptingClasses();
    if (classes == nullptr)
        return;
    ScriptingObjectPtr instance = FetchReflectionSystemInstance(*classes);
    if (reflectionSystemDirty)
    {
        reflectionSystemDirty = false;
        instance = FetchReflectionSystemInstance(*classes);
    }
    // The old handle is released before the slot is filled again. If the fetch gave null, the slot
    // stays empty and TickRealtimeProbes returns false.
    ManagedObjectHandle::Release(reflectionSystemInstance);
    if (instance != nullptr)
        ManagedObjectHandle::AcquireStrong(reflectionSystemInstance, instance);
}

// The previous script runtime's wrapper is gone with it.
void ForgetReflectionSystemInstance()
{
    ManagedObjectHandle::Release(reflectionSystemInstance);
    // The flag makes the next GetRuntimeReflectionSystemInstance fetch the wrapper again.
    reflectionSystemDirty = true;
}
}

// The IsRegistered checks make repeated calls harmless, since each callback is added only if it is
// not there yet.
void InstallRuntimeReflectionSystemCallbacks()
{
    GlobalCallbacks& callbacks = GetGlobalCallbacks();
    // A freshly loaded script runtime and the engine's graphics start each get the built-in system.
    if (!callbacks.scriptingRuntimeLoaded.IsRegistered(&InstallBuiltinReflectionSystem))
        callbacks.scriptingRuntimeLoaded.Register(&InstallBuiltinReflectionSystem);
    if (!callbacks.initializedEngineGraphics.IsRegistered(&InstallBuiltinReflectionSystem))
        callbacks.initializedEngineGraphics.Register(&InstallBuiltinReflectionSystem);
    // Once the device is up, the slot takes the system the start-up scripts chose.
    if (!callbacks.didInitializeGraphicsDevice.IsRegistered(&RefreshReflectionSystemInstance))
        callbacks.didInitializeGraphicsDevice.Register(&RefreshReflectionSystemInstance);
}

void RemoveRuntimeReflectionSystemCallbacks()
{
    GlobalCallbacks& callbacks = GetGlobalCallbacks();
    callbacks.scriptingRuntimeLoaded.Unregister(&InstallBuiltinReflectionSystem);
    callbacks.initializedEngineGraphics.Unregister(&InstallBuiltinReflectionSystem);
    callbacks.didInitializeGraphicsDevice.Unregister(&RefreshReflectionSystemInstance);
    ForgetReflectionSystemInstance();
}

// Fetches lazily: marking the system dirty costs nothing until the slot is next asked for. While
// the script classes are missing, the flag stays set and the present slot is returned unchanged,
// so a later call tries again.
const ManagedObjectHandle& GetRuntimeReflectionSystemInstance()
{
    if (reflectionSystemDirty)
        RefreshReflectionSystemInstance();
    return reflectionSystemInstance;
}

void MarkRuntimeReflectionSystemDirty() { reflectionSystemDirty = true; }

// Lets the script-side system tick and passes back the bool it writes. An exception is logged and
// gives false, even if the script had already set the value.
bool TickRealtimeProbes(const ManagedObjectHandle& slot)
{
    const CoreScriptingClasses* classes = PeekCoreScriptingClasses();
    ScriptingObjectPtr instance = slot.Target();
    if (classes == nullptr || instance == nullptr)
        return false;
    bool changed = false;
    System::Exception* exception = nullptr;
    InvokeScriptingClassesMethodWithBoolReference(
        classes->ScriptableRuntimeReflectionSystemWrapper_Internal_ScriptableRuntimeReflectionSystemWrapper_TickRealtimeProbes,
        instance, &changed, &exception);
    if (exception != nullptr)
    {
        LogManagedException(exception);
        return false;
    }
    return changed;
}

// --- Capture -------------------------------------------------------------------

int32_t GetReflectionProbeCaptureDepth() { return s_CaptureDepth; }

// Clamps each channel and rounds it to the nearest 8-bit step: 0.5 becomes int(127.5 + 0.5) = 128
// and then 128/255, about 0.502, while 1.7 becomes 1. Alpha is forced to 1 whatever the probe's
// color holds.
ColorRGBAf ReflectionProbeCaptureBackground(const ColorRGBAf& color)
{
    auto byte = [](float v) { return float(int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f)) / 255.0f; };
    return ColorRGBAf(byte(color.r), byte(color.g), byte(color.b), 1.0f);
}

namespace
{
// Counts in the constructor and destructor so that every way out of a capture, including the early
// return for the sky, restores the depth. A counter, not a flag, lets captures nest.
struct CaptureScope
{
    CaptureScope() { ++s_CaptureDepth; }
    ~CaptureScope() { --s_CaptureDepth; }
};

// The quality level's shadow distance, for the length of one capture.
struct ShadowDistanceScope
{
    explicit ShadowDistanceScope(float distance)
    {
        quality = GetQualitySettingsIfLoaded();
        if (quality != nullptr)
        {
            saved = quality->GetCurrent().shadowDistance;
            quality->SetShadowDistance(distance);
        }
    }
    ~ShadowDistanceScope()
    {
        if (quality != nullptr)
            quality->SetShadowDistance(saved);
    }
    QualitySettings* quality = nullptr;
    float saved = 0.0f;
};

// Sets what cube and card captures have in common. The camera is shared, so values from the
// previous probe remain until they are overwritten here.
void ApplyProbeCameraSettings(Camera& camera, const ReflectionProbe& probe)
{
    camera.SetNear(probe.m_NearClip);
    camera.SetFar(probe.m_FarClip);
    camera.SetBackgroundColor(ReflectionProbeCaptureBackground(probe.m_BackGroundColor));
    camera.SetClearFlags(probe.m_ClearFlags);
    camera.SetCullingMask(probe.m_CullingMask);
}

Transform* TransformOfProbe(const ReflectionProbe& probe)
{
    GameObject* go = probe.GetGameObjectPtr();
    return go != nullptr ? go->QueryTransform() : nullptr;
}
}

// Type 1 is captured as a flat card, where faceMask has no meaning and is not passed on. Type 0 is
// captured as a cube, and so is a null probe, which stands for a sky-only capture. Other types
// capture nothing.
void CaptureReflectionProbe(ReflectionProbe* probe, RenderTexture* texture, int32_t faceMask, bool occlusionCulling)
{
    if (probe != nullptr && probe->m_Type == 1)
        CaptureProbeCard(*probe, texture, occlusionCulling);
    else if (probe == nullptr || probe->m_Type == 0)
        CaptureProbeCube(probe, texture, faceMask, occlusionCulling);
}

void CaptureProbeCube(ReflectionProbe* probe, RenderTexture* texture, int32_t faceMask, bool occlusionCulling)
{
    ReflectionProbes* manager = GetReflectionProbesPtr();
    if (texture == nullptr || manager == nullptr)
        return;
    // The first argument is true only when all six faces are redrawn. With a partial mask such as
    // 4, the other faces may already hold the results of earlier time-sliced steps and are still
    // needed.
    texture->DiscardContents(faceMask == 63, true);
    Camera& camera = *manager->GetProbeCamera();
    Transform* cameraTransform = camera.GetGameObject().QueryTransform();
    // A card capture leaves the shared camera rotated and orthographic, so both are reset for the
    // cube.
    cameraTransform->SetRotation(Quaternionf::identity());
    camera.SetOrthographic(false);
    camera.SetUseOcclusionCulling(occlusionCulling);
    camera.SetAllowHDR(IsFloatFormat(texture->GetGraphicsFormat()));
    CaptureScope capture;
    if (probe == nullptr)
    {
        // Only the sky: nothing in the scene passes a culling mask of 0.
        cameraTransform->SetPosition(Vector3f(0.0f, 0.0f, 0.0f));
        camera.SetClearFlags(1);
        camera.SetAspect(1.0f);
        camera.SetCullingMask(0);
        camera.RenderToCubemap(texture, faceMask);
        return;
    }
    if (Transform* t = TransformOfProbe(*probe))
        cameraTransform->SetPosition(t->GetPosition());
    // Lives until the end of the function, so the probe's shadow distance covers the whole render
    // and the quality level's own value returns afterwards.
    ShadowDistanceScope shadows(probe->m_ShadowDistance);
    ApplyProbeCameraSettings(camera, *probe);
    camera.SetAspect(1.0f);
    camera.RenderToCubemap(texture, faceMask);
}

// Renders an orthographic view from the probe's plane, with its size taken from the transform's
// scale. A transform is required; without one nothing is drawn.
void CaptureProbeCard(ReflectionProbe& probe, RenderTexture* texture, bool occlusionCulling)
{
    ReflectionProbes* manager = GetReflectionProbesPtr();
    Transform* t = TransformOfProbe(probe);
    if (texture == nullptr || manager == nullptr || t == nullptr)
        return;
    Camera& camera = *manager->GetProbeCamera();
    Transform* cameraTransform = camera.GetGameObject().QueryTransform();
    const Quaternionf rotation = t->GetRotation();
    const Vector3f forward = RotateVectorByQuat(rotation, Vector3f(0.0f, 0.0f, 1.0f));
    const Vector3f up = RotateVectorByQuat(rotation, Vector3f(0.0f, 1.0f, 0.0f));
    const Vector3f scale = t->GetLossyScale();
    CaptureScope capture;
    // The camera stands m_NearClip in front of the probe and looks back along -forward, which puts
    // its near plane exactly on the probe. For a probe at the origin facing +z with a near clip of
    // 0.3, the camera is at z = 0.3 and drawing begins at z = 0.
    cameraTransform->SetPosition(t->GetPosition() + forward * probe.m_NearClip);
    Quaternionf look = Quaternionf::identity();
    LookRotationToQuaternion(-forward, -up, &look);
    cameraTransform->SetRotation(look);
    ShadowDistanceScope shadows(probe.m_ShadowDistance);
    ApplyProbeCameraSettings(camera, probe);
    camera.SetNormalizedViewportRect(Rectf(0.0f, 0.0f, 1.0f, 1.0f));
    camera.SetOrthographic(true);
    // The lower limit of 0.01 keeps the division below away from zero when the scale is flat or
    // negative. A scale of 4 by 2 gives an orthographic size of 2 and an aspect of 2.
    const float height = std::max(scale.y, 0.01f);
    camera.SetOrthographicSize(height);
    camera.SetAspect(std::max(scale.x, 0.01f) / height);
    camera.SetUseOcclusionCulling(occlusionCulling);
    camera.SetTargetTexture(texture);
    camera.Render(Camera::kRenderSetViewport, nullptr, "");
    // Detaches the texture so that the shared camera does not keep pointing at a pooled texture
    // that may be destroyed later.
    camera.SetTargetTexture(nullptr);
}
