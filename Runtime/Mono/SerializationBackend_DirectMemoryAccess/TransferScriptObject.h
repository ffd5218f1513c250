#pragma once
// Transfers the serialized fields of one script object under a visitor: the
// class's command list for the visitor's slot runs with the object as base,
// then the objects its managed-reference fields hold follow once each, as the
// registry "references" (entries "00000000", "00000001", ... and the end marker
// "EndOfObjectListMarker"), and readers patch every field that named an ID.
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptFieldExecutors.h"

// The type record of a referenced object: class (nested classes "Outer/Inner"),
// namespace of the outermost class, assembly name; three empty strings for null.
struct ReferencedManagedType
{
    core::string className;
    core::string nameSpace;
    core::string assembly;

    ReferencedManagedType() : className(kMemTempAlloc), nameSpace(kMemTempAlloc), assembly(kMemTempAlloc) {}
    static const char* GetTypeString() { return "ReferencedManagedType"; }
    template<class V>
    void Transfer(V& transfer)
    {
        transfer.Transfer(className, "class");
        transfer.Transfer(nameSpace, "ns");
        transfer.Transfer(assembly, "asm");
    }

    void Describe(const sr::Class* klass);
    void SetEndMarker();
    bool IsEndMarker() const;
    // The class named, when it may be held by managed reference and can be made
    // (serializable, from a loaded script assembly, neither abstract nor an
    // interface); otherwise null, with a warning for a class that is refused.
    sr::Class* Resolve() const;
};

inline constexpr char kManagedReferencesName[] = "references";
inline constexpr char kManagedReferencesTypeName[] = "ManagedReferencesRegistry";
inline constexpr char kReferencedObjectTypeName[] = "ReferencedObject";
inline constexpr char kReferencedObjectDataTypeName[] = "ReferencedObjectData";
inline constexpr char kEndOfObjectListName[] = "EndOfObjectListMarker";

// The command list of a class for the visitor's slot (built into `temporary`
// when the class's cache entry lacks it).
template<class V>
const SerializationCommandList& ScriptCommandListFor(V& visitor, sr::Class* klass, SerializationCommandList& temporary)
{
    const CommandListKey key = CommandListKeyFor(ScriptVisitor<V>::kSlot, visitor.GetFlags());
    const SerializationCommandList* list = FindCommandList(GetSerializationCacheEntry(klass), key);
    if (list != nullptr)
        return *list;
    BuildTemporaryCommandList(key, klass, temporary);
    return temporary;
}

// Runs the class's list on an object (the fields of one referenced object).
template<class V>
void TransferScriptObjectFields(V& visitor, ScriptingObjectPtr object, sr::Class* klass)
{
    SerializationCommandList temporary;
    RunSerializationCommands(ScriptCommandListFor(visitor, klass, temporary), visitor, MakeObjectContext(object, klass));
}

// The data of one registry entry: readers fill a new instance (made without
// running a constructor) and return it; the others transfer `object`.
template<class V>
ScriptingObjectPtr TransferReferencedObjectData(sr::Class* klass, ScriptingObjectPtr object, V& visitor)
{
    if constexpr (ScriptVisitor<V>::kReader)
        object = NewManagedObject(klass);
    TransferScriptObjectFields(visitor, object, klass);
    return object;
}

// The type record of one registry entry, as each visitor stores it.
void TransferManagedType(ReferencedManagedType& record, SequentialBinaryWrite& visitor);
void TransferManagedType(ReferencedManagedType& record, SequentialBinaryRead& visitor);
void TransferManagedType(ReferencedManagedType& record, SafeBinaryRead& visitor);
void TransferManagedType(ReferencedManagedType& record, TypeTreeBuilder& visitor);

template<class V>
void TransferManagedReferenceRegistry(V& visitor, ManagedReferenceTable& table);

template<class V>
void TransferScriptObject(V& visitor, ScriptingObjectPtr object, sr::Class* klass)
{
    if (klass == nullptr)
        return;
    ManagedReferenceTable table;
    ManagedReferenceTableScope scope(table);
    TransferScriptObjectFields(visitor, object, klass);
    if (table.GetObjectCount() > 0)
        TransferManagedReferenceRegistry(visitor, table);
}

// The registry forms of the binary reader and writer, the tolerant reader, the
// type-tree builder and the remapper (the JSON module has its own).
void WriteManagedReferences(SequentialBinaryWrite& visitor, ManagedReferenceTable& table);
// The binary form carries no sizes: an entry whose class cannot be made ends
// the read there (what follows cannot be found), with a warning.
void ReadManagedReferences(SequentialBinaryRead& visitor, ManagedReferenceTable& table);
void ReadManagedReferences(SafeBinaryRead& visitor, ManagedReferenceTable& table);
void BuildManagedReferencesTypeTree(TypeTreeBuilder& visitor, ManagedReferenceTable& table);
// Offers every referenced object to the visitor's managed-object callback, then
// remaps its fields; a writing-back remap that recorded places offers them again.
void RemapManagedReferences(InstanceIDRemapTransfer& visitor, ManagedReferenceTable& table);

template<> inline void TransferManagedReferenceRegistry(SequentialBinaryWrite& v, ManagedReferenceTable& t) { WriteManagedReferences(v, t); }
template<> inline void TransferManagedReferenceRegistry(SequentialBinaryRead& v, ManagedReferenceTable& t) { ReadManagedReferences(v, t); }
template<> inline void TransferManagedReferenceRegistry(SafeBinaryRead& v, ManagedReferenceTable& t) { ReadManagedReferences(v, t); }
template<> inline void TransferManagedReferenceRegistry(TypeTreeBuilder& v, ManagedReferenceTable& t) { BuildManagedReferencesTypeTree(v, t); }
template<> inline void TransferManagedReferenceRegistry(InstanceIDRemapTransfer& v, ManagedReferenceTable& t) { RemapManagedReferences(v, t); }

// The backend as a module: on each load of the script assemblies it builds the
// traits tables of slots 1, 3, 5, 6 and 7, registers the stored names of renamed
// fields, and installs the script-object transfer of script components.
void RegisterModule_ScriptSerialization(struct ModuleCallbackTable& table);
// What the module's hooks do, for programs and tests that start the pieces themselves.
void InitializeScriptSerializationBackend();
void CleanupScriptSerializationBackend();
void OnScriptAssembliesLoaded();
