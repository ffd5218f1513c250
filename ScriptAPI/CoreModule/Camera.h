/*
 * Declares the camera wrapper on top of Behaviour. It has no per-instance data of its own: what a
 * camera returns is asked of the engine at the time of the call, and the fields declared here are
 * the static callback delegates shared by all cameras. Short overloads are defined inline and fill
 * in the Mono eye or drop a coordinate before handing over to the full version.
 */
#pragma once
// SedgeEngine.Camera: clip planes, field of view, orthographic size, masks and
// clear flags, the target texture, the view and projection matrices,
// conversions between world, screen and viewport space, rays through screen
// points, frustum corners, the list of cameras and the render callbacks.
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/Component.h"
#include "ScriptAPI/CoreModule/Geometry.h"
#include "ScriptAPI/CoreModule/Matrix4x4.h"
#include "ScriptAPI/CoreModule/Vector.h"

namespace SedgeEngine
{
struct Camera : Behaviour
{
    // Left and Right have the same numbers as in StereoscopicEye; Mono exists only here. The
    // values cross into the engine as int32_t, so they must not be renumbered.
    enum class MonoOrStereoscopicEye : int32_t
    {
        Left = 0,
        Right = 1,
        Mono = 2,
    };
    enum class StereoscopicEye : int32_t
    {
        Left = 0,
        Right = 1,
    };
    // The template receives the struct itself as its first argument, then the return type and the
    // parameter list, which makes Invoke take a Camera pointer and return nothing.
    struct CameraCallback : sr::TypedDelegate<CameraCallback, void, Camera*>
    {
    };

    // Being static, these start out null, and the Fire functions treat null as having no
    // subscriber.
    static inline CameraCallback* onPreCull;
    static inline CameraCallback* onPreRender;
    static inline CameraCallback* onPostRender;

    float get_nearClipPlane();
    float get_farClipPlane();
    float get_fieldOfView();
    void set_fieldOfView(float value);
    bool get_allowHDR();
    float get_orthographicSize();
    void set_orthographicSize(float value);
    float get_depth();
    float get_aspect();
    int32_t get_cullingMask();
    void set_cullingMask(int32_t value);
    int32_t get_eventMask();
    int32_t get_clearFlags();
    void set_clearFlags(int32_t value);
    int32_t get_depthTextureMode();
    void set_depthTextureMode(int32_t value);
    Rect get_pixelRect();
    Object* get_targetTexture();
    void set_targetTexture(Object* value);
    int32_t get_targetDisplay();
    Matrix4x4 get_worldToCameraMatrix();
    Matrix4x4 get_projectionMatrix();

    Vector3 WorldToScreenPoint(Vector3 position, MonoOrStereoscopicEye eye);
    // Uses Mono, so a caller without stereo rendering need not name an eye.
    Vector3 WorldToScreenPoint(Vector3 position) { return WorldToScreenPoint(position, MonoOrStereoscopicEye::Mono); }
    Vector3 WorldToViewportPoint(Vector3 position, MonoOrStereoscopicEye eye);
    Vector3 WorldToViewportPoint(Vector3 position) { return WorldToViewportPoint(position, MonoOrStereoscopicEye::Mono); }
    Vector3 ScreenToViewportPoint(Vector3 position);
    Ray ScreenPointToRay(Vector2 pos, MonoOrStereoscopicEye eye);
    // Drops z, since a screen ray depends on x and y here: (100, 50, 7) gives the same ray as
    // (100, 50, 0).
    Ray ScreenPointToRay(Vector3 pos, MonoOrStereoscopicEye eye) { return ScreenPointToRay(Vector2{pos.x, pos.y}, eye); }
    // Goes through the overload above, so z is dropped here as well.
    Ray ScreenPointToRay(Vector3 pos) { return ScreenPointToRay(pos, MonoOrStereoscopicEye::Mono); }
    void CalculateFrustumCorners(Rect viewport, float z, MonoOrStereoscopicEye eye, sr::Array<Vector3>* outCorners);
    // The unchecked half of CalculateFrustumCorners, which expects a non-null array of at least
    // four elements.
    void CalculateFrustumCornersInternal(Rect viewport, float z, MonoOrStereoscopicEye eye, sr::Array<Vector3>* outCorners);

    bool get_stereoEnabled();
    MonoOrStereoscopicEye get_stereoActiveEye();
    Matrix4x4 GetStereoViewMatrix(StereoscopicEye eye);
    Matrix4x4 GetStereoProjectionMatrix(StereoscopicEye eye);
    // The shader is a SedgeEngine.Shader wrapper.
    void RenderWithShader(Object* shader, System::String* replacementTag);
    void CopyFrom(Camera* other);

    static Camera* get_main();
    static int32_t get_allCamerasCount();
    static int32_t GetAllCamerasImpl(sr::Array<Camera*>* cameras);
    // The array must hold at least get_allCamerasCount() entries.
    static int32_t GetAllCameras(sr::Array<Camera*>* cameras);

    // Engine-called around each camera's culling and rendering.
    static void FireOnPreCull(Camera* cam);
    static void FireOnPreRender(Camera* cam);
    static void FireOnPostRender(Camera* cam);
};

void RegisterCamera(sr::Image* image);
}
