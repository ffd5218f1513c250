#pragma once
// SedgeEngine.Material: a shader with a sheet of named properties and a set of
// keywords; SedgeEngine.Shader's name-to-ID mapping that material properties use.
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/Matrix4x4.h"
#include "ScriptAPI/CoreModule/Object.h"
#include "ScriptAPI/CoreModule/Vector.h"

namespace SedgeEngine
{
struct Shader : Object
{
    static int32_t PropertyToID(System::String* name);
    // The shader of that name, or null.
    static Shader* Find(System::String* name);
    bool get_isSupported();
};

// The scene's fog settings.
struct RenderSettings : Object
{
    static float get_fogStartDistance();
    static float get_fogEndDistance();
    static int32_t get_fogMode();
    static float get_fogDensity();
};

// Textures and compute buffers are their engine wrappers.
struct Material : Object
{
    Material() {}
    // A new material of the shader; a null or destroyed shader raises
    // ArgumentNullException ("shader") and leaves the wrapper unbound.
    explicit Material(Shader* shader);
    // A copy of the source material.
    explicit Material(Material* source);
    // No longer supported: the engine logs an error and uses its error shader.
    explicit Material(System::String* contents);

    Shader* get_shader();
    void set_shader(Shader* value);
    bool HasProperty(int32_t nameID);
    bool HasProperty(System::String* name) { return HasProperty(Shader::PropertyToID(name)); }
    void set_renderQueue(int32_t value);
    void EnableKeyword(System::String* keyword);
    void DisableKeyword(System::String* keyword);
    int32_t get_passCount();
    bool SetPass(int32_t pass);
    void CopyPropertiesFromMaterial(Material* mat);
    sr::Array<System::String*>* get_shaderKeywords();
    void set_shaderKeywords(sr::Array<System::String*>* value);

    void SetFloat(int32_t nameID, float value);
    void SetFloat(System::String* name, float value) { SetFloat(Shader::PropertyToID(name), value); }
    void SetInt(System::String* name, int32_t value) { SetFloat(Shader::PropertyToID(name), static_cast<float>(value)); }
    float GetFloat(int32_t nameID);
    void SetColor(int32_t nameID, Color value);
    void SetColor(System::String* name, Color value) { SetColor(Shader::PropertyToID(name), value); }
    Color GetColor(int32_t nameID);
    Color GetColor(System::String* name) { return GetColor(Shader::PropertyToID(name)); }
    Color get_color() { return GetColor(sr::Str("_Color")); }
    void set_color(Color value) { SetColor(sr::Str("_Color"), value); }
    // Vectors are kept as colours: x, y, z, w as r, g, b, a.
    void SetVector(int32_t nameID, Vector4 value) { SetColor(nameID, Color{value.x, value.y, value.z, value.w}); }
    void SetVector(System::String* name, Vector4 value) { SetVector(Shader::PropertyToID(name), value); }
    Vector4 GetVector(int32_t nameID);
    void SetMatrix(int32_t nameID, Matrix4x4 value);
    void SetMatrix(System::String* name, Matrix4x4 value) { SetMatrix(Shader::PropertyToID(name), value); }
    void SetTexture(int32_t nameID, Object* value);
    void SetTexture(System::String* name, Object* value) { SetTexture(Shader::PropertyToID(name), value); }
    Object* GetTexture(int32_t nameID);
    Object* GetTexture(System::String* name) { return GetTexture(Shader::PropertyToID(name)); }
    Object* get_mainTexture() { return GetTexture(sr::Str("_MainTex")); }
    void SetBuffer(System::String* name, System::Object* value);
};

void RegisterMaterial(sr::Image* image);
}
