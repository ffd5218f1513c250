#pragma once
// The references of one script-object transfer to objects held by managed
// reference (fields marked to serialize by reference): writers give every object
// an ID (0, 1, 2, ... in order of first use, null included), readers record
// where each ID must go and patch those places once the objects are read.
//
// The table lives on the stack of the transfer; the objects it holds and the
// objects its places lie in are kept in script lists so the collector sees them.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Core/ScriptingTypes.h"

namespace System
{
struct Array;
}

class ManagedReferenceTable
{
public:
    ManagedReferenceTable();
    ManagedReferenceTable(const ManagedReferenceTable&) = delete;
    ManagedReferenceTable& operator=(const ManagedReferenceTable&) = delete;

    // Writers: the object's ID, appending it (null included) on first use.
    int32_t RegisterManagedReference(ScriptingObjectPtr object);

    int32_t GetObjectCount() const;
    ScriptingObjectPtr GetObject(int32_t id) const;
    void SetObject(int32_t id, ScriptingObjectPtr object);

    // Readers: a field (at base + fieldOffset, or at base + dataOffset +
    // fieldOffset - 16 inside a value) or an array element that must receive
    // object `id`, whose class must be assignable to `expectedClass`. An ID not
    // below the object count appends one empty slot; negative IDs are ignored.
    void RecordFieldLocation(int32_t id, bool isObject, ScriptingObjectPtr base, int32_t dataOffset, int32_t fieldOffset,
        ScriptingClassPtr expectedClass);
    void RecordElementLocation(int32_t id, System::Array* array, int32_t index, ScriptingClassPtr expectedClass);
    bool HasLocations() const { return m_LocationCount != 0; }

    // Every place recorded under an ID below the object count receives its object,
    // in ID order; an object of a class the place cannot hold gives null there,
    // with a warning.
    void PatchManagedReferences();

    struct Location
    {
        int32_t id;
        int32_t keepAliveIndex; // the base or array in m_KeepAlive
        int32_t dataOffset;     // -1 for a field of an object
        int32_t offset;         // field offset, or element index when isElement
        uint8_t isObject;
        uint8_t isElement;
        ScriptingClassPtr expectedClass;
    };
    typedef dynamic_array<Location> LocationList;
    // The places recorded under an ID (an empty list is made when there are none).
    LocationList& LocationsOfID(int32_t id);

private:
    int32_t KeepAlive(ScriptingObjectPtr object);
    void AddLocation(const Location& location);
    void PatchLocation(const Location& location, ScriptingObjectPtr object);

    // Script lists: visible to the collector through this table on the stack.
    ScriptingObjectPtr m_Objects;
    ScriptingObjectPtr m_KeepAlive;
    core::hash_map<ScriptingObjectPtr, int32_t> m_IDs;
    core::hash_map<int32_t, LocationList> m_Locations;
    size_t m_LocationCount;
};

// A reference held in script memory (a field or an array element) of the
// declared class: a slot of an interface type holds the interface's part of the
// object, which these convert from and to.
ScriptingObjectPtr LoadManagedReference(const void* slot, ScriptingClassPtr declaredClass);
void StoreManagedReference(void* slot, ScriptingClassPtr declaredClass, ScriptingObjectPtr object);

// The table of the script-object transfer running on this thread (null when none).
ManagedReferenceTable* CurrentManagedReferenceTable();

// Makes a table current for its lifetime; nested transfers restore the outer one.
class ManagedReferenceTableScope
{
public:
    explicit ManagedReferenceTableScope(ManagedReferenceTable& table);
    ~ManagedReferenceTableScope();

private:
    ManagedReferenceTable* m_Previous;
};

// The name of registry entry `id`: its eight upper-case hexadecimal digits.
void FormatManagedReferenceName(int32_t id, char (&out)[9]);
