/*
 * Keeps, per type name and new field name, the set of old names, with one process-wide table that
 * RegisterFieldRename fills; a lookup must spell both key names exactly as registered.
 */
#include "Runtime/Serialize/FieldRename.h"

void TransferNameConversions::Add(const char* typeName, const char* oldName, const char* newName)
{
    if (typeName == nullptr || oldName == nullptr || newName == nullptr)
        return;
    // The first rename for a key creates its set; later ones join it, and a repeated old name
    // changes nothing.
    m_Table[Key(core::string(typeName), core::string(newName))].insert(core::string(oldName));
}

const TransferNameConversions::OldNames* TransferNameConversions::Find(const char* typeName, const char* newName) const
{
    // The empty check spares building two key strings when nothing is registered.
    if (typeName == nullptr || newName == nullptr || m_Table.empty())
        return nullptr;
    auto it = m_Table.find(Key(core::string(typeName), core::string(newName)));
    return it == m_Table.end() ? nullptr : &it->second;
}

bool TransferNameConversions::IsOldName(const char* typeName, const char* newName, const char* storedName) const
{
    const OldNames* names = Find(typeName, newName);
    return names != nullptr && storedName != nullptr && names->count(core::string(storedName)) != 0;
}

TransferNameConversions& GetGlobalTransferNameConversions()
{
    // Created on first use so that registrations from static initialisers find it.
    static TransferNameConversions* s_Table = new TransferNameConversions();
    return *s_Table;
}

void RegisterFieldRename(const char* typeName, const char* oldName, const char* newName)
{
    GetGlobalTransferNameConversions().Add(typeName, oldName, newName);
}
