/*
 * Implements the script camera's internal calls as thin functions over the native Camera. A call
 * on an instance first turns the script wrapper into a native camera through Self, then forwards
 * to one method and converts the result: enums and masks to signed integers, objects to their
 * wrappers, and structures into memory the caller supplies. The static calls go to FindMainCamera
 * or the render manager instead. The file keeps no state, so each call resolves its camera again.
 * The functions become reachable from scripts once RegisterBindings_SedgeEngine_Camera has run.
 */
#include "Bindings/CameraBindings.h"

#include <cstring>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Misc/GameObjectHelpers.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
// Single entry point for resolving the wrapper, so the functions below can use the reference
// without a null test of their own.
Camera& Self(ScriptingObjectPtr self)
{
    return SelfOrRaise<Camera>(self);
}

void StoreMatrix(const Matrix4x4f& matrix, Matrix4x4f* ret)
{
    // Copies the raw bytes without running the matrix's own assignment operator; the cast to void
    // pointer marks that as intended. The caller must supply room for a whole matrix.
    std::memcpy(static_cast<void*>(ret), &matrix, sizeof(Matrix4x4f));
}

float Camera_get_nearClipPlane(ScriptingObjectPtr self) { return Self(self).GetNear(); }
float Camera_get_farClipPlane(ScriptingObjectPtr self) { return Self(self).GetFar(); }
float Camera_get_fieldOfView(ScriptingObjectPtr self) { return Self(self).GetFieldOfView(); }
void Camera_set_fieldOfView(ScriptingObjectPtr self, float value) { Self(self).SetFieldOfView(value); }
bool Camera_get_allowHDR(ScriptingObjectPtr self) { return Self(self).GetAllowHDR(); }
float Camera_get_orthographicSize(ScriptingObjectPtr self) { return Self(self).GetOrthographicSize(); }
void Camera_set_orthographicSize(ScriptingObjectPtr self, float value) { Self(self).SetOrthographicSize(value); }
float Camera_get_depth(ScriptingObjectPtr self) { return Self(self).GetDepth(); }
float Camera_get_aspect(ScriptingObjectPtr self) { return Self(self).GetAspect(); }
int32_t Camera_get_cullingMask(ScriptingObjectPtr self) { return int32_t(Self(self).GetCullingMask()); }
// Scripts see the mask as signed while the camera takes it unsigned, and the cast keeps the bit
// pattern: -1 arrives as 0xFFFFFFFF, all 32 bits set, and the getter's cast turns that value back
// into -1.
void Camera_set_cullingMask(ScriptingObjectPtr self, int32_t mask) { Self(self).SetCullingMask(uint32_t(mask)); }
int32_t Camera_get_eventMask(ScriptingObjectPtr self) { return int32_t(Self(self).GetEventMask()); }
int32_t Camera_get_clearFlags(ScriptingObjectPtr self) { return int32_t(Self(self).GetClearFlags()); }
void Camera_set_clearFlags(ScriptingObjectPtr self, int32_t flags) { Self(self).SetClearFlags(uint32_t(flags)); }
int32_t Camera_get_depthTextureMode(ScriptingObjectPtr self) { return int32_t(Self(self).GetDepthTextureMode()); }
void Camera_set_depthTextureMode(ScriptingObjectPtr self, int32_t mode) { Self(self).SetDepthTextureMode(uint32_t(mode)); }
int32_t Camera_get_targetDisplay(ScriptingObjectPtr self) { return Self(self).GetTargetDisplay(); }
bool Camera_get_stereoEnabled(ScriptingObjectPtr self) { return Self(self).GetStereoEnabled(); }
int32_t Camera_get_stereoActiveEye(ScriptingObjectPtr self) { return Self(self).GetStereoActiveEye(); }

void Camera_get_pixelRect_Injected(ScriptingObjectPtr self, Rectf* ret)
{
    *ret = Self(self).GetPixelRect();
}

ScriptingObjectPtr Camera_get_targetTexture(ScriptingObjectPtr self)
{
    return ScriptingWrapperFor(Self(self).GetTargetTexture());
}

void Camera_set_targetTexture(ScriptingObjectPtr self, ScriptingObjectPtr texture)
{
    Camera& camera = Self(self);
    // A null texture is a valid argument and is passed on as a null pointer, without a lookup on
    // the wrapper.
    camera.SetTargetTexture(texture != nullptr ? NativeOrNull<RenderTexture>(texture) : nullptr);
}

void Camera_get_worldToCameraMatrix_Injected(ScriptingObjectPtr self, Matrix4x4f* ret)
{
    StoreMatrix(Self(self).GetWorldToCameraMatrix(), ret);
}

void Camera_get_projectionMatrix_Injected(ScriptingObjectPtr self, Matrix4x4f* ret)
{
    StoreMatrix(Self(self).GetProjectionMatrix(), ret);
}

// The eye's stereo matrices for 0 and 1; any other value is the camera's own view.
int32_t EyeOf(int32_t eye)
{
    // So 0 stays 0 and 1 stays 1, while 2, 7 and -1 all become 2. The camera's point, ray and
    // frustum methods thus receive no index outside 0 to 2, whatever the script passes.
    return eye == 0 || eye == 1 ? eye : 2;
}

void Camera_WorldToScreenPoint_Injected(ScriptingObjectPtr self, const Vector3f* position, int32_t eye, Vector3f* ret)
{
    *ret = Self(self).WorldToScreenPoint(*position, EyeOf(eye));
}

void Camera_WorldToViewportPoint_Injected(ScriptingObjectPtr self, const Vector3f* position, int32_t eye, Vector3f* ret)
{
    *ret = Self(self).WorldToViewportPoint(*position, EyeOf(eye));
}

void Camera_ScreenToViewportPoint_Injected(ScriptingObjectPtr self, const Vector3f* position, Vector3f* ret)
{
    *ret = Self(self).ScreenToViewportPoint(*position);
}

void Camera_ScreenPointToRay_Injected(ScriptingObjectPtr self, const Vector2f* position, int32_t eye, Ray* ret)
{
    *ret = Self(self).ScreenPointToRay(*position, EyeOf(eye));
}

// The four corners are written only into an array that holds them.
void Camera_CalculateFrustumCornersInternal_Injected(ScriptingObjectPtr self, const Rectf* viewport, float z, int32_t eye,
    System::Array* corners)
{
    // The camera is resolved before the array is examined, so when both are bad the error concerns
    // the camera.
    Camera& camera = Self(self);
    NotNullOrRaise(corners, "outCorners");
    // The copy below treats the array as packed Vector3f values, so elements of another size would
    // be filled wrongly or overrun. This has to precede the length test, which counts elements,
    // not bytes.
    CheckArrayElementSizeOrRaise(corners, sizeof(Vector3f));
    if (ScriptingArrayLength(corners) < 4)
        RaiseArgumentException("outCorners minimum size is 4");
    // The corners are computed into a local array first, so the managed array is touched only by
    // the single copy at the end.
    Vector3f result[4];
    camera.CalculateFrustumCorners(*viewport, z, EyeOf(eye), result);
    // Copies four vectors in one block, starting at element 0. In an array of six, elements 4 and
    // 5 keep their old values.
    std::memcpy(ManagedArrayElementAddress(corners, 0, sizeof(Vector3f)), result, sizeof(result));
}

ScriptingObjectPtr Camera_get_main()
{
    return ScriptingWrapperFor(FindMainCamera());
}

void Camera_GetStereoViewMatrix_Injected(ScriptingObjectPtr self, int32_t eye, Matrix4x4f* ret)
{
    // Unlike EyeOf, there is no third choice here: 1 selects index 1 and any other value, 2
    // included, selects index 0. The projection call below follows the same rule, so both matrices
    // for one argument belong to the same eye.
    StoreMatrix(Self(self).GetStereoViewMatrix(eye == 1 ? 1 : 0), ret);
}

void Camera_GetStereoProjectionMatrix_Injected(ScriptingObjectPtr self, int32_t eye, Matrix4x4f* ret)
{
    StoreMatrix(Self(self).GetStereoProjectionMatrix(eye == 1 ? 1 : 0), ret);
}

int32_t Camera_GetAllCamerasCount()
{
    RenderManager* manager = GetRenderManagerPtr();
    // Without a render manager the answer is zero cameras, not an error, in line with
    // GetAllCamerasImpl.
    return manager != nullptr ? manager->GetAllCamerasCount() : 0;
}

// An array shorter than the camera list is refused here too, not only by the
// script side: nothing is written past its end.
int32_t Camera_GetAllCamerasImpl(System::Array* cameras)
{
    NotNullOrRaise(cameras, "cam");
    RenderManager* manager = GetRenderManagerPtr();
    // The array is left untouched in this case, and the returned 0 tells the caller that no
    // element was filled.
    if (manager == nullptr)
        return 0;
    // The list lives only for this call and takes its memory from the temporary allocator.
    dynamic_array<Camera*> all(kMemTempAlloc);
    const int32_t count = manager->GetAllCameras(all);
    // The test comes before the first store, so a refused array is unchanged. Two elements for
    // three cameras raises; three or more pass. The raise must not return, since nothing else
    // keeps the loop from running.
    if (ScriptingArrayLength(cameras) < uint32_t(count))
        RaiseArgumentException("Passed in array to fill with cameras is to small to hold the number of cameras. Use "
                               "Camera.allCamerasCount to get the needed size.");
    // The elements are managed references, so each is stored through ManagedRefStore instead of by
    // the block copy that serves for plain vectors. Elements from count onwards are not cleared:
    // with five elements and three cameras, 3 and 4 keep what they held.
    for (int32_t i = 0; i < count; ++i)
        ManagedRefStore(static_cast<ScriptingObjectPtr*>(ManagedArrayElementAddress(cameras, i, sizeof(ScriptingObjectPtr))),
            ScriptingWrapperFor(all[i]));
    // The caller needs this number to know how much of a longer array is current.
    return count;
}

void Camera_RenderWithShader(ScriptingObjectPtr self, ScriptingObjectPtr shader, System::String* tag)
{
    Camera& camera = Self(self);
    // Kept as a named local so that the text taken from it stays usable until the render call has
    // returned; a temporary would be gone at the end of its own statement.
    MarshalledString replacementTag(tag);
    const char* text = replacementTag.CStr();
    // A missing shader is forwarded as a null pointer, but missing text is replaced by an empty
    // string, so the camera is not handed a null tag.
    camera.RenderWithShader(shader != nullptr ? NativeOrNull<Shader>(shader) : nullptr, text != nullptr ? text : "");
}

void Camera_CopyFrom(ScriptingObjectPtr self, ScriptingObjectPtr other)
{
    Camera& camera = Self(self);
    // A null source is forwarded as a null pointer, so handling it is left to the camera's
    // CopyFrom.
    camera.CopyFrom(other != nullptr ? NativeOrNull<Camera>(other) : nullptr);
}
}

// Each string must match the script side's class and method name, and the function's parameters
// must fit that declaration. Names ending in _Injected belong to calls that pass structures by
// pointer, with a structure result written through the last parameter. A call added here also
// changes the 36 listed for this class in the build's table.
void RegisterBindings_SedgeEngine_Camera()
{
    AddInternalCall("SedgeEngine.Camera::get_nearClipPlane", &Camera_get_nearClipPlane);
    AddInternalCall("SedgeEngine.Camera::get_farClipPlane", &Camera_get_farClipPlane);
    AddInternalCall("SedgeEngine.Camera::get_fieldOfView", &Camera_get_fieldOfView);
    AddInternalCall("SedgeEngine.Camera::set_fieldOfView", &Camera_set_fieldOfView);
    AddInternalCall("SedgeEngine.Camera::get_allowHDR", &Camera_get_allowHDR);
    AddInternalCall("SedgeEngine.Camera::get_orthographicSize", &Camera_get_orthographicSize);
    AddInternalCall("SedgeEngine.Camera::set_orthographicSize", &Camera_set_orthographicSize);
    AddInternalCall("SedgeEngine.Camera::get_depth", &Camera_get_depth);
    AddInternalCall("SedgeEngine.Camera::get_aspect", &Camera_get_aspect);
    AddInternalCall("SedgeEngine.Camera::get_cullingMask", &Camera_get_cullingMask);
    AddInternalCall("SedgeEngine.Camera::set_cullingMask", &Camera_set_cullingMask);
    AddInternalCall("SedgeEngine.Camera::get_eventMask", &Camera_get_eventMask);
    AddInternalCall("SedgeEngine.Camera::get_clearFlags", &Camera_get_clearFlags);
    AddInternalCall("SedgeEngine.Camera::set_clearFlags", &Camera_set_clearFlags);
    AddInternalCall("SedgeEngine.Camera::get_depthTextureMode", &Camera_get_depthTextureMode);
    AddInternalCall("SedgeEngine.Camera::set_depthTextureMode", &Camera_set_depthTextureMode);
    AddInternalCall("SedgeEngine.Camera::get_pixelRect_Injected", &Camera_get_pixelRect_Injected);
    AddInternalCall("SedgeEngine.Camera::get_targetTexture", &Camera_get_targetTexture);
    AddInternalCall("SedgeEngine.Camera::set_targetTexture", &Camera_set_targetTexture);
    AddInternalCall("SedgeEngine.Camera::get_targetDisplay", &Camera_get_targetDisplay);
    AddInternalCall("SedgeEngine.Camera::get_worldToCameraMatrix_Injected", &Camera_get_worldToCameraMatrix_Injected);
    AddInternalCall("SedgeEngine.Camera::get_projectionMatrix_Injected", &Camera_get_projectionMatrix_Injected);
    AddInternalCall("SedgeEngine.Camera::WorldToScreenPoint_Injected", &Camera_WorldToScreenPoint_Injected);
    AddInternalCall("SedgeEngine.Camera::WorldToViewportPoint_Injected", &Camera_WorldToViewportPoint_Injected);
    AddInternalCall("SedgeEngine.Camera::ScreenToViewportPoint_Injected", &Camera_ScreenToViewportPoint_Injected);
    AddInternalCall("SedgeEngine.Camera::ScreenPointToRay_Injected", &Camera_ScreenPointToRay_Injected);
    AddInternalCall("SedgeEngine.Camera::CalculateFrustumCornersInternal_Injected", &Camera_CalculateFrustumCornersInternal_Injected);
    AddInternalCall("SedgeEngine.Camera::get_main", &Camera_get_main);
    AddInternalCall("SedgeEngine.Camera::get_stereoEnabled", &Camera_get_stereoEnabled);
    AddInternalCall("SedgeEngine.Camera::get_stereoActiveEye", &Camera_get_stereoActiveEye);
    AddInternalCall("SedgeEngine.Camera::GetStereoViewMatrix_Injected", &Camera_GetStereoViewMatrix_Injected);
    AddInternalCall("SedgeEngine.Camera::GetStereoProjectionMatrix_Injected", &Camera_GetStereoProjectionMatrix_Injected);
    AddInternalCall("SedgeEngine.Camera::GetAllCamerasCount", &Camera_GetAllCamerasCount);
    AddInternalCall("SedgeEngine.Camera::GetAllCamerasImpl", &Camera_GetAllCamerasImpl);
    AddInternalCall("SedgeEngine.Camera::RenderWithShader", &Camera_RenderWithShader);
    AddInternalCall("SedgeEngine.Camera::CopyFrom", &Camera_CopyFrom);
}
