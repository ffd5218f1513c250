/*
 * Numbers the objects held by managed reference during a transfer and, on reading, fills in the
 * places that point to them. A writer registers objects and gets their IDs. A reader records
 * places first, then supplies the objects with SetObject, and patches last, because a place may
 * name an object that is not read yet. Objects and the bases of places sit in script lists, and
 * native records refer to them by index. A thread-local pointer names the table of the innermost
 * transfer.
 */
#include "Runtime/Scripting/ManagedReference/ManagedReferenceTable.h"

#include <cstdio>

#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
typedef System::Collections::Generic::List<System::Object*> ObjectList;

thread_local ManagedReferenceTable* t_Current = nullptr;

ObjectList* AsList(ScriptingObjectPtr list)
{
    return static_cast<ObjectList*>(list);
}

// Made on first use: most objects read hold no managed reference, and each
// of their reads makes a table.
ObjectList* MadeList(ScriptingObjectPtr& list)
{
    if (list == nullptr)
        list = sr::New<ObjectList>();
    return AsList(list);
}
}

ManagedReferenceTable::ManagedReferenceTable()
    : m_Objects(nullptr), m_KeepAlive(nullptr), m_IDs(kMemTempAlloc), m_Locations(kMemTempAlloc),
      m_LocationCount(0)
{
}

int32_t ManagedReferenceTable::RegisterManagedReference(ScriptingObjectPtr object)
{
    // The ID is the list's length before the append, so IDs and list positions agree. Registering
    // A, null, A gives 0, 1, 0: null takes a slot like any object.
    auto it = m_IDs.find(object);
    if (it != m_IDs.end())
        return it->second;
    const int32_t id = GetObjectCount();
    MadeList(m_Objects)->Add(object);
    m_IDs.insert(std::make_pair(object, id));
    return id;
}

int32_t ManagedReferenceTable::GetObjectCount() const
{
    return m_Objects != nullptr ? AsList(m_Objects)->get_Count() : 0;
}

ScriptingObjectPtr ManagedReferenceTable::GetObject(int32_t id) const
{
    return id >= 0 && id < GetObjectCount() ? (*AsList(m_Objects))[id] : nullptr;
}

void ManagedReferenceTable::SetObject(int32_t id, ScriptingObjectPtr object)
{
    // Slots are replaced, not added, so an ID must already have one, for instance from recording a
    // place. An ID out of range is ignored, and the lookup used by writers is not updated.
    if (id >= 0 && id < GetObjectCount())
        AsList(m_Objects)->set_Item(id, object);
}

int32_t ManagedReferenceTable::KeepAlive(ScriptingObjectPtr object)
{
    // The same base is added again for each place in it; the index returned stays right because
    // the list only grows.
    ObjectList* list = MadeList(m_KeepAlive);
    list->Add(object);
    return list->get_Count() - 1;
}

void ManagedReferenceTable::RecordFieldLocation(int32_t id, bool isObject, ScriptingObjectPtr base, int32_t dataOffset,
    int32_t fieldOffset, ScriptingClassPtr expectedClass)
{
    if (id < 0 || base == nullptr)
        return;
    // One slot is added, whatever the gap. With IDs first seen as 0, 1, 2 each finds its slot; if
    // 5 comes first, the count becomes 1 and place 5 is skipped when patching unless the count
    // later passes 5.
    if (id >= GetObjectCount())
        MadeList(m_Objects)->Add(nullptr);
    AddLocation({id, KeepAlive(base), isObject ? -1 : dataOffset, fieldOffset, uint8_t(isObject ? 1 : 0), 0, expectedClass});
}

void ManagedReferenceTable::RecordElementLocation(int32_t id, System::Array* array, int32_t index, ScriptingClassPtr expectedClass)
{
    if (id < 0 || array == nullptr || index < 0)
        return;
    if (id >= GetObjectCount())
        MadeList(m_Objects)->Add(nullptr);
    AddLocation({id, KeepAlive(array), -1, index, 1, 1, expectedClass});
}

void ManagedReferenceTable::AddLocation(const Location& location)
{
    LocationsOfID(location.id).push_back(location);
    ++m_LocationCount;
}

ManagedReferenceTable::LocationList& ManagedReferenceTable::LocationsOfID(int32_t id)
{
    auto it = m_Locations.find(id);
    if (it == m_Locations.end())
        it = m_Locations.insert(std::make_pair(id, LocationList(kMemTempAlloc))).first;
    return it->second;
}

void ManagedReferenceTable::PatchManagedReferences()
{
    const int32_t count = GetObjectCount();
    for (int32_t id = 0; id < count && m_LocationCount != 0; ++id)
    {
        // Looked up with find, since LocationsOfID would insert an empty list for an ID without
        // places.
        auto it = m_Locations.find(id);
        if (it == m_Locations.end())
            continue;
        for (const Location& location : it->second)
            PatchLocation(location, GetObject(id));
    }
}

void ManagedReferenceTable::PatchLocation(const Location& location, ScriptingObjectPtr object)
{
    // Null skips the class test, and a place without an expected class takes any object.
    if (object != nullptr && location.expectedClass != nullptr &&
        !sr::IsAssignableFrom(location.expectedClass, ManagedObjectClass(object)))
    {
        WarningStringMsg("A managed reference of class '%s' cannot be stored where '%s' is expected; null is stored instead.",
            ManagedClassName(ManagedObjectClass(object)), ManagedClassName(location.expectedClass));
        object = nullptr;
    }
    ScriptingObjectPtr base = (*AsList(m_KeepAlive))[location.keepAliveIndex];
    char* address;
    if (location.isElement)
    {
        System::Array* array = static_cast<System::Array*>(base);
        // The unsigned comparison also turns away a negative index, which becomes a very large
        // number.
        if (uint32_t(location.offset) >= ManagedArrayLength32(array))
            return;
        address = static_cast<char*>(ManagedArrayElementAddress(array, location.offset, sizeof(void*)));
    }
    else
    {
        // Field offsets include the 16-byte object header, which a value embedded in an object
        // does not have. With a data offset of 32 and a field offset of 24 the slot is at base +
        // 40; a field of the object itself is at base + 24.
        address = reinterpret_cast<char*>(base) + location.offset;
        if (!location.isObject)
            address += location.dataOffset - 16;
    }
    StoreManagedReference(address, location.expectedClass, object);
}

ScriptingObjectPtr LoadManagedReference(const void* slot, ScriptingClassPtr declaredClass)
{
    void* value = *static_cast<void* const*>(slot);
    if (declaredClass != nullptr && ManagedClassIsInterface(declaredClass))
        return sr::ObjectOfInterfacePointer(value);
    return static_cast<ScriptingObjectPtr>(value);
}

void StoreManagedReference(void* slot, ScriptingClassPtr declaredClass, ScriptingObjectPtr object)
{
    // Loading and storing must be given the same declared class: an interface slot holds a
    // converted pointer, which must not be read as a plain object pointer.
    if (declaredClass != nullptr && ManagedClassIsInterface(declaredClass))
        *static_cast<void**>(slot) = sr::InterfacePointerOf(object, declaredClass);
    else
        *static_cast<ScriptingObjectPtr*>(slot) = object;
}

ManagedReferenceTable* CurrentManagedReferenceTable()
{
    return t_Current;
}

ManagedReferenceTableScope::ManagedReferenceTableScope(ManagedReferenceTable& table) : m_Previous(t_Current)
{
    t_Current = &table;
}

// Scopes must close in reverse order on the thread that opened them, or an outer table would be
// lost.
ManagedReferenceTableScope::~ManagedReferenceTableScope()
{
    t_Current = m_Previous;
}

void FormatManagedReferenceName(int32_t id, char (&out)[9])
{
    // Eight digits and the terminating zero fill the nine characters: 26 becomes 0000001A, and -1
    // becomes FFFFFFFF.
    std::snprintf(out, sizeof(out), "%08X", unsigned(id));
}
