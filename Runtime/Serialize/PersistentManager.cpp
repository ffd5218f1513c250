#include "Runtime/Serialize/PersistentManager.h"

#include <cstring>

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Utilities/RuntimeStatic.h"

namespace
{
RuntimeStatic<PersistentManager> s_PersistentManager(kMemManager, 16, "Managers", "PersistentManager");
}

uint32_t SerializedObjectIdentifierHash::operator()(const SerializedObjectIdentifier& id) const
{
    return core::IntegerHash(uint32_t(id.serializedFileIndex) ^ core::IntegerHash64(uint64_t(id.localIdentifierInFile)));
}

PersistentManager::PersistentManager(MemLabelId label)
    : m_Label(label), m_Paths(label), m_IdentifierToInstanceID(label), m_InstanceIDToIdentifier(label),
    m_NextInstanceID(0), m_ActiveFileIndex(-1), m_LoadingDepth(0)
{
}

PersistentManager::~PersistentManager() = default;

int32_t PersistentManager::GetSerializedFileIndex(const char* path, bool create)
{
    Mutex::AutoLock lock(m_Lock);
    for (size_t i = 0; i < m_Paths.size(); ++i)
        if (std::strcmp(m_Paths[i].c_str(), path) == 0)
            return int32_t(i);
    if (!create)
        return -1;
    m_Paths.push_back(core::string(path, m_Label));
    return int32_t(m_Paths.size() - 1);
}

const char* PersistentManager::GetPathName(int32_t serializedFileIndex) const
{
    if (serializedFileIndex < 0 || size_t(serializedFileIndex) >= m_Paths.size())
        return "";
    return m_Paths[serializedFileIndex].c_str();
}

void PersistentManager::MapNoLock(int32_t instanceID, const SerializedObjectIdentifier& id)
{
    m_IdentifierToInstanceID[id] = instanceID;
    m_InstanceIDToIdentifier[instanceID] = id;
}

int32_t PersistentManager::InstanceIDFromPathAndLocalID(const char* path, int64_t localIdentifier)
{
    Mutex::AutoLock lock(m_Lock);
    SerializedObjectIdentifier id;
    id.serializedFileIndex = GetSerializedFileIndex(path, true);
    id.localIdentifierInFile = localIdentifier;
    auto it = m_IdentifierToInstanceID.find(id);
    if (it != m_IdentifierToInstanceID.end())
        return it->second;
    m_NextInstanceID += 2;
    MapNoLock(m_NextInstanceID, id);
    return m_NextInstanceID;
}

bool PersistentManager::InstanceIDToSerializedObjectIdentifier(int32_t instanceID, SerializedObjectIdentifier& out)
{
    Mutex::AutoLock lock(m_Lock);
    auto it = m_InstanceIDToIdentifier.find(instanceID);
    if (it == m_InstanceIDToIdentifier.end())
        return false;
    out = it->second;
    return true;
}

void PersistentManager::InstanceIDToFileIDAndPathID(int32_t instanceID, int32_t& fileID, int64_t& pathID)
{
    fileID = 0;
    pathID = 0;
    SerializedObjectIdentifier id;
    if (instanceID == 0 || !InstanceIDToSerializedObjectIdentifier(instanceID, id))
        return;
    fileID = id.serializedFileIndex == m_ActiveFileIndex ? 0 : id.serializedFileIndex + 1;
    pathID = id.localIdentifierInFile;
}

int32_t PersistentManager::FileIDAndPathIDToInstanceID(int32_t fileID, int64_t pathID)
{
    if (fileID == 0 && pathID == 0)
        return 0;
    Mutex::AutoLock lock(m_Lock);
    SerializedObjectIdentifier id;
    id.serializedFileIndex = fileID == 0 ? m_ActiveFileIndex : fileID - 1;
    id.localIdentifierInFile = pathID;
    if (id.serializedFileIndex < 0 || size_t(id.serializedFileIndex) >= m_Paths.size())
        return 0;
    auto it = m_IdentifierToInstanceID.find(id);
    if (it != m_IdentifierToInstanceID.end())
        return it->second;
    m_NextInstanceID += 2;
    MapNoLock(m_NextInstanceID, id);
    return m_NextInstanceID;
}

void PersistentManager::MakeObjectUnpersistent(int32_t instanceID, UnpersistMode mode)
{
    Mutex::AutoLock lock(m_Lock);
    Object* object = Object::IDToPointer(instanceID);
    auto it = m_InstanceIDToIdentifier.find(instanceID);
    if (object != nullptr && it == m_InstanceIDToIdentifier.end())
    {
        object->SetIsPersistent(false);
        return;
    }
    if (mode == kDestroyFromFile && it != m_InstanceIDToIdentifier.end())
    {
        m_IdentifierToInstanceID.erase(it->second);
        m_InstanceIDToIdentifier.erase(it);
    }
    if (object != nullptr)
        object->SetIsPersistent(false);
}

void PersistentManager::MakeObjectPersistent(int32_t instanceID, const char* path, int64_t localIdentifier)
{
    Mutex::AutoLock lock(m_Lock);
    SerializedObjectIdentifier id;
    id.serializedFileIndex = GetSerializedFileIndex(path, true);
    id.localIdentifierInFile = localIdentifier;
    MapNoLock(instanceID, id);
    if (Object* object = Object::IDToPointer(instanceID))
        object->SetIsPersistent(true);
}

bool PersistentManager::IsObjectAvailable(int32_t)
{
    return false;
}

Object* PersistentManager::LoadObjectByInstanceID(int32_t)
{
    return nullptr;
}

bool PersistentManager::LoadFileCompletely(const char*)
{
    return false;
}

Object* PersistentManager::FindObjectBeingLoaded(int32_t)
{
    return nullptr;
}

PersistentManager& GetPersistentManager()
{
    if (!s_PersistentManager.IsInitialized())
        s_PersistentManager.Initialize();
    return *s_PersistentManager;
}

PersistentManager* GetPersistentManagerPtr()
{
    return s_PersistentManager.Get();
}

Object* LoadObjectByInstanceID(int32_t instanceID)
{
    if (instanceID <= 0)
        return nullptr;
    PersistentManager* pm = GetPersistentManagerPtr();
    return pm ? pm->LoadObjectByInstanceID(instanceID) : nullptr;
}
