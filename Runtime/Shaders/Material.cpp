/*
 * Keeps a material's saved values, keywords and settings, and builds from them a reference-counted
 * record that render work draws with. A build takes the shader's default property sheet and lays
 * the saved values over it. Render work may hold the record, so setters first call MakeWritable,
 * which gives the material its own copy if others share it. Dirty flags put off texture and
 * constant buffer updates until the record is acquired for rendering. Keywords live both as a bit
 * set and as saved text, and a change to one is carried over to the other.
 */
#include "Runtime/Shaders/Material.h"

#include <algorithm>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/GfxDevice/InstancingBatcher.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Keywords/ShaderKeywords.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/ShaderPassApply.h"
#include "Runtime/Shaders/ShaderPassContext.h"

template<class TransferFunction>
void Material::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    serialized_shader_detail::DeclareVersion(transfer, 6);
    transfer.Transfer(m_Shader, "m_Shader");
    // Remapping concerns object references only, which here are the shader and the textures inside
    // the saved properties.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(m_SavedProperties, "m_SavedProperties");
        return;
    }
    else
    {
        if constexpr (TransferFunction::IsWriting())
        {
            // A written material lists every property its shader declares.
            Shader* shader = ResolvedShader();
            // A built material already received these defaults in BuildProperties.
            if (!m_Built && shader != nullptr && shader->GetShaderImpl() != nullptr)
                m_SavedProperties.AddMissingDefaults(*shader->GetShaderImpl()->defaultProperties);
        }
        transfer.Transfer(m_ShaderKeywords, "m_ShaderKeywords");
        transfer.Transfer(m_LightmapFlags, "m_LightmapFlags");
        transfer.Transfer(m_EnableInstancingVariants, "m_EnableInstancingVariants");
        transfer.Transfer(m_DoubleSidedGI, "m_DoubleSidedGI");
        transfer.Align();
        transfer.Transfer(m_CustomRenderQueue, "m_CustomRenderQueue");

        // The stored tag map is "stringTagMap", the pairs directly under it.
        SerializedMap<core::string, core::string> tagTexts;
        // Tags and disabled passes are IDs in memory but names in the stored form, so both
        // directions convert through ShaderTags.
        dynamic_array<core::string> disabled(kMemTempAlloc);
        if constexpr (TransferFunction::IsWriting())
        {
            TagMapToTexts(m_OverrideTags, tagTexts);
            for (int32_t id : m_DisabledPasses)
                disabled.push_back(core::string(ShaderTags::GetTagName(id).c_str()));
        }
        transfer.Transfer(tagTexts, "stringTagMap");
        // DidReadLastProperty answers for the latest transfer only, so it is asked right after
        // each one. Data without the field then leaves the current tags or passes as they are.
        const bool readTags = TransferFunction::IsReading() && transfer.DidReadLastProperty();
        transfer.Transfer(disabled, "disabledShaderPasses");
        const bool readPasses = TransferFunction::IsReading() && transfer.DidReadLastProperty();
        transfer.Transfer(m_SavedProperties, "m_SavedProperties");
        if constexpr (TransferFunction::IsReading())
        {
            if (readTags)
            {
                m_OverrideTags.clear();
                for (const auto& entry : tagTexts.entries)
                    m_OverrideTags.emplace(ShaderTags::GetTagID(entry.first.c_str()), ShaderTags::GetTagID(entry.second.c_str()));
            }
            if (readPasses)
            {
                m_DisabledPasses.clear();
                for (const core::string& name : disabled)
                    m_DisabledPasses.push_back(ShaderTags::GetTagID(name.c_str()));
            }
            // The record still reflects the values from before the read, so it counts as stale
            // until BuildProperties runs again.
            m_Built = false;
        }
    }
}

namespace
{
// The first pass over all subshaders whose light mode is "SHADOWCASTER".
const ShaderPass* FindShadowCasterPass(const ShaderImpl& impl)
{
    // An index that is negative or past the end of the pass list means this subshader offers no
    // such pass, and the search moves on.
    for (const SubShader& sub : impl.subShaders)
        if (sub.shadowCasterPassIndex >= 0 && size_t(sub.shadowCasterPassIndex) < sub.passes.size())
            return &sub.passes[size_t(sub.shadowCasterPassIndex)];
    return nullptr;
}
}

IMPLEMENT_OBJECT_CLASS(Material, kClassMaterial)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassMaterial, nullptr, nullptr, &Material::CleanupClass)
IMPLEMENT_OBJECT_SERIALIZE(Material)

Material::Material(MemLabelId label, ObjectCreationMode mode)
    : NamedObject(label, mode), m_CustomRenderQueue(-1), m_EnableInstancingVariants(false), m_DoubleSidedGI(false),
      m_LightmapFlags(4), m_Shared(nullptr), m_Properties(nullptr), m_RecordedShader(0), m_Built(false)
{
}

Material::~Material()
{
    ReleaseSheet();
}

void Material::ReleaseSheet()
{
    // Render work may still hold the record: it (and its per-material buffer) goes
    // when the last holder lets go.
    if (m_Shared != nullptr)
        m_Shared->Release();
    m_Shared = nullptr;
    m_Properties = nullptr;
    m_Built = false;
}

// Copy-on-write step that setters run before touching the record. A count of 1 means this material
// is the only holder; otherwise MakeUnique swaps in a record of its own, so that render work keeps
// reading the old values. The sheet pointer is fetched again afterwards because it may belong to a
// new record.
inline void Material::MakeWritable()
{
    EnsureBuilt();
    if (m_Shared->GetRefCount() != 1)
        SharedMaterialData::MakeUnique(m_Shared);
    m_Properties = m_Shared->properties;
}

// Brings the record up to date and returns it with one reference added, which the caller has to
// release. It may build, hash and update buffers, whereas TryAcquireSharedDataForRender does none
// of this.
SharedMaterialData* Material::AcquireSharedDataForRender(GfxDevice& device)
{
    EnsureBuilt();
    if ((m_Shared->flags & SharedMaterialData::kHashesDirty) != 0)
        UpdateStateHashes();
    m_Shared->keywords = m_KeywordSet;
    m_Shared->AddRef();
    const Shader* shader = m_Shared->shader;
    if (IsPerMaterialConstantBufferPathEnabled() && shader != nullptr && shader->IsBatcherCompatible())
    {
        // Setters made the record this material's own before marking it dirty.
        if (m_PerMaterialTexturesDirty && m_Shared->GetRefCount() == 2)
        {
            m_Shared->UpdatePerMaterialTextures(*shader);
            m_PerMaterialTexturesDirty = false;
        }
        if (m_PerMaterialConstantsDirty && m_Shared->GetRefCount() == 2)
        {
            m_Shared->UpdatePerMaterialConstantBuffer(*shader, device);
            m_PerMaterialConstantsDirty = false;
        }
    }
    return m_Shared;
}

// True when the record can be handed out without building, hashing or updating anything. The
// conditions mirror the work AcquireSharedDataForRender may do, so a new deferred step there needs
// a matching test here.
bool Material::IsSharedDataReadyForRender() const
{
    if (m_Shared == nullptr || !m_Built || (m_Shared->flags & SharedMaterialData::kBuilt) == 0 ||
        (m_Shared->flags & SharedMaterialData::kHashesDirty) != 0)
        return false;
    const Shader* shader = m_Shared->shader;
    return !(IsPerMaterialConstantBufferPathEnabled() && shader != nullptr && shader->IsBatcherCompatible() &&
        (m_PerMaterialTexturesDirty || m_PerMaterialConstantsDirty));
}

SharedMaterialData* Material::TryAcquireSharedDataForRender()
{
    // Null tells the caller to take the full path through AcquireSharedDataForRender.
    if (!IsSharedDataReadyForRender())
        return nullptr;
    m_Shared->AddRef();
    return m_Shared;
}

namespace
{
int32_t s_EmptySlotMaterial = 0;
}

Material* Material::GetEmptySlotMaterial()
{
    // The material is remembered by instance ID and not by pointer, so if it has been destroyed
    // the lookup yields null and a new one is made.
    if (Material* material = dynamic_cast<Material*>(Object::IDToPointer(s_EmptySlotMaterial)))
        return material;
    // No shader: it draws with the error shader.
    Material* material = Object::Produce<Material>();
    material->Reset();
    material->SetHideFlags(61); // hidden, never saved
    material->UpdateKeywordSetFromString();
    material->BuildProperties();
    s_EmptySlotMaterial = material->GetInstanceID();
    return material;
}

void Material::SetOverrideTag(const char* tag, const char* value)
{
    const int32_t tagID = ShaderTags::GetTagID(tag);
    // A null or empty value gets ID 0, which removes the override instead of storing an empty one.
    const int32_t valueID = value != nullptr && *value != 0 ? ShaderTags::GetTagID(value) : 0;
    if (valueID > 0)
        m_OverrideTags[tagID] = valueID;
    else
        m_OverrideTags.erase(tagID);
    // The tag map is changed first, so a record built by this call already has the new tags. The
    // assignment then covers a record that was built before.
    MakeWritable();
    m_Shared->overrideTags.assign(m_OverrideTags.begin(), m_OverrideTags.end());
}

void Material::ReleaseEmptySlotMaterial()
{
    if (Material* material = dynamic_cast<Material*>(Object::IDToPointer(s_EmptySlotMaterial)))
        DestroyObjectImmediate(material);
    s_EmptySlotMaterial = 0;
}

// Copies the settings but neither the shader nor the property values; CopyPropertiesFromMaterial
// adds the values. Both sides are built first because the record's fields are copied as well.
void Material::CopySettingsFrom(Material& source)
{
    EnsureBuilt();
    source.EnsureBuilt();
    m_ShaderKeywords = source.m_ShaderKeywords;
    m_EnableInstancingVariants = source.m_EnableInstancingVariants;
    m_DoubleSidedGI = source.m_DoubleSidedGI;
    m_CustomRenderQueue = source.m_CustomRenderQueue;
    m_LightmapFlags = source.m_LightmapFlags;
    m_OverrideTags = source.m_OverrideTags;
    m_DisabledPasses = source.m_DisabledPasses;
    MakeWritable();
    m_Shared->overrideTags = source.m_Shared->overrideTags;
    m_Shared->disabledPasses = source.m_Shared->disabledPasses;
    // Only the instancing bit comes from the source. The other bits, such as built and hashes
    // dirty, describe the state of this material's own record.
    m_Shared->flags = uint8_t((m_Shared->flags & ~SharedMaterialData::kInstancingVariants) |
        (source.m_Shared->flags & SharedMaterialData::kInstancingVariants));
    // The bits are resolved again from the text and not copied, because a local index such as 256
    // can stand for different keywords in two shaders.
    UpdateKeywordSetFromString();
}

void Material::Reset()
{
    Super::Reset();
    m_CustomRenderQueue = -1;
    m_LightmapFlags = 4;
    ReleaseSheet();
}

void Material::AwakeFromLoad(AwakeFromLoadMode)
{
    // A shader of another file (the built-in resources) is loaded here: the
    // lookups below only see objects already in memory.
    (void)m_Shader.Get();
    // The keyword set has to be ready before the build, which copies it into the record and hashes
    // with it.
    UpdateKeywordSetFromString();
    BuildProperties();
}

void Material::CleanupBeforeDestroy()
{
    ReleaseSheet();
}

Material* Material::CreateMaterial(Shader* shader, int hideFlags)
{
    Material* material = Object::Produce<Material>();
    material->Reset();
    material->SetHideFlags(hideFlags);
    if (shader != nullptr)
        material->SetName(shader->GetName());
    // The shader is assigned before the keywords are resolved, since their names are looked up in
    // that shader's keyword space.
    material->m_Shader = PPtr<Shader>(shader);
    material->UpdateKeywordSetFromString();
    material->BuildProperties();
    return material;
}

Shader* Material::ResolvedShader() const
{
    // The class table answers the kind check (no run-time type walk every pass).
    Object* object = Object::IDToPointer(m_Shader.GetInstanceID());
    return object != nullptr && object->Is<Shader>() ? static_cast<Shader*>(object) : nullptr;
}

// Falls back to the error shader so that there is something to draw with. The keyword methods use
// ResolvedShader instead, so names are not resolved against the error shader while the real one is
// missing.
Shader* Material::GetShader() const
{
    Shader* shader = ResolvedShader();
    return shader != nullptr ? shader : Shader::GetErrorShaderIfLoaded();
}

void Material::SetShader(Shader* shader)
{
    m_Shader = PPtr<Shader>(shader);
    // The sheet follows the new shader's declarations; saved values carry over.
    m_CustomRenderQueue = -1;
    // Local keyword bits belong to one shader, so the saved text is resolved again in the new
    // shader's space before the record is built.
    UpdateKeywordSetFromString();
    BuildProperties();
}

int32_t Material::GetActualRenderQueue() const
{
    // The value -1 means the material sets no queue of its own and the shader's queue applies;
    // without a loaded shader the result is 2000.
    if (m_CustomRenderQueue != -1)
        return m_CustomRenderQueue;
    Shader* shader = GetShader();
    return shader && shader->GetShaderImpl() ? shader->GetShaderImpl()->renderQueue : 2000;
}

// Replaces the record with a fresh one made from the shader's defaults, the saved values and the
// settings. The old record is released and not altered, so render work that holds it is not
// disturbed.
void Material::BuildProperties()
{
    ReleaseSheet();
    Shader* shader = GetShader();
    m_Shared = SEDGE_NEW(SharedMaterialData, kMemMaterial)(kMemMaterial);
    if (shader != nullptr && shader->GetShaderImpl() != nullptr)
    {
        // The new record comes with a sheet of its own, whose reference is dropped before the
        // shader's default sheet takes its place.
        m_Shared->properties->Release();
        m_Shared->properties = shader->CreatePropertySheetFromDefaults(kMemMaterial);
        // Declared properties without a saved value get an entry here, so the setters that look
        // for a saved entry find one to update.
        m_SavedProperties.AddMissingDefaults(*shader->GetShaderImpl()->defaultProperties);
    }
    m_Properties = m_Shared->properties;
    // Saved values go on after the defaults, so they win where both exist.
    m_SavedProperties.ApplyTo(*m_Properties);
    m_Shared->shader = shader;
    m_Shared->keywords = m_KeywordSet;
    m_Shared->materialInstanceID = GetInstanceID();
    m_Shared->flags = uint8_t(SharedMaterialData::kBuilt | (m_EnableInstancingVariants ? SharedMaterialData::kInstancingVariants : 0));
    for (int32_t id : m_DisabledPasses)
        m_Shared->disabledPasses.push_back(uint32_t(id));
    m_Shared->overrideTags.assign(m_OverrideTags.begin(), m_OverrideTags.end());
    m_RecordedShader = shader ? shader->GetInstanceID() : 0;
    // The new record has had neither its textures nor its constant buffer prepared, so the next
    // acquire has to do both.
    m_PerMaterialConstantsDirty = true;
    m_PerMaterialTexturesDirty = true;
    m_Built = true;
    // Hashing comes last because it reads the record's shader, keywords, flags and sheet, and
    // stops early if the built flag is missing.
    UpdateStateHashes();
}

void Material::UpdateStateHashes()
{
    if (m_Shared == nullptr)
        return;
    // The flag is cleared and both values are zeroed before the early return, so a record without
    // a usable shader ends up with zeros and not with old hashes.
    m_Shared->flags = uint8_t(m_Shared->flags & ~SharedMaterialData::kHashesDirty);
    m_Shared->constantHash = 0;
    m_Shared->stateKey = 0;
    Shader* shader = m_Shared->shader;
    ShaderImpl* impl = shader ? shader->GetShaderImpl() : nullptr;
    if (impl == nullptr || (m_Shared->flags & SharedMaterialData::kBuilt) == 0)
        return;
    if (const ShaderPass* caster = FindShadowCasterPass(*impl))
    {
        // A local copy, so the instancing keyword counts in the hash without being enabled in the
        // record.
        ShaderKeywordSet keywords = m_Shared->keywords;
        if (IsInstancingAvailable())
        {
            // Ordinary instancing is preferred when the material allows it and the pass has the
            // variant; the procedural variant is only the second choice. At most one of the two
            // keywords is added.
            if ((m_Shared->flags & SharedMaterialData::kInstancingVariants) && caster->hasInstancingVariant)
                keywords.Enable(kKeywordInstancingOn);
            else if (caster->hasProceduralInstancingVariant)
                keywords.Enable(kKeywordProceduralInstancingOn);
        }
        m_Shared->constantHash = ComputeMaterialConstantHash(*caster, keywords, *m_Properties);
    }
    const ShaderPropertySheet* global = &GlobalShaderPassContext->properties;
    m_Shared->stateKey = ComputeStateKey(impl->stateProperties, m_Properties, global);
    // Uses the key just computed, so it has to follow the assignment above.
    impl->AddDeviceStateSets(m_Shared->stateKey, m_Properties, global);
}

inline void Material::UpdateStateHashesFor(FastPropertyName name)
{
    const Shader* shader = m_Shared ? m_Shared->shader : nullptr;
    const ShaderImpl* impl = shader ? shader->GetShaderImpl() : nullptr;
    // A cheap filter on the low six bits of the property index. Indices 6 and 70 share bit 6, so a
    // set bit means only that the property may matter, and the exact search below decides.
    if (impl == nullptr || (impl->hashedPropertyBits >> (uint32_t(name.index) & 63) & 1) == 0)
        return;
    const std::vector<int32_t>& state = impl->stateProperties;
    const ShaderPass* caster = FindShadowCasterPass(*impl);
    // The full hashing runs only if the property feeds the render state or is used by the shadow
    // caster pass, the two inputs UpdateStateHashes works from.
    if (std::find(state.begin(), state.end(), name.index) != state.end() || (caster && caster->UsesProperty(name.index)))
        UpdateStateHashes();
}

// Removes the raw pointer to a shader that is going away from every material's record. It visits
// all materials that have a record, not just users of this shader, and drops their constant
// buffers too.
void Material::NotifyShaderDestroyed(Shader* shader)
{
    dynamic_array<Object*> materials(kMemTempAlloc);
    Object::CollectObjectsOfType(Material::GetTypeStatic(), materials);
    for (Object* object : materials)
    {
        Material& material = *static_cast<Material*>(object);
        if (material.m_Shared == nullptr)
            continue;
        // Render work may share the record, so the pointer is changed in a copy of the material's
        // own. The sheet pointer has to follow it.
        SharedMaterialData::MakeUnique(material.m_Shared);
        material.m_Properties = material.m_Shared->properties;
        // The error shader takes over, unless it is itself the one being destroyed; then the
        // record has no shader.
        if (material.m_Shared->shader == shader)
            material.m_Shared->shader = Shader::GetErrorShaderIfLoaded() != shader ? Shader::GetErrorShaderIfLoaded() : nullptr;
        material.m_Shared->ReleaseConstantBuffer();
        material.m_PerMaterialConstantsDirty = true;
    }
}

const ShaderPropertySheet& Material::GetProperties()
{
    // The returned reference points into the current record. A setter or a rebuild may replace
    // that sheet, so callers should not keep the reference across one.
    EnsureBuilt();
    return *m_Properties;
}

void Material::SetFloat(FastPropertyName name, float value)
{
    // Only an existing saved entry is updated. A name without one reaches the sheet alone, and
    // since BuildProperties starts from a new sheet, such a value does not survive a rebuild.
    auto saved = m_SavedProperties.m_Floats.find(name.index);
    if (saved != m_SavedProperties.m_Floats.end())
        saved->second = value;
    MakeWritable();
    m_Properties->SetFloat(name, 0, value);
    m_PerMaterialConstantsDirty = true;
    UpdateStateHashesFor(name);
}

void Material::SetColor(FastPropertyName name, const ColorRGBAf& value)
{
    auto saved = m_SavedProperties.m_Colors.find(name.index);
    if (saved != m_SavedProperties.m_Colors.end())
        saved->second = value;
    MakeWritable();
    m_Properties->SetVector(name, Vector4f(value.r, value.g, value.b, value.a), 0);
    m_PerMaterialConstantsDirty = true;
    UpdateStateHashesFor(name);
}

void Material::SetVector(FastPropertyName name, const Vector4f& value)
{
    // The value goes to the sheet only, as with arrays and matrices; unlike SetColor, this leaves
    // the saved colours alone.
    MakeWritable();
    m_Properties->SetVector(name, value, 0);
    m_PerMaterialConstantsDirty = true;
    UpdateStateHashesFor(name);
}

void Material::SetFloatArray(FastPropertyName name, const float* values, int count)
{
    MakeWritable();
    m_Properties->SetArray(name, kShaderPropFloat, values, count);
    m_PerMaterialConstantsDirty = true;
}

void Material::SetMatrix(FastPropertyName name, const Matrix4x4f& value)
{
    MakeWritable();
    m_Properties->SetMatrix(name, value, 0);
    m_PerMaterialConstantsDirty = true;
    UpdateStateHashesFor(name);
}

void Material::SetTexture(FastPropertyName name, Texture* texture)
{
    // The saved reference changes even if no shader is loaded, so a later build can still pick up
    // the texture.
    auto saved = m_SavedProperties.m_TexEnvs.find(name.index);
    if (saved != m_SavedProperties.m_TexEnvs.end())
        saved->second.m_Texture = PPtr<Texture>(texture);
    Shader* shader = GetShader();
    if (shader == nullptr || shader->GetShaderImpl() == nullptr)
        return;
    MakeWritable();
    AssignTextureToSheet(*m_Properties, name, texture);
    m_PerMaterialTexturesDirty = true;
}

void Material::SetTextureScaleAndOffset(FastPropertyName name, const Vector2f& scale, const Vector2f& offset)
{
    auto saved = m_SavedProperties.m_TexEnvs.find(name.index);
    if (saved != m_SavedProperties.m_TexEnvs.end())
    {
        saved->second.m_Scale = scale;
        saved->second.m_Offset = offset;
    }
    MakeWritable();
    m_Properties->SetTextureScaleOffset(TexturePropertyNames(name), scale, offset);
    // Scale and offset are values in the sheet, so the constants are marked dirty and not the
    // textures.
    m_PerMaterialConstantsDirty = true;
}

bool Material::HasProperty(FastPropertyName name)
{
    EnsureBuilt();
    return m_Properties->HasProperty(name);
}

void Material::ReportMissing(const char* what, FastPropertyName name) const
{
    Shader* shader = ResolvedShader();
    // Stays quiet when the shader is missing or unsupported, since the property list then says
    // little about the material.
    if (shader != nullptr && shader->IsSupported())
        ErrorStringObject(FormatText("Material doesn't have a %s property '%s'", what, name.GetName()), this);
}

float Material::GetFloat(FastPropertyName name)
{
    EnsureBuilt();
    const int index = m_Properties->FindPropertyIndex(name, kShaderPropFloat);
    if (index < 0)
    {
        ReportMissing("float or range", name);
        return 0.0f;
    }
    return m_Properties->GetFloat(index);
}

ColorRGBAf Material::GetColor(FastPropertyName name)
{
    EnsureBuilt();
    // Colours are stored as vectors with r, g, b, a in x, y, z, w, so a value written by SetVector
    // can be read here as well.
    const int index = m_Properties->FindPropertyIndex(name, kShaderPropVector);
    if (index < 0)
    {
        ReportMissing("color", name);
        return ColorRGBAf(0, 0, 0, 0);
    }
    const Vector4f v = m_Properties->GetVector(index);
    return ColorRGBAf(v.x, v.y, v.z, v.w);
}

Texture* Material::GetTexture(FastPropertyName name)
{
    EnsureBuilt();
    // Reads the saved map and not the sheet, so a texture name without a saved entry is reported
    // as missing.
    auto saved = m_SavedProperties.m_TexEnvs.find(name.index);
    if (saved == m_SavedProperties.m_TexEnvs.end())
    {
        ReportMissing("texture", name);
        return nullptr;
    }
    // The ID lookup finds only objects already in memory, so the result can be null although a
    // texture is referenced.
    return dynamic_cast<Texture*>(Object::IDToPointer(saved->second.m_Texture.GetInstanceID()));
}

bool Material::EnableKeyword(const char* name)
{
    Shader* shader = ResolvedShader();
    // The leading :: selects the free function, which the member of the same name would otherwise
    // hide. If no bit changed, the text and the hashes are left alone.
    if (shader == nullptr || !::EnableKeyword(shader->GetLocalKeywordMap(), m_KeywordSet, name))
        return false;
    UpdateKeywordString();
    return true;
}

bool Material::DisableKeyword(const char* name)
{
    Shader* shader = ResolvedShader();
    if (shader == nullptr || !::DisableKeyword(shader->GetLocalKeywordMap(), m_KeywordSet, name))
        return false;
    UpdateKeywordString();
    return true;
}

bool Material::IsKeywordEnabled(const char* name) const
{
    Shader* shader = ResolvedShader();
    return shader != nullptr && ::IsKeywordEnabled(shader->GetLocalKeywordMap(), m_KeywordSet, name);
}

void Material::SetShaderKeywords(const std::vector<std::string>& names)
{
    Shader* shader = ResolvedShader();
    if (shader == nullptr)
        return;
    std::string joined;
    for (const std::string& name : names)
        joined += (joined.empty() ? "" : " ") + name;
    ShaderKeywordSet set;
    KeywordSetFromString(shader->GetLocalKeywordMap(), joined.c_str(), set);
    // Comparing sets and not texts means that a different order or a repeated name, such as "B A
    // A" against "A B", causes no work.
    if (set == m_KeywordSet)
        return;
    m_KeywordSet = set;
    UpdateKeywordString();
}

std::vector<std::string> Material::GetShaderKeywords() const
{
    std::vector<std::string> names;
    if (Shader* shader = ResolvedShader())
        GetKeywordNames(shader->GetLocalKeywordMap(), m_KeywordSet, names);
    return names;
}

void Material::UpdateKeywordString()
{
    // The comparison avoids copying a shared record when its keywords already match.
    if (m_Shared != nullptr && m_Shared->keywords != m_KeywordSet)
    {
        MakeWritable();
        m_Shared->keywords = m_KeywordSet;
        UpdateStateHashes(); // the constant hash follows the keywords
    }
    if (Shader* shader = ResolvedShader())
        m_ShaderKeywords = KeywordSetToString(shader->GetLocalKeywordMap(), m_KeywordSet).c_str();
}

void Material::UpdateKeywordSetFromString()
{
    // Without a loaded shader the set stays as it is and the text is kept, so the names can still
    // be resolved once a shader is there.
    if (Shader* shader = ResolvedShader())
        KeywordSetFromString(shader->GetLocalKeywordMap(), m_ShaderKeywords.c_str(), m_KeywordSet);
}

int Material::GetPassCount() const
{
    Shader* shader = GetShader();
    const ShaderImpl* impl = shader ? shader->GetShaderImpl() : nullptr;
    if (impl == nullptr || impl->subShaders.empty())
        return 0;
    return int(impl->subShaders[size_t(impl->activeSubShaderIndex)].passes.size());
}

inline Shader* Material::ShaderForPass() const
{
    // The record's shader is the one built from: while it still carries the
    // referenced ID it is what GetShader would find (a destroyed shader leaves
    // every record through NotifyShaderDestroyed), without the locked ID lookup.
    if (m_Built && m_Shared != nullptr && m_Shared->shader != nullptr && m_RecordedShader == m_Shader.GetInstanceID() &&
        m_Shared->shader->GetInstanceID() == m_RecordedShader)
        return m_Shared->shader;
    return GetShader();
}

int Material::SetPass(int passIndex, ShaderPassContext& context, GfxDevice& device, int subShaderIndex)
{
    Shader* shader = ShaderForPass();
    ShaderImpl* impl = shader ? shader->GetShaderImpl() : nullptr;
    if (impl == nullptr || impl->subShaders.empty())
        return -1;
    // A negative subshader index selects the shader's active one; an explicit index is checked
    // against the list just below.
    const size_t sub = subShaderIndex < 0 ? size_t(impl->activeSubShaderIndex) : size_t(subShaderIndex);
    if (sub >= impl->subShaders.size() || passIndex < 0 || size_t(passIndex) >= impl->subShaders[sub].passes.size())
        return -1;
    EnsureBuilt();
    // The pass sees the context's keywords together with the material's. The union is made in a
    // copy, so the context is unchanged for the next material.
    ShaderKeywordSet keywords = context.keywords;
    keywords.Union(m_KeywordSet);
    const ShaderSubProgram* variants[kProgramSlotCount];
    // The state key is passed to ApplyPass below, so pending hashes have to be computed first.
    if ((m_Shared->flags & SharedMaterialData::kHashesDirty) != 0)
        UpdateStateHashes();
    return ApplyPass(device, impl->subShaders[sub].passes[size_t(passIndex)], m_Shared->stateKey, m_Properties,
        context, keywords, variants, shader);
}

Material* Material::GetInstanceForRenderer(Material* source, int32_t rendererID)
{
    // Asking again with the instance already made for this renderer returns it instead of copying
    // the copy. A renderer ID of 0 never matches, so it leads to a new copy on each call.
    if (source != nullptr && rendererID != 0 && source->m_OwnerRenderer == rendererID)
        return source;
    if (source == nullptr)
        source = static_cast<Material*>(
            BuiltinResourcesInstance().GetResource(Material::GetTypeStatic(), "Default-Material.mat"));
    if (source == nullptr)
        return nullptr;
    // Uses the resolved shader and not the error shader fallback, so the copy does not take the
    // error shader as its own.
    Material* copy = CreateMaterial(source->ResolvedShader(), 0);
    copy->SetName((core::string(source->GetName()) + " (Instance)").c_str());
    copy->CopyPropertiesFromMaterial(*source);
    copy->UpdateKeywordSetFromString();
    copy->m_OwnerRenderer = rendererID;
    return copy;
}

void Material::CopyPropertiesFromMaterial(Material& source)
{
    if (&source == this)
        return;
    m_SavedProperties = source.m_SavedProperties;
    // The source may not have a sheet yet, and the copy below reads from it.
    source.EnsureBuilt();
    MakeWritable();
    m_Properties->CopyFrom(*source.m_Properties);
    m_PerMaterialConstantsDirty = true;
    m_PerMaterialTexturesDirty = true;
    CopySettingsFrom(source);
    // Settings and keywords changed after the sheet was copied, so the hashes are computed once
    // more at the end.
    UpdateStateHashes();
}
