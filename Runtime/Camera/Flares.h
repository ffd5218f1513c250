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

// A flare asset as drawing reads it: elements placed along the line from the
// flare through the screen centre, each an image of the texture's layout.
struct FlareElement
{
    int32_t imageIndex = 0;
    float position = 0.0f;  // 0 at the flare, 1 at the screen centre, 2 mirrored beyond it
    float size = 10.0f;
    ColorRGBAf color = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    bool useLightColor = true;
    bool rotate = false;
    bool zoom = false;
    bool fade = true;
};

struct FlareAsset
{
    std::vector<FlareElement> elements;
    int32_t texture = 0;  // instance ID
    int32_t textureLayout = 0;
    bool useFog = true;
};

// No flare asset class exists here: assets are found through this function
// (instance ID -> asset, or null). Without one no flare resolves.
typedef const FlareAsset* (*FlareAssetResolveFunction)(int32_t instanceID);

// One flare's geometry input, copied per flare for the geometry job.
struct FlareDrawData
{
    Matrix4x4f viewMatrix;
    Matrix4x4f inverseViewMatrix;
    float brightness = 0.0f;  // brightness x visibility
    ColorRGBAf color = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    int32_t textureLayout = 0;
    float fogDensity = 0.0f;
    float twiceNear = 0.6f;
    bool directional = false;
    bool useFog = false;
    bool stereo = false;
    bool linearColorSpace = false;
    Vector3f positionOrDirection = Vector3f(0.0f, 0.0f, 0.0f);
    Vector2f halfTexel = Vector2f(0.0f, 0.0f);
    const FlareElement* elements = nullptr;
    int32_t elementCount = 0;
};

// Position, colour (RGBA bytes) and first texture coordinate: 24 bytes.
struct FlareVertex
{
    Vector3f position;
    uint8_t color[4];
    float u, v;
};
static_assert(sizeof(FlareVertex) == 24, "flare vertices are 24 bytes");

// Writes four vertices and six indices per element.
void BuildFlareGeometry(const FlareDrawData& data, FlareVertex* vertices, uint16_t* indices);
// The sRGB curve a brightness is drawn with (0 for values at or below 0).
float FlareLinearToGamma(float value);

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
    static void SetAssetResolveFunction(FlareAssetResolveFunction function);
    // Flares drawn by the last RenderFlares and the texture batches they took.
    int32_t GetLastDrawnFlareCount() const { return m_LastDrawnFlares; }
    int32_t GetLastBatchCount() const { return m_LastBatches; }

private:
    std::map<const Camera*, std::vector<float>> m_CameraStates;
    std::vector<FlareRecord> m_Records;
    int32_t m_Material = 0;  // made from the lens-flare feature shader
    int32_t m_LastDrawnFlares = 0;
    int32_t m_LastBatches = 0;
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
