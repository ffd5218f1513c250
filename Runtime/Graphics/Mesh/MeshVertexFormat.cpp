/*
 * Turns a mesh's channel placements and a shader's channel request into a device vertex
 * declaration, and supplies the default buffers for what the mesh lacks. The manager keeps one
 * MeshVertexFormat per distinct layout, and each format caches declarations by request class, so
 * similar requests share one. Declarations name streams by number, so the functions that append
 * default buffers must add them in the order in which the layout builders number them. Fixed
 * engine layouts register themselves during static initialisation and get their shared formats
 * only when ResolveStaticVertexFormats runs.
 */
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"

#include <algorithm>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Utilities/RuntimeStatic.h"

namespace
{
// The format codes written into ChannelInfo here, and the stream limit: extra streams must stay
// within numbers 0 to 7.
enum { kFormatFloat32 = 0, kFormatUNorm8 = 2, kFormatUInt8 = 6, kMaxDeclarationStreams = 8 };

// Created by the first GetMeshVertexFormatManager call, not during static initialisation.
RuntimeStatic<MeshVertexFormatManager> s_MeshVertexFormatManager(kMemDefault, 16, "Managers", "MeshVertexFormatManager");

// Holds plain pointers and does not own the formats. It has no constructor, which lets it be ready
// before other static objects run theirs.
struct StaticFormatList
{
    StaticVertexFormat* slots[StaticVertexFormat::kMaxStaticFormats];
    int count;
};
// Zero-initialised before any dynamic initialiser registers into it.
StaticFormatList s_StaticFormats;

bool IsTexCoord(int c)
{
    return c >= kVertexChannelTexCoord0 && c <= kVertexChannelTexCoord7;
}

// An empty mask gives 32, which compares higher than any real channel.
int LowestBit(uint32_t mask)
{
    for (int i = 0; i < 32; ++i)
        if ((mask >> i) & 1u)
            return i;
    return 32;
}
}

// Kind 1 packs a float normal at 0 and a float tangent at 12, 28 bytes in all. Kind 0 gives each
// channel four bytes within a 20-byte vertex; position, texture coordinates and blend indices
// share offset 0. The caller must set the stream.
ChannelInfo GetDefaultChannelInfo(int channel, int kind)
{
    ChannelInfo info;
    if (kind == 1 && channel == kVertexChannelNormal)
        return ChannelInfo{0, 0, kFormatFloat32, 3};
    if (kind == 1 && channel == kVertexChannelTangent)
        return ChannelInfo{0, 12, kFormatFloat32, 4};
    switch (channel)
    {
        case kVertexChannelNormal: info.offset = 8; break;
        case kVertexChannelTangent: info.offset = 12; break;
        case kVertexChannelColor: info.offset = 4; break;
        case kVertexChannelBlendWeights: info.offset = 16; break;
        default: info.offset = 0; break;
    }
    info.format = channel == kVertexChannelBlendIndices ? kFormatUInt8 : kFormatUNorm8;
    info.dimension = 4;
    return info;
}

int GetDefaultBufferKind(int channel, bool floatDefaults)
{
    return floatDefaults && (channel == kVertexChannelNormal || channel == kVertexChannelTangent) ? 1 : 0;
}

MeshVertexFormat::MeshVertexFormat(const VertexChannelsInfo& channels) : m_Channels(channels)
{
    uint32_t highestStream = 0;
    bool any = false;
    for (int c = 0; c < kVertexChannelCount; ++c)
    {
        if (!ChannelPresent(m_Channels.channels[c]))
            continue;
        m_ChannelMask |= 1u << c;
        highestStream = std::max<uint32_t>(highestStream, m_Channels.channels[c].stream);
        any = true;
    }
    // Counts up to the highest stream used, gaps included: channels in streams 0 and 2 give 3. A
    // layout without channels gives 0.
    m_StreamCount = any ? uint8_t(highestStream + 1) : 0;
}

// Packs a request into 4 bits: bit 0 for a missing normal, tangent or colour, bits 1-2 for how far
// the missing texture coordinates reach, bit 3 for skin channels requested. Request 0x53 on a
// layout with 0x11 misses 0x42, so bit 0 is set, the level is 2 and the class is 5.
uint32_t MeshVertexFormat::GetRequestClass(uint32_t requested, uint32_t available)
{
    const uint32_t missing = requested & ~available;
    uint32_t requestClass = (missing & kChannelMaskNormalTangentColor) ? 1u : 0u;
    const uint32_t missingUV = missing & kChannelMaskTexCoords;
    uint32_t level = 0;
    if (missingUV & 0xF00)
        level = 3;
    else if (missingUV & 0xC0)
        level = 2;
    else if (missingUV != 0)
        level = 1;
    requestClass |= level << 1;
    if (requested & kChannelMaskSkin)
        requestClass |= 8u;
    return requestClass;
}

// Widens a class back to a channel mask, so that all requests of the class can use the same
// declaration. Class 5 with 0x11 available gives 0x11 | 0xE | 0xF0 = 0xFF. Skin channels are
// dropped unless requested, even when the layout has them.
uint32_t MeshVertexFormat::GetRequestClassMask(uint32_t requestClass, uint32_t available)
{
    uint32_t mask = available;
    if (requestClass & 1u)
        mask |= kChannelMaskNormalTangentColor;
    static const uint32_t kUVFill[4] = {0, kChannelMaskTexCoord01, kChannelMaskTexCoord0123, kChannelMaskTexCoords};
    mask |= kUVFill[(requestClass >> 1) & 3u];
    if (requestClass & 8u)
        mask |= kChannelMaskSkin;
    else
        mask &= ~kChannelMaskSkin;
    return mask;
}

VertexChannelsInfo MeshVertexFormat::BuildDeclarationLayout(uint32_t mask, const MeshVertexFormat* additional) const
{
    VertexChannelsInfo extra{};
    uint32_t nextStream = m_StreamCount;
    if (additional != nullptr)
    {
        // Extra streams follow this format's; a channel pushed past the last stream is dropped.
        for (int c = 0; c < kVertexChannelCount; ++c)
        {
            const ChannelInfo& in = additional->m_Channels.channels[c];
            // With 2 own streams, the additional layout's stream 1 becomes stream 3.
            if (!ChannelPresent(in) || uint32_t(in.stream) + m_StreamCount >= kMaxDeclarationStreams)
                continue;
            extra.channels[c] = in;
            extra.channels[c].stream = uint8_t(in.stream + m_StreamCount);
        }
        nextStream = m_StreamCount + additional->m_StreamCount;
    }
    VertexChannelsInfo out{};
    const ChannelInfo* lastTexCoord = nullptr;
    int defaultStream = -1;
    // Stops after the highest channel in the mask.
    for (int c = 0; c < kVertexChannelCount && (1u << c) <= mask; ++c)
    {
        // The additional layout wins where both have the channel.
        const ChannelInfo& source = ChannelPresent(extra.channels[c]) ? extra.channels[c] : m_Channels.channels[c];
        const bool present = ChannelPresent(source);
        if (((mask >> c) & 1u) != 0)
        {
            if (present)
                out.channels[c] = source;
            else if (IsTexCoord(c) && lastTexCoord != nullptr)
                out.channels[c] = *lastTexCoord;
            else
            {
                // All defaults share one stream, numbered after the real ones, since they all read
                // buffer kind 0.
                if (defaultStream < 0)
                    defaultStream = int(nextStream);
                out.channels[c] = GetDefaultChannelInfo(c, 0);
                out.channels[c].stream = uint8_t(defaultStream);
            }
        }
        // Recorded even for a coordinate outside the mask, so a missing uv2 can read uv while uv
        // itself was not requested.
        if (present && IsTexCoord(c))
            lastTexCoord = &source;
    }
    return out;
}

VertexDeclaration* MeshVertexFormat::GetVertexDeclaration(GfxDevice& device, uint32_t requestedChannels,
    const MeshVertexFormat* additional)
{
    // The cache is keyed by request class alone and could not tell additional layouts apart, so
    // this path bypasses it and uses the exact request.
    if (additional != nullptr)
        return device.GetVertexDeclaration(BuildDeclarationLayout(requestedChannels, additional));
    const uint32_t requestClass = GetRequestClass(requestedChannels, m_ChannelMask);
    VertexDeclaration*& cached = m_Declarations[requestClass];
    // A null answer from the device is not remembered as a result; the next request asks again.
    if (cached == nullptr)
        cached = device.GetVertexDeclaration(BuildDeclarationLayout(GetRequestClassMask(requestClass, m_ChannelMask), nullptr));
    return cached;
}

// Only drops the pointers; the declarations are not destroyed here.
void MeshVertexFormat::ForgetDeclarations()
{
    for (VertexDeclaration*& d : m_Declarations)
        d = nullptr;
}

void ForgetMeshVertexDeclarations()
{
    // Without a manager there is nothing cached, and this must not create one.
    if (!s_MeshVertexFormatManager.IsInitialized())
        return;
    s_MeshVertexFormatManager->ForEachFormat([](MeshVertexFormat& format) { format.ForgetDeclarations(); });
}

// The map owns its formats, so every pointer handed out by GetMeshVertexFormat ends here.
MeshVertexFormatManager::~MeshVertexFormatManager()
{
    for (auto& entry : m_Formats)
        SEDGE_DELETE(entry.second, kMemGeometry);
}

// Layouts that compare equal get the same pointer.
MeshVertexFormat* MeshVertexFormatManager::GetMeshVertexFormat(const VertexChannelsInfo& channels)
{
    auto it = m_Formats.find(channels);
    if (it != m_Formats.end())
        return it->second;
    MeshVertexFormat* format = SEDGE_NEW_ALIGNED(MeshVertexFormat, kMemGeometry, 16)(channels);
    m_Formats.emplace(channels, format);
    return format;
}

MeshVertexFormatManager& GetMeshVertexFormatManager()
{
    if (!s_MeshVertexFormatManager.IsInitialized())
        s_MeshVertexFormatManager.Initialize();
    return *s_MeshVertexFormatManager;
}

// Unlike BuildDeclarationLayout, a missing texture coordinate reads a default buffer, never an
// earlier coordinate. Streams are numbered as kinds first occur: with only position present,
// request 0xF, float defaults and first stream 1, normal and tangent read stream 1 and colour
// reads stream 2.
VertexChannelsInfo BuildChannelsWithDefaults(const VertexChannelsInfo& channels, uint32_t requestedChannels,
    int firstDefaultStream, bool floatDefaults)
{
    VertexChannelsInfo out{};
    int streamOfKind[2] = {-1, -1};
    int nextStream = firstDefaultStream;
    for (int c = 0; c < kVertexChannelCount; ++c)
    {
        if (((requestedChannels >> c) & 1u) == 0)
            continue;
        if (ChannelPresent(channels.channels[c]))
        {
            out.channels[c] = channels.channels[c];
            continue;
        }
        const int kind = GetDefaultBufferKind(c, floatDefaults);
        if (streamOfKind[kind] < 0)
            streamOfKind[kind] = nextStream++;
        out.channels[c] = GetDefaultChannelInfo(c, kind);
        out.channels[c].stream = uint8_t(streamOfKind[kind]);
    }
    return out;
}

VertexDeclaration* BuildVertexDeclarationForChannels(const VertexChannelsInfo& channels, GfxDevice& device,
    uint32_t requestedChannels, int firstDefaultStream, bool floatDefaults)
{
    return device.GetVertexDeclaration(BuildChannelsWithDefaults(channels, requestedChannels, firstDefaultStream, floatDefaults));
}

bool NeedsDefaultVertexStream(uint32_t requested, uint32_t available)
{
    const uint32_t missing = requested & ~available;
    if (missing == 0)
        return false;
    if (missing & kChannelMaskNeedsDefaultStream)
        return true;
    // Only texture coordinates are missing from here on. With just channel 6 available, missing
    // channel 5 needs the default stream, while missing channel 7 reuses channel 6.
    const uint32_t availableUV = available & kChannelMaskTexCoords;
    if (available & (1u << kVertexChannelTexCoord0))
        return false;
    if (availableUV == 0)
        return true;
    // A missing coordinate reuses the one before it; the lowest has none.
    return LowestBit(missing & kChannelMaskTexCoords) < LowestBit(availableUV);
}

// Several missing coordinates are reported as the single TexCoord0 bit: request 0xF1 with 0x01
// available gives 0x10.
uint32_t GetMissingDefaultChannels(uint32_t requested, uint32_t available)
{
    const uint32_t missing = requested & ~available;
    uint32_t out = missing & kChannelMaskNormalTangentColor;
    if ((available & (1u << kVertexChannelTexCoord0)) == 0 && (missing & kChannelMaskTexCoords) != 0)
        out |= 1u << kVertexChannelTexCoord0;
    return out;
}

namespace
{
// Keeps buffers and strides in step. A null buffer or a full list leaves the streams unchanged.
void AppendStream(MeshBuffers& streams, GfxBuffer* buffer)
{
    if (buffer == nullptr || streams.vertexBufferCount >= Mesh::kMaxVertexBuffers)
        return;
    streams.vertexBuffers[streams.vertexBufferCount] = buffer;
    streams.strides[streams.vertexBufferCount] = buffer->desc.stride;
    ++streams.vertexBufferCount;
}
}

void AddDefaultVertexStream(GfxDevice& device, MeshBuffers& streams, uint32_t vertexCount, uint32_t requested,
    uint32_t available)
{
    if (NeedsDefaultVertexStream(requested, available))
        AppendStream(streams, device.GetDefaultVertexBuffer(0, vertexCount));
}

// Walks the channels in the same order as BuildChannelsWithDefaults, so the buffers land in the
// streams numbered there.
void AddDefaultVertexStreams(GfxDevice& device, MeshBuffers& streams, uint32_t vertexCount, uint32_t requested,
    uint32_t available, bool floatDefaults)
{
    const uint32_t missing = requested & ~available;
    bool added[2] = {false, false};
    for (int c = 0; c < kVertexChannelCount; ++c)
    {
        if (((missing >> c) & 1u) == 0)
            continue;
        const int kind = GetDefaultBufferKind(c, floatDefaults);
        if (added[kind])
            continue;
        added[kind] = true;
        AppendStream(streams, device.GetDefaultVertexBuffer(kind, vertexCount));
    }
}

// Stores only the mask; GetFormat stays null until the formats are resolved.
StaticVertexFormat::StaticVertexFormat(uint32_t channelMask) : m_ChannelMask(channelMask)
{
    Register();
}

// Keeps the exact placements given and derives the mask from them.
StaticVertexFormat::StaticVertexFormat(const VertexChannelsInfo& channels) : m_ExplicitChannels(true), m_Channels(channels)
{
    for (int c = 0; c < kVertexChannelCount; ++c)
        if (ChannelPresent(channels.channels[c]))
            m_ChannelMask |= 1u << c;
    Register();
}

// Stores the object's address, so it must stay alive and in place. Once the list is full, a format
// is not recorded and its GetFormat stays null.
void StaticVertexFormat::Register()
{
    if (s_StaticFormats.count < kMaxStaticFormats)
        s_StaticFormats.slots[s_StaticFormats.count++] = this;
}

void ResolveStaticVertexFormats()
{
    MeshVertexFormatManager& manager = GetMeshVertexFormatManager();
    for (int i = 0; i < s_StaticFormats.count; ++i)
    {
        StaticVertexFormat& f = *s_StaticFormats.slots[i];
        VertexChannelsInfo layout = f.m_Channels;
        // A format given as a mask has its placements computed now, all starting from stream 0.
        if (!f.m_ExplicitChannels)
        {
            layout = VertexChannelsInfo{};
            BuildPackedChannels(layout.channels, f.m_ChannelMask, 0);
        }
        f.m_Format = manager.GetMeshVertexFormat(layout);
    }
}

// Registrations stay, so the formats can be resolved again later.
void ClearStaticVertexFormats()
{
    for (int i = 0; i < s_StaticFormats.count; ++i)
        s_StaticFormats.slots[i]->m_Format = nullptr;
}

namespace
{
// Places one coordinate set, three floats in stream 0, and no position. It uses the explicit
// constructor to fix that placement instead of having it packed from a mask.
VertexChannelsInfo SkinTexCoord4Layout()
{
    VertexChannelsInfo layout{};
    layout.channels[kVertexChannelTexCoord0 + 4] = ChannelInfo{0, 0, kFormatFloat32, 3};
    return layout;
}
}

// Mask bits are channel numbers: 0x19 is bits 0, 3 and 4, which are position, colour and the first
// texture coordinate.
StaticVertexFormat g_VertexFormatPosColorUV0(0x19);
StaticVertexFormat g_VertexFormatPosUV0(0x11);
StaticVertexFormat g_VertexFormatPosNormalTangentColorUV0(0x1F);
StaticVertexFormat g_VertexFormatPosNormalTangentColorUV01(0x3F);
StaticVertexFormat g_VertexFormatSkinTexCoord4(SkinTexCoord4Layout());
