#include "Runtime/Serialize/TransferUtility.h"

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Serialize/TypeTreeCache.h"

namespace
{
const uint32_t kOwnedReferenceFlag = 0x40;
}

bool WriteObjectToMemory(Object& object, dynamic_array<uint8_t>& buffer, uint32_t transferFlags)
{
    buffer.clear_dealloc();
    SequentialBinaryWrite writer(buffer, transferFlags);
    object.WriteBinary(writer);
    if (writer.HasError())
    {
        ErrorString("Error while writing serialized data.");
        return false;
    }
    return true;
}

bool ReadObjectFromMemory(Object& object, const dynamic_array<uint8_t>& buffer, uint32_t transferFlags)
{
    SequentialBinaryRead reader(buffer.data(), buffer.size(), transferFlags, object.GetMemoryLabel());
    object.ReadBinary(reader);
    if (reader.HasError())
    {
        ErrorString("Error while reading serialized data.");
        return false;
    }
    return true;
}

void CopyObjectSerialized(Object& source, Object& destination)
{
    if (source.GetTypeIndex() != destination.GetTypeIndex())
    {
        ErrorString("Source and Destination Types do not match");
        return;
    }
    if (source.UsesInstanceTypeTree())
    {
        TypeTree a, b;
        GenerateTypeTree(&source, kPerformObjectCopy, a);
        GenerateTypeTree(&destination, kPerformObjectCopy, b);
        if (!TypeTree::IsEqual(a.Root(), b.Root()))
        {
            ErrorString("Source and Destination Types do not match");
            return;
        }
    }
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    // What a failed write left in the buffer is no object: the destination keeps its state.
    if (!WriteObjectToMemory(source, buffer, kPerformObjectCopy))
        return;
    ReadObjectFromMemory(destination, buffer, kPerformObjectCopy);
    destination.CheckConsistency();
    destination.AwakeFromLoad(kDefaultAwakeFromLoad);
}

int32_t IDCollectorFunctor::GenerateInstanceID(int32_t instanceID, uint32_t metaFlags)
{
    if ((metaFlags & kOwnedReferenceFlag) == 0)
        return instanceID;
    Object* object = ResolvePPtr(instanceID);
    if (object == nullptr)
        return instanceID;
    if (!m_Collected.insert(instanceID).second)
        return instanceID;
    InstanceIDRemapTransfer transfer(*this, false, 0);
    object->RemapInstanceIDs(transfer);
    return instanceID;
}

void CollectStrongReferences(Object& object, std::set<int32_t>& collected)
{
    IDCollectorFunctor functor(collected);
    functor.GenerateInstanceID(object.GetInstanceID(), kOwnedReferenceFlag);
}
