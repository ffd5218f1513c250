/*
 * Keeps the registry of type records and turns their base pointers into runtime index ranges.
 * Records are first registered by class ID and name; InitializeAllTypes then numbers them
 * depth-first, fills the index table and sets the attribute bits. The manager must be created
 * before anything is registered, and numbering must follow registration, since a record added
 * later has no index until the next pass. The index table and the list of attribute kinds live
 * outside the manager. Registered records belong to their callers, while placeholders for unknown
 * IDs belong to the manager.
 */
#include "Runtime/BaseClasses/TypeManager.h"

#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/ReaderWriterLock.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// 32-bit FNV-1a over the name's bytes.
struct ClassNameHash
{
    // Hashes the characters rather than the pointer, so equal names in different buffers meet in
    // the same bucket. Bytes are read as unsigned so that values above 127 are not sign-extended.
    uint32_t operator()(const char* name) const
    {
        uint32_t h = 0x811C9DC5u;
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
        {
            h ^= *p;
            h *= 16777619u;
        }
        return h;
    }
};

struct ClassNameEqual
{
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) == 0; }
};

struct ClassCallbacks
{
    int32_t classID;
    ClassCallbackFunction initializeClass;
    ClassCallbackFunction postInitializeClass;
    ClassCallbackFunction cleanupClass;
};

// Constant-initialized, so attribute kinds defined as statics in any source file can link
// themselves in before main, in any order.
TypeAttributeKind* s_AttributeKinds = nullptr;
RuntimeTypeTable s_RuntimeTypeTable;
}

class TypeManager
{
public:
    explicit TypeManager(RuntimeTypeTable& table)
        : m_Table(table), m_Callbacks(kMemBaseObject), m_NameTable(kMemHashMap), m_ClassIDTable(kMemHashMap),
        m_Placeholders(kMemHashMap)
    {
        m_Table.count = 0;
    }

    // Deletes only the placeholders; the other tables point at records that their registrants own.
    ~TypeManager()
    {
        for (auto& entry : m_Placeholders)
            SEDGE_DELETE(entry.second, kMemBaseObject);
    }

    RuntimeTypeTable& m_Table;
    dynamic_array<ClassCallbacks> m_Callbacks; // sorted by class ID
    // Keys are the className pointers themselves, so the name strings must outlive the table.
    core::hash_map<const char*, TypeRecord*, ClassNameHash, ClassNameEqual> m_NameTable;
    core::hash_map<int32_t, TypeRecord*> m_ClassIDTable;
    ReaderWriterLock m_PlaceholderLock;
    core::hash_map<int32_t, TypeRecord*> m_Placeholders;
    bool m_Numbered = false;
};

namespace
{
TypeManager* s_TypeManager = nullptr;

// Links are positions in the list, not pointers, so they stay valid when the list grows.
struct NumberingNode
{
    TypeRecord* record;
    int32_t firstChild;
    int32_t nextSibling;
};

// Adds the record after its whole base chain and returns its list position. For this pass
// runtimeTypeIndex holds that position, which also marks the record as already added.
int32_t AddToNumberingList(dynamic_array<NumberingNode>& list, TypeRecord* record)
{
    if (record->runtimeTypeIndex != kRuntimeTypeIndexUnset)
        return (int32_t)record->runtimeTypeIndex;

    int32_t baseNode = -1;
    if (record->base != nullptr)
        baseNode = AddToNumberingList(list, const_cast<TypeRecord*>(record->base));

    const int32_t node = (int32_t)list.size();
    list.push_back(NumberingNode{record, -1, -1});
    record->runtimeTypeIndex = (RuntimeTypeIndex)node;

    if (baseNode >= 0)
    {
        // Children stay sorted by class name.
        int32_t* link = &list[baseNode].firstChild;
        // Finds the first sibling whose name is not smaller. With children A and C, adding B stops
        // at the link to C; B then points to C and A's link is changed to B.
        while (*link >= 0 && std::strcmp(list[*link].record->className, record->className) < 0)
            link = &list[*link].nextSibling;
        list[node].nextSibling = *link;
        *link = node;
    }
    return node;
}

// Gives the node the next index, then its children in sibling order. The count includes the node:
// a leaf gets 1, and a class with two leaf children gets 3 and owns its index and the two after
// it.
uint32_t NumberSubtree(dynamic_array<NumberingNode>& list, int32_t node, uint32_t& next)
{
    TypeRecord* record = list[node].record;
    record->runtimeTypeIndex = next++;
    uint32_t count = 1;
    for (int32_t child = list[node].firstChild; child >= 0; child = list[child].nextSibling)
        count += NumberSubtree(list, child, next);
    record->descendantCount = count;
    return count;
}
}

TypeAttributeKind::TypeAttributeKind(const void* attributeKey)
{
    // A kind that is already linked returns here with its bits untouched; linking it twice would
    // make the list point back into itself.
    for (TypeAttributeKind* k = s_AttributeKinds; k != nullptr; k = k->next)
        if (k == this)
            return;
    std::memset(bits, 0, sizeof(bits));
    key = attributeKey;
    next = s_AttributeKinds;
    s_AttributeKinds = this;
    linked = true;
}

// An unregistered ID gives false.
bool TypeRecord::IsDerivedFromClassID(int32_t id) const
{
    const TypeRecord* other = FindTypeRecordByClassID(id);
    return other != nullptr && IsDerivedFrom(other);
}

void InitializeTypeManager()
{
    if (s_TypeManager != nullptr)
        return;
    s_TypeManager = SEDGE_NEW(TypeManager, kMemBaseObject)(s_RuntimeTypeTable);
}

void CleanupTypeManager()
{
    if (s_TypeManager == nullptr)
        return;
    SEDGE_DELETE(s_TypeManager, kMemBaseObject);
    s_TypeManager = nullptr;
    // The table outlives the manager, so it is cleared here to stop index lookups from returning
    // old records.
    s_RuntimeTypeTable.count = 0;
    std::memset(s_RuntimeTypeTable.types, 0, sizeof(s_RuntimeTypeTable.types));
}

bool IsTypeManagerInitialized()
{
    return s_TypeManager != nullptr;
}

// Needs an initialized manager. The record is copied to the descriptor's destination and the
// tables keep that address, so the descriptor may be a temporary but the destination must outlive
// the registry.
void RegisterTypeRecord(const TypeRegistrationDescriptor& descriptor)
{
    TypeManager& tm = *s_TypeManager;
    const TypeRecord& r = descriptor.record;

    // Looked up before the tables change, so that the message can still name the earlier class.
    // Registration then carries on and the new record takes over the ID.
    auto existing = tm.m_ClassIDTable.find(r.classID);
    if (existing != tm.m_ClassIDTable.end())
    {
        DebugStringToFile(FormatText("ClassID %d (%s) conflicts with that of another class (%s). Please resolve the conflict.",
            r.classID, r.className, existing->second->className).c_str(),
            "./Runtime/BaseClasses/TypeManager", -1, kError, 0);
    }

    *descriptor.destination = r;
    tm.m_ClassIDTable[r.classID] = descriptor.destination;

    if (descriptor.initializeClass || descriptor.postInitializeClass || descriptor.cleanupClass)
    {
        ClassCallbacks cb{r.classID, descriptor.initializeClass, descriptor.postInitializeClass, descriptor.cleanupClass};
        // Keeps the list sorted by class ID: with 1, 4 and 8 present, 5 goes in at position 2. An
        // equal ID replaces the existing entry.
        size_t pos = 0;
        while (pos < tm.m_Callbacks.size() && tm.m_Callbacks[pos].classID < r.classID)
            ++pos;
        if (pos < tm.m_Callbacks.size() && tm.m_Callbacks[pos].classID == r.classID)
            tm.m_Callbacks[pos] = cb;
        else
            tm.m_Callbacks.insert(tm.m_Callbacks.begin() + pos, cb);
    }

    // A stripped record can still be found by ID, but not by name, and numbering passes over it.
    if (!r.isStripped)
        tm.m_NameTable[descriptor.destination->className] = descriptor.destination;
}

// The base stays null, so the type becomes a root of its own when types are numbered.
void RegisterNonObjectType(int32_t classID, TypeRecord* destination, const char* name, const char* classNamespace)
{
    TypeRegistrationDescriptor d;
    d.record.className = name;
    d.record.classNamespace = classNamespace ? classNamespace : "";
    d.record.classID = classID;
    d.record.size = 0;
    d.destination = destination;
    RegisterTypeRecord(d);
}

void InitializeAllTypes()
{
    TypeManager& tm = *s_TypeManager;
    std::memset(tm.m_Table.types, 0, sizeof(tm.m_Table.types));

    dynamic_array<NumberingNode> list(kMemTempAlloc);
    list.reserve(tm.m_ClassIDTable.size() + 1);
    for (auto& entry : tm.m_ClassIDTable)
    {
        entry.second->runtimeTypeIndex = kRuntimeTypeIndexUnset;
        entry.second->descendantCount = 0;
    }

    // Object first, then every other record (bases before their subclasses).
    auto objectIt = tm.m_ClassIDTable.find(0);
    // Adding Object first puts it at list position 0, so it is the first root numbered and gets
    // index 0. Without this its index would depend on hash table order.
    if (objectIt != tm.m_ClassIDTable.end() && !objectIt->second->isStripped)
        AddToNumberingList(list, objectIt->second);
    for (auto& entry : tm.m_ClassIDTable)
    {
        if (!entry.second->isStripped && entry.second->runtimeTypeIndex == kRuntimeTypeIndexUnset)
            AddToNumberingList(list, entry.second);
    }

    // The list positions have served their purpose; the next pass reads the unset value as not yet
    // numbered.
    for (auto& entry : tm.m_ClassIDTable)
        entry.second->runtimeTypeIndex = kRuntimeTypeIndexUnset;
    // Covers bases that were reached only through a base pointer and have no entry in the ID
    // table.
    for (auto& node : list)
        node.record->runtimeTypeIndex = kRuntimeTypeIndexUnset;

    uint32_t next = 0;
    for (int32_t i = 0; i < (int32_t)list.size(); ++i)
    {
        // Only roots start a walk; every other record is numbered from within its root's subtree.
        if (list[i].record->base == nullptr && !list[i].record->isStripped
            && list[i].record->runtimeTypeIndex == kRuntimeTypeIndexUnset)
            NumberSubtree(list, i, next);
    }
    if (next > kMaxRuntimeTypeIndices)
    {
        ErrorString("More classes are registered than runtime type indices exist.");
        next = kMaxRuntimeTypeIndices;
    }
    tm.m_Table.count = next;

    for (auto& entry : tm.m_ClassIDTable)
    {
        TypeRecord* record = entry.second;
        // Records numbered past the limit get no table slot and no attribute bits.
        if (record->isStripped || record->runtimeTypeIndex >= kMaxRuntimeTypeIndices)
            continue;
        tm.m_Table.types[record->runtimeTypeIndex] = record;
        for (size_t a = 0; a < record->attributeCount; ++a)
        {
            for (TypeAttributeKind* kind = s_AttributeKinds; kind != nullptr; kind = kind->next)
            {
                if (kind->key == record->attributes[a].key)
                {
                    const uint32_t bit = record->runtimeTypeIndex;
                    // Each word holds 64 types: index 70 sets bit 6 of word 1.
                    kind->bits[bit >> 6] |= 1ull << (bit & 63);
                }
            }
        }
    }
    tm.m_Numbered = true;
}

bool AreAllTypesInitialized()
{
    return s_TypeManager != nullptr && s_TypeManager->m_Numbered;
}

// Runs in ascending class ID order, the order in which the callback list is kept.
void CallInitializeClass()
{
    for (const ClassCallbacks& cb : s_TypeManager->m_Callbacks)
        if (cb.initializeClass)
            cb.initializeClass();
}

void CallPostInitializeClass()
{
    for (const ClassCallbacks& cb : s_TypeManager->m_Callbacks)
        if (cb.postInitializeClass)
            cb.postInitializeClass();
}

void CallCleanupClass()
{
    const dynamic_array<ClassCallbacks>& list = s_TypeManager->m_Callbacks;
    // Cleanup runs in the reverse order. The index is tested before it is decremented, so the
    // unsigned counter stops correctly at zero and an empty list runs nothing.
    for (size_t i = list.size(); i-- > 0;)
        if (list[i].cleanupClass)
            list[i].cleanupClass();
}

const TypeRecord* FindTypeRecordByClassID(int32_t classID)
{
    if (s_TypeManager == nullptr)
        return nullptr;
    auto it = s_TypeManager->m_ClassIDTable.find(classID);
    return it == s_TypeManager->m_ClassIDTable.end() ? nullptr : it->second;
}

// For an unregistered ID the manager must exist. Each such ID gets one placeholder, and later
// calls return the same pointer until the manager is destroyed.
const TypeRecord* GetOrCreateTypeRecordForClassID(int32_t classID)
{
    const TypeRecord* found = FindTypeRecordByClassID(classID);
    if (found != nullptr)
        return found;

    TypeManager& tm = *s_TypeManager;
    {
        ReadLockScope lock(tm.m_PlaceholderLock);
        auto it = tm.m_Placeholders.find(classID);
        if (it != tm.m_Placeholders.end())
            return it->second;
    }
    WriteLockScope lock(tm.m_PlaceholderLock);
    // Searched again because another thread may have added the record between the release of the
    // read lock and the taking of the write lock.
    auto it = tm.m_Placeholders.find(classID);
    if (it != tm.m_Placeholders.end())
        return it->second;
    TypeRecord* record = SEDGE_NEW(TypeRecord, kMemBaseObject)();
    record->classID = classID;
    tm.m_Placeholders.insert(classID, record);
    return record;
}

const TypeRecord* FindTypeRecordByName(const char* className, bool caseInsensitive)
{
    if (s_TypeManager == nullptr || className == nullptr)
        return nullptr;
    if (!caseInsensitive)
    {
        auto it = s_TypeManager->m_NameTable.find(className);
        return it == s_TypeManager->m_NameTable.end() ? nullptr : it->second;
    }
    // The hash is case-sensitive, so this has to scan every name. If two names differ only in
    // case, the first in table order is returned.
    for (auto& entry : s_TypeManager->m_NameTable)
        if (CompareStringsIgnoreCase(entry.first, className) == 0)
            return entry.second;
    return nullptr;
}

// Appends to out without clearing it. A null or unnumbered record adds nothing; otherwise the
// result starts with the record itself, unless it is abstract and abstract types are excluded.
void FindAllDerivedTypes(const TypeRecord* record, dynamic_array<const TypeRecord*>& out, bool onlyNonAbstract)
{
    if (record == nullptr || !record->HasValidRuntimeTypeIndex())
        return;
    if (out.capacity() < record->descendantCount)
        out.reserve(record->descendantCount);
    const RuntimeTypeTable& table = s_TypeManager->m_Table;
    const uint32_t end = record->runtimeTypeIndex + record->descendantCount;
    for (uint32_t i = record->runtimeTypeIndex; i < end && i < table.count; ++i)
    {
        const TypeRecord* t = table.types[i];
        if (t == nullptr || (onlyNonAbstract && t->isAbstract))
            continue;
        out.push_back(t);
    }
}

const TypeRecord* TypeOfRuntimeIndex(RuntimeTypeIndex index)
{
    // Checked against the array size, not the count; slots past the last numbered type are null.
    return index < kMaxRuntimeTypeIndices ? s_RuntimeTypeTable.types[index] : nullptr;
}

uint32_t GetRuntimeTypeCount()
{
    return s_RuntimeTypeTable.count;
}
