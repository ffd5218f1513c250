#include "Runtime/Serialize/PersistentManager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Runtime/BaseClasses/LoadedObjectConsistency.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"
#include "Runtime/Serialize/SerializationCaching/FileCacherRead.h"
#include "Runtime/Utilities/RuntimeStatic.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

namespace
{
RuntimeStatic<PersistentManager> s_PersistentManager(kMemManager, 16, "Managers", "PersistentManager");

bool EqualsIgnoringAsciiCase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
        if (x == '\0')
            return true;
    }
}

bool IsBuiltinResourcesPath(const char* path)
{
    return EqualsIgnoringAsciiCase(path, "library/sedge default resources")
        || EqualsIgnoringAsciiCase(path, "library/sedge editor resources");
}

bool ByFileThenPathID(const SerializedObjectIdentifier& a, const SerializedObjectIdentifier& b)
{
    if (a.serializedFileIndex != b.serializedFileIndex)
        return a.serializedFileIndex < b.serializedFileIndex;
    return a.localIdentifierInFile < b.localIdentifierInFile;
}

thread_local int t_ReadDepth = 0;

struct PendingLoad
{
    SerializedObjectIdentifier ref;
    int32_t instanceID;
};
}

uint32_t SerializedObjectIdentifierHash::operator()(const SerializedObjectIdentifier& id) const
{
    return core::IntegerHash(uint32_t(id.serializedFileIndex) ^ core::IntegerHash64(uint64_t(id.localIdentifierInFile)));
}

void LoadProgress::Advance(float n)
{
    done = std::min(done + n, total);
    if (value != nullptr)
        *value = total == 0.0f ? 1.0f : weight * done / total;
}

void LoadProgress::NotifyLoaded(Object* object) const
{
    for (const Callback& c : callbacks)
        c.function(object, c.userData);
}

PersistentManager::PersistentManager(MemLabelId label)
    : m_Label(label), m_Paths(label), m_Slots(label), m_LocalToGlobal(label), m_RemapFrom(label), m_RemapTo(label),
    m_IdentifierToInstanceID(label), m_InstanceIDToIdentifier(label), m_Integration(label), m_NextInstanceID(0),
    m_ActiveFileIndex(-1), m_WritingFileIndex(-1), m_RangeFirst(0), m_RangeLast(0), m_RangeFile(-1),
    m_LoadReferencedObjects(false), m_WriteExternals(label), m_Abort(0)
{
}

PersistentManager::~PersistentManager()
{
    Mutex::AutoLock lock(m_Lock);
    for (size_t i = 0; i < m_Slots.size(); ++i)
        CloseSlot(int32_t(i), true);
}

// --- paths and files

int32_t PersistentManager::GetSerializedFileIndex(const char* path, bool create)
{
    Mutex::AutoLock lock(m_Lock);
    for (size_t i = 0; i < m_Paths.size(); ++i)
        if (EqualsIgnoringAsciiCase(m_Paths[i].c_str(), path))
            return int32_t(i);
    if (!create)
        return -1;
    m_Paths.push_back(core::string(path, m_Label));
    m_Slots.push_back(FileSlot());
    m_LocalToGlobal.emplace_back(m_Label);
    return int32_t(m_Paths.size() - 1);
}

const char* PersistentManager::GetPathName(int32_t serializedFileIndex) const
{
    if (serializedFileIndex < 0 || size_t(serializedFileIndex) >= m_Paths.size())
        return "";
    return m_Paths[serializedFileIndex].c_str();
}

SerializedFile* PersistentManager::OpenFileSlot(int32_t index)
{
    Mutex::AutoLock lock(m_Lock);
    if (index < 0 || size_t(index) >= m_Slots.size())
        return nullptr;
    if (m_Slots[index].file != nullptr)
        return m_Slots[index].file;
    const core::string path = m_Paths[index];
    if (path.empty())
        return nullptr;

    core::string resolved;
    bool remapped = false;
    for (size_t i = 0; i < m_RemapFrom.size(); ++i)
        if (EqualsIgnoringAsciiCase(m_RemapFrom[i].c_str(), path.c_str()))
        {
            resolved = m_RemapTo[i];
            remapped = true;
        }
    if (!remapped)
        resolved = ResolveFileSystemPath(path.c_str());
    if (!FileExistsAtPath(resolved.c_str()))
        return nullptr;

    const uint32_t options = IsBuiltinResourcesPath(path.c_str()) ? uint32_t(kSerializedFileBuiltinResources) : 0u;
    SerializedFile* file = SEDGE_NEW(SerializedFile, kMemSerialization)(kMemSerialization);
    const int result = file->Open(resolved.c_str(), options);
    m_Slots[index].lastResult = result;
    if (result != kSerializedFileOpenSuccess)
    {
        file->Release();
        return nullptr;
    }

    // Externals get path indices of their own (which may grow the tables).
    m_Slots[index].highestPathID = std::max(m_Slots[index].highestPathID, file->GetLastPathID());
    const dynamic_array<ExternalFileRef>& externals = file->GetExternals();
    dynamic_array<int32_t> localToGlobal(m_Label);
    localToGlobal.resize_initialized(externals.size() + 1, -1);
    for (size_t i = 0; i < externals.size(); ++i)
        localToGlobal[i + 1] = GetSerializedFileIndex(externals[i].path.c_str(), true);
    localToGlobal[0] = index;
    m_LocalToGlobal[index] = localToGlobal;
    m_Slots[index].file = file;
    return file;
}

SerializedFile* PersistentManager::GetOpenFile(int32_t index)
{
    return OpenFileSlot(index);
}

SerializedFile* PersistentManager::GetOpenFileByPath(const char* path)
{
    Mutex::AutoLock lock(m_Lock);
    return OpenFileSlot(GetSerializedFileIndex(path, true));
}

bool PersistentManager::IsDestroyed(int32_t index, int64_t pathID) const
{
    const dynamic_array<int64_t>* destroyed = m_Slots[index].destroyed;
    return destroyed != nullptr && std::find(destroyed->begin(), destroyed->end(), pathID) != destroyed->end();
}

SerializedFile* PersistentManager::GetFileHoldingObject(int32_t index, int64_t pathID)
{
    Mutex::AutoLock lock(m_Lock);
    SerializedFile* file = OpenFileSlot(index);
    if (file == nullptr || !file->HasObject(pathID) || IsDestroyed(index, pathID))
        return nullptr;
    return file;
}

void PersistentManager::CloseSlot(int32_t index, bool freeDestroyedList)
{
    FileSlot& slot = m_Slots[index];
    if (slot.file != nullptr)
    {
        slot.file->Release();
        slot.file = nullptr;
    }
    if (freeDestroyedList && slot.destroyed != nullptr)
    {
        SEDGE_DELETE(slot.destroyed, m_Label);
        slot.destroyed = nullptr;
    }
    m_LocalToGlobal[index].clear();
}

void PersistentManager::CloseFile(const char* path, bool freeDestroyedList)
{
    Mutex::AutoLock lock(m_Lock);
    const int32_t index = GetSerializedFileIndex(path, false);
    if (index >= 0 && m_Slots[index].file != nullptr)
        CloseSlot(index, freeDestroyedList);
}

int PersistentManager::CloseUnusedFiles()
{
    Mutex::AutoLock lock(m_Lock);
    int closed = 0, kept = 0;
    for (size_t i = 0; i < m_Slots.size(); ++i)
    {
        if (m_Slots[i].file == nullptr)
            continue;
        if (m_Slots[i].destroyed != nullptr && !m_Slots[i].destroyed->empty())
        {
            ++kept;
            continue;
        }
        CloseSlot(int32_t(i), true);
        ++closed;
    }
    LogStringMsg("Unloading %d Unused Serialized files (Serialized files now loaded: %d)\n", closed, kept);
    return closed;
}

void PersistentManager::SetPathRemap(const char* path, const char* replacement)
{
    Mutex::AutoLock lock(m_Lock);
    for (size_t i = 0; i < m_RemapFrom.size(); ++i)
    {
        if (!EqualsIgnoringAsciiCase(m_RemapFrom[i].c_str(), path))
            continue;
        if (replacement == nullptr || *replacement == '\0')
        {
            m_RemapFrom.erase(m_RemapFrom.begin() + i);
            m_RemapTo.erase(m_RemapTo.begin() + i);
        }
        else
            m_RemapTo[i] = replacement;
        return;
    }
    if (replacement != nullptr && *replacement != '\0')
    {
        m_RemapFrom.push_back(core::string(path, m_Label));
        m_RemapTo.push_back(core::string(replacement, m_Label));
    }
}

void PersistentManager::CollectFileObjects(const char* path, dynamic_array<int64_t>& pathIDs)
{
    Mutex::AutoLock lock(m_Lock);
    const int32_t index = GetSerializedFileIndex(path, true);
    SerializedFile* file = OpenFileSlot(index);
    if (file == nullptr)
        return;
    dynamic_array<int64_t> all(kMemTempAlloc);
    file->CollectProducibleObjects(all);
    for (int64_t id : all)
        if (!IsDestroyed(index, id))
            pathIDs.push_back(id);
}

// --- instance IDs and references

void PersistentManager::MapNoLock(int32_t instanceID, const SerializedObjectIdentifier& id)
{
    // One pair per ID and per identifier: drop whatever either was mapped to before.
    auto old = m_InstanceIDToIdentifier.find(instanceID);
    if (old != m_InstanceIDToIdentifier.end())
        m_IdentifierToInstanceID.erase(old->second);
    auto oldID = m_IdentifierToInstanceID.find(id);
    if (oldID != m_IdentifierToInstanceID.end())
        m_InstanceIDToIdentifier.erase(oldID->second);
    m_IdentifierToInstanceID[id] = instanceID;
    m_InstanceIDToIdentifier[instanceID] = id;
}

int32_t PersistentManager::GetOrCreateInstanceIDNoLock(const SerializedObjectIdentifier& id)
{
    if (id.serializedFileIndex < 0)
        return 0;
    if (id.serializedFileIndex == m_RangeFile && id.localIdentifierInFile >= 0
        && id.localIdentifierInFile <= (int64_t(m_RangeLast) - m_RangeFirst) / 2)
        return m_RangeFirst + 2 * int32_t(id.localIdentifierInFile);
    auto it = m_IdentifierToInstanceID.find(id);
    if (it != m_IdentifierToInstanceID.end())
        return it->second;
    if (m_NextInstanceID > 2147483647 - 2)
    {
        ErrorString("The highest instance ID in the Remapper has overflown. The application will now exit.");
        std::abort();
    }
    m_NextInstanceID += 2;
    MapNoLock(m_NextInstanceID, id);
    return m_NextInstanceID;
}

int32_t PersistentManager::InstanceIDFromPathAndLocalID(const char* path, int64_t localIdentifier)
{
    Mutex::AutoLock lock(m_Lock);
    SerializedObjectIdentifier id;
    id.serializedFileIndex = GetSerializedFileIndex(path, true);
    id.localIdentifierInFile = localIdentifier;
    return GetOrCreateInstanceIDNoLock(id);
}

bool PersistentManager::ReserveRange(int64_t highestPathID, int32_t fileIndex)
{
    // Path IDs come from the file: a range that would run past the ID space is not taken.
    if (highestPathID < 0 || highestPathID > (int64_t(2147483647) - m_NextInstanceID - 4) / 2)
        return false;
    m_RangeFirst = m_NextInstanceID + 2;
    m_RangeLast = m_RangeFirst + 2 * int32_t(highestPathID);
    m_NextInstanceID = m_RangeLast;
    m_RangeFile = fileIndex;
    return true;
}

void PersistentManager::ReleaseRange()
{
    m_RangeFirst = m_RangeLast = 0;
    m_RangeFile = -1;
}

bool PersistentManager::InstanceIDToSerializedObjectIdentifier(int32_t instanceID, SerializedObjectIdentifier& out)
{
    Mutex::AutoLock lock(m_Lock);
    if (m_RangeFile >= 0 && instanceID >= m_RangeFirst && instanceID <= m_RangeLast)
    {
        out.serializedFileIndex = m_RangeFile;
        out.localIdentifierInFile = (instanceID - m_RangeFirst) / 2;
        return true;
    }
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
    Mutex::AutoLock lock(m_Lock);
    pathID = id.localIdentifierInFile;
    if (m_WritingFileIndex >= 0)
    {
        if (id.serializedFileIndex == m_WritingFileIndex)
            return;
        size_t i = 0;
        while (i < m_WriteExternals.size() && m_WriteExternals[i] != id.serializedFileIndex)
            ++i;
        if (i == m_WriteExternals.size())
            m_WriteExternals.push_back(id.serializedFileIndex);
        fileID = int32_t(i + 1);
        return;
    }
    if (m_ActiveFileIndex >= 0 && size_t(m_ActiveFileIndex) < m_LocalToGlobal.size())
    {
        // Relative to the file being read: its own number for the target's file.
        const dynamic_array<int32_t>& map = m_LocalToGlobal[m_ActiveFileIndex];
        for (size_t i = 0; i < map.size(); ++i)
            if (map[i] == id.serializedFileIndex)
            {
                fileID = int32_t(i);
                return;
            }
        pathID = 0;
        return;
    }
    fileID = id.serializedFileIndex + 1;
}

int32_t PersistentManager::LocalRefToInstanceIDInFile(int32_t fileIndex, const LocalObjectRef& ref)
{
    if (ref.pathID == 0)
        return 0;
    Mutex::AutoLock lock(m_Lock);
    if (fileIndex == -1)
        fileIndex = m_ActiveFileIndex;
    if (fileIndex < 0 || size_t(fileIndex) >= m_LocalToGlobal.size())
        return 0;
    SerializedObjectIdentifier id;
    id.localIdentifierInFile = ref.pathID;
    if (ref.fileID == 0)
        id.serializedFileIndex = fileIndex;
    else
    {
        const dynamic_array<int32_t>& map = m_LocalToGlobal[fileIndex];
        if (ref.fileID < 0 || size_t(ref.fileID) >= map.size() || map[ref.fileID] < 0)
            return 0;
        id.serializedFileIndex = map[ref.fileID];
    }
    const int32_t instanceID = GetOrCreateInstanceIDNoLock(id);
    if (instanceID != 0 && m_LoadReferencedObjects)
        ReadObjectThreaded(instanceID);
    return instanceID;
}

int32_t PersistentManager::FileIDAndPathIDToInstanceID(int32_t fileID, int64_t pathID)
{
    if (pathID == 0)
        return 0;
    Mutex::AutoLock lock(m_Lock);
    if (m_ActiveFileIndex >= 0)
        return LocalRefToInstanceIDInFile(m_ActiveFileIndex, LocalObjectRef{fileID, pathID});
    // No file being read: file IDs are global indices + 1.
    SerializedObjectIdentifier id;
    id.serializedFileIndex = fileID - 1;
    id.localIdentifierInFile = pathID;
    if (id.serializedFileIndex < 0 || size_t(id.serializedFileIndex) >= m_Paths.size())
        return 0;
    return GetOrCreateInstanceIDNoLock(id);
}

const TypeRecord* PersistentManager::GetStoredClassOfInstanceID(int32_t instanceID)
{
    Mutex::AutoLock lock(m_Lock);
    SerializedObjectIdentifier id;
    if (!InstanceIDToSerializedObjectIdentifier(instanceID, id))
        return nullptr;
    SerializedFile* file = GetFileHoldingObject(id.serializedFileIndex, id.localIdentifierInFile);
    return file != nullptr ? file->FindObjectType(id.localIdentifierInFile) : nullptr;
}

void PersistentManager::BeginWritingFile(int32_t fileIndex)
{
    Mutex::AutoLock lock(m_Lock);
    m_WritingFileIndex = fileIndex;
    m_WriteExternals.clear();
}

void PersistentManager::EndWritingFile(dynamic_array<int32_t>& externalFileIndices)
{
    Mutex::AutoLock lock(m_Lock);
    externalFileIndices = m_WriteExternals;
    m_WriteExternals.clear();
    m_WritingFileIndex = -1;
}

void PersistentManager::MarkObjectDestroyed(int32_t instanceID)
{
    Mutex::AutoLock lock(m_Lock);
    auto it = m_InstanceIDToIdentifier.find(instanceID);
    if (it == m_InstanceIDToIdentifier.end())
        return;
    FileSlot& slot = m_Slots[it->second.serializedFileIndex];
    // Only an open file could hand the object out again.
    if (slot.file == nullptr)
        return;
    if (slot.destroyed == nullptr)
        slot.destroyed = SEDGE_NEW(dynamic_array<int64_t>, m_Label)(m_Label);
    slot.destroyed->push_back(it->second.localIdentifierInFile);
}

void PersistentManager::MakeObjectUnpersistent(int32_t instanceID, UnpersistMode mode)
{
    Mutex::AutoLock lock(m_Lock);
    Object* object = Object::IDToPointer(instanceID);
    if (object != nullptr && !object->IsPersistent())
        return;
    if (mode == kDestroyFromFile)
        MarkObjectDestroyed(instanceID);
    auto it = m_InstanceIDToIdentifier.find(instanceID);
    if (it != m_InstanceIDToIdentifier.end())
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

// --- loading

bool PersistentManager::IsObjectAvailable(int32_t instanceID)
{
    Mutex::AutoLock lock(m_Lock);
    const TypeRecord* type = GetStoredClassOfInstanceID(instanceID);
    return type != nullptr && !type->isAbstract;
}

Object* PersistentManager::ProduceObject(SerializedFile& file, int64_t pathID, int32_t instanceID)
{
    const TypeRecord* type = nullptr;
    LocalObjectRef script;
    MemLabelId label = kMemBaseObject;
    if (!file.GetObjectCreationInfo(pathID, type, script, label))
        return nullptr;
    if (type == nullptr)
    {
        ErrorString("Could not produce class with NULL type.");
        return nullptr;
    }
    Object* object = Object::Produce(type, type, instanceID, label, kCreateObjectCallerRegisters);
    if (object == nullptr)
    {
        ErrorStringMsg("Could not produce class with ID %d.\nThis could be caused by a class being stripped from the build even though it is needed. Try disabling 'Strip Engine Code' in Player Settings.",
            type->classID);
        return nullptr;
    }
    return object;
}

IntegrationEntry* PersistentManager::ProduceObjectEntry(SerializedFile& file, int32_t, int64_t pathID,
    int32_t instanceID, bool readRequested)
{
    Mutex::AutoLock lock(m_IntegrationLock);
    auto it = m_Integration.find(instanceID);
    if (it != m_Integration.end())
    {
        if (readRequested)
            it->second.readRequested = true;
        return &it->second;
    }
    Object* object = ProduceObject(file, pathID, instanceID);
    if (object == nullptr)
        return nullptr;
    IntegrationEntry entry;
    entry.instanceID = instanceID;
    entry.object = object;
    entry.readRequested = readRequested;
    return &m_Integration.insert(std::make_pair(instanceID, entry)).first->second;
}

void PersistentManager::FailEntry(int32_t instanceID)
{
    {
        Mutex::AutoLock lock(m_IntegrationLock);
        auto it = m_Integration.find(instanceID);
        if (it == m_Integration.end())
            return;
        // Objects read before it may already point at it: it stays, in its reset state.
        if (m_Integration.size() > 1)
        {
            it->second.object->Reset();
            it->second.ready = true;
            it->second.readRequested = true;
            return;
        }
    }
    DropEntry(instanceID);
}

void PersistentManager::DropEntry(int32_t instanceID)
{
    Object* object = nullptr;
    {
        Mutex::AutoLock lock(m_IntegrationLock);
        auto it = m_Integration.find(instanceID);
        if (it == m_Integration.end())
            return;
        object = it->second.object;
        m_Integration.erase(it);
    }
    // Never registered: destroy without touching the instance-ID map.
    if (object != nullptr)
        DeleteObjectWithoutUnregister(object);
}

Object* PersistentManager::LoadAndReadObject(int32_t instanceID, const SerializedObjectIdentifier& ref, SerializedFile* file,
    bool persistent)
{
    Mutex::AutoLock lock(m_Lock);
    if (file == nullptr)
        file = GetFileHoldingObject(ref.serializedFileIndex, ref.localIdentifierInFile);
    if (file == nullptr)
        return nullptr;
    Object* object = nullptr;
    {
        Mutex::AutoLock integration(m_IntegrationLock);
        IntegrationEntry* entry = ProduceObjectEntry(*file, ref.serializedFileIndex, ref.localIdentifierInFile,
            instanceID, true);
        if (entry == nullptr)
            return nullptr;
        if (entry->ready)
            return entry->object;
        object = entry->object;
    }

    const TypeTree* tree = nullptr;
    bool treeChanged = false;
    const int32_t saved = m_ActiveFileIndex;
    m_ActiveFileIndex = ref.serializedFileIndex;
    file->Retain(); // the read may open further files, never close this one
    ++t_ReadDepth;
    const bool ok = file->ReadObjectData(ref.localIdentifierInFile, 1, persistent, &tree, &treeChanged, *object);
    --t_ReadDepth;
    file->Release();
    m_ActiveFileIndex = saved;
    if (!ok)
    {
        FailEntry(instanceID);
        return nullptr;
    }

    Mutex::AutoLock integration(m_IntegrationLock);
    auto it = m_Integration.find(instanceID);
    if (it == m_Integration.end())
        return nullptr;
    object->RebuildAfterReload();
    it->second.tree = tree;
    it->second.treeChanged = treeChanged;
    it->second.ready = true;
    return object;
}

void PersistentManager::ReadPendingObjects()
{
    Mutex::AutoLock lock(m_Lock);
    while (m_Abort == 0)
    {
        dynamic_array<int32_t> pending(kMemTempAlloc);
        pending.reserve(100);
        {
            Mutex::AutoLock integration(m_IntegrationLock);
            for (auto& kv : m_Integration)
                if (!kv.second.readRequested)
                {
                    kv.second.readRequested = true;
                    pending.push_back(kv.first);
                }
        }
        if (pending.empty())
            break;
        dynamic_array<PendingLoad> loads(kMemTempAlloc);
        for (int32_t id : pending)
        {
            SerializedObjectIdentifier ref;
            if (InstanceIDToSerializedObjectIdentifier(id, ref))
                loads.push_back(PendingLoad{ref, id});
            else
                FailEntry(id);
        }
        std::sort(loads.begin(), loads.end(),
            [](const PendingLoad& a, const PendingLoad& b) { return ByFileThenPathID(a.ref, b.ref); });
        for (const PendingLoad& load : loads)
        {
            if (m_Abort != 0)
                break;
            // Objects under a reserved range do not map back to their file.
            const bool persistent = load.ref.serializedFileIndex != m_RangeFile;
            if (LoadAndReadObject(load.instanceID, load.ref, nullptr, persistent) == nullptr)
                FailEntry(load.instanceID);
        }
    }
}

bool PersistentManager::IsLoadedOrLoading(int32_t instanceID)
{
    if (Object::IDToPointer(instanceID) != nullptr)
        return true;
    Mutex::AutoLock integration(m_IntegrationLock);
    return m_Integration.find(instanceID) != m_Integration.end();
}

Object* PersistentManager::LoadObjectByInstanceID(int32_t instanceID)
{
    if (Object* ready = TakeReadyObject(instanceID))
        return AwakeIntegrated(ready);

    {
        Mutex::AutoLock lock(m_Lock);
        if (m_ActiveFileIndex != -1)
        {
            ErrorString("Recursive Serialization is not supported. You can't dereference a PPtr while loading. (Constructors of C# classes may not load objects either. See stacktrace.)");
            return nullptr;
        }
        {
            Mutex::AutoLock integration(m_IntegrationLock);
            auto it = m_Integration.find(instanceID);
            if (it != m_Integration.end() && it->second.readRequested)
                return it->second.object;
        }
        SerializedObjectIdentifier ref;
        if (!InstanceIDToSerializedObjectIdentifier(instanceID, ref))
            return nullptr;
        if (LoadAndReadObject(instanceID, ref, nullptr, true) == nullptr)
            return nullptr;
    }
    // Wake-ups run script code: not under the main lock, which the loading thread needs.
    FinishLoading();
    return Object::IDToPointer(instanceID);
}

Object* PersistentManager::ReadObjectThreaded(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    if (Object* live = Object::IDToPointer(instanceID))
        return live;
    Mutex::AutoLock lock(m_Lock);
    if (Object* loading = FindLoadedObject(instanceID))
        return loading;
    SerializedObjectIdentifier ref;
    if (!InstanceIDToSerializedObjectIdentifier(instanceID, ref))
        return nullptr;
    SerializedFile* file = GetFileHoldingObject(ref.serializedFileIndex, ref.localIdentifierInFile);
    if (file == nullptr)
        return nullptr;
    Mutex::AutoLock integration(m_IntegrationLock);
    IntegrationEntry* entry = ProduceObjectEntry(*file, ref.serializedFileIndex, ref.localIdentifierInFile, instanceID, false);
    return entry != nullptr ? entry->object : nullptr;
}

Object* PersistentManager::FindObjectBeingLoaded(int32_t instanceID)
{
    Mutex::AutoLock integration(m_IntegrationLock);
    auto it = m_Integration.find(instanceID);
    return (it != m_Integration.end() && it->second.ready) ? it->second.object : nullptr;
}

Object* PersistentManager::FindLoadedObject(int32_t instanceID)
{
    Mutex::AutoLock integration(m_IntegrationLock);
    auto it = m_Integration.find(instanceID);
    return it != m_Integration.end() ? it->second.object : nullptr;
}

void PersistentManager::LoadObjects(const int32_t* instanceIDs, size_t count, LoadProgress* progress, bool sort)
{
    Mutex::AutoLock lock(m_Lock);
    dynamic_array<PendingLoad> loads(kMemTempAlloc);
    for (size_t i = 0; i < count; ++i)
    {
        const int32_t id = instanceIDs[i];
        if (id == 0 || IsLoadedOrLoading(id))
            continue;
        SerializedObjectIdentifier ref;
        if (InstanceIDToSerializedObjectIdentifier(id, ref))
            loads.push_back(PendingLoad{ref, id});
    }
    if (sort)
        std::sort(loads.begin(), loads.end(),
            [](const PendingLoad& a, const PendingLoad& b) { return ByFileThenPathID(a.ref, b.ref); });
    for (const PendingLoad& load : loads)
    {
        if (m_Abort != 0)
            break;
        if (progress != nullptr)
            progress->Advance(1.0f);
        Object* object = LoadAndReadObject(load.instanceID, load.ref, nullptr, true);
        if (object != nullptr && progress != nullptr)
            progress->NotifyLoaded(object);
    }
    ReadPendingObjects();
}

int PersistentManager::LoadWholeFile(const char* path, uint32_t flags, LoadProgress* progress)
{
    Mutex::AutoLock lock(m_Lock);
    const int32_t index = GetSerializedFileIndex(path, true);
    SerializedFile* file = OpenFileSlot(index);
    if (file == nullptr)
        return 1;
    const bool savedLoadReferenced = m_LoadReferencedObjects;
    if (flags & kLoadReferencedObjects)
        m_LoadReferencedObjects = true;
    dynamic_array<int64_t> pathIDs(kMemTempAlloc);
    CollectFileObjects(path, pathIDs);
    if (progress != nullptr)
        progress->total += float(pathIDs.size());
    bool reserved = false;
    if (flags & kLoadWithReservedIDs)
    {
        int64_t highest = 0;
        for (int64_t pathID : pathIDs)
            highest = std::max(highest, pathID);
        reserved = m_RangeFile == -1 && ReserveRange(highest, index);
    }

    file->Retain();
    // The whole file is read front to back: large blocks, the next one read ahead.
    CacheReaderBase* previousCacher = file->ExchangeCacher(
        SEDGE_NEW(FileCacherRead, kMemFile)(kMemFile, file->GetPath(), kSerializedFileWholeLoadBlockSize, true));
    for (int64_t pathID : pathIDs)
    {
        if (m_Abort != 0)
            break;
        if (progress != nullptr)
            progress->Advance(1.0f);
        SerializedObjectIdentifier ref;
        ref.serializedFileIndex = index;
        ref.localIdentifierInFile = pathID;
        const int32_t id = GetOrCreateInstanceIDNoLock(ref);
        if (IsLoadedOrLoading(id))
            continue;
        Object* object = LoadAndReadObject(id, ref, file, !reserved);
        if (object != nullptr && progress != nullptr)
            progress->NotifyLoaded(object);
    }
    // Objects read later come one by one from anywhere in the file: back to single reads.
    CacheReaderBase* wholeFileCacher = file->ExchangeCacher(previousCacher);
    SEDGE_DELETE(wholeFileCacher, kMemFile);
    file->Release();
    ReadPendingObjects();
    if (reserved)
        ReleaseRange();
    m_LoadReferencedObjects = savedLoadReferenced;
    return 0;
}

int PersistentManager::LoadWholeFileAndIntegrate(const char* path)
{
    LoadProgress progress;
    const int result = LoadWholeFile(path, 0, &progress);
    IntegrateAll();
    return result;
}

bool PersistentManager::ReloadObject(Object* object)
{
    Mutex::AutoLock lock(m_Lock);
    SerializedObjectIdentifier ref;
    if (object == nullptr || !InstanceIDToSerializedObjectIdentifier(object->GetInstanceID(), ref))
    {
        ErrorStringObject("Trying to reload asset from disk that is not stored on disk", object);
        return false;
    }
    SerializedFile* file = GetFileHoldingObject(ref.serializedFileIndex, ref.localIdentifierInFile);
    if (file == nullptr)
    {
        ErrorString("Trying to reload asset but can't find object on disk");
        return false;
    }
    const int32_t saved = m_ActiveFileIndex;
    m_ActiveFileIndex = ref.serializedFileIndex;
    ++t_ReadDepth;
    file->ReadObjectData(ref.localIdentifierInFile, 1, true, nullptr, nullptr, *object);
    --t_ReadDepth;
    object->RebuildAfterReload();
    m_ActiveFileIndex = saved;
    object->AwakeFromLoad(kDidLoadThreaded);
    FinishLoading();
    return true;
}

bool PersistentManager::IsReadingOnThisThread()
{
    return t_ReadDepth > 0;
}

// --- integration

Object* PersistentManager::TakeReadyObject(int32_t instanceID, bool registerObject)
{
    Mutex::AutoLock integration(m_IntegrationLock);
    auto it = m_Integration.find(instanceID);
    if (it == m_Integration.end() || !it->second.ready)
        return nullptr;
    Object* object = it->second.object;
    m_Integration.erase(it);
    if (registerObject)
        Object::RegisterObject(object);
    return object;
}

void PersistentManager::CollectReadyInstanceIDs(dynamic_array<int32_t>& out)
{
    Mutex::AutoLock integration(m_IntegrationLock);
    for (auto& kv : m_Integration)
        if (kv.second.ready)
            out.push_back(kv.first);
}

void PersistentManager::IntegrateAll()
{
    dynamic_array<IntegrationEntry> entries(kMemTempAlloc);
    {
        Mutex::AutoLock integration(m_IntegrationLock);
        for (auto& kv : m_Integration)
            entries.push_back(kv.second);
        m_Integration.clear();
    }
    // Produced but never read (an aborted load): other objects may point at it.
    for (const IntegrationEntry& e : entries)
        if (!e.ready)
            e.object->Reset();
    dynamic_array<Object*> objects(kMemTempAlloc);
    objects.reserve(entries.size());
    {
        ObjectMapWriteLock mapLock;
        for (const IntegrationEntry& e : entries)
        {
            Object::RegisterObjectNoLock(e.object);
            objects.push_back(e.object);
        }
    }
    MakeLoadedObjectsConsistent(objects);
    AwakeFromLoadQueue queue;
    for (Object* object : objects)
        queue.Add(*object);
    queue.AwakeFromLoad(kDidLoadThreaded);
}

Object* PersistentManager::AwakeIntegrated(Object* object)
{
    dynamic_array<Object*> batch(kMemTempAlloc);
    batch.push_back(object);
    MakeLoadedObjectsConsistent(batch);
    object->AwakeFromLoad(kDidLoadThreaded);
    return object;
}

void PersistentManager::IntegrateObjectAndUnlock(int32_t instanceID)
{
    Object* object = TakeReadyObject(instanceID);
    m_IntegrationLock.Unlock();
    if (object != nullptr)
        AwakeIntegrated(object);
}

void PersistentManager::MoveObjectsToQueue(const int32_t* instanceIDs, size_t count, AwakeFromLoadQueue& queue,
    bool registerObjects)
{
    dynamic_array<Object*> objects(kMemTempAlloc);
    for (size_t i = 0; i < count; ++i)
        if (Object* object = TakeReadyObject(instanceIDs[i], registerObjects))
            objects.push_back(object);
    // Unregistered objects are repaired by the caller once it has registered them.
    if (registerObjects)
        MakeLoadedObjectsConsistent(objects);
    for (Object* object : objects)
        queue.Add(*object);
}

void PersistentManager::FinishLoading()
{
    while (GetIntegrationCount() != 0)
    {
        ReadPendingObjects();
        IntegrateAll();
    }
}

size_t PersistentManager::GetIntegrationCount()
{
    Mutex::AutoLock integration(m_IntegrationLock);
    return m_Integration.size();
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
