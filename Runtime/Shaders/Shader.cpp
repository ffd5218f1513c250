/*
 * Reads a shader's serialized form, builds a runtime form from it and shares the error shader's
 * form with shaders that end up without one. Data flows one way: Transfer fills m_ParsedForm and
 * m_DecompressedBlob, Parse turns both into m_ShaderImpl and the batcher tables, then frees them,
 * so a shader can be built from its data once. s_DefaultShaderImpl is borrowed by many shaders but
 * owned by the error shader, which is why m_OwnsShaderImpl is tracked apart from the pointer.
 * m_ShadowCasterPass points into the runtime form and has to be looked up again whenever that form
 * changes.
 */
#include "Runtime/Shaders/Shader.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinPerDraw.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"

#include <algorithm>
#include <cstring>
#include <vector>

template<class TransferFunction>
void Shader::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Remapping only needs the members that hold object references, so the parsed form and the
    // program slices are not visited.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(m_Dependencies, "m_Dependencies");
        transfer.Transfer(m_NonModifiableTextures, "m_NonModifiableTextures");
        return;
    }
    else
    {
        SerializedShader* parsed = m_ParsedForm;
        SerializedShader scratch;
        if constexpr (TransferFunction::IsWriting())
        {
            // Parse frees the form, so a shader that was already built has nothing left to write.
            // An empty form takes its place and keeps the stream layout intact.
            if (parsed == nullptr)
            {
                ErrorString(FormatText("Trying to clone shader (%s) at runtime.\nAs we unload shader source data after "
                                       "loading it, we cannot create a copy, so error shader will be used instead.",
                    m_ShaderName.c_str()));
                m_ParsedForm = parsed = SEDGE_NEW(SerializedShader, kMemShader)();
            }
            // Indices are built before the form is written and resolved after it is read; both
            // steps go through the same local keyword map.
            parsed->BuildNameIndices(m_LocalKeywordMap);
        }
        else if (parsed == nullptr)
        {
            // The parsed form was freed after parsing: the data is read past and dropped.
            if constexpr (TransferFunction::IsReading())
                ErrorString(FormatText("Shader (%s) was read again after it was parsed; the data is ignored.",
                    m_ShaderName.c_str()));
            // The bytes still have to be consumed, or every field after the form would be read
            // from the wrong position. Since m_ParsedForm is null here, the later parsed ==
            // m_ParsedForm tests are false and skip the work on scratch data.
            parsed = &scratch;
        }
        transfer.Transfer(*parsed, "m_ParsedForm");
        if constexpr (TransferFunction::IsReading())
            if (parsed == m_ParsedForm)
                parsed->ResolveNameIndices(m_LocalKeywordMap);

        // Stays empty on a write when SetProgramSlicesForWrite was never called; the five fields
        // are transferred all the same, so the layout does not vary.
        ShaderProgramSlices slices;
        if constexpr (TransferFunction::IsWriting())
            if (m_SlicesForWrite != nullptr)
                CopyShaderProgramSlices(*m_SlicesForWrite, slices);
        transfer.Transfer(slices.platforms, "platforms");
        transfer.Transfer(slices.offsets, "offsets");
        transfer.Transfer(slices.compressedLengths, "compressedLengths");
        transfer.Transfer(slices.decompressedLengths, "decompressedLengths");
        transfer.Transfer(slices.compressedBlob, "compressedBlob");
        // Skipped for a repeated read: Parse has already run and emptied the blob, and nothing
        // would use a new one.
        if constexpr (TransferFunction::IsReading())
            if (parsed == m_ParsedForm)
                DecompressShaderProgramSlice(slices, GetShaderBlobRenderer(), parsed->m_Name.c_str(), m_DecompressedBlob);

        transfer.Transfer(m_Dependencies, "m_Dependencies");
        transfer.Transfer(m_NonModifiableTextures, "m_NonModifiableTextures");
        // A local copy lets a write store true without changing this shader's own flag, which
        // steers FindShaderForDependency.
        bool baked = m_ShaderIsBaked;
        if constexpr (TransferFunction::IsWriting())
            baked = true; // a copy carries its dependencies resolved
        transfer.Transfer(baked, "m_ShaderIsBaked");
        if constexpr (TransferFunction::IsReading())
            m_ShaderIsBaked = baked;
        transfer.Align();
    }
}

IMPLEMENT_OBJECT_CLASS(Shader, kClassShader)
IMPLEMENT_OBJECT_SERIALIZE(Shader)

ShaderImpl* Shader::s_DefaultShaderImpl = nullptr;
Shader* Shader::s_ErrorShader = nullptr;
Shader* Shader::s_ClearShader = nullptr;
int32_t Shader::s_GlobalMaximumLOD = INT32_MAX;

namespace
{
const char kErrorShaderName[] = "Internal-ErrorShader.shader";
const char kClearShaderName[] = "Internal-Clear.shader";
}

// The parsed form is allocated up front for the first read to fill. It becomes null only when
// Parse frees it, and Transfer takes a null form as the sign that the shader was already parsed.
Shader::Shader(MemLabelId label, ObjectCreationMode mode)
    : NamedObject(label, mode), m_ShaderImpl(s_DefaultShaderImpl), m_DecompressedBlob(kMemShader),
      m_Dependencies(kMemShader), m_ShaderIsBaked(false), m_NeedsParsing(false),
      m_ParsedForm(SEDGE_NEW(SerializedShader, kMemShader)()), m_SlicesForWrite(nullptr), m_PerMaterialLayout(kMemShader)
{
    // A shader made on a loading thread looks for its shadow caster when it is parsed.
    if (mode != kCreateObjectCallerRegisters)
        FindShadowCasterPass();
}

Shader::~Shader()
{
    if (s_ClearShader == this)
        s_ClearShader = nullptr;
    // The default form is this shader's own. s_DefaultShaderImpl must be cleared before
    // DestroyShaderImpl runs, because that method refuses to delete a form equal to the default
    // and the form would leak.
    if (s_ErrorShader == this)
    {
        s_ErrorShader = nullptr;
        s_DefaultShaderImpl = nullptr;
    }
    DestroyShaderImpl();
    if (m_ParsedForm != nullptr)
        SEDGE_DELETE(m_ParsedForm, kMemShader);
    if (m_SlicesForWrite != nullptr)
        SEDGE_DELETE(m_SlicesForWrite, kMemShader);
}

void Shader::CleanupBeforeDestroy()
{
    // Materials must not keep pointing at a shader that is going.
    Material::NotifyShaderDestroyed(this);
    Super::CleanupBeforeDestroy();
}

void Shader::SetProgramSlicesForWrite(const ShaderProgramSlices& slices)
{
    // The holder is allocated on the first call and reused by later ones. Writing copies from it
    // and does not use it up; the destructor frees it.
    if (m_SlicesForWrite == nullptr)
        m_SlicesForWrite = SEDGE_NEW(ShaderProgramSlices, kMemShader)();
    CopyShaderProgramSlices(slices, *m_SlicesForWrite);
}

namespace
{
// Instance IDs; touched only on the main thread.
std::vector<int32_t> s_ShadersToRecheck;
}

void Shader::QueueRecheck(Shader* shader)
{
    // An ID is stored instead of a pointer because the shader may be destroyed before the recheck;
    // the lookup then has no such object to return, where a pointer would dangle. A shader queued
    // twice is simply checked twice.
    s_ShadersToRecheck.push_back(shader ? shader->GetInstanceID() : 0);
}

void Shader::RecheckQueuedShaders()
{
    std::vector<int32_t> queued;
    // Swapping first means a shader queued while the loop runs lands in the fresh list and waits
    // for the next call, and the vector being walked never changes.
    queued.swap(s_ShadersToRecheck);
    for (int32_t id : queued)
    {
        Object* object = Object::IDToPointer(id);
        // The type is tested before the static_cast, which does no check of its own.
        Shader* shader = object && object->GetTypeRecord()->IsDerivedFrom(&Shader::s_TypeRecord) ? static_cast<Shader*>(object) : nullptr;
        // The default form is shared, so removing subshaders from it would affect every shader
        // that borrows it. This also skips the error shader itself, whose own form is the default.
        if (shader == nullptr || shader->m_ShaderImpl == nullptr || shader->m_ShaderImpl == s_DefaultShaderImpl)
            continue;
        shader->m_ShaderImpl->RemoveUnsupportedSubShaders();
        // Removing subshaders moves the passes: the shadow caster is looked up again.
        shader->FindShadowCasterPass();
        // The shader object lives on, but its form is deleted here, so materials get the same
        // notice as when a shader is destroyed. The default form is in place before they are told.
        if (shader->m_ShaderImpl->subShaders.empty())
        {
            shader->DestroyShaderImpl();
            shader->m_ShaderImpl = s_DefaultShaderImpl;
            shader->m_ShadowCasterPass = nullptr;
            shader->m_ShadowCasterPassIndex = 0;
            Material::NotifyShaderDestroyed(shader);
        }
    }
}

void Shader::DestroyShaderImpl()
{
    // Only a form this shader built is its own: the default form it may point at
    // belongs to the error shader, whichever shader that is now.
    if (m_ShaderImpl != nullptr && m_OwnsShaderImpl && m_ShaderImpl != s_DefaultShaderImpl)
        SEDGE_DELETE(m_ShaderImpl, kMemShader);
    // The cached pass points into the form that was just deleted, so it is reset together with it.
    // The caller decides what m_ShaderImpl becomes next.
    m_ShaderImpl = nullptr;
    m_ShadowCasterPass = nullptr;
    m_ShadowCasterPassIndex = 0;
    m_OwnsShaderImpl = false;
}

const char* Shader::GetName() const
{
    // The parsed name wins while there is one; Parse copies it to m_ShaderName before freeing the
    // form. The empty test matters after a failed clone, when Transfer leaves a blank form behind
    // and the stored name must still be returned.
    if (m_ParsedForm != nullptr && !m_ParsedForm->m_Name.empty())
        return m_ParsedForm->m_Name.c_str();
    return m_ShaderName.c_str();
}

void Shader::RebuildAfterReload()
{
    // A shader constructed once the default form exists starts out pointing at it, and
    // ParseIfNeeded would take that for a finished form. Dropping the pointer and setting the flag
    // forces a build; a shader with a form of its own is left alone.
    if (m_ShaderImpl == s_DefaultShaderImpl)
    {
        m_ShaderImpl = nullptr;
        m_NeedsParsing = true;
    }
}

void Shader::ParseIfNeeded()
{
    // A shader that fell back to the default has a non-null form and is not parsed again. One that
    // failed before any default existed stays null, so a later call goes through Parse again and
    // picks up the default from its early exit.
    if (m_NeedsParsing || m_ShaderImpl == nullptr)
    {
        Parse();
        FindShadowCasterPass();
    }
}

// Caches the first valid shadow caster among the subshaders. An index that is negative or past the
// end counts as none: with indices -1 and 2, and three passes in the second subshader, the cached
// pass is number 2 of the second.
void Shader::FindShadowCasterPass()
{
    m_ShadowCasterPass = nullptr;
    m_ShadowCasterPassIndex = 0;
    if (m_ShaderImpl == nullptr)
        return;
    for (const SubShader& sub : m_ShaderImpl->subShaders)
        if (sub.shadowCasterPassIndex >= 0 && size_t(sub.shadowCasterPassIndex) < sub.passes.size())
        {
            m_ShadowCasterPass = &sub.passes[size_t(sub.shadowCasterPassIndex)];
            m_ShadowCasterPassIndex = sub.shadowCasterPassIndex;
            return;
        }
}

const ShaderPass* Shader::GetShadowCasterPass(int subShaderIndex, int& passIndex) const
{
    passIndex = 0;
    if (m_ShaderImpl == nullptr || subShaderIndex < 0 || size_t(subShaderIndex) >= m_ShaderImpl->subShaders.size())
        return nullptr;
    const SubShader& sub = m_ShaderImpl->subShaders[size_t(subShaderIndex)];
    if (!sub.castsShadows)
        return nullptr;
    if (sub.shadowCasterPassIndex >= 0 && size_t(sub.shadowCasterPassIndex) < sub.passes.size())
    {
        passIndex = sub.shadowCasterPassIndex;
        return &sub.passes[size_t(sub.shadowCasterPassIndex)];
    }
    // The fallback may belong to a different subshader. passIndex then counts within that one, so
    // it must not be used to index the passes of subShaderIndex.
    passIndex = m_ShadowCasterPassIndex;
    return m_ShadowCasterPass;
}

void Shader::Parse()
{
    m_NeedsParsing = false;
    DestroyShaderImpl();
    // The form was freed by an earlier parse, so there is nothing to build from and the shader
    // borrows the default.
    if (m_ParsedForm == nullptr)
    {
        m_ShaderImpl = s_DefaultShaderImpl;
        return;
    }
    // Has to happen before the form is deleted below, as GetName and the warning rely on
    // m_ShaderName from then on.
    if (!m_ParsedForm->m_Name.empty())
        m_ShaderName = m_ParsedForm->m_Name;
    // Guards against cycles. If A falls back to B and B falls back to A, B's lookup finds A still
    // parsing and gets null instead of entering A's Parse again.
    m_Parsing = true;
    const ShaderImplLookup lookup = [this](const char* name, bool& found) -> const ShaderImpl* {
        Shader* other = FindShaderForDependency(name);
        // found is set apart from the result, so the builder can tell a name that matches no
        // shader from a shader that exists but has no usable form.
        found = other != nullptr;
        // The error shader's form is the default one, which a fallback may well name.
        if (other == nullptr || other->m_Parsing || (!other->IsSupported() && other != s_ErrorShader))
            return nullptr;
        return other->GetShaderImpl();
    };
    m_ShaderImpl = BuildShaderImplOrNull(*m_ParsedForm, m_DecompressedBlob, m_ShaderName.c_str(), m_LocalKeywordMap, lookup);
    // Decided before the default is assigned below, so a borrowed form is never marked as owned.
    m_OwnsShaderImpl = m_ShaderImpl != nullptr;
    m_Parsing = false;
    // Runs while m_ShaderImpl is still null for an unusable shader. Such a shader gets cleared
    // tables instead of data taken from the error shader's programs.
    BuildBatcherData();
    SEDGE_DELETE(m_ParsedForm, kMemShader);
    m_ParsedForm = nullptr;
    m_DecompressedBlob.clear();
    // clear on its own may keep the allocation; the blob is not needed once the programs are
    // built.
    m_DecompressedBlob.shrink_to_fit();
    if (m_ShaderImpl == nullptr)
    {
        PrintConsole("WARNING: Shader ");
        PrintConsole("Unsupported: '%s' - Setting to default shader.\n", m_ShaderName.c_str());
        m_ShaderImpl = s_DefaultShaderImpl;
    }
}

Shader* Shader::FindShaderForDependency(const char* name)
{
    if (name == nullptr || *name == 0)
        return nullptr;
    const char* legacy = LookupLegacyShaderName(name);
    // A baked shader tries its stored list first and accepts either the requested name or its
    // legacy equivalent. Entries that are not loaded, or are not shaders, are passed over.
    if (m_ShaderIsBaked)
    {
        for (const PPtr<Shader>& dependency : m_Dependencies)
        {
            Shader* shader = dynamic_cast<Shader*>(Object::IDToPointer(dependency.GetInstanceID()));
            if (shader == nullptr)
                continue;
            // A dependency in the middle of its own parse must not be entered again; it is still
            // returned, and the lookup in Parse rejects it.
            if (!shader->m_Parsing)
                shader->ParseIfNeeded();
            const char* found = shader->GetName();
            if (std::strcmp(found, name) == 0 || (legacy != nullptr && std::strcmp(found, legacy) == 0))
                return shader;
        }
        // Our data tools store no dependency list: the registry still knows the name.
    }
    Shader* shader = GetScriptMapper().FindShader(name);
    // A shader that names itself gets nothing from the registry, since its own form cannot serve
    // as its fallback.
    if (shader == nullptr || shader == this)
        return nullptr;
    if (!shader->m_Parsing)
        shader->ParseIfNeeded();
    // The reference is added once, however often the name is asked for. Transfer writes this list,
    // which is how a copy marked as baked finds the same shaders.
    bool listed = false;
    for (const PPtr<Shader>& dependency : m_Dependencies)
        listed = listed || dependency.GetInstanceID() == shader->GetInstanceID();
    if (!listed)
        m_Dependencies.push_back(PPtr<Shader>(shader));
    return shader;
}

int Shader::FindSubShaderWithTag(int32_t tagID, int32_t valueID) const
{
    return m_ShaderImpl ? m_ShaderImpl->FindSubShaderWithTag(tagID, valueID) : -1;
}

ShaderPropertySheet* Shader::CreatePropertySheetFromDefaults(MemLabelId label) const
{
    // Without a runtime form the result is an empty sheet, not null.
    if (m_ShaderImpl == nullptr)
        return SEDGE_NEW(ShaderPropertySheet, label)(label);
    return m_ShaderImpl->CreatePropertySheetCopy(label);
}

bool Shader::GetSubProgramBlob(uint32_t k, const uint8_t*& data, uint32_t& size) const
{
    // Gives entries only between the read and the end of Parse, which empties the blob.
    return GetShaderProgramEntry(m_DecompressedBlob, k, data, size);
}

void Shader::SetErrorShader(Shader* shader)
{
    s_ErrorShader = shader;
    // Cleared before parsing so that an unusable shader falls back to null and the test below
    // catches it. With the old default still set, it would borrow that form and appear to work.
    s_DefaultShaderImpl = nullptr;
    if (shader == nullptr)
        return;
    shader->ParseIfNeeded();
    if (shader->m_ShaderImpl == nullptr)
    {
        ErrorString(FormatText("The built-in shader %s has no usable subshader.", kErrorShaderName));
        s_ErrorShader = nullptr;
        return;
    }
    s_DefaultShaderImpl = shader->m_ShaderImpl;
}

Shader* Shader::GetErrorShader()
{
    if (s_ErrorShader != nullptr)
        return s_ErrorShader;
    Shader* shader = nullptr;
    if (BuiltinResourcesInstance().IsReady())
        shader = static_cast<Shader*>(BuiltinResourcesInstance().GetResource(Shader::GetTypeStatic(), kErrorShaderName));
    if (shader == nullptr)
    {
        // Every unusable shader falls back to this one: drawing cannot go on without it.
        ErrorString(FormatText("Could not load the built-in shader %s: the engine cannot draw without it.",
            kErrorShaderName));
        return nullptr;
    }
    SetErrorShader(shader);
    // Returns the static and not the local, because SetErrorShader resets it to null when the
    // shader has no usable form. A failure is not remembered, so the next call tries again.
    return s_ErrorShader;
}

Shader* Shader::GetClearShader()
{
    if (s_ClearShader != nullptr)
        return s_ClearShader;
    Shader* shader = nullptr;
    if (BuiltinResourcesInstance().IsReady())
        shader = static_cast<Shader*>(BuiltinResourcesInstance().GetResource(Shader::GetTypeStatic(), kClearShaderName));
    if (shader == nullptr)
    {
        ErrorString(FormatText("Could not load the built-in shader %s.", kClearShaderName));
        return nullptr;
    }
    // Parsed before it is cached, so callers that get the cached pointer need no parse of their
    // own.
    shader->ParseIfNeeded();
    s_ClearShader = shader;
    return s_ClearShader;
}

void Shader::ReleaseStatics()
{
    // Only forgets the pointers and destroys nothing; the shaders free their own forms. A later
    // GetErrorShader or GetClearShader loads them again.
    s_ClearShader = nullptr;
    s_ErrorShader = nullptr;
    s_GlobalMaximumLOD = INT32_MAX;
    s_DefaultShaderImpl = nullptr;
}

// Returns 0 for any buffer but the instancing one, and otherwise a mask of the matrix arrays it
// holds. The top bit marks a layout that was not recognised, including a buffer without exactly
// one struct; extra receives that struct's array size.
uint32_t InstancingCBFlags(const ConstantBufferParam& buffer, int32_t& extra)
{
    static const int32_t kInstancingBuffer = FastPropertyName::PropertyToID("SedgeInstancing_PerDraw0");
    extra = 0;
    if (buffer.name != kInstancingBuffer)
        return 0;
    if (buffer.structs.size() != 1)
        return 0x80000000u;
    struct Known
    {
        const char* name;
        int32_t offset;
        uint32_t flag;
    };
    static const Known kKnown[] = {{"sedge_ObjectToWorldArray", 0, 1u}, {"sedge_WorldToObjectArray", 64, 2u},
        {"sedge_PreviousMatrixArray", 128, 4u}, {"sedge_PreviousMatrixIArray", 192, 8u}};
    const StructParameter& structure = buffer.structs[0];
    extra = structure.arraySize;
    uint32_t flags = 0;
    // A member must match in both name and offset. The first two known arrays at 0 and 64 give 1 |
    // 2 = 3; if the second sat at 16 instead, the result would be 0x80000001.
    for (const StructMember& member : structure.members)
    {
        uint32_t flag = 0x80000000u;
        for (const Known& known : kKnown)
            if (member.index == known.offset && member.name == FastPropertyName::PropertyToID(known.name))
                flag = known.flag;
        flags |= flag;
    }
    return flags;
}

namespace
{
// The built-in textures the batcher binds itself, in slot order.
const char* const kBatcherBuiltinTextures[SubProgramBatcherData::kBuiltinTextureCount] = {"sedge_DynamicLightmap",
    "sedge_DynamicDirectionality", "sedge_Lightmap", "sedge_LightmapInd", "sedge_ProbeVolumeSH", "sedge_SpecCube0",
    "sedge_SpecCube1", "sedge_ShadowMask"};

// Returns the position in the list above, which is also the index into a variant's
// builtinTextures, or -1. The prefix test spares most other names the eight comparisons.
int BatcherBuiltinTextureSlot(int32_t nameID)
{
    const char* name = FastPropertyName::FromID(nameID).GetName();
    if (name == nullptr || std::strncmp(name, "sedge_", 6) != 0)
        return -1;
    for (int i = 0; i < SubProgramBatcherData::kBuiltinTextureCount; ++i)
        if (std::strcmp(name, kBatcherBuiltinTextures[i]) == 0)
            return i;
    return -1;
}

// Bytes per component, used for the layout's byteSize: four components of type 3 take 4 * 2 = 8
// bytes.
int32_t ParameterTypeBytes(int32_t type)
{
    switch (type)
    {
        case 2: return 1;
        case 3: case 4: return 2;
        default: return 4;
    }
}
}

void Shader::BuildBatcherData()
{
    // Everything is reset first, so an early return for a missing form leaves no data from a
    // previous parse.
    m_PerMaterialLayout.clear();
    m_MaterialTextureCount = 0;
    for (MaterialTextureEntry& entry : m_MaterialTextures)
        entry = MaterialTextureEntry();
    m_PerMaterialCBSize = -1;
    m_InstancingCBFlags = 0;
    m_BatcherCompatible = false;
    if (m_ShaderImpl == nullptr)
        return;
    static const int32_t kPerMaterial = FastPropertyName::PropertyToID("SedgePerMaterial");
    static const int32_t kPerDraw = FastPropertyName::PropertyToID("SedgePerDraw");
    static const int32_t kPassValue = FastPropertyName::PropertyToID("_PassValue");
    static const int32_t kObjectId = FastPropertyName::PropertyToID("_ObjectId");
    const ShaderPropertySheet& defaults = *m_ShaderImpl->defaultProperties;
    const bool anyDefaults = defaults.GetPropertyCount() > 0;
    auto declared = [&](int32_t nameID) { return anyDefaults && defaults.HasProperty(FastPropertyName::FromID(nameID)); };
    // Grows in step with m_MaterialTextures, so a name's position here is its index in that table.
    // Both span all subshaders.
    std::vector<int32_t> textureNames;

    for (SubShader& sub : m_ShaderImpl->subShaders)
    {
        int32_t error = 0;
        core::string detail;
        // Records a failure without stopping, since the tables are still being filled for the
        // whole shader. A later failure in the same subshader replaces an earlier one.
        auto fail = [&](int32_t code, int32_t nameID) {
            error = code;
            const char* name = nameID != -1 ? FastPropertyName::FromID(nameID).GetName() : nullptr;
            detail = name != nullptr ? name : "";
        };
        sub.batcherCompatibilityCode = kBatcherNoSubPrograms;
        sub.batcherCompatibilityDetail.clear();
        int builtinStage = -1;
        size_t subProgramTotal = 0;
        for (ShaderPass& pass : sub.passes)
            for (int slot = 0; slot < kProgramSlotCount; ++slot)
            {
                ShaderProgram& program = pass.programs[slot];
                subProgramTotal += program.variants.size();
                for (ShaderSubProgram& variant : program.variants)
                {
                    variant.batcher = SubProgramBatcherData();
                    if (!variant.program)
                        continue;
                    SubProgramBatcherData& data = variant.batcher;
                    const GpuProgramParameters& params = variant.program->GetEntryParameters();
                    for (const TextureParameter& t : params.GetTextures())
                    {
                        const int builtin = BatcherBuiltinTextureSlot(t.name);
                        if (builtin >= 0)
                        {
                            // The first stage to use a built-in texture claims them for the
                            // subshader. If slot 1 comes first, a built-in texture in slot 2 is a
                            // failure, while more of them in slot 1 are fine.
                            if (builtinStage == -1)
                                builtinStage = slot;
                            else if (builtinStage != slot)
                                fail(kBatcherBuiltinTexturesInSeveralStages, t.name);
                            data.builtinTextures[builtin][0] = t.index;
                            data.builtinTextures[builtin][1] = t.samplerIndex;
                            ++data.builtinTextureCount;
                            continue;
                        }
                        // Textures that are not declared as texture properties are left out of the
                        // table and do not count as an error.
                        if (!anyDefaults || defaults.FindPropertyIndex(FastPropertyName::FromID(t.name), kShaderPropTexture) < 0)
                            continue;
                        auto known = std::find(textureNames.begin(), textureNames.end(), t.name);
                        int32_t position = int32_t(known - textureNames.begin());
                        if (known == textureNames.end())
                        {
                            // The table holds 64 textures; later ones are not bound by the batcher.
                            if (m_MaterialTextureCount >= kMaxMaterialTextures)
                                continue;
                            textureNames.push_back(t.name);
                            m_MaterialTextures[m_MaterialTextureCount] = MaterialTextureEntry{t.name, t.dimension};
                            ++m_MaterialTextureCount;
                        }
                        if (data.materialTextures.size() < size_t(kMaxMaterialTextures))
                            data.materialTextures.push_back({position, t.index, t.samplerIndex});
                    }
                    for (const ConstantBufferParam& cb : params.GetConstantBuffers())
                    {
                        if (cb.name == kPerMaterial)
                        {
                            // The first size met becomes the one the whole shader must share. If
                            // it is 48 and a later buffer has 64, that subshader fails with the
                            // pass name as detail, 48 is kept and the buffer's members are not
                            // added.
                            if (m_PerMaterialCBSize == -1)
                                m_PerMaterialCBSize = cb.size;
                            if (m_PerMaterialCBSize != cb.size)
                            {
                                error = kBatcherPerMaterialSizeDiffers;
                                detail = pass.name;
                            }
                            else
                            {
                                if (data.perMaterialBindPoint == -1)
                                    data.perMaterialBindPoint = cb.bindIndex;
                                for (const ValueParameter& v : cb.members)
                                {
                                    // A name is entered once, so its first appearance fixes the
                                    // offset and type that are stored.
                                    const bool listed = std::any_of(m_PerMaterialLayout.begin(), m_PerMaterialLayout.end(),
                                        [&](const PerMaterialLayoutEntry& e) { return e.nameID == v.name; });
                                    if (listed)
                                        continue;
                                    // 2 is a matrix, 1 a vector of two or more columns, 0 a single
                                    // value. A declared property must be of the matching kind in
                                    // the default sheet.
                                    const int32_t kind = v.isMatrix ? 2 : (v.cols >= 2 ? 1 : 0);
                                    if (declared(v.name))
                                    {
                                        const ShaderPropertyKind sheetKind =
                                            kind == 0 ? kShaderPropFloat : (kind == 1 ? kShaderPropVector : kShaderPropMatrix);
                                        if (defaults.FindPropertyIndex(FastPropertyName::FromID(v.name), sheetKind) < 0)
                                            fail(kBatcherPerMaterialKindMismatch, v.name);
                                    }
                                    else if (v.name != kPassValue && v.name != kObjectId)
                                        fail(kBatcherPerMaterialUndeclared, v.name);
                                    PerMaterialLayoutEntry entry;
                                    entry.nameID = v.name;
                                    entry.kind = kind;
                                    entry.offset = v.index;
                                    // Arrays count four components per row whatever cols says: one
                                    // row with arraySize 8 gives 32. A plain 4 by 4 matrix gives
                                    // 16, or 64 bytes with a 4-byte type.
                                    entry.componentCount =
                                        v.arraySize > 0 ? int32_t(v.rows) * v.arraySize * 4 : int32_t(v.rows) * int32_t(v.cols);
                                    entry.byteSize = entry.componentCount * ParameterTypeBytes(v.type);
                                    entry.parameterType = v.type;
                                    m_PerMaterialLayout.push_back(entry);
                                }
                            }
                        }
                        else
                        {
                            // A declared property must live in the per-material buffer. One
                            // offending member is enough, and the break leaves only this member
                            // loop.
                            for (const ValueParameter& v : cb.members)
                                if (declared(v.name))
                                {
                                    fail(kBatcherPropertyOutsidePerMaterial, v.name);
                                    break;
                                }
                        }
                        // A separate test from the one above, so the per-material buffer is also
                        // checked for built-in per-draw names.
                        if (cb.name != kPerDraw)
                        {
                            for (const ValueParameter& v : cb.members)
                            {
                                const char* name = FastPropertyName::FromID(v.name).GetName();
                                if (name != nullptr && IsBuiltinPerDrawName(name))
                                    fail(kBatcherBuiltinOutsidePerDraw, v.name);
                            }
                        }
                        else if (data.perDrawBindPoint == -1)
                            data.perDrawBindPoint = cb.bindIndex;
                        int32_t extra = 0;
                        if (const uint32_t flags = InstancingCBFlags(cb, extra))
                        {
                            if (data.instancingBindPoint == -1)
                                data.instancingBindPoint = cb.bindIndex;
                            data.instancingFlags = flags;
                            data.instancingExtra = extra;
                            // The shader-wide mask gathers the flags of all variants, while each
                            // variant keeps its own.
                            m_InstancingCBFlags |= int32_t(flags);
                        }
                    }
                    for (const BufferParameter& b : params.GetBuffers())
                        if (declared(b.name))
                        {
                            fail(kBatcherPropertyAsBuffer, b.name);
                            break;
                        }
                    for (const UAVParameter& u : params.GetUAVs())
                        if (declared(u.name))
                        {
                            fail(kBatcherPropertyAsBuffer, u.name);
                            break;
                        }
                }
            }
        // Counts variants even when they hold no program. With none at all, this code replaces
        // whatever was recorded before.
        if (subProgramTotal == 0)
        {
            error = kBatcherNoSubPrograms;
            detail.clear();
        }
        // The per-draw buffer's own check ran when the runtime form was built.
        if (sub.perDrawError != 0)
        {
            error = sub.perDrawError;
            detail = sub.perDrawErrorName;
        }
        if (error == 0)
        {
            sub.batcherCompatibilityCode = kBatcherCompatible;
            // One compatible subshader is enough for the shader as a whole; the others keep their
            // own code and detail.
            m_BatcherCompatible = true;
        }
        else
        {
            sub.batcherCompatibilityCode = error;
            sub.batcherCompatibilityDetail = detail;
        }
    }
    // Sorted by name ID, not by position in the buffer, so readers must use each entry's offset.
    std::sort(m_PerMaterialLayout.begin(), m_PerMaterialLayout.end(),
        [](const PerMaterialLayoutEntry& a, const PerMaterialLayoutEntry& b) { return a.nameID < b.nameID; });
}
