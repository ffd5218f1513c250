#pragma once
// A material names a shader and keeps the values and keywords chosen for it:
// the saved values the asset stores, and the runtime sheet passes read, built
// lazily from the shader's defaults with the saved values laid over them.
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/Keywords/ShaderKeywordSet.h"
#include "Runtime/Shaders/SedgePropertySheet.h"
#include "Runtime/Shaders/SharedMaterialData.h"

class GfxDevice;
class Shader;
class Texture;
struct ShaderPassContext;

class Material : public NamedObject
{
    DECLARE_OBJECT_CLASS(Material, NamedObject)
public:
    Material(MemLabelId label, ObjectCreationMode mode);
    ~Material() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void Reset() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CleanupBeforeDestroy() override;

    static Material* CreateMaterial(Shader* shader, int hideFlags);

    // The shader, or the error shader when it does not resolve.
    Shader* GetShader() const;
    void SetShader(Shader* shader);
    // Only the reference, nothing built: for tools writing materials of shaders not loaded.
    void SetShaderReference(PPtr<Shader> shader) { m_Shader = shader; }
    int32_t GetCustomRenderQueue() const { return m_CustomRenderQueue; }
    void SetCustomRenderQueue(int32_t queue) { m_CustomRenderQueue = queue; }
    int32_t GetActualRenderQueue() const;
    bool GetEnableInstancingVariants() const { return m_EnableInstancingVariants; }

    void SetFloat(FastPropertyName name, float value);
    void SetColor(FastPropertyName name, const ColorRGBAf& value);
    void SetVector(FastPropertyName name, const Vector4f& value);
    void SetMatrix(FastPropertyName name, const Matrix4x4f& value);
    // A runtime-only float array (count values); an existing array keeps its size.
    void SetFloatArray(FastPropertyName name, const float* values, int count);
    void SetTexture(FastPropertyName name, Texture* texture);
    void SetTextureScaleAndOffset(FastPropertyName name, const Vector2f& scale, const Vector2f& offset);
    bool HasProperty(FastPropertyName name);
    float GetFloat(FastPropertyName name);
    ColorRGBAf GetColor(FastPropertyName name);
    Texture* GetTexture(FastPropertyName name);

    bool EnableKeyword(const char* name);
    bool DisableKeyword(const char* name);
    bool IsKeywordEnabled(const char* name) const;
    void SetShaderKeywords(const std::vector<std::string>& names);
    std::vector<std::string> GetShaderKeywords() const;
    const core::string& GetShaderKeywordsString() const { return m_ShaderKeywords; }
    const ShaderKeywordSet& GetKeywordSet() const { return m_KeywordSet; }

    int GetPassCount() const;
    // Applies pass passIndex of the shader's subshader on the device: variants by
    // the material's and the context's keywords, states from the material's
    // values. The vertex variant's index, or -1 when nothing may be drawn.
    // A grab pass grabs into the context's sheet.
    int SetPass(int passIndex, ShaderPassContext& context, GfxDevice& device, int subShaderIndex = -1);
    // The runtime sheet, built on first use.
    const ShaderPropertySheet& GetProperties();
    const SedgePropertySheet& GetSavedProperties() const { return m_SavedProperties; }
    uint32_t GetLightmapFlags() const { return m_LightmapFlags; }
    void SetLightmapFlags(uint32_t flags) { m_LightmapFlags = flags; }
    SedgePropertySheet& GetWritableSavedProperties() { return m_SavedProperties; }

    void CopyPropertiesFromMaterial(Material& source);

    // The renderer (instance ID) this material is the private copy of, 0 for a shared one.
    int32_t GetOwnerRenderer() const { return m_OwnerRenderer; }
    // The material itself when it is already that renderer's copy; else a new copy
    // named "<name> (Instance)" owned by it (of the default material for null).
    static Material* GetInstanceForRenderer(Material* source, int32_t rendererID);

    // The runtime record with one more reference, for render work that draws the
    // material; with the per-material constant buffer path on, its texture ids and
    // buffer are brought up to date first. The caller releases the reference.
    SharedMaterialData* AcquireSharedDataForRender(GfxDevice& device);
    // The same off the main thread: null, without any work, when the record still
    // needs building or per-material updates.
    SharedMaterialData* TryAcquireSharedDataForRender();
    // Whether TryAcquireSharedDataForRender would hand out the record.
    bool IsSharedDataReadyForRender() const;

    // The material renderers draw an empty material slot with (no shader: the error shader's).
    static Material* GetEmptySlotMaterial();
    // Destroys it (class clean-up; the next request makes a new one).
    static void ReleaseEmptySlotMaterial();
    static void CleanupClass() { ReleaseEmptySlotMaterial(); }
    // Keywords, instancing, GI, render queue, lightmap flags, override tags and
    // disabled passes of source.
    void CopySettingsFrom(Material& source);
    // Overrides a shader tag for this material; an empty value removes the override.
    void SetOverrideTag(const char* tag, const char* value);

    // A shader is going (or lost its runtime form): materials whose record was
    // built for it record the error shader instead, and every material's
    // per-material buffer goes back to the pool.
    static void NotifyShaderDestroyed(Shader* shader);

private:
    // Builds the record when needed and makes it this material's own to write.
    void MakeWritable();
    void EnsureBuilt()
    {
        if (!m_Built || m_Properties == nullptr)
            BuildProperties();
    }
    // The record's constant hash (over the shadow-caster pass's values) and its
    // state key (over the render-state properties), with the shader's device
    // states made for that key.
    void UpdateStateHashes();
    // Recomputes them when the property feeds either.
    void UpdateStateHashesFor(FastPropertyName name);
    void BuildProperties();
    void UpdateKeywordString();
    void UpdateKeywordSetFromString();
    void ReleaseSheet();
    // Logs a missing property when the shader is a usable one.
    void ReportMissing(const char* what, FastPropertyName name) const;
    Shader* ResolvedShader() const;
    Shader* ShaderForPass() const;

    PPtr<Shader> m_Shader;
    int32_t m_CustomRenderQueue;
    SedgePropertySheet m_SavedProperties;
    core::string m_ShaderKeywords;
    bool m_EnableInstancingVariants;
    bool m_DoubleSidedGI;
    uint32_t m_LightmapFlags;
    ShaderTagMap m_OverrideTags;
    std::vector<int32_t> m_DisabledPasses;

    SharedMaterialData* m_Shared;
    ShaderPropertySheet* m_Properties;  // the record's sheet
    ShaderKeywordSet m_KeywordSet;
    bool m_PerMaterialConstantsDirty = true;
    bool m_PerMaterialTexturesDirty = true;
    int32_t m_RecordedShader;
    bool m_Built;
    int32_t m_OwnerRenderer = 0;
};
