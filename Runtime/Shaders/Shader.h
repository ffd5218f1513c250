#pragma once
// The engine object behind a shader asset: read in its parsed form with the
// running platform's program slice, turned into the runtime form once, and
// falling back to the error shader's runtime form when nothing is usable.
#include <cstdint>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Shaders/Keywords/ShaderKeywordMap.h"
#include "Runtime/Shaders/SerializedShader.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"

class Texture;

class Shader : public NamedObject
{
    DECLARE_OBJECT_CLASS(Shader, NamedObject)
public:
    Shader(MemLabelId label, ObjectCreationMode mode);
    ~Shader() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void AwakeFromLoad(AwakeFromLoadMode) override { ParseIfNeeded(); }
    void CleanupBeforeDestroy() override;
    void RebuildAfterReload() override;
    const char* GetName() const override;
    void SetName(const char* name) override { m_ShaderName = name ? name : ""; }

    // Parses when the shader was (re)read or has no runtime form yet.
    void ParseIfNeeded();
    // The runtime form; the error shader's when this one is unusable (null before it exists).
    ShaderImpl* GetShaderImpl() const { return m_ShaderImpl; }
    bool IsSupported() const { return m_ShaderImpl != nullptr && m_ShaderImpl != s_DefaultShaderImpl; }
    int GetActiveSubShaderIndex() const { return m_ShaderImpl ? m_ShaderImpl->activeSubShaderIndex : 0; }
    int FindSubShaderWithTag(int32_t tagID, int32_t valueID) const;
    ShaderPropertySheet* CreatePropertySheetFromDefaults(MemLabelId label) const;

    // Entry k of the decompressed program slice (until the shader is parsed).
    bool GetSubProgramBlob(uint32_t k, const uint8_t*& data, uint32_t& size) const;
    const dynamic_array<uint8_t>& GetDecompressedBlob() const { return m_DecompressedBlob; }

    // The data tools' side: program slices that the next write stores (a shader
    // read by the player keeps none, so its copies carry none).
    void SetProgramSlicesForWrite(const ShaderProgramSlices& slices);

    ShaderKeywordSpace& GetLocalKeywordMap() { return m_LocalKeywordMap; }
    const ShaderKeywordSpace& GetLocalKeywordMap() const { return m_LocalKeywordMap; }

    // The pass that draws shadows for subshader subShaderIndex (its own shadow
    // caster, else the shader's first), null when the subshader casts none.
    const ShaderPass* GetShadowCasterPass(int subShaderIndex, int& passIndex) const;

    // The batcher's data from the last parse: the "SedgePerMaterial" buffer's
    // size (-1 none) and members, the material textures the programs use, and
    // whether any subshader can be drawn by the batcher.
    int32_t GetMaterialTextureCount() const { return m_MaterialTextureCount; }
    const MaterialTextureEntry* GetMaterialTextures() const { return m_MaterialTextures; }
    const dynamic_array<PerMaterialLayoutEntry>& GetPerMaterialLayout() const { return m_PerMaterialLayout; }
    int32_t GetPerMaterialCBSize() const { return m_PerMaterialCBSize; }
    int32_t GetInstancingCBFlags() const { return m_InstancingCBFlags; }
    bool IsBatcherCompatible() const { return m_BatcherCompatible; }
    SerializedShader* GetParsedForm() { return m_ParsedForm; }

    // The error shader stands in for every unusable shader; the engine cannot
    // draw without it. Null, with an error, when it cannot be loaded.
    static Shader* GetErrorShader();
    static Shader* GetDefault() { return GetErrorShader(); }
    static Shader* GetErrorShaderIfLoaded() { return s_ErrorShader; }
    // The built-in shader that clears render targets; null, with an error, when missing.
    static Shader* GetClearShader();
    // Installs the error shader (parsed here) as the default runtime form.
    static void SetErrorShader(Shader* shader);
    static void ReleaseStatics();
    // Subshaders above this LOD are left out where the global limit applies (all, by default).
    static int32_t GetGlobalMaximumLOD() { return s_GlobalMaximumLOD; }
    static void SetGlobalMaximumLOD(int32_t lod) { s_GlobalMaximumLOD = lod; }

    // Shaders whose passes could not draw on this device are checked again, once
    // per frame: unsupported subshaders go, and a shader left without any draws
    // with the error shader's runtime form.
    static void QueueRecheck(Shader* shader);
    static void RecheckQueuedShaders();

    // Another shader by name for a fallback, a dependency or a pass reference: from
    // the dependency list when the shader is baked, then from the name registry
    // (the found one joins the list). Parsed first when needed; null when none.
    Shader* FindShaderForDependency(const char* name);

private:
    void Parse();
    void DestroyShaderImpl();
    void FindShadowCasterPass();
    void BuildBatcherData();

    ShaderImpl* m_ShaderImpl;
    bool m_OwnsShaderImpl = false;
    core::string m_ShaderName;
    dynamic_array<uint8_t> m_DecompressedBlob;
    dynamic_array<PPtr<Shader>> m_Dependencies;
    SerializedMap<core::string, PPtr<Texture>> m_NonModifiableTextures;
    bool m_ShaderIsBaked;
    bool m_NeedsParsing;
    // True while this shader builds its runtime form: shaders that name each other
    // as fallbacks stop here instead of parsing forever.
    bool m_Parsing = false;
    SerializedShader* m_ParsedForm;
    ShaderProgramSlices* m_SlicesForWrite;
    ShaderKeywordSpace m_LocalKeywordMap;
    const ShaderPass* m_ShadowCasterPass = nullptr;
    int32_t m_ShadowCasterPassIndex = 0;
    int32_t m_MaterialTextureCount = 0;
    MaterialTextureEntry m_MaterialTextures[kMaxMaterialTextures];
    dynamic_array<PerMaterialLayoutEntry> m_PerMaterialLayout;
    int32_t m_PerMaterialCBSize = -1;
    int32_t m_InstancingCBFlags = 0;
    bool m_BatcherCompatible = false;

    static ShaderImpl* s_DefaultShaderImpl;
    static Shader* s_ErrorShader;
    static Shader* s_ClearShader;
    static int32_t s_GlobalMaximumLOD;
};
