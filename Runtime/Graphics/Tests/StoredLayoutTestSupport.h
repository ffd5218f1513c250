#pragma once
// Reading a stored layout of an older version: the old layout is a test struct
// with its own Transfer; its bytes and type tree are read by the tolerant reader
// into a current object, as a file of that version would be.
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TypeTree.h"

namespace storedlayouttest
{
template<class OldLayout>
void ReadOldLayout(OldLayout& old, const char* typeName, Object& into)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    {
        SequentialBinaryWrite writer(bytes, 0);
        old.Transfer(writer);
    }
    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, 0);
        builder.TransferRoot(old, typeName);
    }
    SafeBinaryRead reader;
    reader.Init(tree.Root(), bytes.data(), bytes.size(), 0);
    into.ReadSafeBinary(reader);
}

// Reads (possibly damaged) stored bytes of the object-copy pass: the sequential
// reader for even rounds, the tolerant reader against the class's tree otherwise.
inline void ReadStoredByRound(uint32_t round, Object& into, const uint8_t* data, size_t size, const TypeTree& tree)
{
    if (round % 2 == 0)
    {
        SequentialBinaryRead reader(data, size, kPerformObjectCopy);
        into.ReadBinary(reader);
        return;
    }
    SafeBinaryRead reader;
    reader.Init(tree.Root(), data, size, kPerformObjectCopy);
    into.ReadSafeBinary(reader);
}
}
