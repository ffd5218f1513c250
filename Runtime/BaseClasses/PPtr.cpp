#include "Runtime/BaseClasses/PPtr.h"

#include "Runtime/Serialize/PersistentManager.h"

Object* ResolvePPtr(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* found = Object::IDToPointer(instanceID);
    if (found != nullptr)
        return found;
    if (instanceID > 0 && PersistentManager::IsReadingOnThisThread())
        return GetPersistentManager().ReadObjectThreaded(instanceID);
    return LoadObjectByInstanceID(instanceID);
}

Object* DereferencePPtr(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* found = Object::IDToPointer(instanceID);
    if (found != nullptr)
        return found;
    return LoadObjectByInstanceID(instanceID);
}

Object* ResolveForLoading(int32_t instanceID, uint32_t flags)
{
    if ((flags & 1) == 0)
        return ResolvePPtr(instanceID);
    // While objects are read: the live object, else the one being loaded, else
    // one produced now and read after the current object (never woken here).
    if (instanceID == 0)
        return nullptr;
    if (instanceID < 0)
        return Object::IDToPointer(instanceID);
    if (PersistentManager* reading = PersistentManager::ReadingOnThisThread())
        return reading->ResolveReadingReference(instanceID);
    return GetPersistentManager().ResolveReadReference(instanceID);
}

int32_t FileIDAndPathIDToInstanceID(int32_t fileID, int64_t pathID)
{
    // A null reference (the usual unset field) needs no manager.
    if (pathID == 0)
        return 0;
    // During a read (most references): the reading manager, without the instance look-up.
    if (PersistentManager* reading = PersistentManager::ReadingOnThisThread())
        return reading->ReadingRefToInstanceID(fileID, pathID);
    return GetPersistentManager().FileIDAndPathIDToInstanceID(fileID, pathID);
}

void InstanceIDToFileIDAndPathID(int32_t instanceID, int32_t& fileID, int64_t& pathID)
{
    GetPersistentManager().InstanceIDToFileIDAndPathID(instanceID, fileID, pathID);
}
