/*
 * Turns one combined GLSL source into linked OpenGL programs and feeds them uniform and constant
 * buffer values. The source is split by stage, patched as text to suit the context, compiled and
 * linked; when it uses the instancing size macro, the stage texts are kept so that variants with
 * other array sizes can be built on demand. Values travel in two steps: ApplyParameters decodes a
 * byte stream into a CPU cache and the shared constant buffers, then ApplyGpuProgram picks and
 * binds a variant and uploads cached uniforms. Stamps on cache entries and variants decide what a
 * variant still has to receive.
 */
#include "Runtime/GfxDevice/opengles/GlslGpuProgramGLES.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GLSLUtilities.h"
#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/GfxDevice/opengles/DeviceStateGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/GraphicsCaps.h"

// --- Source edits ---------------------------------------------------------

namespace GlslSourceGLES
{
const char* const kStageNames[kGlslStageCount] = {"VERTEX", "FRAGMENT", "GEOMETRY", "HULL", "DOMAIN"};
const char kInstancingMacro[] = "SEDGE_RUNTIME_INSTANCING_ARRAY_SIZE";

namespace
{
std::string Trim(const std::string& text)
{
    const char* blanks = " \n\t";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Replaces the last character of the first occurrence of `line`.
void SetSwitch(std::string& text, const char* line, char value)
{
    // The edit swaps one character in place, so the text keeps its length. If the exact line is
    // absent, the text stays as it is.
    const size_t at = text.find(line);
    if (at != std::string::npos)
        text[at + std::strlen(line) - 1] = value;
}
}

// Pulls the stage blocks out one after another, each time from what the previous extraction left
// over. What remains at the end is the text shared by the stages. An empty result means that the
// stage is absent, which later code relies on.
void SplitStages(const std::string& source, std::string stages[kGlslStageCount])
{
    std::string rest = source;
    std::string blocks[kGlslStageCount];
    for (int s = 0; s < kGlslStageCount; ++s)
    {
        std::string remainder;
        blocks[s] = ExtractGLSLStageBlock(kStageNames[s], rest, &remainder);
        rest.swap(remainder);
    }
    for (int s = 0; s < kGlslStageCount; ++s)
    {
        std::string text = blocks[s];
        // The shared text goes only in front of a block of at least 3 characters. Otherwise a
        // missing stage would become non-empty and be compiled.
        if (text.size() >= 3)
            text = rest + text;
        stages[s] = Trim(text);
    }
}

// Returns the positions of the macro from its third occurrence on; the first two are left out and
// so are never overwritten with a number. containsMacro reports any occurrence, so a text with two
// hits gives true with an empty list.
std::vector<uint64_t> FindInstancingOffsets(const std::string& text, bool* containsMacro)
{
    std::vector<uint64_t> offsets;
    const size_t length = std::strlen(kInstancingMacro);
    size_t count = 0;
    for (size_t at = text.find(kInstancingMacro); at != std::string::npos; at = text.find(kInstancingMacro, at + length))
        if (++count > 2)
            offsets.push_back(at);
    if (containsMacro)
        *containsMacro = count > 0;
    return offsets;
}

// Overwrites each recorded macro with the number, padded with blanks to the macro's own length.
// Because the text length never changes, offsets found once in the unedited text stay valid for
// all of them and for later variants.
void WriteInstancingSize(std::string& text, const std::vector<uint64_t>& offsets, int32_t size)
{
    const size_t length = std::strlen(kInstancingMacro);
    char number[64];
    std::snprintf(number, sizeof(number), "%d", size);
    std::string padded(number);
    // The number has at most 11 characters, fewer than the macro, so this only ever pads and never
    // cuts digits off.
    padded.resize(length, ' ');
    for (uint64_t offset : offsets)
        if (offset + length <= text.size())
            text.replace(size_t(offset), length, padded);
}

// ORs together the decimal numbers that follow each occurrence of the name. Suffixes 1 and 4, for
// example, give the mask 5; an occurrence with no digits after it adds 0.
uint32_t ClipDistanceMask(const std::string& vertexText)
{
    static const char kName[] = "HLSLcc_ClipDistances_";
    uint32_t mask = 0;
    for (size_t at = vertexText.find(kName); at != std::string::npos; at = vertexText.find(kName, at + 1))
        mask |= uint32_t(std::atoi(vertexText.c_str() + at + sizeof(kName) - 1));
    return mask;
}

// Replaces the first two digits of the first #version directive with the context's version, so
// "#version 300 es" on a 3.1 context becomes "#version 310 es". Other directives starting with '#'
// are stepped over, and later #version lines are not touched.
void RewriteVersion(std::string& text, const ContextFacts& facts)
{
    for (size_t at = text.find('#'); at != std::string::npos; at = text.find('#', at + 1))
    {
        if (text.compare(at, 9, "#version ") != 0)
            continue;
        const size_t digits = at + 9;
        // Version 100 is kept as written, and a text that ends before two digits is left alone so
        // that the writes below stay in bounds.
        if (text.compare(digits, 3, "100") == 0 || digits + 2 > text.size())
            return;
        text[digits] = char('0' + facts.majorVersion);
        text[digits + 1] = char('0' + facts.minorVersion);
        return;
    }
}

// Adapts one stage's text to the context just before compilation. The version is raised only where
// explicit uniform locations are available; elsewhere the location switch is turned off and the
// version stays. Instancing sizes must already be written, because the erase in the vertex branch
// can shift offsets.
void PatchStage(std::string& text, int32_t stage, const ContextFacts& facts, bool precisionRetry)
{
    auto uniformBuffers = [&] {
        if (!facts.uniformBuffers)
            SetSwitch(text, "#define HLSLCC_ENABLE_UNIFORM_BUFFERS 1", '0');
    };
    auto locationsOrVersion = [&] {
        if (facts.explicitUniformLocations)
            RewriteVersion(text, facts);
        else
            SetSwitch(text, "#define SEDGE_SUPPORTS_UNIFORM_LOCATION 1", '0');
    };
    if (stage == kGlslVertex)
    {
        uniformBuffers();
        locationsOrVersion();
        if (!facts.vertexTextures && facts.nvidia)
        {
            const size_t external = text.find("GL_OES_EGL_image_external");
            if (external != std::string::npos)
            {
                const size_t extension = text.rfind("#extension", external);
                if (extension != std::string::npos)
                {
                    // The line break itself is kept, so the lines after the removed directive keep
                    // their numbers in compile messages.
                    const size_t end = text.find('\n', extension);
                    text.erase(extension, end == std::string::npos ? std::string::npos : end - extension);
                }
            }
        }
    }
    else if (stage == kGlslFragment)
    {
        uniformBuffers();
        locationsOrVersion();
        if (precisionRetry)
        {
            // Forces the guarded high precision branch on even where the driver does not define
            // the macro. The replacement is padded with blanks to cover the 33 characters it
            // overwrites.
            const size_t at = text.find("#ifdef GL_FRAGMENT_PRECISION_HIGH");
            if (at != std::string::npos)
                text.replace(at, 33, "#if 1                            ");
        }
        if (facts.dynamicIndexing)
            SetSwitch(text, "#define SEDGE_DYNAMIC_INDEX_ES2 0", '1');
    }
    else
    {
        if (facts.explicitUniformLocations)
            RewriteVersion(text, facts);
        else
            SetSwitch(text, "#define SEDGE_SUPPORTS_UNIFORM_LOCATION 1", '0');
        uniformBuffers();
    }
}
}

namespace
{
// Names come in pairs, two spellings for each vertex channel. The table order also sets the
// attribute locations, since BindAttributeLocations numbers the names it finds in this order.
const char* const kAttributeNames[30] = {"_glesVertex", "in_POSITION0", "_glesInternalTessPos", "in_INTERNALTESSPOS0",
    "_glesNormal", "in_NORMAL0", "_glesTANGENT", "in_TANGENT0", "_glesColor", "in_COLOR0", "_glesMultiTexCoord0",
    "in_TEXCOORD0", "_glesMultiTexCoord1", "in_TEXCOORD1", "_glesMultiTexCoord2", "in_TEXCOORD2", "_glesMultiTexCoord3",
    "in_TEXCOORD3", "_glesMultiTexCoord4", "in_TEXCOORD4", "_glesMultiTexCoord5", "in_TEXCOORD5", "_glesMultiTexCoord6",
    "in_TEXCOORD6", "_glesMultiTexCoord7", "in_TEXCOORD7", "_glesBLENDWEIGHTS", "in_BLENDWEIGHTS0", "_glesBLENDINDICES",
    "in_BLENDINDICES0"};
// Runs parallel to kAttributeNames: entry i is the channel bit for name i, so both tables must be
// changed together.
const int32_t kAttributeChannels[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// Maps a stage index, in the order of kStageNames, to the kind number that CreateShader is given.
const int32_t kStageKinds[kGlslStageCount] = {0, 4, 3, 1, 2};

void LogError(const char* message, uint32_t mode = kError)
{
    LogEntryData entry;
    entry.message = message;
    entry.file = "./Runtime/GfxDevice/opengles/GlslGpuProgramGLES";
    entry.mode = mode;
    PostLogEntry(entry);
}

GlslSourceGLES::ContextFacts CurrentFacts()
{
    GlslSourceGLES::ContextFacts facts;
    if (gApiGLES == nullptr)
        return facts;
    const GraphicsCapsGLES& caps = gApiGLES->GetCaps();
    facts.explicitUniformLocations = caps.hasExplicitUniformLocations;
    facts.majorVersion = caps.majorVersion;
    facts.minorVersion = caps.minorVersion;
    facts.uniformBuffers = caps.hasUniformBuffers;
    facts.dynamicIndexing = caps.hasDynamicIndexing;
    facts.vertexTextures = caps.hasVertexTextures;
    facts.nvidia = caps.isNvidia;
    return facts;
}

// Truncates toward zero and saturates, so -1.7 gives -1 and 3e9 gives 2147483520. That upper bound
// is the largest float below 2^31; a bound of 2^31 itself would overflow the cast. NaN and
// infinities give 0.
int32_t ConvertToInt(float f) { return std::isfinite(f) ? int32_t(std::trunc(std::clamp(f, -2147483648.0f, 2147483520.0f))) : 0; }
}

// --- Program --------------------------------------------------------------

GlslGpuProgramGLES::GlslGpuProgramGLES(const uint8_t* source, size_t length, GpuProgramCreateParams& output)
{
    implementationTag = kImplementationGLES;
    m_ShaderName = output.name ? output.name->c_str() : "<unknown>";
    if (length == 0 || source == nullptr)
        return;
    // Set before any work that can fail, so each early return below leaves the program marked as
    // unsupported. Only the last line of the constructor clears it.
    notSupported = true;
    channelMask = 0xFFFFFFFFu;
    const std::string text(reinterpret_cast<const char*>(source), length);
    if (gApiGLES == nullptr || !Create(text))
    {
        // Create can fail after linking, for example on an unsupported geometry input, so the
        // variant may already own a program that has to be released. An empty list then makes the
        // apply methods return at once.
        for (GlslProgramVariantGLES& v : m_Variants)
            if (gApiGLES)
                gApiGLES->DeleteProgram(v.program);
        m_Variants.clear();
        PrintConsole("Note: Creation of internal variant of shader '%s' failed.\n", m_ShaderName.c_str());
        return;
    }
    output.channelMask = int32_t(channelMask);
    GpuProgramParameters& parameters = output.parameters;
    m_Parameters = &parameters;
    GlslProgramVariantGLES& first = m_Variants[0];
    if (gDeviceStateGLES)
        gDeviceStateGLES->SetProgram(first.program, UsesTessellation(), m_PatchVertices, 0);
    else
        gApiGLES->UseProgram(first.program, UsesTessellation());
    // The record keeps uniform indices as they are in the first program. SelectVariant needs them
    // to find the same uniforms in programs linked later.
    GpuProgramParamsGLES::UniformIndexRecord record;
    GpuProgramParamsGLES::Build(*gApiGLES, first.program, parameters, output.usedPropertyNames, &record);
    m_ValueUniformIndices = record.valueIndices;
    m_SamplerUniformIndices = record.samplerIndices;
    std::copy(std::begin(record.builtinIndices), std::end(record.builtinIndices), m_BuiltinUniformIndices);
    BuildUniformCache(parameters.GetValues());
    // Locations are stored in the order of the value parameters, the same order as the cache
    // entries, because UploadUniforms walks both with one index.
    first.locations.clear();
    for (const ValueParameter& v : parameters.GetValues())
        first.locations.push_back(v.index);
    for (int k = 0; k < GpuProgramParameters::kBuiltinMatrixSlotCount; ++k)
    {
        first.builtinLocations[k] = parameters.GetBuiltinMatrix(k).bindIndex;
        first.builtinKeys[k] = parameters.GetBuiltinMatrix(k).cbKey;
    }
    // Buffers are registered here under name and size so that ApplyParameters can find them with
    // the same key.
    if (gDeviceStateGLES)
        for (const ConstantBufferParam& cb : parameters.GetConstantBuffers())
            gDeviceStateGLES->constantBuffers.FindOrCreate(ConstantBuffersGLES::MakeKey(cb.name, uint32_t(cb.size)), nullptr, 0);
    const int32_t units = gApiGLES->GetCaps().textureUnitCount;
    // The program stays linked and keeps its variant on this path; only the notSupported flag
    // tells the caller not to use it.
    if (int32_t(parameters.GetTextures().size()) > units)
    {
        PrintConsole("Warning: Shader '%s' exceeds the number of texture image units, marking as unsupported.\n", m_ShaderName.c_str());
        return;
    }
    notSupported = false;
}

GlslGpuProgramGLES::~GlslGpuProgramGLES()
{
    if (gApiGLES)
        for (GlslProgramVariantGLES& v : m_Variants)
            gApiGLES->DeleteProgram(v.program);
    // The shared device state must not keep pointers to this object once it is gone.
    if (gDeviceStateGLES && gDeviceStateGLES->program == this)
    {
        gDeviceStateGLES->program = nullptr;
        gDeviceStateGLES->programParameters = nullptr;
    }
}

// Builds the first variant and reads back the facts that depend on the linked program. Macro
// offsets are taken from the unedited texts, and the sizes are written into working copies, so the
// retained texts still contain the macro for SelectVariant.
bool GlslGpuProgramGLES::Create(const std::string& source)
{
    std::string texts[kGlslStageCount];
    GlslSourceGLES::SplitStages(source, texts);
    bool anyMacro = false;
    for (int s = 0; s < kGlslStageCount; ++s)
    {
        bool contains = false;
        m_MacroOffsets[s] = GlslSourceGLES::FindInstancingOffsets(texts[s], &contains);
        anyMacro = anyMacro || contains;
    }
    std::string working[kGlslStageCount];
    for (int s = 0; s < kGlslStageCount; ++s)
        working[s] = texts[s];
    if (anyMacro)
    {
        // Texts are retained only when some stage uses the macro. A non-empty retained vertex text
        // is therefore the later test for whether more variants can be built.
        for (int s = 0; s < kGlslStageCount; ++s)
        {
            m_RetainedTexts[s] = texts[s];
            GlslSourceGLES::WriteInstancingSize(working[s], m_MacroOffsets[s], gApiGLES->GetCaps().instancingArraySize);
        }
    }
    m_ClipDistanceMask = gApiGLES->GetCaps().hasClipDistance ? GlslSourceGLES::ClipDistanceMask(working[kGlslVertex]) : 0;
    m_Variants.emplace_back();
    uint32_t program = 0;
    if (!CompileAndLink(working, program, &channelMask))
        return false;
    m_Variants[0].program = program;
    // Index 0 with the top bit set. That bit means a bind is still pending, so the first
    // ApplyGpuProgram calls BindCurrent even if the variant does not change, and the clip distance
    // mask reaches the device state.
    m_CurrentVariant = 0x80000000u;
    for (int s = 0; s < kGlslStageCount; ++s)
        m_StagePresent[s] = !texts[s].empty();
    if (m_StagePresent[kGlslHull])
    {
        GLint vertices = 0;
        gApiGLES->glGetProgramiv(program, GL_TESS_CONTROL_OUTPUT_VERTICES, &vertices);
        m_PatchVertices = vertices;
    }
    if (m_StagePresent[kGlslGeometry])
    {
        GLint input = 0;
        gApiGLES->glGetProgramiv(program, GL_GEOMETRY_INPUT_TYPE, &input);
        switch (input)
        {
            case GL_POINTS: m_GeometryInput = 5; break;
            case GL_LINES: m_GeometryInput = 3; break;
            case GL_LINE_STRIP: m_GeometryInput = 4; break;
            case GL_TRIANGLES: m_GeometryInput = 0; break;
            case GL_TRIANGLE_STRIP: m_GeometryInput = 1; break;
            default:
                LogError("GLSL shader program has a geometry shader with unsupported primitive input type");
                return false;
        }
    }
    return true;
}

// Retries once with high fragment precision forced on, but only after a link failure on a context
// without high precision fragment support. Compile failures and unsupported stages would not be
// helped by it and fail directly.
bool GlslGpuProgramGLES::CompileAndLink(const std::string texts[kGlslStageCount], uint32_t& program, uint32_t* mask)
{
    int32_t result = CompileProgram(texts, program, mask, false);
    if (result == 2 && !gApiGLES->GetCaps().hasHighPrecisionFragment)
        result = CompileProgram(texts, program, mask, true);
    return result == 0;
}

// Returns 0 on success, 1 if a shader did not compile, 2 if linking failed and 3 if the context
// lacks geometry or tessellation support. The given texts are not modified; patches go into
// copies, so a retry starts from the same source.
int32_t GlslGpuProgramGLES::CompileProgram(const std::string texts[kGlslStageCount], uint32_t& program, uint32_t* mask,
    bool precisionRetry)
{
    ApiGLES& api = *gApiGLES;
    const GraphicsCapsGLES& caps = api.GetCaps();
    if ((!texts[kGlslGeometry].empty() && !caps.hasGeometryShaders)
        || ((!texts[kGlslHull].empty() || !texts[kGlslDomain].empty()) && !caps.hasTessellation))
        return 3;
    const GlslSourceGLES::ContextFacts facts = CurrentFacts();
    uint32_t shaders[kGlslStageCount] = {0, 0, 0, 0, 0};
    for (int s = 0; s < kGlslStageCount; ++s)
    {
        if (texts[s].empty())
            continue;
        if (s == kGlslVertex && !caps.hasVertexTextures
            && (texts[s].find("texture2D") != std::string::npos || texts[s].find("tex2D") != std::string::npos))
        {
            LogError("GLES20: vprog textures are used, but not supported.\n");
            continue;
        }
        std::string patched = texts[s];
        GlslSourceGLES::PatchStage(patched, s, facts, precisionRetry && s == kGlslFragment);
        shaders[s] = api.CreateShader(kStageKinds[s], patched.c_str());
    }
    bool compiled = true;
    // The check stands before the && so that it runs for each shader, even after an earlier one
    // has failed.
    for (uint32_t& shader : shaders)
        if (shader != 0)
            compiled = api.CheckShader(shader) && compiled;
    int32_t result = 1;
    if (compiled)
    {
        program = api.CreateGraphicsProgram(shaders[kGlslVertex], shaders[kGlslHull], shaders[kGlslDomain],
            shaders[kGlslGeometry], shaders[kGlslFragment]);
        // Attribute locations take effect only when a program is linked, so they have to be bound
        // before LinkProgram.
        BindAttributeLocations(texts[kGlslVertex], program, mask);
        api.LinkProgram(program);
        api.DetachShaders(program, shaders[kGlslVertex], shaders[kGlslHull], shaders[kGlslDomain], shaders[kGlslGeometry],
            shaders[kGlslFragment]);
        result = api.CheckProgram(program) ? 0 : 2;
        if (result != 0)
            program = 0;
    }
    // Runs on both the success and the failure path. The linked program no longer needs the shader
    // objects, which were detached above.
    for (uint32_t& shader : shaders)
        if (shader != 0)
            api.DeleteShader(shader);
    return result;
}

// Gives consecutive locations to the attribute names found in the vertex text and collects their
// channels. A text with _glesVertex, _glesNormal and _glesMultiTexCoord0 gets locations 0, 1 and 2
// and the mask 0x13, from bits 0, 1 and 4. When the limit is hit, the mask is not written and the
// caller's value stays.
bool GlslGpuProgramGLES::BindAttributeLocations(const std::string& vertexText, uint32_t program, uint32_t* mask)
{
    const int32_t limit = gApiGLES->GetCaps().maxVertexAttribs;
    uint32_t channels = 0;
    int32_t location = 0;
    for (int i = 0; i < 30; ++i)
    {
        if (vertexText.find(kAttributeNames[i]) == std::string::npos)
            continue;
        if (location >= limit)
        {
            const core::string message = FormatText("Shader uses too many vertex attributes for this platform (max is %i)", limit);
            LogError(message.c_str());
            return false;
        }
        gApiGLES->glBindAttribLocation(program, GLuint(location++), kAttributeNames[i]);
        channels |= 1u << kAttributeChannels[i];
    }
    if (mask)
        *mask = channels;
    return true;
}

void GlslGpuProgramGLES::BindCurrent()
{
    const GlslProgramVariantGLES* v = CurrentVariant();
    if (v == nullptr)
        return;
    if (gDeviceStateGLES)
        gDeviceStateGLES->SetProgram(v->program, UsesTessellation(), m_PatchVertices, m_ClipDistanceMask);
    else
        gApiGLES->UseProgram(v->program, UsesTessellation());
    // Clears the pending bit and keeps the index in the lower 31 bits.
    m_CurrentVariant &= 0x7FFFFFFFu;
}

// Makes the variant for the given array size current, building it if needed, and returns true only
// if the selection changed. Sizes of 0 or less share key 0. If the build fails or no texts were
// retained, the previous variant stays selected.
bool GlslGpuProgramGLES::SelectVariant(int32_t size)
{
    const uint32_t key = uint32_t(std::max(size, 0));
    const GlslProgramVariantGLES* current = CurrentVariant();
    if (current && current->key == key)
        return false;
    // Variants are kept sorted by key for this search. The one built by Create must stay at index
    // 0, since m_Variants[0] is used below as the reference for uniform lookups.
    auto it = std::lower_bound(m_Variants.begin(), m_Variants.end(), key,
        [](const GlslProgramVariantGLES& v, uint32_t k) { return v.key < k; });
    // The pending bit is carried over to the new index, so that changing variants does not lose a
    // bind that is still due.
    const uint32_t pending = m_CurrentVariant & 0x80000000u;
    if (it != m_Variants.end() && it->key == key)
    {
        m_CurrentVariant = uint32_t(it - m_Variants.begin()) | pending;
        return true;
    }
    if (m_RetainedTexts[kGlslVertex].empty() || key == 0)
        return false;
    std::string texts[kGlslStageCount];
    for (int s = 0; s < kGlslStageCount; ++s)
    {
        texts[s] = m_RetainedTexts[s];
        GlslSourceGLES::WriteInstancingSize(texts[s], m_MacroOffsets[s], int32_t(key));
    }
    uint32_t program = 0;
    // The channel mask was settled by the first build, so the one from this build is dropped.
    uint32_t discardMask = 0;
    if (!CompileAndLink(texts, program, &discardMask))
        return false;
    GlslProgramVariantGLES variant;
    variant.key = key;
    variant.program = program;
    const uint32_t source = m_Variants[0].program;
    // The new program has to be current before the sampler assignments below, because glUniform1i
    // acts on the program in use.
    if (gDeviceStateGLES)
        gDeviceStateGLES->SetProgram(program, UsesTessellation(), m_PatchVertices, m_ClipDistanceMask);
    // Unresolved entries are stored as -1 rather than skipped, which keeps the list aligned with
    // the value parameters. UploadUniforms passes over negative locations.
    for (int32_t index : m_ValueUniformIndices)
        variant.locations.push_back(index >= 0 ? GpuProgramParamsGLES::ResolveUniform(*gApiGLES, program, source, index) : -1);
    for (int k = 0; k < GpuProgramParameters::kBuiltinMatrixSlotCount; ++k)
    {
        variant.builtinKeys[k] = m_Variants[0].builtinKeys[k];
        const int32_t index = m_BuiltinUniformIndices[k];
        variant.builtinLocations[k] = index >= 0 ? GpuProgramParamsGLES::ResolveUniform(*gApiGLES, program, source, index) : -1;
    }
    // Sampler values belong to each program object, so a new variant needs its own. With explicit
    // uniform locations the value set is the location itself, otherwise the sampler's position in
    // the list.
    for (size_t k = 0; k < m_SamplerUniformIndices.size(); ++k)
    {
        const int32_t location = GpuProgramParamsGLES::ResolveUniform(*gApiGLES, program, source, m_SamplerUniformIndices[k]);
        if (location >= 0)
            gApiGLES->glUniform1i(location, gApiGLES->GetCaps().hasExplicitUniformLocations ? location : int32_t(k));
    }
    if (!m_Label.empty())
        gApiGLES->ObjectLabel(kGLLabelProgram, program, m_Label.c_str());
    // The position is taken before the insert, which can invalidate the iterator.
    const size_t position = size_t(it - m_Variants.begin());
    m_Variants.insert(m_Variants.begin() + position, std::move(variant));
    m_CurrentVariant = uint32_t(position) | pending;
    BindCurrent();
    return true;
}

// Binds first and uploads second, since the glUniform calls act on the bound program. Values
// cached by ApplyParameters reach GL only through this call, so they have to be cached beforehand
// to take effect in it.
void GlslGpuProgramGLES::ApplyGpuProgram(uint32_t stamp, const GpuProgramParameters& parameters, int32_t instancingArraySize)
{
    if (m_Variants.empty())
        return;
    const bool changed = SelectVariant(instancingArraySize);
    if (changed || (m_CurrentVariant & 0x80000000u))
        BindCurrent();
    GlslProgramVariantGLES& v = m_Variants[m_CurrentVariant & 0x7FFFFFFFu];
    // Each variant remembers its own last stamp. One that was not selected for a while therefore
    // catches up on everything cached since it was last applied.
    UploadUniforms(v.uploadStamp, parameters.GetValues(), v.locations);
    v.uploadStamp = stamp;
}

void GlslGpuProgramGLES::SetName(const char* label)
{
    // The label is kept only when further variants can be built; SelectVariant then puts it on the
    // new program.
    if (!m_RetainedTexts[kGlslVertex].empty())
        m_Label = label ? label : "";
    for (const GlslProgramVariantGLES& v : m_Variants)
        if (v.program != 0 && gApiGLES)
            gApiGLES->ObjectLabel(kGLLabelProgram, v.program, label);
}

// --- Uniform cache --------------------------------------------------------

void GlslGpuProgramGLES::BuildUniformCache(const std::vector<ValueParameter>& values)
{
    // Lays all value parameters out back to back, with offsets counted in 32-bit words. A float4
    // followed by a 4x4 matrix array of 2 gets offsets 0 and 4, and the next parameter starts at
    // 36. An array size of 0 counts as one element.
    m_CacheEntries.clear();
    uint32_t offset = 0;
    for (const ValueParameter& v : values)
    {
        m_CacheEntries.push_back(CacheEntry {uint32_t(v.name), offset, 0});
        offset += uint32_t(std::max(v.arraySize, 1)) * v.rows * v.cols;
    }
    // Filled with the bit pattern of a NaN, so that a first write of ordinary values, zeros
    // included, differs from the cache and gets a stamp.
    m_CacheValues.assign(offset, 0x7FC00000u);
}

// The pointer leads into the cache vector, so it is valid only until the cache is rebuilt. An
// index out of range gives null.
const uint32_t* GlslGpuProgramGLES::GetCachedWords(size_t parameter) const
{
    return parameter < m_CacheEntries.size() ? m_CacheValues.data() + m_CacheEntries[parameter].offset : nullptr;
}

uint32_t GlslGpuProgramGLES::GetCachedStamp(size_t parameter) const
{
    return parameter < m_CacheEntries.size() ? m_CacheEntries[parameter].stamp : 0;
}

// Converts one parameter from the stream into packed words and stores them. A slot of 0 or more
// sends them to that constant buffer; a negative slot sends them to the uniform cache, where stamp
// and parameterIndex are used.
void GlslGpuProgramGLES::WriteEntry(uint32_t stamp, const ValueParameter& p, size_t parameterIndex, uint32_t count,
    const uint8_t* data, int32_t slot)
{
    const bool integer = p.type != kShaderParamFloat;
    const uint32_t declared = uint32_t(std::max(p.arraySize, 1));
    // Cached uniforms are cut to the declared array size, because a longer write would run into
    // the next parameter's words.
    const uint32_t elements = slot < 0 ? std::min(count, declared) : count;
    if (elements == 0)
        return;
    uint32_t words[1024];
    uint32_t wordCount = 0;
    auto put = [&](const float* f, uint32_t n) {
        for (uint32_t i = 0; i < n && wordCount < 1024; ++i)
        {
            if (integer)
            {
                // The stream carries integer parameters as floats, so they are converted here and
                // their integer bits stored. UploadUniforms can then reinterpret the words without
                // converting.
                const int32_t value = ConvertToInt(f[i]);
                std::memcpy(&words[wordCount++], &value, 4);
            }
            else
                std::memcpy(&words[wordCount++], &f[i], 4);
        }
    };
    const uint32_t stride = p.ElementSize() / 4;
    // Keeps the elements within the 1024-word buffer: with a stride of 16 words at most 64 are
    // taken, with a stride of 4 at most 256.
    const uint32_t maxElements = std::min<uint32_t>(elements, 1024 / std::max<uint32_t>(stride, 1));
    for (uint32_t e = 0; e < maxElements; ++e)
    {
        float element[16];
        std::memcpy(element, data + size_t(e) * stride * 4, stride * 4);
        if (p.isMatrix)
        {
            if (p.rows == 3 && p.cols == 3)
            {
                // The source holds each group of three in four floats; elements 3 and 7 are
                // padding and are dropped to get nine packed values.
                const float m3[9] = {element[0], element[1], element[2], element[4], element[5], element[6], element[8],
                    element[9], element[10]};
                put(m3, 9);
            }
            else if (p.rows == 4 && p.cols == 4)
                put(element, 16);
            else
                return;
        }
        else
            put(element, p.cols);
    }
    if (slot >= 0)
    {
        // Constant buffers: scalars and vectors of arrays take a 16-byte stride.
        if (gDeviceStateGLES == nullptr)
            return;
        ConstantBuffersGLES& buffers = gDeviceStateGLES->constantBuffers;
        if (p.isMatrix || maxElements == 1)
            buffers.Update(slot, uint32_t(p.index), words, wordCount * 4);
        else
        {
            // Two float3 elements (1,2,3) and (4,5,6) become 1,2,3,0,4,5,6,0, which is 32 bytes
            // with the second element at byte 16.
            std::vector<uint32_t> padded(size_t(maxElements) * 4, 0);
            const uint32_t per = p.cols;
            for (uint32_t e = 0; e < maxElements; ++e)
                std::memcpy(&padded[size_t(e) * 4], &words[size_t(e) * per], per * 4);
            buffers.Update(slot, uint32_t(p.index), padded.data(), uint32_t(padded.size() * 4));
        }
        return;
    }
    CacheEntry& entry = m_CacheEntries[parameterIndex];
    uint32_t* stored = m_CacheValues.data() + entry.offset;
    // An unchanged value of up to 16 words keeps its old stamp and is not uploaded again to
    // variants that have it. Longer values are stored and stamped without a comparison. Comparing
    // bits also makes equal NaN patterns count as unchanged.
    if (wordCount <= 16 && std::memcmp(stored, words, wordCount * 4) == 0)
        return;
    entry.stamp = stamp;
    std::memcpy(stored, words, wordCount * 4);
}

// Reads the stream strictly in order: value parameters, then the members of each constant buffer,
// then the resources. It stops at the first part that cannot be read, and what was written before
// that point stays in place.
void GlslGpuProgramGLES::ApplyParameters(uint32_t stamp, const GpuProgramParameters& parameters, const uint8_t* stream,
    size_t streamSize, bool bindConstantBuffers)
{
    if (m_Variants.empty() || stream == nullptr)
        return;
    ParameterStreamReader reader {stream, stream + streamSize};
    const std::vector<ValueParameter>& values = parameters.GetValues();
    if (!reader.ReadValues(values, [&](uint32_t entry, uint32_t count, const uint8_t* data) {
            if (entry < m_CacheEntries.size())
                WriteEntry(stamp, values[entry], entry, count, data, -1);
        }))
        return;
    for (const ConstantBufferParam& cb : parameters.GetConstantBuffers())
    {
        int32_t slot = -1;
        if (gDeviceStateGLES)
        {
            slot = gDeviceStateGLES->constantBuffers.Find(ConstantBuffersGLES::MakeKey(cb.name, uint32_t(cb.size)));
            if (bindConstantBuffers)
                gDeviceStateGLES->constantBuffers.SetBindingPoint(slot, cb.bindIndex);
        }
        // Members are read even when no buffer was found, and the callback then drops them.
        // Skipping the read would leave the reader at the wrong position for the next buffer and
        // the resources.
        if (!reader.ReadValues(cb.members, [&](uint32_t entry, uint32_t count, const uint8_t* data) {
                if (slot >= 0)
                    WriteEntry(stamp, cb.members[entry], entry, count, data, slot);
            }))
            return;
    }
    // The device receives whatever the reader has not consumed, so this has to come after all the
    // value reads.
    if (GfxDeviceGLES* device = GetGfxDeviceGLES())
        device->ApplyStreamResources(parameters, reader.position, size_t(reader.end - reader.position));
}

// Sends cached values to the program in use, choosing the GL call by shape and type. Parameters
// that are not 4x4, 3x3 or a single row of 1 to 4 columns are passed over.
void GlslGpuProgramGLES::UploadUniforms(uint32_t since, const std::vector<ValueParameter>& values, const std::vector<int32_t>& locations)
{
    ApiGLES& api = *gApiGLES;
    for (size_t i = 0; i < values.size() && i < m_CacheEntries.size() && i < locations.size(); ++i)
    {
        const CacheEntry& entry = m_CacheEntries[i];
        const int32_t location = locations[i];
        // Stamp 0 marks a value that was never written. With since at 5, entries stamped 5 and 7
        // are sent and one stamped 4 is not; the equal case covers values written under the same
        // stamp after the last upload.
        if (entry.stamp < since || entry.stamp == 0 || location < 0)
            continue;
        const ValueParameter& p = values[i];
        const GLsizei count = GLsizei(std::max(p.arraySize, 1));
        const uint32_t* data = m_CacheValues.data() + entry.offset;
        const float* f = reinterpret_cast<const float*>(data);
        const GLint* n = reinterpret_cast<const GLint*>(data);
        const GLuint* u = reinterpret_cast<const GLuint*>(data);
        if (p.rows == 4 && p.cols == 4)
        {
            // A matrix declared as vectors in the shader needs the vector call with one vector per
            // row of four floats, so an array of 2 matrices is sent as 8 vectors.
            if (p.uploadAsVectors)
                api.glUniform4fv(location, count * 4, f);
            else
                api.glUniformMatrix4fv(location, count, GL_FALSE, f);
        }
        else if (p.rows == 3 && p.cols == 3)
        {
            if (p.uploadAsVectors)
                api.glUniform3fv(location, count * 3, f);
            else
                api.glUniformMatrix3fv(location, count, GL_FALSE, f);
        }
        else if (p.rows == 1 && p.cols >= 1 && p.cols <= 4)
        {
            if (p.type == kShaderParamFloat)
            {
                switch (p.cols)
                {
                    case 1: api.glUniform1fv(location, count, f); break;
                    case 2: api.glUniform2fv(location, count, f); break;
                    case 3: api.glUniform3fv(location, count, f); break;
                    default: api.glUniform4fv(location, count, f); break;
                }
            }
            else if (p.type == kShaderParamUInt)
            {
                switch (p.cols)
                {
                    case 1: api.glUniform1uiv(location, count, u); break;
                    case 2: api.glUniform2uiv(location, count, u); break;
                    case 3: api.glUniform3uiv(location, count, u); break;
                    default: api.glUniform4uiv(location, count, u); break;
                }
            }
            else
            {
                switch (p.cols)
                {
                    case 1: api.glUniform1iv(location, count, n); break;
                    case 2: api.glUniform2iv(location, count, n); break;
                    case 3: api.glUniform3iv(location, count, n); break;
                    default: api.glUniform4iv(location, count, n); break;
                }
            }
        }
    }
}

// Returns null for a type outside 2 to 8 or one the context does not accept. A source that fails
// to compile or link still yields an object, so callers have to look at notSupported as well as at
// the pointer.
GpuProgram* CreateGlslGpuProgramGLES(int32_t type, const dynamic_array<uint8_t>& source, GpuProgramCreateParams& params)
{
    if (type < 2 || type > 8 || !GetGraphicsCaps().IsGLProgramTypeAccepted(type))
        return nullptr;
    return SEDGE_NEW(GlslGpuProgramGLES, kMemShader)(source.data(), source.size(), params);
}
