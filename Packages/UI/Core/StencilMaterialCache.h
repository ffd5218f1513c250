#pragma once
// Reference-counted copies of a material with stencil and colour-mask
// settings, shared by every mask and masked graphic that asks for the same
// combination; and the destroy helpers the framework uses for them.
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/CoreModule/Material.h"

namespace SedgeEngine::UI
{
// Stencil operations, comparisons and colour masks as the graphics API numbers them.
namespace StencilOp
{
inline constexpr int32_t kKeep = 0, kZero = 1, kReplace = 2;
}
namespace StencilCompare
{
inline constexpr int32_t kEqual = 3, kAlways = 8;
}
namespace ColorWrite
{
inline constexpr int32_t kNone = 0, kAll = 15;
}

struct StencilVariant : System::Object
{
    Material* sourceMaterial;
    Material* variantMaterial;
    int32_t useCount;
    int32_t stencilRef;
    int32_t stencilOp;
    int32_t stencilCompare = StencilCompare::kAlways;
    int32_t readMask;
    int32_t writeMask;
    bool alphaClip;
    int32_t colorMask;
};

struct StencilMaterialCache : System::Object
{
    static inline System::Collections::Generic::List<StencilVariant*>* s_Variants;

    static System::Collections::Generic::List<StencilVariant*>* Variants();
    static Material* Acquire(Material* base, int32_t stencilRef, int32_t op, int32_t compare, int32_t colorMask)
    {
        return Acquire(base, stencilRef, op, compare, colorMask, 255, 255);
    }
    // The base itself when no stencil is needed or it lacks the stencil properties.
    static Material* Acquire(Material* base, int32_t stencilRef, int32_t op, int32_t compare, int32_t colorMask,
        int32_t readMask, int32_t writeMask);
    // Kept for old callers: answers null and changes nothing.
    static Material* Acquire(Material*, int32_t) { return nullptr; }
    static void Release(Material* material);
    static void ClearAll();
};

struct ObjectDisposal : System::Object
{
    static void DisposeObjectNow(SedgeEngine::Object* object);
    static void DisposeObject(SedgeEngine::Object* object);
};

void RegisterStencilMaterialCache(sr::Image* image);
}  // namespace SedgeEngine::UI
