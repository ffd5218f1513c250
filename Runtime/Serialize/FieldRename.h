#pragma once
// Stored-field renames: a field stored under an old name is read by the tolerant
// reader into the field that now has a new name. Keys are (type name, new field
// name); each key holds the set of old names that stand for it.
//
// Renames are registered during start-up (class and module registration), before
// any data is read; lookups take no lock.
#include <map>
#include <set>
#include <utility>

#include "Runtime/Core/Containers/String.h"

class TransferNameConversions
{
public:
    typedef std::set<core::string> OldNames;

    // Adds oldName under (typeName, newName). The names are copied.
    void Add(const char* typeName, const char* oldName, const char* newName);
    // The old names of (typeName, newName), or null when none are registered.
    const OldNames* Find(const char* typeName, const char* newName) const;
    // Whether storedName is a registered old name of (typeName, newName).
    bool IsOldName(const char* typeName, const char* newName, const char* storedName) const;
    void Clear() { m_Table.clear(); }
    bool IsEmpty() const { return m_Table.empty(); }

private:
    typedef std::pair<core::string, core::string> Key;
    struct KeyLess
    {
        using is_transparent = void;
        bool operator()(const Key& a, const Key& b) const { return a < b; }
    };
    std::map<Key, OldNames, KeyLess> m_Table;
};

// The process-wide table the tolerant reader consults after its own one.
TransferNameConversions& GetGlobalTransferNameConversions();

// Records that a stored field oldName of type typeName is read as newName.
void RegisterFieldRename(const char* typeName, const char* oldName, const char* newName);
