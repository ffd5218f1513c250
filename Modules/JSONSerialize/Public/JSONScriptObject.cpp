/*
 * Moves script objects, and the objects they hold by managed reference, between JSON and memory,
 * and hooks the JSON reader and writer into the script serialization backend. Reading or writing
 * an object goes through TransferScriptObject with the matching visitor. The registry
 * specializations move the table of referenced objects as one member per table index, followed by
 * an end entry. Initialization registers a callback that makes the field traits once the scripting
 * runtime is loaded, and a builder for the command lists; cleanup takes both back.
 */
#include "Modules/JSONSerialize/Public/JSONScriptObject.h"

#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Modules/ModuleRegistration.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/BuildScriptFieldTraits.h"

namespace
{
// One "ReferencedObject": the object when its class is known and may be held by
// reference and "data" is present; otherwise null.
ScriptingObjectPtr ReadReferencedObject(JSONRead& reader)
{
    // The type is read first because the class it resolves to decides which fields are read from
    // "data".
    ReferencedManagedType type;
    reader.Transfer(type, "type", kScriptValueTypeMark);
    sr::Class* klass = type.Resolve();
    if (klass == nullptr)
        return nullptr;
    ScriptingObjectPtr object = nullptr;
    JSONRead::MemberScope data = reader.BeginMember("data", kReferencedObjectDataTypeName, 0);
    if (data.found)
    {
        // The object is made only once "data" is found, so an entry that has a type but no data
        // gives null.
        object = NewManagedObject(klass);
        // Renames of the referenced class's fields apply inside its data.
        reader.SetCurrentNode(reader.GetCurrentNode(), ManagedClassName(klass));
        TransferScriptObjectFields(reader, object, klass);
    }
    // Needed on a miss too: BeginMember has by then replaced the current node with null, and later
    // lookups would find nothing until it is restored.
    reader.EndMember(data);
    return object;
}
}

template<>
void TransferManagedReferenceRegistry(JSONRead& reader, ManagedReferenceTable& table)
{
    if (!table.HasLocations())
        return;
    JSONRead::MemberScope registry = reader.BeginMember(kManagedReferencesName, kManagedReferencesTypeName, 1);
    if (registry.found)
    {
        // The table sets the number of entries looked up, not the text: members beyond the table's
        // count are never asked for. An absent entry or a null result leaves the slot as it was.
        for (int32_t i = 0; i < table.GetObjectCount(); ++i)
        {
            char name[9];
            FormatManagedReferenceName(i, name);
            JSONRead::MemberScope entry = reader.BeginMember(name, kReferencedObjectTypeName, 0);
            if (entry.found)
                if (ScriptingObjectPtr object = ReadReferencedObject(reader))
                    table.SetObject(i, object);
            reader.EndMember(entry);
        }
        // The end entry is read like the others, but its result goes into no slot.
        JSONRead::MemberScope end = reader.BeginMember(kEndOfObjectListName, kReferencedObjectTypeName, 0);
        if (end.found)
            ReadReferencedObject(reader);
        reader.EndMember(end);
    }
    reader.EndMember(registry);
    // Comes after the loop so that patching sees the final objects, and runs even when the
    // registry member is absent.
    table.PatchManagedReferences();
}

template<>
void TransferManagedReferenceRegistry(JSONWrite& writer, ManagedReferenceTable& table)
{
    JSONWrite::MemberScope registry(writer, kManagedReferencesName, 1);
    if (!registry.IsOpen())
        return;
    // Objects met while an object is written are appended: the count is read at every step.
    for (int32_t i = 0; i < table.GetObjectCount(); ++i)
    {
        char name[9];
        FormatManagedReferenceName(i, name);
        ScriptingObjectPtr object = table.GetObject(i);
        // A null slot still gets its entry, with a type described from a null class and no "data",
        // so the names stay in step with the table's indices.
        sr::Class* klass = object != nullptr ? ManagedObjectClass(object) : nullptr;
        JSONWrite::MemberScope entry(writer, name, 0);
        ReferencedManagedType type;
        type.Describe(klass);
        writer.Transfer(type, "type", kScriptValueTypeMark);
        if (object != nullptr)
        {
            JSONWrite::MemberScope data(writer, "data", 0);
            TransferScriptObjectFields(writer, object, klass);
        }
    }
    JSONWrite::MemberScope end(writer, kEndOfObjectListName, 0);
    ReferencedManagedType type;
    type.SetEndMarker();
    writer.Transfer(type, "type", kScriptValueTypeMark);
}

void ReadScriptObjectFromJSON(JSONRead& reader, ScriptingObjectPtr object, sr::Class* klass)
{
    if (object == nullptr || klass == nullptr)
        return;
    // Renames registered under the class's name apply to its members.
    const JSONValue* root = reader.GetCurrentNode();
    // The node stays the same; only the type name under which old names are searched changes.
    reader.SetCurrentNode(root, ManagedClassName(klass));
    TransferScriptObject(reader, object, klass);
    // With a null type name, later lookups from the root no longer search this class's old names.
    reader.SetCurrentNode(root, nullptr);
}

void WriteScriptObjectToJSON(JSONWrite& writer, ScriptingObjectPtr object, sr::Class* klass)
{
    if (object == nullptr || klass == nullptr)
        return;
    TransferScriptObject(writer, object, klass);
}

// --- the module

namespace
{
bool s_Initialized = false;
ScriptClassesMark s_TraitsMadeFor;

void OnScriptingRuntimeLoaded()
{
    // A false answer means the tables need no new registration; cleanup calls Forget on the same
    // mark.
    if (!s_TraitsMadeFor.Renew())
        return;
    RegisterScriptFieldTraits<JSONRead>();
    RegisterScriptFieldTraits<JSONWrite>();
}

void BuildJSONCommandLists(sr::Class* klass, SerializationCache::CacheEntry* entry, uint8_t* depthWarning)
{
    AddCommandListForKey(kSlotJSONRead, klass, entry, depthWarning);
    AddCommandListForKey(kSlotJSONWrite, klass, entry, depthWarning);
}

void DoNothing()
{
}

ModuleDescriptor s_Descriptor = {nullptr, 0};
}

void InitializeJSONSerializeModule()
{
    // Keeps a repeated call from registering the callback and the builder twice.
    if (s_Initialized)
        return;
    s_Initialized = true;
    GetGlobalCallbacks().scriptingRuntimeLoaded.Register(&OnScriptingRuntimeLoaded);
    RegisterCommandListBuilder(&BuildJSONCommandLists);
}

void CleanupJSONSerializeModule()
{
    if (!s_Initialized)
        return;
    s_Initialized = false;
    // Both removals pass the same function addresses that initialization registered.
    GetGlobalCallbacks().scriptingRuntimeLoaded.Unregister(&OnScriptingRuntimeLoaded);
    UnregisterCommandListBuilder(&BuildJSONCommandLists);
    s_TraitsMadeFor.Forget();
}

void RegisterJSONSerializeModule(ModuleCallbackTable& table)
{
    RegisterModule(table, s_Descriptor, &DoNothing, &InitializeJSONSerializeModule, &CleanupJSONSerializeModule);
}
