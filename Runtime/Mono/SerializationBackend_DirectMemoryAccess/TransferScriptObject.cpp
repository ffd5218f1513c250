/*
 * Handles the objects that a script object's managed-reference fields point to, stored after the
 * object's own fields as a registry. TransferScriptObject runs the fields first, which fills the
 * ManagedReferenceTable, and then one of the walkers here goes through that table for its visitor:
 * writing, reading, building a type tree or remapping. Each walker reads the object count again at
 * every step, since handling one object can append others. The two readers create the objects
 * first and patch the referring fields last. The rest connects this to the engine: a callback on
 * assembly load drops the cached lists and rebuilds traits and renames.
 */
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/TransferScriptObject.h"

#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/BuildScriptFieldTraits.h"

#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Modules/ModuleRegistration.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Serialize/FieldRename.h"
#include "Runtime/Serialize/SerializableManagedRef.h"
#include "Runtime/Serialize/TypeTreeCache.h"

namespace
{
// These three strings are written into stored data as the last type record, so changing one makes
// IsEndMarker miss the markers in data already stored.
const char kEndMarkerClass[] = "Terminus";
const char kEndMarkerNamespace[] = "SedgeEngine.DMAT";
const char kEndMarkerAssembly[] = "FAKE_ASM";

// Walks a path such as "Inner/Leaf" one segment at a time: the first pass compares five characters
// and moves on to "Leaf", the second compares four and stops at the terminator. An empty path
// gives `outer` itself, and a segment that matches nothing gives null.
sr::Class* FindNestedClass(sr::Class* outer, const char* path)
{
    while (outer != nullptr && *path != '\0')
    {
        const char* end = std::strchr(path, '/');
        const size_t length = end != nullptr ? size_t(end - path) : std::strlen(path);
        sr::Class* inner = nullptr;
        // The length is compared first, because the segment is not null-terminated and a bare
        // memcmp would accept a longer name with the same start.
        for (sr::Class* nested : outer->nestedTypes)
            if (nested->name.size() == length && std::memcmp(nested->name.data(), path, length) == 0)
                inner = nested;
        outer = inner;
        path = end != nullptr ? end + 1 : path + length;
    }
    return outer;
}
}

// Climbs from the class to its outermost declaring class, putting each name in front: C inside B
// inside A becomes "A/B/C". Resolve takes the same form apart again, so the two must change
// together.
void ReferencedManagedType::Describe(const sr::Class* klass)
{
    className.clear();
    nameSpace.clear();
    assembly.clear();
    // A null class leaves all three strings empty, which the readers take as a null reference.
    if (klass == nullptr)
        return;
    const sr::Class* outermost = klass;
    core::string path(ManagedClassName(klass), kMemTempAlloc);
    while (const sr::Class* outer = ManagedClassDeclaringType(outermost))
    {
        core::string joined(ManagedClassName(outer), kMemTempAlloc);
        joined += "/";
        joined += path;
        path = joined;
        outermost = outer;
    }
    className = path;
    // The namespace comes from the outermost class because Resolve looks that class up by
    // namespace first and only then descends by nested name.
    nameSpace = ManagedClassNamespace(outermost);
    assembly = ManagedClassAssemblyName(klass);
}

void ReferencedManagedType::SetEndMarker()
{
    className = kEndMarkerClass;
    nameSpace = kEndMarkerNamespace;
    assembly = kEndMarkerAssembly;
}

// All three parts must match, so a script class that merely happens to be called "Terminus" is not
// taken for the end of the list.
bool ReferencedManagedType::IsEndMarker() const
{
    return className == kEndMarkerClass && nameSpace == kEndMarkerNamespace && assembly == kEndMarkerAssembly;
}

// Finds the outermost class in an image of the recorded assembly, descends to the nested class,
// then checks that the result may be held by reference. A class that is not found gives null
// without a message here; a class that is found but refused gives null with a warning.
sr::Class* ReferencedManagedType::Resolve() const
{
    if (className.empty() || IsEndMarker())
        return nullptr;
    sr::Class* klass = nullptr;
    core::string outer(kMemTempAlloc);
    const char* slash = std::strchr(className.c_str(), '/');
    // For "A/B/C" the slash is at offset 1, so `outer` is "A" and the nested search below gets
    // "B/C". `slash` points into className, which must stay unchanged until then.
    outer.assign(className.c_str(), slash != nullptr ? size_t(slash - className.c_str()) : className.size());
    for (const sr::Image* image : sr::Images())
    {
        // A matching image that lacks the class does not end the search; later images with the
        // same assembly name are tried too.
        if (image == nullptr || image->assemblyName != assembly.c_str())
            continue;
        klass = sr::FindClass(image, nameSpace.c_str(), outer.c_str());
        if (klass != nullptr && slash != nullptr)
            klass = FindNestedClass(klass, slash + 1);
        if (klass != nullptr)
            break;
    }
    if (klass == nullptr)
        return nullptr;
    // The readers create an instance from whatever is returned, so classes that cannot be
    // instantiated or are not reference types are stopped here.
    if (!IsSerializableScriptClass(klass, true) || ManagedClassIsAbstract(klass) || ManagedClassIsInterface(klass) ||
        ManagedClassIsValueType(klass))
    {
        WarningStringMsg("The class '%s' of a managed reference cannot be held by reference; the reference is null.",
            className.c_str());
        return nullptr;
    }
    return klass;
}

// --- type records

void TransferManagedType(ReferencedManagedType& record, SequentialBinaryWrite& visitor)
{
    visitor.Transfer(record, "type");
}

void TransferManagedType(ReferencedManagedType& record, SequentialBinaryRead& visitor)
{
    visitor.Transfer(record, "type");
}

void TransferManagedType(ReferencedManagedType& record, SafeBinaryRead& visitor)
{
    script_executors::TransferValue(visitor, record, "type", 0);
}

void TransferManagedType(ReferencedManagedType& record, TypeTreeBuilder& visitor)
{
    visitor.Transfer(record, "type", kScriptValueTypeMark);
}

// --- the binary writer and reader

void WriteManagedReferences(SequentialBinaryWrite& visitor, ManagedReferenceTable& table)
{
    // Objects registered while an object is written are appended: the count is read at every step.
    for (int32_t i = 0; i < table.GetObjectCount(); ++i)
    {
        ScriptingObjectPtr object = table.GetObject(i);
        ReferencedManagedType type;
        // A null object still gets a record, an empty one, so that positions in the stream keep
        // matching the table's indices.
        type.Describe(object != nullptr ? ManagedObjectClass(object) : nullptr);
        TransferManagedType(type, visitor);
        // Nothing follows the record of a null object, and the binary reader relies on this when
        // it goes straight on to the next record.
        if (object != nullptr)
            TransferReferencedObjectData(ManagedObjectClass(object), object, visitor);
    }
    ReferencedManagedType end;
    end.SetEndMarker();
    TransferManagedType(end, visitor);
}

void ReadManagedReferences(SequentialBinaryRead& visitor, ManagedReferenceTable& table)
{
    // Without recorded locations there is no field to patch, so the registry is left unread.
    if (!table.HasLocations())
        return;
    bool complete = true;
    for (int32_t i = 0; i < table.GetObjectCount() && !visitor.HasError(); ++i)
    {
        ReferencedManagedType type;
        TransferManagedType(type, visitor);
        // An empty record has no data behind it, so the table entry stays unset and the next
        // record follows directly.
        if (type.className.empty() || type.IsEndMarker())
            continue;
        sr::Class* klass = type.Resolve();
        if (klass == nullptr)
        {
            // Its data follows with no size: nothing after it can be found.
            WarningStringMsg("The class '%s' of managed reference %d is not known; it and the references after it are "
                             "not read.", type.className.c_str(), int(i));
            // After this the stream position is inside data of unknown length, so the end marker
            // must not be read either.
            complete = false;
            break;
        }
        // Null is passed as the object because readers make their own instance inside
        // TransferReferencedObjectData.
        table.SetObject(i, TransferReferencedObjectData(klass, nullptr, visitor));
    }
    if (complete)
    {
        // The marker is read and dropped, which leaves the visitor just behind the registry.
        ReferencedManagedType end;
        TransferManagedType(end, visitor);
    }
    // Patching waits until the loop is over because a field may name an object with a higher
    // index. It also runs after an early stop, so references to the objects already read are still
    // filled in.
    table.PatchManagedReferences();
}

// --- the tolerant reader

namespace
{
// Reads one "ReferencedObject" entry: the object when its class is known and
// its "data" is stored, else null. An entry of a class that is not known is
// stepped over by its stored tree.
ScriptingObjectPtr ReadReferencedObject(SafeBinaryRead& visitor, const char* name)
{
    ConversionFunction converter = nullptr;
    const int entry = visitor.EnterField(name, kReferencedObjectTypeName, &converter, kIgnoreTypeName);
    // Zero means that no field was entered, so there is nothing to leave. A negative result gives
    // no usable entry but was still entered, and it needs its LeaveField to keep the nesting
    // balanced.
    if (entry <= 0)
    {
        if (entry != 0)
            visitor.LeaveField();
        return nullptr;
    }
    ScriptingObjectPtr object = nullptr;
    ReferencedManagedType type;
    TransferManagedType(type, visitor);
    // When the class cannot be resolved, "data" is not entered at all, and the LeaveField at the
    // end moves past the whole entry. Unlike in the binary form, later entries therefore remain
    // readable.
    if (sr::Class* klass = type.Resolve())
    {
        const int data = visitor.EnterField("data", kReferencedObjectDataTypeName, &converter, kIgnoreTypeName);
        if (data > 0)
        {
            // Renames of the referenced class's fields apply inside its data.
            visitor.SetExpectedTypeName(ManagedClassName(klass));
            object = TransferReferencedObjectData(klass, nullptr, visitor);
        }
        // The same balance as for the entry: left whenever it was entered, even if it could not be
        // read.
        if (data != 0)
            visitor.LeaveField();
    }
    visitor.LeaveField();
    return object;
}
}

void ReadManagedReferences(SafeBinaryRead& visitor, ManagedReferenceTable& table)
{
    if (!table.HasLocations())
        return;
    ConversionFunction converter = nullptr;
    const int registry = visitor.EnterField(kManagedReferencesName, kManagedReferencesTypeName, &converter, kIgnoreTypeName);
    if (registry > 0)
    {
        for (int32_t i = 0; i < table.GetObjectCount(); ++i)
        {
            // Room for the eight digits of a name such as "00000001" and its terminator.
            char name[9];
            FormatManagedReferenceName(i, name);
            // An entry that is missing or cannot be made leaves its table slot unset and does not
            // stop the loop.
            if (ScriptingObjectPtr object = ReadReferencedObject(visitor, name))
                table.SetObject(i, object);
        }
        // Visits the end marker for its place in the stored tree; Resolve returns null for it, so
        // no object is made and the result is dropped.
        ReadReferencedObject(visitor, kEndOfObjectListName);
    }
    if (registry != 0)
        visitor.LeaveField();
    table.PatchManagedReferences();
}

// --- the type-tree builder and the remapper

// The registry as it is stored: one entry per registered object (its type
// record, and its data unless it is null) and the end marker, so that the
// tolerant reader finds every entry by name. The data of an object registers
// the objects it refers to: the count is read at every step.
void BuildManagedReferencesTypeTree(TypeTreeBuilder& visitor, ManagedReferenceTable& table)
{
    visitor.EnterField(kManagedReferencesName, kManagedReferencesTypeName, nullptr, 1);
    // The bound is inclusive because the last pass writes the end marker. With two objects of
    // which the second registers a third, passes 0 to 2 write objects and pass 3 writes the
    // marker.
    for (int32_t i = 0; i <= table.GetObjectCount(); ++i)
    {
        const bool end = i == table.GetObjectCount();
        char name[9];
        FormatManagedReferenceName(i, name);
        ScriptingObjectPtr object = end ? nullptr : table.GetObject(i);
        visitor.EnterField(end ? kEndOfObjectListName : name, kReferencedObjectTypeName, nullptr, 0);
        ReferencedManagedType type;
        if (end)
            type.SetEndMarker();
        else
            type.Describe(object != nullptr ? ManagedObjectClass(object) : nullptr);
        TransferManagedType(type, visitor);
        if (object != nullptr)
        {
            visitor.EnterField("data", kReferencedObjectDataTypeName, nullptr, 0);
            TransferReferencedObjectData(ManagedObjectClass(object), object, visitor);
            visitor.LeaveField();
        }
        visitor.LeaveField();
    }
    // This has to come before LeaveField, while the registry node is still the current one.
    visitor.GetCurrentNode()->m_TypeFlags |= kTypeTreeNodeIsManagedReferenceRegistry;
    visitor.LeaveField();

    // Each referenced class's own tree, for the type-tree cache (built once per
    // class and flags; references inside it land in the same table).
    for (int32_t i = 0; i < table.GetObjectCount(); ++i)
    {
        ScriptingObjectPtr object = table.GetObject(i);
        sr::Class* klass = object != nullptr ? ManagedObjectClass(object) : nullptr;
        // Status 0 means the cache already has a tree for this class and these flags, so several
        // objects of one class cause a single build.
        if (klass == nullptr ||
            TypeTreeCache::Find(TypeTreeCache::ComputeScriptTypeTreeKey(klass, visitor.GetFlags())).status == 0)
            continue;
        TypeTree tree(kMemTypeTree, TypeTree::kSharedData);
        TypeTreeBuilder builder(tree, visitor.GetFlags());
        // The range must cover this object rather than the owner, as field offsets are recorded
        // relative to the instance being described.
        builder.SetManagedRange(object, int32_t(ManagedClassInstanceSize(klass)));
        builder.EnterField("Base", ManagedClassName(klass), nullptr, 0);
        TransferReferencedObjectData(klass, object, builder);
        builder.LeaveField();
        TypeTreeCache::RegisterScriptTypeTree(klass, visitor.GetFlags(), tree);
    }
}

void RemapManagedReferences(InstanceIDRemapTransfer& visitor, ManagedReferenceTable& table)
{
    const uint32_t saved = visitor.PushFieldFlags(1);
    ManagedObjectRemapCallback* callback = visitor.GetManagedObjectCallback();
    for (int32_t i = 0; i < table.GetObjectCount(); ++i)
    {
        ScriptingObjectPtr object = table.GetObject(i);
        if (object == nullptr)
            continue;
        if (callback != nullptr)
            callback->OnManagedObject(object, visitor.GetFieldFlags());
        TransferReferencedObjectData(ManagedObjectClass(object), object, visitor);
    }
    // The second round starts only after every object's fields have been remapped, so the callback
    // sees the objects with their new values.
    if (callback != nullptr && visitor.IsWritingBack() && table.HasLocations())
        for (int32_t i = 0; i < table.GetObjectCount(); ++i)
            if (ScriptingObjectPtr object = table.GetObject(i))
                callback->OnManagedObject(object, visitor.GetFieldFlags());
    // Restores the flags pushed at the top; a return added in between would leave them changed for
    // the visitor's later fields.
    visitor.PopFieldFlags(saved);
}

// --- script components, and the module

namespace
{
// Turns the untyped `transfer` pointer back into its visitor type. The casts are unchecked, so
// `slot` must be the one that belongs to the visitor passed; other slots do nothing.
void TransferScriptObjectOfOwner(Object&, void* transfer, int slot, ScriptingObjectPtr instance, ScriptingClassPtr klass,
    ScriptCache*)
{
    switch (slot)
    {
        case kSlotSequentialBinaryRead:
            TransferScriptObject(*static_cast<SequentialBinaryRead*>(transfer), instance, klass);
            break;
        case kSlotSequentialBinaryWrite:
            TransferScriptObject(*static_cast<SequentialBinaryWrite*>(transfer), instance, klass);
            break;
        case kSlotSafeBinaryRead:
            TransferScriptObject(*static_cast<SafeBinaryRead*>(transfer), instance, klass);
            break;
        case kSlotTypeTreeBuilder:
        {
            TypeTreeBuilder& builder = *static_cast<TypeTreeBuilder*>(transfer);
            // Script fields record their offsets in the instance.
            builder.SetManagedRange(instance, int32_t(ManagedClassInstanceSize(klass)));
            TransferScriptObject(builder, instance, klass);
            break;
        }
        case kSlotInstanceIDRemap:
            TransferScriptObject(*static_cast<InstanceIDRemapTransfer*>(transfer), instance, klass);
            break;
        default:
            break;
    }
}

// Fields marked with their former names are found under those names by the
// tolerant and JSON readers (renames keyed by the name of each class that has the field).
void RegisterFormerlySerializedAsRenames()
{
    const sr::Image* engine = sr::FindImage("SedgeEngine.CoreModule.dll");
    sr::Class* attribute = engine != nullptr ? sr::FindClass(engine, "SedgeEngine.Serialization", "FormerlySerializedAsAttribute") : nullptr;
    const MonoManager* manager = MonoManagerInstanceOrNull();
    // Without the attribute class or the manager no rename can be found, and loading goes on
    // without them.
    if (attribute == nullptr || manager == nullptr)
        return;
    sr::Field* oldNameField = ManagedClassFieldByName(attribute, "m_oldName");
    if (oldNameField == nullptr)
        return;
    for (int i = 0; i < manager->GetImageCount(); ++i)
    {
        const sr::Image* image = manager->GetAssemblyImage(i);
        if (image == nullptr)
            continue;
        for (sr::Class* klass : image->classes)
        {
            // Readers key renames by the class of the object they read, so a
            // derived class also answers for the former names of inherited fields.
            for (const sr::Class* declaring = klass; declaring != nullptr; declaring = declaring->parent)
            {
                for (sr::Field* field : declaring->fields)
                {
                    for (const sr::AttributeEntry& entry : field->attributes)
                    {
                        if (entry.GetClass() != attribute)
                            continue;
                        // The former name is only available from an attribute instance, so one is
                        // created and its string is read at the field's offset from the start of
                        // the object.
                        ScriptingObjectPtr instance = entry.Instantiate();
                        System::String* oldName = instance != nullptr
                            ? *reinterpret_cast<System::String**>(reinterpret_cast<uint8_t*>(instance) + ManagedFieldOffset(oldNameField))
                            : nullptr;
                        if (oldName != nullptr)
                            RegisterFieldRename(ManagedClassName(klass), ManagedStringToNative(oldName).c_str(), field->name.c_str());
                    }
                }
            }
        }
    }
}

// Makes repeated initialization or cleanup harmless: the callback is registered once and
// unregistered once.
bool s_Initialized = false;
// Remembers which set of script classes the current lists were built for.
ScriptClassesMark s_ListsMadeFor;

void InitializeModule()
{
    InitializeScriptSerializationBackend();
}

void CleanupModule()
{
    CleanupScriptSerializationBackend();
}

void DoNothing()
{
}

ModuleDescriptor s_Descriptor = {nullptr, 0};
}

// Flushes the cached lists and refreshes the core classes before registering traits for the five
// visitors, so that nothing is built from the previous classes.
void OnScriptAssembliesLoaded()
{
    // Lists built before a load that changed the classes may name classes or slots gone.
    if (!s_ListsMadeFor.Renew())
        return;
    FlushSerializationCache();
    RefreshCoreSerializationClasses();
    RegisterScriptFieldTraits<SequentialBinaryRead>();
    RegisterScriptFieldTraits<SequentialBinaryWrite>();
    RegisterScriptFieldTraits<SafeBinaryRead>();
    RegisterScriptFieldTraits<TypeTreeBuilder>();
    RegisterScriptFieldTraits<InstanceIDRemapTransfer>();
    RegisterFormerlySerializedAsRenames();
}

// Only installs the hooks. The traits and renames are built when scriptingRuntimeLoaded fires, or
// when OnScriptAssembliesLoaded is called directly.
void InitializeScriptSerializationBackend()
{
    if (s_Initialized)
        return;
    s_Initialized = true;
    SerializableManagedRef::SetTransferScriptObjectFunction(&TransferScriptObjectOfOwner);
    GetGlobalCallbacks().scriptingRuntimeLoaded.Register(&OnScriptAssembliesLoaded);
}

void CleanupScriptSerializationBackend()
{
    if (!s_Initialized)
        return;
    s_Initialized = false;
    GetGlobalCallbacks().scriptingRuntimeLoaded.Unregister(&OnScriptAssembliesLoaded);
    SerializableManagedRef::SetTransferScriptObjectFunction(nullptr);
    // The mark has to go together with the lists dropped below; if it were kept, the next load
    // could find the classes unchanged and skip the rebuild.
    s_ListsMadeFor.Forget();
    FlushSerializationCache();
    ClearTransferFunctionTraits();
}

void RegisterModule_ScriptSerialization(ModuleCallbackTable& table)
{
    RegisterModule(table, s_Descriptor, &DoNothing, &InitializeModule, &CleanupModule);
}
