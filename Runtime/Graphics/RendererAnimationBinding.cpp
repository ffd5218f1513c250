/*
 * Turns animation curve paths into writes on a renderer. GenerateBinding parses a path into a
 * compact attribute word, BindValue checks the target and packs what the curve needs into the
 * bound curve's pointer field, and the getters and setters unpack it again on each sample. The
 * binding objects hold no state of their own, so one instance of each serves every renderer. They
 * live in file statics between the register and unregister calls at the end.
 */
#include "Runtime/Graphics/RendererAnimationBinding.h"

#include <cstring>
#include <string_view>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/GI/Enlighten/IEnlighten.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// The slot number follows directly, so parsing starts at the prefix length, which is sizeof minus
// one to leave out the terminating zero.
const char kMaterialSlotPrefix[] = "m_Materials.Array.data[";
const char kMaterialPropertyPrefix[] = "material.";

// The three pointers are created and deleted together, so a null slot binding stands for none of
// them being registered.
RendererAnimationBinding* s_SlotBinding = nullptr;
RendererMaterialAnimationBinding* s_MaterialBinding = nullptr;
GenericPropertyBindingT<16>* s_PropertyBinding = nullptr;

// Bound by name once, at start-up.
FastPropertyName s_EmissionColor("_EmissionColor");

// Renderers with a realtime lightmap have a dynamic index up to this.
const uint32_t kLastRealtimeLightmapIndex = 0xFFFD;

// Accessors can be handed a curve whose target is empty or of another class; both come back as
// null, which callers must check before use.
Renderer* BoundRenderer(const BoundCurve& bound)
{
    Object* o = bound.targetObject;
    return o != nullptr && o->Is<Renderer>() ? static_cast<Renderer*>(o) : nullptr;
}

// The pointer field carries the slot number itself and must never be dereferenced. BindValue
// stores slot 2 as the address 2, and this reads it back.
int32_t SlotOf(const BoundCurve& bound) { return int32_t(reinterpret_cast<uintptr_t>(bound.targetPtr)); }

float GetReceiveShadows(Object& target) { return static_cast<Renderer&>(target).GetReceiveShadows() ? 1.0f : 0.0f; }
void SetReceiveShadows(Object& target, float value)
{
    // An interpolated curve rarely lands on exact zero, so values within 0.001 of it count as off:
    // 0.0005 is off, 0.5 and -1 are on.
    static_cast<Renderer&>(target).SetReceiveShadows(value > 0.001f || value < -0.001f);
}
float GetSortingOrder(Object& target) { return float(static_cast<Renderer&>(target).GetSortingOrder()); }
void SetSortingOrder(Object& target, float value) { static_cast<Renderer&>(target).SetSortingOrder(AnimatedSortingOrder(value)); }

// The component of a vector or colour, or the float itself (kind from bits 30-31).
bool ReadSheet(const ShaderPropertySheet& sheet, FastPropertyName name, uint32_t attribute, float& out)
{
    if ((attribute & RendererMaterialAnimationBinding::kFloatBit) != 0)
    {
        // Float and colour bits together are no valid kind; GenerateBinding sets at most one of
        // them.
        if ((attribute & RendererMaterialAnimationBinding::kColorBit) != 0)
            return false;
        const int index = sheet.FindPropertyIndex(name, kShaderPropFloat);
        if (index < 0)
            return false;
        out = sheet.GetFloat(index);
        return true;
    }
    const int index = sheet.FindPropertyIndex(name, kShaderPropVector);
    if (index < 0)
        return false;
    // For a blue channel the top four bits are 0110: vector storage, colour, component 2, so the
    // third element is read.
    const int component = int((attribute & RendererMaterialAnimationBinding::kComponentMask) >>
        RendererMaterialAnimationBinding::kComponentShift);
    out = sheet.GetVector(index)[component];
    return true;
}
} // namespace

// Half is added and the result floored, so ties go up: 2.5 becomes 3, while -2.5 becomes -2.0,
// then about -2.99999994, and truncates to -2. -2.6 gives -3. The 16-bit cut turns 40000 into
// -25536.
int16_t AnimatedSortingOrder(float value)
{
    // In double: in float, -2.0 - 0.99999994 would round to -3.
    double v = double(value + 0.5f);
    if (v < 0.0)
        v -= double(0.99999994f);
    // Truncated toward zero, then cut to 16 bits (values past the range wrap).
    return int16_t(uint16_t(uint32_t(int32_t(int64_t(v)))));
}

// Material slots.

void RendererAnimationBinding::SetPPtrValue(const BoundCurve& bound, int32_t instanceID) const
{
    Renderer* renderer = BoundRenderer(bound);
    const int32_t slot = SlotOf(bound);
    // The slot count can change after binding, so the range is checked on every write; a curve for
    // a slot that no longer exists is skipped without the error SetMaterial would log.
    if (renderer != nullptr && slot >= 0 && slot < renderer->GetMaterialCount())
        renderer->SetMaterial(instanceID, slot);
}

int32_t RendererAnimationBinding::GetPPtrValue(const BoundCurve& bound) const
{
    Renderer* renderer = BoundRenderer(bound);
    const int32_t slot = SlotOf(bound);
    if (renderer == nullptr || slot < 0 || slot >= renderer->GetMaterialCount())
        return 0;
    return renderer->GetMaterialID(slot);
}

bool RendererAnimationBinding::GenerateBinding(const core::string& attribute, bool pptrCurve, GenericBinding& binding) const
{
    const std::string_view path(attribute.c_str(), attribute.size());
    const size_t prefixLength = sizeof(kMaterialSlotPrefix) - 1;
    if (!pptrCurve || path.find(']') == std::string_view::npos || path.compare(0, prefixLength, kMaterialSlotPrefix) != 0)
        return false;
    // For "m_Materials.Array.data[2]" the text passed on is "2]", closing bracket included.
    const int32_t slot = StringToInt(path.substr(prefixLength));
    // A slot index is never negative: "-1" and every other negative number are refused.
    if (slot < 0)
        return false;
    binding.attribute = uint32_t(slot);
    return true;
}

const TypeRecord* RendererAnimationBinding::BindValue(Object& target, const GenericBinding& binding, BoundCurve& bound) const
{
    // The stored attribute is unsigned, so a word with its top bit set would become a negative
    // slot and is refused. The slot is not compared with the material count here: binding to a
    // slot past the end succeeds, and the accessors check it at use.
    if (!target.Is<Renderer>() || !binding.isPPtrCurve || int32_t(binding.attribute) < 0)
        return nullptr;
    bound.targetObject = &target;
    bound.targetPtr = reinterpret_cast<void*>(uintptr_t(binding.attribute));
    return Material::GetTypeStatic();
}

// Material properties.

uint32_t RendererMaterialAnimationBinding::BoundAttribute(const BoundCurve& bound)
{
    return uint32_t(reinterpret_cast<uintptr_t>(bound.targetPtr));
}

bool RendererMaterialAnimationBinding::GenerateBinding(const core::string& attribute, bool pptrCurve,
    GenericBinding& binding) const
{
    const size_t prefixLength = sizeof(kMaterialPropertyPrefix) - 1;
    if (pptrCurve || attribute.size() < prefixLength ||
        std::strncmp(attribute.c_str(), kMaterialPropertyPrefix, prefixLength) != 0)
        return false;
    const std::string_view name(attribute.c_str() + prefixLength, attribute.size() - prefixLength);
    const size_t dot = name.find('.');
    // With "material._Color.g" the name is "_Color.g" and the dot sits at 6, so the property is
    // "_Color". Without a dot the whole rest is the property.
    const core::string property(name.substr(0, dot).data(), dot == std::string_view::npos ? name.size() : dot);
    // The name gets an id before its component is checked.
    FastPropertyName registered;
    registered.SetName(property.c_str());
    // The hash is cut to 28 bits to leave the top four for component and kind. BindValue must look
    // the name up with the same mask.
    const uint32_t hash = GetPropertyNameHash(property.c_str()) & kIdMask;
    if (dot == std::string_view::npos)
    {
        binding.attribute = hash | kFloatBit;
        return true;
    }
    // Exactly one character may follow the dot: "_Color.g" gives 8 - 6 = 2, while "_Color." gives
    // 1 and "_Color.rg" gives 3. This also keeps the read of the component letter inside the
    // string.
    if (name.size() - dot != 2)
        return false;
    uint32_t word = hash;
    // Each colour letter adds the colour bit and falls through to the vector letter of the same
    // component. So y adds 0x10000000 to the hash, and g adds 0x50000000.
    switch (name[dot + 1])
    {
    case 'r': word |= kColorBit; [[fallthrough]];
    case 'x': break;
    case 'g': word |= kColorBit; [[fallthrough]];
    case 'y': word |= 1u << kComponentShift; break;
    case 'b': word |= kColorBit; [[fallthrough]];
    case 'z': word |= 2u << kComponentShift; break;
    case 'a': word |= kColorBit; [[fallthrough]];
    case 'w': word |= 3u << kComponentShift; break;
    default: return false;
    }
    binding.attribute = word;
    return true;
}

const TypeRecord* RendererMaterialAnimationBinding::BindValue(Object& target, const GenericBinding& binding,
    BoundCurve& bound) const
{
    if (!target.Is<Renderer>() || binding.isPPtrCurve)
        return nullptr;
    // The stored hash is exchanged once for the property id, so sampling needs no name lookup. The
    // component and kind bits are carried over unchanged beside the id.
    const FastPropertyName name = FastPropertyName::FindByNameHash(binding.attribute & kIdMask);
    const uint32_t id = uint32_t(name.index) & kIdMask;
    bound.targetObject = &target;
    bound.targetPtr = reinterpret_cast<void*>(uintptr_t(id | (binding.attribute & ~kIdMask)));
    return FindTypeRecordByClassID(kClassFloat);
}

float RendererMaterialAnimationBinding::GetFloatValue(const BoundCurve& bound) const
{
    Renderer* renderer = BoundRenderer(bound);
    if (renderer == nullptr)
        return 0.0f;
    const uint32_t attribute = BoundAttribute(bound);
    const FastPropertyName name = FastPropertyName::FromID(int32_t(attribute & kIdMask));
    float value = 0.0f;
    // Once the renderer has a sheet of its own, only that sheet is asked; a property missing from
    // it reads as 0 and the materials are not searched.
    if (const ShaderPropertySheet* overrides = renderer->GetCustomProperties())
    {
        if (ReadSheet(*overrides, name, attribute, value))
            return value;
    }
    else
    {
        // The first material that has the property decides the result, even when it holds it as
        // another type, which reads as 0. Empty slots and objects that are not materials are
        // passed over.
        for (int i = 0; i < renderer->GetMaterialCount(); ++i)
        {
            Object* o = Object::IDToPointer(renderer->GetMaterialID(i));
            if (o == nullptr || !o->Is<Material>())
                continue;
            Material* material = static_cast<Material*>(o);
            if (!material->HasProperty(name))
                continue;
            return ReadSheet(material->GetProperties(), name, attribute, value) ? value : 0.0f;
        }
    }
    return 0.0f;
}

void RendererMaterialAnimationBinding::SetFloatValue(const BoundCurve& bound, float value) const
{
    Renderer* renderer = BoundRenderer(bound);
    if (renderer == nullptr)
        return;
    const uint32_t attribute = BoundAttribute(bound);
    const FastPropertyName name = FastPropertyName::FromID(int32_t(attribute & kIdMask));
    const int component = int((attribute & kComponentMask) >> kComponentShift);
    // Writing goes to this renderer's overrides, so materials shared with other renderers keep
    // their values. The sheet may be a fresh copy when render nodes hold the old one, so it is
    // fetched for each write and not kept.
    ShaderPropertySheet& sheet = renderer->GetWritablePropertySheet();
    // The two top bits select the kind: 0 vector, 1 colour, 2 float. Colours differ from vectors
    // only in the gamma flag; 3 writes nothing.
    switch (attribute >> 30)
    {
    case 0: sheet.SetVectorComponent(name, component, Vector4f(0, 0, 0, 0), 0, value); break;
    case 1: sheet.SetVectorComponent(name, component, Vector4f(0, 0, 0, 0), kShaderPropFlagGamma, value); break;
    case 2: sheet.SetFloat(name, 0, value); break;
    default: break;
    }
    // The value has just changed, so the sheet's hash is computed again to match it.
    sheet.ComputeHash();
    // An animated emission colour reaches realtime GI without re-rendering the
    // system: once per frame, when its blue channel is written (r, g, b order).
    if (component == 2 && name == s_EmissionColor && (renderer->GetLightmapIndices() >> 16) <= kLastRealtimeLightmapIndex)
    {
        IEnlighten* gi = GetEnlightenInterface();
        const int index = gi != nullptr ? sheet.FindPropertyIndex(name, kShaderPropVector) : -1;
        if (index >= 0)
        {
            // The whole vector is read back from the sheet, so the red and green written by
            // earlier curves go along with the new blue.
            const Vector4f value = sheet.GetVector(index);
            const float colour[4] = {value.x, value.y, value.z, value.w};
            gi->SetRendererEmission(renderer, colour);
        }
    }
}

void RegisterRendererAnimationBindings()
{
    IAnimation* animation = GetAnimationInterface();
    // A second call while registered changes nothing, and without the animation module no binding
    // is created.
    if (animation == nullptr || s_SlotBinding != nullptr)
        return;
    s_SlotBinding = SEDGE_NEW(RendererAnimationBinding, kMemAnimation)();
    s_MaterialBinding = SEDGE_NEW(RendererMaterialAnimationBinding, kMemAnimation)();
    s_PropertyBinding = SEDGE_NEW(GenericPropertyBindingT<16>, kMemAnimation)();
    s_PropertyBinding->AddProperty("m_ReceiveShadows", FindTypeRecordByClassID(kClassBool), &GetReceiveShadows,
        &SetReceiveShadows);
    s_PropertyBinding->AddProperty("m_SortingOrder", FindTypeRecordByClassID(kClassInt), &GetSortingOrder,
        &SetSortingOrder, 1);
    const TypeRecord* type = Renderer::GetTypeStatic();
    animation->RegisterAnimationBinding(type, kRendererBinding, s_SlotBinding);
    animation->RegisterAnimationBinding(type, kRendererMaterialBinding, s_MaterialBinding);
    animation->RegisterAnimationBinding(type, kRendererGenericPropertyBinding, s_PropertyBinding);
}

void UnregisterRendererAnimationBindings()
{
    if (s_SlotBinding == nullptr)
        return;
    // Unregistering comes before the deletes because the module was given these raw pointers. If
    // the module is already gone, the objects are still freed.
    if (IAnimation* animation = GetAnimationInterface())
    {
        animation->UnregisterAnimationBinding(kRendererBinding, s_SlotBinding);
        animation->UnregisterAnimationBinding(kRendererMaterialBinding, s_MaterialBinding);
        animation->UnregisterAnimationBinding(kRendererGenericPropertyBinding, s_PropertyBinding);
    }
    SEDGE_DELETE(s_SlotBinding, kMemAnimation);
    SEDGE_DELETE(s_MaterialBinding, kMemAnimation);
    SEDGE_DELETE(s_PropertyBinding, kMemAnimation);
    // Clearing the pointers lets a later registration start over and makes a repeated unregister
    // return at once.
    s_SlotBinding = nullptr;
    s_MaterialBinding = nullptr;
    s_PropertyBinding = nullptr;
}
