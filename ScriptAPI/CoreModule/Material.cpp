/*
 * Gives scripts access to shaders, fog settings and materials by forwarding each call to an engine
 * function bound by its signature string. Material properties are addressed by integer ID: the
 * overloads that take a name first turn it into an ID through Shader::PropertyToID and then join
 * the ID path. Colours and matrices travel by address, objects as script object pointers, and
 * objects coming back are turned into typed wrappers by FromEngine. Vectors have no engine call of
 * their own and share the colour path. RegisterMaterial publishes the methods to the script
 * runtime.
 */
#include "ScriptAPI/CoreModule/Material.h"

namespace SedgeEngine
{
namespace
{
using Self = ScriptObjectPtr;
// Adjacent string literals are joined at compile time, so "get_shader()" becomes
// "SedgeEngine.Material::get_shader()". The macro therefore works with literals only, and it is
// undefined again after the last handle.
#define SEDGE_MATERIAL_CALL(name) "SedgeEngine.Material::" name
sr::InternalCall<int32_t (*)(System::String*)> s_PropertyToID("SedgeEngine.Shader::PropertyToID(System.String)");
sr::InternalCall<ScriptObjectPtr (*)(System::String*)> s_Find("SedgeEngine.Shader::Find(System.String)");
// For an instance method the object is passed as the first C++ argument but does not appear in the
// signature string. Static methods, such as the fog getters below, take no object at all.
sr::InternalCall<bool (*)(Self)> s_IsSupported("SedgeEngine.Shader::get_isSupported()");
sr::InternalCall<float (*)()> s_FogStart("SedgeEngine.RenderSettings::get_fogStartDistance()");
sr::InternalCall<float (*)()> s_FogEnd("SedgeEngine.RenderSettings::get_fogEndDistance()");
// The mode crosses as a plain int32_t and is handed to scripts unchanged.
sr::InternalCall<int32_t (*)()> s_FogMode("SedgeEngine.RenderSettings::get_fogMode()");
sr::InternalCall<float (*)()> s_FogDensity("SedgeEngine.RenderSettings::get_fogDensity()");
// Unlike the instance calls, the creation functions list the material itself as the first
// parameter in the signature, because it is an explicit argument there.
sr::InternalCall<void (*)(Self, ScriptObjectPtr)> s_CreateWithShader(
    SEDGE_MATERIAL_CALL("CreateWithShader(SedgeEngine.Material,SedgeEngine.Shader)"));
sr::InternalCall<void (*)(Self, ScriptObjectPtr)> s_CreateWithMaterial(
    SEDGE_MATERIAL_CALL("CreateWithMaterial(SedgeEngine.Material,SedgeEngine.Material)"));
// Takes just the material: there is no parameter for the contents string.
sr::InternalCall<void (*)(Self)> s_CreateWithString(SEDGE_MATERIAL_CALL("CreateWithString(SedgeEngine.Material)"));
sr::InternalCall<ScriptObjectPtr (*)(Self)> s_GetShader(SEDGE_MATERIAL_CALL("get_shader()"));
sr::InternalCall<void (*)(Self, ScriptObjectPtr)> s_SetShader(SEDGE_MATERIAL_CALL("set_shader(SedgeEngine.Shader)"));
sr::InternalCall<bool (*)(Self, int32_t)> s_HasProperty(SEDGE_MATERIAL_CALL("HasProperty(System.Int32)"));
sr::InternalCall<void (*)(Self, int32_t)> s_SetRenderQueue(SEDGE_MATERIAL_CALL("set_renderQueue(System.Int32)"));
sr::InternalCall<void (*)(Self, System::String*)> s_EnableKeyword(SEDGE_MATERIAL_CALL("EnableKeyword(System.String)"));
sr::InternalCall<void (*)(Self, System::String*)> s_DisableKeyword(SEDGE_MATERIAL_CALL("DisableKeyword(System.String)"));
sr::InternalCall<int32_t (*)(Self)> s_GetPassCount(SEDGE_MATERIAL_CALL("get_passCount()"));
sr::InternalCall<bool (*)(Self, int32_t)> s_SetPass(SEDGE_MATERIAL_CALL("SetPass(System.Int32)"));
sr::InternalCall<void (*)(Self, ScriptObjectPtr)> s_CopyProperties(
    SEDGE_MATERIAL_CALL("CopyPropertiesFromMaterial(SedgeEngine.Material)"));
sr::InternalCall<sr::Array<System::String*>* (*)(Self)> s_GetKeywords(SEDGE_MATERIAL_CALL("GetShaderKeywords()"));
sr::InternalCall<void (*)(Self, sr::Array<System::String*>*)> s_SetKeywords(SEDGE_MATERIAL_CALL("SetShaderKeywords(System.String[])"));
sr::InternalCall<void (*)(Self, int32_t, float)> s_SetFloat(SEDGE_MATERIAL_CALL("SetFloatImpl(System.Int32,System.Single)"));
sr::InternalCall<float (*)(Self, int32_t)> s_GetFloat(SEDGE_MATERIAL_CALL("GetFloatImpl(System.Int32)"));
// The "&" in the signature means the colour is passed by address, which is why the C++ type is
// Color* and not Color. The getter below has the same shape but uses the address for its result.
sr::InternalCall<void (*)(Self, int32_t, Color*)> s_SetColor(SEDGE_MATERIAL_CALL("SetColorImpl_Injected(System.Int32,SedgeEngine.Color&)"));
sr::InternalCall<void (*)(Self, int32_t, Color*)> s_GetColor(SEDGE_MATERIAL_CALL("GetColorImpl_Injected(System.Int32,SedgeEngine.Color&)"));
sr::InternalCall<void (*)(Self, int32_t, Matrix4x4*)> s_SetMatrix(
    SEDGE_MATERIAL_CALL("SetMatrixImpl_Injected(System.Int32,SedgeEngine.Matrix4x4&)"));
sr::InternalCall<void (*)(Self, int32_t, ScriptObjectPtr)> s_SetTexture(
    SEDGE_MATERIAL_CALL("SetTextureImpl(System.Int32,SedgeEngine.Texture)"));
sr::InternalCall<ScriptObjectPtr (*)(Self, int32_t)> s_GetTexture(SEDGE_MATERIAL_CALL("GetTextureImpl(System.Int32)"));
sr::InternalCall<void (*)(Self, int32_t, ScriptObjectPtr)> s_SetBuffer(
    SEDGE_MATERIAL_CALL("SetBufferImpl(System.Int32,SedgeEngine.ComputeBuffer)"));
#undef SEDGE_MATERIAL_CALL
}

// The name overloads in the header go through this call each time they run. Code that sets the
// same property often can fetch the ID once and use the ID overloads.
int32_t Shader::PropertyToID(System::String* name) { return s_PropertyToID()(name); }
// The engine returns an untyped script object pointer, and FromEngine gives it the wrapper type
// that callers expect.
Shader* Shader::Find(System::String* name) { return FromEngine<Shader>(s_Find()(name)); }
bool Shader::get_isSupported() { return s_IsSupported()(this); }
float RenderSettings::get_fogStartDistance() { return s_FogStart()(); }
float RenderSettings::get_fogEndDistance() { return s_FogEnd()(); }
int32_t RenderSettings::get_fogMode() { return s_FogMode()(); }
float RenderSettings::get_fogDensity() { return s_FogDensity()(); }

// The wrapper already exists when a constructor body runs. The engine call receives it as the
// first argument, followed by the shader or material to start from.
Material::Material(Shader* shader) { s_CreateWithShader()(this, shader); }
Material::Material(Material* source) { s_CreateWithMaterial()(this, source); }
// The parameter has no name because its text is not used or forwarded. The overload stays so that
// scripts passing a string still have a constructor to call.
Material::Material(System::String*) { s_CreateWithString()(this); }

Shader* Material::get_shader() { return FromEngine<Shader>(s_GetShader()(this)); }
void Material::set_shader(Shader* value) { s_SetShader()(this, value); }
// The string overload in the header ends up here after its name has been turned into an ID.
bool Material::HasProperty(int32_t nameID) { return s_HasProperty()(this, nameID); }
void Material::set_renderQueue(int32_t value) { s_SetRenderQueue()(this, value); }
void Material::EnableKeyword(System::String* keyword) { s_EnableKeyword()(this, keyword); }
void Material::DisableKeyword(System::String* keyword) { s_DisableKeyword()(this, keyword); }
int32_t Material::get_passCount() { return s_GetPassCount()(this); }
bool Material::SetPass(int32_t pass) { return s_SetPass()(this, pass); }
void Material::CopyPropertiesFromMaterial(Material* mat) { s_CopyProperties()(this, mat); }
sr::Array<System::String*>* Material::get_shaderKeywords() { return s_GetKeywords()(this); }
void Material::set_shaderKeywords(sr::Array<System::String*>* value) { s_SetKeywords()(this, value); }
// SetInt also arrives here, with its integer converted to float. Whole numbers are exact up to
// 16777216; above that some are rounded, so 16777217 is stored as 16777216.
void Material::SetFloat(int32_t nameID, float value) { s_SetFloat()(this, nameID, value); }
float Material::GetFloat(int32_t nameID) { return s_GetFloat()(this, nameID); }
// The address is that of the by-value parameter, a local copy that lives until this call returns.
// The caller's colour can't be changed through it. SetVector comes through here as well, with its
// components already moved into the colour channels.
void Material::SetColor(int32_t nameID, Color value) { s_SetColor()(this, nameID, &value); }
// Passes the address of a local copy, as SetColor does, so the 4x4 matrix is not spread over
// separate arguments.
void Material::SetMatrix(int32_t nameID, Matrix4x4 value) { s_SetMatrix()(this, nameID, &value); }
void Material::SetTexture(int32_t nameID, Object* value) { s_SetTexture()(this, nameID, value); }
Object* Material::GetTexture(int32_t nameID) { return FromEngine<Object>(s_GetTexture()(this, nameID)); }
// Buffers have no ID overload, so the name is resolved here. The value is a System::Object, not
// the Object type that SetTexture takes.
void Material::SetBuffer(System::String* name, System::Object* value) { s_SetBuffer()(this, Shader::PropertyToID(name), value); }

Color Material::GetColor(int32_t nameID)
{
    // The engine writes its result through the pointer. Starting from an initialised colour avoids
    // returning indeterminate values if nothing is written.
    Color color{};
    s_GetColor()(this, nameID, &color);
    return color;
}

Vector4 Material::GetVector(int32_t nameID)
{
    // Undoes the packing done by SetVector. A vector (1, 2, 3, 4) is sent as r 1, g 2, b 3, a 4,
    // and the same channel order gives x, y, z, w back here. Both sides must keep this order.
    const Color color = GetColor(nameID);
    return Vector4{color.r, color.g, color.b, color.a};
}

// Publishes the three classes to the script runtime. A method added to the header stays out of
// this table until it gets an entry here.
void RegisterMaterial(sr::Image* image)
{
    sr::DefineClass<Shader, Object>(image, "SedgeEngine", "Shader")
        .Method<&Shader::PropertyToID>("PropertyToID", {"name"})
        .Method<&Shader::Find>("Find", {"name"})
        .Method<&Shader::get_isSupported>("get_isSupported");
    sr::DefineClass<RenderSettings, Object>(image, "SedgeEngine", "RenderSettings")
        .Method<&RenderSettings::get_fogStartDistance>("get_fogStartDistance")
        .Method<&RenderSettings::get_fogEndDistance>("get_fogEndDistance")
        .Method<&RenderSettings::get_fogMode>("get_fogMode")
        .Method<&RenderSettings::get_fogDensity>("get_fogDensity");
    using M = Material;
    using Str = System::String*;
    // Where a method takes either an ID or a name, the cast selects the overload, and each one
    // gets its own entry with "nameID" or "name" as the parameter. Methods with a single form,
    // such as GetFloat and GetVector, need no cast. The M and Str aliases just keep these casts
    // short.
    sr::DefineClass<M, Object>(image, "SedgeEngine", "Material")
        .Method<&M::get_shader>("get_shader")
        .Method<&M::set_shader>("set_shader", {"value"})
        .Method<static_cast<bool (M::*)(int32_t)>(&M::HasProperty)>("HasProperty", {"nameID"})
        .Method<static_cast<bool (M::*)(Str)>(&M::HasProperty)>("HasProperty", {"name"})
        .Method<&M::set_renderQueue>("set_renderQueue", {"value"})
        .Method<&M::EnableKeyword>("EnableKeyword", {"keyword"})
        .Method<&M::DisableKeyword>("DisableKeyword", {"keyword"})
        .Method<&M::get_passCount>("get_passCount")
        .Method<&M::SetPass>("SetPass", {"pass"})
        .Method<&M::CopyPropertiesFromMaterial>("CopyPropertiesFromMaterial", {"mat"})
        .Method<&M::get_shaderKeywords>("get_shaderKeywords")
        .Method<&M::set_shaderKeywords>("set_shaderKeywords", {"value"})
        .Method<static_cast<void (M::*)(int32_t, float)>(&M::SetFloat)>("SetFloat", {"nameID", "value"})
        .Method<static_cast<void (M::*)(Str, float)>(&M::SetFloat)>("SetFloat", {"name", "value"})
        .Method<&M::SetInt>("SetInt", {"name", "value"})
        .Method<&M::GetFloat>("GetFloat", {"nameID"})
        .Method<static_cast<void (M::*)(int32_t, Color)>(&M::SetColor)>("SetColor", {"nameID", "value"})
        .Method<static_cast<void (M::*)(Str, Color)>(&M::SetColor)>("SetColor", {"name", "value"})
        .Method<static_cast<Color (M::*)(int32_t)>(&M::GetColor)>("GetColor", {"nameID"})
        .Method<static_cast<Color (M::*)(Str)>(&M::GetColor)>("GetColor", {"name"})
        .Method<&M::get_color>("get_color")
        .Method<&M::set_color>("set_color", {"value"})
        .Method<static_cast<void (M::*)(int32_t, Vector4)>(&M::SetVector)>("SetVector", {"nameID", "value"})
        .Method<static_cast<void (M::*)(Str, Vector4)>(&M::SetVector)>("SetVector", {"name", "value"})
        .Method<&M::GetVector>("GetVector", {"nameID"})
        .Method<static_cast<void (M::*)(int32_t, Matrix4x4)>(&M::SetMatrix)>("SetMatrix", {"nameID", "value"})
        .Method<static_cast<void (M::*)(Str, Matrix4x4)>(&M::SetMatrix)>("SetMatrix", {"name", "value"})
        .Method<static_cast<void (M::*)(int32_t, Object*)>(&M::SetTexture)>("SetTexture", {"nameID", "value"})
        .Method<static_cast<void (M::*)(Str, Object*)>(&M::SetTexture)>("SetTexture", {"name", "value"})
        .Method<static_cast<Object* (M::*)(int32_t)>(&M::GetTexture)>("GetTexture", {"nameID"})
        .Method<static_cast<Object* (M::*)(Str)>(&M::GetTexture)>("GetTexture", {"name"})
        .Method<&M::get_mainTexture>("get_mainTexture")
        .Method<&M::SetBuffer>("SetBuffer", {"name", "value"});
}
}
