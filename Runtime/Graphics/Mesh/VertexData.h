#pragma once
// VertexData: up to 14 vertex channels placed into at most 4 interleaved
// streams of one buffer. Channels are described by 4-byte ChannelInfos; the
// streams' offsets, strides and the data size are derived from them.
#include <cstdint>
#include <cstring>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"

enum VertexChannel
{
    kVertexChannelPosition = 0,
    kVertexChannelNormal = 1,
    kVertexChannelTangent = 2,
    kVertexChannelColor = 3,
    kVertexChannelTexCoord0 = 4,
    kVertexChannelTexCoord7 = 11,
    kVertexChannelBlendWeights = 12,
    kVertexChannelBlendIndices = 13,
    kVertexChannelCount = 14,
};

enum : uint32_t
{
    kVertexChannelMaskAll = 0x3FFF,
    kVertexChannelMaskBones = 0x3000,
    kVertexStreamCount = 4,
    // Components of a vertex format (VertexFormat codes 0-11).
    kVertexFormatCount = 12,
};

// Bytes per component of each VertexFormat code; 0 for codes outside the table.
uint32_t GetVertexFormatSize(uint32_t format);
inline uint32_t ChannelDimension(const ChannelInfo& c) { return c.dimension & 15u; }
inline uint32_t ChannelSize(const ChannelInfo& c) { return ChannelDimension(c) * GetVertexFormatSize(c.format); }
inline bool ChannelPresent(const ChannelInfo& c)
{
    uint32_t word;
    std::memcpy(&word, &c, 4);
    return word != 0;
}

struct VertexStreamDesc
{
    uint32_t channelMask = 0;
    uint32_t offset = 0;
    uint32_t stride = 0;
};

struct ChannelFormat
{
    uint8_t format = 0;
    uint8_t dimension = 0;
};

struct ChannelFormatList
{
    ChannelFormat formats[kVertexChannelCount];
    ChannelFormat& operator[](int c) { return formats[c]; }
    const ChannelFormat& operator[](int c) const { return formats[c]; }
};

// Each entry stream << 4 | channel, the order in which Resize places channels.
struct VertexChannelOrder
{
    uint8_t entries[kVertexChannelCount];
};

extern const ChannelFormatList kDefaultChannelFormats;
extern const VertexChannelOrder kDefaultChannelOrder;
extern const VertexChannelOrder kSplitSkinChannelOrder;

struct StridedChannel
{
    uint8_t* data = nullptr;
    uint32_t stride = 0;
};

// Channels and streams as one block, compared as raw bytes.
struct VertexLayout
{
    ChannelInfo channels[kVertexChannelCount];
    VertexStreamDesc streams[kVertexStreamCount];
};
bool VertexLayoutEquals(const VertexLayout& a, const VertexLayout& b);

// Buffers are 32-byte aligned with 16 zeroed bytes after the data.
uint8_t* AllocateVertexData(uint64_t size);
uint8_t* ReallocateVertexData(uint8_t* buffer, uint64_t newSize, uint64_t oldSize);
void FreeVertexData(uint8_t* buffer);

// Copies or converts the masked channels of vertices 0 .. count-1 between layouts.
void CopyChannels(uint32_t count, uint32_t mask, const VertexStreamDesc* srcStreams, const ChannelInfo* srcChannels,
    const uint8_t* srcData, const VertexStreamDesc* dstStreams, const ChannelInfo* dstChannels, uint8_t* dstData);

struct GraphicsCaps;
class VertexData;
// The formats the device can fetch for each channel of `data`; `changed` gets
// the channels whose format or dimension differs from the stored one.
void AdaptChannelFormatsToDevice(const GraphicsCaps& caps, const VertexData& data, ChannelFormatList& formats,
    uint32_t& changed);

// One interleaved stream: channels in `placed` get their own bytes, channels
// only in `alias` read the bytes of the channel placed before them. Returns the stride.
uint32_t BuildPackedChannels(ChannelInfo* out, const ChannelFormatList& formats, uint32_t placed, uint32_t alias);
uint32_t BuildPackedChannels(ChannelInfo* out, uint32_t placed, uint32_t alias);
// The same with channels in `placed` in the given formats and channels only in
// `defaults` in the default ones (dynamic geometry keeping its sources' formats).
uint32_t BuildPackedChannelsMixed(ChannelInfo* out, const ChannelFormatList& formats, uint32_t placed, uint32_t defaults,
    uint32_t alias);

class VertexData
{
public:
    VertexData() = default;
    ~VertexData() { Deallocate(); }
    VertexData(const VertexData&) = delete;
    VertexData& operator=(const VertexData&) = delete;

    void Deallocate();
    void UpdateStreams();
    void Resize(uint32_t count, uint32_t add, uint32_t remove, const VertexChannelOrder& order,
        const ChannelFormatList& formats);
    void ResizePreservingData(uint32_t count, uint32_t add, uint32_t remove, const VertexChannelOrder& order,
        const ChannelFormatList& formats);
    void InitSingleChannel(uint32_t count, int channel, ChannelFormat format);
    void CopyFrom(int32_t tag, const VertexData& source, uint32_t mask, const VertexChannelOrder& order,
        const ChannelFormatList& formats);
    void CopyFromKeepingOrder(int32_t tag, const VertexData& source, uint32_t mask);
    void CopyChannelsFrom(uint32_t count, uint32_t mask, const VertexData& source);
    void FillChannelDefaults(uint32_t first, uint32_t count, uint32_t mask);
    ChannelFormatList GetChannelFormats() const;
    VertexChannelOrder GetMemoryOrder() const;
    bool IsChannelOrderSequential() const;
    void CopyLayoutFrom(const VertexData& other);
    void Swap(VertexData& other);
    void SwapEndianness();

    // A stored layout that every reader must pass before its bytes are used:
    // channels inside their ranges and streams, and the stored byte count equal
    // to what the channels need for the vertex count. Returns false with the reason.
    bool IsLayoutConsistent(uint64_t storedBytes, const char** reason) const;

    const ChannelInfo& GetChannel(int c) const { return m_Layout.channels[c]; }
    const VertexStreamDesc& GetStream(int s) const { return m_Layout.streams[s]; }
    const VertexLayout& GetLayout() const { return m_Layout; }
    uint32_t GetVertexCount() const { return m_VertexCount; }
    uint32_t GetVertexSize() const { return m_VertexSize; }
    uint32_t GetChannelMask() const { return m_CurrentChannels; }
    bool HasChannel(int c) const { return (m_CurrentChannels >> c) & 1u; }
    uint64_t GetDataSize() const { return m_DataSize; }
    uint8_t* GetDataPtr() { return m_Data; }
    const uint8_t* GetDataPtr() const { return m_Data; }
    bool IsBatchable() const { return m_Batchable; }
    int32_t GetTag() const { return m_Tag; }
    void SetTag(int32_t tag) { m_Tag = tag; }
    // The channel's first component and stride; {null, 0} without the channel.
    StridedChannel GetChannelData(int c) const;
    // The layout as the device's declaration key.
    VertexChannelsInfo GetChannelsInfo() const;
    // Allocates a zeroed buffer of the data size (the old one is freed).
    void AllocateBuffer();
    // Drops layout, count and buffer.
    void Clear();
    // Why the last read dropped the stored data; null when it was kept.
    const char* GetReadError() const { return m_ReadError; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    static const char* GetTypeString() { return "VertexData"; }

private:

    VertexLayout m_Layout{};
    uint32_t m_VertexSize = 0;
    uint32_t m_CurrentChannels = 0;
    uint32_t m_VertexCount = 0;
    uint64_t m_DataSize = 0;
    bool m_Batchable = true;
    int32_t m_Tag = 0;
    uint8_t* m_Data = nullptr;
    const char* m_ReadError = nullptr;
};
