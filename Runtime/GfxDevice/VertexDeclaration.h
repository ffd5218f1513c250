#pragma once
// How the vertex streams of a draw feed a program's inputs. A layout key is 14
// channel records; devices turn a key into a declaration once and keep it for
// their lifetime.
#include <cstdint>
#include <cstring>
#include <map>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/GfxDevice/utilities/GfxDoubleCache.h"

enum ShaderChannel
{
    kShaderChannelVertex = 0, kShaderChannelNormal = 1, kShaderChannelTangent = 2, kShaderChannelColor = 3,
    kShaderChannelTexCoord0 = 4, kShaderChannelTexCoord1 = 5, kShaderChannelTexCoord2 = 6, kShaderChannelTexCoord3 = 7,
    kShaderChannelBlendWeights = 12, kShaderChannelBlendIndices = 13, kShaderChannelCount = 14,
};

// The component formats of vertex channels, as a channel's format byte holds
// them; normalised formats read as floats in [0, 1] or [-1, 1].
struct VertexFormat
{
    enum Code : uint8_t
    {
        Float32 = 0, Float16 = 1, UNorm8 = 2, SNorm8 = 3, UNorm16 = 4, SNorm16 = 5, UInt8 = 6, SInt8 = 7,
        UInt16 = 8, SInt16 = 9, UInt32 = 10, SInt32 = 11,
    };
};

struct ChannelInfo
{
    uint8_t stream = 0;
    uint8_t offset = 0;
    uint8_t format = 0;
    uint8_t dimension = 0;  // 0 = channel absent
    bool IsValid() const { return dimension != 0; }
};

struct VertexChannelsInfo
{
    ChannelInfo channels[kShaderChannelCount];
    bool operator==(const VertexChannelsInfo& o) const { return std::memcmp(this, &o, sizeof(*this)) == 0; }
    bool operator!=(const VertexChannelsInfo& o) const { return !(*this == o); }
};
static_assert(sizeof(VertexChannelsInfo) == 56, "layout keys are 56 bytes");

// Orders keys as seven unsigned 64-bit words, the last word first.
struct VertexChannelsInfoLess
{
    bool operator()(const VertexChannelsInfo& a, const VertexChannelsInfo& b) const;
};

// Bit s is set for every stream s that a present channel uses.
uint32_t ComputeStreamMask(const VertexChannelsInfo& key);

class VertexDeclaration
{
public:
    explicit VertexDeclaration(const VertexChannelsInfo& key) : streamMask(ComputeStreamMask(key)), layout(key) {}
    virtual ~VertexDeclaration() {}
    uint32_t streamMask;
    VertexChannelsInfo layout;
};

// Declarations by layout. The device subclass makes and destroys them.
class VertexDeclarationCache
{
public:
    // Threading modes with a render thread look declarations up without a lock.
    explicit VertexDeclarationCache(MemLabelId label);
    virtual ~VertexDeclarationCache() {}
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsInfo& key);
    // Forgets every declaration (the owner destroys them through DestroyAll).
    void Clear();
    void DestroyAll();
    size_t GetCount() const { return m_UseDoubleCache ? m_DoubleCache.Size() : m_Map.size(); }

protected:
    virtual VertexDeclaration* CreateVertexDeclaration(const VertexChannelsInfo& key) = 0;
    virtual void DestroyVertexDeclaration(VertexDeclaration* declaration) = 0;

private:
    MemLabelId m_Label;
    std::map<VertexChannelsInfo, VertexDeclaration*, VertexChannelsInfoLess> m_Map;
    GfxDoubleCache<VertexChannelsInfo, VertexDeclaration*> m_DoubleCache;
    std::mutex m_CreatedMutex;
    bool m_UseDoubleCache;
};

// Four most recently used declarations of one layout family.
struct VertexDeclarationMRU
{
    VertexDeclaration* declarations[4] = {nullptr, nullptr, nullptr, nullptr};
    VertexChannelsInfo keys[4] = {};
    uint8_t order[4] = {255, 255, 255, 255};  // slots, most recent first; 255 = empty
};
