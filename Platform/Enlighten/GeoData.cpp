/*
 * Loads and saves the kit's precomputed objects and its RGBX texture through an IGeoStream. Each
 * object kind is described by a table of block slots, and the templates ReadObject, WriteObject
 * and ReleaseObject walk that table, so the public functions just supply a version, a header size
 * and a table. Objects and block bytes come from AllocateAligned and are freed with std::free,
 * which ties each Read or Create call to a later Release. The texture code stands apart: it parses
 * tagged chunks and keeps its texels in memory from the same allocator.
 */
#include "Platform/Enlighten/GeoData.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Geo
{
namespace
{
void* AllocateAligned(size_t size)
{
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
    // 17 becomes 32, while 272 stays 272.
    return std::aligned_alloc(16, (size + 15) & ~size_t(15));
}

// A length read from data fits what the stream still holds (when it can tell).
bool FitsStream(const IGeoStream& stream, int64_t length)
{
    // A negative remaining count means the stream can't tell, and then just the sign is checked.
    // With 60 bytes left a length of 100 is refused. Unsigned chunk lengths widen to int64_t
    // without turning negative.
    const int64_t remaining = stream.GetRemaining();
    return length >= 0 && (remaining < 0 || length <= remaining);
}

// False for a negative length, a length past the stream's end or a short read.
bool ReadBlock(IGeoStream& stream, GeoDataBlock& block, bool load)
{
    // The block must already be zeroed or hold an owned pointer, because its old data is freed
    // before anything is read.
    FreeDataBlock(block);
    uint16_t contentType = 0, variant = 0;
    int32_t length = 0;
    if (!stream.ReadValue(contentType) || !stream.ReadValue(variant) || !stream.ReadValue(length))
        return false;
    if (!FitsStream(stream, length))
        return false;
    // A deselected block is still stepped over, so the next slot starts at its own header. The
    // block stays zeroed, type and variant included, and writing the object back would store it as
    // empty.
    if (!load)
        return stream.SetPosition(stream.GetPosition() + length);
    block.contentType = contentType;
    block.variant = variant;
    if (length == 0)
        return true;
    void* data = AllocateAligned(size_t(length));
    if (data == nullptr)
        return false;
    // The bytes are attached to the block only after a full read, so a failed read leaves it with
    // null data and length 0.
    if (stream.Read(data, 1, size_t(length)) != size_t(length))
    {
        std::free(data);
        return false;
    }
    block.data = data;
    block.length = length;
    return true;
}

bool WriteBlock(IGeoStream& stream, const GeoDataBlock& block)
{
    // The stored length follows the pointer: a block with null data is written as length 0
    // whatever its length field says, so a reader doesn't expect bytes that were not written.
    const int32_t length = block.data != nullptr ? block.length : 0;
    if (!stream.WriteValue(block.contentType) || !stream.WriteValue(block.variant) || !stream.WriteValue(length))
        return false;
    return length == 0 || stream.Write(block.data, 1, size_t(length)) == size_t(length);
}

// Says where a block sits inside its object and which mask bits load it. A slot with a nonzero
// selector is read when it shares a bit with the caller's mask.
struct BlockSlot
{
    uint32_t selector;  // 0: always loaded
    size_t offset;
};

template<class T>
T* CreateObject()
{
    void* memory = AllocateAligned(sizeof(T));
    if (memory == nullptr)
        return nullptr;
    // Zeroing stands in for a constructor: null block pointers let FreeDataBlock and ReleaseObject
    // run on an object that was never filled. This needs T to be a plain struct for which all-zero
    // bytes are a valid state.
    std::memset(memory, 0, sizeof(T));
    return static_cast<T*>(memory);
}

template<class T>
GeoDataBlock& Slot(T& object, const BlockSlot& slot)
{
    // The offset counts bytes from the object's start and must be that of a GeoDataBlock member of
    // T, so a table may only be used with the type it was built from.
    return *reinterpret_cast<GeoDataBlock*>(reinterpret_cast<uint8_t*>(&object) + slot.offset);
}

template<class T, size_t N>
void ReleaseObject(T* object, const BlockSlot (&slots)[N])
{
    if (object == nullptr)
        return;
    for (const BlockSlot& slot : slots)
        FreeDataBlock(Slot(*object, slot));
    std::free(object);
}

// Reads magic, version, fixed header and then the blocks in table order. The caller owns the
// result and frees it with the matching Release. A wrong version returns null without a report,
// unlike a wrong magic or damaged data.
template<class T, size_t N>
T* ReadObject(IGeoStream& stream, uint32_t version, size_t headerSize, bool presetHeader, const BlockSlot (&slots)[N],
    uint32_t blockMask, const char* name)
{
    uint32_t magic = 0, storedVersion = 0;
    if (!stream.ReadValue(magic) || magic != kDataMagic)
    {
        ReportError("%s failed : invalid data format", name);
        return nullptr;
    }
    if (!stream.ReadValue(storedVersion) || storedVersion != version)
        return nullptr;
    T* object = CreateObject<T>();
    if (object == nullptr)
        return nullptr;
    if (presetHeader)
        std::memset(object, 0xFF, headerSize);
    // headerSize must equal the offset of the first block in T. The raw read would otherwise
    // overwrite block pointers or leave part of the header unread.
    bool intact = stream.Read(object, 1, headerSize) == headerSize;
    // Once a step fails, the remaining blocks are not read and keep their null pointers, so
    // ReleaseObject below can free a half-filled object.
    for (const BlockSlot& slot : slots)
        intact = intact && ReadBlock(stream, Slot(*object, slot), slot.selector == 0 || (blockMask & slot.selector) != 0);
    if (!intact || !stream.IsOk())
    {
        ReportError("%s failed : corrupt data", name);
        ReleaseObject(object, slots);
        return nullptr;
    }
    return object;
}

template<class T, size_t N>
bool WriteObject(IGeoStream& stream, const T& object, uint32_t version, size_t headerSize, const BlockSlot (&slots)[N])
{
    // The chained && fixes the order on the stream and stops at the first failed write. What was
    // already written stays there, so after false the output is incomplete.
    bool ok = stream.WriteValue(kDataMagic) && stream.WriteValue(version) &&
        stream.Write(&object, 1, headerSize) == headerSize;
    // Slot takes a non-const object, hence the cast; WriteBlock receives the block as const, so
    // the object isn't changed.
    for (const BlockSlot& slot : slots)
        ok = ok && WriteBlock(stream, Slot(const_cast<T&>(object), slot));
    return ok && stream.IsOk();
}

// The order of entries is the order of blocks in the stream, for reading and writing alike.
// Reordering a table changes the format even though the selectors stay the same.
const BlockSlot kInputWorkspaceSlots[] = {{0, offsetof(InputWorkspace, m_InputWorkspacePrecomp)},
    {2, offsetof(InputWorkspace, m_ProjectedPointData)}, {8, offsetof(InputWorkspace, m_Block8)},
    {16, offsetof(InputWorkspace, m_Block16)}};
// With kRadSystemCoreRuntimeMask, which is 4, m_RadiosityPrecomp loads because its selector is 0
// and m_Block4 because its bit matches; m_Block8 and m_Block1 are skipped.
const BlockSlot kRadSystemCoreSlots[] = {{0, offsetof(RadSystemCore, m_RadiosityPrecomp)},
    {8, offsetof(RadSystemCore, m_Block8)}, {4, offsetof(RadSystemCore, m_Block4)},
    {1, offsetof(RadSystemCore, m_Block1)}};
// No slot here has selector 0, so a mask of 0 yields the header with five empty blocks.
const BlockSlot kRadProbeSetCoreSlots[] = {{1, offsetof(RadProbeSetCore, m_ProbeSetPrecomp)},
    {8, offsetof(RadProbeSetCore, m_EntireProbeSetPrecomp)}, {2, offsetof(RadProbeSetCore, m_InterpolationData)},
    {4, offsetof(RadProbeSetCore, m_Block4)}, {16, offsetof(RadProbeSetCore, m_ProbeSetDebugData)}};
const BlockSlot kClusterAlbedoSlots[] = {{0, offsetof(ClusterAlbedoWorkspaceMaterialData, m_ClusterMaterials)},
    {0, offsetof(ClusterAlbedoWorkspaceMaterialData, m_MaterialGuids)}};
}

// Resetting the whole block after the free makes a second call harmless, since free accepts null.
void FreeDataBlock(GeoDataBlock& block)
{
    std::free(block.data);
    block = GeoDataBlock {};
}

// The old bytes are freed first, so data must not point into the block itself. A negative length
// fails and leaves the block empty; length 0 succeeds with null data but keeps the type and
// variant.
bool AssignDataBlock(GeoDataBlock& block, const void* data, int32_t length, uint16_t contentType, uint16_t variant)
{
    FreeDataBlock(block);
    if (length < 0)
        return false;
    block.contentType = contentType;
    block.variant = variant;
    if (length == 0)
        return true;
    block.data = AllocateAligned(size_t(length));
    if (block.data == nullptr)
        return false;
    std::memcpy(block.data, data, size_t(length));
    block.length = length;
    return true;
}

InputWorkspace* ReadInputWorkspace(IGeoStream& stream, uint32_t blockMask)
{
    return ReadObject<InputWorkspace>(stream, kInputWorkspaceVersion, 16, true, kInputWorkspaceSlots, blockMask,
        "ReadInputWorkspace");
}

RadSystemCore* ReadRadSystemCore(IGeoStream& stream, uint32_t blockMask)
{
    return ReadObject<RadSystemCore>(stream, kRadSystemCoreVersion, 48, false, kRadSystemCoreSlots, blockMask,
        "ReadRadSystemCore");
}

RadProbeSetCore* ReadRadProbeSetCore(IGeoStream& stream, uint32_t blockMask)
{
    return ReadObject<RadProbeSetCore>(stream, kRadProbeSetCoreVersion, 192, false, kRadProbeSetCoreSlots, blockMask,
        "ReadRadProbeSetCore");
}

ClusterAlbedoWorkspaceMaterialData* ReadClusterAlbedoWorkspaceMaterialData(IGeoStream& stream)
{
    // Checked like the other kinds: a truncated file is refused, not returned half read.
    return ReadObject<ClusterAlbedoWorkspaceMaterialData>(stream, kClusterAlbedoVersion, 16, true, kClusterAlbedoSlots,
        kReadAllBlocks, "ReadClusterAlbedoWorkspaceMaterialData");
}

// This format has no magic or version, so the length check is the one test of the input before
// allocation. The result's content type and variant stay 0, as the stream doesn't carry them.
GeoDataBlock* ReadVisibilityData(IGeoStream& stream)
{
    int32_t length = 0;
    if (!stream.ReadValue(length) || !FitsStream(stream, length))
        return nullptr;
    GeoDataBlock* block = CreateVisibilityData();
    if (block == nullptr)
        return nullptr;
    if (length > 0)
    {
        block->data = AllocateAligned(size_t(length));
        block->length = length;
        // The block already owns its buffer at this point, so Release frees both on failure; with
        // a null buffer it frees just the block.
        if (block->data == nullptr || stream.Read(block->data, 1, size_t(length)) != size_t(length) || !stream.IsOk())
        {
            Release(block);
            return nullptr;
        }
    }
    return block;
}

bool WriteInputWorkspace(IGeoStream& stream, const InputWorkspace& object)
{
    return WriteObject(stream, object, kInputWorkspaceVersion, 16, kInputWorkspaceSlots);
}

bool WriteRadSystemCore(IGeoStream& stream, const RadSystemCore& object)
{
    return WriteObject(stream, object, kRadSystemCoreVersion, 48, kRadSystemCoreSlots);
}

bool WriteRadProbeSetCore(IGeoStream& stream, const RadProbeSetCore& object)
{
    return WriteObject(stream, object, kRadProbeSetCoreVersion, 192, kRadProbeSetCoreSlots);
}

bool WriteClusterAlbedoWorkspaceMaterialData(IGeoStream& stream, const ClusterAlbedoWorkspaceMaterialData& object)
{
    return WriteObject(stream, object, kClusterAlbedoVersion, 16, kClusterAlbedoSlots);
}

bool WriteVisibilityData(IGeoStream& stream, const GeoDataBlock& block)
{
    const int32_t length = block.data != nullptr ? block.length : 0;
    return stream.WriteValue(length) && (length == 0 || stream.Write(block.data, 1, size_t(length)) == size_t(length));
}

// These allocate as the readers do, so the same Release overloads apply. They return null when
// memory runs out.
InputWorkspace* CreateInputWorkspace() { return CreateObject<InputWorkspace>(); }
RadSystemCore* CreateRadSystemCore() { return CreateObject<RadSystemCore>(); }
RadProbeSetCore* CreateRadProbeSetCore() { return CreateObject<RadProbeSetCore>(); }
ClusterAlbedoWorkspaceMaterialData* CreateClusterAlbedoWorkspaceMaterialData()
{
    return CreateObject<ClusterAlbedoWorkspaceMaterialData>();
}
GeoDataBlock* CreateVisibilityData() { return CreateObject<GeoDataBlock>(); }

void Release(InputWorkspace* object) { ReleaseObject(object, kInputWorkspaceSlots); }
void Release(RadSystemCore* object) { ReleaseObject(object, kRadSystemCoreSlots); }
void Release(RadProbeSetCore* object) { ReleaseObject(object, kRadProbeSetCoreSlots); }
void Release(ClusterAlbedoWorkspaceMaterialData* object) { ReleaseObject(object, kClusterAlbedoSlots); }
// Frees the block structure as well as its bytes, so it is for blocks from CreateVisibilityData or
// ReadVisibilityData. A block embedded in an object needs FreeDataBlock instead.
void Release(GeoDataBlock* block)
{
    if (block == nullptr)
        return;
    FreeDataBlock(*block);
    std::free(block);
}

// ---- RGBX texture -----------------------------------------------------------

namespace
{
// Copies the four letters as they lie in memory and leaves out the terminator. Ids are compared
// and written in this form, and copying one back into four chars restores the letters.
uint32_t ChunkId(const char (&id)[5])
{
    uint32_t value;
    std::memcpy(&value, id, 4);
    return value;
}

bool ReadChunkHeader(IGeoStream& stream, uint32_t& id, uint32_t& length)
{
    return stream.ReadValue(id) && stream.ReadValue(length);
}
}

GeoRGBXTexture::~GeoRGBXTexture()
{
    Free();
}

void GeoRGBXTexture::Free()
{
    std::free(m_Texels);
    m_Texels = nullptr;
    m_Width = m_Height = 0;
}

// The old image is dropped first, so a failed call leaves an empty texture. A zero side succeeds
// with null texels and keeps the sizes: 0 x 5 reports a height of 5.
bool GeoRGBXTexture::Create(int32_t width, int32_t height)
{
    Free();
    if (width < 0 || height < 0)
        return false;
    const size_t count = size_t(width) * size_t(height);
    if (count != 0)
    {
        m_Texels = static_cast<uint32_t*>(AllocateAligned(count * 4));
        if (m_Texels == nullptr)
            return false;
        std::memset(m_Texels, 0, count * 4);
    }
    m_Width = width;
    m_Height = height;
    return true;
}

// Walks the chunks up to the end of the form, skipping ids other than BODY. A later BODY replaces
// an earlier one, as Create frees the old texels.
bool GeoRGBXTexture::Read(IGeoStream& stream)
{
    uint32_t id = 0, length = 0, formType = 0;
    if (!ReadChunkHeader(stream, id, length) || id != ChunkId("FORM") || !FitsStream(stream, length))
        return false;
    const int64_t formEnd = stream.GetPosition() + int64_t(length);
    if (!stream.ReadValue(formType))
        return false;
    if (formType != ChunkId("RTEX"))
    {
        ReportError("Stream is not a GeoRGBXTexture object");
        return false;
    }
    // VERS must come first; its content is skipped unread, so the version number doesn't affect
    // parsing.
    if (!ReadChunkHeader(stream, id, length) || id != ChunkId("VERS") || !FitsStream(stream, length) ||
        !stream.SetPosition(stream.GetPosition() + int64_t(length)))
        return false;
    bool haveBody = false;  // a form without a body is an empty texture
    while (stream.GetPosition() < formEnd)
    {
        if (!ReadChunkHeader(stream, id, length) || !FitsStream(stream, length))
            return false;
        const int64_t chunkEnd = stream.GetPosition() + int64_t(length);
        if (id != ChunkId("BODY"))
        {
            char name[4];
            std::memcpy(name, &id, 4);
            ReportError("Unknown block : %c%c%c%c\n", name[0], name[1], name[2], name[3]);
            if (!stream.SetPosition(chunkEnd))
                return false;
            continue;
        }
        int32_t width = 0, height = 0;
        uint32_t extra[2];
        if (!stream.ReadValue(width) || !stream.ReadValue(height) || stream.Read(extra, 4, 2) != 2)
            return false;
        // The texels must lie inside the chunk before anything is allocated.
        // Compared as texels: the count of two large sides times 4 overflows.
        const int64_t count = int64_t(width) * int64_t(height);
        // The signs are tested separately because two negative sides give a positive count. For a
        // 2 x 2 image with a 32-byte body, 16 bytes remain after the four words, which is room for
        // exactly 4 texels.
        if (width < 0 || height < 0 || count > (chunkEnd - stream.GetPosition()) / 4 || !Create(width, height))
            return false;
        m_Extra[0] = extra[0];
        m_Extra[1] = extra[1];
        if (count != 0 && stream.Read(m_Texels, 4, size_t(count)) != size_t(count))
        {
            Free();
            return false;
        }
        haveBody = true;
        // Jumps to the chunk's declared end, so bytes after the texels are ignored and the next
        // header is found.
        if (!stream.SetPosition(chunkEnd))
            return false;
    }
    (void)haveBody;
    return stream.IsOk();
}

bool GeoRGBXTexture::Write(IGeoStream& stream) const
{
    const uint32_t count = uint32_t(m_Width) * uint32_t(m_Height);
    const uint32_t version = 1;
    const uint32_t bodyLength = 16 + count * 4;
    // Counts what follows the form's own header: form type 4, VERS header 8, version 4, BODY
    // header 8, then the body. A 2 x 2 texture has a body of 16 + 16 = 32 and a form length of 56.
    const uint32_t formLength = 4 + 8 + 4 + 8 + bodyLength;
    bool ok = stream.WriteValue(ChunkId("FORM")) && stream.WriteValue(formLength) && stream.WriteValue(ChunkId("RTEX")) &&
        stream.WriteValue(ChunkId("VERS")) && stream.WriteValue(uint32_t(4)) && stream.WriteValue(version) &&
        stream.WriteValue(ChunkId("BODY")) && stream.WriteValue(bodyLength) && stream.WriteValue(m_Width) &&
        stream.WriteValue(m_Height) && stream.Write(m_Extra, 4, 2) == 2;
    return ok && (count == 0 || stream.Write(m_Texels, 4, count) == count) && stream.IsOk();
}
}
