/*
 * Turns property names into hashed bindings, resolves those to a BoundCurve on a live object, and
 * reads and writes values through it. CreateGenericBinding makes the hashes; BindGeneric resolves
 * them through a registered IAnimationBinding or through a per-class table of field offsets, built
 * from the type tree on first use. Native tables are indexed by runtime type and live as long as
 * the cache; script tables are searched by class and dropped when scripting caches are cleared.
 * Binding has to come first, because the value functions use the address in the BoundCurve as it
 * stands.
 */
#include "Runtime/Animation/GenericAnimationBindingCache.h"

#include <cmath>

#include <algorithm>

#include "Modules/Animation/gaitora/BuiltinCurveTable.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Platform/ScriptRuntime/Metadata.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeCache.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/RuntimeStatic.h"

namespace
{
// Created by the first GetGenericAnimationBindingCache call, not at program start.
RuntimeStatic<GenericAnimationBindingCache> s_GenericAnimationBindingCache(kMemAnimation, 16);

// Writes that a curve makes to a flag count as "on" only clearly away from zero.
inline bool IsOn(float value)
{
    return value < -0.001f || value > 0.001f;
}

// Type-tree meta flags the binding reads: a UInt8 shown as a check box is a
// bool; some fields are marked as not to be animated.
constexpr uint32_t kBoolUInt8MetaFlag = 0x100;
constexpr uint32_t kNotAnimatableMetaFlag = 0x800000;

// Paths and attributes are both hashed here, so a binding keeps no text and two names match
// exactly when their hashes do.
uint32_t Crc32OfText(const core::string& text)
{
    return Crc32Compute(text.c_str(), text.size());
}

// The not-animatable flag is tested first and overrules the type. A UInt8 without the check box
// flag is a plain number and stays unbound, as does a type not named here.
int32_t ClassifyBindingFieldType(const TypeTreeCursor& node)
{
    const TypeTreeNode& n = node.GetNode();
    if ((n.m_MetaFlag & kNotAnimatableMetaFlag) != 0)
        return kUnbound;
    const char* type = node.GetTypeName();
    if (TypeTreeNamesEqual(type, "float"))
        return kBindFloat;
    if (TypeTreeNamesEqual(type, "bool"))
        return kBindBool;
    if (TypeTreeNamesEqual(type, "UInt8") && (n.m_MetaFlag & kBoolUInt8MetaFlag) != 0)
        return kBindBool;
    if (TypeTreeNamesEqual(type, "int"))
        return kBindInt;
    return kUnbound;
}

// The animation module's attribute that keeps a script field out of animation.
bool IsNotKeyable(const sr::Field& field)
{
    // An entry without a resolver is skipped, since GetClass could not name its class.
    for (const sr::AttributeEntry& attribute : field.attributes)
        if (const sr::Class* c = attribute.resolve != nullptr ? attribute.GetClass() : nullptr)
            if (c->name == "NotKeyableAttribute" && c->nameSpace == "SedgeEngine.Animations")
                return true;
    return false;
}

// Null if the ID leads to no loaded object or to one that is not a MonoScript, so callers can pass
// an ID unchecked.
const sr::Class* ScriptClassOf(int32_t scriptInstanceID)
{
    Object* object = Object::IDToPointer(scriptInstanceID);
    return object != nullptr && object->Is<MonoScript>() ? static_cast<MonoScript*>(object)->GetScriptClass() : nullptr;
}

// A plain function, as the callback list takes a function pointer; it reaches the cache through
// the global accessor.
void OnClearScriptingCaches()
{
    GetGenericAnimationBindingCache().ClearScriptCache();
}

TypeRecord NamedValueType(const char* name)
{
    TypeRecord record;
    record.className = name;
    return record;
}

// The type records of the bound values' kinds ("float", "int", "bool").
const TypeRecord* ValueTypeOf(int32_t bindingType)
{
    static const TypeRecord s_Float = NamedValueType("float"), s_Int = NamedValueType("int"), s_Bool = NamedValueType("bool");
    switch (bindingType)
    {
        case kBindFloat:
            return &s_Float;
        case kBindBool:
        case kBindGameObjectActive:
            return &s_Bool;
        case kBindInt:
        case kBindEnum:
            return &s_Int;
        default:
            return nullptr;
    }
}

// The result tells the caller whether the field really changed. For floats, NaN compares unequal
// even to itself, so writing NaN reports a change each time.
template<class T>
inline bool StoreIfChanged(void* address, T value)
{
    T& field = *static_cast<T*>(address);
    const bool changed = field != value;
    field = value;
    return changed;
}
}

// Default for bindings that have no serialized property: an empty string means no mapping.
core::string IAnimationBinding::SerializedPropertyPathToCurveAttribute(Object&, const char*) const
{
    return core::string(kMemString);
}

core::string IAnimationBinding::CurveAttributeToSerializedPropertyPath(const BoundCurve&) const
{
    return core::string(kMemString);
}

GenericAnimationBindingCache::GenericAnimationBindingCache(MemLabelId)
    : m_CustomBindingTypes(kMemDynamicArray)
    , m_CustomBindings(kMemAnimation)
{
    // Slot 0 exists but is never filled, since customType 0 means that a binding has no custom
    // handler.
    m_CustomBindings.resize_initialized(kCustomBindingSlotCount, nullptr);
    m_NativeTables.set_memory_label(kMemAnimation);
    m_ScriptTables.set_memory_label(kMemAnimation);
    // Hashed once here, so that BindGeneric can recognize the active flag by comparing integers.
    // The 10 is the length of the name.
    m_ActiveFlagHash = Crc32Compute("m_IsActive", 10);
    GetGlobalCallbacks().clearScriptingCaches.Register(&OnClearScriptingCaches);
}

GenericAnimationBindingCache::~GenericAnimationBindingCache()
{
    // Unregistered before the tables go, so a clear event cannot reach a cache that is being taken
    // down.
    GetGlobalCallbacks().clearScriptingCaches.Unregister(&OnClearScriptingCaches);
    ReleaseTables(m_NativeTables);
    ReleaseTables(m_ScriptTables);
}

void GenericAnimationBindingCache::ReleaseTables(dynamic_array<ClassBinding*>& tables)
{
    for (ClassBinding* table : tables)
        SEDGE_DELETE(table, kMemAnimation);
    tables.clear();
}

// Script tables hold class pointers and instance offsets that are only good for the loaded
// scripts. Native tables do not depend on scripts and stay.
void GenericAnimationBindingCache::ClearScriptCache()
{
    ReleaseTables(m_ScriptTables);
}

// Fills a binding from names. The hashes are set first, and the muscle and custom handlers may
// then replace them.
void GenericAnimationBindingCache::CreateGenericBinding(const core::string& path, const TypeRecord* type,
    int32_t scriptInstanceID, const core::string& attribute, bool pptrCurve, GenericBinding& binding) const
{
    binding = GenericBinding();
    binding.path = Crc32OfText(path);
    binding.attribute = Crc32OfText(attribute);
    // A null type gives -1, and FindCustomBindingIndex then answers 0.
    binding.typeID = type != nullptr ? type->classID : -1;
    binding.isPPtrCurve = pptrCurve ? 1 : 0;
    binding.script = scriptInstanceID;
    // An enum field of the script is animated as an integer.
    if (!pptrCurve && type != nullptr && type->IsDerivedFrom(FindTypeRecordByClassID(kClassMonoBehaviour)))
        if (const sr::Class* klass = ScriptClassOf(scriptInstanceID))
            if (const sr::Field* field = sr::FindField(klass, attribute.c_str()))
                if (const sr::Class* fieldClass = field->type.GetClass(); fieldClass != nullptr && fieldClass->isEnum)
                    binding.isIntCurve = 1;
    if (!pptrCurve && binding.typeID == kClassAnimator)
    {
        // The lookup takes the hash of the name. On a hit the attribute stops being a hash and
        // becomes the muscle index: if the lookup returns 7, attribute is 7 and customType is
        // kMuscleBinding. The early return keeps custom handlers from claiming it.
        const int32_t muscle = gaitora::FindBuiltinCurveIndex(binding.attribute);
        if (muscle >= 0)
        {
            binding.attribute = uint32_t(muscle);
            binding.customType = kMuscleBinding;
            return;
        }
    }
    // Handlers receive the binding itself and may alter it while claiming it; 0 means that none
    // did.
    binding.customType = uint8_t(FindCustomBindingIndex(type, attribute, pptrCurve, binding));
}

// The attribute holds the kind number directly, not a hash, so it must not be compared with hashed
// names.
void GenericAnimationBindingCache::CreateTransformBinding(const core::string& path, int32_t kind, GenericBinding& binding)
{
    binding = GenericBinding();
    binding.path = Crc32OfText(path);
    binding.attribute = uint32_t(kind);
    binding.typeID = kClassTransform;
}

// Both tests are needed: customType is only given this meaning together with the Animator type.
bool GenericAnimationBindingCache::IsMuscleBinding(const GenericBinding& binding)
{
    return binding.typeID == kClassAnimator && binding.customType == kMuscleBinding;
}

// Visits the type tree depth first and adds an entry for each field that can be animated. The
// running hash is passed by value, so siblings all start from their parent's state and no path
// text is built.
void GenericAnimationBindingCache::CollectBindableFields(const TypeTreeCursor& node, uint32_t parentState, bool hasParent,
    const sr::Class* scriptClass, dynamic_array<FieldEntry>& entries)
{
    uint32_t state = parentState;
    if (hasParent)
        Crc32Update(state, reinterpret_cast<const uint8_t*>("."), reinterpret_cast<const uint8_t*>(".") + 1);
    const char* name = node.GetName();
    Crc32Update(state, reinterpret_cast<const uint8_t*>(name), reinterpret_cast<const uint8_t*>(name) + std::strlen(name));
    // -1 means no offset. It also has the top bit set, which is why the next test has to exclude
    // it explicitly.
    const int32_t offset = node.GetByteOffset();
    // A script's own fields carry the top bit: they live in the script instance.
    const bool inInstance = offset != -1 && (uint32_t(offset) & 0x80000000u) != 0;
    const sr::Class* childClass = nullptr;
    if (scriptClass == nullptr)
    {
        // Native tables take only plain offsets; -1 and offsets with the top bit are both negative
        // and fall out here.
        if (offset >= 0)
        {
            const int32_t kind = ClassifyBindingFieldType(node);
            if (kind != kUnbound)
                entries.push_back(FieldEntry{Crc32Finish(state), offset, kind});
        }
    }
    // Object references carry no offset in the tree: the runtime's field offset serves.
    else if (inInstance || (!hasParent && offset == -1))
    {
        // Only fields the script class has and lets animation reach, down the chain of nested fields.
        const sr::Field* field = sr::FindField(scriptClass, name);
        // Returning here also drops everything nested below the field.
        if (field == nullptr || field->IsStatic() || IsNotKeyable(*field))
            return;
        int32_t kind = ClassifyBindingFieldType(node);
        const sr::Class* fieldClass = field->type.GetClass();
        // The type tree shows an enum as "int"; only the script class tells them apart.
        if (kind == kBindInt && fieldClass != nullptr && fieldClass->isEnum)
            kind = kBindEnum;
        // The mask removes the marker bit and leaves the distance from the start of the instance:
        // 0x80000018 becomes 0x18, which is 24 bytes.
        if (kind != kUnbound && inInstance)
            entries.push_back(FieldEntry{Crc32Finish(state), int32_t(uint32_t(offset) & 0x7FFFFFFFu), kind});
        else if (!hasParent && fieldClass != nullptr && !fieldClass->valueType && field->offset > 0)
        {
            // A reference to an engine object: its nearest native class, never a script component's or Object itself.
            MonoManager* manager = MonoManagerInstanceOrNull();
            // Without a script manager there is no native type to find, and the reference is left
            // out.
            const TypeRecord* native = manager != nullptr ? manager->NativeTypeOfScriptClass(fieldClass) : nullptr;
            if (native != nullptr && native != FindTypeRecordByClassID(kClassMonoBehaviour) && native != FindTypeRecordByClassID(kClassObject))
                entries.push_back(FieldEntry{Crc32Finish(state), field->offset, kBindScriptObjectReference, native});
            // The referenced object lives elsewhere in memory, so its nested fields have no fixed
            // offset from this instance and are not visited.
            return;
        }
        childClass = fieldClass;
    }
    for (TypeTreeCursor child = node.FirstChild(); child; child = child.NextSibling())
        CollectBindableFields(child, state, true, scriptClass != nullptr ? childClass : nullptr, entries);
}

// Builds the table from one sample object, which stands for every object of its class. If no type
// tree can be generated, the table stays empty and each lookup in it misses.
GenericAnimationBindingCache::ClassBinding* GenericAnimationBindingCache::BuildClassBinding(Object& object, const sr::Class* scriptClass)
{
    ClassBinding* table = SEDGE_NEW(ClassBinding, kMemAnimation)();
    table->type = object.GetTypeRecord();
    table->scriptClass = scriptClass;
    table->entries.set_memory_label(kMemAnimation);
    TypeTree tree(kMemTypeTree);
    if (GenerateTypeTree(&object, 0, tree))
        for (TypeTreeCursor child = tree.Root().FirstChild(); child; child = child.NextSibling())
            CollectBindableFields(child, Crc32Init(), false, scriptClass, table->entries);
    // LookUpField does a binary search on the hash, so the order must hold before the table is
    // handed out.
    std::sort(table->entries.begin(), table->entries.end(),
        [](const FieldEntry& a, const FieldEntry& b) { return a.attribute < b.attribute; });
    return table;
}

const GenericAnimationBindingCache::ClassBinding* GenericAnimationBindingCache::GetNativeClassBinding(Object& component)
{
    const TypeRecord* type = component.GetTypeRecord();
    // Without a valid runtime index the type has no slot, and the caller treats null as not
    // bindable.
    if (type == nullptr || !type->HasValidRuntimeTypeIndex())
        return nullptr;
    const uint32_t index = type->runtimeTypeIndex;
    // Grows to the number of runtime types at once: for index 5 and 300 types the array gets 300
    // slots, not 6, so later types seldom need another resize. Tables are separate allocations, so
    // pointers to them survive the growth.
    if (m_NativeTables.size() <= index)
        m_NativeTables.resize_initialized(std::max<size_t>(index + 1, GetRuntimeTypeCount()), nullptr);
    if (m_NativeTables[index] == nullptr)
        m_NativeTables[index] = BuildClassBinding(component, nullptr);
    return m_NativeTables[index];
}

// Finds the hash and turns its offset into an address relative to `base`: the component for native
// fields, the script instance for script fields. A hash that is not found leaves `bound` as it
// was.
const TypeRecord* GenericAnimationBindingCache::LookUpField(const ClassBinding& table, const GenericBinding& binding, Object& target,
    void* base, BoundCurve& bound)
{
    auto it = std::lower_bound(table.entries.begin(), table.entries.end(), binding.attribute,
        [](const FieldEntry& e, uint32_t hash) { return e.attribute < hash; });
    if (it == table.entries.end() || it->attribute != binding.attribute)
        return nullptr;
    // Numbers for value curves, object references for reference curves; any other pairing binds nothing.
    const bool reference = it->bindingType == kBindScriptObjectReference;
    if (reference != (binding.isPPtrCurve != 0))
    {
        bound = BoundCurve();
        return nullptr;
    }
    // The target is kept beside the address, since for script fields the address lies in the
    // script instance and not in the behaviour.
    bound.targetObject = &target;
    bound.targetPtr = static_cast<uint8_t*>(base) + it->offset;
    bound.targetType = it->bindingType;
    // A reference reports the class it may point to; a value reports the record of its kind.
    return reference ? it->referenced : ValueTypeOf(it->bindingType);
}

const GenericAnimationBindingCache::ClassBinding* GenericAnimationBindingCache::GetScriptClassBinding(Object& behaviour,
    const sr::Class& scriptClass)
{
    // Compares class pointers, so behaviours of the same script class share one table, built from
    // whichever was bound first.
    for (const ClassBinding* table : m_ScriptTables)
        if (table->scriptClass == &scriptClass)
            return table;
    m_ScriptTables.push_back(BuildClassBinding(behaviour, &scriptClass));
    return m_ScriptTables.back();
}

const TypeRecord* GenericAnimationBindingCache::BindScriptField(const GenericBinding& binding, GameObject& go, BoundCurve& bound)
{
    Object* script = Object::IDToPointer(binding.script);
    if (script == nullptr || !script->Is<MonoScript>())
        return nullptr;
    MonoBehaviour* behaviour = nullptr;
    // The loop ends at the first behaviour with this script; if a GameObject carries the script
    // twice, the second one is not bound.
    for (int i = 0; i < go.GetComponentCount() && behaviour == nullptr; ++i)
    {
        Sedge::Component* c = go.GetComponentPtrAtIndex(i);
        if (c != nullptr && c->Is<MonoBehaviour>() &&
            static_cast<MonoBehaviour*>(c)->GetScriptReference().GetScriptInstanceID() == binding.script)
            behaviour = static_cast<MonoBehaviour*>(c);
    }
    // The instance is asked for only while alive. A behaviour without one binds nothing, because
    // there is no memory to point into.
    ScriptingObjectPtr instance = behaviour != nullptr && behaviour->IsInstanceAlive() ? behaviour->GetScriptInstance() : nullptr;
    const sr::Class* klass = instance != nullptr ? behaviour->GetScriptClass() : nullptr;
    if (klass == nullptr)
        return nullptr;
    return LookUpField(*GetScriptClassBinding(*behaviour, *klass), binding, *behaviour, instance, bound);
}

// Tries the cases in a fixed order: custom handler, Animator, script field, active flag, native
// field. The returned record gives the value's type, and null means that the curve is not bound.
const TypeRecord* GenericAnimationBindingCache::BindGeneric(const GenericBinding& binding, Transform& transform,
    BoundCurve& bound)
{
    GameObject* go = transform.GetGameObjectPtr();
    const TypeRecord* type = FindTypeRecordByClassID(binding.typeID);
    if (binding.customType != 0)
    {
        Object* target = go != nullptr && type != nullptr ? go->FindComponentOfType(type) : nullptr;
        // A GameObject is not one of its own components, so the target found by the component
        // search is replaced with the object itself.
        if (binding.typeID == kClassGameObject)
            target = go;
        if (target == nullptr)
        {
            bound = BoundCurve();
            return nullptr;
        }
        return BindCustom(binding, *target, bound);
    }
    // Reports a float but binds no address; `bound` is left as the caller passed it.
    if (binding.typeID == kClassAnimator)
        return ValueTypeOf(kBindFloat);
    bound = BoundCurve();
    if (go != nullptr && binding.typeID == kClassMonoBehaviour)
        return BindScriptField(binding, *go, bound);
    // A native field can only take a value curve here; reference curves need a custom handler or a
    // script field.
    if (go == nullptr || type == nullptr || binding.isPPtrCurve)
        return nullptr;
    if (binding.typeID == kClassGameObject)
    {
        // The root's own active flag is never animated: it would switch off the animation.
        if (binding.attribute != m_ActiveFlagHash || binding.path == 0)
            return nullptr;
        // No address is set, as the active flag is read and changed through the GameObject's own
        // methods.
        bound.targetType = kBindGameObjectActive;
        bound.targetObject = go;
        return ValueTypeOf(kBindGameObjectActive);
    }
    Object* component = go->FindComponentOfType(type);
    if (component == nullptr)
        return nullptr;
    const ClassBinding* table = GetNativeClassBinding(*component);
    return table != nullptr ? LookUpField(*table, binding, *component, component, bound) : nullptr;
}

// Filters out reference curves on native fields early, before BindGeneric would turn them down.
const TypeRecord* GenericAnimationBindingCache::BindPPtrGeneric(const GenericBinding& binding, Transform& transform,
    BoundCurve& bound)
{
    if (binding.customType == 0 && binding.typeID != kClassMonoBehaviour)
        return nullptr;
    return BindGeneric(binding, transform, bound);
}

// Stores the pointer without taking ownership, so the handler has to unregister before it is
// destroyed. Index 0 is refused because it stands for no handler.
bool GenericAnimationBindingCache::RegisterIAnimationBinding(const TypeRecord* type, int32_t index,
    IAnimationBinding* binding)
{
    if (type == nullptr || binding == nullptr || index <= 0 || index >= (int32_t)m_CustomBindings.size())
    {
        ErrorStringMsg("Custom animation binding %d cannot be registered", (int)index);
        return false;
    }
    IAnimationBinding*& slot = m_CustomBindings[index];
    // Registering the same handler again succeeds without a second type entry; Unregister relies
    // on there being one entry per index.
    if (slot == binding)
        return true;
    if (slot != nullptr)
    {
        ErrorStringMsg("Custom animation binding %d is already registered", (int)index);
        return false;
    }
    slot = binding;
    m_CustomBindingTypes.push_back(CustomBindingType{type, index});
    return true;
}

// Does nothing unless the slot holds this very handler, so one handler cannot remove another's
// registration.
void GenericAnimationBindingCache::UnregisterIAnimationBinding(int32_t index, IAnimationBinding* binding)
{
    if (index <= 0 || index >= (int32_t)m_CustomBindings.size() || binding == nullptr
        || m_CustomBindings[index] != binding)
        return;
    m_CustomBindings[index] = nullptr;
    for (size_t i = 0; i < m_CustomBindingTypes.size(); ++i)
    {
        if (m_CustomBindingTypes[i].index == index)
        {
            m_CustomBindingTypes.erase(m_CustomBindingTypes.begin() + i);
            break;
        }
    }
}

IAnimationBinding* GenericAnimationBindingCache::GetIAnimationBinding(int32_t index) const
{
    if (index <= 0 || index >= (int32_t)m_CustomBindings.size())
        return nullptr;
    return m_CustomBindings[index];
}

// Asks handlers in the order of registration, and the first that accepts wins. Entries for base
// types apply to derived types too, so a handler for a broad type that registers early can claim
// an attribute before a narrower one.
int32_t GenericAnimationBindingCache::FindCustomBindingIndex(const TypeRecord* type, const core::string& attribute,
    bool pptrCurve, GenericBinding& binding) const
{
    if (type == nullptr)
        return 0;
    for (const CustomBindingType& entry : m_CustomBindingTypes)
    {
        if (!type->IsDerivedFrom(entry.type))
            continue;
        IAnimationBinding* custom = m_CustomBindings[entry.index];
        if (custom != nullptr && custom->GenerateBinding(attribute, pptrCurve, binding))
            return entry.index;
    }
    return 0;
}

const TypeRecord* GenericAnimationBindingCache::BindCustom(const GenericBinding& binding, Object& target,
    BoundCurve& bound) const
{
    IAnimationBinding* custom = GetIAnimationBinding(binding.customType);
    if (custom != nullptr)
    {
        // Works on a candidate so that a handler that fills in part of it and then fails leaves
        // nothing behind in `bound`.
        BoundCurve candidate;
        // The handler index shares its numbers with the kBind constants. The value functions reach
        // a handler through their default case, so an index must not equal a constant handled
        // there.
        candidate.targetType = binding.customType;
        candidate.customBinding = custom;
        candidate.targetObject = &target;
        if (const TypeRecord* type = custom->BindValue(target, binding, candidate))
        {
            bound = candidate;
            return type;
        }
    }
    bound = BoundCurve();
    return nullptr;
}

// Brings every kind to a float: flags become 1 or 0 and integers are converted, so those beyond 24
// bits can lose precision. A curve without address or handler gives 0.
float GenericAnimationBindingCache::GetFloatValue(const BoundCurve& bound)
{
    switch (bound.targetType)
    {
        case kBindFloat:
            return *static_cast<const float*>(bound.targetPtr);
        case kBindBool:
            return *static_cast<const uint8_t*>(bound.targetPtr) != 0 ? 1.0f : 0.0f;
        case kBindGameObjectActive:
            return static_cast<const GameObject*>(bound.targetObject)->IsActive() ? 1.0f : 0.0f;
        case kBindInt:
        case kBindEnum:
            return (float)*static_cast<const int32_t*>(bound.targetPtr);
        default:
            return bound.customBinding != nullptr ? bound.customBinding->GetFloatValue(bound) : 0.0f;
    }
}

// True only if a field was changed directly in memory. The active flag and custom handlers go
// through setters and give false even when they change something.
bool GenericAnimationBindingCache::SetFloatValue(const BoundCurve& bound, float value)
{
    switch (bound.targetType)
    {
        case kBindFloat:
            return StoreIfChanged<float>(bound.targetPtr, value);
        case kBindBool:
            return StoreIfChanged<uint8_t>(bound.targetPtr, IsOn(value) ? 1 : 0);
        case kBindGameObjectActive:
            static_cast<GameObject*>(bound.targetObject)->SetActive(IsOn(value));
            return false;
        case kBindInt:
        case kBindEnum:
            // Rounds to the nearest integer with halves going up: 2.5 gives floor(3.0) = 3, and
            // -2.5 gives floor(-2.0) = -2. A plain cast would cut 2.9 down to 2.
            return StoreIfChanged<int32_t>(bound.targetPtr, (int32_t)std::floor(value + 0.5f));
        default:
            if (bound.customBinding != nullptr)
                bound.customBinding->SetFloatValue(bound, value);
            return false;
    }
}

// 0 stands for no object when the curve has neither a script reference nor a handler.
int32_t GenericAnimationBindingCache::GetPPtrValue(const BoundCurve& bound)
{
    if (bound.targetType == kBindScriptObjectReference)
        return InstanceIDOfManagedObject(*static_cast<ScriptingObjectPtr*>(bound.targetPtr));
    return bound.customBinding != nullptr ? bound.customBinding->GetPPtrValue(bound) : 0;
}

bool GenericAnimationBindingCache::SetPPtrValue(const BoundCurve& bound, int32_t instanceID)
{
    if (bound.targetType == kBindScriptObjectReference)
    {
        ScriptingObjectPtr& slot = *static_cast<ScriptingObjectPtr*>(bound.targetPtr);
        // Script fields hold managed wrappers, not IDs, so the ID is translated before comparing
        // and storing.
        const ScriptingObjectPtr wrapper = ManagedWrapperForObject(PPtr<Object>::FromInstanceID(instanceID));
        const bool changed = slot != wrapper;
        slot = wrapper;
        return changed;
    }
    if (bound.customBinding != nullptr)
        bound.customBinding->SetPPtrValue(bound, instanceID);
    return false;
}

// Lets an object react to fields that were written directly in memory, passing the animation
// reason to its load hook.
void GenericAnimationBindingCache::AwakeAnimatedObject(Object& object)
{
    object.AwakeFromLoad(kAnimationAwakeFromLoad);
}

GenericAnimationBindingCache& GetGenericAnimationBindingCache()
{
    // Initialize runs the constructor, which registers the clear callback, so that happens on
    // first use.
    if (s_GenericAnimationBindingCache.Get() == nullptr)
        s_GenericAnimationBindingCache.Initialize();
    return *s_GenericAnimationBindingCache;
}
