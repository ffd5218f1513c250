#pragma once
// The runtime form of a shader: its subshaders in preference order, their
// passes with render state and compiled variants, the default property sheet,
// and what the analysis after building found (active subshader, queue).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Shaders/Keywords/ShaderKeywordSet.h"
#include "Runtime/Shaders/SerializedShader.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinPerDraw.h"
#include "Runtime/Shaders/ShaderImpl/ShaderGpuProgram.h"
#include "Runtime/Shaders/ShaderImpl/ShaderTags.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/SharedMaterialData.h"

class GfxThreadableDevice;
class GpuProgram;
class Shader;
struct ShaderKeywordSpace;

// One compiled variant of one stage.
// What the batcher binds for one subprogram, written by the shader's batcher analysis.
struct SubProgramBatcherData
{
    enum { kBuiltinTextureCount = 8 };
    struct MaterialTextureBinding
    {
        int32_t index;  // into the shader's material texture table
        int32_t bindPoint;
        int32_t samplerBindPoint;
    };
    // Per built-in texture slot (lightmaps, probes, reflection cubes, shadow mask): bind point, sampler bind point.
    int32_t builtinTextures[kBuiltinTextureCount][2] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1},
        {-1, -1}, {-1, -1}};
    int32_t builtinTextureCount = 0;
    std::vector<MaterialTextureBinding> materialTextures;
    int32_t perMaterialBindPoint = -1;
    int32_t perDrawBindPoint = -1;
    int32_t instancingBindPoint = -1;
    uint32_t instancingFlags = 0;
    int32_t instancingExtra = 0;
};

struct ShaderSubProgram
{
    SubProgramBatcherData batcher;
    ShaderKeywordSet keywords;
    int32_t gpuProgramType = 0;
    int32_t hardwareTier = 3;
    uint32_t requirements = 0;
    // The device program of its blob entry (null when it has none); stages built
    // from one entry share it.
    std::shared_ptr<ShaderGpuProgram> program;
    size_t CodeSize() const { return program ? program->GetCode().size() : 0; }
};

// A pass's render state with every value resolved, as the device takes it.
struct ResolvedPassState
{
    GfxBlendState blend;
    GfxDepthState depth;
    GfxRasterState raster;
    GfxStencilState stencil;
    int32_t stencilRef = 0;
};

// One material state key's resolved states and the device objects made from
// them (made on first use on a device, owned by the device).
struct DeviceStateSet
{
    uint32_t key = 0;
    ResolvedPassState values;
    const void* device = nullptr;
    // The device's serial: a later device made at the same address makes its own objects.
    uint64_t deviceSerial = 0;
    const DeviceBlendState* blend = nullptr;
    const DeviceDepthState* depth = nullptr;
    const DeviceRasterState* raster = nullptr;
    const DeviceStencilState* stencil = nullptr;
};

struct ShaderKeywordSetHash
{
    size_t operator()(const ShaderKeywordSet& set) const
    {
        uint64_t h = 0x8F37154Bu;
        for (int w = 0; w < ShaderKeywordSet::kWordCount; ++w)
            h = (h ^ set.words[w]) * 0x100000001B3ull;
        return size_t(h ^ (h >> 29));
    }
};

struct ShaderProgram
{
    std::vector<ShaderSubProgram> variants;
    // Requested keyword set to the variant chosen for it; cleared when variants are removed.
    std::unordered_map<ShaderKeywordSet, int32_t, ShaderKeywordSetHash> variantCache;
    // The cache's last answer (-1: none), for a pass applied again with the same keywords.
    ShaderKeywordSet lastKeywords;
    int32_t lastVariant = -1;
    // Keyword sets whose variants do not work on this device.
    std::vector<ShaderKeywordSet> failedKeywords;
    bool IsEmpty() const { return variants.empty(); }
};

struct ShaderPass
{
    core::string name;
    int32_t type = kSerializedPassNormal;
    ShaderTagMap tags;
    SerializedShaderState state;
    int32_t grabTextureName = -1;
    int32_t lightModeIndex = 0;
    ShaderProgram programs[kProgramSlotCount];
    // Property ids the pass's programs read; sorted, so lookups can bisect.
    std::vector<int32_t> usedProperties;
    bool hasInstancingVariant = false;
    bool hasProceduralInstancingVariant = false;
    // Set when a stage lost its last variant on this device: the pass draws nothing.
    bool hasUnsupportedProgram = false;
    // Bit 0: "REQUIREOPTIONS" asks for "SOFTVEGETATION"; bit 1: "PASSFLAGS" has "ONLYDIRECTIONAL".
    int32_t passFlags = 0;
    // Every stage's failed keyword sets, merged.
    std::vector<ShaderKeywordSet> failedKeywordSets;
    // Some render-state value names a property the shader does not declare: its
    // states are resolved on every application instead of kept per key.
    bool usesUndeclaredProperty = false;
    // Device states per material state key; entry 0 (key 0) resolved against the
    // global values when the runtime form is built. Entries are never removed.
    std::vector<DeviceStateSet> deviceStates;
    // The last application's choice, taken over by the next one with the same
    // keywords on the same device while no device program was released since:
    // each slot's variant, what the device is handed for them and the state set
    // of its key. It points into this pass's own lists: a copied or moved pass
    // starts without one; dropped when variants are removed, the set when a set is added.
    struct LastApplication
    {
        LastApplication() = default;
        LastApplication(const LastApplication&) noexcept {}
        LastApplication& operator=(const LastApplication&) noexcept
        {
            valid = false;
            stateSet = nullptr;
            return *this;
        }
        bool valid = false;
        const void* device = nullptr;
        uint64_t deviceSerial = 0;
        uint64_t programReleases = 0;
        ShaderKeywordSet keywords;
        const ShaderSubProgram* variants[kProgramSlotCount] = {};
        GfxThreadableDevice* threadable = nullptr;
        const GpuProgram* programs[kShaderTypeCount] = {};
        const GpuProgramParameters* params[kShaderTypeCount] = {};
        // Stages whose parameter values are prepared, in order (threadable devices),
        // per stage the prepared entry whose stream it reads (-1 none), and the
        // stages up to the last with a stream.
        int8_t prepared[kShaderTypeCount] = {};
        int8_t streamOf[kShaderTypeCount] = {};
        uint8_t preparedCount = 0;
        uint8_t stageCount = 0;
        int32_t channelMask = -1;
        uint32_t stateKey = 0;
        DeviceStateSet* stateSet = nullptr;
    } lastApplication;

    bool UsesProperty(int32_t id) const;
};

struct SubShader
{
    std::vector<ShaderPass> passes;
    // Entry v-1: the first pass whose "LIGHTMODE" value has tag id v, -1 none.
    std::vector<int16_t> passByLightMode;
    ShaderTagMap tags;
    int32_t lod = 0;
    int32_t renderQueue = -1;
    int32_t shadowCasterPassIndex = -1;
    bool castsShadows = true;
    bool isFromFallback = false;
    // Render paths the passes serve (bits of RenderPath) and the lighting they bring.
    int32_t renderPathMask = 0;
    bool hasForwardAddPass = false;
    bool forwardBaseOnlyDirectional = false;
    bool forwardAddShadows = false;
    bool hasLitPath = false;
    // Where the built-in per-draw groups lie in the programs' "SedgePerDraw"
    // buffer; reset when the buffer's layout is one the batcher cannot fill.
    PerDrawLayout perDrawLayout;
    // The checker's code for that buffer (0 acceptable) and the name it blamed.
    int32_t perDrawError = 0;
    core::string perDrawErrorName;
    // Whether the batcher can draw the subshader (0) or why not (see BatcherCompatibilityCode).
    int32_t batcherCompatibilityCode = 1;
    core::string batcherCompatibilityDetail;
};

// Why the batcher cannot draw a subshader; 0 when it can.
enum BatcherCompatibilityCode
{
    kBatcherCompatible = 0,
    kBatcherNoSubPrograms = 1,
    kBatcherBuiltinOutsidePerDraw = 9,
    kBatcherPropertyOutsidePerMaterial = 10,
    kBatcherPropertyAsBuffer = 11,
    kBatcherBuiltinTexturesInSeveralStages = 12,
    kBatcherPerMaterialSizeDiffers = 15,
    kBatcherPerMaterialKindMismatch = 16,
    kBatcherPerMaterialUndeclared = 19,
};

// The instancing flags of a constant buffer: 0 for any buffer other than
// "SedgeInstancing_PerDraw0"; for it, one bit per known matrix array of its one
// structure (bit 31 for anything else). extra receives the structure's count.
uint32_t InstancingCBFlags(const ConstantBufferParam& buffer, int32_t& extra);

// Drops the passes the device cannot draw (a stage without variants, a blend the
// device lacks) with the passes of their light modes; false, with the console's
// lines, when the subshader has nothing left to draw or loses a basic pass.
bool RemoveUnsupportedPasses(SubShader& sub, const char* shaderName);

// Fills passByLightMode; a pass whose light mode has no id gets a warning.
void BuildPassByLightMode(SubShader& sub);
// The pass for a "LIGHTMODE" value id, or -1.
int FindPassByLightMode(const SubShader& sub, int32_t valueID);

// Checks every program's "SedgePerDraw" buffer of the subshader and stores the layout.
void AnalysePerDrawLayout(SubShader& sub);

enum RenderPath
{
    kRenderPathVertexLit = 0, kRenderPathVertexLitLightmaps = 1, kRenderPathForward = 2, kRenderPathLegacyDeferred = 3,
    kRenderPathDeferred = 4, kRenderPathMotionVectors = 5, kRenderPathCount = 6,
};

class ShaderImpl
{
public:
    explicit ShaderImpl(MemLabelId label = kMemShader);
    ~ShaderImpl();
    ShaderImpl(const ShaderImpl&) = delete;
    ShaderImpl& operator=(const ShaderImpl&) = delete;

    std::vector<SubShader> subShaders;
    // Taken out by a support check; kept until the runtime form is destroyed.
    std::vector<SubShader> removedSubShaders;
    int32_t activeSubShaderIndex = 0;
    // Property ids any pass's render-state values name (the material state key hashes them).
    std::vector<int32_t> stateProperties;
    // Bit (id & 63) of every property id the state key or a shadow caster's
    // constant hash reads: a property whose bit is clear changes neither hash.
    uint64_t hashedPropertyBits = 0;
    // The subshader serving each render path, -1 none.
    int32_t pathSubShader[kRenderPathCount] = {-1, -1, -1, -1, -1, -1};
    bool hasLitPath = false;
    bool ignoreProjector = false;
    // 0 no, 1 always, 2 while LOD-fading.
    int32_t disableBatching = 0;
    int32_t renderQueue = 2000;
    int32_t maximumLOD = -1;
    ShaderPropertySheet* defaultProperties; // shared, reference counted
    core::string name;
    core::string customEditorName;
    core::string fallbackName;
    std::vector<std::pair<core::string, core::string>> dependencies;

    // Active subshader and render queue, after building.
    void AnalyseSubShaders();
    // Moves the subshaders the device cannot draw into removedSubShaders, then
    // chooses the active subshader again.
    void RemoveUnsupportedSubShaders();
    // Value id of the tag: from the active subshader, or the first that has it; 0 when absent.
    int32_t GetTag(int32_t tagID, bool activeOnly) const;
    int32_t GetRenderQueue(int subShaderIndex) const;
    int FindSubShaderWithTag(int32_t tagID, int32_t valueID) const;
    // A private copy of the defaults.
    ShaderPropertySheet* CreatePropertySheetCopy(MemLabelId label) const;
    // A readable description (subshaders, passes, variants) for logs and tests.
    std::string Describe() const;
    // Every pass gets device states for the key, resolved against the two sheets.
    void AddDeviceStateSets(uint32_t key, const ShaderPropertySheet* material, const ShaderPropertySheet* global);
};

// "Geometry+1" and the like; false for text that names no queue.
bool ParseRenderQueue(const char* text, int32_t& queue);

// Fills a sheet with the declared properties and their defaults.
void BuildDefaultPropertySheet(const SerializedProperties& properties, ShaderPropertySheet& sheet);

// Finds another shader's runtime form by name, for fallbacks, dependencies and
// pass references; null when not found or without a usable form. found tells which.
typedef std::function<const ShaderImpl*(const char* name, bool& found)> ShaderImplLookup;

// Builds the runtime form; null (after printing why) when no subshader is usable.
// slice is the shader's decompressed program data (may be empty); keywords the
// shader's keyword space, which resolves the keyword names of program entries;
// lookup (may be empty) resolves pass references, the fallback and dependencies.
ShaderImpl* BuildShaderImplOrNull(const SerializedShader& parsed, const dynamic_array<uint8_t>& slice,
    const char* shaderName, const ShaderKeywordSpace& keywords, const ShaderImplLookup& lookup = ShaderImplLookup());
