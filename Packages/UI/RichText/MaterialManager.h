#pragma once
// Materials the text components make at run time and share: stencil copies
// of a text material (one per base material and stencil value) and fallback
// copies rebound to another font's atlas (one per source material and atlas),
// both counted by holders. Fallback copies are destroyed just before the next
// camera or canvas render, once no holder is left.
#include <cstdint>

#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Material.h"

namespace SedgeEngine::UI
{
struct Graphic;
}

namespace RichText
{
struct Weft_StencilMaterialEntry : System::Object
{
    SedgeEngine::Material* unmaskedMaterial;
    SedgeEngine::Material* stencilCopy;
    int32_t useCount;
    int32_t stencilValue;
};

struct Weft_FallbackMaterialEntry : System::Object
{
    int32_t sourceId;
    SedgeEngine::Material* source;
    int64_t key;
    SedgeEngine::Material* copy;
    int32_t useCount;
    // On the purge queue: a count that drops below one again is not queued twice.
    bool queued;
};

struct Weft_MaterialManager : System::Object
{
    using Material = SedgeEngine::Material;
    template<class T>
    using ListOf = System::Collections::Generic::List<T>;

    static inline ListOf<Weft_StencilMaterialEntry*>* stencilMaterials;
    static inline System::Collections::Generic::Dictionary<int64_t, Weft_FallbackMaterialEntry*>* fallbackEntries;
    static inline System::Collections::Generic::Dictionary<int32_t, int64_t>* fallbackKeyByMaterialId;
    static inline ListOf<Weft_FallbackMaterialEntry*>* purgeQueue;
    static inline bool purgeDue;

    static constexpr int32_t kManagedHideFlags = 61;

    static Material* acquireStencilMaterial(Material* baseMaterial, int32_t stencilValue);
    static void releaseMaskingMaterial(Material* stencilMaterial);
    static Material* findBaseOfStencilMaterial(Material* stencilMaterial);
    static Material* applyStencil(Material* material, int32_t stencilValue);
    static void registerMaskingMaterial(Material* baseMaterial, Material* stencilMaterial, int32_t stencilValue);
    static void forgetStencilMaterial(Material* stencilMaterial);
    static void releaseByBaseMaterial(Material* baseMaterial);
    static void destroyAllMaskingMaterials();
    // The framework's mask queries: the stencil depth under nested masks and the sorting root.
    static int32_t computeStencilDepth(SedgeEngine::GameObject* object);
    static SedgeEngine::Transform* findSortingRootCanvas(SedgeEngine::Transform* transform);
    // The material a graphic draws: `baseMaterial` through each material modifier on its object, in component order.
    static Material* applyMaterialModifiers(SedgeEngine::UI::Graphic* graphic, Material* baseMaterial);

    static Material* acquireFallbackMaterial(Material* sourceMaterial, Material* targetMaterial);
    static void addFallbackReference(Material* fallbackMaterial);
    static void removeFallbackReference(Material* fallbackMaterial);
    static void releaseFallbackReference(Material* fallbackMaterial);
    static void purgeFallbackMaterials();
    static void copyPresetKeepingAtlas(Material* source, Material* destination);

    // The render hooks call this.
    static void purgeIfDue();
    static int32_t fallbackCount();
    // Tests start from empty registries; the render hooks stay installed.
    static void resetForTests();

private:
    static void ensureCreated();
    static Weft_FallbackMaterialEntry* entryOfFallback(Material* fallbackMaterial);
};

void RegisterMaterialManager(sr::Image* image);
}  // namespace RichText
