#pragma once
// Fills the camera's motion-vector texture after the opaque objects: a
// full-screen pass for the camera's own motion, then the opaque objects that
// moved (or whose shaders move their vertices) with a motion-vector pass.
#include <cstdint>

#include "Runtime/Math/Matrix4x4.h"

class Camera;
class GfxDevice;
class Shader;
class SharedMaterialData;
struct CameraRenderContext;
struct RenderNode;
struct RenderObject;
struct ShaderPass;

enum { kPassMotionVectors = 12 };

struct MotionVectorItem
{
    SharedMaterialData* material = nullptr;
    Shader* shader = nullptr;
    ShaderPass* pass = nullptr;
    int32_t passIndex = 0;
    int32_t objectIndex = 0;
    Matrix4x4f previousVP;
    Matrix4x4f previousWorld;
    Matrix4x4f nonJitteredVP;
    // Both eyes', for single-pass stereo.
    Matrix4x4f stereoPreviousVP[2];
    Matrix4x4f stereoNonJitteredVP[2];
};

// The built-in shader is set, supported, and two-channel half floats can be rendered.
bool MotionVectorsSupported();
// Whether a node is drawn: mode (renderer flags bits 10-11) 0 never; a static
// node (no last-position data and not moved this frame) only with its own pass or mode 2.
bool MotionVectorNodeDrawn(const RenderNode& node, uint32_t currentUpdateIndex, bool shaderHasOwnPass);
// Items per render job: max(n / workers + 1, 128).
uint32_t MotionVectorItemsPerJob(uint32_t itemCount, uint32_t workers);
bool MotionVectorItemLess(const RenderObject* objects, const RenderNode* const* nodes, const MotionVectorItem& a,
    const MotionVectorItem& b);
// Eye 0 or 1: that eye's projection and view; 2: the camera's own.
Matrix4x4f ComputeNonJitteredViewProjection(const Camera& camera, int32_t eye = 2);
// The camera matrices every item starts from: single-pass stereo takes both eyes',
// a stereo camera the device's current eye's, any other camera its own.
// Returns the eye used (2 for none, -1 for both).
int32_t FillMotionVectorCameraMatrices(const Camera& camera, const GfxDevice& device, MotionVectorItem& item);

void RenderMotionVectors(CameraRenderContext& context);
// Destroys the cached motion-vector material (shutdown).
void ReleaseMotionVectorMaterial();
