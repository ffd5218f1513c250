#pragma once
// The legacy animation binder: the curves of legacy clips, one key per animated
// property, resolved under an Animation component's root transform to bound
// curves the blending writes through. Main thread only.
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "Runtime/Animation/AnimationBinding.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"

class Object;
class Transform;
class TypeTree;
struct TypeRecord;

// Binding types of the legacy blend; values from 5 up are property bindings of
// the generic binding cache, and 14-16 material properties of a renderer.
enum LegacyBindingType : int32_t
{
    kBindTransformPosition = 1,
    kBindTransformRotation = 2,
    kBindTransformScale = 3,
    kBindTransformEuler = 4,
    kBindMaterialPPtr = 12,
    kBindSpritePPtr = 13,
    kBindMaterialFloat = 14,
    kBindMaterialVectorComponent = 15,
    kBindMaterialScaleOffset = 16,
};

// One animated property of the legacy component's clips.
struct BindingKey
{
    core::string path;
    const TypeRecord* type = nullptr;
    core::string attribute;
    Object* script = nullptr;
    uint32_t hash = 0;

    // xxHash32 of path and attribute around the transform class id; never 0, 1 or 2.
    static uint32_t ComputeHash(const core::string& path, const core::string& attribute);
    bool operator==(const BindingKey& o) const
    {
        return hash == o.hash && type == o.type && script == o.script && path == o.path && attribute == o.attribute;
    }
};

// Distinct keys in the order they first came; each key's value is the index of
// its bound curve (renumbered after unbound curves are dropped; -1: none).
class BindingKeySet
{
public:
    void Reserve(size_t count);
    // The existing value of an equal key, or the new key's index.
    int32_t Insert(const BindingKey& key);
    // The value of an equal key; -1 when absent.
    int32_t Find(const BindingKey& key) const;
    size_t size() const { return m_Keys.size(); }
    const BindingKey& GetKey(size_t i) const { return m_Keys[i]; }
    int32_t GetValue(size_t i) const { return m_Values[i]; }
    void SetValue(size_t i, int32_t v) { m_Values[i] = v; }

private:
    std::vector<BindingKey> m_Keys;
    std::vector<int32_t> m_Values;
    std::unordered_multimap<uint32_t, size_t> m_ByHash;
};

// A bound property of the legacy blend.
struct AnimationBoundCurve : BoundCurve
{
    int32_t targetInstanceID = 0;
    // Bit k: the k-th cached blending state has a curve here.
    uint32_t stateMask = 0;
    // Material properties: the shader property id and the component (0-3;
    // bit 2 set: a colour's channel); the material index is in targetPtr.
    int32_t materialProperty = -1;
    int32_t materialComponent = 0;
};

class AnimationBinder
{
public:
    AnimationBinder() = default;
    ~AnimationBinder();
    AnimationBinder(const AnimationBinder&) = delete;
    AnimationBinder& operator=(const AnimationBinder&) = delete;

    static AnimationBinder& Get();

    // Resolves every key under root: curves[value of key] for each key (unbound
    // ones with type 0), and the transforms written, outermost first.
    void BindCurves(const BindingKeySet& keys, Transform& root, dynamic_array<AnimationBoundCurve>& curves,
        dynamic_array<Transform*>& transforms);
    // One attribute on one object; false (type 0) when it does not bind.
    bool BindAttribute(const TypeRecord* type, Object& target, const core::string& attribute, AnimationBoundCurve& out);
    // Writes a value: material properties here, everything else through the
    // generic binding cache. False when a material is missing.
    static bool SetBoundFloat(const AnimationBoundCurve& bound, float value);

private:
    const TypeTree* TreeOf(Object& target, TypeTree*& scratch);

    std::map<const TypeRecord*, TypeTree*> m_TypeTrees;
};
