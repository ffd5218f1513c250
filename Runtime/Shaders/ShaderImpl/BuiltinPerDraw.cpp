/*
 * Maps names and property ids to a fixed table of value groups, and checks that a constant buffer
 * leaves one contiguous place for each group it uses. A check runs as Reset, SetBufferSize,
 * AddMember for the members, Finish, then StoreLayout. AddMember marks which group and entry own a
 * byte, and Finish works back from a group's first owned byte to where the whole group has to
 * start. Once an error is recorded, AddMember and Finish do nothing more.
 */
#include "Runtime/Shaders/ShaderImpl/BuiltinPerDraw.h"

#include <strings.h>

#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"

namespace
{
struct PerDrawEntry
{
    const char* name;
    // Counted in four-component rows: a row takes 16 bytes in single and 8 bytes in half
    // precision.
    int32_t rows;
    bool halfAllowed;
};

struct PerDrawGroup
{
    const PerDrawEntry* entries;
    int count;
};

// Entry order is the layout, because Finish adds up rows in this order to get offsets. In single
// precision this group takes 64 + 64 + 16 + 16 = 160 bytes.
const PerDrawEntry kGroup0[] = {{"sedge_ObjectToWorld", 4, false}, {"sedge_WorldToObject", 4, false},
    {"sedge_LODFade", 1, false}, {"sedge_WorldTransformParams", 1, true}};
const PerDrawEntry kGroup1[] = {{"sedge_RenderingLayer", 1, false}};
const PerDrawEntry kGroup2[] = {{"sedge_LightmapST", 1, false}, {"sedge_DynamicLightmapST", 1, false}};
const PerDrawEntry kGroup3[] = {{"sedge_SHAr", 1, true}, {"sedge_SHAg", 1, true}, {"sedge_SHAb", 1, true},
    {"sedge_SHBr", 1, true}, {"sedge_SHBg", 1, true}, {"sedge_SHBb", 1, true}, {"sedge_SHC", 1, true}};
const PerDrawEntry kGroup4[] = {{"sedge_ProbeVolumeParams", 1, false}, {"sedge_ProbeVolumeWorldToObject", 4, false},
    {"sedge_ProbeVolumeSizeInv", 1, false}, {"sedge_ProbeVolumeMin", 1, false}};
const PerDrawEntry kGroup5[] = {{"sedge_ProbesOcclusion", 1, false}};
const PerDrawEntry kGroup6[] = {{"sedge_MatrixPreviousM", 4, false}, {"sedge_MatrixPreviousMI", 4, false},
    {"sedge_MotionVectorsParams", 1, false}};
const PerDrawEntry kGroup7[] = {{"sedge_SpecCube0_HDR", 1, true}};
const PerDrawEntry kGroup8[] = {{"sedge_SpecCube1_HDR", 1, true}};
const PerDrawEntry kGroup9[] = {{"sedge_LightData", 1, true}, {"sedge_LightIndices", 2, true}};

template<int N>
constexpr PerDrawGroup Group(const PerDrawEntry (&entries)[N]) { return PerDrawGroup{entries, N}; }

const PerDrawGroup kGroups[kBuiltinPerDrawGroupCount] = {Group(kGroup0), Group(kGroup1), Group(kGroup2), Group(kGroup3),
    Group(kGroup4), Group(kGroup5), Group(kGroup6), Group(kGroup7), Group(kGroup8), Group(kGroup9)};

// Linear search that ignores ASCII case. The outputs are written only on a match, so a caller may
// pass them uninitialised.
bool FindByName(const char* name, int& group, int& entry)
{
    if (name == nullptr)
        return false;
    for (int g = 0; g < kBuiltinPerDrawGroupCount; ++g)
        for (int e = 0; e < kGroups[g].count; ++e)
            if (strcasecmp(name, kGroups[g].entries[e].name) == 0)
            {
                group = g;
                entry = e;
                return true;
            }
    return false;
}
}

bool IsBuiltinPerDrawName(const char* name)
{
    int group, entry;
    return FindByName(name, group, entry);
}

bool FindBuiltinPerDrawEntry(int32_t nameID, int& group, int& entry)
{
    return FindByName(FastPropertyName::FromID(nameID).GetName(), group, entry);
}

void PerDrawLayout::Reset()
{
    groupMask = 0;
    bufferSize = -1;
    for (int g = 0; g < kBuiltinPerDrawGroupCount; ++g)
    {
        groupStart[g] = -1;
        groupSize[g] = 0;
    }
    usesHalf = false;
}

void PerDrawLayoutChecker::Reset()
{
    m_ErrorCode = 0;
    m_ErrorName.clear();
    m_GroupMask = 0;
    m_BufferSize = 0;
    m_HalfCount = 0;
    m_FloatCount = 0;
    for (int g = 0; g < kBuiltinPerDrawGroupCount; ++g)
    {
        // -1 means not placed yet; Finish relies on it to place a group only once.
        m_GroupStart[g] = -1;
        m_GroupSize[g] = 0;
    }
}

void PerDrawLayoutChecker::Fail(int32_t code, const char* name)
{
    // The first error stands, so a follow-on failure can't hide its cause.
    if (m_ErrorCode != 0)
        return;
    m_ErrorCode = code;
    m_ErrorName = name ? name : "";
}

void PerDrawLayoutChecker::SetBufferSize(int32_t size)
{
    // The first positive size fixes the buffer and resets the ownership map, which holds two bytes
    // per buffer byte. Repeating that size is accepted, a different one is an error.
    if (m_BufferSize == 0 && size > 0)
    {
        m_BufferSize = size;
        m_ByteOwner.assign(size_t(size) * 2, 0xFF);
    }
    else if (size != m_BufferSize)
        Fail(kPerDrawSizeMismatch, "");
}

void PerDrawLayoutChecker::AddMember(const PerDrawMember& member)
{
    if (m_ErrorCode != 0)
        return;
    const char* name = FastPropertyName::FromID(member.nameID).GetName();
    // Type and columns are tested before the name lookup, so these rules also bind members that
    // belong to no group.
    if (member.type != 0 && member.type != 3)
        return Fail(kPerDrawBadType, name);
    if (member.columns < 3)
        return Fail(kPerDrawTooFewColumns, name);
    int group = 0, entry = 0;
    if (!FindBuiltinPerDrawEntry(member.nameID, group, entry))
        return;
    const PerDrawEntry& e = kGroups[group].entries[entry];
    const bool half = member.type == 3;
    if (half && !e.halfAllowed)
        return Fail(kPerDrawHalfNotAllowed, name);
    // Only entries that may be half are counted, so a single-precision matrix beside half vectors
    // is not a mix.
    if (e.halfAllowed)
        ++(half ? m_HalfCount : m_FloatCount);
    if (member.offset < 0 || member.offset % (half ? 8 : 16) != 0)
        return Fail(half ? kPerDrawHalfMisaligned : kPerDrawFloatMisaligned, name);
    // 64-bit sums keep an offset near the int32 limit from wrapping below the buffer size. With no
    // size set, a grouped member fails here.
    const int64_t size = int64_t(e.rows) * (half ? 8 : 16);
    if (int64_t(member.offset) + size > m_BufferSize)
        return Fail(kPerDrawPastEnd, name);
    for (int64_t b = member.offset; b < member.offset + size; ++b)
    {
        uint8_t* owner = &m_ByteOwner[size_t(b) * 2];
        if (owner[0] == 0xFF)
        {
            owner[0] = uint8_t(group);
            owner[1] = uint8_t(entry);
        }
        else if (owner[0] != group)
            return Fail(kPerDrawOverlap, name);
    }
}

void PerDrawLayoutChecker::Finish()
{
    if (m_ErrorCode != 0)
        return;
    if (m_HalfCount >= 1 && m_FloatCount >= 1)
        return Fail(kPerDrawMixedPrecision, "SedgePerDraw");
    for (int32_t at = 0; at < m_BufferSize; ++at)
    {
        const uint8_t group = m_ByteOwner[size_t(at) * 2];
        if (group == 0xFF || m_GroupStart[group] != -1)
            continue;
        // The first owned byte may belong to an entry in the middle of the group. If only
        // sedge_LODFade is declared, at byte 128, the entries before it take 64 + 64 bytes, so
        // entryOffset is 128 and the group starts at 0.
        const uint8_t claimedEntry = m_ByteOwner[size_t(at) * 2 + 1];
        const PerDrawGroup& g = kGroups[group];
        int32_t size = 0, entryOffset = 0;
        for (int e = 0; e < g.count; ++e)
        {
            if (e == claimedEntry)
                entryOffset = size;
            size += g.entries[e].rows * ((m_HalfCount >= 1 && g.entries[e].halfAllowed) ? 8 : 16);
        }
        const int32_t start = at - entryOffset;
        if (start < 0 || start + size > m_BufferSize)
            return Fail(kPerDrawOverlap, "SedgePerDraw");
        // The range covers entries the shader left out too, so another group's member in such a
        // gap is an overlap.
        for (int32_t b = start; b < start + size; ++b)
        {
            const uint8_t owner = m_ByteOwner[size_t(b) * 2];
            if (owner != 0xFF && owner != group)
                return Fail(kPerDrawOverlap, "SedgePerDraw");
        }
        m_GroupMask |= 1u << group;
        m_GroupStart[group] = start;
        m_GroupSize[group] = size;
    }
}

// Copies without looking at the error code; after a failure the groups can be incomplete.
void PerDrawLayoutChecker::StoreLayout(PerDrawLayout& layout) const
{
    layout.groupMask = m_GroupMask;
    layout.bufferSize = m_BufferSize;
    for (int g = 0; g < kBuiltinPerDrawGroupCount; ++g)
    {
        layout.groupStart[g] = m_GroupStart[g];
        layout.groupSize[g] = m_GroupSize[g];
    }
    layout.usesHalf = m_HalfCount > 0;
}
