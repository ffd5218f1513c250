#pragma once
// Two camera image effects that draw the finished image through a material
// made each frame from a shader found by name (so field changes show at
// once), and a spinner that turns a UI element at a constant speed.
#include "Game/GameCommon.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine
{
struct Material;
struct RectTransform;
struct RenderTexture;
struct Shader;
struct Texture;
}

struct ScreenEffectBase : SedgeEngine::MonoBehaviour
{
    // Class-wide data kept for the effects' users.
    static System::Collections::Generic::Dictionary<System::String*, System::Object*>* SharedTable();
    static bool get_sharedFlag() { return s_SharedFlag; }
    static void set_sharedFlag(bool value) { s_SharedFlag = value; }

protected:
    // Finds the shader when missing, remakes the material and draws the source
    // through it; without a shader the source is copied unchanged.
    void Render(SedgeEngine::RenderTexture* source, SedgeEngine::RenderTexture* destination, const char* shaderName,
                SedgeEngine::Shader*& shader, SedgeEngine::Material*& material, SedgeEngine::Color tint, SedgeEngine::Texture* texture,
                bool withTexture, const float (&amounts)[4]);

private:
    static inline bool s_SharedFlag = false;
};

struct TexturedScreenEffect : ScreenEffectBase
{
    SedgeEngine::Color tint{1.0f, 1.0f, 1.0f, 1.0f};
    SedgeEngine::Texture* texture;
    float amountA = 1.0f;
    float amountB = 0.2f;
    float amountC = 0.0f;
    float amountD = 2.0f;
    SedgeEngine::Shader* shader;
    SedgeEngine::Material* material;

    void OnRenderImage(SedgeEngine::RenderTexture* source, SedgeEngine::RenderTexture* destination);
};

struct TintScreenEffect : ScreenEffectBase
{
    SedgeEngine::Color tint{1.0f, 1.0f, 1.0f, 1.0f};
    float amountA = 1.0f;
    float amountB = 0.2f;
    float amountC = 0.0f;
    float amountD = 2.0f;
    SedgeEngine::Shader* shader;
    SedgeEngine::Material* material;

    void OnRenderImage(SedgeEngine::RenderTexture* source, SedgeEngine::RenderTexture* destination);
};

struct Spinner : SedgeEngine::MonoBehaviour
{
    SedgeEngine::RectTransform* rect;
    float speed = 400.0f; // degrees per second

    void Start();
    void Update();
};

void RegisterScreenEffects(sr::Image* image);
