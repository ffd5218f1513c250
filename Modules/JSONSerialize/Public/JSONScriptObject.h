#pragma once
// Script objects in JSON: a JSON object whose members are the object's
// serialized fields, and "references" for the objects its managed-reference
// fields hold. The JSON module registers the reader's and writer's executors
// (slots 9 and 8) and their command lists for every script class.
#include "Modules/JSONSerialize/Public/JSONRead.h"
#include "Modules/JSONSerialize/Public/JSONWrite.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/TransferScriptObject.h"

template<> void TransferManagedReferenceRegistry(JSONRead& visitor, ManagedReferenceTable& table);
template<> void TransferManagedReferenceRegistry(JSONWrite& visitor, ManagedReferenceTable& table);

// Fills the object's fields from the reader's root object (members absent from
// the text leave their fields as they were).
void ReadScriptObjectFromJSON(JSONRead& reader, ScriptingObjectPtr object, sr::Class* klass);
// Writes the object's fields (and its referenced objects) into the writer's root object.
void WriteScriptObjectToJSON(JSONWrite& writer, ScriptingObjectPtr object, sr::Class* klass);

// The module: the traits tables of slots 9 and 8 on each load of the script
// assemblies, and the builder of their command lists.
void RegisterJSONSerializeModule(struct ModuleCallbackTable& table);
// The registration's hooks, for programs and tests that start the pieces themselves.
void InitializeJSONSerializeModule();
void CleanupJSONSerializeModule();
