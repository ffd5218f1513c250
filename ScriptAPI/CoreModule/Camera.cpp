/*
 * Binds the script-visible camera to the engine. The engine's entry points sit in a file-local
 * table of InternalCall objects, each built from a signature text; a method takes the function
 * pointer from its entry and calls it with this as the receiver, while the static camera queries
 * pass no receiver. Struct results come back through pointers to zeroed locals. The public frustum
 * and camera-list methods check their arrays before the engine sees them. The render callbacks run
 * the other way: the Fire functions invoke delegates held in static fields. RegisterCamera
 * publishes the types, fields and methods to the script image.
 */
#include "ScriptAPI/CoreModule/Camera.h"

namespace SedgeEngine
{
namespace
{
using Self = ScriptObjectPtr;
using Eye = Camera::MonoOrStereoscopicEye;
// Joins the class prefix to a signature by literal concatenation, so the argument must itself be a
// string literal. The macro is undefined again after the table.
#define SEDGE_CAMERA_CALL(name) "SedgeEngine.Camera::" name
// Declares an entry for a getter that takes only the receiver and returns a float. It appends the
// empty parameter list itself, so the bare name is passed: get_depth becomes
// SedgeEngine.Camera::get_depth().
#define SEDGE_CAMERA_FLOAT(getter, name) sr::InternalCall<float (*)(Self)> getter(SEDGE_CAMERA_CALL(name "()"));
// The C++ function type and the signature text describe the same call twice, and the compiler does
// not compare them. A change to one has to be carried into the other by hand.
SEDGE_CAMERA_FLOAT(s_GetNear, "get_nearClipPlane")
SEDGE_CAMERA_FLOAT(s_GetFar, "get_farClipPlane")
SEDGE_CAMERA_FLOAT(s_GetFieldOfView, "get_fieldOfView")
SEDGE_CAMERA_FLOAT(s_GetOrthographicSize, "get_orthographicSize")
SEDGE_CAMERA_FLOAT(s_GetDepth, "get_depth")
SEDGE_CAMERA_FLOAT(s_GetAspect, "get_aspect")
#undef SEDGE_CAMERA_FLOAT
sr::InternalCall<void (*)(Self, float)> s_SetFieldOfView(SEDGE_CAMERA_CALL("set_fieldOfView(System.Single)"));
sr::InternalCall<void (*)(Self, float)> s_SetOrthographicSize(SEDGE_CAMERA_CALL("set_orthographicSize(System.Single)"));
sr::InternalCall<bool (*)(Self)> s_GetAllowHDR(SEDGE_CAMERA_CALL("get_allowHDR()"));
sr::InternalCall<int32_t (*)(Self)> s_GetCullingMask(SEDGE_CAMERA_CALL("get_cullingMask()"));
sr::InternalCall<void (*)(Self, int32_t)> s_SetCullingMask(SEDGE_CAMERA_CALL("set_cullingMask(System.Int32)"));
sr::InternalCall<int32_t (*)(Self)> s_GetEventMask(SEDGE_CAMERA_CALL("get_eventMask()"));
sr::InternalCall<int32_t (*)(Self)> s_GetClearFlags(SEDGE_CAMERA_CALL("get_clearFlags()"));
// The text names the script enum while the C++ side carries a plain int32_t, so the compiler
// accepts any integer here.
sr::InternalCall<void (*)(Self, int32_t)> s_SetClearFlags(SEDGE_CAMERA_CALL("set_clearFlags(SedgeEngine.CameraClearFlags)"));
sr::InternalCall<int32_t (*)(Self)> s_GetDepthTextureMode(SEDGE_CAMERA_CALL("get_depthTextureMode()"));
sr::InternalCall<void (*)(Self, int32_t)> s_SetDepthTextureMode(SEDGE_CAMERA_CALL("set_depthTextureMode(SedgeEngine.DepthTextureMode)"));
// Returns void and writes the struct through the trailing pointer, shown as & in the text, so the
// caller must supply the storage. The matrix, point and ray entries below have the same shape.
sr::InternalCall<void (*)(Self, Rect*)> s_GetPixelRect(SEDGE_CAMERA_CALL("get_pixelRect_Injected(SedgeEngine.Rect&)"));
sr::InternalCall<ScriptObjectPtr (*)(Self)> s_GetTargetTexture(SEDGE_CAMERA_CALL("get_targetTexture()"));
sr::InternalCall<void (*)(Self, ScriptObjectPtr)> s_SetTargetTexture(SEDGE_CAMERA_CALL("set_targetTexture(SedgeEngine.RenderTexture)"));
sr::InternalCall<int32_t (*)(Self)> s_GetTargetDisplay(SEDGE_CAMERA_CALL("get_targetDisplay()"));
sr::InternalCall<void (*)(Self, Matrix4x4*)> s_GetWorldToCamera(
    SEDGE_CAMERA_CALL("get_worldToCameraMatrix_Injected(SedgeEngine.Matrix4x4&)"));
sr::InternalCall<void (*)(Self, Matrix4x4*)> s_GetProjection(SEDGE_CAMERA_CALL("get_projectionMatrix_Injected(SedgeEngine.Matrix4x4&)"));
// The first Vector3 pointer is the input and the last one the result. Both have the same type, so
// swapping them would still compile. The slash in the text marks a type nested in Camera.
sr::InternalCall<void (*)(Self, Vector3*, Eye, Vector3*)> s_WorldToScreen(SEDGE_CAMERA_CALL(
    "WorldToScreenPoint_Injected(SedgeEngine.Vector3&,SedgeEngine.Camera/MonoOrStereoscopicEye,SedgeEngine.Vector3&)"));
sr::InternalCall<void (*)(Self, Vector3*, Eye, Vector3*)> s_WorldToViewport(SEDGE_CAMERA_CALL(
    "WorldToViewportPoint_Injected(SedgeEngine.Vector3&,SedgeEngine.Camera/MonoOrStereoscopicEye,SedgeEngine.Vector3&)"));
sr::InternalCall<void (*)(Self, Vector3*, Vector3*)> s_ScreenToViewport(
    SEDGE_CAMERA_CALL("ScreenToViewportPoint_Injected(SedgeEngine.Vector3&,SedgeEngine.Vector3&)"));
sr::InternalCall<void (*)(Self, Vector2*, Eye, Ray*)> s_ScreenPointToRay(SEDGE_CAMERA_CALL(
    "ScreenPointToRay_Injected(SedgeEngine.Vector2&,SedgeEngine.Camera/MonoOrStereoscopicEye,SedgeEngine.Ray&)"));
// The viewport goes by address like the other structs, but the corners go into a script array that
// the caller allocates. The text is split over two adjacent literals, and the comma closing the
// first one separates the eye from the array type.
sr::InternalCall<void (*)(Self, Rect*, float, Eye, sr::Array<Vector3>*)> s_FrustumCorners(SEDGE_CAMERA_CALL(
    "CalculateFrustumCornersInternal_Injected(SedgeEngine.Rect&,System.Single,SedgeEngine.Camera/MonoOrStereoscopicEye,"
    "SedgeEngine.Vector3[])"));
// A static member, so the function type has no receiver; the two camera-list entries below are the
// same.
sr::InternalCall<ScriptObjectPtr (*)()> s_GetMain(SEDGE_CAMERA_CALL("get_main()"));
sr::InternalCall<bool (*)(Self)> s_GetStereoEnabled(SEDGE_CAMERA_CALL("get_stereoEnabled()"));
sr::InternalCall<Eye (*)(Self)> s_GetStereoActiveEye(SEDGE_CAMERA_CALL("get_stereoActiveEye()"));
// Takes StereoscopicEye, which has no Mono value: these matrices are asked for one eye at a time.
sr::InternalCall<void (*)(Self, Camera::StereoscopicEye, Matrix4x4*)> s_GetStereoView(
    SEDGE_CAMERA_CALL("GetStereoViewMatrix_Injected(SedgeEngine.Camera/StereoscopicEye,SedgeEngine.Matrix4x4&)"));
sr::InternalCall<void (*)(Self, Camera::StereoscopicEye, Matrix4x4*)> s_GetStereoProjection(
    SEDGE_CAMERA_CALL("GetStereoProjectionMatrix_Injected(SedgeEngine.Camera/StereoscopicEye,SedgeEngine.Matrix4x4&)"));
sr::InternalCall<int32_t (*)()> s_GetAllCamerasCount(SEDGE_CAMERA_CALL("GetAllCamerasCount()"));
sr::InternalCall<int32_t (*)(sr::Array<Camera*>*)> s_GetAllCamerasImpl(SEDGE_CAMERA_CALL("GetAllCamerasImpl(SedgeEngine.Camera[])"));
sr::InternalCall<void (*)(Self, ScriptObjectPtr, System::String*)> s_RenderWithShader(
    SEDGE_CAMERA_CALL("RenderWithShader(SedgeEngine.Shader,System.String)"));
sr::InternalCall<void (*)(Self, ScriptObjectPtr)> s_CopyFrom(SEDGE_CAMERA_CALL("CopyFrom(SedgeEngine.Camera)"));
#undef SEDGE_CAMERA_CALL
}

// The first pair of parentheses yields the function pointer and the second makes the call. Nothing
// is cached in the wrapper, so reading the property twice asks the engine twice.
float Camera::get_nearClipPlane() { return s_GetNear()(this); }
float Camera::get_farClipPlane() { return s_GetFar()(this); }
float Camera::get_fieldOfView() { return s_GetFieldOfView()(this); }
// The value is forwarded as given, with no range check on this side; the other setters do the
// same.
void Camera::set_fieldOfView(float value) { s_SetFieldOfView()(this, value); }
bool Camera::get_allowHDR() { return s_GetAllowHDR()(this); }
float Camera::get_orthographicSize() { return s_GetOrthographicSize()(this); }
void Camera::set_orthographicSize(float value) { s_SetOrthographicSize()(this, value); }
float Camera::get_depth() { return s_GetDepth()(this); }
float Camera::get_aspect() { return s_GetAspect()(this); }
int32_t Camera::get_cullingMask() { return s_GetCullingMask()(this); }
void Camera::set_cullingMask(int32_t value) { s_SetCullingMask()(this, value); }
int32_t Camera::get_eventMask() { return s_GetEventMask()(this); }
int32_t Camera::get_clearFlags() { return s_GetClearFlags()(this); }
void Camera::set_clearFlags(int32_t value) { s_SetClearFlags()(this, value); }
int32_t Camera::get_depthTextureMode() { return s_GetDepthTextureMode()(this); }
void Camera::set_depthTextureMode(int32_t value) { s_SetDepthTextureMode()(this, value); }
int32_t Camera::get_targetDisplay() { return s_GetTargetDisplay()(this); }
// The engine hands back an untyped script pointer, which FromEngine turns into a typed one. The
// static type stays plain Object, so the signature does not tell callers that this is a render
// texture.
Object* Camera::get_targetTexture() { return FromEngine<Object>(s_GetTargetTexture()(this)); }
void Camera::set_targetTexture(Object* value) { s_SetTargetTexture()(this, value); }
bool Camera::get_stereoEnabled() { return s_GetStereoEnabled()(this); }
Camera::MonoOrStereoscopicEye Camera::get_stereoActiveEye() { return s_GetStereoActiveEye()(this); }
void Camera::RenderWithShader(Object* shader, System::String* replacementTag) { s_RenderWithShader()(this, shader, replacementTag); }
void Camera::CopyFrom(Camera* other) { s_CopyFrom()(this, other); }

// The local starts zeroed and the engine fills it through the pointer, so the caller gets its own
// copy. If the call wrote nothing, the result would be an all-zero rectangle rather than stray
// stack data. The matrix, point and ray wrappers below rely on the same pattern.
Rect Camera::get_pixelRect()
{
    Rect rect{};
    s_GetPixelRect()(this, &rect);
    return rect;
}

Matrix4x4 Camera::get_worldToCameraMatrix()
{
    Matrix4x4 matrix{};
    s_GetWorldToCamera()(this, &matrix);
    return matrix;
}

Matrix4x4 Camera::get_projectionMatrix()
{
    Matrix4x4 matrix{};
    s_GetProjection()(this, &matrix);
    return matrix;
}

// The eye goes between the receiver and the result pointer, in the order the entry's function type
// demands.
Matrix4x4 Camera::GetStereoViewMatrix(StereoscopicEye eye)
{
    Matrix4x4 matrix{};
    s_GetStereoView()(this, eye, &matrix);
    return matrix;
}

Matrix4x4 Camera::GetStereoProjectionMatrix(StereoscopicEye eye)
{
    Matrix4x4 matrix{};
    s_GetStereoProjection()(this, eye, &matrix);
    return matrix;
}

// The position is taken by value, so the address given to the engine is that of a local copy and
// the caller's vector cannot be changed through it.
Vector3 Camera::WorldToScreenPoint(Vector3 position, MonoOrStereoscopicEye eye)
{
    Vector3 result{};
    s_WorldToScreen()(this, &position, eye, &result);
    return result;
}

Vector3 Camera::WorldToViewportPoint(Vector3 position, MonoOrStereoscopicEye eye)
{
    Vector3 result{};
    s_WorldToViewport()(this, &position, eye, &result);
    return result;
}

// Takes no eye, unlike the world-space conversions: the entry has just an input and a result
// pointer.
Vector3 Camera::ScreenToViewportPoint(Vector3 position)
{
    Vector3 result{};
    s_ScreenToViewport()(this, &position, &result);
    return result;
}

// The header's Vector3 overloads end here after dropping z, so this is the one place where a
// screen ray reaches the engine.
Ray Camera::ScreenPointToRay(Vector2 pos, MonoOrStereoscopicEye eye)
{
    Ray ray{};
    s_ScreenPointToRay()(this, &pos, eye, &ray);
    return ray;
}

// Forwards without looking at the array. The null and length checks are in
// CalculateFrustumCorners, so a direct caller must have made them already.
void Camera::CalculateFrustumCornersInternal(Rect viewport, float z, MonoOrStereoscopicEye eye, sr::Array<Vector3>* outCorners)
{
    s_FrustumCorners()(this, &viewport, z, eye, outCorners);
}

void Camera::CalculateFrustumCorners(Rect viewport, float z, MonoOrStereoscopicEye eye, sr::Array<Vector3>* outCorners)
{
    // Null has to be ruled out first, because the length test below reads through the pointer.
    if (outCorners == nullptr)
        sr::Raise<System::ArgumentNullException>("outCorners");
    // Four is a minimum, not an exact size: a length of 3 raises, while 4 or 10 goes on to the
    // engine.
    if (outCorners->get_Length() < 4)
        sr::Raise<System::ArgumentException>("outCorners minimum size is 4", "outCorners");
    CalculateFrustumCornersInternal(viewport, z, eye, outCorners);
}

// FromEngine gives the untyped result its Camera type; the two calls after it need no conversion.
Camera* Camera::get_main() { return FromEngine<Camera>(s_GetMain()()); }
int32_t Camera::get_allCamerasCount() { return s_GetAllCamerasCount()(); }
int32_t Camera::GetAllCamerasImpl(sr::Array<Camera*>* cameras) { return s_GetAllCamerasImpl()(cameras); }

// Fills an array the caller provides and returns the engine's number, which is not the array's
// length.
int32_t Camera::GetAllCameras(sr::Array<Camera*>* cameras)
{
    // This raises a null reference, not the argument exception that CalculateFrustumCorners uses
    // for a null array.
    if (cameras == nullptr)
        sr::RaiseNullReference();
    // The count comes from a separate engine call made just before the fill. With 3 cameras a
    // length of 2 raises, while 5 passes and leaves room to spare.
    if (cameras->get_Length() < get_allCamerasCount())
        sr::Raise<System::ArgumentException>(
            "Passed in array to fill with cameras is to small to hold the number of cameras. Use Camera.allCamerasCount to get the needed size.");
    return GetAllCamerasImpl(cameras);
}

// Calls the script delegate if one is set; a null field means that nobody is subscribed and the
// call does nothing.
void Camera::FireOnPreCull(Camera* cam)
{
    // The field is read once into a local, so the pointer tested is the pointer invoked even if a
    // handler changes the field while it runs.
    if (CameraCallback* callback = onPreCull)
        callback->Invoke(cam);
}

// Works like FireOnPreCull but on its own field, so the stages can be subscribed to separately.
void Camera::FireOnPreRender(Camera* cam)
{
    if (CameraCallback* callback = onPreRender)
        callback->Invoke(cam);
}

void Camera::FireOnPostRender(Camera* cam)
{
    if (CameraCallback* callback = onPostRender)
        callback->Invoke(cam);
}

// Describes the camera types to the script runtime. The names in quotes are what scripts look up,
// so renaming a C++ member leaves them as they are, and changing a string changes the script-side
// name.
void RegisterCamera(sr::Image* image)
{
    using C = Camera;
    // The enum is placed inside Camera by NestedIn, matching the Camera/MonoOrStereoscopicEye
    // spelling in the signature texts above.
    sr::DefineEnum<C::MonoOrStereoscopicEye>(image, "SedgeEngine", "MonoOrStereoscopicEye")
        .NestedIn<C>()
        .EnumValue("Left", Eye::Left)
        .EnumValue("Right", Eye::Right)
        .EnumValue("Mono", Eye::Mono);
    sr::DefineEnum<C::StereoscopicEye>(image, "SedgeEngine", "StereoscopicEye")
        .NestedIn<C>()
        .EnumValue("Left", C::StereoscopicEye::Left)
        .EnumValue("Right", C::StereoscopicEye::Right);
    using EyeScreen = Vector3 (C::*)(Vector3, Eye);
    using MonoScreen = Vector3 (C::*)(Vector3);
    // Overloaded members need the static_cast, because the bare address of an overload set does
    // not say which function is meant. Each overload is then listed under the same script name
    // with its own parameter names. Entries marked kMethodPrivate are the engine-facing halves and
    // the Fire functions.
    sr::DefineClass<C, Behaviour>(image, "SedgeEngine", "Camera")
        .StaticField("onPreCull", &C::onPreCull)
        .StaticField("onPreRender", &C::onPreRender)
        .StaticField("onPostRender", &C::onPostRender)
        .Method<&C::get_nearClipPlane>("get_nearClipPlane")
        .Method<&C::get_farClipPlane>("get_farClipPlane")
        .Method<&C::get_fieldOfView>("get_fieldOfView")
        .Method<&C::set_fieldOfView>("set_fieldOfView", {"value"})
        .Method<&C::get_allowHDR>("get_allowHDR")
        .Method<&C::get_orthographicSize>("get_orthographicSize")
        .Method<&C::set_orthographicSize>("set_orthographicSize", {"value"})
        .Method<&C::get_depth>("get_depth")
        .Method<&C::get_aspect>("get_aspect")
        .Method<&C::get_cullingMask>("get_cullingMask")
        .Method<&C::set_cullingMask>("set_cullingMask", {"value"})
        .Method<&C::get_eventMask>("get_eventMask")
        .Method<&C::get_clearFlags>("get_clearFlags")
        .Method<&C::set_clearFlags>("set_clearFlags", {"value"})
        .Method<&C::get_depthTextureMode>("get_depthTextureMode")
        .Method<&C::set_depthTextureMode>("set_depthTextureMode", {"value"})
        .Method<&C::get_pixelRect>("get_pixelRect")
        .Method<&C::get_targetTexture>("get_targetTexture")
        .Method<&C::set_targetTexture>("set_targetTexture", {"value"})
        .Method<&C::get_targetDisplay>("get_targetDisplay")
        .Method<&C::get_worldToCameraMatrix>("get_worldToCameraMatrix")
        .Method<&C::get_projectionMatrix>("get_projectionMatrix")
        .Method<static_cast<EyeScreen>(&C::WorldToScreenPoint)>("WorldToScreenPoint", {"position", "eye"})
        .Method<static_cast<MonoScreen>(&C::WorldToScreenPoint)>("WorldToScreenPoint", {"position"})
        .Method<static_cast<EyeScreen>(&C::WorldToViewportPoint)>("WorldToViewportPoint", {"position", "eye"})
        .Method<static_cast<MonoScreen>(&C::WorldToViewportPoint)>("WorldToViewportPoint", {"position"})
        .Method<&C::ScreenToViewportPoint>("ScreenToViewportPoint", {"position"})
        .Method<static_cast<Ray (C::*)(Vector2, Eye)>(&C::ScreenPointToRay)>("ScreenPointToRay", {"pos", "eye"})
        .Method<static_cast<Ray (C::*)(Vector3)>(&C::ScreenPointToRay)>("ScreenPointToRay", {"pos"})
        .Method<&C::CalculateFrustumCorners>("CalculateFrustumCorners", {"viewport", "z", "eye", "outCorners"})
        .Method<&C::CalculateFrustumCornersInternal>("CalculateFrustumCornersInternal", {"viewport", "z", "eye", "outCorners"},
            sr::kMethodPrivate)
        .Method<&C::get_stereoEnabled>("get_stereoEnabled")
        .Method<&C::get_stereoActiveEye>("get_stereoActiveEye")
        .Method<&C::GetStereoViewMatrix>("GetStereoViewMatrix", {"eye"})
        .Method<&C::GetStereoProjectionMatrix>("GetStereoProjectionMatrix", {"eye"})
        .Method<&C::RenderWithShader>("RenderWithShader", {"shader", "replacementTag"})
        .Method<&C::CopyFrom>("CopyFrom", {"other"})
        .Method<&C::get_main>("get_main")
        .Method<&C::get_allCamerasCount>("get_allCamerasCount")
        .Method<&C::GetAllCamerasImpl>("GetAllCamerasImpl", {"cam"}, sr::kMethodPrivate)
        .Method<&C::GetAllCameras>("GetAllCameras", {"cameras"})
        .Method<&C::FireOnPreCull>("FireOnPreCull", {"cam"}, sr::kMethodPrivate)
        .Method<&C::FireOnPreRender>("FireOnPreRender", {"cam"}, sr::kMethodPrivate)
        .Method<&C::FireOnPostRender>("FireOnPostRender", {"cam"}, sr::kMethodPrivate);
    // The delegate type behind the three static callback fields, nested in Camera like the enums
    // and based on MulticastDelegate.
    sr::DefineClass<C::CameraCallback, System::MulticastDelegate>(image, "SedgeEngine", "CameraCallback")
        .NestedIn<C>()
        .Method<&C::CameraCallback::Invoke>("Invoke", {"cam"});
}
}
