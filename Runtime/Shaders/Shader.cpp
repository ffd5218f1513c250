#include "Runtime/Shaders/Shader.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"

#include <cstring>
#include <vector>

template<class TransferFunction>
void Shader::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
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
            if (parsed == nullptr)
            {
                ErrorString(FormatText("Trying to clone shader (%s) at runtime.\nAs we unload shader source data after "
                                       "loading it, we cannot create a copy, so error shader will be used instead.",
                    m_ShaderName.c_str()));
                m_ParsedForm = parsed = SEDGE_NEW(SerializedShader, kMemShader)();
            }
            parsed->BuildNameIndices(m_KeywordSpace);
        }
        else if (parsed == nullptr)
        {
            // The parsed form was freed after parsing: the data is read past and dropped.
            if constexpr (TransferFunction::IsReading())
                ErrorString(FormatText("Shader (%s) was read again after it was parsed; the data is ignored.",
                    m_ShaderName.c_str()));
            parsed = &scratch;
        }
        transfer.Transfer(*parsed, "m_ParsedForm");
        if constexpr (TransferFunction::IsReading())
            if (parsed == m_ParsedForm)
                parsed->ResolveNameIndices(m_KeywordSpace);

        ShaderProgramSlices slices;
        if constexpr (TransferFunction::IsWriting())
            if (m_SlicesForWrite != nullptr)
                CopyShaderProgramSlices(*m_SlicesForWrite, slices);
        transfer.Transfer(slices.platforms, "platforms");
        transfer.Transfer(slices.offsets, "offsets");
        transfer.Transfer(slices.compressedLengths, "compressedLengths");
        transfer.Transfer(slices.decompressedLengths, "decompressedLengths");
        transfer.Transfer(slices.compressedBlob, "compressedBlob");
        if constexpr (TransferFunction::IsReading())
            if (parsed == m_ParsedForm)
                DecompressShaderProgramSlice(slices, GetShaderBlobRenderer(), parsed->m_Name.c_str(), m_DecompressedBlob);

        transfer.Transfer(m_Dependencies, "m_Dependencies");
        transfer.Transfer(m_NonModifiableTextures, "m_NonModifiableTextures");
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
int32_t Shader::s_GlobalMaximumLOD = INT32_MAX;

namespace
{
const char kErrorShaderName[] = "Internal-ErrorShader.shader";
}

Shader::Shader(MemLabelId label, ObjectCreationMode mode)
    : NamedObject(label, mode), m_ShaderImpl(s_DefaultShaderImpl), m_DecompressedBlob(kMemShader),
      m_Dependencies(kMemShader), m_ShaderIsBaked(false), m_NeedsParsing(false),
      m_ParsedForm(SEDGE_NEW(SerializedShader, kMemShader)()), m_SlicesForWrite(nullptr)
{
}

Shader::~Shader()
{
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
    s_ShadersToRecheck.push_back(shader ? shader->GetInstanceID() : 0);
}

void Shader::RecheckQueuedShaders()
{
    std::vector<int32_t> queued;
    queued.swap(s_ShadersToRecheck);
    for (int32_t id : queued)
    {
        Object* object = Object::IDToPointer(id);
        Shader* shader = object && object->GetTypeRecord()->IsDerivedFrom(&Shader::s_TypeRecord) ? static_cast<Shader*>(object) : nullptr;
        if (shader == nullptr || shader->m_ShaderImpl == nullptr || shader->m_ShaderImpl == s_DefaultShaderImpl)
            continue;
        shader->m_ShaderImpl->RemoveUnsupportedSubShaders();
        if (shader->m_ShaderImpl->subShaders.empty())
        {
            shader->DestroyShaderImpl();
            shader->m_ShaderImpl = s_DefaultShaderImpl;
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
    m_ShaderImpl = nullptr;
    m_OwnsShaderImpl = false;
}

const char* Shader::GetName() const
{
    if (m_ParsedForm != nullptr && !m_ParsedForm->m_Name.empty())
        return m_ParsedForm->m_Name.c_str();
    return m_ShaderName.c_str();
}

void Shader::RebuildAfterReload()
{
    if (m_ShaderImpl == s_DefaultShaderImpl)
    {
        m_ShaderImpl = nullptr;
        m_NeedsParsing = true;
    }
}

void Shader::ParseIfNeeded()
{
    if (m_NeedsParsing || m_ShaderImpl == nullptr)
        Parse();
}

void Shader::Parse()
{
    m_NeedsParsing = false;
    DestroyShaderImpl();
    if (m_ParsedForm == nullptr)
    {
        m_ShaderImpl = s_DefaultShaderImpl;
        return;
    }
    if (!m_ParsedForm->m_Name.empty())
        m_ShaderName = m_ParsedForm->m_Name;
    m_Parsing = true;
    const ShaderImplLookup lookup = [this](const char* name, bool& found) -> const ShaderImpl* {
        Shader* other = FindShaderForDependency(name);
        found = other != nullptr;
        if (other == nullptr || other->m_Parsing || !other->IsSupported())
            return nullptr;
        return other->GetShaderImpl();
    };
    m_ShaderImpl = BuildShaderImplOrNull(*m_ParsedForm, m_DecompressedBlob, m_ShaderName.c_str(), m_KeywordSpace, lookup);
    m_OwnsShaderImpl = m_ShaderImpl != nullptr;
    m_Parsing = false;
    SEDGE_DELETE(m_ParsedForm, kMemShader);
    m_ParsedForm = nullptr;
    m_DecompressedBlob.clear();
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
    if (m_ShaderIsBaked)
    {
        for (const PPtr<Shader>& dependency : m_Dependencies)
        {
            Shader* shader = dynamic_cast<Shader*>(Object::IDToPointer(dependency.GetInstanceID()));
            if (shader == nullptr)
                continue;
            if (!shader->m_Parsing)
                shader->ParseIfNeeded();
            const char* found = shader->GetName();
            if (std::strcmp(found, name) == 0 || (legacy != nullptr && std::strcmp(found, legacy) == 0))
                return shader;
        }
        // Our data tools store no dependency list: the registry still knows the name.
    }
    Shader* shader = GetScriptMapper().FindShader(name);
    if (shader == nullptr || shader == this)
        return nullptr;
    if (!shader->m_Parsing)
        shader->ParseIfNeeded();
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
    if (m_ShaderImpl == nullptr)
        return SEDGE_NEW(ShaderPropertySheet, label)(label);
    return m_ShaderImpl->CreatePropertySheetCopy(label);
}

bool Shader::GetSubProgramBlob(uint32_t k, const uint8_t*& data, uint32_t& size) const
{
    return GetShaderProgramEntry(m_DecompressedBlob, k, data, size);
}

void Shader::SetErrorShader(Shader* shader)
{
    s_ErrorShader = shader;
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
    return s_ErrorShader;
}

void Shader::ReleaseStatics()
{
    s_ErrorShader = nullptr;
    s_GlobalMaximumLOD = INT32_MAX;
    s_DefaultShaderImpl = nullptr;
}
