/*
 * Lays out, stores, converts and serialises vertex data of up to 14 channels spread over four
 * streams. Resize, or a layout read from storage, settles the channels; UpdateStreams derives the
 * strides, stream offsets, channel mask and total size from them. The buffer in m_Data is a
 * separate step that must follow a layout change. Data moves between different layouts through
 * CopyChannels, which converts component by component. Reading checks the layout against the
 * stored byte count before it takes the bytes, because later access finds its way in the buffer by
 * the layout alone.
 */
#include "Runtime/Graphics/Mesh/VertexData.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Half.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/TransferFunctions/InstanceIDRemapTransfer.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
// Bytes per component, indexed by format number, so the order must follow the VertexFormat values.
// A channel takes this times its dimension: four UNorm8 components are 4 bytes, three Float32
// components are 12.
const uint8_t kFormatSizes[kVertexFormatCount] = {4, 2, 1, 1, 2, 2, 1, 1, 2, 2, 4, 4};


ChannelFormatList MakeDefaultFormats()
{
    ChannelFormatList list;
    list[0] = {VertexFormat::Float32, 3};
    list[1] = {VertexFormat::Float32, 3};
    list[2] = {VertexFormat::Float32, 4};
    list[3] = {VertexFormat::UNorm8, 4};
    for (int c = 4; c <= 11; ++c)
        list[c] = {VertexFormat::Float32, 2};
    list[12] = {VertexFormat::Float32, 4};
    list[13] = {VertexFormat::UInt32, 4};
    return list;
}
} // namespace

// A vertex with all 14 channels in these formats takes 140 bytes, and the last channel starts at
// byte 124, which fits the 8-bit offset of ChannelInfo.
const ChannelFormatList kDefaultChannelFormats = MakeDefaultFormats();
const VertexChannelOrder kDefaultChannelOrder = {{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
    0x0B, 0x0C, 0x0D}};
// The high digit of an entry is the stream and the low digit the channel: 0x13 puts channel 3 in
// stream 1. Channels 0 to 2 thus stay in stream 0 and the others share stream 1.
const VertexChannelOrder kSplitSkinChannelOrder = {{0x00, 0x01, 0x02, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19,
    0x1A, 0x1B, 0x1C, 0x1D}};

// An unknown format has size 0 instead of reading past the table.
uint32_t GetVertexFormatSize(uint32_t format) { return format < kVertexFormatCount ? kFormatSizes[format] : 0; }

// Compares the raw bytes, stream offsets included. With two or more streams in use, a different
// vertex count can therefore make otherwise equal layouts differ.
bool VertexLayoutEquals(const VertexLayout& a, const VertexLayout& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

// Returns null for size 0. Otherwise the buffer is zeroed and has 16 more bytes than asked for,
// also zero, which m_DataSize does not count.
uint8_t* AllocateVertexData(uint64_t size)
{
    if (size == 0)
        return nullptr;
    uint8_t* p = static_cast<uint8_t*>(SEDGE_MALLOC_ALIGNED(kMemVertexData, size_t(size) + 16, 32));
    std::memset(p, 0, size_t(size) + 16);
    return p;
}

// Keeps the contents up to the smaller size and zeroes what follows, the 16 extra bytes included.
// Growing from 100 to 160 bytes clears 76 bytes from offset 100 on. The old pointer must not be
// used afterwards.
uint8_t* ReallocateVertexData(uint8_t* buffer, uint64_t newSize, uint64_t oldSize)
{
    if (newSize == oldSize)
        return buffer;
    uint8_t* p = static_cast<uint8_t*>(SEDGE_REALLOC_ALIGNED(kMemVertexData, buffer, size_t(newSize) + 16, 32));
    if (newSize > oldSize)
        std::memset(p + oldSize, 0, size_t(newSize - oldSize) + 16);
    else
        std::memset(p + newSize, 0, 16);
    return p;
}

void FreeVertexData(uint8_t* buffer)
{
    if (buffer != nullptr)
        SEDGE_FREE(kMemVertexData, buffer);
}

// --- Channel conversion ---------------------------------------------------

namespace
{
// CopyChannels tells apart only kNone, kFloatPath and the rest: the integer kinds share one path,
// on which ReadInteger extends the value according to the source format.
enum ConversionKind { kNone, kFloatPath, kIntCopy, kIntZeroExtend, kIntSignExtend, kIntNarrow };

bool IsFloatLike(uint8_t f) { return f <= VertexFormat::SNorm8; }
bool IsInteger(uint8_t f) { return f >= VertexFormat::UInt8; }
bool IsSignedInteger(uint8_t f) { return f == VertexFormat::SInt8 || f == VertexFormat::SInt16 || f == VertexFormat::SInt32; }

// Floating and normalised formats convert among themselves, and so do integers, but never one
// group to the other. A format in neither group gives kNone, so it can only be copied to the same
// format.
ConversionKind GetConversion(uint8_t from, uint8_t to)
{
    if (IsFloatLike(from) && IsFloatLike(to))
    {
        // Normalised bytes convert only to the float formats.
        if ((from == VertexFormat::UNorm8 || from == VertexFormat::SNorm8) && (to == VertexFormat::UNorm8 || to == VertexFormat::SNorm8))
            return kNone;
        return kFloatPath;
    }
    if (IsInteger(from) && IsInteger(to))
    {
        const uint32_t fs = kFormatSizes[from], ts = kFormatSizes[to];
        if (fs == ts)
            return kIntCopy;
        if (ts < fs)
            return kIntNarrow;
        return IsSignedInteger(from) ? kIntSignExtend : kIntZeroExtend;
    }
    return kNone;
}

// The default case serves SNorm8, since GetConversion lets no other format through to here. Its
// factor is about 1/127, so a stored 127 reads as about 1.
float ReadFloat(const uint8_t* p, uint8_t format)
{
    switch (format)
    {
        case VertexFormat::Float32: { float v; std::memcpy(&v, p, 4); return v; }
        case VertexFormat::Float16: { uint16_t h; std::memcpy(&h, p, 2); return HalfToFloat(h); }
        case VertexFormat::UNorm8: return float(*p) / 255.0f;
        default: return float(int8_t(*p)) * 0.007874016f;
    }
}

void WriteFloat(uint8_t* p, uint8_t format, float v)
{
    switch (format)
    {
        case VertexFormat::Float32: std::memcpy(p, &v, 4); break;
        case VertexFormat::Float16: { const uint16_t h = FloatToHalf(v); std::memcpy(p, &h, 2); break; }
        case VertexFormat::UNorm8:
        {
            // NaN is stored as 0 because clamping has no defined place for it. Adding 0.5 before
            // the cast rounds to the nearest step: 0.5 becomes 127.5, then 128.
            const float c = std::isnan(v) ? 0.0f : std::min(std::max(v, 0.0f), 1.0f);
            *p = uint8_t(c * 255.0f + 0.5f);
            break;
        }
        default:
        {
            const float c = std::isnan(v) ? 0.0f : std::min(std::max(v, -1.0f), 1.0f);
            // The negative offset is added at double precision: in binary32 it would
            // round -63.99999994 up to -64 and ties would go down.
            double s = double(c * 127.0f + 0.5f);
            // The cast drops the fraction, so negative values need an offset downwards to be
            // rounded. For -0.5 the sum is -63, then -63.99999994, stored as -63; for 0.5 it is
            // 64.
            if (s < 0.0)
                s += double(-0.99999994f);
            *p = uint8_t(int8_t(int32_t(s)));
            break;
        }
    }
}

// Signed sources are sign-extended to 64 bits, so a wider target keeps the value: the SInt8 byte
// 0xFE is -2 and is written to SInt16 as 0xFFFE. Unsigned sources are extended with zeros.
uint64_t ReadInteger(const uint8_t* p, uint8_t format)
{
    switch (kFormatSizes[format])
    {
        case 1: return IsSignedInteger(format) ? uint64_t(int64_t(int8_t(*p))) : *p;
        case 2: { uint16_t v; std::memcpy(&v, p, 2); return IsSignedInteger(format) ? uint64_t(int64_t(int16_t(v))) : v; }
        default: { uint32_t v; std::memcpy(&v, p, 4); return IsSignedInteger(format) ? uint64_t(int64_t(int32_t(v))) : v; }
    }
}

// Keeps the low bytes without clamping: 0x1234 written to a one-byte format becomes 0x34.
void WriteInteger(uint8_t* p, uint8_t format, uint64_t v)
{
    switch (kFormatSizes[format])
    {
        case 1: *p = uint8_t(v); break;
        case 2: { const uint16_t w = uint16_t(v); std::memcpy(p, &w, 2); break; }
        default: { const uint32_t w = uint32_t(v); std::memcpy(p, &w, 4); break; }
    }
}
} // namespace

// Copies the masked channels of count vertices from one layout to another. Both buffers must hold
// at least count vertices, and they must not overlap. A channel whose stream or format is out of
// range, or whose stream has no stride on either side, is skipped and its destination bytes stay
// as they were.
void CopyChannels(uint32_t count, uint32_t mask, const VertexStreamDesc* srcStreams, const ChannelInfo* srcChannels,
    const uint8_t* srcData, const VertexStreamDesc* dstStreams, const ChannelInfo* dstChannels, uint8_t* dstData)
{
    if (count == 0 || srcData == nullptr || dstData == nullptr)
        return;
    for (int c = 0; c < kVertexChannelCount; ++c)
    {
        if (((mask >> c) & 1u) == 0)
            continue;
        const ChannelInfo& s = srcChannels[c];
        const ChannelInfo& d = dstChannels[c];
        if (s.stream >= kVertexStreamCount || d.stream >= kVertexStreamCount || s.format >= kVertexFormatCount ||
            d.format >= kVertexFormatCount)
            continue;
        const uint32_t srcStride = srcStreams[s.stream].stride, dstStride = dstStreams[d.stream].stride;
        if (srcStride == 0 || dstStride == 0)
            continue;
        const uint8_t* sp = srcData + srcStreams[s.stream].offset + s.offset;
        uint8_t* dp = dstData + dstStreams[d.stream].offset + d.offset;
        const uint32_t ds = ChannelDimension(s), dd = ChannelDimension(d);
        const uint32_t common = std::min(ds, dd);
        if (s.format == d.format)
        {
            const uint32_t size = kFormatSizes[s.format];
            for (uint32_t v = 0; v < count; ++v, sp += srcStride, dp += dstStride)
            {
                // With equal formats the bytes are copied as they are and the missing components
                // become zero: three Float32 components going into four copy 12 bytes and clear 4.
                std::memcpy(dp, sp, common * size);
                std::memset(dp + common * size, 0, (dd - common) * size);
            }
            continue;
        }
        const ConversionKind kind = GetConversion(s.format, d.format);
        if (kind == kNone)
        {
            ErrorString(FormatText("Unsupported conversion of vertex data (format %d to %d, dimensions %d to %d)",
                s.format, d.format, int(ds), int(dd)));
            // The channel is left unwritten and the copy goes on with the next one. In a fresh
            // buffer from AllocateVertexData it thus reads as zeros.
            continue;
        }
        const uint32_t ss = kFormatSizes[s.format], dsz = kFormatSizes[d.format];
        // When a conversion gives a position a fourth component the source lacks, it becomes 1,
        // the usual w of a point. Other missing components become 0.
        const float fill3 = c == kVertexChannelPosition ? 1.0f : 0.0f;
        for (uint32_t v = 0; v < count; ++v, sp += srcStride, dp += dstStride)
        {
            for (uint32_t k = 0; k < dd; ++k)
            {
                uint8_t* out = dp + k * dsz;
                if (kind == kFloatPath)
                    WriteFloat(out, d.format, k < common ? ReadFloat(sp + k * ss, s.format) : (k == 3 ? fill3 : 0.0f));
                else
                    WriteInteger(out, d.format, k < common ? ReadInteger(sp + k * ss, s.format) : 0);
            }
        }
    }
}

// Packs channels into stream 0 in channel order and returns the stride. A channel in placed takes
// its format from formats, even if it is in defaults too; one only in defaults takes the default
// format. An alias channel repeats the last one packed: with position and normal in default
// formats and channel 4 aliased, channel 4 reads the normal at offset 12 and the stride is 24. The
// out array must be initialised, since the high half of dimension is kept and channels in no mask
// are not written.
uint32_t BuildPackedChannelsMixed(ChannelInfo* out, const ChannelFormatList& formats, uint32_t placed, uint32_t defaults,
    uint32_t alias)
{
    uint32_t offset = 0;
    ChannelInfo last{};
    for (int c = 0; c < kVertexChannelCount; ++c)
    {
        const uint32_t bit = 1u << c;
        if ((placed | defaults) & bit)
        {
            const ChannelFormat& f = (placed & bit) ? formats[c] : kDefaultChannelFormats[c];
            ChannelInfo& ch = out[c];
            ch.stream = 0;
            ch.offset = uint8_t(offset);
            ch.format = f.format;
            ch.dimension = uint8_t((ch.dimension & 0xF0) | (f.dimension & 15));
            offset = (offset + ChannelSize(ch)) & 0xFF;
            last = ch;
        }
        else if (alias & bit)
            out[c] = last;
    }
    return offset;
}

uint32_t BuildPackedChannels(ChannelInfo* out, const ChannelFormatList& formats, uint32_t placed, uint32_t alias)
{
    return BuildPackedChannelsMixed(out, formats, placed, 0, alias);
}

uint32_t BuildPackedChannels(ChannelInfo* out, uint32_t placed, uint32_t alias)
{
    return BuildPackedChannels(out, kDefaultChannelFormats, placed, alias);
}

// --- VertexData -----------------------------------------------------------

void VertexData::Deallocate()
{
    FreeVertexData(m_Data);
    m_Data = nullptr;
}

// The old contents are lost. The size comes from m_DataSize, so the layout must be final before
// this call.
void VertexData::AllocateBuffer()
{
    Deallocate();
    m_Data = AllocateVertexData(m_DataSize);
}

// Rebuilds everything that follows from the channels and the vertex count, without touching the
// buffer. Each used stream starts at the next multiple of 16. With strides of 12 and 8 and 3
// vertices, stream 0 ends at byte 36, stream 1 starts at 48 and the total is 72.
void VertexData::UpdateStreams()
{
    for (VertexStreamDesc& s : m_Layout.streams)
        s = VertexStreamDesc();
    m_VertexSize = 0;
    m_CurrentChannels = 0;
    for (int c = 0; c < kVertexChannelCount; ++c)
    {
        const ChannelInfo& ch = m_Layout.channels[c];
        if (!ChannelPresent(ch))
            continue;
        // The stride is the sum of the channel sizes and takes no account of the offsets, so it is
        // right only for channels packed without gaps.
        const uint32_t size = ChannelSize(ch);
        m_VertexSize += size;
        m_CurrentChannels |= 1u << c;
        VertexStreamDesc& stream = m_Layout.streams[ch.stream & 3];
        stream.channelMask |= 1u << c;
        stream.stride += size;
    }
    uint64_t total = 0;
    for (VertexStreamDesc& s : m_Layout.streams)
    {
        if (s.stride == 0)
            continue;
        s.offset = uint32_t((total + 15) & ~uint64_t(15));
        total = s.offset + uint64_t(s.stride) * m_VertexCount;
    }
    m_DataSize = total;
    // Dynamic batching takes single-stream layouts only.
    m_Batchable = m_Layout.streams[1].stride == 0 && m_Layout.streams[2].stride == 0 && m_Layout.streams[3].stride == 0;
}

// Changes count and channels but not m_Data, so the caller has to bring the buffer into line. A
// channel in both add and remove ends up present, in the format given in formats. Channels that
// were there before keep their format and move to the place that order gives them. With the split
// skin order, position, normal and colour in default formats give stream 0 a stride of 24 and
// stream 1 a stride of 4.
void VertexData::Resize(uint32_t count, uint32_t add, uint32_t remove, const VertexChannelOrder& order,
    const ChannelFormatList& formats)
{
    add &= kVertexChannelMaskAll;
    remove &= kVertexChannelMaskAll;
    m_CurrentChannels = (m_CurrentChannels & ~remove) | add;
    m_VertexCount = count;
    for (int c = 0; c < kVertexChannelCount; ++c)
        if ((remove >> c) & 1u)
            m_Layout.channels[c] = ChannelInfo();
    uint32_t running[kVertexStreamCount] = {0, 0, 0, 0};
    uint32_t placed = 0;
    for (int i = 0; i < kVertexChannelCount && placed != m_CurrentChannels; ++i)
    {
        const int s = (order.entries[i] >> 4) & 3;
        const int c = order.entries[i] & 15;
        // Entries for absent channels and repeated entries are skipped, so one order table serves
        // any set of channels.
        if (c >= kVertexChannelCount || ((m_CurrentChannels >> c) & 1u) == 0 || ((placed >> c) & 1u))
            continue;
        ChannelInfo& ch = m_Layout.channels[c];
        ch.stream = uint8_t(s);
        ch.offset = uint8_t(running[s]);
        if ((add >> c) & 1u)
        {
            ch.format = formats[c].format;
            ch.dimension = uint8_t((ch.dimension & 0xF0) | (formats[c].dimension & 15));
        }
        running[s] += ChannelSize(ch);
        placed |= 1u << c;
    }
    UpdateStreams();
}

void VertexData::ResizePreservingData(uint32_t count, uint32_t add, uint32_t remove, const VertexChannelOrder& order,
    const ChannelFormatList& formats)
{
    // The old layout, mask and size are saved first, because Resize overwrites them and the old
    // bytes can be read only through them.
    const VertexLayout oldLayout = m_Layout;
    const uint32_t oldChannels = m_CurrentChannels;
    const uint32_t oldCount = m_VertexCount;
    const uint64_t oldSize = m_DataSize;
    uint8_t* oldData = m_Data;
    Resize(count, add, remove, order, formats);
    if (count == 0)
    {
        FreeVertexData(oldData);
        m_Data = nullptr;
        return;
    }
    // An unchanged layout, stream offsets included, means the kept vertices lie where they were,
    // so resizing the block is enough. A single stream always starts at 0 and takes this path when
    // only the count changes.
    if (oldData != nullptr && VertexLayoutEquals(oldLayout, m_Layout))
    {
        m_Data = ReallocateVertexData(oldData, m_DataSize, oldSize);
        return;
    }
    m_Data = AllocateVertexData(m_DataSize);
    if (oldData != nullptr)
    {
        // Only channels present both before and after are copied. Added channels and added
        // vertices stay zero, as the new buffer starts out cleared.
        CopyChannels(std::min(oldCount, count), oldChannels & m_CurrentChannels, oldLayout.streams, oldLayout.channels,
            oldData, m_Layout.streams, m_Layout.channels, m_Data);
        FreeVertexData(oldData);
    }
}

// Sets up one channel in stream 0 without calling UpdateStreams and without allocating. Other
// channels and streams are not cleared, so it is meant for an object whose layout is still empty.
void VertexData::InitSingleChannel(uint32_t count, int channel, ChannelFormat format)
{
    m_VertexCount = count;
    const uint32_t size = (format.dimension & 15u) * GetVertexFormatSize(format.format);
    m_DataSize = uint64_t(count) * size;
    m_VertexSize = size;
    m_CurrentChannels = 1u << channel;
    m_Layout.streams[0].channelMask = 1u << channel;
    m_Layout.streams[0].stride = size;
    ChannelInfo& ch = m_Layout.channels[channel];
    ch.stream = 0;
    ch.offset = 0;
    ch.format = format.format;
    ch.dimension = uint8_t((ch.dimension & 0xF0) | (format.dimension & 15));
    m_Batchable = true;
}

// Takes over the source's vertex count and lays out the masked channels by order and formats. The
// old buffer is replaced, so source must be another object. Channels this object already had stay
// in its layout but start out as zeros unless they are copied too.
void VertexData::CopyFrom(int32_t tag, const VertexData& source, uint32_t mask, const VertexChannelOrder& order,
    const ChannelFormatList& formats)
{
    m_Tag = tag;
    Resize(source.m_VertexCount, mask, 0, order, formats);
    AllocateBuffer();
    // When the layouts match byte for byte the buffers do too, and one block copy replaces the
    // walk over channels and vertices.
    if (m_DataSize == source.m_DataSize && m_CurrentChannels == source.m_CurrentChannels &&
        VertexLayoutEquals(m_Layout, source.m_Layout))
    {
        if (m_Data && source.m_Data)
            std::memcpy(m_Data, source.m_Data, size_t(m_DataSize));
    }
    else
        CopyChannelsFrom(source.m_VertexCount, mask, source);
}

void VertexData::CopyFromKeepingOrder(int32_t tag, const VertexData& source, uint32_t mask)
{
    m_Tag = tag;
    Resize(source.m_VertexCount, mask, 0, source.GetMemoryOrder(), source.GetChannelFormats());
    AllocateBuffer();
    if (m_DataSize == source.m_DataSize && m_Data && source.m_Data)
        std::memcpy(m_Data, source.m_Data, size_t(m_DataSize));
    else
        CopyChannelsFrom(source.m_VertexCount, mask, source);
}

// The count is limited to what both sides hold, and the mask to channels both have, so a larger
// request copies less and does not run past either buffer.
void VertexData::CopyChannelsFrom(uint32_t count, uint32_t mask, const VertexData& source)
{
    count = std::min({count, m_VertexCount, source.m_VertexCount});
    CopyChannels(count, mask & source.m_CurrentChannels & m_CurrentChannels, source.m_Layout.streams,
        source.m_Layout.channels, source.m_Data, m_Layout.streams, m_Layout.channels, m_Data);
}

// Fills the present masked channels with 0xFF for colour, which is opaque white in UNorm8, and
// with zeros for the others. The range is cut at the end by subtraction, which cannot overflow: of
// 100 vertices, first 90 and count 20 fill 10.
void VertexData::FillChannelDefaults(uint32_t first, uint32_t count, uint32_t mask)
{
    if (m_Data == nullptr || first >= m_VertexCount)
        return;
    count = std::min(count, m_VertexCount - first);
    for (int c = 0; c < kVertexChannelCount; ++c)
    {
        if (((mask & m_CurrentChannels) >> c & 1u) == 0)
            continue;
        const ChannelInfo& ch = m_Layout.channels[c];
        const VertexStreamDesc& s = m_Layout.streams[ch.stream & 3];
        uint8_t* p = m_Data + s.offset + ch.offset + uint64_t(first) * s.stride;
        const int value = c == kVertexChannelColor ? 0xFF : 0x00;
        for (uint32_t v = 0; v < count; ++v, p += s.stride)
            std::memset(p, value, ChannelSize(ch));
    }
}

ChannelFormatList VertexData::GetChannelFormats() const
{
    ChannelFormatList list;
    for (int c = 0; c < kVertexChannelCount; ++c)
        if ((m_CurrentChannels >> c) & 1u)
            list[c] = {m_Layout.channels[c].format, uint8_t(ChannelDimension(m_Layout.channels[c]))};
    return list;
}

namespace
{
// Float32 counts as supported in one to four components. For the other formats, bit dimension - 1
// of the device's mask decides, so four components are bit 3.
bool DeviceFetches(const GraphicsCaps& caps, uint32_t format, uint32_t dimension)
{
    if (dimension < 1 || dimension > 4 || format >= kVertexFormatCount)
        return false;
    return format == VertexFormat::Float32 || ((caps.vertexFormatDimensions[format] >> (dimension - 1)) & 1u) != 0;
}
}

// Writes to formats what the device can fetch for each channel and sets a bit in changed for each
// one that differs. The vertex data itself is not converted; the caller can do that with the new
// list.
void AdaptChannelFormatsToDevice(const GraphicsCaps& caps, const VertexData& data, ChannelFormatList& formats,
    uint32_t& changed)
{
    formats = data.GetChannelFormats();
    changed = 0;
    for (int c = 0; c < kVertexChannelCount; ++c)
    {
        if (!data.HasChannel(c))
            continue;
        uint32_t f = formats[c].format, d = formats[c].dimension;
        if (f == VertexFormat::Float32 || DeviceFetches(caps, f, d))
            continue;
        // Each round first tries one more component in the same format, then a wider format. UInt8
        // with two components tries three, then UInt16 with two, and so on. Normalised bytes go by
        // way of Float16 to Float32. A 32-bit integer has nothing wider, so the search ends there.
        for (;;)
        {
            if (d <= 3 && DeviceFetches(caps, f, d + 1))
            {
                ++d;
                break;
            }
            if (f == VertexFormat::UInt8 || f == VertexFormat::SInt8 || f == VertexFormat::UInt16 || f == VertexFormat::SInt16)
                f += 2;  // the next wider integer of the same signedness
            else if (f == VertexFormat::UNorm8 || f == VertexFormat::SNorm8)
                f = VertexFormat::Float16;
            else if (f == VertexFormat::UInt32 || f == VertexFormat::SInt32)
                break;
            else
            {
                f = VertexFormat::Float32;
                // The high half of dimension, when set, holds the component count to use once the
                // channel falls back to Float32.
                const uint32_t high = uint32_t(data.GetChannel(c).dimension) >> 4;
                if (high != 0)
                    d = high;
                break;
            }
            if (DeviceFetches(caps, f, d))
                break;
        }
        if (f != formats[c].format || d != formats[c].dimension)
        {
            formats[c] = {uint8_t(f), uint8_t(d)};
            changed |= 1u << c;
        }
    }
    // On a device without compact formats for skinning, a mesh with blend indices needs full
    // floats: three components for position and normal, four for tangent. This overrides what the
    // search above chose.
    if (data.HasChannel(kVertexChannelBlendIndices) && !caps.hasSkinnedCompactVertexFormats)
    {
        const int channels[3] = {kVertexChannelPosition, kVertexChannelNormal, kVertexChannelTangent};
        for (int c : channels)
        {
            const uint8_t want = c == kVertexChannelTangent ? 4 : 3;
            if (formats[c].dimension != 0 && (formats[c].format != VertexFormat::Float32 || formats[c].dimension != want))
            {
                formats[c] = {VertexFormat::Float32, want};
                changed |= 1u << c;
            }
        }
    }
}

// True when, within each stream, the offsets do not fall as the channel number rises. The streams
// are checked independently of each other.
bool VertexData::IsChannelOrderSequential() const
{
    uint32_t last[kVertexStreamCount] = {0, 0, 0, 0};
    for (int c = 0; c < kVertexChannelCount; ++c)
    {
        if (((m_CurrentChannels >> c) & 1u) == 0)
            continue;
        const ChannelInfo& ch = m_Layout.channels[c];
        if (ch.offset < last[ch.stream & 3])
            return false;
        last[ch.stream & 3] = ch.offset;
    }
    return true;
}

// Gives an order table that makes Resize lay the channels out as they lie now. Channels not
// present come last, so the table still names all of them and can place one added later.
VertexChannelOrder VertexData::GetMemoryOrder() const
{
    VertexChannelOrder order{};
    if (IsChannelOrderSequential())
    {
        for (int c = 0; c < kVertexChannelCount; ++c)
            order.entries[c] = uint8_t(((m_Layout.channels[c].stream & 15) << 4) | c);
        return order;
    }
    // At most 14 keys: sorted by insertion as they are made.
    uint32_t keys[kVertexChannelCount];
    int n = 0;
    for (int c = 0; c < kVertexChannelCount; ++c)
    {
        if (((m_CurrentChannels >> c) & 1u) == 0)
            continue;
        // Sorting by this key orders by stream, then offset, then channel. Channel 3 at offset 12
        // of stream 1 has the key 0x01000C03 and becomes the entry 0x13.
        const uint32_t key = uint32_t(m_Layout.channels[c].stream) << 24 | uint32_t(m_Layout.channels[c].offset) << 8 | uint32_t(c);
        int at = n++;
        for (; at > 0 && keys[at - 1] > key; --at)
            keys[at] = keys[at - 1];
        keys[at] = key;
    }
    int out = 0;
    for (int i = 0; i < n; ++i)
        order.entries[out++] = uint8_t(((keys[i] >> 24) & 15) << 4 | (keys[i] & 15));
    for (int c = 0; c < kVertexChannelCount; ++c)
        if (((m_CurrentChannels >> c) & 1u) == 0)
            order.entries[out++] = uint8_t(c);
    return order;
}

// Copies everything that describes the data but leaves m_Data alone, so the caller must see to a
// buffer of the new m_DataSize before using it.
void VertexData::CopyLayoutFrom(const VertexData& other)
{
    if (&other == this)
        return;
    m_Layout = other.m_Layout;
    m_VertexSize = other.m_VertexSize;
    m_CurrentChannels = other.m_CurrentChannels;
    m_VertexCount = other.m_VertexCount;
    m_DataSize = other.m_DataSize;
    m_Batchable = other.m_Batchable;
    m_Tag = other.m_Tag;
}

// Exchanges the buffers by pointer, so no vertex is copied. m_ReadError is not exchanged.
void VertexData::Swap(VertexData& other)
{
    std::swap(m_Layout, other.m_Layout);
    std::swap(m_VertexSize, other.m_VertexSize);
    std::swap(m_CurrentChannels, other.m_CurrentChannels);
    std::swap(m_VertexCount, other.m_VertexCount);
    std::swap(m_DataSize, other.m_DataSize);
    std::swap(m_Batchable, other.m_Batchable);
    std::swap(m_Tag, other.m_Tag);
    std::swap(m_Data, other.m_Data);
}

void VertexData::SwapEndianness()
{
    if (m_Data == nullptr)
        return;
    for (const VertexStreamDesc& s : m_Layout.streams)
    {
        if (s.stride == 0)
            continue;
        for (uint32_t v = 0; v < m_VertexCount; ++v)
        {
            uint8_t* vertex = m_Data + s.offset + uint64_t(v) * s.stride;
            uint32_t at = 0;
            for (int c = 0; c < kVertexChannelCount; ++c)
            {
                if (((s.channelMask >> c) & 1u) == 0)
                    continue;
                const ChannelInfo& ch = m_Layout.channels[c];
                const uint32_t size = GetVertexFormatSize(ch.format);
                for (uint32_t k = 0; k < ChannelDimension(ch); ++k, at += size)
                    if (ch.format == VertexFormat::Float32 || ch.format == VertexFormat::Float16)
                        std::reverse(vertex + at, vertex + at + size);
            }
        }
    }
}

// An absent or out-of-range channel gives an empty result; a present channel without a buffer
// gives a null pointer with a stride of 1.
StridedChannel VertexData::GetChannelData(int c) const
{
    if (c < 0 || c >= kVertexChannelCount || ((m_CurrentChannels >> c) & 1u) == 0)
        return {};
    const ChannelInfo& ch = m_Layout.channels[c];
    const VertexStreamDesc& s = m_Layout.streams[ch.stream & 3];
    if (m_Data == nullptr)
        return {nullptr, 1};
    return {m_Data + s.offset + ch.offset, s.stride};
}

VertexChannelsInfo VertexData::GetChannelsInfo() const
{
    VertexChannelsInfo info;
    for (int c = 0; c < kVertexChannelCount; ++c)
        info.channels[c] = m_Layout.channels[c];
    return info;
}

// Checks the channels against the strides from UpdateStreams, which must have run before. On
// failure reason points to a fixed text; on success it is not written. Gaps need no test of their
// own, because the stride is the sum of the sizes: a gap pushes some channel past the end or onto
// another.
bool VertexData::IsLayoutConsistent(uint64_t storedBytes, const char** reason) const
{
    uint32_t used[kVertexStreamCount][8] = {};
    for (int c = 0; c < kVertexChannelCount; ++c)
    {
        const ChannelInfo& ch = m_Layout.channels[c];
        if (!ChannelPresent(ch))
            continue;
        const uint32_t dim = ChannelDimension(ch);
        if (ch.stream >= kVertexStreamCount || ch.format >= kVertexFormatCount || dim < 1 || dim > 4)
        {
            *reason = "a vertex channel has an unknown stream, format or dimension";
            return false;
        }
        // Channels of one stream must not overlap and must lie inside the stride.
        const uint32_t end = ch.offset + ChannelSize(ch);
        if (end > m_Layout.streams[ch.stream].stride)
        {
            *reason = "a vertex channel lies outside its stream";
            return false;
        }
        // One bit stands for one byte of the stream: byte 37 is bit 5 of word 1. A bit already set
        // means that an earlier channel claimed the byte.
        for (uint32_t b = ch.offset; b < end; ++b)
        {
            if (used[ch.stream][b >> 5] & (1u << (b & 31)))
            {
                *reason = "two vertex channels overlap";
                return false;
            }
            used[ch.stream][b >> 5] |= 1u << (b & 31);
        }
    }
    if (storedBytes != m_DataSize)
    {
        *reason = "the stored vertex bytes do not match the size the channels need";
        return false;
    }
    return true;
}

// --- Stored form ----------------------------------------------------------

SEDGE_SERIALIZE_FIELDS4(ChannelInfo, "ChannelInfo", stream, offset, format, dimension)

namespace
{
// The first stored form's channel bits, in its own order: position, normal,
// colour, uv0, uv1, tangent. Each set bit is a channel of stream 0 in its default
// format, placed after the set ones before it.
dynamic_array<ChannelInfo> ChannelsOfOldChannelBits(uint32_t bits)
{
    // With bits 0 and 2 set, position lies at offset 0 and colour at 12, while the other four
    // entries stay empty. There are six entries whatever the bits, which is what the reordering in
    // Transfer asks for.
    static const int kOldChannelOrder[6] = {kVertexChannelPosition, kVertexChannelNormal, kVertexChannelColor,
        kVertexChannelTexCoord0, kVertexChannelTexCoord0 + 1, kVertexChannelTangent};
    dynamic_array<ChannelInfo> channels(kMemTempAlloc);
    channels.resize_initialized(6, ChannelInfo());
    uint32_t offset = 0;
    for (int i = 0; i < 6; ++i)
    {
        if (((bits >> i) & 1u) == 0)
            continue;
        const ChannelFormat& format = kDefaultChannelFormats[kOldChannelOrder[i]];
        ChannelInfo& channel = channels[size_t(i)];
        channel.stream = 0;
        channel.offset = uint8_t(offset);
        channel.format = format.format;
        channel.dimension = format.dimension;
        offset += ChannelSize(channel);
    }
    return channels;
}
} // namespace

// Only the count, the channels and the bytes are stored; strides, offsets and sizes are derived
// again on reading. A remapping pass has nothing to do, since vertex data refers to no objects.
template<class TransferFunction>
void VertexData::Transfer(TransferFunction& transfer)
{
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return;
    else
    {
        if constexpr (requires { transfer.DeclareVersion(3); })
            transfer.DeclareVersion(3);
        transfer.Transfer(m_VertexCount, "m_VertexCount", kHideInEditorMask);
        dynamic_array<ChannelInfo> channels(kMemTempAlloc);
        if constexpr (!TransferFunction::IsReading())
            channels.assign(m_Layout.channels, m_Layout.channels + kVertexChannelCount);
        transfer.Transfer(channels, "m_Channels", kHideInEditorMask);
        if constexpr (requires { transfer.StoredVersionAtMost(1); })
        {
            // The first stored form named its channels by one bit each.
            if (transfer.StoredVersionAtMost(1) && !transfer.DidReadLastProperty())
            {
                uint32_t currentChannels = 0;
                transfer.Transfer(currentChannels, "m_CurrentChannels", kHideInEditorMask);
                channels = ChannelsOfOldChannelBits(currentChannels);
            }
        }
        transfer.Align();
        if constexpr (TransferFunction::IsReading())
        {
            m_ReadError = nullptr;
            // Channels missing from a shorter stored list become empty, and surplus ones are
            // ignored.
            for (int c = 0; c < kVertexChannelCount; ++c)
                m_Layout.channels[c] = size_t(c) < channels.size() ? channels[size_t(c)] : ChannelInfo();
            if constexpr (requires { transfer.StoredVersionAtMost(2); })
            {
                if (transfer.StoredVersionAtMost(1) && channels.size() >= 6)
                {
                    // Old order: position, normal, colour, uv0.., tangent last.
                    ChannelInfo remapped[kVertexChannelCount] = {};
                    // Six old entries map as follows: 0 and 1 stay, the last one, tangent, goes to
                    // 2, and entries 2, 3 and 4 move up to 3, 4 and 5.
                    remapped[0] = channels[0];
                    remapped[1] = channels[1];
                    remapped[2] = channels[channels.size() - 1];
                    for (size_t k = 0; k <= 10 && 3 + k < channels.size() && 3 + k < kVertexChannelCount; ++k)
                        remapped[3 + k] = channels[2 + k];
                    if (remapped[3].format == 2)
                        remapped[3].dimension = uint8_t((remapped[3].dimension & 0xF0) | 4);
                    std::memcpy(m_Layout.channels, remapped, sizeof(remapped));
                }
                // In older data the format numbers above 2 are one higher than now, so 4 becomes
                // 3. This must come before UpdateStreams, whose strides depend on the format
                // sizes.
                if (transfer.StoredVersionAtMost(2))
                    for (ChannelInfo& ch : m_Layout.channels)
                        if (ch.format > 2)
                            --ch.format;
            }
            UpdateStreams();
        }
        int32_t size = 0;
        if constexpr (TransferFunction::IsWriting())
        {
            // Without a buffer the stored size is 0, although the layout may describe vertices.
            size = m_Data != nullptr ? int32_t(m_DataSize) : 0;
            transfer.Transfer(size, "m_DataSize", kHideInEditorMask);
            if (size > 0)
                transfer.Write(m_Data, size_t(size));
            transfer.Align();
        }
        else
        {
            transfer.TransferTypelessDataSize(size, "m_DataSize", kHideInEditorMask);
            if constexpr (TransferFunction::IsReading())
            {
                Deallocate();
                const char* reason = nullptr;
                // No bytes at all is a layout whose bytes lie elsewhere (a stream file):
                // nothing here can be read past; the mesh decides whether that is allowed.
                if (size < 0 || !IsLayoutConsistent(size > 0 ? uint64_t(size) : m_DataSize, &reason))
                {
                    // A layout that disagrees with its bytes is dropped whole: no channel
                    // or count survives that could later index outside the buffer.
                    m_ReadError = reason != nullptr ? reason : "negative vertex data size";
                    // The bytes are still read, without a destination, so that the fields stored
                    // after them are found in the right place.
                    transfer.TransferTypelessDataBytes(size, nullptr);
                    Clear();
                    return;
                }
                // The check above has shown that a positive size equals m_DataSize, so the buffer
                // holds exactly what is read next.
                m_Data = size > 0 ? AllocateVertexData(m_DataSize) : nullptr;
                transfer.TransferTypelessDataBytes(size, m_Data);
                if constexpr (requires { transfer.StoredVersionAtMost(1); })
                {
                    // The first stored form kept tangents last: the data is laid out
                    // anew, tangents in their place.
                    if (m_Data != nullptr && transfer.StoredVersionAtMost(1) && HasChannel(kVertexChannelTangent))
                    {
                        VertexData rebuilt;
                        rebuilt.CopyFrom(m_Tag, *this, m_CurrentChannels, GetMemoryOrder(), GetChannelFormats());
                        Swap(rebuilt);
                    }
                }
            }
            else
                transfer.TransferTypelessDataBytes(size, nullptr);
        }
    }
}

// UpdateStreams brings the mask and sizes to zero to match the empty layout. m_ReadError is kept,
// so the reason for a failed read can still be asked for afterwards.
void VertexData::Clear()
{
    Deallocate();
    m_Layout = VertexLayout{};
    m_VertexCount = 0;
    UpdateStreams();
}


INSTANTIATE_OBJECT_TRANSFER(VertexData)
template void VertexData::Transfer<TypeTreeBuilder>(TypeTreeBuilder&);
template void VertexData::Transfer<SafeBinaryRead>(SafeBinaryRead&);
