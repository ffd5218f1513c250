#include "Runtime/BaseClasses/PPtr.h"

#include "Runtime/Serialize/PersistentManager.h"

Object* ResolvePPtr(int32_t instanceID)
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
    return Object::FindObjectByInstanceIDLocked(instanceID, 1);
}

int32_t FileIDAndPathIDToInstanceID(int32_t fileID, int64_t pathID)
{
    return GetPersistentManager().FileIDAndPathIDToInstanceID(fileID, pathID);
}

void InstanceIDToFileIDAndPathID(int32_t instanceID, int32_t& fileID, int64_t& pathID)
{
    GetPersistentManager().InstanceIDToFileIDAndPathID(instanceID, fileID, pathID);
}
