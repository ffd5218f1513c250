#pragma once
// Lens flares: one record per flaring light and, for every camera with an
// enabled FlareLayer, how visible each flare is now. Each frame the rendering
// camera fades its flares towards what a ray test against the scene says
// (hidden flares fade out at half the speed they fade in) and draws those whose
// flare asset resolves. Main thread, except the visibility tests.
#include <cstdint>
#include <map>
#include <vector>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

class Camera;
class Transform;

struct FlareRecord
{
    ColorRGBAf color = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    Vector3f positionOrDirection = Vector3f(0.0f, 0.0f, 0.0f);
    int32_t flareAsset = 0;
    Transform* transform = nullptr;
    int32_t layerMask = -1;
    int32_t ignoredLayers = -1;
    float brightness = 0.0f;
    float fadeSpeed = 3.0f;
    int32_t hierarchySlot = 0;
    bool directional = false;
    bool used = true;
};

// Whether a ray from `origin` along `direction` (unit length) hits anything of
// the layers in `mask` within `length`. Without physics nothing is ever hit.
typedef bool (*FlareRaycastFunction)(const Vector3f& origin, const Vector3f& direction, float length, int32_t mask);

class FlareManager
{
public:
    FlareManager();
    ~FlareManager();

    int32_t AddFlare(int32_t hierarchySlot);
    void UpdateFlare(int32_t index, int32_t flareAsset, Transform* transform, bool directional, const ColorRGBAf& color,
        int32_t layerMask, int32_t ignoredLayers, float brightness, float fadeSpeed);
    void SetTransform(FlareRecord& record, Transform* transform);
    // The record goes back to the free list (its transform interest is dropped).
    void ReleaseFlare(int32_t index);
    void AddCamera(Camera& camera);
    void RemoveCamera(Camera& camera);
    // Fades the camera's flares and draws the visible ones.
    void RenderFlares(Camera& camera, const Matrix4x4f& viewMatrix);
    // The visibility step alone, with the frame's delta time.
    void UpdateVisibility(Camera& camera, float deltaTime);

    const std::vector<FlareRecord>& GetRecords() const { return m_Records; }
    // Null when the camera keeps no state (no enabled FlareLayer).
    const std::vector<float>* GetCameraState(const Camera& camera) const;

    static void SetRaycastFunction(FlareRaycastFunction function);

private:
    std::map<const Camera*, std::vector<float>> m_CameraStates;
    std::vector<FlareRecord> m_Records;
};

// Null before the camera module starts and after it stops.
FlareManager* GetFlareManagerPtr();

// One frame of fading: towards 1 at `speed` per second, towards 0 at half that.
float FadeFlareVisibility(float current, float target, float speed, float deltaTime);
// The target visibility of a flare at viewport point (x, y, depth); strictly
// inside the viewport (and, for a point flare, nearer than the far plane) and
// not blocked by the ray test.
float FlareTargetVisibility(const Vector3f& viewportPoint, bool directional, float farClip, bool blocked);
// The texture rectangle of image `image` in texture layout `layout`, shrunk by
// half a texel (halfTexel) except where the layout keeps an edge.
Rectf FlareImageRect(int32_t layout, int32_t image, const Vector2f& halfTexel);

// The component whose presence (enabled) on a camera's object lets it draw flares.
class FlareLayer : public Behaviour
{
    DECLARE_OBJECT_CLASS(FlareLayer, Behaviour)
public:
    FlareLayer(MemLabelId label, ObjectCreationMode mode);
    void JoinUpdateManagers() override;
    void LeaveUpdateManagers() override;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
};
