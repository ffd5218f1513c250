#pragma once
// The engine-wide registry of custom animation bindings and the value access on
// bound properties. Main thread only: bindings register at start-up and values
// are read and written while animation is applied.
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Animation/AnimationBinding.h"
#include "Runtime/Containers/dynamic_array.h"

class Transform;
class GameObject;
namespace sr
{
struct Class;
}

class GenericAnimationBindingCache
{
public:
    explicit GenericAnimationBindingCache(MemLabelId label = kMemAnimation);
    ~GenericAnimationBindingCache();

    GenericAnimationBindingCache(const GenericAnimationBindingCache&) = delete;
    GenericAnimationBindingCache& operator=(const GenericAnimationBindingCache&) = delete;

    // Stores the binding in slot `index` for the class `type` (and its subclasses).
    // Refused (false) for a null type or binding, an index outside the slots, or a
    // slot already taken by another binding.
    bool RegisterIAnimationBinding(const TypeRecord* type, int32_t index, IAnimationBinding* binding);
    // Frees slot `index` when it holds `binding`; its owner is about to delete it.
    void UnregisterIAnimationBinding(int32_t index, IAnimationBinding* binding);

    IAnimationBinding* GetIAnimationBinding(int32_t index) const;
    // Index of the first registered binding (registration order) whose class is
    // `type` or a base of it and that accepts the attribute; 0 when none does.
    // The accepting binding may rewrite binding.attribute.
    int32_t FindCustomBindingIndex(const TypeRecord* type, const core::string& attribute, bool pptrCurve,
        GenericBinding& binding) const;

    // Binds `binding` (customType set) on `target` through its custom binding. The
    // output is preset to {no address, customType, binding, target} and kept only
    // when the binding succeeds; otherwise it is cleared and null returned.
    const TypeRecord* BindCustom(const GenericBinding& binding, Object& target, BoundCurve& bound) const;

    // The hashed description of a property: path and attribute as CRC-32, the
    // class, the script; a custom binding or a muscle claims the attribute when it
    // knows it.
    void CreateGenericBinding(const core::string& path, const TypeRecord* type, int32_t scriptInstanceID,
        const core::string& attribute, bool pptrCurve, GenericBinding& binding) const;
    // kind: 1 local position, 2 local rotation, 3 local scale, 4 Euler rotation.
    static void CreateTransformBinding(const core::string& path, int32_t kind, GenericBinding& binding);
    static bool IsMuscleBinding(const GenericBinding& binding);
    // Binds a property of the object found on transform's game object: custom
    // bindings, the game object's active flag (never the root's), plain numeric
    // fields of native components. Animator properties are floats, not bound here.
    // The bound value's type, or null (bound.targetType 0) when it does not bind.
    const TypeRecord* BindGeneric(const GenericBinding& binding, Transform& transform, BoundCurve& bound);
    // Object-reference properties: custom bindings and script fields; null leaves bound untouched.
    const TypeRecord* BindPPtrGeneric(const GenericBinding& binding, Transform& transform, BoundCurve& bound);

    static float GetFloatValue(const BoundCurve& bound);
    // Returns whether a field of the target changed; writes through a custom
    // binding and to the active flag report no change.
    static bool SetFloatValue(const BoundCurve& bound, float value);
    static int32_t GetPPtrValue(const BoundCurve& bound);
    // A script field takes the object's script wrapper (reporting whether it
    // changed); a custom binding reports no change.
    static bool SetPPtrValue(const BoundCurve& bound, int32_t instanceID);
    // Wakes an object whose fields the animation wrote directly, so it applies them.
    static void AwakeAnimatedObject(Object& object);
    // Drops the script classes' tables: their layouts go stale when scripts reload.
    void ClearScriptCache();
    size_t GetScriptTableCount() const { return m_ScriptTables.size(); }

private:
    struct FieldEntry
    {
        uint32_t attribute;
        int32_t offset;
        int32_t bindingType;
        const TypeRecord* referenced = nullptr; // object references: the native class
    };
    struct ClassBinding
    {
        const TypeRecord* type;
        const sr::Class* scriptClass = nullptr;
        dynamic_array<FieldEntry> entries;
    };
    // A table from the object's type tree: its native fields, or with `scriptClass` its script instance's.
    static ClassBinding* BuildClassBinding(Object& object, const sr::Class* scriptClass);
    const ClassBinding* GetNativeClassBinding(Object& component);
    // A script class's table, from the type tree of one of its behaviours with a live instance.
    const ClassBinding* GetScriptClassBinding(Object& behaviour, const sr::Class& scriptClass);
    // The table's entry for the attribute bound on `target`, its field at `base` + offset; null when absent.
    static const TypeRecord* LookUpField(const ClassBinding& table, const GenericBinding& binding, Object& target, void* base,
        BoundCurve& bound);
    const TypeRecord* BindScriptField(const GenericBinding& binding, GameObject& go, BoundCurve& bound);
    // `scriptClass` is the class whose fields the node's name is looked up in
    // (a script's fields, then nested ones); null walks a native class.
    static void CollectBindableFields(const class TypeTreeCursor& node, uint32_t parentState, bool hasParent,
        const sr::Class* scriptClass, dynamic_array<FieldEntry>& entries);
    static void ReleaseTables(dynamic_array<ClassBinding*>& tables);

    struct CustomBindingType
    {
        const TypeRecord* type;
        int32_t index;
    };

    dynamic_array<CustomBindingType> m_CustomBindingTypes;
    dynamic_array<IAnimationBinding*> m_CustomBindings;
    // One table per native class, by runtime type index.
    dynamic_array<ClassBinding*> m_NativeTables;
    // One table per script class met, searched in order.
    dynamic_array<ClassBinding*> m_ScriptTables;
    uint32_t m_ActiveFlagHash;
};

// The single instance, created on first use.
GenericAnimationBindingCache& GetGenericAnimationBindingCache();

// Wakes each object whose fields a run of animated writes changed, once per run
// of writes to it (AwakeFromLoad with the animation mode), and the last at Flush.
class AnimatedObjectAwaker
{
public:
    ~AnimatedObjectAwaker() { Flush(); }
    void Changed(Object* target)
    {
        if (target == m_Current)
            return;
        Flush();
        m_Current = target;
    }
    void Flush()
    {
        if (m_Current != nullptr)
            GenericAnimationBindingCache::AwakeAnimatedObject(*m_Current);
        m_Current = nullptr;
    }

private:
    Object* m_Current = nullptr;
};
