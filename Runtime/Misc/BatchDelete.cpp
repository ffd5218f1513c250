#include "Runtime/Misc/BatchDelete.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Serialize/PersistentManager.h"

struct BatchDelete
{
    explicit BatchDelete(size_t count) : objects(kMemBaseObject) { objects.reserve(count); }
    dynamic_array<Object*> objects;
};

BatchDelete* BeginDeletionBatch(size_t count)
{
    return SEDGE_NEW(BatchDelete, kMemBaseObject)(count);
}

void AddToDeletionBatch(BatchDelete* batch, Object* object)
{
    if (batch == nullptr || object == nullptr)
        return;
    if (object->IsPersistent())
        GetPersistentManager().MakeObjectUnpersistent(object->GetInstanceID(), kDestroyFromFile);
    batch->objects.push_back(object);
}

void EndDeletionBatch(BatchDelete* batch)
{
    if (batch == nullptr)
        return;
    {
        ObjectMapWriteLock lock;
        for (Object* object : batch->objects)
            UnregisterObject(object);
    }
    for (Object* object : batch->objects)
        DeleteObjectWithoutUnregister(object);
    SEDGE_DELETE(batch, kMemBaseObject);
}
