#pragma once
// Stored data for tolerant-read tests: the bytes the sequential writer makes of
// a layout and the type tree the builder makes of the same Transfer, as a file
// written with that layout would hold them.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TypeTree.h"

struct StoredLayout
{
    StoredLayout() : bytes(kMemTempAlloc) {}
    TypeTree tree;
    dynamic_array<uint8_t> bytes;
};

template<class T>
void StoreLayout(StoredLayout& s, T& layout, const char* typeName)
{
    TypeTreeBuilder builder(s.tree, 0);
    builder.TransferRoot(layout, typeName);
    SequentialBinaryWrite writer(s.bytes, 0);
    layout.Transfer(writer);
}

// Reads stored data into an engine object through its tolerant reader.
template<class T>
void ReadStoredLayout(T& object, const StoredLayout& s, uint32_t flags = 0)
{
    SafeBinaryRead reader;
    reader.Init(s.tree.Root(), s.bytes.data(), s.bytes.size(), flags);
    object.ReadSafeBinary(reader);
}

// Reads stored data into a plain value (a settings group) through the tolerant reader.
template<class T>
void ReadStoredLayoutRoot(T& value, const StoredLayout& s, const char* typeName)
{
    SafeBinaryRead reader;
    reader.Init(s.tree.Root(), s.bytes.data(), s.bytes.size(), 0);
    reader.TransferRoot(value, typeName);
}
