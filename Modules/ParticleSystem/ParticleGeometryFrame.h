#pragma once
// What a particle geometry job knows of its frame: the camera, the system's
// transforms, the size limits, the texture-sheet tiles and the flag word; and the
// job's scratch (visiting order, colours, sheet frames). The renderer fills them
// once per culling pass; the generators only read them.
#include <cstdint>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

enum ParticleGeometryFlags : uint32_t
{
    kGeometryTilesXMask = 0x3FFu,
    kGeometryTilesYShift = 10,
    kGeometryUVChannelShift = 20,
    kGeometryUVChannelMask = 0x3Fu << kGeometryUVChannelShift,
    kGeometryAnimatedUVs = 1u << 26,
    kGeometryHasFlip = 1u << 27,
    kGeometryConvertToLinear = 1u << 28,
    kGeometryShadowCasterPass = 1u << 29,
    kGeometryLocalAxesFromMatrix = 1u << 30,
    kGeometryOrthographic = 1u << 31,
};

struct ParticleGeometryFrame
{
    Matrix4x4f viewMatrix;
    // Columns of the inverse view matrix; the forward axis points at the camera.
    Vector3f cameraRight = Vector3f(1, 0, 0);
    Vector3f cameraUp = Vector3f(0, 1, 0);
    Vector3f cameraForward = Vector3f(0, 0, 1);
    Vector3f cameraPosition = Vector3f(0, 0, 0);
    Matrix4x4f localToWorld; // simulation space to world (identity for world simulation)
    Quaternionf cameraRotation = Quaternionf::identity();
    Quaternionf systemRotation = Quaternionf::identity();
    Vector4f depthPlane = Vector4f(0, 0, 0, 0); // view depth of a simulation-space point
    Vector3f cameraVelocity = Vector3f(0, 0, 0);
    Vector3f planeAxisU = Vector3f(1, 0, 0); // horizontal and vertical billboards, in the camera's frame
    Vector3f planeAxisV = Vector3f(0, 1, 0);
    Vector3f baseNormal = Vector3f(0, 0, 1);
    Vector3f systemScale = Vector3f(1, 1, 1);
    float minSizeSlope = 0.0f;
    float maxSizeSlope = 0.0f;
    float minSizeOffset = 0.0f;
    float maxSizeOffset = -1.0f; // negative: no largest extent
    float nearClipPlane = 0.0f;
    float sheetFrameCount = 1.0f;
    float normalBend = 0.0f;
    uint32_t flags = 1u | (1u << kGeometryTilesYShift);

    ParticleGeometryFrame()
    {
        viewMatrix.SetIdentity();
        localToWorld.SetIdentity();
    }
    int TilesX() const { return int(flags & kGeometryTilesXMask); }
    int TilesY() const { return int((flags >> kGeometryTilesYShift) & kGeometryTilesXMask); }
    uint32_t UVChannelMask() const { return (flags & kGeometryUVChannelMask) >> kGeometryUVChannelShift; }
};

// A particle in draw order: its index and its sort key.
struct ParticleSortEntry
{
    uint32_t index;
    float key;
};

// What the frame takes from the culling pass's camera.
struct ParticleCameraParameters
{
    Matrix4x4f viewMatrix;                          // world to camera
    Quaternionf rotation = Quaternionf::identity(); // of the camera's transform
    Vector3f velocity = Vector3f(0, 0, 0);
    bool orthographic = false;
    float nearClip = 0.3f;
    float farClip = 1000.0f;
    float farPlaneWidth = 0.0f; // the view's width at the far plane, in world units

    ParticleCameraParameters() { viewMatrix.SetIdentity(); }
};

// The job's per-particle inputs besides the particle arrays.
struct ParticleGeometryScratch
{
    const ParticleSortEntry* sortEntries = nullptr; // null: particle order
    const uint32_t* colors = nullptr;           // by particle index
    const float* uvFrames = nullptr;            // by particle index; null without sheet animation
};

struct ParticleRenderSettings;

// The job's part of the frame, on its worker: the camera velocity in view space,
// the plane axes of horizontal and vertical quads (in the camera's frame), and
// the base normal and bend the corner normals are built from.
void CompleteGeometryFrame(ParticleGeometryFrame& frame, const ParticleRenderSettings& settings);
