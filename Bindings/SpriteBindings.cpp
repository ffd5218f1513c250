/*
 * Connects sprites, sprite renderers and sprite atlases with script code, in both directions.
 * Scripts come in through registered internal calls, which resolve the wrapper, read or set a
 * native value and return it as a plain value, a wrapper or a script array. The engine goes out
 * through two callbacks, installed when the atlas manager's bindings are registered: one asks
 * scripts for an atlas, the other tells them that one was registered. Script exceptions in those
 * callbacks are caught and logged here, so they do not travel on into the engine's atlas code.
 */
#include "Bindings/SpriteBindings.h"

#include "Bindings/ScriptingClasses/CoreScriptingClasses.h"
#include "Platform/ScriptRuntime/Object.h"
#include "Runtime/2D/Common/SpriteDataAccess.h"
#include "Runtime/2D/SpriteAtlas/SpriteAtlas.h"
#include "Runtime/2D/SpriteAtlas/SpriteAtlasManager.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"

namespace
{
// The struct result is written through a pointer to the caller's storage, as in the other
// _Injected getters. If the receiver raises, the assignment is never reached and the storage keeps
// its old content.
void Sprite_get_rect_Injected(ScriptingObjectPtr self, Rectf* result)
{
    *result = SelfOrRaise<Sprite>(self).GetRect();
}

// Comes from the render data, whereas get_rect asks the sprite itself, so the two need not agree.
void Sprite_GetTextureRect_Injected(ScriptingObjectPtr self, Rectf* result)
{
    *result = SelfOrRaise<Sprite>(self).GetRenderData().textureRect;
}

void Sprite_get_border_Injected(ScriptingObjectPtr self, Vector4f* result)
{
    *result = SelfOrRaise<Sprite>(self).GetBorder();
}

// In pixels: the rectangle's size times the normalised pivot.
void Sprite_get_pivot_Injected(ScriptingObjectPtr self, Vector2f* result)
{
    // A rectangle of 64 by 32 with a pivot of (0.5, 0.25) gives (32, 8). The rectangle's own
    // position is not added, so the result is relative to its corner and not to the texture.
    const Sprite& sprite = SelfOrRaise<Sprite>(self);
    *result = Vector2f(sprite.GetRect().width * sprite.GetPivot().x, sprite.GetRect().height * sprite.GetPivot().y);
}

float Sprite_get_pixelsPerUnit(ScriptingObjectPtr self)
{
    return SelfOrRaise<Sprite>(self).GetPixelsToUnits();
}

void Sprite_get_bounds_Injected(ScriptingObjectPtr self, AABB* result)
{
    *result = SelfOrRaise<Sprite>(self).GetBounds();
}

void Sprite_GetPadding_Injected(ScriptingObjectPtr self, Vector4f* result)
{
    *result = SelfOrRaise<Sprite>(self).GetPadding();
}

void Sprite_GetOuterUVs_Injected(ScriptingObjectPtr self, Vector4f* result)
{
    *result = SelfOrRaise<Sprite>(self).GetOuterUVs();
}

void Sprite_GetInnerUVs_Injected(ScriptingObjectPtr self, Vector4f* result)
{
    *result = SelfOrRaise<Sprite>(self).GetInnerUVs();
}

int32_t Sprite_GetPacked(ScriptingObjectPtr self)
{
    // The masked bit is returned without a shift, so a packed sprite reads as the mask's own value
    // and an unpacked one as 0.
    return int32_t(SelfOrRaise<Sprite>(self).GetRenderData().settingsRaw & SpriteRenderData::kPacked);
}

int32_t Sprite_GetPackingMode(ScriptingObjectPtr self)
{
    // The shift by one has to fit the mask. With a mask of 2, raw settings of 3 give 2 and then 1,
    // while raw settings of 1 give 0.
    return int32_t((SelfOrRaise<Sprite>(self).GetRenderData().settingsRaw & SpriteRenderData::kPackingModeBit) >> 1);
}

ScriptingObjectPtr Sprite_get_texture(ScriptingObjectPtr self)
{
    return ScriptingWrapperFor(SelfOrRaise<Sprite>(self).GetRenderData().texture.Get());
}

ScriptingObjectPtr Sprite_get_associatedAlphaSplitTexture(ScriptingObjectPtr self)
{
    return ScriptingWrapperFor(SelfOrRaise<Sprite>(self).GetRenderData().alphaTexture.Get());
}

// Shared by the vertex and UV getters. The script class and the native element must have the same
// layout, because the size passed along is that of the native Vector2f.
System::Array* Vector2Array(const dynamic_array<Vector2f>& values)
{
    return ScriptingArrayFromValues(GetCoreScriptingClasses()->Vector2, values.data(), values.size(), sizeof(Vector2f));
}

System::Array* Sprite_get_vertices(ScriptingObjectPtr self)
{
    // The values pass through a temporary list into the script array, so the array is detached
    // from the sprite: a script that changes it does not change the sprite.
    dynamic_array<Vector2f> values(kMemTempAlloc);
    GetSpriteVertices(SelfOrRaise<Sprite>(self), values);
    return Vector2Array(values);
}

System::Array* Sprite_get_uv(ScriptingObjectPtr self)
{
    dynamic_array<Vector2f> values(kMemTempAlloc);
    GetSpriteUVs(SelfOrRaise<Sprite>(self), values);
    return Vector2Array(values);
}

System::Array* Sprite_get_triangles(ScriptingObjectPtr self)
{
    // Indices are 16 bits wide, so the largest vertex index is 65535. The element class, the
    // pointer and the element size must change together if that width ever changes.
    dynamic_array<uint16_t> indices(kMemTempAlloc);
    GetSpriteIndices(SelfOrRaise<Sprite>(self), indices);
    return ScriptingArrayFromValues(sr::ClassOf<uint16_t>(), indices.data(), indices.size(), sizeof(uint16_t));
}

ScriptingObjectPtr SpriteRenderer_get_sprite(ScriptingObjectPtr self)
{
    return ScriptingWrapperFor(SelfOrRaise<SpriteRenderer>(self).GetSprite());
}

void SpriteRenderer_set_sprite(ScriptingObjectPtr self, ScriptingObjectPtr sprite)
{
    // Hands over the sprite's instance id and not a pointer, so the native sprite is not resolved
    // at this point.
    SelfOrRaise<SpriteRenderer>(self).SetSprite(InstanceIDOfArgument(sprite));
}

void SpriteRenderer_get_color_Injected(ScriptingObjectPtr self, ColorRGBAf* result)
{
    *result = SelfOrRaise<SpriteRenderer>(self).GetColor();
}

void SpriteRenderer_set_color_Injected(ScriptingObjectPtr self, const ColorRGBAf* value)
{
    SelfOrRaise<SpriteRenderer>(self).SetColor(*value);
}

bool SpriteAtlas_CanBindTo(ScriptingObjectPtr self, ScriptingObjectPtr sprite)
{
    const SpriteAtlas& atlas = SelfOrRaise<SpriteAtlas>(self);
    // Only the atlas has to exist. A missing sprite arrives as null, and the atlas decides the
    // answer.
    const Sprite* native = NativeOrNull<Sprite>(sprite);
    return atlas.CanBindTo(native);
}

void SpriteAtlasManager_Register(ScriptingObjectPtr atlas)
{
    // Without an atlas manager the call does nothing and reports nothing to the script.
    if (SpriteAtlasManager* manager = GetSpriteAtlasManager())
        manager->Register(InstanceIDOfArgument(atlas));
}

// The engine's atlas manager calls the script side through these.
SpriteAtlasScriptCallbacks::Result RequestAtlasFromScript(const char* tag)
{
    // The engine may ask before the script classes are set up; that counts as a request nobody
    // answered, not as an error.
    const CoreScriptingClasses* classes = PeekCoreScriptingClasses();
    if (classes == nullptr)
        return SpriteAtlasScriptCallbacks::kFalse;
    // Receives whatever the script throws. The null before it is the receiver, since the method is
    // called without an object.
    System::Exception* exception = nullptr;
    const bool answered =
        InvokeScriptingClassesMethod<bool>(classes->SpriteAtlasManager_RequestAtlas, nullptr, &exception, tag);
    // Has to be tested before the answer is used, because the return value means nothing after an
    // exception. The caller gets a result of its own for this case, distinct from a plain no.
    if (exception != nullptr)
    {
        // No atlas exists yet at this point, so the log entry carries 0 in place of an object's
        // id.
        LogManagedException(exception, 0, kSpriteAtlasRequestExceptionPrefix);
        return SpriteAtlasScriptCallbacks::kException;
    }
    return answered ? SpriteAtlasScriptCallbacks::kTrue : SpriteAtlasScriptCallbacks::kFalse;
}

void PostRegisteredAtlasToScript(SpriteAtlas& atlas)
{
    const CoreScriptingClasses* classes = PeekCoreScriptingClasses();
    if (classes == nullptr)
        return;
    System::Exception* exception = nullptr;
    // The atlas is passed as its script wrapper. There is no result to hand back, so a failure
    // shows up only in the log, this time with the atlas's instance id.
    InvokeScriptingClassesMethod<void>(classes->SpriteAtlasManager_PostRegisteredAtlas, nullptr, &exception,
        ScriptingWrapperFor(&atlas));
    if (exception != nullptr)
        LogManagedException(exception, atlas.GetInstanceID(), kSpriteAtlasRegisteredExceptionPrefix);
}
} // namespace

void RegisterBindings_SedgeEngine_Sprite()
{
    AddInternalCall("SedgeEngine.Sprite::get_rect_Injected", &Sprite_get_rect_Injected);
    AddInternalCall("SedgeEngine.Sprite::GetTextureRect_Injected", &Sprite_GetTextureRect_Injected);
    AddInternalCall("SedgeEngine.Sprite::get_border_Injected", &Sprite_get_border_Injected);
    AddInternalCall("SedgeEngine.Sprite::get_pivot_Injected", &Sprite_get_pivot_Injected);
    AddInternalCall("SedgeEngine.Sprite::get_pixelsPerUnit", &Sprite_get_pixelsPerUnit);
    AddInternalCall("SedgeEngine.Sprite::get_bounds_Injected", &Sprite_get_bounds_Injected);
    AddInternalCall("SedgeEngine.Sprite::GetPadding_Injected", &Sprite_GetPadding_Injected);
    AddInternalCall("SedgeEngine.Sprite::GetOuterUVs_Injected", &Sprite_GetOuterUVs_Injected);
    AddInternalCall("SedgeEngine.Sprite::GetInnerUVs_Injected", &Sprite_GetInnerUVs_Injected);
    AddInternalCall("SedgeEngine.Sprite::GetPacked", &Sprite_GetPacked);
    AddInternalCall("SedgeEngine.Sprite::GetPackingMode", &Sprite_GetPackingMode);
    AddInternalCall("SedgeEngine.Sprite::get_texture", &Sprite_get_texture);
    AddInternalCall("SedgeEngine.Sprite::get_associatedAlphaSplitTexture", &Sprite_get_associatedAlphaSplitTexture);
    AddInternalCall("SedgeEngine.Sprite::get_vertices", &Sprite_get_vertices);
    AddInternalCall("SedgeEngine.Sprite::get_uv", &Sprite_get_uv);
    AddInternalCall("SedgeEngine.Sprite::get_triangles", &Sprite_get_triangles);
}

void RegisterBindings_SedgeEngine_SpriteRenderer()
{
    AddInternalCall("SedgeEngine.SpriteRenderer::get_sprite", &SpriteRenderer_get_sprite);
    AddInternalCall("SedgeEngine.SpriteRenderer::set_sprite", &SpriteRenderer_set_sprite);
    AddInternalCall("SedgeEngine.SpriteRenderer::get_color_Injected", &SpriteRenderer_get_color_Injected);
    AddInternalCall("SedgeEngine.SpriteRenderer::set_color_Injected", &SpriteRenderer_set_color_Injected);
}

void RegisterBindings_SedgeEngine_S2D_SpriteAtlas()
{
    AddInternalCall("SedgeEngine.S2D.SpriteAtlas::CanBindTo", &SpriteAtlas_CanBindTo);
}

void RegisterBindings_SedgeEngine_S2D_SpriteAtlasManager()
{
    AddInternalCall("SedgeEngine.S2D.SpriteAtlasManager::Register", &SpriteAtlasManager_Register);
    // Besides the script-facing call, this installs the engine's way back to the scripts. The
    // setter is static, so no atlas manager has to exist yet; without this registration the two
    // functions above would never be called.
    SpriteAtlasScriptCallbacks callbacks;
    callbacks.requestAtlas = &RequestAtlasFromScript;
    callbacks.postRegisteredAtlas = &PostRegisteredAtlasToScript;
    SpriteAtlasManager::SetScriptCallbacks(callbacks);
}
