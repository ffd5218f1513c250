#pragma once
// A GPU program made from one combined GLSL text holding every stage of a pass:
// the stage split and the per-context text edits, one linked GL program per
// runtime instancing array size, the parameter reflection of the linked program,
// and a CPU copy of every plain uniform so that only changed values reach GL.
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"

class ApiGLES;

enum GlslStageGLES : int32_t
{
    kGlslVertex = 0, kGlslFragment, kGlslGeometry, kGlslHull, kGlslDomain, kGlslStageCount,
};

// Text edits that adapt a stage to the context in hand; pure functions of the text.
namespace GlslSourceGLES
{
struct ContextFacts
{
    bool explicitUniformLocations = false;
    int32_t majorVersion = 3, minorVersion = 0;
    bool uniformBuffers = true;
    bool dynamicIndexing = true;
    bool vertexTextures = true;
    bool nvidia = false;
};

extern const char* const kStageNames[kGlslStageCount];
extern const char kInstancingMacro[];  // 35 characters

// Splits the combined text into the five stage texts (empty when absent).
void SplitStages(const std::string& source, std::string stages[kGlslStageCount]);
// The byte offsets of the instancing macro past its first two occurrences.
std::vector<uint64_t> FindInstancingOffsets(const std::string& text, bool* containsMacro);
// Writes the number, padded with spaces to 35 characters, at each offset.
void WriteInstancingSize(std::string& text, const std::vector<uint64_t>& offsets, int32_t size);
uint32_t ClipDistanceMask(const std::string& vertexText);
void RewriteVersion(std::string& text, const ContextFacts& facts);
void PatchStage(std::string& text, int32_t stage, const ContextFacts& facts, bool precisionRetry);
}

struct GlslProgramVariantGLES
{
    uint32_t key = 0;
    uint32_t program = 0;
    uint32_t uploadStamp = 0;
    std::vector<int32_t> locations;
    int32_t builtinLocations[GpuProgramParameters::kBuiltinMatrixSlotCount] = {-1, -1, -1, -1, -1, -1};
    uint64_t builtinKeys[GpuProgramParameters::kBuiltinMatrixSlotCount] = {};
};

class GlslGpuProgramGLES : public GpuProgram
{
public:
    GlslGpuProgramGLES(const uint8_t* source, size_t length, GpuProgramCreateParams& output);
    ~GlslGpuProgramGLES() override;

    // Selects the variant for the array size, binds when needed and uploads changed uniforms.
    void ApplyGpuProgram(uint32_t stamp, const GpuProgramParameters& parameters, int32_t instancingArraySize);
    // Stores the values of a parameter stream (plain values, then constant-buffer sections).
    void ApplyParameters(uint32_t stamp, const GpuProgramParameters& parameters, const uint8_t* stream, size_t streamSize,
        bool bindConstantBuffers);
    void SetName(const char* label);
    void UploadUniforms(uint32_t sinceStamp, const std::vector<ValueParameter>& values, const std::vector<int32_t>& locations);

    const GlslProgramVariantGLES* CurrentVariant() const
    {
        const uint32_t index = m_CurrentVariant & 0x7FFFFFFFu;
        return index < m_Variants.size() ? &m_Variants[index] : nullptr;
    }
    bool HasStage(int32_t stage) const { return stage >= 0 && stage < kGlslStageCount && m_StagePresent[stage]; }
    bool UsesTessellation() const { return m_StagePresent[kGlslHull] || m_StagePresent[kGlslDomain]; }
    int32_t GetGeometryInput() const { return m_GeometryInput; }
    int32_t GetPatchVertices() const { return m_PatchVertices; }
    uint32_t GetClipDistanceMask() const { return m_ClipDistanceMask; }
    size_t GetVariantCount() const { return m_Variants.size(); }
    uint32_t GetFlags() const { return m_Flags; }
    void MarkBound() { m_Flags |= 0x80000000u; }
    // The next draw binds the current variant again: another program may have been in use since.
    void RequestBind() { m_CurrentVariant |= 0x80000000u; }
    // Cache access for tests: the words of one plain parameter and its change stamp.
    const uint32_t* GetCachedWords(size_t parameter) const;
    uint32_t GetCachedStamp(size_t parameter) const;

private:
    struct CacheEntry
    {
        uint32_t name;
        uint32_t offset;
        uint32_t stamp;
    };

    bool Create(const std::string& source);
    bool CompileAndLink(const std::string texts[kGlslStageCount], uint32_t& program, uint32_t* channelMask);
    int32_t CompileProgram(const std::string texts[kGlslStageCount], uint32_t& program, uint32_t* channelMask, bool precisionRetry);
    bool BindAttributeLocations(const std::string& vertexText, uint32_t program, uint32_t* channelMask);
    bool SelectVariant(int32_t instancingArraySize);
    void BindCurrent();
    void BuildUniformCache(const std::vector<ValueParameter>& values);
    void WriteEntry(uint32_t stamp, const ValueParameter& parameter, size_t parameterIndex, uint32_t count, const uint8_t* data,
        int32_t constantBufferSlot);

    std::vector<GlslProgramVariantGLES> m_Variants;
    uint32_t m_CurrentVariant = 0x80000000u;
    std::string m_RetainedTexts[kGlslStageCount];
    std::vector<uint64_t> m_MacroOffsets[kGlslStageCount];
    std::string m_Label;
    bool m_StagePresent[kGlslStageCount] = {};
    int32_t m_GeometryInput = -1;
    int32_t m_PatchVertices = 0;
    std::vector<CacheEntry> m_CacheEntries;
    std::vector<uint32_t> m_CacheValues;
    uint32_t m_ClipDistanceMask = 0;
    uint32_t m_Flags = 0;
    std::string m_ShaderName;
    // The reflection's record of active-uniform indices, for further variants.
    std::vector<int32_t> m_ValueUniformIndices;
    std::vector<int32_t> m_SamplerUniformIndices;
    int32_t m_BuiltinUniformIndices[GpuProgramParameters::kBuiltinMatrixSlotCount] = {-1, -1, -1, -1, -1, -1};
    const GpuProgramParameters* m_Parameters = nullptr;
};

// Reflection of a linked program into the engine's parameter object.
namespace GpuProgramParamsGLES
{
struct UniformIndexRecord
{
    std::vector<int32_t> valueIndices;
    int32_t builtinIndices[GpuProgramParameters::kBuiltinMatrixSlotCount] = {-1, -1, -1, -1, -1, -1};
    std::vector<int32_t> samplerIndices;
};
void Build(ApiGLES& api, uint32_t program, GpuProgramParameters& parameters, dynamic_array<int32_t>* nameSet,
    UniformIndexRecord* record);
// Resolves the location (or block offset) in `program` of uniform `index` of `source`.
int32_t ResolveUniform(ApiGLES& api, uint32_t program, uint32_t source, int32_t index);
}

// The program factory of the OpenGL ES renderers.
GpuProgram* CreateGlslGpuProgramGLES(int32_t type, const dynamic_array<uint8_t>& source, GpuProgramCreateParams& params);
