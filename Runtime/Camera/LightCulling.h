#pragma once
// Which lights a camera sees in one culling pass, each turned into a
// self-contained ActiveLight that render loops, shadow culling and per-object
// light lists read without touching the Light again. Lights are gathered and
// directional lights set up on the main thread; local lights are tested against
// the culling planes in jobs and a combine step builds them in a fixed order.
#include <cstdint>

#include "Runtime/Camera/ShadowCulling.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Geometry/Sphere.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Math/Rect.h"

class Light;

// A light that only adds baked lighting (2), a mixed light in subtractive mode
// (1), anything else (0).
int32_t GetLightBakeClass(const SharedLightData& light);

struct ActiveLight
{
    SharedLightData* light = nullptr;  // holds one reference
    LightBakingOutput bakingOutput;
    int32_t shadowRecordIndex = -1;
    uint8_t castsShadows = 0;
    uint8_t onScreen = 0;
    int32_t bakeClass = 0;
    int32_t cullingMask = 0;
    uint8_t crossesNearPlane = 0;
    uint8_t crossesFarPlane = 0;
    AABB bounds;
    Rectf screenRects[2];
    uint8_t isStereo = 0;
    uint8_t hasCookie = 0;
    TextureID cookie = 0;
    int32_t renderMode = 0;
    int32_t type = 0;
    Sphere boundingSphere;
    Vector3f position = Vector3f(0, 0, 0);
    float range = 0.0f;
    float luminance = 0.0f;
    uint8_t isFading = 0;
    float fade = 1.0f;
};

enum { kLocalLightTypeCount = 3 };  // spot, point, area

struct ActiveLights
{
    dynamic_array<ActiveLight> lights = dynamic_array<ActiveLight>(kMemTempJobAlloc);
    uint8_t hasMainLight = 0;
    uint64_t directionalCount = 0;
    uint64_t visibleCounts[kLocalLightTypeCount] = {};
    uint64_t fadingCounts[kLocalLightTypeCount] = {};
    uint8_t anyDirectionalShadows = 0;
    uint8_t directionalShadowmask = 0;
    uint8_t localShadowmask = 0;

    ActiveLights() = default;
    ActiveLights(const ActiveLights&) = delete;
    ActiveLights& operator=(const ActiveLights&) = delete;
    ~ActiveLights() { ReleaseLights(); }

    // Copies the records (one more reference each) and every count and flag.
    void CopyFrom(const ActiveLights& source);
    // Drops each record's reference, then frees the array.
    void ReleaseLights();
    // First index of the fading block.
    uint64_t GetFadingStart() const
    {
        return directionalCount + visibleCounts[0] + visibleCounts[1] + visibleCounts[2];
    }
};

// Candidates that passed or came close to the planes, in candidate order.
struct LightIndexList
{
    int32_t* indices = nullptr;
    uint32_t size = 0;
    uint32_t capacity = 0;
};

// What a culling pass hands light culling besides its ShadowCullData.
struct LightCullingParameters
{
    const Plane* cullingPlanes = nullptr;
    int32_t planeCount = 0;
    uint64_t sceneCullingMask = ~uint64_t(0);
    bool cullShadowCasters = false;
    int32_t renderingPath = 1;
    // When set, receives one byte per local candidate in candidate order (1: the
    // light's shadows are on at full strength).
    dynamic_array<uint8_t>* shadowFlags = nullptr;
    // Told when active lights [first, end) exist: the directional ones on the
    // calling thread before any culling job starts, the local ones from the
    // combine job once it has appended them.
    void (*activeLightsAdded)(void* userData, int32_t first, int32_t end, bool directional) = nullptr;
    void* activeLightsAddedUserData = nullptr;
};

struct LightCullingCameraPlane
{
    Vector3f viewDirection;
    float planeDistance = 0.0f;
    float farDistance = 0.0f;
    uint8_t shadowsPossible = 0;
    int32_t cameraCullingMask = -1;
};

// One pass's light culling state, sized for the lights in the light manager.
struct LightCullingData
{
    LightCullingCameraPlane cameraPlane;
    ActiveLights extraLights;
    SharedLightData** candidates = nullptr;
    float* fades = nullptr;
    Sphere* spheres = nullptr;
    LightIndexList visible;
    LightIndexList fading;
    Rectf* screenRects = nullptr;  // 2 per candidate
    int32_t* eyeMasks = nullptr;
    uint8_t* lightShadowFlags = nullptr;
    uint8_t cullShadowCasters = 0;
    int32_t candidateCount = 0;
    uint32_t capacity = 0;
    // Inputs the jobs and the combine step read.
    LightCullingParameters parameters;
    ShadowCullData shadowCullData;
    ActiveLights* activeLights = nullptr;
    dynamic_array<int32_t>* shadowLightOrder = nullptr;
};

// Fills `directionalCandidates` with the cullable directional lights and the
// candidate arrays with the cullable local lights (one reference each).
void GatherLightCandidates(dynamic_array<Light*>& directionalCandidates, LightCullingData& data);

bool IsLightCullable(const SharedLightData& light, int32_t cullingMask);
float GetLightLuminance(const SharedLightData& light);
int32_t FindMainLightIndex(const SharedLightData* const* lights, size_t count);
// The brightest directional light of the light manager within `sceneMask`.
Light* FindBrightestDirectionalLight(bool onlyCullable, uint64_t sceneMask);

void SetupDirectionalActiveLights(Light* const* candidates, size_t count, ActiveLights& activeLights);
void SetupLightCullingCameraPlane(const ShadowCullData& shadowCullData, LightCullingCameraPlane& plane);

// The callbacks other modules register to add their own culled lights, each only
// while it may add some: any registered callback makes a scene without lights run
// the culling pass. Registered, unregistered and called on the main thread.
typedef void (*AddCulledLightsCallback)(LightCullingData& data, ActiveLights& extraLights, uint32_t* count, int32_t lightType);
bool RegisterAddCulledLightsCallback(AddCulledLightsCallback callback);
void UnregisterAddCulledLightsCallback(AddCulledLightsCallback callback);
void AddExternalLights(LightCullingData& data);

// Schedules the range jobs and their combine step into `fence` after
// `dependsOn`; nothing for zero local candidates.
void ScheduleLightCulling(JobFence& fence, const JobFence& dependsOn, LightCullingData& data);

// Viewport rectangles (one per eye) of a local light's volume; bit e of the
// mask is set when eye e sees it.
void ComputeLightScreenRect(const ShadowCullData& shadowCullData, const Sphere& sphere, const SharedLightData& light,
    Rectf outRects[2], int32_t& eyeMask);

// The fields every active light takes from its record; holds one reference.
void FillCommonActiveLight(const SharedLightData& light, ActiveLight& out);
void SetupLocalActiveLight(const LightCullingCameraPlane& cameraPlane, const ShadowCullData& shadowCullData,
    const Sphere& sphere, const Rectf* rects, bool isStereo, bool onScreen, ActiveLight& out, float fade);
void BuildLocalActiveLights(LightCullingData& data);

// The whole pass: gathering, directional lights and the local-light jobs, whose
// combine step (in `combineFence`) builds the local lights, releases the
// candidates and frees the data. Readers of `activeLights` complete the fence
// first; the culling planes stay readable until then. Nothing runs when the
// light manager has no light and no module adds lights of its own.
void CullLights(const LightCullingParameters& parameters, const ShadowCullData& shadowCullData,
    ActiveLights& activeLights, dynamic_array<int32_t>* shadowLightOrder, JobFence& combineFence,
    const JobFence& dependsOn = JobFence());
