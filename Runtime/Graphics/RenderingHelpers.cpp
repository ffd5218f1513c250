/*
 * Holds small helpers for renderers and surfaces: the choice of memoryless depth, sprite-mask
 * stencil states, colour space conversion, buffer sizing for tiled sprites and barycentric
 * weights. Only the memoryless part keeps state, an atomic flag that a scene-unload handler sets
 * and the player settings can overrule. The handler is registered and removed with the runtime's
 * start and clean-up. The other helpers work on their arguments, apart from the active colour
 * space that ColorToActiveColorSpace32 reads.
 */
#include "Runtime/Graphics/RenderingHelpers.h"

#include <atomic>
#include <cmath>

#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Utilities/RuntimeStatic.h"

namespace
{
// Set by the scene-unload handler on the main thread, cleared by the device
// (possibly on the render thread) and read when surfaces are set up.
struct AutomaticMemorylessState
{
    // Starts set, the same answer GetAutomaticMemorylessFlag gives while the state does not exist.
    std::atomic<uint8_t> flag{1};
};
RuntimeStatic<AutomaticMemorylessState> s_AutomaticMemoryless(kMemGfxDevice, 16, "Graphics", "AutomaticMemoryless");

void OnSceneUnloadedResetMemoryless(int32_t /*sceneHandle*/) { SetAutomaticMemorylessFlag(true); }

void RegisterMemorylessSceneHandler(void*)
{
    CallbackArray<int32_t>& event = GetGlobalCallbacks().sceneUnloaded;
    // Guards against a second registration, which would leave a handler behind after a single
    // Unregister.
    if (!event.IsRegistered(&OnSceneUnloadedResetMemoryless))
        event.Register(&OnSceneUnloadedResetMemoryless);
}

void UnregisterMemorylessSceneHandler(void*)
{
    GetGlobalCallbacks().sceneUnloaded.Unregister(&OnSceneUnloadedResetMemoryless);
}
RegisterRuntimeInitializeAndCleanup s_MemorylessSceneHandler(&RegisterMemorylessSceneHandler,
    &UnregisterMemorylessSceneHandler);

int32_t MemorylessMode()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    // Without player settings, memoryless depth is off.
    return settings != nullptr ? settings->framebufferDepthMemorylessMode : kMemorylessDepthNever;
}
} // namespace

// The flag matters only in automatic mode. Forced mode ignores it, and any other mode answers
// false.
bool ShouldUseMemorylessDepth(bool automaticFlag)
{
    const int32_t mode = MemorylessMode();
    return mode == kMemorylessDepthForced || (mode == kMemorylessDepthAutomatic && automaticFlag);
}

bool ShouldUseMemorylessDepth() { return ShouldUseMemorylessDepth(GetAutomaticMemorylessFlag()); }

bool IsMemorylessDepthForced() { return MemorylessMode() == kMemorylessDepthForced; }

bool GetAutomaticMemorylessFlag()
{
    // Before the runtime initialisers ran (and after clean-up) the start-up value holds.
    if (!s_AutomaticMemoryless.IsInitialized())
        return true;
    // The acquire load pairs with the release store in SetAutomaticMemorylessFlag, since the two
    // may run on different threads.
    return s_AutomaticMemoryless->flag.load(std::memory_order_acquire) != 0;
}

void SetAutomaticMemorylessFlag(bool value)
{
    // Before start-up and after clean-up the value is dropped, and the getter keeps answering
    // true.
    if (s_AutomaticMemoryless.IsInitialized())
        s_AutomaticMemoryless->flag.store(value ? 1 : 0, std::memory_order_release);
}

// Returns null for an unknown kind. The state must be used with the reference value 1 that
// ApplyMaskInteractionStencilState sets, as the comparisons are chosen for it.
const DeviceStencilState* CreateMaskInteractionStencilState(GfxDevice& device, int32_t kind)
{
    GfxStencilState state;
    switch (kind)
    {
    case kSpriteMaskInteractionNone:
        state.stencilEnable = 0;
        state.readMask = 0xFF;
        state.writeMask = 0xFF;
        state.stencilFuncFront = state.stencilFuncBack = kFuncAlways;
        break;
    case kSpriteMaskInteractionVisibleInside:
    case kSpriteMaskInteractionVisibleOutside:
        state.stencilEnable = 1;
        state.readMask = 0xFF;
        // Sprites test the mask but must not change it, so stencil writes are off.
        state.writeMask = 0;
        // The reference is compared against the stored value. With reference 1, LEqual passes
        // where the stencil is 1 or more, inside a mask, and Greater passes where it is 0,
        // outside.
        state.stencilFuncFront = state.stencilFuncBack =
            kind == kSpriteMaskInteractionVisibleInside ? kFuncLEqual : kFuncGreater;
        break;
    default:
        return nullptr;
    }
    return device.CreateStencilState(state);
}

void ApplyMaskInteractionStencilState(GfxDevice& device, const DeviceStencilState* state)
{
    device.SetStencilState(state, 1);
}

// The sRGB decoding curve, linear near black: 0.5 gives about 0.214. Negative input takes the
// linear branch and keeps its sign. Values above 1 use a plain 2.2 power, so 2 gives about 4.59.
float GammaToLinearSpaceChannel(float value)
{
    if (value <= 0.04045f)
        return value / 12.92f;
    if (value < 1.0f)
        return std::pow((value + 0.055f) / 1.055f, 2.4f);
    // Returns exactly 1 with no rounding from pow.
    if (value == 1.0f)
        return 1.0f;
    return std::pow(value, 2.2f);
}

// Inverse of GammaToLinearSpaceChannel for values from zero up: 0.214 gives about 0.5. Negative
// input becomes 0 here, so it does not survive a round trip.
float LinearToGammaSpaceChannel(float value)
{
    if (value <= 0.0f)
        return 0.0f;
    if (value <= 0.0031308f)
        return 12.92f * value;
    if (value < 1.0f)
        return 1.055f * std::pow(value, 1.0f / 2.4f) - 0.055f;
    if (value == 1.0f)
        return 1.0f;
    return std::pow(value, 1.0f / 2.2f);
}

ColorRGBA32 ColorToActiveColorSpace32(const ColorRGBAf& color)
{
    if (GetActiveColorSpace() != 1)
        return ColorRGBA32(color);
    // Alpha is coverage and not light, so it is passed through unconverted.
    return ColorRGBA32(ColorRGBAf(GammaToLinearSpaceChannel(color.r), GammaToLinearSpaceChannel(color.g),
        GammaToLinearSpaceChannel(color.b), color.a));
}

// Tiling needs just a three-component position and a two-component UV, both in format 0. If the
// mesh has exactly that layout, both channel masks are zero and only the vertex count changes;
// otherwise the wanted channels are requested and the rest dropped.
void ResizeTilingVertices(SharedMeshData& mesh, uint32_t vertexCount)
{
    VertexData& vd = mesh.m_VertexData;
    const uint32_t wanted = (1u << kVertexChannelPosition) | (1u << kVertexChannelTexCoord0);
    const bool sameLayout = vd.GetChannelMask() == wanted && vd.GetChannel(kVertexChannelPosition).format == 0 &&
        ChannelDimension(vd.GetChannel(kVertexChannelPosition)) == 3 && vd.GetChannel(kVertexChannelTexCoord0).format == 0 &&
        ChannelDimension(vd.GetChannel(kVertexChannelTexCoord0)) == 2;
    vd.ResizePreservingData(vertexCount, sameLayout ? 0 : wanted, sameLayout ? 0 : (kVertexChannelMaskAll & ~wanted),
        kSplitSkinChannelOrder, kDefaultChannelFormats);
    // Covers a resize that set a size but left no buffer, so that the vertices can be written
    // afterwards.
    if (vd.GetDataPtr() == nullptr && vd.GetDataSize() != 0)
        vd.AllocateBuffer();
}

void ResizeTilingIndices(SharedMeshData& mesh, uint32_t indexCount)
{
    mesh.m_IndexFormat = kIndexFormat16;
    // The buffer is counted in bytes, two per 16-bit index: 6 indices take 12 bytes. The contents
    // are not initialised, so the caller must write them all.
    mesh.m_IndexBuffer.resize_uninitialized(size_t(indexCount) * 2);
}

// Drops the axis along which the triangle's normal is largest and solves in the remaining plane,
// where the projected triangle is biggest and the division most accurate. A point off the
// triangle's plane is projected along that axis.
Vector3f TriangleBarycentricCoordinates(const Vector3f& a, const Vector3f& b, const Vector3f& c, const Vector3f& p)
{
    const Vector3f n = Cross(b - a, c - a);
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    // The two axes kept: (u, v) of each point in the projection plane.
    int u, v;
    if (ax >= ay && ax >= az)
    {
        u = 1;
        v = 2;
    }
    else if (ay >= az)
    {
        u = 2;
        v = 0;
    }
    else
    {
        u = 0;
        v = 1;
    }
    // Twice the signed area of the projected triangle. The factor and the sign cancel when divided
    // by the full area, so winding doesn't matter.
    auto area = [u, v](const Vector3f& p0, const Vector3f& p1, const Vector3f& p2) {
        return (p1[u] - p0[u]) * (p2[v] - p0[v]) - (p2[u] - p0[u]) * (p1[v] - p0[v]);
    };
    // The triangle must have a non-zero area, as this divides by it.
    const float inverseArea = 1.0f / area(a, b, c);
    // Each weight is the share of the area opposite its corner. For a (0,0,0), b (1,0,0), c
    // (0,1,0) and p (0.25,0.25,0) the weights are 0.5, 0.25 and 0.25.
    const float wa = area(p, b, c) * inverseArea;
    const float wb = area(p, c, a) * inverseArea;
    // The third weight is the remainder, so the sum is 1 up to rounding. A point outside the
    // triangle gets at least one negative weight.
    return Vector3f(wa, wb, 1.0f - wa - wb);
}
