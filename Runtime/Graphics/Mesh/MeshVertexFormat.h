#pragma once
// Shared vertex layouts. Every mesh, sprite or dynamic geometry with the same 14
// channel placements points at one MeshVertexFormat, which keeps the device
// declarations built from it for each kind of shader request. A request for a
// channel the layout lacks is served by reusing an earlier texture coordinate or
// by one of the device's default-data vertex buffers.
#include <cstdint>
#include <map>

#include "Runtime/GfxDevice/VertexDeclaration.h"

class GfxDevice;
struct MeshBuffers;

enum : uint32_t
{
    kChannelMaskNormalTangentColor = 0xE,
    kChannelMaskTexCoords = 0xFF0,
    kChannelMaskTexCoord01 = 0x30,
    kChannelMaskTexCoord0123 = 0xF0,
    kChannelMaskSkin = 0x3000,
    kChannelMaskNeedsDefaultStream = 0x300F,
};

class MeshVertexFormat
{
public:
    enum { kRequestClassCount = 16 };
    explicit MeshVertexFormat(const VertexChannelsInfo& channels);

    // The declaration for the channels a shader asks for; with an additional
    // layout (extra vertex streams) it is built fresh and not kept.
    VertexDeclaration* GetVertexDeclaration(GfxDevice& device, uint32_t requestedChannels,
        const MeshVertexFormat* additional = nullptr);

    const VertexChannelsInfo& GetChannels() const { return m_Channels; }
    uint32_t GetChannelMask() const { return m_ChannelMask; }
    uint32_t GetStreamCount() const { return m_StreamCount; }

    // Requests that fill the same channels share one cached declaration.
    static uint32_t GetRequestClass(uint32_t requested, uint32_t available);
    static uint32_t GetRequestClassMask(uint32_t requestClass, uint32_t available);
    // The layout the device is asked for: `mask`'s channels from this format (or
    // the additional one), missing ones filled.
    VertexChannelsInfo BuildDeclarationLayout(uint32_t mask, const MeshVertexFormat* additional) const;
    // The cached declarations belong to a device that is going away.
    void ForgetDeclarations();

private:
    VertexChannelsInfo m_Channels;
    VertexDeclaration* m_Declarations[kRequestClassCount] = {};
    uint32_t m_ChannelMask = 0;
    uint8_t m_StreamCount = 0;
};

class MeshVertexFormatManager
{
public:
    MeshVertexFormatManager() = default;
    ~MeshVertexFormatManager();
    MeshVertexFormatManager(const MeshVertexFormatManager&) = delete;
    MeshVertexFormatManager& operator=(const MeshVertexFormatManager&) = delete;

    // Made on first request; lives until the manager goes.
    MeshVertexFormat* GetMeshVertexFormat(const VertexChannelsInfo& channels);
    size_t GetCount() const { return m_Formats.size(); }
    template<class F>
    void ForEachFormat(F f)
    {
        for (auto& entry : m_Formats)
            f(*entry.second);
    }

private:
    std::map<VertexChannelsInfo, MeshVertexFormat*, VertexChannelsInfoLess> m_Formats;
};

MeshVertexFormatManager& GetMeshVertexFormatManager();
// A device is going away: every format drops the declarations it cached (they
// are the device's), so that no later device is handed one.
void ForgetMeshVertexDeclarations();

// The description of a missing channel read from default buffer `kind` (0: 20-byte
// vertices of bytes, 1: 28-byte vertices with float normal and tangent).
ChannelInfo GetDefaultChannelInfo(int channel, int kind);
// Which default buffer a missing channel reads.
int GetDefaultBufferKind(int channel, bool floatDefaults);

// A declaration for a raw layout (sprite geometry): requested channels it lacks
// come from default streams numbered from `firstDefaultStream`.
VertexDeclaration* BuildVertexDeclarationForChannels(const VertexChannelsInfo& channels, GfxDevice& device,
    uint32_t requestedChannels, int firstDefaultStream, bool floatDefaults);
// The layout BuildVertexDeclarationForChannels asks the device for.
VertexChannelsInfo BuildChannelsWithDefaults(const VertexChannelsInfo& channels, uint32_t requestedChannels,
    int firstDefaultStream, bool floatDefaults);

bool NeedsDefaultVertexStream(uint32_t requested, uint32_t available);
// Missing Normal, Tangent, Color, plus TexCoord0 when it is absent and some
// texture coordinate is missing.
uint32_t GetMissingDefaultChannels(uint32_t requested, uint32_t available);
// Appends default buffer 0 to `streams` when the request needs it.
void AddDefaultVertexStream(GfxDevice& device, MeshBuffers& streams, uint32_t vertexCount, uint32_t requested,
    uint32_t available);
// Appends one default buffer per distinct buffer the missing channels read, in channel order.
void AddDefaultVertexStreams(GfxDevice& device, MeshBuffers& streams, uint32_t vertexCount, uint32_t requested,
    uint32_t available, bool floatDefaults);

// Fixed layouts engine code declares at static initialisation; their shared
// formats exist once graphics start.
class StaticVertexFormat
{
public:
    enum { kMaxStaticFormats = 20 };
    explicit StaticVertexFormat(uint32_t channelMask);
    explicit StaticVertexFormat(const VertexChannelsInfo& channels);
    StaticVertexFormat(const StaticVertexFormat&) = delete;
    StaticVertexFormat& operator=(const StaticVertexFormat&) = delete;

    MeshVertexFormat* GetFormat() const { return m_Format; }
    uint32_t GetChannelMask() const { return m_ChannelMask; }

private:
    friend void ResolveStaticVertexFormats();
    friend void ClearStaticVertexFormats();
    void Register();

    bool m_ExplicitChannels = false;
    uint32_t m_ChannelMask = 0;
    MeshVertexFormat* m_Format = nullptr;
    VertexChannelsInfo m_Channels{};
};

void ResolveStaticVertexFormats();
void ClearStaticVertexFormats();

// The engine's own fixed layouts.
extern StaticVertexFormat g_VertexFormatPosColorUV0;
extern StaticVertexFormat g_VertexFormatPosUV0;
extern StaticVertexFormat g_VertexFormatPosNormalTangentColorUV0;
extern StaticVertexFormat g_VertexFormatPosNormalTangentColorUV01;
extern StaticVertexFormat g_VertexFormatSkinTexCoord4;
