/*
 * Holds the common names in one constant character block and finds the block's copy of a given
 * text. At start-up the block is walked once to fill a hash table and a bitmap of string shapes,
 * and the table is then published through an atomic pointer; clean-up takes the pointer back and
 * deletes the table. A lookup answers pointers into the block by a range check, and sends other
 * text through the bitmap, one bucket and a full comparison. The strings found are static, so they
 * stay valid after the table is gone.
 */
#include "Runtime/Core/Containers/CommonString.h"

#include <atomic>
#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// Offsets are part of the serialized format: never reorder or edit these.
const char kCommonStringBlock[] =
    "AABB\0"  // 0
    "AnimationClip\0"  // 5
    "AnimationCurve\0"  // 19
    "AnimationState\0"  // 34
    "Array\0"  // 49
    "Base\0"  // 55
    "BitField\0"  // 60
    "bitset\0"  // 69
    "bool\0"  // 76
    "char\0"  // 81
    "ColorRGBA\0"  // 86
    "Component\0"  // 96
    "data\0"  // 106
    "deque\0"  // 111
    "double\0"  // 117
    "dynamic_array\0"  // 124
    "FastPropertyName\0"  // 138
    "first\0"  // 155
    "float\0"  // 161
    "Font\0"  // 167
    "GameObject\0"  // 172
    "Generic Mono\0"  // 183
    "GradientNEW\0"  // 196
    "GUID\0"  // 208
    "GUIStyle\0"  // 213
    "int\0"  // 222
    "list\0"  // 226
    "long long\0"  // 231
    "map\0"  // 241
    "Matrix4x4f\0"  // 245
    "MdFour\0"  // 256
    "MonoBehaviour\0"  // 263
    "MonoScript\0"  // 277
    "m_ByteSize\0"  // 288
    "m_Curve\0"  // 299
    "m_EditorClassIdentifier\0"  // 307
    "m_EditorHideFlags\0"  // 331
    "m_Enabled\0"  // 349
    "m_ExtensionPtr\0"  // 359
    "m_GameObject\0"  // 374
    "m_Index\0"  // 387
    "m_IsArray\0"  // 395
    "m_IsStatic\0"  // 405
    "m_MetaFlag\0"  // 416
    "m_Name\0"  // 427
    "m_ObjectHideFlags\0"  // 434
    "m_PrefabInternal\0"  // 452
    "m_PrefabParentObject\0"  // 469
    "m_Script\0"  // 490
    "m_StaticEditorFlags\0"  // 499
    "m_Type\0"  // 519
    "m_Version\0"  // 526
    "Object\0"  // 536
    "pair\0"  // 543
    "PPtr<Component>\0"  // 548
    "PPtr<GameObject>\0"  // 564
    "PPtr<Material>\0"  // 581
    "PPtr<MonoBehaviour>\0"  // 596
    "PPtr<MonoScript>\0"  // 616
    "PPtr<Object>\0"  // 633
    "PPtr<Prefab>\0"  // 646
    "PPtr<Sprite>\0"  // 659
    "PPtr<TextAsset>\0"  // 672
    "PPtr<Texture>\0"  // 688
    "PPtr<Texture2D>\0"  // 702
    "PPtr<Transform>\0"  // 718
    "Prefab\0"  // 734
    "Quaternionf\0"  // 741
    "Rectf\0"  // 753
    "RectInt\0"  // 759
    "RectOffset\0"  // 767
    "second\0"  // 778
    "set\0"  // 785
    "short\0"  // 789
    "size\0"  // 795
    "SInt16\0"  // 800
    "SInt32\0"  // 807
    "SInt64\0"  // 814
    "SInt8\0"  // 821
    "staticvector\0"  // 827
    "string\0"  // 840
    "TextAsset\0"  // 847
    "TextMesh\0"  // 857
    "Texture\0"  // 866
    "Texture2D\0"  // 874
    "Transform\0"  // 884
    "TypelessData\0"  // 894
    "UInt16\0"  // 907
    "UInt32\0"  // 914
    "UInt64\0"  // 921
    "UInt8\0"  // 928
    "unsigned int\0"  // 934
    "unsigned long long\0"  // 947
    "unsigned short\0"  // 966
    "vector\0"  // 981
    "Vector2f\0"  // 988
    "Vector3f\0"  // 997
    "Vector4f\0"  // 1006
    "m_ScriptingClassIdentifier\0"  // 1015
    "Gradient\0"  // 1042
    "Type*\0"  // 1051
    "int2_storage\0"  // 1057
    "int3_storage\0"  // 1070
    "BoundsInt\0"  // 1083
    "m_CorrespondingSourceObject\0"  // 1093
    "m_PrefabInstance\0"  // 1121
    "m_PrefabAsset\0"  // 1138
    ""  // 1152: the empty string, terminated by the literal's own NUL
    ;
// The last string starts at 1152 and occupies one byte, which gives 1153. Adding a name or
// changing a name's length trips this check.
static_assert(sizeof(kCommonStringBlock) == kCommonStringBlockSize, "common string block layout changed");

std::atomic<CommonStringTable*> s_CommonStringTable{ nullptr };

// One bit per shape (first, second and last character, length) of the block's
// strings: most other texts, object names above all, are turned away without
// hashing them. Sparse enough that a loaded file's names, which often share their
// first and last characters and length with some common name, are turned away
// too. Written once, before the table is published.
uint64_t s_CommonStringShapes[64] = {};

// Packs the first, second and last byte and the length into one 32-bit key, then mixes it by a
// multiplication. "int" gives the key 0x03746E69: length 3, then 't', 'n' and 'i'. Building and
// lookup must both use this function, or the bitmap would turn away names that are present.
uint32_t CommonStringShape(const char* text, size_t length)
{
    // Missing characters count as 0, so empty text is never read; a one-character text has the
    // same first and last byte.
    const uint32_t first = length != 0 ? static_cast<uint8_t>(text[0]) : 0;
    const uint32_t second = length > 1 ? static_cast<uint8_t>(text[1]) : 0;
    const uint32_t last = length != 0 ? static_cast<uint8_t>(text[length - 1]) : 0;
    // Capping the length at 255 keeps it inside the top eight bits.
    const uint32_t key = first | second << 8 | last << 16 | static_cast<uint32_t>(length < 255 ? length : 255) << 24;
    // The top 12 bits remain, 0 to 4095, one for each bit of the 64 words of 64 bits.
    return (key * 0x9E3779B1u) >> 20;
}

void InitializeCommonStringTable(void*)
{
    // A repeated call keeps the table that is already published.
    if (s_CommonStringTable.load(std::memory_order_acquire) != nullptr)
        return;
    CommonStringTable* table = SEDGE_NEW_ALIGNED(CommonStringTable, kMemString, 8)(MemLabelId(kMemString));
    const char* p = kCommonStringBlock;
    const char* end = kCommonStringBlock + kCommonStringBlockSize;
    // The last round handles the empty string at 1152: its length is 0, so p advances by one and
    // reaches the end. The empty string is therefore indexed as well.
    while (p < end)
    {
        const size_t length = std::strlen(p);
        const uint32_t hash = HashCommonString(p, length);
        table->buckets[hash % kCommonStringBucketCount].push_back(CommonStringEntry{ hash, p });
        const uint32_t shape = CommonStringShape(p, length);
        // The upper six bits pick the word and the lower six the bit: shape 130 is bit 2 of word
        // 2.
        s_CommonStringShapes[shape >> 6] |= 1ull << (shape & 63);
        p += length + 1;
    }
    // Nothing is added after this point, so the spare capacity is given back.
    for (auto& bucket : table->buckets)
        bucket.shrink_to_fit();
    // The release store comes last and pairs with the acquire load in GetCommonStringTable: a
    // thread that sees the pointer also sees the filled buckets and shape bits.
    s_CommonStringTable.store(table, std::memory_order_release);
}

void CleanupCommonStringTable(void*)
{
    // The exchange hands the table to one caller only, so a second clean-up finds null and deletes
    // nothing. The shape bits stay set; a later initialisation would set the same ones again.
    CommonStringTable* table = s_CommonStringTable.exchange(nullptr, std::memory_order_acq_rel);
    if (table != nullptr)
        SEDGE_DELETE(table, kMemString);
}

RegisterRuntimeInitializeAndCleanup s_CommonStringTableInit(InitializeCommonStringTable, CleanupCommonStringTable, -1);
}

CommonStringTable::CommonStringTable(MemLabelId tableLabel) : label(tableLabel)
{
    // The buckets are default-constructed, so they get their label here, before the first
    // push_back allocates.
    for (auto& bucket : buckets)
        bucket.set_memory_label(tableLabel);
}

const char* GetCommonStringBlock()
{
    return kCommonStringBlock;
}

const char* GetCommonEmptyString()
{
    // The block's last byte is a NUL that forms a string of its own.
    return kCommonStringBlock + kCommonStringBlockSize - 1;
}

const char* GetCommonStringAtOffset(uint32_t offset)
{
    // An offset need not be the start of a name: 5 gives "AnimationClip" and 6 gives
    // "nimationClip".
    return offset < kCommonStringBlockSize ? kCommonStringBlock + offset : nullptr;
}

// FNV-1a: each byte is mixed in before the multiplication. Empty text returns the starting value.
uint32_t HashCommonString(const char* text, size_t length)
{
    uint32_t hash = 0x811C9DC5u;
    for (size_t i = 0; i < length; ++i)
    {
        // The cast keeps bytes from 0x80 up from being sign-extended into the upper bits.
        hash ^= static_cast<uint8_t>(text[i]);
        hash *= 16777619u;
    }
    return hash;
}

CommonStringTable* GetCommonStringTable()
{
    return s_CommonStringTable.load(std::memory_order_acquire);
}

const char* FindCommonString(const CommonStringTable* table, const char* text)
{
    if (text == nullptr)
        return nullptr;
    // Answered without the table, so it also works before initialisation and after clean-up.
    if (IsInCommonStringBlock(text))
        return text;
    return FindCommonString(table, text, std::strlen(text));
}

const char* FindCommonString(const CommonStringTable* table, const char* text, size_t length)
{
    if (text == nullptr)
        return nullptr;
    if (IsInCommonStringBlock(text))
    {
        // A pointer into the block names the common string only when it is exactly that long.
        const size_t available = static_cast<size_t>(kCommonStringBlock + kCommonStringBlockSize - text);
        // The first test keeps text[length] inside the block, the second wants the string to end
        // there, and the third refuses a range that spans several names. At "Base" (55), length 4
        // matches; length 2 stops at 's'; length 13 ends on the NUL after "BitField" but contains
        // the one after "Base".
        return (length < available && text[length] == '\0' && std::memchr(text, '\0', length) == nullptr) ? text : nullptr;
    }
    if (table == nullptr)
        return nullptr;
    const uint32_t shape = CommonStringShape(text, length);
    // The bits describe only the published table, so a different table is searched without them. A
    // clear bit proves the text absent, while a set bit proves nothing yet. The pointer is only
    // compared here, which is why a relaxed load is enough.
    if (table == s_CommonStringTable.load(std::memory_order_relaxed) && (s_CommonStringShapes[shape >> 6] & (1ull << (shape & 63))) == 0)
        return nullptr;
    const uint32_t hash = HashCommonString(text, length);
    const auto& bucket = table->buckets[hash % kCommonStringBucketCount];
    for (const CommonStringEntry& entry : bucket)
    {
        // The hash goes first because it is cheapest. Only the entry is measured with strlen,
        // since text need not end in a NUL, and equal lengths keep memcmp inside both.
        if (entry.hash == hash && std::strlen(entry.text) == length && std::memcmp(entry.text, text, length) == 0)
            return entry.text;
    }
    return nullptr;
}
