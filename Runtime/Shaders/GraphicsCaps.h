#pragma once
// What the active graphics device can do: names and versions of the GPU and
// driver, limits, feature flags and per-format use masks. The API device fills
// it when it is created; the rest of the engine only reads it.
#include <cstdint>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Containers/String.h"

enum { kGraphicsFormatCount = 151, kMaxAcceptedGLProgramTypes = 10 };

enum ShaderCapsBits : uint32_t
{
    kShaderCaps2DArray = 1u << 10,
    kShaderCapsInstancing = 1u << 11,
    kShaderCapsCubeArray = 1u << 13,
    kShaderCapsCompute = 1u << 14,
};

struct GraphicsCaps
{
    core::string rendererString;
    core::string vendorString;
    core::string versionString;
    core::string apiVersionString;
    core::string driverVersionString;
    int32_t graphicsDeviceID = 0;
    int32_t graphicsDeviceVendorID = 0;
    uint32_t shaderCaps = 1;
    int32_t activeTier = 2;
    float graphicsMemorySize = 16.0f;
    bool openGLDepthRange = false;
    bool usesReverseZ = false;
    int32_t maxTexturesPerProgram = 8;
    int32_t maxConstantBufferSize = 0;
    int32_t maxTextureSize = 256;
    // Non-power-of-two textures: 0 none, 1 restricted (no mips, clamp only), 2 full.
    int32_t npot = 2;
    // Layers one array texture may hold (cube arrays: six per cube).
    int32_t maxTextureArraySlices = 2048;
    // The mirror-once wrap mode can be sampled.
    bool hasMirrorOnce = false;
    int32_t maxRenderTextureSize = 128;
    int32_t maxRenderTargets = 1;
    int32_t maxRandomWriteTargets = 0;
    bool hasMipMaxLevel = true;
    bool hasSeparateMRTBlend = false;
    bool hasBlendMinMax = true;
    bool hasBlendLogicOps = false;
    bool hasBlendAdvanced = false;
    bool has32BitIndexBuffer = true;
    // Vertex stages may read storage buffers (instance data a sheet names).
    bool hasVertexStorageBuffers = false;
    // Draws whose arguments lie in a GPU buffer.
    bool hasIndirectDraw = false;
    // Quads are a primitive the device draws itself (else they are split into triangles).
    bool hasNativeQuads = false;
    // Real-time shadows can be drawn; soft shadow filtering is ruled out.
    bool hasShadows = true;
    bool hasNoSoftShadows = false;
    // Render targets one draw can write at once.
    int32_t maxMRTs = 8;
    bool allowsReadPixelsFormat69 = false;
    uint32_t formatUsage[kGraphicsFormatCount];
    bool allowsRenderFormat29 = false;
    int32_t defaultFormats[5] = {0, 0, 0, 0, 0};
    int32_t ldrFormatByColorSpace[2] = {0, 0};
    bool supports3DTextures = false;
    bool supportsLinearRendering = false;
    bool canUseDeferred = false;
    uint32_t bufferRestrictionFlags = 0;
    bool hasGPUFences = false;
    bool supportsDeferredByMemory = false;
    bool supportsDeferred = false;
    bool hasConstantBuffers = false;
    int32_t minConstantBufferOffsetAlignment = 0;
    int32_t openGLESLevel = 0;
    int32_t maxInstancesPerDraw = 0;
    int32_t acceptedGLProgramTypes[kMaxAcceptedGLProgramTypes] = {};
    int32_t acceptedGLProgramTypeCount = 0;
    int32_t glMajorVersion = 0;
    int32_t glMinorVersion = 0;
    bool metalSupportsDeferred = false;
    // Read by the device layer: render passes run natively on the device.
    bool hasNativeRenderPass = false;
    // Vertex fetch: per vertex format (codes 0-11) bit d-1 set when d components can be
    // read; skinned meshes may keep positions, normals and tangents in compact formats.
    uint8_t vertexFormatDimensions[12] = {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15};
    bool hasSkinnedCompactVertexFormats = true;
    // The device can present wide-colour (Display P3) surfaces.
    bool hasWideColor = false;

    GraphicsCaps();
    // Back to the defaults of construction (the device fills the record again).
    void Reset();
    // Format use masks: bit `use` of the format's entry; never for format 0. Mode 1
    // also accepts a format whose alternative chain reaches one with the use.
    bool IsFormatSupported(int32_t format, int32_t use, int32_t mode) const;
    // What scripts are told: sampling also needs a texture-format equivalent,
    // rendering uses (4, 5, 9-14) a render-texture one.
    bool IsFormatSupportedForScripts(int32_t format, int32_t use) const;
    // The format when scripts may use it so, else the first format of the same
    // shape (components, block size, kind) they may, else a supported alternative; 0 none.
    int32_t FindCompatibleFormat(int32_t format, int32_t use) const;
    // defaultFormats at index 0-4 (0 LDR colour, 1 HDR colour); 0 outside.
    int32_t GetDefaultGraphicsFormat(int32_t index) const;
    // The Metal device's defaults: LDR by colour space, HDR as renderable, then 92, 90, 141.
    void SetDefaultFormatsMetal(bool linearColorSpace, bool tierWantsHDRMode2);
    bool IsGLProgramTypeAccepted(int32_t type) const;
    // The format itself when it supports the use, else the first supporting one
    // along its alternatives (GraphicsFormat descriptors); 0 when none does.
    int32_t FindSupportedAlternativeFormat(int32_t format, int32_t use) const;
    bool SupportsCompute() const { return (shaderCaps & kShaderCapsCompute) != 0; }
    bool Supports2DArrayTextures() const { return (shaderCaps & kShaderCaps2DArray) != 0; }
    bool SupportsCubeArrayTextures() const { return (shaderCaps & kShaderCapsCubeArray) != 0; }
    // Empties the five description strings (when the main device is destroyed).
    void ClearDescriptionStrings();
};

GraphicsCaps& GetGraphicsCaps();

// The shader level (0-7) of a set of shader feature bits, and its number
// (20, 25, 30, 35, 40, 45, 46, 50) as scripts see it.
int32_t GetShaderLevelIndex(uint32_t features);
int32_t GetShaderLevel(uint32_t features);

// The finishing step after the device (of that renderer) has filled the record: the
// deferred-path flags from the memory and render-target limits, then the
// caps-initialised callbacks.
void FinalizeGraphicsCaps(int32_t renderer);
// Modules register here what they derive from the finished record (run each time).
CallbackArray<>& GraphicsCapsInitializedCallbacks();
// Why the device of that renderer cannot run the content (a project in linear
// colour space, an OpenGL ES or OpenGL version below the context level's); empty
// when it can.
core::string GetGraphicsRequirementMessage(int32_t renderer, bool linearColorSpace);
