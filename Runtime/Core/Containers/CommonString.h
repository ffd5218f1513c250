#pragma once
// The common string block: names that recur everywhere ("m_Name", "int",
// "PPtr<Object>" ...) compiled into the program once. Serialized type trees refer to
// them as kCommonStringReferenceBit | byte offset in the block; ConstantString
// points into the block instead of allocating. The common string table indexes
// the block by text (FNV-1a hash, 21 buckets).
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Containers/dynamic_array.h"

enum : uint32_t
{
    kCommonStringBlockSize = 1153,
    kCommonStringCount = 108,
    kCommonStringReferenceBit = 0x80000000u,
    kCommonStringBucketCount = 21,
};

// The block: kCommonStringCount NUL-terminated strings back to back, the empty string last.
const char* GetCommonStringBlock();
// The block's empty string.
const char* GetCommonEmptyString();
inline bool IsInCommonStringBlock(const char* text)
{
    const char* block = GetCommonStringBlock();
    return text >= block && text < block + kCommonStringBlockSize;
}
// The string at an offset of the block, null when the offset lies outside it.
const char* GetCommonStringAtOffset(uint32_t offset);

uint32_t HashCommonString(const char* text, size_t length);

struct CommonStringEntry
{
    uint32_t hash;
    const char* text;
};

struct CommonStringTable
{
    explicit CommonStringTable(MemLabelId tableLabel);

    MemLabelId label;
    dynamic_array<CommonStringEntry> buckets[kCommonStringBucketCount];
};

// Null before the runtime initialisers ran and after the clean-up.
CommonStringTable* GetCommonStringTable();

// The block's copy of a NUL-terminated text, or null. A pointer already inside the
// block is returned as it is.
const char* FindCommonString(const CommonStringTable* table, const char* text);
// The block's copy of exactly the first length characters of text, or null. Never
// reads past text + length.
const char* FindCommonString(const CommonStringTable* table, const char* text, size_t length);
