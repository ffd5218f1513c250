#pragma once
// Services built on the transfer visitors: an object's serialized state written to
// and read from memory, copied between two objects of one class, and the set of
// objects an object owns (references whose field carries meta flag 0x40), followed
// transitively.
#include <cstdint>
#include <set>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Serialize/TransferFunctions/InstanceIDRemapTransfer.h"

class Object;

// False, with "Error while writing serialized data." logged, when the write fails.
bool WriteObjectToMemory(Object& object, dynamic_array<uint8_t>& buffer, uint32_t transferFlags);
// Reading past the buffer logs "Error while reading serialized data."; reading less is fine.
bool ReadObjectFromMemory(Object& object, const dynamic_array<uint8_t>& buffer, uint32_t transferFlags);
// Copies every serialized field of source into destination (same class; for
// script components also the same script layout), references as they are, then
// repairs and wakes the destination. Refused with "Source and Destination Types
// do not match" otherwise.
void CopyObjectSerialized(Object& source, Object& destination);

// Visits the references of each object it is given; a reference through an
// owning field (0x40) to an object not collected yet adds it and visits it too.
class IDCollectorFunctor : public GenerateIDFunctor
{
public:
    explicit IDCollectorFunctor(std::set<int32_t>& collected) : m_Collected(collected) {}
    int32_t GenerateInstanceID(int32_t instanceID, uint32_t metaFlags) override;

private:
    std::set<int32_t>& m_Collected;
};

// The object and every object it owns, transitively (loading persistent ones).
void CollectStrongReferences(Object& object, std::set<int32_t>& collected);
