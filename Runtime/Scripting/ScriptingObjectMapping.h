#pragma once
// The link between engine objects and their script wrappers. A wrapper holds
// its native object's address right after the script header; the native object
// holds its wrapper through a strong handle (Object::SetScriptingWrapper).
#include <cstdint>

#include "Runtime/Scripting/ManagedObjectHandle.h"

class Object;
namespace sr
{
struct Class;
}

inline void SetNativeOfManaged(ScriptingObjectPtr wrapper, void* native) { SetCachedPtrOnWrapper(wrapper, native); }
// Instance ID of the native object behind a wrapper; 0 for null or destroyed.
int32_t InstanceIDOfManagedObject(ScriptingObjectPtr wrapper);

// The object's wrapper, made on demand from the script class of its native
// class (or its nearest base's). Null for null, for script components and for
// classes without a script class.
ScriptingObjectPtr ManagedWrapperForObject(Object* object);
// Makes `wrapper` the object's wrapper unless it already has a live one; returns
// the wrapper that is the object's afterwards.
ScriptingObjectPtr AttachManagedWrapper(ScriptingObjectPtr wrapper, Object* object);
ScriptingObjectPtr ManagedWrapperForInstanceID(int32_t instanceID);

// The script object of a record whose first field is a ManagedObjectHandle; its
// native pointer field holds the record's address.
ScriptingObjectPtr ScriptObjectForHandleRecord(ManagedObjectHandle* handleRecord, sr::Class* klass);
