#include "Runtime/Serialize/PersistentManager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Runtime/BaseClasses/LoadedObjectConsistency.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"
#include "Runtime/Serialize/SerializationCaching/FileCacherRead.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Utilities/RuntimeStatic.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

namespace
{
RuntimeStatic<PathNamePersistentManager> s_PathNameManager(kMemManager, 16, "Managers", "PersistentManager");
// Another manager published in its place (null: the path-name manager).
PersistentManager* s_Instance = nullptr;

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool EqualsIgnoringAsciiCase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        const char x = LowerAscii(*a), y = LowerAscii(*b);
        if (x != y)
            return false;
        if (x == '\0')
            return true;
    }
}

core::string ToLowerAscii(const char* path)
{
    core::string lower(path, kMemTempAlloc);
    for (char* c = lower.begin(); c != lower.end(); ++c)
        *c = LowerAscii(*c);
    return lower;
}

bool IsBuiltinResourcesPath(const char* path)
{
    return EqualsIgnoringAsciiCase(path, "library/sedge default resources")
        || EqualsIgnoringAsciiCase(path, "library/sedge editor resources");
}

thread_local int t_ReadDepth = 0;
namespace
{
// The manager whose object the calling thread is reading: it holds that
// manager's main lock for the whole read, so the references the read resolves
// need not take it again, one lock and unlock per reference.
PersistentManager*& t_ReadingManager()
{
    return PersistentManager::s_ReadingOnThisThread;
}

// Marks the calling thread as reading an object of 'manager' (its main lock held).
struct ReadScope
{
    PersistentManager* saved;
    explicit ReadScope(PersistentManager* manager) : saved(t_ReadingManager())
    {
        ++t_ReadDepth;
        t_ReadingManager() = manager;
    }
    ~ReadScope()
    {
        t_ReadingManager() = saved;
        --t_ReadDepth;
    }
};

// The main lock, unless the calling thread reads an object of 'manager' and so holds it already.
Mutex* MainLockUnlessReading(const PersistentManager* manager, Mutex& lock)
{
    return t_ReadingManager() == manager ? nullptr : &lock;
}

// The manager whose integration lock the calling thread holds across a run of a
// whole-file load's objects: the table look-ups of those reads take it no more.
thread_local const PersistentManager* t_IntegrationHolder = nullptr;
}
}

// The integration lock for one call: nothing when this thread's whole-file load
// holds it for a run of objects. A thread that has to wait says so: the run
// lets go at its next object.
class PersistentManager::IntegrationScope
{
public:
    explicit IntegrationScope(PersistentManager& manager, bool take = true)
    {
        if (!take || t_IntegrationHolder == &manager)
            return;
        m_Lock = &manager.m_IntegrationLock;
        manager.LockIntegrationWaiting();
    }
    ~IntegrationScope()
    {
        if (m_Lock != nullptr)
            m_Lock->Unlock();
    }
    IntegrationScope(const IntegrationScope&) = delete;
    IntegrationScope& operator=(const IntegrationScope&) = delete;

private:
    Mutex* m_Lock = nullptr;
};

// Holds the integration lock across a whole-file load's objects instead of a few
// lock pairs for each. Another thread that waits for it, or was refused it, gets
// it at the next object; the load then locks per call for a while.
class PersistentManager::IntegrationRun
{
public:
    explicit IntegrationRun(PersistentManager& manager) : m_Manager(manager) {}
    ~IntegrationRun() { Release(); }
    IntegrationRun(const IntegrationRun&) = delete;
    IntegrationRun& operator=(const IntegrationRun&) = delete;

    void Hold()
    {
        if (m_Held)
            return;
        m_Manager.m_IntegrationLock.Lock();
        m_Saved = t_IntegrationHolder;
        t_IntegrationHolder = &m_Manager;
        m_Held = true;
    }
    void Release()
    {
        if (!m_Held)
            return;
        t_IntegrationHolder = m_Saved;
        m_Held = false;
        m_Manager.m_IntegrationLock.Unlock();
    }
    // Between two objects of the load.
    void Next()
    {
        if (m_Held)
        {
            if (m_Manager.m_IntegrationWaiters.load(std::memory_order_relaxed) == 0
                && !m_Manager.m_IntegrationAsked.load(std::memory_order_relaxed))
                return;
            m_Manager.m_IntegrationAsked.store(false, std::memory_order_relaxed);
            Release();
            m_Paused = kObjectsPaused;
        }
        else if (m_Paused > 0 && --m_Paused == 0)
            Hold();
    }

private:
    static const int kObjectsPaused = 64;
    PersistentManager& m_Manager;
    const PersistentManager* m_Saved = nullptr;
    bool m_Held = false;
    int m_Paused = 0;
};

namespace
{
struct PendingLoad
{
    GlobalObjectRef ref;
    int32_t instanceID;

    bool operator<(const PendingLoad& other) const { return ref < other.ref; }
};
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
    : m_Label(label), m_Slots(label), m_GlobalToLocal(label), m_LocalToGlobal(label), m_RemapFrom(label),
    m_RemapTo(label), m_KeptPaths(label), m_Remapper(label), m_Integration(label), m_ProducedCount(0), m_ActiveFileIndex(-1),
    m_WritingFileIndex(-1), m_LoadGeneration(0), m_LoadReferencedObjects(false), m_Abort(0)
{
    RegisterBuiltinConverters();
}

PersistentManager::~PersistentManager()
{
    Mutex::AutoLock lock(m_Lock);
    for (size_t i = 0; i < m_Slots.size(); ++i)
        CloseSlot(int32_t(i), true);
}

void PersistentManager::Lock(uint32_t mask)
{
    if (mask & kLockMain)
        m_Lock.Lock();
    if (mask & kLockIntegration)
        LockIntegrationWaiting();
}

void PersistentManager::LockIntegrationWaiting()
{
    if (m_IntegrationLock.TryLock())
        return;
    m_IntegrationWaiters.fetch_add(1, std::memory_order_relaxed);
    m_IntegrationLock.Lock();
    m_IntegrationWaiters.fetch_sub(1, std::memory_order_relaxed);
}

bool PersistentManager::TryLockIntegration()
{
    if (m_IntegrationLock.TryLock())
        return true;
    // A whole-file load holding it lets go at its next object.
    m_IntegrationAsked.store(true, std::memory_order_relaxed);
    return false;
}

void PersistentManager::Unlock(uint32_t mask)
{
    if (mask & kLockIntegration)
        m_IntegrationLock.Unlock();
    if (mask & kLockMain)
        m_Lock.Unlock();
}

// --- paths and files

void PersistentManager::AddFileSlot()
{
    m_Slots.push_back(FileSlot());
    m_GlobalToLocal.emplace_back(m_Label);
    m_LocalToGlobal.emplace_back(m_Label);
}

int32_t PersistentManager::GetPathCount()
{
    Mutex::AutoLock lock(m_Lock);
    return int32_t(m_Slots.size());
}

core::string PersistentManager::ResolveFilePath(const core::string& path)
{
    for (size_t i = 0; i < m_RemapFrom.size(); ++i)
        if (EqualsIgnoringAsciiCase(m_RemapFrom[i].c_str(), path.c_str()))
            return m_RemapTo[i];
    return ResolveFileSystemPath(path.c_str());
}

SerializedFile* PersistentManager::OpenFileSlot(int32_t index)
{
    OptionalLock lock(MainLockUnlessReading(this, m_Lock));
    if (index < 0 || size_t(index) >= m_Slots.size())
        return nullptr;
    if (m_Slots[index].file != nullptr)
        return m_Slots[index].file;
    const core::string path = PathIndexToPath(index);
    if (path.empty())
        return nullptr;
    const core::string resolved = ResolveFilePath(path);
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
    RegisterExternals(index, *file);
    m_Remapper.PrepareFile(index, file->GetLastPathID(), file->GetObjects().size());
    m_Slots[index].file = file;
    return file;
}

void PersistentManager::SetFileIDMapping(int32_t index, int32_t globalIndex, int32_t fileID)
{
    dynamic_array<IndexPair>& toLocal = m_GlobalToLocal[index];
    auto it = std::lower_bound(toLocal.begin(), toLocal.end(), IndexPair(globalIndex, INT32_MIN));
    if (it != toLocal.end() && it->first == globalIndex)
        it->second = fileID;
    else
        toLocal.insert(it, IndexPair(globalIndex, fileID));
    dynamic_array<int32_t>& toGlobal = m_LocalToGlobal[index];
    if (toGlobal.size() <= size_t(fileID))
        toGlobal.resize_initialized(size_t(fileID) + 1, -1);
    toGlobal[size_t(fileID)] = globalIndex;
}

void PersistentManager::RegisterExternals(int32_t index, const SerializedFile& file)
{
    m_Slots[index].highestPathID = std::max(m_Slots[index].highestPathID, file.GetLastPathID());
    // New external paths get indices of their own, which may grow the tables.
    const dynamic_array<ExternalFileRef>& externals = file.GetExternals();
    for (size_t i = 0; i < externals.size(); ++i)
    {
        const int32_t global = InsertExternalRef(externals[i], 3);
        SetFileIDMapping(index, global, int32_t(i + 1));
    }
    // Last: an external naming the file itself still means the file.
    SetFileIDMapping(index, index, 0);
}

SerializedFile* PersistentManager::GetOpenFile(int32_t index)
{
    return OpenFileSlot(index);
}

SerializedFile* PersistentManager::GetOpenFileByPath(const char* path)
{
    Mutex::AutoLock lock(m_Lock);
    return OpenFileSlot(InsertPathName(path, true));
}

bool PersistentManager::IsDestroyed(int32_t index, int64_t pathID) const
{
    const dynamic_array<int64_t>* destroyed = m_Slots[index].destroyed;
    return destroyed != nullptr && std::find(destroyed->begin(), destroyed->end(), pathID) != destroyed->end();
}

SerializedFile* PersistentManager::GetFileHoldingObject(int32_t index, int64_t pathID)
{
    OptionalLock lock(MainLockUnlessReading(this, m_Lock));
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
    m_GlobalToLocal[index].clear();
    m_LocalToGlobal[index].clear();
}

void PersistentManager::CloseFile(const char* path, bool freeDestroyedList)
{
    {
        Mutex::AutoLock lock(m_Lock);
        const int32_t index = InsertPathName(path, false);
        if (index < 0 || m_Slots[index].file == nullptr)
            return;
        CloseSlot(index, freeDestroyedList);
    }
    SetPathKept(path, false);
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

bool PersistentManager::IsPathKept(const char* path)
{
    Mutex::AutoLock lock(m_KeptPathLock);
    auto it = std::lower_bound(m_KeptPaths.begin(), m_KeptPaths.end(), path,
        [](const core::string& a, const char* b) { return std::strcmp(a.c_str(), b) < 0; });
    return it != m_KeptPaths.end() && std::strcmp(it->c_str(), path) == 0;
}

void PersistentManager::SetPathKept(const char* path, bool keep)
{
    Mutex::AutoLock lock(m_KeptPathLock);
    auto it = std::lower_bound(m_KeptPaths.begin(), m_KeptPaths.end(), path,
        [](const core::string& a, const char* b) { return std::strcmp(a.c_str(), b) < 0; });
    const bool present = it != m_KeptPaths.end() && std::strcmp(it->c_str(), path) == 0;
    if (keep && !present)
        m_KeptPaths.insert(it, core::string(path, m_Label));
    else if (!keep && present)
        m_KeptPaths.erase(it);
}

void PersistentManager::CollectFileObjectsAndClasses(const char* path, dynamic_array<int64_t>& pathIDs,
    dynamic_array<const TypeRecord*>& types)
{
    Mutex::AutoLock lock(m_Lock);
    const int32_t index = InsertPathName(path, true);
    SerializedFile* file = OpenFileSlot(index);
    if (file == nullptr)
        return;
    dynamic_array<int64_t> all(kMemTempAlloc);
    file->CollectProducibleObjects(all);
    pathIDs.reserve(pathIDs.size() + all.size());
    for (int64_t id : all)
        if (!IsDestroyed(index, id))
        {
            pathIDs.push_back(id);
            types.push_back(file->FindObjectType(id));
        }
}

void PersistentManager::CollectFileObjects(const char* path, dynamic_array<int64_t>& pathIDs)
{
    // A whole-file load lists every object: straight from the file's table, no class lookups.
    Mutex::AutoLock lock(m_Lock);
    const int32_t index = InsertPathName(path, true);
    SerializedFile* file = OpenFileSlot(index);
    if (file == nullptr)
        return;
    const size_t first = pathIDs.size();
    file->CollectProducibleObjects(pathIDs);
    const dynamic_array<int64_t>* destroyed = m_Slots[index].destroyed;
    if (destroyed == nullptr || destroyed->empty())
        return;
    auto kept = std::remove_if(pathIDs.begin() + first, pathIDs.end(),
        [&](int64_t id) { return IsDestroyed(index, id); });
    pathIDs.resize_uninitialized(size_t(kept - pathIDs.begin()));
}

// --- instance IDs and references

int32_t PersistentManager::PathAndPathIDToInstanceID(const char* path, int64_t pathID)
{
    Mutex::AutoLock lock(m_Lock);
    GlobalObjectRef ref;
    ref.fileIndex = InsertPathName(path, true);
    ref.pathID = pathID;
    return m_Remapper.GetOrCreateInstanceID(ref);
}

bool PersistentManager::InstanceIDToObjectRef(int32_t instanceID, GlobalObjectRef& out)
{
    Mutex::AutoLock lock(m_Lock);
    return m_Remapper.InstanceIDToObjectRef(instanceID, out);
}

LocalObjectRef PersistentManager::GlobalRefToLocalRef(const GlobalObjectRef& ref)
{
    Mutex::AutoLock lock(m_Lock);
    const int32_t w = m_WritingFileIndex;
    if (w < 0 || ref.fileIndex < 0)
        return LocalObjectRef{0, 0};
    const dynamic_array<IndexPair>& toLocal = m_GlobalToLocal[w];
    auto it = std::lower_bound(toLocal.begin(), toLocal.end(), IndexPair(ref.fileIndex, INT32_MIN));
    if (it != toLocal.end() && it->first == ref.fileIndex)
        return LocalObjectRef{it->second, ref.pathID};
    // A file not referenced yet becomes the next external.
    const int32_t fileID = int32_t(std::max<size_t>(m_LocalToGlobal[w].size(), 1));
    SetFileIDMapping(w, ref.fileIndex, fileID);
    return LocalObjectRef{fileID, ref.pathID};
}

LocalObjectRef PersistentManager::InstanceIDToLocalRef(int32_t instanceID)
{
    Mutex::AutoLock lock(m_Lock);
    GlobalObjectRef ref;
    if (instanceID == 0 || !m_Remapper.InstanceIDToObjectRef(instanceID, ref))
        return LocalObjectRef{0, 0};
    return GlobalRefToLocalRef(ref);
}

void PersistentManager::InstanceIDToFileIDAndPathID(int32_t instanceID, int32_t& fileID, int64_t& pathID)
{
    fileID = 0;
    pathID = 0;
    Mutex::AutoLock lock(m_Lock);
    GlobalObjectRef ref;
    if (instanceID == 0 || !m_Remapper.InstanceIDToObjectRef(instanceID, ref))
        return;
    if (m_WritingFileIndex >= 0)
    {
        const LocalObjectRef local = GlobalRefToLocalRef(ref);
        fileID = local.fileID;
        pathID = local.pathID;
        return;
    }
    if (m_ActiveFileIndex >= 0)
    {
        // Relative to the file being read: its own number for the target's file.
        const dynamic_array<IndexPair>& toLocal = m_GlobalToLocal[m_ActiveFileIndex];
        auto it = std::lower_bound(toLocal.begin(), toLocal.end(), IndexPair(ref.fileIndex, INT32_MIN));
        if (it != toLocal.end() && it->first == ref.fileIndex)
        {
            fileID = it->second;
            pathID = ref.pathID;
        }
        return;
    }
    fileID = ref.fileIndex + 1;
    pathID = ref.pathID;
}

int32_t PersistentManager::LocalRefToInstanceIDInFile(int32_t fileIndex, const LocalObjectRef& ref)
{
    if (ref.pathID == 0)
        return 0;
    OptionalLock lock(MainLockUnlessReading(this, m_Lock));
    if (fileIndex == -1)
        fileIndex = m_ActiveFileIndex;
    if (fileIndex < 0 || size_t(fileIndex) >= m_LocalToGlobal.size())
        return 0;
    GlobalObjectRef global;
    global.pathID = ref.pathID;
    if (ref.fileID == 0)
        global.fileIndex = fileIndex;
    else
    {
        global.fileIndex = ExternalFileIndex(fileIndex, ref.fileID);
        if (global.fileIndex < 0)
            return 0;
    }
    const int32_t instanceID = m_Remapper.GetOrCreateInstanceID(global);
    if (instanceID != 0 && m_LoadReferencedObjects)
        FindOrLoadObjectOnLoadingThread(instanceID);
    return instanceID;
}

int32_t PersistentManager::FileIDAndPathIDToInstanceID(int32_t fileID, int64_t pathID)
{
    if (pathID == 0)
        return 0;
    // A read's reference to its own file (most of them): straight to the ID.
    if (t_ReadingManager() == this && fileID == 0 && m_ActiveFileIndex >= 0)
    {
        GlobalObjectRef global;
        global.fileIndex = m_ActiveFileIndex;
        global.pathID = pathID;
        const int32_t instanceID = m_Remapper.GetOrCreateInstanceID(global);
        if (instanceID != 0 && m_LoadReferencedObjects)
            FindOrLoadObjectOnLoadingThread(instanceID);
        return instanceID;
    }
    OptionalLock lock(t_ReadingManager() == this ? nullptr : &m_Lock);
    if (m_ActiveFileIndex >= 0)
        return LocalRefToInstanceIDInFile(m_ActiveFileIndex, LocalObjectRef{fileID, pathID});
    // No file being read: file IDs are global indices + 1.
    GlobalObjectRef ref;
    ref.fileIndex = fileID - 1;
    ref.pathID = pathID;
    if (ref.fileIndex < 0 || size_t(ref.fileIndex) >= m_Slots.size())
        return 0;
    return m_Remapper.GetOrCreateInstanceID(ref);
}

const TypeRecord* PersistentManager::GetStoredClassOfInstanceID(int32_t instanceID)
{
    Mutex::AutoLock lock(m_Lock);
    GlobalObjectRef ref;
    if (!m_Remapper.InstanceIDToObjectRef(instanceID, ref))
        return nullptr;
    SerializedFile* file = GetFileHoldingObject(ref.fileIndex, ref.pathID);
    return file != nullptr ? file->FindObjectType(ref.pathID) : nullptr;
}

void PersistentManager::BeginWritingFile(int32_t fileIndex)
{
    Mutex::AutoLock lock(m_Lock);
    if (fileIndex < 0 || size_t(fileIndex) >= m_Slots.size())
        return;
    // The file on disk is about to be replaced: its externals no longer hold.
    if (m_Slots[fileIndex].file != nullptr)
        CloseSlot(fileIndex, false);
    m_GlobalToLocal[fileIndex].clear();
    m_LocalToGlobal[fileIndex].clear();
    SetFileIDMapping(fileIndex, fileIndex, 0);
    m_WritingFileIndex = fileIndex;
}

void PersistentManager::EndWritingFile(dynamic_array<int32_t>& externalFileIndices)
{
    Mutex::AutoLock lock(m_Lock);
    externalFileIndices.clear();
    if (m_WritingFileIndex >= 0)
    {
        const dynamic_array<int32_t>& toGlobal = m_LocalToGlobal[m_WritingFileIndex];
        for (size_t i = 1; i < toGlobal.size(); ++i)
            externalFileIndices.push_back(toGlobal[i]);
    }
    m_WritingFileIndex = -1;
}

void PersistentManager::MarkObjectDestroyed(int32_t instanceID)
{
    Mutex::AutoLock lock(m_Lock);
    GlobalObjectRef ref;
    if (!m_Remapper.InstanceIDToObjectRef(instanceID, ref))
        return;
    FileSlot& slot = m_Slots[ref.fileIndex];
    // Only an open file could hand the object out again.
    if (slot.file == nullptr)
        return;
    if (slot.destroyed == nullptr)
        slot.destroyed = SEDGE_NEW(dynamic_array<int64_t>, m_Label)(m_Label);
    slot.destroyed->push_back(ref.pathID);
}

void PersistentManager::MakeObjectUnpersistent(int32_t instanceID, UnpersistMode mode)
{
    Mutex::AutoLock lock(m_Lock);
    Object* object = Object::IDToPointer(instanceID);
    if (object != nullptr && !object->IsPersistent())
        return;
    if (mode == kDestroyFromFile)
        MarkObjectDestroyed(instanceID);
    m_Remapper.RemoveInstanceID(instanceID);
    if (object != nullptr)
        object->SetIsPersistent(false);
}

void PersistentManager::MakeObjectPersistent(int32_t instanceID, const char* path, int64_t pathID)
{
    Mutex::AutoLock lock(m_Lock);
    GlobalObjectRef ref;
    ref.fileIndex = InsertPathName(path, true);
    ref.pathID = pathID;
    m_Remapper.SetInstanceID(instanceID, ref);
    if (Object* object = Object::IDToPointer(instanceID))
        object->SetIsPersistent(true);
}

// --- loading

bool PersistentManager::IsStoredObjectAvailable(int32_t instanceID)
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

// The caller holds the integration lock.
IntegrationEntry* PersistentManager::ProduceObjectEntry(SerializedFile& file, int32_t, int64_t pathID,
    int32_t instanceID, bool readRequested)
{
    if (IntegrationEntry* existing = m_Integration.Find(instanceID))
    {
        if (readRequested)
            existing->readRequested = true;
        return existing;
    }
    return ProduceAbsentEntry(file, pathID, instanceID, readRequested);
}

// The caller holds the integration lock.
IntegrationEntry* PersistentManager::ProduceAbsentEntry(SerializedFile& file, int64_t pathID, int32_t instanceID,
    bool readRequested)
{
    Object* object = ProduceObject(file, pathID, instanceID);
    if (object == nullptr)
        return nullptr;
    IntegrationEntry entry;
    entry.instanceID = instanceID;
    entry.object = object;
    entry.readRequested = readRequested;
    ++m_ProducedCount;
    return m_Integration.Insert(entry);
}

void PersistentManager::FailEntry(int32_t instanceID)
{
    {
        IntegrationScope lock(*this);
        IntegrationEntry* entry = m_Integration.Find(instanceID);
        if (entry == nullptr)
            return;
        // Objects read before it may already point at it: it stays, in its reset state.
        if (m_Integration.size() > 1)
        {
            entry->object->Reset();
            entry->ready = true;
            entry->readRequested = true;
            return;
        }
    }
    DropEntry(instanceID);
}

void PersistentManager::DropEntry(int32_t instanceID)
{
    Object* object = nullptr;
    {
        IntegrationScope lock(*this);
        IntegrationEntry* entry = m_Integration.Find(instanceID);
        if (entry == nullptr)
            return;
        object = entry->object;
        m_Integration.Erase(instanceID);
    }
    // Never registered: destroy without touching the instance-ID map.
    if (object != nullptr)
        DeleteObjectWithoutUnregister(object);
}

// The caller holds the main lock: each object of a whole file would otherwise take it again.
Object* PersistentManager::LoadAndReadObject(int32_t instanceID, const GlobalObjectRef& ref, SerializedFile* file,
    bool persistent, ProduceAhead* ahead)
{
    // A file handed in is held by the caller for the whole of its load.
    const bool callerHoldsFile = file != nullptr;
    if (file == nullptr)
        file = GetFileHoldingObject(ref.fileIndex, ref.pathID);
    if (file == nullptr)
        return nullptr;
    RevalidateOncePerLoad(ref.fileIndex);
    Object* object = nullptr;
    {
        IntegrationScope integration(*this);
        IntegrationEntry* entry = ProduceObjectEntry(*file, ref.fileIndex, ref.pathID,
            instanceID, true);
        if (entry == nullptr)
            return nullptr;
        if (entry->ready)
            return entry->object;
        object = entry->object;
    }
    return ReadProducedObject(instanceID, *object, ref, *file, persistent, !callerHoldsFile, ahead);
}

Object* PersistentManager::ReadProducedObject(int32_t instanceID, Object& object, const GlobalObjectRef& ref,
    SerializedFile& file, bool persistent, bool retainFile, ProduceAhead* ahead)
{
    const TypeTree* tree = nullptr;
    bool treeChanged = false;
    const int32_t saved = m_ActiveFileIndex;
    m_ActiveFileIndex = ref.fileIndex;
    // The read may open further files, never close this one.
    if (retainFile)
        file.Retain();
    bool ok;
    {
        ReadScope reading(this);
        ok = file.ReadObjectData(ref.pathID, 1, persistent, &tree, &treeChanged, object);
    }
    if (retainFile)
        file.Release();
    m_ActiveFileIndex = saved;
    if (!ok)
    {
        FailEntry(instanceID);
        return nullptr;
    }

    IntegrationScope integration(*this);
    IntegrationEntry* entry = m_Integration.Find(instanceID);
    if (entry == nullptr)
        return nullptr;
    object.RebuildAfterReload();
    entry->tree = tree;
    entry->treeChanged = treeChanged;
    entry->ready = true;
    // Its ID was handed out by this load and nothing else was produced or rebound
    // since: no entry can exist for it yet.
    if (ahead != nullptr && m_Abort == 0 && m_ProducedCount - ahead->producedBefore <= 1
        && m_Remapper.GetRebindCount() == ahead->rebinds)
    {
        ahead->produced = true;
        ahead->countBeforeAhead = m_ProducedCount;
        IntegrationEntry* next = ProduceAbsentEntry(file, ahead->pathID, ahead->instanceID, true);
        ahead->object = next != nullptr ? next->object : nullptr;
    }
    return &object;
}

void PersistentManager::ReadPendingObjects()
{
    Mutex::AutoLock lock(m_Lock);
    while (m_Abort == 0)
    {
        dynamic_array<int32_t> pending(kMemTempAlloc);
        pending.reserve(100);
        {
            IntegrationScope integration(*this);
            m_Integration.ForEach([&](IntegrationEntry& e) {
                if (!e.readRequested)
                {
                    e.readRequested = true;
                    pending.push_back(e.instanceID);
                }
            });
        }
        if (pending.empty())
            break;
        dynamic_array<PendingLoad> loads(kMemTempAlloc);
        for (int32_t id : pending)
        {
            GlobalObjectRef ref;
            if (m_Remapper.InstanceIDToObjectRef(id, ref))
                loads.push_back(PendingLoad{ref, id});
            else
                FailEntry(id);
        }
        std::sort(loads.begin(), loads.end());
        for (const PendingLoad& load : loads)
        {
            if (m_Abort != 0)
                break;
            // Objects under a reserved range do not map back to their file.
            const bool persistent = load.ref.fileIndex != m_Remapper.GetReservedFileIndex();
            if (LoadAndReadObject(load.instanceID, load.ref, nullptr, persistent) == nullptr)
                FailEntry(load.instanceID);
        }
    }
}

bool PersistentManager::IsWaitingForRead(int32_t instanceID)
{
    IntegrationScope integration(*this);
    const IntegrationEntry* entry = m_Integration.Find(instanceID);
    return entry != nullptr && !entry->readRequested;
}

bool PersistentManager::IsLoadedOrLoading(int32_t instanceID)
{
    if (Object::IDToPointer(instanceID) != nullptr)
        return true;
    IntegrationScope integration(*this);
    return m_Integration.Find(instanceID) != nullptr;
}

void PersistentManager::BeginLoad()
{
    Mutex::AutoLock lock(m_Lock);
    ++m_LoadGeneration;
}

void PersistentManager::RevalidateOncePerLoad(int32_t fileIndex)
{
    FileSlot& slot = m_Slots[fileIndex];
    if (slot.file == nullptr || slot.checkedGeneration == m_LoadGeneration)
        return;
    slot.checkedGeneration = m_LoadGeneration;
    slot.file->RevalidateFile();
}

Object* PersistentManager::LoadObject(int32_t instanceID)
{
    if (Object* ready = TakeReadyObject(instanceID))
        return AwakeIntegrated(ready);
    // A live object is never read a second time: the copy would take its ID and
    // leave the original unreachable.
    if (Object* live = Object::IDToPointer(instanceID))
        return live;
    BeginLoad();

    {
        Mutex::AutoLock lock(m_Lock);
        if (m_ActiveFileIndex != -1)
        {
            ErrorString("Recursive Serialization is not supported. You can't dereference a PPtr while loading. (Constructors of C# classes may not load objects either. See stacktrace.)");
            return nullptr;
        }
        {
            IntegrationScope integration(*this);
            IntegrationEntry* entry = m_Integration.Find(instanceID);
            if (entry != nullptr && entry->readRequested)
                return entry->object;
        }
        GlobalObjectRef ref;
        if (!m_Remapper.InstanceIDToObjectRef(instanceID, ref))
            return nullptr;
        if (LoadAndReadObject(instanceID, ref, nullptr, true) == nullptr)
            return nullptr;
    }
    // Wake-ups run script code: not under the main lock, which the loading thread needs.
    FinishLoading();
    return Object::IDToPointer(instanceID);
}

Object* PersistentManager::FindOrLoadObjectOnLoadingThread(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    if (Object* live = Object::IDToPointer(instanceID))
        return live;
    return FindOrProduceNotLive(instanceID);
}

Object* PersistentManager::ResolveReadReference(int32_t instanceID)
{
    int64_t pathID = 0;
    if (m_ReservedRead != nullptr && t_ReadingManager() == this && m_Remapper.GetRebindCount() == m_ReservedRead->rebinds
        && m_ReservedRead->Unreached(instanceID, pathID))
        return FindOrProduceUnreached(instanceID, pathID);
    return ResolveReachedReference(instanceID);
}

Object* PersistentManager::ResolveReachedReference(int32_t instanceID)
{
    // The table before the map: an entry integrated between the two look-ups is
    // then found in the map, never missed by both.
    {
        IntegrationScope integration(*this);
        if (IntegrationEntry* entry = m_Integration.Find(instanceID))
            return entry->object;
    }
    if (Object* live = Object::IDToPointer(instanceID))
        return live;
    return ReadObjectThreaded(instanceID);
}

Object* PersistentManager::FindOrProduceUnreached(int32_t instanceID, int64_t pathID)
{
    IntegrationScope integration(*this);
    if (IntegrationEntry* entry = m_Integration.Find(instanceID))
        return entry->object;
    const ReservedRead& read = *m_ReservedRead;
    if (!read.file->HasObject(pathID) || IsDestroyed(read.fileIndex, pathID))
        return nullptr;
    IntegrationEntry* entry = ProduceAbsentEntry(*read.file, pathID, instanceID, false);
    return entry != nullptr ? entry->object : nullptr;
}

Object* PersistentManager::FindOrProduceNotLive(int32_t instanceID)
{
    Mutex* mainLock = MainLockUnlessReading(this, m_Lock);
    OptionalLock lock(mainLock);
    // A reader holds the main lock the file look-up needs: one integration lock
    // then covers the look-up and the produce (none when its load holds it).
    IntegrationScope readerIntegration(*this, mainLock == nullptr);
    {
        IntegrationScope integration(*this, mainLock != nullptr);
        if (IntegrationEntry* entry = m_Integration.Find(instanceID))
            return entry->object;
        // Taken from the table since the caller's live look-up: a time slice registers
        // what it takes under this lock, so it is live now and must not be read twice.
        if (Object* live = Object::IDToPointer(instanceID))
            return live;
    }
    GlobalObjectRef ref;
    if (!m_Remapper.InstanceIDToObjectRef(instanceID, ref))
        return nullptr;
    SerializedFile* file = GetFileHoldingObject(ref.fileIndex, ref.pathID);
    if (file == nullptr)
        return nullptr;
    IntegrationScope integration(*this, mainLock != nullptr);
    IntegrationEntry* entry = ProduceObjectEntry(*file, ref.fileIndex, ref.pathID, instanceID, false);
    return entry != nullptr ? entry->object : nullptr;
}

Object* PersistentManager::FindReadyObject(int32_t instanceID)
{
    IntegrationScope integration(*this);
    IntegrationEntry* entry = m_Integration.Find(instanceID);
    return (entry != nullptr && entry->ready) ? entry->object : nullptr;
}

Object* PersistentManager::FindLoadedObject(int32_t instanceID)
{
    IntegrationScope integration(*this);
    IntegrationEntry* entry = m_Integration.Find(instanceID);
    return entry != nullptr ? entry->object : nullptr;
}

void PersistentManager::LoadObjects(const int32_t* instanceIDs, size_t count, LoadProgress* progress, bool sort)
{
    Mutex::AutoLock lock(m_Lock);
    BeginLoad();
    dynamic_array<PendingLoad> loads(kMemTempAlloc);
    for (size_t i = 0; i < count; ++i)
    {
        const int32_t id = instanceIDs[i];
        if (id == 0 || IsLoadedOrLoading(id))
            continue;
        GlobalObjectRef ref;
        if (m_Remapper.InstanceIDToObjectRef(id, ref))
            loads.push_back(PendingLoad{ref, id});
    }
    if (sort)
        std::sort(loads.begin(), loads.end());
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

int PersistentManager::LoadWholeFile(const char* path, uint32_t flags, LoadProgress* progress,
    dynamic_array<int32_t>* instanceIDs)
{
    Mutex::AutoLock lock(m_Lock);
    BeginLoad();
    const int32_t index = InsertPathName(path, true);
    SerializedFile* file = OpenFileSlot(index);
    if (file == nullptr)
        return 1;
    dynamic_array<int64_t> pathIDs(kMemTempAlloc);
    CollectFileObjects(path, pathIDs);
    bool reserved = false;
    int32_t first = 0, last = 0;
    if (flags & kLoadWithReservedIDs)
    {
        int64_t highest = 0, lowest = 0;
        for (int64_t pathID : pathIDs)
        {
            highest = std::max(highest, pathID);
            lowest = std::min(lowest, pathID);
        }
        // A range spans the highest path ID, and its IDs are never handed out again:
        // one huge path ID in a damaged file would take the ID space for good. A file
        // whose path IDs are far sparser than its objects maps each object instead.
        // Objects mapped to the file would be the file's, not the caller's (a scene's);
        // a negative path ID is outside any range.
        const bool required = (flags & kRequireReservedIDs) != 0;
        if (highest <= int64_t(2 * pathIDs.size()) + 4096 && !(required && lowest < 0))
            reserved = m_Remapper.ReserveRange(highest, index, first, last);
        if (!reserved && required)
            return 2;
    }
    if (progress != nullptr)
        progress->total += float(pathIDs.size());
    const bool savedLoadReferenced = m_LoadReferencedObjects;
    if (flags & kLoadReferencedObjects)
        m_LoadReferencedObjects = true;

    // Every object's ID in one step: those not handed out before come as one run
    // of consecutive IDs, whose entries wait for integration in a flat array.
    const size_t count = pathIDs.size();
    dynamic_array<int32_t> ids(kMemTempAlloc);
    dynamic_array<uint8_t> isNew(kMemTempAlloc);
    ids.resize_uninitialized(count);
    isNew.resize_uninitialized(count);
    const int32_t highestBefore = m_Remapper.GetHighestInstanceID();
    m_Remapper.GetOrCreateInstanceIDs(index, pathIDs.data(), count, ids.data(), isNew.data());
    {
        IntegrationScope integration(*this);
        const int64_t runFirst = reserved ? first : int64_t(highestBefore) + 2;
        const int64_t runLast = reserved ? last : m_Remapper.GetHighestInstanceID();
        const size_t runCount = runLast >= runFirst ? size_t((runLast - runFirst) / 2 + 1) : 0;
        // A reserved range spans the highest path ID: flat only when about as long as the list.
        if (runCount <= 2 * count + 4096)
            m_Integration.AddRun(int32_t(runFirst), runCount);
        else
            m_Integration.Reserve(count);
    }
    if (instanceIDs != nullptr)
        instanceIDs->reserve(instanceIDs->size() + count);

    // Checked before the large blocks go in: they are read fresh anyway.
    RevalidateOncePerLoad(index);
    file->Retain();
    // The whole file is read front to back: large blocks, the next one read ahead;
    // a small file gets blocks of its own size, not two large buffers it cannot fill.
    const uint64_t readableEnd = (file->GetReadableEnd() + 15) & ~uint64_t(15);
    const size_t blockSize = readableEnd < kSerializedFileWholeLoadBlockSize
        ? size_t(std::max<uint64_t>(readableEnd, kSerializedFileBlockSize))
        : kSerializedFileWholeLoadBlockSize;
    CacheReaderBase* previousCacher = file->ExchangeCacher(
        SEDGE_NEW(FileCacherRead, kMemFile)(kMemFile, file->GetPath(), blockSize, true), true);
    // An ID this load handed out stands for no object in memory, unless reading
    // produced objects besides the one read (references loaded at once) or a
    // live object took an ID meanwhile: from then on each object is looked up.
    const uint32_t rebinds = m_Remapper.GetRebindCount();
    bool othersProduced = false;
    // Objects are handed to callbacks one by one, each before the next is produced:
    // with callbacks nothing is produced ahead.
    const bool mayProduceAhead = progress == nullptr || progress->callbacks.empty();
    {
        // Reserved IDs: references to objects the loop has not reached skip the live look-up.
        ReservedRead reservedRead;
        if (reserved && mayProduceAhead)
        {
            reservedRead.file = file;
            reservedRead.fileIndex = index;
            reservedRead.first = first;
            reservedRead.rebinds = rebinds;
            reservedRead.reached.resize_initialized(size_t((last - first) / 2 + 1), 0);
            m_ReservedRead = &reservedRead;
        }
        // The integration lock is held across runs of objects, not taken a few times
        // for each; callbacks run with it let go.
        IntegrationRun run(*this);
        if (mayProduceAhead)
            run.Hold();
        // The pointer names the local above: gone with it on every way out, before the lock.
        struct ClearReservedRead
        {
            ReservedRead*& slot;
            ~ClearReservedRead() { slot = nullptr; }
        } clearReservedRead{m_ReservedRead};
        ProduceAhead ahead;
        for (size_t i = 0; i < count; ++i, run.Next())
        {
            // What the object read before produced for this one.
            const bool producedAhead = ahead.produced;
            Object* aheadObject = ahead.object;
            const uint32_t aheadProducedBefore = ahead.countBeforeAhead;
            ahead = ProduceAhead();
            if (m_Abort != 0)
            {
                // Never handed out: gone as if it had not been produced.
                if (producedAhead)
                    DropEntry(ids[i]);
                break;
            }
            if (progress != nullptr)
                progress->Advance(1.0f);
            GlobalObjectRef ref;
            ref.fileIndex = index;
            ref.pathID = pathIDs[i];
            const int32_t id = ids[i];
            const bool known = isNew[i] != 0 && !othersProduced && m_Remapper.GetRebindCount() == rebinds;
            // Not reached before: in the table or nowhere.
            int64_t unreachedPathID = 0;
            const bool unreached = m_ReservedRead != nullptr && m_Remapper.GetRebindCount() == rebinds
                && m_ReservedRead->Unreached(id, unreachedPathID);
            if (unreached)
                m_ReservedRead->reached[size_t(unreachedPathID)] = 1;
            bool loaded = false;
            Object* waiting = nullptr;
            if (!producedAhead && !known)
            {
                // In the integration table, and whether its entry still waits for a
                // read (taken for reading here: the look-up a read would repeat);
                // else live. An entry answers without the live lookup.
                {
                    IntegrationScope integration(*this);
                    IntegrationEntry* entry = m_Integration.Find(id);
                    loaded = entry != nullptr;
                    if (entry != nullptr && !entry->readRequested)
                    {
                        entry->readRequested = true;
                        waiting = entry->object;
                    }
                }
                if (!loaded && !unreached)
                    loaded = Object::IDToPointer(id) != nullptr;
            }
            // Every object of the file is the caller's, also one a reference brought in
            // before its turn: a scene left out of the list would never be woken or destroyed.
            if (instanceIDs != nullptr)
                instanceIDs->push_back(id);
            if (loaded)
            {
                // Produced meanwhile for a reference from an object read before: the
                // pending pass would read it in this same order, but through small blocks.
                if (waiting != nullptr)
                {
                    RevalidateOncePerLoad(index);
                    ReadProducedObject(id, *waiting, ref, *file, !reserved, false, nullptr);
                }
                continue;
            }
            const uint32_t producedBefore = producedAhead ? aheadProducedBefore : m_ProducedCount;
            ProduceAhead* next = nullptr;
            if (mayProduceAhead && !othersProduced && i + 1 < count && isNew[i + 1] != 0)
            {
                ahead.instanceID = ids[i + 1];
                ahead.pathID = pathIDs[i + 1];
                ahead.producedBefore = producedBefore;
                ahead.rebinds = rebinds;
                next = &ahead;
            }
            Object* object = nullptr;
            if (!producedAhead)
                object = LoadAndReadObject(id, ref, file, !reserved, next);
            else if (aheadObject != nullptr)
                object = ReadProducedObject(id, *aheadObject, ref, *file, !reserved, false, next);
            const uint32_t producedAfter = ahead.produced ? ahead.countBeforeAhead : m_ProducedCount;
            if (producedAfter - producedBefore > 1)
                othersProduced = true;
            if (object != nullptr && progress != nullptr)
                progress->NotifyLoaded(object);
        }
    }
    {
        IntegrationScope integration(*this);
        m_Integration.DropEmptyRuns();
    }
    // Objects read later come one by one from anywhere in the file: back to single reads.
    CacheReaderBase* wholeFileCacher = file->ExchangeCacher(previousCacher);
    SEDGE_DELETE(wholeFileCacher, kMemFile);
    file->Release();
    ReadPendingObjects();
    if (reserved)
        m_Remapper.ReleaseRange();
    m_LoadReferencedObjects = savedLoadReferenced;
    return 0;
}

int PersistentManager::LoadWholeFileAndIntegrate(const char* path)
{
    const int result = LoadWholeFile(path, 0, nullptr);
    IntegrateAll();
    return result;
}

bool PersistentManager::ReloadObject(Object* object)
{
    Mutex::AutoLock lock(m_Lock);
    BeginLoad();
    GlobalObjectRef ref;
    if (object == nullptr || !m_Remapper.InstanceIDToObjectRef(object->GetInstanceID(), ref))
    {
        ErrorStringObject("Trying to reload asset from disk that is not stored on disk", object);
        return false;
    }
    SerializedFile* file = GetFileHoldingObject(ref.fileIndex, ref.pathID);
    if (file == nullptr)
    {
        ErrorString("Trying to reload asset but can't find object on disk");
        return false;
    }
    RevalidateOncePerLoad(ref.fileIndex);
    const int32_t saved = m_ActiveFileIndex;
    m_ActiveFileIndex = ref.fileIndex;
    {
        ReadScope reading(this);
        file->ReadObjectData(ref.pathID, 1, true, nullptr, nullptr, *object);
    }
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
    IntegrationScope integration(*this);
    IntegrationEntry* entry = m_Integration.Find(instanceID);
    if (entry == nullptr || !entry->ready)
        return nullptr;
    Object* object = entry->object;
    m_Integration.Erase(instanceID);
    if (registerObject)
        Object::RegisterObject(object);
    return object;
}

void PersistentManager::CollectReadyInstanceIDs(dynamic_array<int32_t>& out, bool inIDOrder)
{
    const size_t first = out.size();
    {
        IntegrationScope integration(*this);
        m_Integration.ForEach([&](IntegrationEntry& e) {
            if (e.ready)
                out.push_back(e.instanceID);
        });
    }
    if (inIDOrder && !std::is_sorted(out.begin() + first, out.end()))
        std::sort(out.begin() + first, out.end());
}

void PersistentManager::CollectLoadedInstanceIDs(dynamic_ringbuffer<int32_t>& out)
{
    AwakeFromLoadQueue queue(kMemTempAlloc);
    {
        IntegrationScope integration(*this);
        dynamic_array<Object*> objects(kMemTempAlloc);
        objects.reserve(m_Integration.size());
        m_Integration.ForEach([&](IntegrationEntry& e) { objects.push_back(e.object); });
        queue.Add(objects.data(), objects.size());
    }
    queue.SortEachBucketByInstanceID();
    for (int bucket = 0; bucket < AwakeFromLoadQueue::kMaxQueues; ++bucket)
        for (const AwakeFromLoadQueue::Item& item : queue.GetItems(bucket))
            if (!out.push_back(item.instanceID))
                return; // the chain reached its limit
}

void PersistentManager::IntegrateAll()
{
    dynamic_array<Object*> objects(kMemTempAlloc);
    dynamic_array<Object*> unread(kMemTempAlloc);
    uint64_t registered = 0;
    LoadedBatchCounts counts;
    AwakeFromLoadQueue queue;
    const bool marked = ClaimLoadedBatchMarks();
    {
        // The main lock keeps out the loading thread's reads: no entry is taken
        // while it is being read, or before its load hands it over (a scene
        // load moves its objects to its own queue under this lock).
        Mutex::AutoLock lock(m_Lock);
        IntegrationScope integration(*this);
        objects.reserve(m_Integration.size());
        m_Integration.ForEach([&](IntegrationEntry& e) {
            objects.push_back(e.object);
            if (!e.ready)
                unread.push_back(e.object);
        });
        m_Integration.Clear();
        // Registered before the locks go: a loading-thread look-up in between would
        // find them neither in the table nor in the map and read them a second time.
        // Registered, queued and marked for the repair in one pass: the objects of a
        // large load are long out of the cache.
        ObjectMapWriteLock mapLock;
        counts = queue.RegisterAndAddNoLock(objects.data(), objects.size(), marked);
        registered = Object::GetRegistryEpoch();
    }
    // Produced but never read (an aborted load): other objects may point at it.
    for (Object* object : unread)
        object->Reset();
    MakeLoadedObjectsConsistent(objects, counts, marked);
    // Whatever the repair destroyed moves the epoch on: those are looked up again.
    queue.NoteRegistered(registered);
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
    objects.reserve(count);
    {
        // One lock for the batch: the ready entries leave the table together.
        IntegrationScope integration(*this);
        for (size_t i = 0; i < count; ++i)
            if (Object* object = m_Integration.TakeIfReady(instanceIDs[i]))
                objects.push_back(object);
    }
    const bool wasEmpty = queue.IsEmpty();
    if (!registerObjects)
    {
        // Unregistered objects are repaired by the caller once it has registered them.
        queue.Add(objects.data(), objects.size());
        return;
    }
    uint64_t registered = 0;
    LoadedBatchCounts counts;
    // Marked for the repair in the registering pass.
    const bool marked = ClaimLoadedBatchMarks();
    {
        ObjectMapWriteLock mapLock;
        counts = queue.RegisterAndAddNoLock(objects.data(), objects.size(), marked);
        registered = Object::GetRegistryEpoch();
    }
    MakeLoadedObjectsConsistent(objects, counts, marked);
    if (wasEmpty)
        queue.NoteRegistered(registered);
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
    IntegrationScope integration(*this);
    return m_Integration.size();
}

PathNamePersistentManager::PathNamePersistentManager(MemLabelId label)
    : PersistentManager(label), m_Paths(label), m_IndexOfLowerCasePath(label)
{
}

PathNamePersistentManager::~PathNamePersistentManager()
{
}

int32_t PathNamePersistentManager::InsertPathName(const char* path, bool create)
{
    Mutex::AutoLock lock(GetLock());
    const core::string lower = ToLowerAscii(path);
    auto it = m_IndexOfLowerCasePath.find(lower);
    if (it != m_IndexOfLowerCasePath.end())
        return it->second;
    if (!create)
        return -1;
    const int32_t index = int32_t(m_Paths.size());
    m_Paths.push_back(core::string(path, GetMemLabel()));
    m_IndexOfLowerCasePath.insert(core::string(lower.c_str(), GetMemLabel()), index);
    AddFileSlot();
    return index;
}

int32_t PathNamePersistentManager::InsertExternalRef(const ExternalFileRef& ref, uint32_t options)
{
    return InsertPathName(ref.path.c_str(), (options & 1) != 0);
}

core::string PathNamePersistentManager::PathIndexToPath(int32_t index) const
{
    Mutex::AutoLock lock(const_cast<PathNamePersistentManager*>(this)->GetLock());
    if (index < 0 || size_t(index) >= m_Paths.size())
        return core::string();
    return m_Paths[size_t(index)];
}

ExternalFileRef PathNamePersistentManager::PathIndexToExternalRef(int32_t index) const
{
    ExternalFileRef ref;
    ref.path = PathIndexToPath(index);
    return ref;
}

PersistentManager* CreatePathNamePersistentManager(MemLabelId)
{
    s_PathNameManager.Initialize();
    SetPersistentManagerInstance(nullptr);
    return s_PathNameManager.Get();
}

void SetPersistentManagerInstance(PersistentManager* manager)
{
    // Null publishes the path-name manager, which the runtime clean-up may destroy.
    s_Instance = manager == s_PathNameManager.Get() ? nullptr : manager;
}

PersistentManager* PersistentManagerInstance()
{
    return s_Instance != nullptr ? s_Instance : s_PathNameManager.Get();
}

void DestroyPersistentManager()
{
    s_Instance = nullptr;
    s_PathNameManager.Destroy();
}

constinit thread_local PersistentManager* PersistentManager::s_ReadingOnThisThread = nullptr;

PersistentManager& GetPersistentManager()
{
    PersistentManager* instance = PersistentManagerInstance();
    return instance != nullptr ? *instance : *CreatePathNamePersistentManager();
}

PersistentManager* GetPersistentManagerPtr()
{
    return PersistentManagerInstance();
}

Object* LoadObjectByInstanceID(int32_t instanceID)
{
    if (instanceID <= 0)
        return nullptr;
    PersistentManager* pm = GetPersistentManagerPtr();
    return pm ? pm->LoadObject(instanceID) : nullptr;
}
