/*
 * Implements the script-side calls on shaders, materials, fog settings and the reflection system
 * as free functions, and binds them to their script names in the register functions at the end of
 * each group. A typical call resolves the script wrapper to its native object, converts strings or
 * arrays, calls the native method and wraps any object it returns. A bad receiver raises, while
 * optional arguments go through NativeOrNull and may be null. Property names become ids in
 * PropertyToID, and the material accessors take those ids. SetPass also leaves its outcome in the
 * shared immediate pass state.
 */
#include "Bindings/ShaderBindings.h"

#include "Runtime/Camera/ReflectionProbes.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/ImmediatePassState.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"
#include "Runtime/Shaders/ShaderPassContext.h"

namespace
{
// Tested as a single bit of passFlags, so other flags may be set beside it: a value of 3 matches,
// a value of 2 does not.
const int32_t kSoftVegetationPassFlag = 1;

Shader* GetInternalErrorShader()
{
    // Until the built-in resources are ready there is no error shader, so the caller has to cope
    // with null.
    if (!BuiltinResourcesInstance().IsReady())
        return nullptr;
    return static_cast<Shader*>(
        BuiltinResourcesInstance().GetResource(Shader::GetTypeStatic(), "Internal-ErrorShader.shader"));
}

// A pass that asks for soft vegetation is drawn only while the quality level has it.
bool ShouldRenderPass(int32_t pass, Material& material)
{
    Shader* shader = material.GetShader();
    ShaderImpl* impl = shader != nullptr ? shader->GetShaderImpl() : nullptr;
    // Whatever cannot be looked up counts as drawable: no shader, no subshaders or a pass outside
    // the list answers true. Only a pass that was found and carries the flag can be held back.
    if (impl == nullptr || impl->subShaders.empty())
        return true;
    // Only the first subshader is looked at, the same one the error message in Material_SetPass
    // names.
    const SubShader& sub = impl->subShaders[0];
    if (pass < 0 || size_t(pass) >= sub.passes.size())
        return true;
    if ((sub.passes[size_t(pass)].passFlags & kSoftVegetationPassFlag) == 0)
        return true;
    const QualitySettings* quality = GetQualitySettingsIfLoaded();
    // Here the default turns round: without a usable quality level a flagged pass is not drawn.
    // The range check also protects GetCurrent below; with 6 levels, indices 0 to 5 pass and 6 is
    // refused.
    if (quality == nullptr || quality->GetCurrentIndex() < 0 || size_t(quality->GetCurrentIndex()) >= quality->GetLevels().size())
        return false;
    return quality->GetCurrent().softVegetation;
}

// "SedgeEngine.Shader::PropertyToID": (name) -> the property id; -1 for null.
int32_t Shader_PropertyToID(System::String* name)
{
    MarshalledString text(name);
    if (text.IsNull())
        return -1;
    // The returned id is what the material calls below expect in place of a name; they turn it
    // back with FastPropertyName::FromID.
    return FastPropertyName::PropertyToID(text.ToCore().c_str());
}

// "SedgeEngine.Shader::Find": the shader of that name, or null.
ScriptingObjectPtr Shader_Find(System::String* name)
{
    MarshalledString text(name);
    if (text.IsNull())
        return nullptr;
    return ScriptingWrapperFor(GetScriptMapper().FindShader(text.ToCore().c_str()));
}

bool Shader_get_isSupported(ScriptingObjectPtr self)
{
    return SelfOrRaise<Shader>(self).IsSupported();
}

// Before the scene's settings are loaded there is no fog.
float RenderSettings_get_fogStartDistance()
{
    RenderSettings* settings = GetRenderSettings();
    return settings != nullptr ? settings->m_LinearFogStart : 0.0f;
}

float RenderSettings_get_fogEndDistance()
{
    RenderSettings* settings = GetRenderSettings();
    return settings != nullptr ? settings->m_LinearFogEnd : 0.0f;
}

int32_t RenderSettings_get_fogMode()
{
    RenderSettings* settings = GetRenderSettings();
    // Falls back to the enum's own disabled value, so that a script reading the mode sees fog
    // switched off and not just distances of zero.
    return settings != nullptr ? settings->m_FogMode : int32_t(RenderSettings::kFogDisabled);
}

float RenderSettings_get_fogDensity()
{
    RenderSettings* settings = GetRenderSettings();
    return settings != nullptr ? settings->m_FogDensity : 0.0f;
}

// The script object already exists when its constructor calls in here, so the new native material
// is attached to that wrapper and nothing is returned. The shader may be null, as when the error
// shader is not ready yet.
void BindNewMaterial(ScriptingObjectPtr wrapper, Shader* shader)
{
    Material* material = Material::CreateMaterial(shader, 0);
    AttachManagedWrapper(wrapper, material);
}

// "SedgeEngine.Material::CreateWithShader": (wrapper, shader); a missing shader raises.
void Material_CreateWithShader(ScriptingObjectPtr self, ScriptingObjectPtr shader)
{
    // The argument is resolved before BindNewMaterial runs, so a missing shader raises before any
    // native material has been created.
    BindNewMaterial(self, &ArgumentOrRaise<Shader>(shader, "shader"));
}

// "SedgeEngine.Material::CreateWithMaterial": a copy of the source's name, shader,
// keywords and properties.
void Material_CreateWithMaterial(ScriptingObjectPtr self, ScriptingObjectPtr source)
{
    // Resolved first, so that a missing source raises while there is still nothing to clean up.
    // The wrapper is attached last, when the copy is complete.
    Material& original = ArgumentOrRaise<Material>(source, "source");
    Material* material = Material::CreateMaterial(original.GetShader(), 0);
    material->SetName(original.GetName());
    material->SetShaderKeywords(original.GetShaderKeywords());
    material->CopyPropertiesFromMaterial(original);
    AttachManagedWrapper(self, material);
}

// "SedgeEngine.Material::CreateWithString": no longer supported; the error shader.
void Material_CreateWithString(ScriptingObjectPtr self)
{
    // Logs instead of raising, and still binds a material, so the script object does not stay
    // without a native side.
    ErrorString("Trying to create a material from string - this is no longer supported.");
    BindNewMaterial(self, GetInternalErrorShader());
}

// "SedgeEngine.Material::SetPass": applies the pass for GL drawing and DrawMeshNow.
bool Material_SetPass(ScriptingObjectPtr self, int32_t pass)
{
    Material& material = SelfOrRaise<Material>(self);
    // Valid passes run from 0 to passCount - 1: with 2 passes, pass 2 is logged and refused. The
    // check comes before ShouldRenderPass, which answers true for a pass it cannot find and so
    // cannot stand in for it.
    const int32_t passCount = material.GetPassCount();
    if (pass < 0 || pass >= passCount)
    {
        ErrorStringMsg("Trying to access pass %d, but material '%s' subshader (0) has only %d valid passes.", pass,
            material.GetName(), passCount);
        return false;
    }
    // A pass held back by the quality level is a normal case, so it returns false without a
    // message. Like the range error above, it leaves the immediate pass state as it was.
    if (!ShouldRenderPass(pass, material))
        return false;
    // Shared state: it records which shader and which channels the last attempted pass left for
    // the immediate drawing that follows.
    ImmediatePassState& state = GetImmediatePassState();
    Shader* shader = material.GetShader();
    // An id of 0 stands for no shader.
    state.shaderInstanceID = shader != nullptr ? shader->GetInstanceID() : 0;
    // A mask of -1 means that no pass was applied. A missing graphics device yields the same
    // value, so both cases return false; the state is overwritten either way, and a failed attempt
    // does not leave the earlier mask behind.
    state.channelMask = HasMainGfxDevice() ? material.SetPass(pass, *GlobalShaderPassContext, MainGfxDevice(), 0) : -1;
    return state.channelMask != -1;
}

// "SedgeEngine.Material::CopyPropertiesFromMaterial": a missing source is logged.
void Material_CopyPropertiesFromMaterial(ScriptingObjectPtr self, ScriptingObjectPtr other)
{
    // The receiver is resolved before the source: a bad receiver raises, whereas a null source
    // only logs and leaves the material unchanged.
    Material& material = SelfOrRaise<Material>(self);
    Material* source = NativeOrNull<Material>(other);
    if (source == nullptr)
    {
        ErrorString("Trying to copy properties from null material.");
        return;
    }
    material.CopyPropertiesFromMaterial(*source);
}

System::Array* Material_GetShaderKeywords(ScriptingObjectPtr self)
{
    // The material deals in standard strings and the array helper in engine strings, so each
    // keyword is copied across with its length. The temporary list only has to live until the
    // script array has been built.
    const std::vector<std::string> names = SelfOrRaise<Material>(self).GetShaderKeywords();
    dynamic_array<core::string> strings(kMemTempAlloc);
    for (const std::string& name : names)
        strings.push_back(core::string(name.c_str(), name.size()));
    return ScriptingArrayFromStrings(strings.data(), strings.size());
}

// The reverse of Material_GetShaderKeywords: script array to engine strings to standard strings.
// The receiver is resolved first, so a bad one raises before the array is converted.
void Material_SetShaderKeywords(ScriptingObjectPtr self, System::Array* names)
{
    Material& material = SelfOrRaise<Material>(self);
    MarshalledArray array(names);
    const dynamic_array<core::string> strings = array.ToStrings();
    std::vector<std::string> keywords;
    for (const core::string& name : strings)
        keywords.emplace_back(name.c_str(), name.size());
    material.SetShaderKeywords(keywords);
}
ScriptingObjectPtr Material_get_shader(ScriptingObjectPtr self)
{
    return ScriptingWrapperFor(SelfOrRaise<Material>(self).GetShader());
}

void Material_set_shader(ScriptingObjectPtr self, ScriptingObjectPtr shader)
{
    Material& material = SelfOrRaise<Material>(self);
    // Unlike CreateWithShader, a null shader does not raise here; it is handed on to the material.
    material.SetShader(NativeOrNull<Shader>(shader));
}

bool Material_HasProperty(ScriptingObjectPtr self, int32_t id) { return SelfOrRaise<Material>(self).HasProperty(FastPropertyName::FromID(id)); }
void Material_set_renderQueue(ScriptingObjectPtr self, int32_t queue) { SelfOrRaise<Material>(self).SetCustomRenderQueue(queue); }
int32_t Material_get_passCount(ScriptingObjectPtr self) { return SelfOrRaise<Material>(self).GetPassCount(); }

void Material_EnableKeyword(ScriptingObjectPtr self, System::String* keyword)
{
    Material& material = SelfOrRaise<Material>(self);
    MarshalledString name(keyword);
    // The converted text is a temporary that ends with this statement, so the pointer is good only
    // for the duration of the call.
    material.EnableKeyword(name.ToCore().c_str());
}

void Material_DisableKeyword(ScriptingObjectPtr self, System::String* keyword)
{
    Material& material = SelfOrRaise<Material>(self);
    MarshalledString name(keyword);
    material.DisableKeyword(name.ToCore().c_str());
}

// Takes an id from Shader_PropertyToID, not a name. The same holds for the other property
// accessors that follow.
void Material_SetFloatImpl(ScriptingObjectPtr self, int32_t id, float value)
{
    SelfOrRaise<Material>(self).SetFloat(FastPropertyName::FromID(id), value);
}

float Material_GetFloatImpl(ScriptingObjectPtr self, int32_t id) { return SelfOrRaise<Material>(self).GetFloat(FastPropertyName::FromID(id)); }

// Colours and matrices cross the script boundary by pointer: a setter reads the caller's struct,
// and a getter writes its result into storage the caller provides. The pointer is used directly,
// so it has to be valid.
void Material_SetColorImpl_Injected(ScriptingObjectPtr self, int32_t id, const ColorRGBAf* value)
{
    SelfOrRaise<Material>(self).SetColor(FastPropertyName::FromID(id), *value);
}

void Material_GetColorImpl_Injected(ScriptingObjectPtr self, int32_t id, ColorRGBAf* ret)
{
    *ret = SelfOrRaise<Material>(self).GetColor(FastPropertyName::FromID(id));
}

void Material_SetMatrixImpl_Injected(ScriptingObjectPtr self, int32_t id, const Matrix4x4f* value)
{
    SelfOrRaise<Material>(self).SetMatrix(FastPropertyName::FromID(id), *value);
}

void Material_SetTextureImpl(ScriptingObjectPtr self, int32_t id, ScriptingObjectPtr texture)
{
    Material& material = SelfOrRaise<Material>(self);
    // A null texture is a legal argument and reaches the material as null; only the receiver can
    // raise here.
    material.SetTexture(FastPropertyName::FromID(id), NativeOrNull<Texture>(texture));
}

// A property that holds no texture reads as null.
ScriptingObjectPtr Material_GetTextureImpl(ScriptingObjectPtr self, int32_t id)
{
    return ScriptingWrapperFor(SelfOrRaise<Material>(self).GetTexture(FastPropertyName::FromID(id)));
}

// Materials keep no compute buffers in this build: the receiver is checked and
// the buffer is not bound.
void Material_SetBufferImpl(ScriptingObjectPtr self, int32_t, ScriptingObjectPtr)
{
    SelfOrRaise<Material>(self);
}
} // namespace

// The string is the link to the script side, so the C++ function can be renamed freely but the
// string cannot. The parameters and return type must also agree with the script declaration.
void RegisterBindings_SedgeEngine_Shader()
{
    AddInternalCall("SedgeEngine.Shader::PropertyToID", &Shader_PropertyToID);
    AddInternalCall("SedgeEngine.Shader::Find", &Shader_Find);
    AddInternalCall("SedgeEngine.Shader::get_isSupported", &Shader_get_isSupported);
}

// The functions above have internal linkage, so the pointers registered here are the only way
// scripts reach them: a new material call also needs its line in this list.
void RegisterBindings_SedgeEngine_Material()
{
    AddInternalCall("SedgeEngine.Material::CreateWithShader", &Material_CreateWithShader);
    AddInternalCall("SedgeEngine.Material::CreateWithMaterial", &Material_CreateWithMaterial);
    AddInternalCall("SedgeEngine.Material::CreateWithString", &Material_CreateWithString);
    AddInternalCall("SedgeEngine.Material::SetPass", &Material_SetPass);
    AddInternalCall("SedgeEngine.Material::CopyPropertiesFromMaterial", &Material_CopyPropertiesFromMaterial);
    AddInternalCall("SedgeEngine.Material::GetShaderKeywords", &Material_GetShaderKeywords);
    AddInternalCall("SedgeEngine.Material::SetShaderKeywords", &Material_SetShaderKeywords);
    AddInternalCall("SedgeEngine.Material::get_shader", &Material_get_shader);
    AddInternalCall("SedgeEngine.Material::set_shader", &Material_set_shader);
    AddInternalCall("SedgeEngine.Material::HasProperty", &Material_HasProperty);
    AddInternalCall("SedgeEngine.Material::set_renderQueue", &Material_set_renderQueue);
    AddInternalCall("SedgeEngine.Material::EnableKeyword", &Material_EnableKeyword);
    AddInternalCall("SedgeEngine.Material::DisableKeyword", &Material_DisableKeyword);
    AddInternalCall("SedgeEngine.Material::get_passCount", &Material_get_passCount);
    AddInternalCall("SedgeEngine.Material::SetFloatImpl", &Material_SetFloatImpl);
    AddInternalCall("SedgeEngine.Material::GetFloatImpl", &Material_GetFloatImpl);
    AddInternalCall("SedgeEngine.Material::SetColorImpl_Injected", &Material_SetColorImpl_Injected);
    AddInternalCall("SedgeEngine.Material::GetColorImpl_Injected", &Material_GetColorImpl_Injected);
    AddInternalCall("SedgeEngine.Material::SetMatrixImpl_Injected", &Material_SetMatrixImpl_Injected);
    AddInternalCall("SedgeEngine.Material::SetTextureImpl", &Material_SetTextureImpl);
    AddInternalCall("SedgeEngine.Material::GetTextureImpl", &Material_GetTextureImpl);
    AddInternalCall("SedgeEngine.Material::SetBufferImpl", &Material_SetBufferImpl);
}

namespace
{
// The built-in system's tick: the reflection probe manager's update.
bool BuiltinRuntimeReflectionSystem_BuiltinUpdate()
{
    // Returns the update's own answer, or false without updating when there is no probe manager.
    ReflectionProbes* probes = GetReflectionProbesPtr();
    return probes != nullptr && probes->Update();
}

void ScriptableRuntimeReflectionSystemSettings_ScriptingDirtyReflectionSystemInstance() { MarkRuntimeReflectionSystemDirty(); }
}

void RegisterBindings_SedgeEngine_Experimental_Rendering_BuiltinRuntimeReflectionSystem()
{
    AddInternalCall("SedgeEngine.Experimental.Rendering.BuiltinRuntimeReflectionSystem::BuiltinUpdate",
        &BuiltinRuntimeReflectionSystem_BuiltinUpdate);
}

void RegisterBindings_SedgeEngine_Experimental_Rendering_ScriptableRuntimeReflectionSystemSettings()
{
    AddInternalCall("SedgeEngine.Experimental.Rendering.ScriptableRuntimeReflectionSystemSettings::ScriptingDirtyReflectionSystemInstance",
        &ScriptableRuntimeReflectionSystemSettings_ScriptingDirtyReflectionSystemInstance);
}

// Only getters are bound here, so these calls let a script read the fog but not change it.
void RegisterBindings_SedgeEngine_RenderSettings()
{
    AddInternalCall("SedgeEngine.RenderSettings::get_fogStartDistance", &RenderSettings_get_fogStartDistance);
    AddInternalCall("SedgeEngine.RenderSettings::get_fogEndDistance", &RenderSettings_get_fogEndDistance);
    AddInternalCall("SedgeEngine.RenderSettings::get_fogMode", &RenderSettings_get_fogMode);
    AddInternalCall("SedgeEngine.RenderSettings::get_fogDensity", &RenderSettings_get_fogDensity);
}
