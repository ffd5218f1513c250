#pragma once
// The persistent manager: the one place that knows where every persistent object
// lives. It keeps a table of file paths (an index per path, never reused), opens
// each serialized file on first use, gives every stored object a positive
// instance ID, converts between stored references ({file ID, path ID}) and
// instance IDs, and loads objects on demand and in batches. Objects read from a
// file wait in the integration table until the main thread registers them in the
// instance-ID map and wakes them, so nothing reaches a half-read object.
//
// Locks: the main mutex (files, paths, the ID mapping, every object read) before
// the integration mutex (the integration table). Both are recursive.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Threads/Mutex.h"

class Object;
class AwakeFromLoadQueue;

struct SerializedObjectIdentifier
{
    int32_t serializedFileIndex = -1;
    int64_t localIdentifierInFile = 0;

    friend bool operator==(const SerializedObjectIdentifier& a, const SerializedObjectIdentifier& b)
    {
        return a.serializedFileIndex == b.serializedFileIndex && a.localIdentifierInFile == b.localIdentifierInFile;
    }
};

struct SerializedObjectIdentifierHash
{
    uint32_t operator()(const SerializedObjectIdentifier& id) const;
};

enum UnpersistMode : int32_t
{
    kDontDestroyFromFile = 0,
    kDestroyFromFile = 1,
};

// An object read (or produced for reading) but not yet integrated.
struct IntegrationEntry
{
    int32_t instanceID = 0;
    const TypeTree* tree = nullptr;
    Object* object = nullptr;
    bool treeChanged = false;
    bool ready = false;
    bool readRequested = false;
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
    ~PersistentManager();

    // --- paths and files
    // The index of a path (compared ignoring ASCII case); -1 when absent and not created.
    int32_t GetSerializedFileIndex(const char* path, bool create);
    const char* GetPathName(int32_t serializedFileIndex) const;
    int32_t GetPathCount() const { return int32_t(m_Paths.size()); }
    // The open file of a path index, opening it on first use; null when it cannot be opened.
    SerializedFile* GetOpenFile(int32_t index);
    SerializedFile* GetOpenFileByPath(const char* path);
    // The open file when it holds the path ID and the object was not destroyed since.
    SerializedFile* GetFileHoldingObject(int32_t index, int64_t pathID);
    void CloseFile(const char* path, bool freeDestroyedList = true);
    // Closes every open file none of whose objects were destroyed; returns the number closed.
    int CloseUnusedFiles();
    // Reads path from replacement instead; an empty replacement removes the remap.
    void SetPathRemap(const char* path, const char* replacement);
    // The objects of the file whose class can be produced, less the destroyed ones.
    void CollectFileObjects(const char* path, dynamic_array<int64_t>& pathIDs);

    // --- instance IDs and references
    // The instance ID of (file, local identifier); a pair seen for the first time
    // gets a new positive even ID.
    int32_t InstanceIDFromPathAndLocalID(const char* path, int64_t localIdentifier);
    bool InstanceIDToSerializedObjectIdentifier(int32_t instanceID, SerializedObjectIdentifier& out);
    // While a file is read: relative to it (0 = that file, n = its n-th external).
    // While a file is written: relative to it, new externals numbered as met.
    // Otherwise: 0 for no file, global index + 1 for any other.
    void InstanceIDToFileIDAndPathID(int32_t instanceID, int32_t& fileID, int64_t& pathID);
    int32_t FileIDAndPathIDToInstanceID(int32_t fileID, int64_t pathID);
    // fileIndex -1 = the file being read. 0 for path ID 0 or an unknown file ID.
    int32_t LocalRefToInstanceIDInFile(int32_t fileIndex, const LocalObjectRef& ref);
    const TypeRecord* GetStoredClassOfInstanceID(int32_t instanceID);

    // Forgets the object's file entry and clears its persistent bit; mode 1 also
    // keeps the object from being read from its open file again.
    void MakeObjectUnpersistent(int32_t instanceID, UnpersistMode mode);
    // Marks a live object as belonging to (path, local identifier).
    void MakeObjectPersistent(int32_t instanceID, const char* path, int64_t localIdentifier);
    void MarkObjectDestroyed(int32_t instanceID);

    // --- loading
    // The ID maps to an openable file's object of a producible class.
    bool IsObjectAvailable(int32_t instanceID);
    // Main-thread load on dereference: reads the object and what it needs, integrates
    // and wakes them. Refused (error, null) while an object is being read.
    Object* LoadObjectByInstanceID(int32_t instanceID);
    // Loading-thread lookup: the map, the objects being loaded, else produces the
    // object and queues it for reading (without waking it).
    Object* ReadObjectThreaded(int32_t instanceID);
    // The object of a ready integration entry (read, not yet integrated).
    Object* FindObjectBeingLoaded(int32_t instanceID);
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
    };
    // 0 on success, 1 when the file cannot be opened.
    int LoadWholeFile(const char* path, uint32_t flags = 0, LoadProgress* progress = nullptr);
    int LoadWholeFileAndIntegrate(const char* path);
    bool LoadFileCompletely(const char* path) { return LoadWholeFileAndIntegrate(path) == 0; }
    bool ReloadObject(Object* object);

    // --- integration
    Object* FindLoadedObject(int32_t instanceID);
    // Removes a ready entry and registers its object in the instance-ID map
    // (unless told not to: a scene load registers its objects later, on the main thread).
    Object* TakeReadyObject(int32_t instanceID, bool registerObject = true);
    // The instance IDs of the entries that are read and wait for integration.
    void CollectReadyInstanceIDs(dynamic_array<int32_t>& out);
    void IntegrateAll();
    // Integration in time slices: TryLockIntegration never waits for the loading
    // thread; after it succeeded, IntegrateObjectAndUnlock takes the ready object,
    // releases the integration mutex and wakes the object.
    bool TryLockIntegration() { return m_IntegrationLock.TryLock(); }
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
    // References written between the two calls are expressed relative to fileIndex;
    // End hands back the global indices of the externals met, in file-ID order.
    void BeginWritingFile(int32_t fileIndex);
    void EndWritingFile(dynamic_array<int32_t>& externalFileIndices);

    Mutex& GetLock() { return m_Lock; }

private:
    struct FileSlot
    {
        SerializedFile* file = nullptr;
        int64_t highestPathID = 0;
        dynamic_array<int64_t>* destroyed = nullptr;
        int32_t lastResult = 0;
    };

    void MapNoLock(int32_t instanceID, const SerializedObjectIdentifier& id);
    int32_t GetOrCreateInstanceIDNoLock(const SerializedObjectIdentifier& id);
    bool ReserveRange(int64_t highestPathID, int32_t fileIndex);
    void ReleaseRange();
    SerializedFile* OpenFileSlot(int32_t index);
    void CloseSlot(int32_t index, bool freeDestroyedList);
    bool IsDestroyed(int32_t index, int64_t pathID) const;
    IntegrationEntry* ProduceObjectEntry(SerializedFile& file, int32_t fileIndex, int64_t pathID, int32_t instanceID,
        bool readRequested);
    Object* ProduceObject(SerializedFile& file, int64_t pathID, int32_t instanceID);
    Object* LoadAndReadObject(int32_t instanceID, const SerializedObjectIdentifier& ref, SerializedFile* file,
        bool persistent);
    void ReadPendingObjects();
    // A failed read: the object goes unless other loaded objects may point at it.
    void FailEntry(int32_t instanceID);
    // Repairs the links of one object just taken from the table and wakes it.
    Object* AwakeIntegrated(Object* object);
    void DropEntry(int32_t instanceID);
    bool IsLoadedOrLoading(int32_t instanceID);

    Mutex m_Lock;
    Mutex m_IntegrationLock;
    MemLabelId m_Label;
    dynamic_array<core::string> m_Paths;
    dynamic_array<FileSlot> m_Slots;
    // Per path index: file ID inside that file -> global index (-1 unknown).
    dynamic_array<dynamic_array<int32_t>> m_LocalToGlobal;
    dynamic_array<core::string> m_RemapFrom;
    dynamic_array<core::string> m_RemapTo;
    core::hash_map<SerializedObjectIdentifier, int32_t, SerializedObjectIdentifierHash> m_IdentifierToInstanceID;
    core::hash_map<int32_t, SerializedObjectIdentifier> m_InstanceIDToIdentifier;
    core::hash_map<int32_t, IntegrationEntry> m_Integration;
    int32_t m_NextInstanceID;
    int32_t m_ActiveFileIndex;
    int32_t m_WritingFileIndex;
    int32_t m_RangeFirst;
    int32_t m_RangeLast;
    int32_t m_RangeFile; // -1: no range reserved
    bool m_LoadReferencedObjects;
    dynamic_array<int32_t> m_WriteExternals;
    volatile int32_t m_Abort;
};

PersistentManager& GetPersistentManager();
PersistentManager* GetPersistentManagerPtr();

// Loads the object of a positive instance ID from its file; null for IDs <= 0.
Object* LoadObjectByInstanceID(int32_t instanceID);
