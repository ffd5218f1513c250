/*
 * Turns a parsed shader into the run-time ShaderImpl and derives what rendering asks of it.
 * BuildShaderImplOrNull fills the default properties, builds passes and variants, appends the
 * fallback's subshaders and finishes with AnalyseSubShaders, which picks a subshader per render
 * path along with queue, shadow and batching data. A subshader with an unusable pass is dropped
 * whole, and a shader left with none yields null. RemoveUnsupportedSubShaders filters again by
 * device support and repeats the analysis, because the derived data are indexes into the lists it
 * shortens.
 */
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderImpl/ShaderPassApply.h"
#include "Runtime/Shaders/GpuPrograms/GpuProgramManager.h"
#include "Runtime/Shaders/Keywords/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"

// Bisects, so it relies on BuildPass having sorted the list.
bool ShaderPass::UsesProperty(int32_t id) const
{
    return std::binary_search(usedProperties.begin(), usedProperties.end(), id);
}

ShaderImpl::ShaderImpl(MemLabelId label) : defaultProperties(SEDGE_NEW(ShaderPropertySheet, label)(label))
{
}

ShaderImpl::~ShaderImpl()
{
    if (defaultProperties != nullptr)
        defaultProperties->Release();
}

namespace
{
struct QueueName
{
    const char* name;
    int32_t value;
};
// Upper case, as ParseRenderQueue compares against upper-cased text.
const QueueName kQueueNames[] = {
    {"BACKGROUND", 1000}, {"GEOMETRY", 2000}, {"ALPHATEST", 2450}, {"TRANSPARENT", 3000}, {"OVERLAY", 4000}};

// Returns 0 for a missing tag, so callers treat 0 as "not set".
int32_t FindTag(const ShaderTagMap& tags, int32_t tagID)
{
    auto found = tags.find(tagID);
    return found == tags.end() ? 0 : found->second;
}
}

// Reads a queue name in any case with an optional signed offset: "Transparent+100" gives 3100 and
// "Geometry-10" gives 1990. On failure, null and empty text included, queue is left untouched.
bool ParseRenderQueue(const char* text, int32_t& queue)
{
    std::string upper(text ? text : "");
    for (char& c : upper)
        c = char(std::toupper((unsigned char)c));
    for (const QueueName& q : kQueueNames)
    {
        const size_t length = std::strlen(q.name);
        // The comparison stops at the end of the text, so text shorter than the name simply does
        // not match.
        if (upper.compare(0, length, q.name) != 0)
            continue;
        if (upper.size() == length)
        {
            queue = q.value;
            return true;
        }
        const char* rest = upper.c_str() + length;
        char* end = nullptr;
        const long offset = std::strtol(rest, &end, 10);
        // The offset must have at least one digit, and half the int range leaves room to add the
        // queue's base without overflow.
        if (end != rest && offset > INT_MIN / 2 && offset < INT_MAX / 2)
        {
            queue = q.value + int32_t(offset);
            return true;
        }
    }
    return false;
}

namespace
{
// The render path bit each light mode contributes, -1 none.
const int8_t kLightModeRenderPath[ShaderTags::kLightModeCount] = {-1, 0, 1, 1, 2, 2, 3, 3, -1, -1, 4, -1, 5, -1, -1};
const int kShadowKeywords[3] = {5, 6, 7}; // SHADOWS_DEPTH, SHADOWS_SCREEN, SHADOWS_CUBE

// Declared early because AnalyseRenderPaths needs it before its definition further down.
bool TagHasWord(const ShaderTagMap& tags, int32_t tag, const char* word);

bool UsesShadowKeywords(const ShaderPass& pass)
{
    for (const ShaderProgram& program : pass.programs)
        for (const ShaderSubProgram& variant : program.variants)
            for (int k : kShadowKeywords)
                if (variant.keywords.IsEnabled(k))
                    return true;
    return false;
}

// Maps the light mode of each pass to a render path bit through the table: mode 4 gives path 2, so
// bit value 4, and mode 7 gives path 3, so bit value 8.
void AnalyseRenderPaths(SubShader& sub)
{
    sub.renderPathMask = 0;
    sub.forwardAddShadows = false;
    sub.hasLitPath = false;
    bool alwaysPass = false;
    for (ShaderPass& pass : sub.passes)
    {
        // Bit 1 and bit 2 are independent; bit 2 is read again below for passes of mode 4.
        pass.passFlags = (TagHasWord(pass.tags, ShaderTags::kRequireOptions, "SOFTVEGETATION") ? 1 : 0) |
            (TagHasWord(pass.tags, ShaderTags::kPassFlags, "ONLYDIRECTIONAL") ? 2 : 0);
        const int mode = pass.lightModeIndex;
        if (mode >= 0 && mode < ShaderTags::kLightModeCount && kLightModeRenderPath[mode] >= 0)
            sub.renderPathMask |= 1 << kLightModeRenderPath[mode];
        // 0xD selects paths 0, 2 and 3, so a subshader with only path 1, 4 or 5 does not count as
        // lit.
        sub.hasLitPath = sub.hasLitPath || (sub.renderPathMask & 0xD) != 0;
        if (mode == 0)
            alwaysPass = true;
        else if (mode == 4 && (pass.passFlags & 2))
            sub.forwardBaseOnlyDirectional = true;
        else if (mode == 5)
        {
            sub.hasForwardAddPass = true;
            if (UsesShadowKeywords(pass) || FindTag(pass.tags, ShaderTags::kShadowSupport) != 0)
                sub.forwardAddShadows = true;
        }
    }
    // When no pass gave a path but one has mode 0, the subshader serves paths 0 and 2 (5 = 1 + 4).
    // This comes after the lit test, so such a subshader is still not lit.
    if (sub.renderPathMask == 0 && alwaysPass)
        sub.renderPathMask = 5;
}
}

// Derives everything that depends on the list of subshaders and passes. Run it again after any
// change to either, since it stores indexes into both.
void ShaderImpl::AnalyseSubShaders()
{
    hasLitPath = false;
    stateProperties.clear();
    hashedPropertyBits = 0;
    for (SubShader& sub : subShaders)
    {
        for (const ShaderPass& pass : sub.passes)
            CollectStateProperties(pass.state, stateProperties);
        AnalyseRenderPaths(sub);
        hasLitPath = hasLitPath || sub.hasLitPath;
        // The first pass tagged as shadow caster wins; -1 means there is none.
        sub.shadowCasterPassIndex = -1;
        for (size_t i = 0; i < sub.passes.size(); ++i)
            if (FindTag(sub.passes[i].tags, ShaderTags::kLightMode) == ShaderTags::kShadowCaster)
            {
                sub.shadowCasterPassIndex = int32_t(i);
                break;
            }
        // Each id sets one of 64 bits by its low six bits: ids 6 and 70 both set bit 6. A clear
        // bit proves that a property is not among those collected, while a set bit only says that
        // it may be.
        if (sub.shadowCasterPassIndex >= 0)
            for (int32_t id : sub.passes[size_t(sub.shadowCasterPassIndex)].usedProperties)
                hashedPropertyBits |= uint64_t(1) << (uint32_t(id) & 63);
        sub.castsShadows = FindTag(sub.tags, ShaderTags::kForceNoShadowCasting) != ShaderTags::kTrue;
        sub.renderQueue = -1;
        // -1 stands for "no queue of its own"; an unknown queue name is logged and treated the
        // same way.
        if (int32_t queueTag = FindTag(sub.tags, ShaderTags::kQueue))
        {
            const std::string text = ShaderTags::GetTagName(queueTag);
            if (!ParseRenderQueue(text.c_str(), sub.renderQueue))
            {
                sub.renderQueue = -1;
                ErrorString(FormatText("Shader %s uses undefined Queue: '%s'", name.c_str(), text.c_str()));
            }
        }
    }
    for (int32_t id : stateProperties)
        hashedPropertyBits |= uint64_t(1) << (uint32_t(id) & 63);

    // -1 means no limit on the level of detail.
    const int32_t maxLOD = maximumLOD == -1 ? INT_MAX : maximumLOD;
    activeSubShaderIndex = -1;
    // Each path takes the first eligible subshader that serves it. The loop after this one then
    // withdraws some: if path 0 uses subshader 0 and path 2 uses subshader 1, path 2 goes back to
    // -1, so that a later subshader does not take over from an earlier one.
    for (int path = 0; path < kRenderPathCount; ++path)
    {
        pathSubShader[path] = -1;
        for (size_t i = 0; i < subShaders.size(); ++i)
        {
            const SubShader& sub = subShaders[i];
            // Subshaders that are empty, above the LOD limit or tied to a render pipeline are
            // never chosen.
            if (sub.passes.empty() || sub.lod > maxLOD || FindTag(sub.tags, ShaderTags::kRenderPipeline) != 0)
                continue;
            // The first eligible subshader becomes the active one, whichever paths it serves.
            if (activeSubShaderIndex < 0)
                activeSubShaderIndex = int32_t(i);
            if (sub.renderPathMask & (1 << path))
            {
                pathSubShader[path] = int32_t(i);
                break;
            }
        }
    }
    // A path served by a later subshader than an earlier path's loses it (the lit paths 0 and 1 stay).
    for (int path = 2; path < kRenderPathCount; ++path)
        for (int earlier = 0; earlier < path && pathSubShader[path] >= 0; ++earlier)
            if (pathSubShader[earlier] >= 0 && pathSubShader[earlier] < pathSubShader[path])
                pathSubShader[path] = -1;
    // Index 0 stands in when nothing is eligible, so code that has checked for an empty list can
    // index without a further test.
    if (activeSubShaderIndex < 0)
        activeSubShaderIndex = 0;
    if (!subShaders.empty())
    {
        const ShaderTagMap& tags = subShaders[size_t(activeSubShaderIndex)].tags;
        ignoreProjector = FindTag(tags, ShaderTags::kIgnoreProjector) == ShaderTags::kTrue;
        const int32_t batching = FindTag(tags, ShaderTags::kDisableBatching);
        // 1 means batching is disabled, 2 disabled while LOD fading, and 0 covers a missing tag or
        // other values.
        disableBatching = batching == ShaderTags::kTrue ? 1 : batching == ShaderTags::kLodFading ? 2 : 0;
    }

    // 2000 is the GEOMETRY queue, used when the active subshader names none.
    renderQueue = 2000;
    if (!subShaders.empty() && subShaders[size_t(activeSubShaderIndex)].renderQueue != -1)
        renderQueue = subShaders[size_t(activeSubShaderIndex)].renderQueue;
}

// With activeOnly false the first subshader that has the tag answers, even if it is not the active
// one. Relies on AnalyseSubShaders having set the active index.
int32_t ShaderImpl::GetTag(int32_t tagID, bool activeOnly) const
{
    if (subShaders.empty())
        return 0;
    if (activeOnly)
        return FindTag(subShaders[size_t(activeSubShaderIndex)].tags, tagID);
    for (const SubShader& sub : subShaders)
        if (int32_t value = FindTag(sub.tags, tagID))
            return value;
    return 0;
}

// An index out of range, or a subshader without a queue of its own, gets the shader's queue.
int32_t ShaderImpl::GetRenderQueue(int subShaderIndex) const
{
    if (subShaderIndex < 0 || size_t(subShaderIndex) >= subShaders.size() ||
        subShaders[size_t(subShaderIndex)].renderQueue == -1)
        return renderQueue;
    return subShaders[size_t(subShaderIndex)].renderQueue;
}

// Gives the first subshader whose tag has exactly this value, or -1.
int ShaderImpl::FindSubShaderWithTag(int32_t tagID, int32_t valueID) const
{
    for (size_t i = 0; i < subShaders.size(); ++i)
    {
        auto found = subShaders[i].tags.find(tagID);
        if (found != subShaders[i].tags.end() && found->second == valueID)
            return int(i);
    }
    return -1;
}

// The caller owns the new sheet.
ShaderPropertySheet* ShaderImpl::CreatePropertySheetCopy(MemLabelId label) const
{
    return SEDGE_NEW(ShaderPropertySheet, label)(label, *defaultProperties);
}

std::string ShaderImpl::Describe() const
{
    std::string text = FormatText("Shader '%s' queue %d, active subshader %d of %d\n", name.c_str(), renderQueue,
        activeSubShaderIndex, int(subShaders.size())).c_str();
    ShaderKeywordSpace space;
    for (size_t s = 0; s < subShaders.size(); ++s)
    {
        const SubShader& sub = subShaders[s];
        text += FormatText("  SubShader %d lod %d passes %d\n", int(s), sub.lod, int(sub.passes.size())).c_str();
        for (const ShaderPass& pass : sub.passes)
        {
            text += FormatText("    Pass '%s' type %d lightmode %d\n", pass.name.c_str(), pass.type,
                pass.lightModeIndex).c_str();
            for (int slot = 0; slot < kProgramSlotCount; ++slot)
                for (const ShaderSubProgram& variant : pass.programs[slot].variants)
                    text += FormatText("      stage %d type %d code %d bytes keywords '%s'\n", slot,
                        variant.gpuProgramType, int(variant.CodeSize()),
                        KeywordSetToString(space, variant.keywords).c_str()).c_str();
        }
    }
    return text;
}

// Fills the sheet from the declared properties, one setter per type; a type not listed here is
// skipped.
void BuildDefaultPropertySheet(const SerializedProperties& properties, ShaderPropertySheet& sheet)
{
    for (const SerializedProperty& p : properties.m_Props)
    {
        const FastPropertyName name(p.m_Name.c_str());
        const Vector4f value(p.m_DefValue[0], p.m_DefValue[1], p.m_DefValue[2], p.m_DefValue[3]);
        const bool gammaFlag = (p.m_Flags & kSerializedPropFlagGamma) != 0;
        switch (p.m_Type)
        {
            case kSerializedPropColor:
            {
                // Colours are gamma by default. The linear flag alone turns that off, but with
                // both flags set gamma wins.
                const bool linear = (p.m_Flags & kSerializedPropFlagLinear) != 0 && !gammaFlag;
                sheet.SetVector(name, value, linear ? 0 : kShaderPropFlagGamma);
                break;
            }
            case kSerializedPropVector:
                // The reverse of colours: a vector is gamma only when flagged so.
                sheet.SetVector(name, value, gammaFlag ? kShaderPropFlagGamma : 0);
                break;
            case kSerializedPropFloat:
            case kSerializedPropRange:
                // A float or range uses only the first of the four default values.
                sheet.SetFloat(name, gammaFlag ? kShaderPropFlagGamma : 0, p.m_DefValue[0]);
                break;
            case kSerializedPropTexture:
            {
                TexturePropertyNames names(name);
                // Creates the property with texture id 0 first, because the value read back below
                // must exist before its declared dimension and default name can be filled in.
                sheet.SetTextureFromID(names, 0, 0, 0, 0.0f, 0.0f);
                ShaderTextureValue texture = sheet.GetTextureValue(sheet.FindPropertyIndex(name, kShaderPropTexture));
                texture.binding.declaredDimension = p.m_DefTexture.m_TexDim;
                texture.binding.defaultTextureName = p.m_DefTexture.m_DefaultName.empty()
                    ? -1 : FastPropertyName::PropertyToID(p.m_DefTexture.m_DefaultName.c_str());
                sheet.SetTextureValue(name, texture);
                break;
            }
            default:
                break;
        }
    }
}

namespace
{
// Appends ids as they come, duplicates included; BuildPass sorts and thins the list once all
// stages are done.
void CollectUsedProperties(const SerializedSubProgram& sub, std::vector<int32_t>& used)
{
    auto add = [&](const core::string& text) {
        if (!text.empty())
            used.push_back(FastPropertyName::PropertyToID(text.c_str()));
    };
    for (const auto& p : sub.m_VectorParams)
        add(p.name);
    for (const auto& p : sub.m_MatrixParams)
        add(p.name);
    for (const auto& p : sub.m_TextureParams)
        add(p.name);
    for (const auto& cb : sub.m_ConstantBuffers)
    {
        for (const auto& p : cb.m_VectorParams)
            add(p.name);
        for (const auto& p : cb.m_MatrixParams)
            add(p.name);
    }
}

// What one pass's stages read from the blob, keyed by entry index so that
// stages built from the same entry share one device program.
struct PassBuildContext
{
    // Refers to the caller's data, as do the other reference members, so a context must not
    // outlive the BuildPass call that made it.
    const dynamic_array<uint8_t>& slice;
    const char* shaderName;
    const ShaderKeywordSpace& keywords;
    std::unordered_map<uint32_t, std::pair<std::shared_ptr<ShaderGpuProgram>, ShaderKeywordSet>> programs;
    std::vector<int32_t>& usedProperties;
};

// Fills one variant, and returns false when it must be left out. True does not promise a program:
// a variant without a blob entry, or whose entry is not found, is kept with a null one.
bool BuildSubProgram(const SerializedSubProgram& source, PassBuildContext& context, ShaderSubProgram& out)
{
    // A variant compiled for one tier (0-2) serves only that tier; one that needs
    // shader features the device lacks is not used.
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (source.m_ShaderHardwareTier <= 2 && source.m_ShaderHardwareTier != caps.activeTier)
        return false;
    // One missing feature is enough: needs of binary 101 against caps of 001 leave 100, and the
    // variant is dropped.
    if ((uint32_t(source.m_ShaderRequirements) & ~caps.shaderCaps) != 0)
        return false;
    out.keywords = source.m_KeywordSet;
    out.gpuProgramType = source.m_GpuProgramType;
    out.hardwareTier = source.m_ShaderHardwareTier;
    out.requirements = uint32_t(source.m_ShaderRequirements);
    CollectUsedProperties(source, context.usedProperties);
    if (source.m_BlobIndex == kSerializedNoBlobEntry)
        return true;
    auto known = context.programs.find(source.m_BlobIndex);
    // The entry was read before, perhaps for another stage. Type and keywords must come from it
    // here too, so that a shared program gives the same variant as a freshly read one.
    if (known != context.programs.end())
    {
        out.program = known->second.first;
        out.gpuProgramType = out.program->GetType();
        out.keywords.Union(known->second.second);
        return true;
    }
    const uint8_t* entry = nullptr;
    uint32_t length = 0;
    if (!GetShaderProgramEntry(context.slice, source.m_BlobIndex, entry, length))
    {
        WarningString(FormatText("Failed to find expected binary shader data in '%s'.", context.shaderName));
        return true;
    }
    // An entry of type 0 holds no usable program, and its variant is left out without a message.
    if (GetProgramEntryType(entry, entry + length) == 0)
        return false;
    uint32_t codeOffset = 0, codeSize = 0;
    SerializedSubProgram* record = ReadCompiledProgramEntry(entry, entry + length, codeOffset, codeSize, context.keywords);
    if (record == nullptr)
    {
        WarningString(FormatText("Shader '%s' has a damaged program entry %u.", context.shaderName, source.m_BlobIndex));
        return false;
    }
    out.gpuProgramType = record->m_GpuProgramType;
    out.keywords.Union(record->m_KeywordSet);
    CollectUsedProperties(*record, context.usedProperties);
    // The constructor copies code and layout, so the program needs neither the slice nor the
    // record afterwards.
    out.program = std::make_shared<ShaderGpuProgram>(record->m_GpuProgramType, entry + codeOffset, codeSize, *record,
        context.shaderName);
    // Must be stored before the record is deleted, as the keyword set is copied from it.
    context.programs[source.m_BlobIndex] = {out.program, record->m_KeywordSet};
    SEDGE_DELETE(record, kMemShader);
    return true;
}

// Builds one pass from its parsed form. False means that the vertex or fragment stage has no
// variant left, and the caller then drops the whole subshader.
bool BuildPass(const SerializedPass& source, const dynamic_array<uint8_t>& slice, const char* shaderName,
    const ShaderKeywordSpace& keywords, ShaderPass& pass)
{
    pass.type = source.m_Type;
    pass.tags = source.m_Tags.tags;
    pass.name = source.m_Name;
    // A grab pass has no state or programs, so it must return before the stage checks at the end.
    if (source.m_Type == kSerializedPassGrab)
    {
        if (!source.m_TextureName.empty())
            pass.grabTextureName = FastPropertyName::PropertyToID(source.m_TextureName.c_str());
        return true;
    }
    pass.state = source.m_State;
    // Tags from the state replace pass tags of the same id.
    for (const auto& tag : source.m_State.m_Tags.tags)
        pass.tags[tag.first] = tag.second;
    // A lit pass without a light mode counts as Vertex. This has to follow the merging of tags and
    // precede the light mode index.
    if (source.m_State.lighting && pass.tags.find(ShaderTags::kLightMode) == pass.tags.end())
        pass.tags[ShaderTags::kLightMode] = ShaderTags::kVertex;
    if (!source.m_State.m_Name.empty())
        pass.name = source.m_State.m_Name;
    pass.lightModeIndex = GetLightModeIndex(pass.tags, 0);
    pass.hasInstancingVariant = source.m_HasInstancingVariant;
    pass.hasProceduralInstancingVariant = source.m_HasProceduralInstancingVariant;
    // One context serves all slots, which is what lets vertex and fragment stages share a program.
    PassBuildContext context{slice, shaderName, keywords, {}, pass.usedProperties};
    for (int slot = 0; slot < kProgramSlotCount; ++slot)
    {
        if (!source.HasSlot(slot))
            continue;
        for (const SerializedSubProgram& sub : source.m_Programs[slot].m_SubPrograms)
        {
            ShaderSubProgram variant;
            if (BuildSubProgram(sub, context, variant))
                pass.programs[slot].variants.push_back(std::move(variant));
        }
    }
    // Sorted once, so property lookups can bisect.
    std::sort(pass.usedProperties.begin(), pass.usedProperties.end());
    pass.usedProperties.erase(std::unique(pass.usedProperties.begin(), pass.usedProperties.end()),
        pass.usedProperties.end());

    const char* passName = pass.name.c_str();
    // Tested after the filtering above, so a stage whose variants were all dropped for tier or
    // features fails here like one that had none.
    if (pass.programs[kProgramSlotVertex].IsEmpty())
    {
        PrintConsole("WARNING: Shader ");
        PrintConsole("Unsupported: '%s' - Pass '%s' has no vertex shader\n", shaderName, passName);
        return false;
    }
    if (pass.programs[kProgramSlotFragment].IsEmpty())
    {
        PrintConsole("WARNING: Shader ");
        PrintConsole("Unsupported: '%s' - Pass '%s' has no fragment shader\n", shaderName, passName);
        return false;
    }
    return true;
}
}

// Builds a direct table from light mode value to pass index, shifted by one because values start
// at 1. Passes with values 5, 3, 5 give a table of five slots: slot 2 holds pass 1, slot 4 holds
// pass 0 and the rest hold -1.
void BuildPassByLightMode(SubShader& sub)
{
    sub.passByLightMode.clear();
    // Passes without a LightMode tag are filed under this value.
    const int32_t unlit = ShaderTags::GetTagID("SRPDEFAULTUNLIT");
    auto valueOf = [&](const ShaderPass& pass) {
        auto found = pass.tags.find(ShaderTags::kLightMode);
        return found == pass.tags.end() ? unlit : found->second;
    };
    int32_t largest = 0;
    for (const ShaderPass& pass : sub.passes)
        largest = std::max(largest, valueOf(pass));
    sub.passByLightMode.assign(size_t(largest), int16_t(-1));
    // From the last pass to the first, so the first pass of each light mode wins.
    for (size_t i = sub.passes.size(); i-- > 0;)
    {
        const int32_t value = valueOf(sub.passes[i]);
        // Such a value has no slot, as value - 1 would fall before the table.
        if (value < 1)
        {
            SEDGE_LOG_POST(FormatText("Pass '%s' has unknown LightMode\n", sub.passes[i].name.c_str()),
                kScriptingWarning | kDontExtractStacktrace, 0);
            continue;
        }
        // Slots are 16 bits wide, so a pass index must stay below 32768.
        sub.passByLightMode[size_t(value - 1)] = int16_t(i);
    }
}

// Values outside the table and empty slots both give -1.
int FindPassByLightMode(const SubShader& sub, int32_t valueID)
{
    if (valueID < 1 || size_t(valueID) > sub.passByLightMode.size())
        return -1;
    return sub.passByLightMode[size_t(valueID - 1)];
}

// Feeds the SedgePerDraw buffer of every variant in the subshader to one checker, so that variants
// can be compared with each other. The entry's own layout is read, so no device program has to
// exist yet.
void AnalysePerDrawLayout(SubShader& sub)
{
    const int32_t perDrawName = FastPropertyName::PropertyToID("SedgePerDraw");
    PerDrawLayoutChecker checker;
    bool any = false;
    for (const ShaderPass& pass : sub.passes)
        for (const ShaderProgram& program : pass.programs)
            for (const ShaderSubProgram& variant : program.variants)
            {
                if (!variant.program)
                    continue;
                for (const ConstantBufferParam& cb : variant.program->GetEntryParameters().GetConstantBuffers())
                {
                    if (cb.name != perDrawName)
                        continue;
                    any = true;
                    checker.SetBufferSize(cb.size);
                    for (const ValueParameter& v : cb.members)
                        checker.AddMember(PerDrawMember{v.name, v.index, v.type, v.rows, v.cols});
                }
            }
    // Cleared before the early return, so a subshader without the buffer ends with an empty layout
    // and error 0.
    sub.perDrawLayout.Reset();
    sub.perDrawError = 0;
    sub.perDrawErrorName.clear();
    if (!any)
        return;
    checker.Finish();
    sub.perDrawError = checker.GetErrorCode();
    sub.perDrawErrorName = checker.GetErrorName();
    // A layout is stored only when the checker found no error.
    if (sub.perDrawError == 0)
        checker.StoreLayout(sub.perDrawLayout);
}

namespace
{
// Splits at the last slash: "Legacy/Diffuse/FORWARD" looks for the passes named FORWARD in the
// shader "Legacy/Diffuse". Returns false when the shader or the pass is missing.
bool AddReferencedPasses(const core::string& useName, const ShaderImplLookup& lookup, SubShader& sub)
{
    const std::string text(useName.c_str());
    const size_t slash = text.rfind('/');
    if (slash == std::string::npos || slash == 0 || !lookup)
        return false;
    // The shader name is cut to 255 characters.
    const std::string shaderName = text.substr(0, std::min<size_t>(slash, 255));
    const std::string passName = text.substr(slash + 1);
    bool found = false;
    const ShaderImpl* other = lookup(shaderName.c_str(), found);
    if (other == nullptr || other->subShaders.empty())
        return false;
    bool added = false;
    // All passes with the name are taken, ignoring case. They are copies, but their variants still
    // share the other shader's program objects.
    for (const ShaderPass& pass : other->subShaders[0].passes)
        if (strcasecmp(pass.name.c_str(), passName.c_str()) == 0)
        {
            sub.passes.push_back(pass);
            added = true;
        }
    return added;
}

// Appends copies of the fallback's subshaders behind the shader's own, so the own ones are
// considered first. The lookup tells two failures apart: not found at all, and found but without a
// usable shader.
void ResolveFallback(ShaderImpl& impl, const char* name, const ShaderImplLookup& lookup)
{
    if (impl.fallbackName.empty() || !lookup)
        return;
    bool found = false;
    const ShaderImpl* fallback = lookup(impl.fallbackName.c_str(), found);
    if (!found)
    {
        PrintConsole("Shader '%s': fallback shader '%s' not found\n", name, impl.fallbackName.c_str());
        return;
    }
    if (fallback == nullptr)
    {
        PrintConsole("Shader '%s': failed to set fallback shader '%s'\n", name, impl.fallbackName.c_str());
        return;
    }
    for (const SubShader& source : fallback->subShaders)
    {
        SubShader copy = source;
        copy.isFromFallback = true;
        // AnalyseSubShaders sets the queue again from the copied tags.
        copy.renderQueue = -1;
        impl.subShaders.push_back(std::move(copy));
    }
}

// Only reports missing dependencies; the build goes on without them.
void ResolveDependencies(const ShaderImpl& impl, const char* name, const ShaderImplLookup& lookup)
{
    if (!lookup)
        return;
    for (const auto& dependency : impl.dependencies)
    {
        bool found = false;
        lookup(dependency.second.c_str(), found);
        if (!found)
            PrintConsole("Shader '%s': dependency '%s' shader '%s' not found\n", name, dependency.first.c_str(),
                dependency.second.c_str());
    }
}
}

// The caller owns the result. An empty lookup is allowed: the fallback and dependencies are then
// skipped, but a subshader that refers to another shader's pass is dropped.
ShaderImpl* BuildShaderImplOrNull(const SerializedShader& parsed, const dynamic_array<uint8_t>& slice,
    const char* shaderName, const ShaderKeywordSpace& keywords, const ShaderImplLookup& lookup)
{
    ShaderImpl* impl = SEDGE_NEW(ShaderImpl, kMemShader)();
    impl->name = parsed.m_Name;
    impl->customEditorName = parsed.m_CustomEditorName;
    // A shader naming itself as fallback gets none; it would otherwise look itself up while still
    // being built.
    if (parsed.m_FallbackName != parsed.m_Name)
        impl->fallbackName = parsed.m_FallbackName;
    for (const SerializedShaderDependency& d : parsed.m_Dependencies)
        impl->dependencies.emplace_back(d.from, d.to);
    BuildDefaultPropertySheet(parsed.m_PropInfo, *impl->defaultProperties);

    for (const SerializedSubShader& source : parsed.m_SubShaders)
    {
        SubShader sub;
        sub.tags = source.m_Tags.tags;
        sub.lod = source.m_LOD;
        bool usable = true;
        for (const SerializedPass& sourcePass : source.m_Passes)
        {
            if (sourcePass.m_Type == kSerializedPassUse)
            {
                // "Shader/PASS": the named shader's first subshader's passes of that name.
                if (!AddReferencedPasses(sourcePass.m_UseName, lookup, sub))
                {
                    usable = false;
                    break;
                }
                continue;
            }
            // Other pass types are skipped without giving up the subshader.
            if (sourcePass.m_Type != kSerializedPassNormal && sourcePass.m_Type != kSerializedPassGrab)
                continue;
            ShaderPass pass;
            if (!BuildPass(sourcePass, slice, shaderName, keywords, pass))
            {
                usable = false;
                break;
            }
            sub.passes.push_back(std::move(pass));
        }
        // A subshader left with no pass, or only a grab pass, draws nothing.
        const bool onlyGrab = sub.passes.size() == 1 && sub.passes[0].type == kSerializedPassGrab;
        // Tests usable first, so a subshader that has already failed gets no second message.
        if (usable && (sub.passes.empty() || onlyGrab))
        {
            PrintConsole("WARNING: Shader ");
            PrintConsole("Unsupported: '%s' - All passes removed\n", shaderName);
            PrintConsole("WARNING: Shader ");
            PrintConsole("Did you use #pragma only_renderers and omit this platform?\n");
            usable = false;
        }
        if (usable)
        {
            BuildPassByLightMode(sub);
            AnalysePerDrawLayout(sub);
            impl->subShaders.push_back(std::move(sub));
        }
    }

    // Must come before the test for an empty list: a shader with no usable subshader of its own
    // can live on its fallback's.
    ResolveFallback(*impl, parsed.m_Name.c_str(), lookup);
    ResolveDependencies(*impl, parsed.m_Name.c_str(), lookup);
    if (impl->subShaders.empty())
    {
        if (!parsed.m_DisableNoSubshadersMessage)
        {
            PrintConsole("ERROR: Shader ");
            PrintConsole("%s", "Shader is not supported on this GPU (none of subshaders/fallbacks are suitable)");
        }
        SEDGE_DELETE(impl, kMemShader);
        return nullptr;
    }
    // Runs once the list is final, because it stores indexes into it.
    impl->AnalyseSubShaders();
    PrepareDeviceStateSets(*impl);
    return impl;
}

namespace
{
// Finds the word anywhere in the tag's value, ignoring the value's case. The word itself must be
// given in upper case, and a longer word that contains it matches too.
bool TagHasWord(const ShaderTagMap& tags, int32_t tag, const char* word)
{
    const int32_t value = FindTag(tags, tag);
    if (value == 0)
        return false;
    std::string text = ShaderTags::GetTagName(value);
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text.find(word) != std::string::npos;
}

// Whether the device can blend as the pass's default blend state asks.
bool BlendSupported(const ShaderPass& pass)
{
    ResolvedPassState resolved;
    ResolvePassState(pass.state, nullptr, nullptr, resolved);
    const GraphicsCaps& caps = GetGraphicsCaps();
    const GfxBlendState& blend = resolved.blend;
    if (blend.separateBlend && !caps.hasSeparateMRTBlend)
        return false;
    // Without separate blending, target 0 speaks for all of them.
    const int targets = blend.separateBlend ? 8 : 1;
    for (int t = 0; t < targets; ++t)
    {
        const int color = blend.renderTarget[t].blendOp, alpha = blend.renderTarget[t].blendOpAlpha;
        // Operations 3 and 4 need min/max support, 5 to 20 logic operations, and 21 to 35 advanced
        // blending.
        const auto minMax = [](int op) { return op == 3 || op == 4; };
        if ((minMax(color) || minMax(alpha)) && !caps.hasBlendMinMax)
            return false;
        if (color >= 5 && color <= 20 && !caps.hasBlendLogicOps)
            return false;
        const auto advanced = [](int op) { return op >= 21 && op <= 35; };
        // An advanced operation must be the same for colour and alpha: 21 with 21 passes if the
        // device has the feature, while 21 with 0 fails here and 0 with 21 fails in the next test.
        if (advanced(color) && (alpha != color || !caps.hasBlendAdvanced))
            return false;
        if (advanced(alpha) && alpha != color)
            return false;
    }
    return true;
}

bool PassSupported(const ShaderPass& pass, const char* shaderName)
{
    // A grab pass has no programs, so it must be let through before they are checked.
    if (pass.type == kSerializedPassGrab)
        return true;
    // A stage that lost its last variant on this device keeps its (empty) program.
    if (pass.hasUnsupportedProgram)
        return false;
    if (pass.programs[kProgramSlotVertex].IsEmpty() || pass.programs[kProgramSlotFragment].IsEmpty())
    {
        const bool noVertex = pass.programs[kProgramSlotVertex].IsEmpty();
        PrintConsole("WARNING: Shader ");
        PrintConsole(noVertex ? "Unsupported: '%s' - Pass '%s' has no vertex shader\n" : "Unsupported: '%s' - Pass '%s' has no fragment shader\n",
            shaderName, pass.name.c_str());
        return false;
    }
    return BlendSupported(pass);
}
}

// Drops the passes the device cannot run, and returns false when the subshader as a whole must go.
// In that case the passes may already be partly removed.
bool RemoveUnsupportedPasses(SubShader& sub, const char* shaderName)
{
    bool keep = !sub.passes.empty();
    uint32_t removedLightModes = 0, removedPaths = 0;
    bool removedAny = false;
    // The index moves on only past a kept pass, since erasing one brings the next into its place.
    for (size_t i = 0; keep && i < sub.passes.size();)
    {
        ShaderPass& pass = sub.passes[i];
        if (PassSupported(pass, shaderName))
        {
            ++i;
            continue;
        }
        // A pass of the basic light modes (or none) is the subshader's core: without it the subshader goes.
        const int32_t mode = FindTag(pass.tags, ShaderTags::kLightMode);
        if (pass.tags.empty() || mode == 0 || mode == ShaderTags::kVertex || mode == ShaderTags::kVertexLM ||
            mode == ShaderTags::kVertexLMRGBM)
            return false;
        // The mask keeps the shift within 32 bits; an index of -1 would land in bit 31.
        removedLightModes |= 1u << (uint32_t(pass.lightModeIndex) & 31u);
        if (pass.lightModeIndex >= 0 && pass.lightModeIndex < ShaderTags::kLightModeCount && kLightModeRenderPath[pass.lightModeIndex] >= 0)
            removedPaths |= 1u << kLightModeRenderPath[pass.lightModeIndex];
        sub.passes.erase(sub.passes.begin() + std::ptrdiff_t(i));
        removedAny = true;
    }
    if (keep && removedAny)
    {
        // The other passes of a removed light mode go too.
        sub.passes.erase(std::remove_if(sub.passes.begin(), sub.passes.end(),
            [&](const ShaderPass& p) {
                // A pass goes if it shares either the light mode or the render path of a removed
                // one. Losing a pass of mode 5 also removes those of mode 4, since both belong to
                // path 2.
                const int mode = p.lightModeIndex;
                const bool path = mode >= 0 && mode < ShaderTags::kLightModeCount && kLightModeRenderPath[mode] >= 0 &&
                    ((removedPaths >> kLightModeRenderPath[mode]) & 1u);
                return path || ((removedLightModes >> (uint32_t(mode) & 31u)) & 1u);
            }),
            sub.passes.end());
        // Erasing has shifted the pass indexes, so the old table no longer fits.
        BuildPassByLightMode(sub);
    }
    if (sub.passes.empty() || (sub.passes.size() == 1 && sub.passes[0].type == kSerializedPassGrab))
    {
        PrintConsole("WARNING: Shader ");
        PrintConsole("Unsupported: '%s' - All passes removed\n", shaderName);
        PrintConsole("WARNING: Shader ");
        PrintConsole("Did you use #pragma only_renderers and omit this platform?\n");
        return false;
    }
    return true;
}

void ShaderImpl::RemoveUnsupportedSubShaders()
{
    // Walks from the end so that erasing does not move subshaders still to be visited. The removed
    // ones are moved to removedSubShaders, last one first.
    for (size_t i = subShaders.size(); i-- > 0;)
        if (!RemoveUnsupportedPasses(subShaders[i], name.c_str()))
        {
            removedSubShaders.push_back(std::move(subShaders[i]));
            subShaders.erase(subShaders.begin() + std::ptrdiff_t(i));
        }
    // The active, per-path and shadow caster indexes may now point at the wrong entries and are
    // derived afresh.
    AnalyseSubShaders();
}
