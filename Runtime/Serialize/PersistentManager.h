#pragma once
// The persistent manager: the mapping between instance IDs and the (serialized
// file, local identifier) pairs of objects that belong to files. Loading objects
// from files builds on this mapping.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Threads/Mutex.h"

class Object;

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

class PersistentManager
{
public:
    explicit PersistentManager(MemLabelId label);
    ~PersistentManager();

    // The instance ID of (file, local identifier); a pair seen for the first time
    // gets a new positive ID. Takes the manager's lock.
    int32_t InstanceIDFromPathAndLocalID(const char* path, int64_t localIdentifier);
    // (0, 0) for ID 0 or an ID that belongs to no file. The file ID is relative to
    // the file being read or written: 0 for that file, else global index + 1.
    void InstanceIDToFileIDAndPathID(int32_t instanceID, int32_t& fileID, int64_t& pathID);
    int32_t FileIDAndPathIDToInstanceID(int32_t fileID, int64_t pathID);
    bool InstanceIDToSerializedObjectIdentifier(int32_t instanceID, SerializedObjectIdentifier& out);

    // Forgets the object's file entry (mode 1) and clears its persistent bit.
    void MakeObjectUnpersistent(int32_t instanceID, UnpersistMode mode);
    // Marks a live object as belonging to (path, local identifier).
    void MakeObjectPersistent(int32_t instanceID, const char* path, int64_t localIdentifier);

    // File-backed objects: not loadable until files are read, so these answer
    // "not available" and null.
    bool IsObjectAvailable(int32_t instanceID);
    Object* LoadObjectByInstanceID(int32_t instanceID);
    Object* FindObjectBeingLoaded(int32_t instanceID);
    bool LoadFileCompletely(const char* path);
    bool IsLoadingInProgress() const { return m_LoadingDepth > 0; }

    // The file relative to which file IDs are read and written (-1 none).
    void SetActiveFileIndex(int32_t index) { m_ActiveFileIndex = index; }
    int32_t GetActiveFileIndex() const { return m_ActiveFileIndex; }
    int32_t GetSerializedFileIndex(const char* path, bool create);
    const char* GetPathName(int32_t serializedFileIndex) const;

    Mutex& GetLock() { return m_Lock; }

private:
    void MapNoLock(int32_t instanceID, const SerializedObjectIdentifier& id);

    Mutex m_Lock;
    MemLabelId m_Label;
    dynamic_array<core::string> m_Paths;
    core::hash_map<SerializedObjectIdentifier, int32_t, SerializedObjectIdentifierHash> m_IdentifierToInstanceID;
    core::hash_map<int32_t, SerializedObjectIdentifier> m_InstanceIDToIdentifier;
    int32_t m_NextInstanceID;
    int32_t m_ActiveFileIndex;
    int32_t m_LoadingDepth;
};

PersistentManager& GetPersistentManager();
PersistentManager* GetPersistentManagerPtr();

// Loads the object of a positive instance ID from its file; null for IDs <= 0.
Object* LoadObjectByInstanceID(int32_t instanceID);
