#pragma once
// The sky behind everything a camera draws: a six-sided skybox is one quad per
// cube face with one shader pass each; any other sky shader is drawn on a
// tessellated unit sphere. Both vertex buffers are made on first use and kept
// until graphics shut down.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Vector3.h"

class Camera;
class GfxDevice;
class Material;

enum { kSkyboxCubeVertexCount = 36, kSkyboxCubeVertexSize = 24, kSkyboxSphereVertexSize = 28 };

// Draws the skybox with the device state of the current pass; nothing for a null material.
void RenderSkybox(Material* material, const Camera& camera);
// The same with the stereo choice made by the caller: the stereo form keeps the
// camera's projection and scales the cube to stay inside the far plane.
void RenderSkyboxWithStereo(Material* material, const Camera& camera, bool stereo);
void DrawSkyboxFace(Material& material, int face);
void DrawSkyboxSphere(Material& material);
void SetupSkyboxSun(const Camera& camera, GfxDevice& device);
// The script-side skybox clear: the camera's sky drawn with its skybox projection
// and view, depth and stencil cleared first when asked; nothing for a null
// camera or one without a skybox material. Camera events are not run.
void ClearWithSkybox(bool clearDepth, Camera* camera);
void ReleaseSkyboxBuffers();
// The device is going away: it deletes the sky buffers it holds while it still can.
void ForgetSkyboxBuffers(GfxDevice& device);

// The sky sphere's vertex positions (a triangle list), as generated once.
void BuildSkySphere(dynamic_array<Vector3f>& out);
// The cube's 36 vertices (position, white colour, uv) as uploaded.
const uint8_t* GetSkyboxCubeVertices();
