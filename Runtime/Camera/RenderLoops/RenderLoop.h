#pragma once
// The render-loop entry a camera's default render function calls once its scene
// is culled: it turns the visible nodes into render objects (one per node and
// material slot, split at queue 2500 into opaque and transparent lists) and runs
// the camera's rendering path (3 deferred shading, 2 legacy deferred lighting,
// anything else forward), then the transparent objects. The context of one
// camera render is shared by the loops and their jobs.
#include "Runtime/Camera/ImageFilters.h"
#include <atomic>
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

class Camera;
class RenderNodeQueue;
class Shader;
struct SharedRendererScene;

// One visible node and material slot prepared for drawing.
struct RenderObject
{
    Shader* shader = nullptr;
    uint32_t sortKey = 0;  // material instance ID (low 12 bits) << 20 | sheet content hash (low 20 bits)
    uint32_t nodeIndex = 0;
    int16_t renderQueue = 0;
    uint16_t subMeshIndex = 0;
    int16_t subShaderIndex = -1;  // -1: the loops choose one and write it back
    int32_t rendererPriority = 0;
    uint16_t materialSlot = 0;  // slot << 1; bit 0 reserved
    float sortDistance = 0.0f;  // negative; nearer is closer to zero
    float viewDepth = 0.0f;     // positive in front of the camera
    uint32_t instancingWord = 0;
    uint32_t sortingFingerprint = 0;
    uint32_t sortingGroup = 0xFFFFF000u;

    int MaterialSlot() const { return materialSlot >> 1; }
};

enum { kOpaqueQueueLimit = 2500 };

// Transparency sort modes: 1 distance from the camera, 2 view depth, 3 along an axis.
enum { kSortPerspective = 1, kSortOrthographic = 2, kSortCustomAxis = 3 };

struct CameraRenderContext
{
    MemLabelId label;
    std::atomic<int32_t> refCount{1};
    Camera* camera = nullptr;
    Matrix4x4f worldToCamera;
    Rectf pixelRect;
    Vector3f cameraPosition = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f customSortAxis = Vector3f(0.0f, 0.0f, 1.0f);
    int32_t cameraType = 0;
    int32_t transparencySortMode = kSortPerspective;
    uint8_t hasReplacementShader = 0;
    uint32_t transformUpdateIndex = 0;
    SharedRendererScene* shared = nullptr;  // one reference held
    RenderNodeQueue* queue = nullptr;
    const struct ActiveLights* lights = nullptr;  // the camera's culled lights; null: unlit
    // The cull's per-object light lists over the queue's scene nodes (its fence
    // completed before use); null: the forward loop makes its own.
    struct PerObjectLightCullingOutput* perObjectLights = nullptr;
    // The cull the queue came from (shadow casters are culled from it); null when unknown.
    struct CullResults* cullResults = nullptr;
    dynamic_array<struct RenderObject> opaque;
    dynamic_array<struct RenderObject> transparent;
    CameraRenderContext** owner = nullptr;
    // What a deferred loop leaves for the forward objects after it: its depth
    // target (a depth texture of its own, or a colour target over the camera's
    // depth) and the depth-normals texture; null without one.
    class RenderTexture* depthTarget = nullptr;
    class RenderTexture* depthNormalsTexture = nullptr;
    bool depthTargetIsTexture = false;

    explicit CameraRenderContext(MemLabelId memLabel) : label(memLabel), opaque(memLabel), transparent(memLabel)
    {
        worldToCamera.SetIdentity();
    }
    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
};

// One per camera, made with it and deleted with it: the camera's image-effect
// registry and the context of the render under way (null between renders).
struct CameraRenderLoop
{
    ImageEffectList imageFilters;
    CameraRenderContext* context = nullptr;
};
CameraRenderLoop* CreateCameraRenderLoop();
// A null loop does nothing.
void DeleteCameraRenderLoop(CameraRenderLoop* loop);
ImageEffectList* GetCameraImageFilters(CameraRenderLoop* loop);

// Opens a context for one render of the camera (reference count 1), stored in
// *slot; takes a reference on the shared cull data when there is one.
CameraRenderContext* BeginCameraRenderContext(Camera& camera, SharedRendererScene* shared, RenderNodeQueue& queue,
    CameraRenderContext** slot);
// Drops one reference; the last one destroys the context. *slot becomes null.
void ReleaseCameraRenderContext(CameraRenderContext** slot);
void ReleaseCameraRenderContext(CameraRenderContext* context);
// Drops the context's reference on the shared cull data and frees it.
void DestroyCameraRenderContext(CameraRenderContext* context);

// The halos the camera sees, drawn with its view matrix (none for a pass with a
// replacement shader).
void RenderCameraHalos(struct CullResults* cullResults, Camera& camera);
// The camera's view and projection into the device; this camera has no jittered
// projection apart from its own, so either request loads the same one.
void LoadCameraMatrices(Camera& camera, bool jittered);

// After a deferred loop (path 3 or 2): the opaque objects it could not draw, by
// the forward loop, then into the depth textures.
void RenderForwardObjectsOfDeferred(int32_t renderingPath, CameraRenderContext& context,
    dynamic_array<struct RenderObject>& forward);
// Objects drawn by the forward loop reach the deferred loop's depth target and
// depth-normals texture when the camera asks for them; nothing happens without a
// depth target or objects. restore: the camera re-binds its target afterwards.
void RenderForwardObjectsIntoDepthTextures(CameraRenderContext& context, class RenderTexture* depthTarget,
    class RenderTexture* depthNormalsTexture, const dynamic_array<struct RenderObject>& objects,
    bool depthTargetIsTexture, bool skipDepth, bool restore, struct ShaderPassContext& passContext);

// Camera matrix, position, rectangle, type and the resolved transparency sort mode.
void PrepareSortingCameraData(CameraRenderContext& context, bool hasReplacementShader);
// Sort distance d and view-space z of a position with a bias, by the context's sort mode.
void ComputeSortDistance(const CameraRenderContext& context, const Vector3f& position, float& distance, float& viewZ,
    float bias);
// Fills the context's opaque and transparent lists from its node queue.
void BuildRenderObjects(CameraRenderContext& context);

// The image-effect stage between its two camera events (12/13 opaque, 18/19
// final), each seeing an empty node queue. The final stage copies the camera
// stack's intermediate (an HDR or deferred target) into the last camera's
// final target, which the camera renders into from then on.
void RenderImageEffectsWithEvents(Camera& camera, bool opaque);

// `queue` holds the camera's prepared visible nodes; `lights` the culled lights
// (may be null) and `perObjectLights` their per-node lists from the cull (may be null).
// A skybox camera's sky is drawn once, after the opaque objects.
void RunCameraRenderLoop(Camera& camera, int32_t renderingPath, RenderNodeQueue& queue,
    const struct ActiveLights* lights = nullptr, struct PerObjectLightCullingOutput* perObjectLights = nullptr,
    struct CullResults* cullResults = nullptr);
