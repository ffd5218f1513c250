#pragma once
// Light shapes of the deferred paths: a directional light, or a light whose
// volume holds both the near and the far plane, covers its screen rectangle
// with a quad; a point light is drawn as a sphere and a spot light as a
// pyramid, so only pixels inside the volume are shaded. Stencil bits written by
// the geometry pass keep a light off the layers it does not light, and a
// marking pass limits a volume seen from outside to the pixels inside it.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"

class Camera;
class GfxDevice;
class Mesh;
struct ActiveLight;
struct LightLayerStencilTable;
struct ShaderPassContext;

enum LightMeshKind
{
    kLightMeshIcosahedron = 0,  // coarse sphere
    kLightMeshIcosphere = 1,    // fine sphere
    kLightMeshPyramid = 2,      // spot cone
    kLightMeshCube = 3,         // reflection probe box
    kLightMeshCount = 4,
    kLightMeshQuad = -1,
};

// Loads the built-in meshes that are missing (again when their object is gone).
void LoadLightMeshes();
// Null when the built-in resources have no such mesh.
Mesh* GetLightMesh(int32_t kind);
// Forgets the meshes (shutdown, tests).
void ForgetLightMeshes();

// How one light is drawn: its shape, whether a marking pass comes first, and
// the stencil, cull and depth states of the marking and the light draw.
struct DeferredLightDrawPlan
{
    int32_t mesh = kLightMeshQuad;
    bool asQuad = true;
    bool marking = false;
    uint32_t layerBits = 0;  // the layers the light leaves out
    GfxStencilState markingStencil;
    int32_t markingReference = 0;
    GfxStencilState lightStencil;
    int32_t lightReference = 0;
    int32_t cullMode = kCullBack;
    uint8_t depthFunc = kFuncLEqual;
};
// `bakeState` 1: the light lights only objects without baked lighting.
DeferredLightDrawPlan PlanDeferredLight(const ActiveLight& light, const LightLayerStencilTable& table, int32_t bakeState);

// The world matrix a point or spot light's mesh is drawn with.
Matrix4x4f LightShapeMatrix(const ActiveLight& light);

// One quad over a viewport rectangle at view depth `depth`; each corner's normal
// is the camera-space position of its viewport point at that depth. Eye 0 or 1
// selects a stereo eye; other values draw for the camera as it is.
void DrawLightQuad(GfxDevice& device, const Camera& camera, int32_t channels, const Rectf& rect, int32_t eye, float depth);
// Both eyes of a stereo camera, else once.
void DrawFullScreenLightQuads(GfxDevice& device, const Camera& camera, int32_t channels, const Rectf& rect, float depth);
// The plan's shape: quads over the light's screen rectangles, else its mesh.
void DrawLightShape(GfxDevice& device, const Camera& camera, const ActiveLight& light, const DeferredLightDrawPlan& plan,
    int32_t channels);

// The stencil-write pass with colour writes off, cull off and depth test
// less-or-equal without writes; the pass's vertex channels, -1 when the
// stencil-write shader is missing.
int32_t BeginStencilMarking(GfxDevice& device, ShaderPassContext& passContext, const DeferredLightDrawPlan& plan);
void EndStencilMarking(GfxDevice& device);
