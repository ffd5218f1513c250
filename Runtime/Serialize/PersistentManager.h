#pragma once
// The persistent manager: the one place that knows where every persistent object
// lives. It keeps a table of file paths (an index per path, never reused), opens
// each serialized file on first use, gives every stored object a positive
// instance ID through its Remapper, converts between stored references ({file ID,
// path ID}) and instance IDs, and loads objects on demand and in batches. Objects
// read from a file wait in the integration table until the main thread registers
// them in the instance-ID map and wakes them, so nothing reaches a half-read object.
//
// The base class keeps files, maps and loading; how paths are keyed is the
// subclass's (PathNamePersistentManager keys them by path name).
//
// Locks: the main mutex (files, paths, the ID mapping, every object read) before
// the integration mutex (the integration table); the kept-path mutex alone. All
// are recursive, so an operation called with locks held takes only what it lacks.
// A whole-file load holds the integration mutex across its objects' reads as it
// holds the main one; a thread that waits for it, or is refused it by
// TryLockIntegration, gets it at the load's next object. Neither is taken under
// the instance-ID map's lock, which reads take.
#include <atomic>
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Containers/dynamic_ringbuffer.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Serialize/IntegrationTable.h"
#include "Runtime/Serialize/Remapper.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Threads/Mutex.h"

class Object;
class AwakeFromLoadQueue;

// The name the first round gave the reference to an object of a file.
typedef GlobalObjectRef SerializedObjectIdentifier;

enum UnpersistMode : int32_t
{
    kDontDestroyFromFile = 0,
    kDestroyFromFile = 1,
};

struct LoadProgress
{
    typedef void (*ObjectCallback)(Object* object, void* userData);
    struct Callback
    {
        ObjectCallback function;
        void* userData;
    };

    float* value = nullptr;
    float weight = 1.0f;
    float total = 0.0f;
    float done = 0.0f;
    dynamic_array<Callback> callbacks = dynamic_array<Callback>(kMemTempAlloc);

    void Advance(float n);
    void NotifyLoaded(Object* object) const;
};

class PersistentManager
{
public:
    explicit PersistentManager(MemLabelId label);
    virtual ~PersistentManager();
    PersistentManager(const PersistentManager&) = delete;
    PersistentManager& operator=(const PersistentManager&) = delete;

    // --- the path table (kept by the subclass)
    // The index of a path; -1 when absent and not created. A new path gets a file
    // slot and empty file-ID maps.
    virtual int32_t InsertPathName(const char* path, bool create) = 0;
    // The index of an external file's path (created with options bit 0).
    virtual int32_t InsertExternalRef(const ExternalFileRef& ref, uint32_t options) = 0;
    virtual core::string PathIndexToPath(int32_t index) const = 0;
    virtual ExternalFileRef PathIndexToExternalRef(int32_t index) const = 0;

    int32_t GetSerializedFileIndex(const char* path, bool create) { return InsertPathName(path, create); }
    int32_t GetPathCount();

    // --- locks: a mask of the locks to take (or that the caller holds)
    enum LockFlags : uint32_t
    {
        kLockMain = 1,
        kLockIntegration = 2,
    };
    // Main before integration; Unlock releases in the other order.
    void Lock(uint32_t mask);
    void Unlock(uint32_t mask);
    // Never waits; a whole-file load that holds the lock is asked to let it go.
    bool TryLockIntegration();

    // --- files
    // The open file of a path index, opening it on first use; null when it cannot be opened.
    SerializedFile* GetOpenFile(int32_t index);
    SerializedFile* GetOpenFileByPath(const char* path);
    // The open file when it holds the path ID and the object was not destroyed since.
    SerializedFile* GetFileHoldingObject(int32_t index, int64_t pathID);
    // Closes the file (the path keeps its index and reopens on the next use).
    void CloseFile(const char* path, bool freeDestroyedList = true);
    // Closes every open file none of whose objects were destroyed; returns the number closed.
    int CloseUnusedFiles();
    // Reads path from replacement instead; an empty replacement removes the remap.
    void SetPathRemap(const char* path, const char* replacement);
    // Paths whose files a scene load keeps open (byte-wise, case matters).
    bool IsPathKept(const char* path);
    void SetPathKept(const char* path, bool keep);
    // The objects of the file whose class can be produced, less the destroyed ones.
    void CollectFileObjects(const char* path, dynamic_array<int64_t>& pathIDs);
    void CollectFileObjectsAndClasses(const char* path, dynamic_array<int64_t>& pathIDs,
        dynamic_array<const TypeRecord*>& types);

    // --- instance IDs and references
    // The instance ID of (file, path ID); a pair seen for the first time gets a new
    // positive even ID.
    int32_t PathAndPathIDToInstanceID(const char* path, int64_t pathID);
    int32_t InstanceIDFromPathAndLocalID(const char* path, int64_t pathID) { return PathAndPathIDToInstanceID(path, pathID); }
    bool InstanceIDToObjectRef(int32_t instanceID, GlobalObjectRef& out);
    bool InstanceIDToSerializedObjectIdentifier(int32_t instanceID, GlobalObjectRef& out) { return InstanceIDToObjectRef(instanceID, out); }
    // A stored reference relative to file fileIndex (-1: the file being read) as an
    // instance ID. 0 for path ID 0 or a file ID without a mapping.
    int32_t LocalRefToInstanceIDInFile(int32_t fileIndex, const LocalObjectRef& ref);
    int32_t LocalRefToInstanceID(const LocalObjectRef& ref) { return LocalRefToInstanceIDInFile(-1, ref); }
    // An object relative to the file being written (its externals grow as new
    // files are met); {0, 0} for ID 0, an unknown ID or no file being written.
    LocalObjectRef InstanceIDToLocalRef(int32_t instanceID);
    LocalObjectRef GlobalRefToLocalRef(const GlobalObjectRef& ref);
    // The reference forms of PPtr transfers. Reading: relative to the file being
    // read. Writing: relative to the file being written. Otherwise file IDs are
    // global indices + 1 (0 = none).
    void InstanceIDToFileIDAndPathID(int32_t instanceID, int32_t& fileID, int64_t& pathID);
    int32_t FileIDAndPathIDToInstanceID(int32_t fileID, int64_t pathID);
    const TypeRecord* GetStoredClassOfInstanceID(int32_t instanceID);
    Remapper& GetRemapper() { return m_Remapper; }

    // Forgets the object's file entry and clears its persistent bit; mode 1 also
    // keeps the object from being read from its open file again.
    void MakeObjectUnpersistent(int32_t instanceID, UnpersistMode mode);
    // Marks a live object as belonging to (path, path ID).
    void MakeObjectPersistent(int32_t instanceID, const char* path, int64_t pathID);
    void MarkObjectDestroyed(int32_t instanceID);

    // --- loading
    // The ID maps to an openable file's object of a producible, not abstract class.
    bool IsStoredObjectAvailable(int32_t instanceID);
    bool IsObjectAvailable(int32_t instanceID) { return IsStoredObjectAvailable(instanceID); }
    // Main-thread load on dereference: reads the object and what it needs, integrates
    // and wakes them. Refused (error, null) while an object is being read.
    Object* LoadObject(int32_t instanceID);
    Object* LoadObjectByInstanceID(int32_t instanceID) { return LoadObject(instanceID); }
    // Loading-thread lookup: the map, the objects being loaded, else produces the
    // object and queues it for reading (without waking it).
    Object* FindOrLoadObjectOnLoadingThread(int32_t instanceID);
    // For an ID the caller has just found not live: references resolved during a read.
    Object* ReadObjectThreaded(int32_t instanceID) { return instanceID != 0 ? FindOrProduceNotLive(instanceID) : nullptr; }
    // A reference resolved during a read (positive ID): the object being loaded,
    // else the live one, else ReadObjectThreaded. A load's references mostly point
    // at its own objects, which the table answers without the live look-up.
    Object* ResolveReadReference(int32_t instanceID);
    // The same two for the thread reading an object of this manager (every
    // reference of a load comes through them): a reference into the file being
    // read, and one to an object the load has not reached, are worked out in place.
    int32_t ReadingRefToInstanceID(int32_t fileID, int64_t pathID)
    {
        if (pathID != 0 && m_ActiveFileIndex >= 0 && !m_LoadReferencedObjects && s_ReadingOnThisThread == this)
        {
            GlobalObjectRef global;
            global.fileIndex = m_ActiveFileIndex;
            global.pathID = pathID;
            if (fileID != 0)
            {
                // Another file (a script component's script): through the file's externals.
                global.fileIndex = ExternalFileIndex(m_ActiveFileIndex, fileID);
                if (global.fileIndex < 0)
                    return 0;
            }
            return m_Remapper.GetOrCreateInstanceID(global);
        }
        return FileIDAndPathIDToInstanceID(fileID, pathID);
    }
    Object* ResolveReadingReference(int32_t instanceID)
    {
        int64_t pathID = 0;
        if (m_ReservedRead != nullptr && s_ReadingOnThisThread == this
            && m_Remapper.GetRebindCount() == m_ReservedRead->rebinds && m_ReservedRead->Unreached(instanceID, pathID))
            return FindOrProduceUnreached(instanceID, pathID);
        return ResolveReachedReference(instanceID);
    }
    // The manager whose object this thread is reading now (it holds that manager's
    // main lock), else null: the references a read resolves go straight to it.
    static PersistentManager* ReadingOnThisThread() { return s_ReadingOnThisThread; }
    static constinit thread_local PersistentManager* s_ReadingOnThisThread;
    // Loads the listed objects in one batch; they stay in the integration table
    // until IntegrateAll (or FinishLoading). Loaded IDs are skipped.
    void LoadObjects(const int32_t* instanceIDs, size_t count, LoadProgress* progress = nullptr, bool sort = true);
    enum LoadWholeFileFlags : uint32_t
    {
        // The file's objects take IDs from a reserved range (first + 2 x path ID):
        // they are not persistent and, after the load, do not map back to the file.
        kLoadWithReservedIDs = 1,
        // References read meanwhile load their targets too.
        kLoadReferencedObjects = 2,
        // With kLoadWithReservedIDs: a file that gets no range (its path IDs far
        // apart, or past the ID space) loads nothing and the result is 2, instead
        // of its objects being mapped to the file one by one.
        kRequireReservedIDs = 4,
    };
    // 0 on success, 1 when the file cannot be opened, 2 for kRequireReservedIDs
    // without a range (nothing read, nothing mapped). instanceIDs, when given,
    // receives the ID of every object of the file in file order, those loaded before too.
    int LoadWholeFile(const char* path, uint32_t flags = 0, LoadProgress* progress = nullptr,
        dynamic_array<int32_t>* instanceIDs = nullptr);
    int LoadWholeFileAndIntegrate(const char* path);
    bool LoadFileCompletely(const char* path) { return LoadWholeFileAndIntegrate(path) == 0; }
    bool ReloadObject(Object* object);

    // --- integration
    // The object of a ready entry (read, not yet integrated).
    Object* FindReadyObject(int32_t instanceID);
    Object* FindObjectBeingLoaded(int32_t instanceID) { return FindReadyObject(instanceID); }
    // The object of any entry.
    Object* FindLoadedObject(int32_t instanceID);
    // FindOrLoadObjectOnLoadingThread past its live-object check.
    Object* FindOrProduceNotLive(int32_t instanceID);
    // Removes a ready entry and registers its object in the instance-ID map
    // (unless told not to: a scene load registers its objects later, on the main thread).
    Object* TakeReadyObject(int32_t instanceID, bool registerObject = true);
    // The instance IDs of the entries that are read and wait for integration,
    // in increasing order when asked (a whole-file load's entries mostly lie in
    // order already, so that costs a check, not a sort).
    void CollectReadyInstanceIDs(dynamic_array<int32_t>& out, bool inIDOrder = false);
    // Appends the IDs of every entry to the chain, bucket by bucket in awake
    // order (each bucket by instance ID); the table is left unchanged.
    void CollectLoadedInstanceIDs(dynamic_ringbuffer<int32_t>& out);
    void IntegrateAll();
    // Integration in time slices: TryLockIntegration never waits for the loading
    // thread; after it succeeded, IntegrateObjectAndUnlock takes the ready object,
    // releases the integration mutex and wakes the object.
    void IntegrateObjectAndUnlock(int32_t instanceID);
    // Integration repairs the links of what it takes (MakeLoadedObjectsConsistent)
    // before anything is woken.
    // Moves the listed ready entries into an awake queue (registered in the map and
    // repaired unless told not to: then the caller registers and repairs them).
    void MoveObjectsToQueue(const int32_t* instanceIDs, size_t count, AwakeFromLoadQueue& queue,
        bool registerObjects = true);
    // Reads whatever is pending and integrates everything.
    void FinishLoading();
    size_t GetIntegrationCount();

    // True while this thread reads an object's data from a file.
    static bool IsReadingOnThisThread();

    void SetAbortLoading(bool abort) { m_Abort = abort ? 1 : 0; }
    bool IsLoadingInProgress() const { return m_ActiveFileIndex != -1; }

    // The file references are read relative to (-1 none).
    void SetActiveFileIndex(int32_t index) { m_ActiveFileIndex = index; }
    int32_t GetActiveFileIndex() const { return m_ActiveFileIndex; }
    // References written between the two calls are expressed relative to fileIndex
    // (its open file is closed: the file is being replaced); End hands back the
    // global indices of its externals, in file-ID order.
    void BeginWritingFile(int32_t fileIndex);
    void EndWritingFile(dynamic_array<int32_t>& externalFileIndices);

    Mutex& GetLock() { return m_Lock; }
    MemLabelId GetMemLabel() const { return m_Label; }

protected:
    // A slot and empty file-ID maps for a path index just added.
    void AddFileSlot();

private:
    // The global index of the file a file's local file ID (not 0) names through its
    // externals; -1 without a mapping.
    int32_t ExternalFileIndex(int32_t fileIndex, int32_t fileID) const
    {
        if (fileIndex < 0 || size_t(fileIndex) >= m_LocalToGlobal.size())
            return -1;
        const dynamic_array<int32_t>& toGlobal = m_LocalToGlobal[size_t(fileIndex)];
        if (fileID < 0 || size_t(fileID) >= toGlobal.size() || toGlobal[size_t(fileID)] < 0)
            return -1;
        return toGlobal[size_t(fileID)];
    }

    struct FileSlot
    {
        SerializedFile* file = nullptr;
        int64_t highestPathID = 0;
        dynamic_array<int64_t>* destroyed = nullptr;
        int32_t lastResult = 0;
        uint32_t checkedGeneration = 0; // the load that last checked the file on disk
    };
    typedef std::pair<int32_t, int32_t> IndexPair;

    SerializedFile* OpenFileSlot(int32_t index);
    core::string ResolveFilePath(const core::string& path);
    void RegisterExternals(int32_t index, const SerializedFile& file);
    void SetFileIDMapping(int32_t index, int32_t globalIndex, int32_t fileID);
    void CloseSlot(int32_t index, bool freeDestroyedList);
    bool IsDestroyed(int32_t index, int64_t pathID) const;
    IntegrationEntry* ProduceObjectEntry(SerializedFile& file, int32_t fileIndex, int64_t pathID, int32_t instanceID,
        bool readRequested);
    // The same for an ID the caller knows has no entry: no look-up first.
    IntegrationEntry* ProduceAbsentEntry(SerializedFile& file, int64_t pathID, int32_t instanceID, bool readRequested);
    Object* ProduceObject(SerializedFile& file, int64_t pathID, int32_t instanceID);
    struct ProduceAhead;
    // ahead: see ReadProducedObject.
    Object* LoadAndReadObject(int32_t instanceID, const GlobalObjectRef& ref, SerializedFile* file, bool persistent,
        ProduceAhead* ahead = nullptr);
    // A whole-file load's next object, produced under the lock that hands over the
    // object read before it (one lock per object instead of two).
    struct ProduceAhead
    {
        int32_t instanceID = 0;
        int64_t pathID = 0;
        uint32_t producedBefore = 0; // m_ProducedCount when the object read before it was produced
        uint32_t rebinds = 0;
        bool produced = false;
        uint32_t countBeforeAhead = 0; // m_ProducedCount just before it was produced
        Object* object = nullptr;      // null when it could not be produced
    };
    // Reads an object produced for reading and marks it ready. ahead (may be
    // null) names a fresh object of the same file: it is produced under the same
    // lock unless others were produced meanwhile, an ID was rebound or the load
    // is aborted.
    Object* ReadProducedObject(int32_t instanceID, Object& object, const GlobalObjectRef& ref, SerializedFile& file,
        bool persistent, bool retainFile, ProduceAhead* ahead);
    void ReadPendingObjects();
    // Each load checks once per file that the file did not change since it was opened.
    void BeginLoad();
    void RevalidateOncePerLoad(int32_t fileIndex);
    // A failed read: the object goes unless other loaded objects may point at it.
    void FailEntry(int32_t instanceID);
    // Repairs the links of one object just taken from the table and wakes it.
    Object* AwakeIntegrated(Object* object);
    void DropEntry(int32_t instanceID);
    bool IsLoadedOrLoading(int32_t instanceID);
    // Produced for reading (by a reference) and not read yet.
    bool IsWaitingForRead(int32_t instanceID);

    // A whole-file load with reserved IDs, while its loop runs: an object the loop
    // has not reached is neither read nor live (nothing else hands out those IDs),
    // so a reference to it needs only the table.
    struct ReservedRead
    {
        SerializedFile* file = nullptr;
        int32_t fileIndex = -1;
        int32_t first = 0;
        uint32_t rebinds = 0;
        dynamic_array<uint8_t> reached{MemLabelId(kMemTempAlloc)}; // by path ID
        // An unreached object of the load, for this ID (checked by the caller).
        bool Unreached(int32_t instanceID, int64_t& pathID) const
        {
            const int64_t offset = int64_t(instanceID) - first;
            if (offset < 0 || (offset & 1) != 0 || uint64_t(offset / 2) >= reached.size() || reached[size_t(offset / 2)] != 0)
                return false;
            pathID = offset / 2;
            return true;
        }
    };
    // The entry of an unreached object, produced (not read) when it has none.
    Object* FindOrProduceUnreached(int32_t instanceID, int64_t pathID);
    // ResolveReadReference for an ID its caller found not unreached: the table, else live, else read.
    Object* ResolveReachedReference(int32_t instanceID);

    class IntegrationScope;
    class IntegrationRun;
    // Takes the integration lock, telling a whole-file load's run when it has to wait.
    void LockIntegrationWaiting();

    Mutex m_Lock;
    Mutex m_IntegrationLock;
    // Threads waiting for the integration lock, and whether TryLockIntegration was
    // refused it: a load holding it across its objects lets go for them.
    std::atomic<int32_t> m_IntegrationWaiters{0};
    std::atomic<bool> m_IntegrationAsked{false};
    Mutex m_KeptPathLock;
    MemLabelId m_Label;
    dynamic_array<FileSlot> m_Slots;
    // Per path index: global index -> file ID inside that file (sorted by global
    // index), and file ID -> global index (-1 unknown; file ID 0 is the file itself).
    dynamic_array<dynamic_array<IndexPair>> m_GlobalToLocal;
    dynamic_array<dynamic_array<int32_t>> m_LocalToGlobal;
    dynamic_array<core::string> m_RemapFrom;
    dynamic_array<core::string> m_RemapTo;
    dynamic_array<core::string> m_KeptPaths; // sorted
    Remapper m_Remapper;
    IntegrationTable m_Integration;
    uint32_t m_ProducedCount; // entries ever produced (a load notices others' productions)
    ReservedRead* m_ReservedRead = nullptr;
    int32_t m_ActiveFileIndex;
    int32_t m_WritingFileIndex;
    uint32_t m_LoadGeneration;
    bool m_LoadReferencedObjects;
    volatile int32_t m_Abort;
};

// Files keyed by path name: paths compared ignoring ASCII case, kept in the case
// of their first insertion.
class PathNamePersistentManager : public PersistentManager
{
public:
    explicit PathNamePersistentManager(MemLabelId label);
    ~PathNamePersistentManager() override;

    int32_t InsertPathName(const char* path, bool create) override;
    int32_t InsertExternalRef(const ExternalFileRef& ref, uint32_t options) override;
    core::string PathIndexToPath(int32_t index) const override;
    ExternalFileRef PathIndexToExternalRef(int32_t index) const override;

private:
    dynamic_array<core::string> m_Paths;
    core::hash_map<core::string, int32_t> m_IndexOfLowerCasePath;
};

// The one instance: created at start-up (and on first use by tests and tools),
// published, read everywhere, deleted at shutdown.
PersistentManager* CreatePathNamePersistentManager(MemLabelId label = kMemManager);
void SetPersistentManagerInstance(PersistentManager* manager);
PersistentManager* PersistentManagerInstance();
void DestroyPersistentManager();

// The instance, created when there is none yet.
PersistentManager& GetPersistentManager();
PersistentManager* GetPersistentManagerPtr();

// Loads the object of a positive instance ID from its file; null for IDs <= 0.
Object* LoadObjectByInstanceID(int32_t instanceID);
