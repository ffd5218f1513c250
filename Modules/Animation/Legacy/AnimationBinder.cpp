/*
 * Resolves animation keys (path, type, attribute) to places that can be written under a root
 * transform, and later writes float values through them. BindCurves finds the target of a key,
 * lets BindAttribute or the generic binding cache resolve it, and stores the result at the key's
 * value; SetBoundFloat then takes such a result. Field offsets come from type trees, which the
 * shared binder caches by type except for script behaviours. The results hold raw pointers into
 * the targets, so they are good only while those objects stay alive.
 */
#include "Modules/Animation/Legacy/AnimationBinder.h"

#include <cstring>
#include <unordered_set>
#include <xxhash.h>

#include "Runtime/Animation/GenericAnimationBindingCache.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeCache.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/RuntimeStatic.h"

namespace
{
RuntimeStatic<AnimationBinder> s_AnimationBinder(kMemAnimation, 16);

constexpr uint32_t kBindingKeySeed = 0x8F37154Bu;
constexpr uint32_t kBoolUInt8MetaFlag = 0x100;
constexpr uint32_t kNotAnimatableMetaFlag = 0x800000;
// A flag on top of the channel number in materialComponent: the low two bits hold the channel and
// this bit marks a colour. "g" becomes 4 | 1 = 5 and "y" plain 1.
constexpr int32_t kColourChannel = 4;

bool StartsWith(const core::string& text, const char* prefix)
{
    return std::strncmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

bool IsTransformType(const TypeRecord* type)
{
    return type != nullptr && type->IsDerivedFrom(&Transform::s_TypeRecord);
}

// "[i].name", "name", "name.c" or "name.scale.x"/"name.offset.y" of a renderer's material.
bool ParseMaterialAttribute(const core::string& attribute, AnimationBoundCurve& out)
{
    const char* text = attribute.c_str();
    const size_t length = attribute.size();
    int32_t materialIndex = 0;
    size_t nameStart = 0;
    if (length > 0 && text[0] == '[')
    {
        // For "[2]._Color.r", atoi reads 2 and stops at the bracket, and the name part starts
        // after the first dot. An index with no dot after it has no property name and is refused.
        const char* dot = std::strchr(text, '.');
        if (dot == nullptr)
            return false;
        materialIndex = std::atoi(text + 1);
        nameStart = size_t(dot - text) + 1;
    }
    const char* rest = text + nameStart;
    const char* dot = std::strchr(rest, '.');
    core::string name(kMemString);
    if (dot == nullptr)
    {
        name = rest;
        out.targetType = kBindMaterialFloat;
        out.materialComponent = 0;
    }
    else
    {
        name.assign(rest, size_t(dot - rest));
        const char c = dot[1];
        const char last = text[length - 1];
        // "r" counts as red only when it ends the attribute. A longer word starting with r matches
        // none of the later cases either and is refused.
        const bool cIsLast = dot + 2 == text + length;
        out.targetType = kBindMaterialVectorComponent;
        if (c == 'x' || (c == 'r' && cIsLast))
            out.materialComponent = c == 'r' ? kColourChannel | 0 : 0;
        else if (c == 'y' || c == 'g')
            out.materialComponent = c == 'g' ? kColourChannel | 1 : 1;
        else if (c == 'z' || c == 'b')
            out.materialComponent = c == 'b' ? kColourChannel | 2 : 2;
        else if (c == 'w' || c == 'a')
            out.materialComponent = c == 'a' ? kColourChannel | 3 : 3;
        else if (c == 's')
        {
            // Components 0 to 3 stand for scale x, scale y, offset x and offset y, the order of
            // the array SetBoundFloat fills. "_MainTex.offset.y" gives 3.
            out.targetType = kBindMaterialScaleOffset;
            out.materialComponent = last == 'x' ? 0 : 1;
        }
        else if (c == 'o')
        {
            out.targetType = kBindMaterialScaleOffset;
            out.materialComponent = last == 'x' ? 2 : 3;
        }
        else
            return false;
    }
    // By now the target type may already be set, so on false the caller has to put it back to
    // kUnbound, as BindAttribute does.
    if (materialIndex < 0 || name.empty())
        return false;
    out.materialProperty = FastPropertyName(name.c_str()).index;
    // For material bindings the pointer field carries the material index, not an address, and must
    // not be dereferenced. SetBoundFloat casts it back to an integer.
    out.targetPtr = reinterpret_cast<void*>(static_cast<uintptr_t>(materialIndex));
    return true;
}

// Maps a field's type name to a binding kind. The not-animatable flag wins over the type, and a
// UInt8 counts as a bool only when its own meta flag is set; other types stay unbound.
int32_t ClassifyField(const TypeTreeCursor& node)
{
    const TypeTreeNode& n = node.GetNode();
    if ((n.m_MetaFlag & kNotAnimatableMetaFlag) != 0)
        return kUnbound;
    const char* type = node.GetTypeName();
    if (TypeTreeNamesEqual(type, "float"))
        return kBindFloat;
    if (TypeTreeNamesEqual(type, "bool") || (TypeTreeNamesEqual(type, "UInt8") && (n.m_MetaFlag & kBoolUInt8MetaFlag) != 0))
        return kBindBool;
    if (TypeTreeNamesEqual(type, "int"))
        return kBindInt;
    if (TypeTreeNamesEqual(type, "PPtr<Material>"))
        return kBindMaterialPPtr;
    if (TypeTreeNamesEqual(type, "PPtr<Sprite>"))
        return kBindSpritePPtr;
    return kUnbound;
}
}

uint32_t BindingKey::ComputeHash(const core::string& path, const core::string& attribute)
{
    // The class id mixed in is fixed, so the hash depends on path and attribute alone. Keys that
    // differ in something else share a hash and are told apart by the key comparison in Find and
    // Insert.
    uint32_t h = XXH32(path.c_str(), path.size(), kBindingKeySeed) ^ uint32_t(kClassTransform) ^
                 XXH32(attribute.c_str(), attribute.size(), kBindingKeySeed);
    // Results 0 and 1 are raised to 2, so those two values do not come out as hashes.
    return h <= 2 ? 2 : h;
}

void BindingKeySet::Reserve(size_t count)
{
    m_Keys.reserve(count);
    m_Values.reserve(count);
    m_ByHash.reserve(count);
}

// Walks the entries that share the hash and compares whole keys; -1 means the key is absent.
int32_t BindingKeySet::Find(const BindingKey& key) const
{
    auto range = m_ByHash.equal_range(key.hash);
    for (auto it = range.first; it != range.second; ++it)
        if (m_Keys[it->second] == key)
            return m_Values[it->second];
    return -1;
}

// Adding a key that is already present returns its existing value and stores nothing.
int32_t BindingKeySet::Insert(const BindingKey& key)
{
    auto range = m_ByHash.equal_range(key.hash);
    for (auto it = range.first; it != range.second; ++it)
        if (m_Keys[it->second] == key)
            return m_Values[it->second];
    // Read before the push, so values run 0, 1, 2 in insertion order and equal the key's position.
    // BindCurves relies on that range when it uses them as indices into an array of keys.size()
    // entries.
    const int32_t value = int32_t(m_Keys.size());
    m_ByHash.emplace(key.hash, m_Keys.size());
    m_Keys.push_back(key);
    m_Values.push_back(value);
    return value;
}

AnimationBinder::~AnimationBinder()
{
    // The binder owns the cached trees; scratch trees are not in this map and are deleted in
    // BindAttribute.
    for (auto& [type, tree] : m_TypeTrees)
        SEDGE_DELETE(tree, kMemTypeTree);
}

AnimationBinder& AnimationBinder::Get()
{
    if (s_AnimationBinder.Get() == nullptr)
        s_AnimationBinder.Initialize();
    return *s_AnimationBinder;
}

// Ownership of the result depends on the path taken. A script behaviour's tree is also stored in
// `scratch` and the caller must delete it; for other types `scratch` is left alone and the tree
// stays with the cache, so the caller should pass in a null pointer.
const TypeTree* AnimationBinder::TreeOf(Object& target, TypeTree*& scratch)
{
    // A script behaviour's layout depends on its script: a fresh tree each time.
    if (target.Is<MonoBehaviour>())
    {
        scratch = SEDGE_NEW(TypeTree, kMemTypeTree)(kMemTypeTree);
        GenerateTypeTree(&target, 0, *scratch);
        return scratch;
    }
    // The tree generated from the first object of a type serves later objects of that same type.
    const TypeRecord* type = target.GetTypeRecord();
    auto it = m_TypeTrees.find(type);
    if (it != m_TypeTrees.end())
        return it->second;
    TypeTree* tree = SEDGE_NEW(TypeTree, kMemTypeTree)(kMemTypeTree);
    GenerateTypeTree(&target, 0, *tree);
    m_TypeTrees.emplace(type, tree);
    return tree;
}

bool AnimationBinder::BindAttribute(const TypeRecord* type, Object& target, const core::string& attribute,
    AnimationBoundCurve& out)
{
    // Cleared first so that a reused entry keeps nothing from an earlier binding. targetObject is
    // set even if the binding then fails, so callers must go by the return value.
    out.targetPtr = nullptr;
    out.targetType = kUnbound;
    out.customBinding = nullptr;
    out.targetObject = &target;
    if (IsTransformType(type))
    {
        // These four attributes bind by kind, with no field pointer. Other transform attributes go
        // on to the type tree lookup below.
        int32_t kind = kUnbound;
        if (attribute == "m_LocalPosition")
            kind = kBindTransformPosition;
        else if (attribute == "m_LocalScale")
            kind = kBindTransformScale;
        else if (attribute == "m_LocalRotation")
            kind = kBindTransformRotation;
        else if (attribute == "m_LocalEuler")
            kind = kBindTransformEuler;
        if (kind != kUnbound)
        {
            out.targetType = kind;
            return true;
        }
    }
    else if (type == &GameObject::s_TypeRecord && attribute == "m_IsActive")
    {
        out.targetType = kBindGameObjectActive;
        return true;
    }
    else if (type == &Material::s_TypeRecord)
    {
        // For a material key, `target` is the renderer that BindCurves passes in, and it stays in
        // targetObject for SetBoundFloat to find the material through.
        if (!ParseMaterialAttribute(attribute, out))
            out.targetType = kUnbound;
        return out.targetType != kUnbound;
    }

    TypeTree* scratch = nullptr;
    const TypeTree* tree = TreeOf(target, scratch);
    const TypeTreeCursor field = tree->Root().FindByPath(attribute.c_str());
    const int32_t offset = field ? field.GetByteOffset() : -1;
    // -1 has to be ruled out before the top-bit test below, because as an unsigned number it has
    // that bit set too and would pass for a script field.
    const int32_t kind = field && offset != -1 ? ClassifyField(field) : kUnbound;
    if (kind != kUnbound)
    {
        uint8_t* base = reinterpret_cast<uint8_t*>(&target);
        if ((uint32_t(offset) & 0x80000000u) != 0)
        {
            // The field lives in the script instance.
            MonoBehaviour* behaviour = target.Is<MonoBehaviour>() ? static_cast<MonoBehaviour*>(&target) : nullptr;
            base = behaviour != nullptr ? reinterpret_cast<uint8_t*>(behaviour->GetScriptInstance()) : nullptr;
        }
        if (base != nullptr)
        {
            // The top bit is a marker and is masked off: 0x80000010 means byte 0x10 of the script
            // instance. A behaviour without an instance leaves base null and the curve unbound.
            out.targetPtr = base + (uint32_t(offset) & 0x7FFFFFFFu);
            out.targetType = kind;
        }
    }
    // Deleted once the offset and kind have been copied out, as the cursor refers to this tree.
    if (scratch != nullptr)
        SEDGE_DELETE(scratch, kMemTypeTree);
    return out.targetType != kUnbound;
}

void AnimationBinder::BindCurves(const BindingKeySet& keys, Transform& root, dynamic_array<AnimationBoundCurve>& curves,
    dynamic_array<Transform*>& transforms)
{
    curves.clear();
    // One default entry per key, so an unresolved key still has its slot and the indices of the
    // others do not shift.
    curves.resize_initialized(keys.size(), AnimationBoundCurve());
    transforms.clear();
    std::unordered_set<Transform*> marked;
    bool marking = false;
    for (size_t i = 0; i < keys.size(); ++i)
    {
        const BindingKey& key = keys.GetKey(i);
        AnimationBoundCurve& bound = curves[size_t(keys.GetValue(i))];
        // An empty path means the root itself. A key whose transform is not found, or that has no
        // type, keeps its default entry.
        Transform* target = key.path.empty() ? &root : root.FindRelativeTransformWithPath(key.path.c_str());
        if (target == nullptr || key.type == nullptr)
            continue;
        GameObject* go = target->GetGameObjectPtr();
        bool ok = false;
        // The key's type decides which object is handed on: the game object, the transform, or the
        // renderer for material keys. Animator keys are left unbound, and other types go to the
        // generic cache.
        if (key.type == &GameObject::s_TypeRecord)
            ok = go != nullptr && BindAttribute(key.type, *go, key.attribute, bound);
        else if (key.type->classID == kClassAnimator)
            ok = false;
        else if (IsTransformType(key.type))
            ok = BindAttribute(key.type, *target, key.attribute, bound);
        else if (key.type == &Material::s_TypeRecord)
        {
            Object* renderer = go != nullptr ? go->FindComponentOfType(&Renderer::s_TypeRecord) : nullptr;
            ok = renderer != nullptr && BindAttribute(key.type, *renderer, key.attribute, bound);
        }
        else
        {
            GenericAnimationBindingCache& cache = GetGenericAnimationBindingCache();
            GenericBinding binding;
            cache.CreateGenericBinding(key.path, key.type, key.script != nullptr ? key.script->GetInstanceID() : 0,
                key.attribute, false, binding);
            BoundCurve generic;
            ok = cache.BindGeneric(binding, *target, generic) != nullptr && generic.targetType != kUnbound;
            // Assigns just the BoundCurve part; the fields AnimationBoundCurve adds keep their
            // defaults here.
            static_cast<BoundCurve&>(bound) = generic;
        }
        if (!ok)
        {
            // Wipes what a failed attempt wrote, such as the targetObject that BindAttribute sets
            // up front.
            bound = AnimationBoundCurve();
            continue;
        }
        if (IsTransformType(key.type) &&
            (marking || StartsWith(key.attribute, "m_LocalRotation") || StartsWith(key.attribute, "m_LocalEuler") ||
             StartsWith(key.attribute, "m_LocalPosition") || StartsWith(key.attribute, "m_LocalScale")))
        {
            // Stays true from the first bound position, rotation, Euler or scale curve on, so
            // later transform curves mark their targets whatever their attribute.
            marking = true;
            if (bound.targetObject != nullptr && bound.targetObject->Is<Transform>())
                marked.insert(static_cast<Transform*>(bound.targetObject));
        }
        bound.targetInstanceID = bound.targetObject != nullptr ? bound.targetObject->GetInstanceID() : 0;
    }
    // Outermost marked transforms in pre-order: a change dispatch of each covers its subtree.
    std::vector<Transform*> stack{&root};
    while (!stack.empty())
    {
        Transform* t = stack.back();
        stack.pop_back();
        if (marked.count(t) != 0)
        {
            // The children of a marked transform are not visited. With A/B/C where A and C are
            // marked, only A is listed.
            transforms.push_back(t);
            continue;
        }
        // Pushed last to first, so the first child is popped first and siblings keep their order.
        for (int c = t->GetChildrenCount() - 1; c >= 0; --c)
            stack.push_back(&t->GetChild(c));
    }
}

// Writes one value through a bound curve. The range test needs the material kinds to be contiguous
// in the enum; anything outside it, or with a custom binding, goes to the generic cache and
// reports true. False means that the renderer or its material could not be reached.
bool AnimationBinder::SetBoundFloat(const AnimationBoundCurve& bound, float value)
{
    if (bound.targetType < kBindMaterialFloat || bound.targetType > kBindMaterialScaleOffset || bound.customBinding != nullptr)
    {
        GenericAnimationBindingCache::SetFloatValue(bound, value);
        return true;
    }
    Renderer* renderer = bound.targetObject != nullptr && bound.targetObject->Is<Renderer>()
                             ? static_cast<Renderer*>(bound.targetObject) : nullptr;
    const int index = int(reinterpret_cast<uintptr_t>(bound.targetPtr));
    // Checked on each write, since the index was taken from the attribute text and not compared
    // with the renderer at binding time.
    if (renderer == nullptr || index >= renderer->GetMaterialCount())
        return false;
    Material* material = renderer->GetMaterialInstance(index);
    if (material == nullptr)
        return false;
    const FastPropertyName name = FastPropertyName::FromID(bound.materialProperty);
    const int component = bound.materialComponent & 3;
    if (bound.targetType == kBindMaterialFloat)
        material->SetFloat(name, value);
    else if (bound.targetType == kBindMaterialVectorComponent)
    {
        // A curve drives one channel, so the current value is read first and the other three are
        // written back unchanged. With materialComponent 5 the channel is 5 & 3 = 1, so v[1] is
        // replaced and the colour bit selects SetColor. A property the material lacks starts from
        // zeros.
        const ColorRGBAf c = material->HasProperty(name) ? material->GetColor(name) : ColorRGBAf(0, 0, 0, 0);
        float v[4] = {c.r, c.g, c.b, c.a};
        v[component] = value;
        if ((bound.materialComponent & kColourChannel) != 0)
            material->SetColor(name, ColorRGBAf(v[0], v[1], v[2], v[3]));
        else
            material->SetVector(name, Vector4f(v[0], v[1], v[2], v[3]));
    }
    else
    {
        // Scale 1 and offset 0 stand in when the material has no saved entry for this texture, so
        // the three values not driven by the curve are still defined.
        Vector2f scale(1, 1), offset(0, 0);
        const auto& texEnvs = material->GetSavedProperties().m_TexEnvs;
        auto it = texEnvs.find(name.index);
        if (it != texEnvs.end())
            scale = it->second.m_Scale, offset = it->second.m_Offset;
        float v[4] = {scale.x, scale.y, offset.x, offset.y};
        v[component] = value;
        material->SetTextureScaleAndOffset(name, Vector2f(v[0], v[1]), Vector2f(v[2], v[3]));
    }
    return true;
}
