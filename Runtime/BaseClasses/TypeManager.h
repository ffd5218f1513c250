#pragma once
// The run-time type registry. Every engine class derived from Object, and the
// non-object parameter types of messages, is described by one TypeRecord. After
// registration all classes are numbered depth-first so that a class and all of
// its subclasses occupy one interval of runtime type indices: the subclass test
// is one unsigned compare.
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Containers/dynamic_array.h"

class Object;
class TypeManager;

// How a factory's product is registered (see Object::Produce).
enum ObjectCreationMode : int32_t
{
    kCreateObjectDefault = 0,        // registered under the object-map lock
    kCreateObjectCallerRegisters = 1, // an object with a given ID: the caller registers it
    kCreateObjectLockHeld = 2,       // the caller holds the object-map lock
};

typedef Object* (*ObjectFactoryFunction)(MemLabelId label, ObjectCreationMode mode);
typedef void (*ClassCallbackFunction)();

typedef uint32_t RuntimeTypeIndex;
enum : RuntimeTypeIndex
{
    kRuntimeTypeIndexUnset = 0x80000000u,
    kMaxRuntimeTypeIndices = 1024,
};

// One (attribute-kind key, value) pair of a class's type attributes.
struct TypeAttributePair
{
    const void* key;
    const void* value;
};

struct TypeRecord
{
    const TypeRecord* base = nullptr;
    ObjectFactoryFunction factory = nullptr;
    const char* className = "[UNREGISTERED]";
    const char* classNamespace = "";
    const char* moduleName = "undefined";
    int32_t classID = -1;
    int32_t size = -1;
    RuntimeTypeIndex runtimeTypeIndex = kRuntimeTypeIndexUnset;
    uint32_t descendantCount = 0;
    bool isAbstract = false;
    bool isSealed = false;
    bool reservedFlag = false;
    bool isStripped = false;
    // False when neither the class nor a base below Object overrides
    // CheckConsistency: a load of only such objects skips their checks.
    bool checksConsistency = true;
    const TypeAttributePair* attributes = nullptr;
    size_t attributeCount = 0;

    // The class test: this record is `base` or derives from it.
    bool IsDerivedFrom(const TypeRecord* other) const
    {
        return (uint32_t)(runtimeTypeIndex - other->runtimeTypeIndex) < other->descendantCount;
    }
    bool IsDerivedFromClassID(int32_t classID) const;
    bool HasValidRuntimeTypeIndex() const { return runtimeTypeIndex < kMaxRuntimeTypeIndices; }
    const char* GetName() const { return className; }
};

// What a class hands to RegisterTypeRecord: the record fields, then where to copy
// them and the three class callbacks.
struct TypeRegistrationDescriptor
{
    TypeRecord record;
    TypeRecord* destination = nullptr;
    ClassCallbackFunction initializeClass = nullptr;
    ClassCallbackFunction postInitializeClass = nullptr;
    ClassCallbackFunction cleanupClass = nullptr;
};

struct RuntimeTypeTable
{
    uint32_t count = 0;
    const TypeRecord* types[kMaxRuntimeTypeIndices] = {};
};

// A type attribute kind: one bit per runtime type index, set for the classes that
// carry an attribute pair with this kind's key. Define kinds as statics; their
// constructor links them into the global list once.
struct TypeAttributeKind
{
    explicit TypeAttributeKind(const void* key);
    bool Has(const TypeRecord* record) const
    {
        const uint32_t i = record->runtimeTypeIndex;
        return i < kMaxRuntimeTypeIndices && (bits[i >> 6] >> (i & 63)) & 1;
    }

    uint64_t bits[kMaxRuntimeTypeIndices / 64];
    const void* key;
    TypeAttributeKind* next;
    bool linked;
};

void InitializeTypeManager();
void CleanupTypeManager();
bool IsTypeManagerInitialized();

void RegisterTypeRecord(const TypeRegistrationDescriptor& descriptor);
void RegisterNonObjectType(int32_t classID, TypeRecord* destination, const char* name, const char* classNamespace);
void InitializeAllTypes();
bool AreAllTypesInitialized();

void CallInitializeClass();
void CallPostInitializeClass();
void CallCleanupClass();

const TypeRecord* FindTypeRecordByClassID(int32_t classID);
const TypeRecord* GetOrCreateTypeRecordForClassID(int32_t classID);
const TypeRecord* FindTypeRecordByName(const char* className, bool caseInsensitive = false);
void FindAllDerivedTypes(const TypeRecord* record, dynamic_array<const TypeRecord*>& out, bool onlyNonAbstract);
const TypeRecord* TypeOfRuntimeIndex(RuntimeTypeIndex index);
uint32_t GetRuntimeTypeCount();

inline bool IsDerivedFrom(const TypeRecord* record, const TypeRecord* base)
{
    return record->IsDerivedFrom(base);
}
inline bool HasTypeAttribute(const TypeAttributeKind& kind, const TypeRecord* record)
{
    return kind.Has(record);
}
