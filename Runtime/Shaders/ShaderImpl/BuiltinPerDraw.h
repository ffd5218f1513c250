#pragma once
// The engine's built-in per-draw values, in ten groups, and the checker of a
// shader's "SedgePerDraw" constant buffer: it finds where each group lies and
// refuses layouts the batcher could not fill.
#include <cstdint>
#include <vector>

#include "Runtime/Core/Containers/String.h"

enum { kBuiltinPerDrawGroupCount = 10 };

enum PerDrawLayoutError
{
    kPerDrawOk = 0,
    kPerDrawTooFewColumns = 3,
    kPerDrawFloatMisaligned = 4,
    kPerDrawHalfMisaligned = 5,
    kPerDrawPastEnd = 6,
    kPerDrawOverlap = 7,
    kPerDrawSizeMismatch = 8,
    kPerDrawBadType = 13,
    kPerDrawHalfNotAllowed = 17,
    kPerDrawMixedPrecision = 18,
};

// True when a group holds the name (ASCII case ignored).
bool IsBuiltinPerDrawName(const char* name);
// Group and entry index of a property name id; false for other names.
bool FindBuiltinPerDrawEntry(int32_t nameID, int& group, int& entry);

struct PerDrawLayout
{
    uint32_t groupMask = 0;
    int32_t bufferSize = -1;
    int32_t groupStart[kBuiltinPerDrawGroupCount];
    int32_t groupSize[kBuiltinPerDrawGroupCount];
    bool usesHalf = false;

    PerDrawLayout() { Reset(); }
    void Reset();
};

struct PerDrawMember
{
    int32_t nameID = -1;
    int32_t offset = 0;
    int32_t type = 0;  // 0 single, 3 half precision
    int32_t rows = 1;
    int32_t columns = 4;
};

class PerDrawLayoutChecker
{
public:
    PerDrawLayoutChecker() { Reset(); }
    void Reset();
    void SetBufferSize(int32_t size);
    void AddMember(const PerDrawMember& member);
    void Finish();
    void StoreLayout(PerDrawLayout& layout) const;

    int32_t GetErrorCode() const { return m_ErrorCode; }
    const core::string& GetErrorName() const { return m_ErrorName; }
    uint32_t GetGroupMask() const { return m_GroupMask; }
    int32_t GetGroupStart(int g) const { return m_GroupStart[g]; }
    int32_t GetGroupSize(int g) const { return m_GroupSize[g]; }

private:
    void Fail(int32_t code, const char* name);

    uint32_t m_GroupMask = 0;
    int32_t m_ErrorCode = 0;
    core::string m_ErrorName;
    int32_t m_BufferSize = 0;
    int32_t m_HalfCount = 0;
    int32_t m_FloatCount = 0;
    // {group, entry} per buffer byte; 0xFF unclaimed.
    std::vector<uint8_t> m_ByteOwner;
    int32_t m_GroupStart[kBuiltinPerDrawGroupCount];
    int32_t m_GroupSize[kBuiltinPerDrawGroupCount];
};
