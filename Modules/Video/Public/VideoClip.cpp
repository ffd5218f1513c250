/*
 * Serializes a video clip's description and turns its stored data into usable form: the still
 * picture into RGBA pixels, and the external resource into a byte buffer. Both readers check the
 * stored sizes first and hand back an empty result when these do not fit. An atomic counter,
 * raised in the constructor and lowered in the destructor, tells how many clips exist.
 */
#include "Modules/Video/Public/VideoClip.h"

#include <atomic>

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/VirtualFileSystem/FileAccessor.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

namespace
{
std::atomic<int32_t> s_LiveClips { 0 };
}

VideoClip::VideoClip(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) { ++s_LiveClips; }
VideoClip::~VideoClip() { --s_LiveClips; }

int32_t VideoClip::GetLiveCount() { return s_LiveClips.load(); }

// The order of the calls is the order of the data, so a transfer that goes by position breaks when
// a field is moved or inserted. The Align calls belong to that layout too.
template<class TransferFunction>
void VideoClip::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return; // the clip holds no reference
    else
    {
        transfer.Transfer(m_OriginalPath, "m_OriginalPath");
        transfer.Align();
        transfer.Transfer(m_ProxyWidth, "m_ProxyWidth");
        transfer.Transfer(m_ProxyHeight, "m_ProxyHeight");
        // The names in the data are "Width" and "Height", without the members' prefix.
        transfer.Transfer(m_Width, "Width");
        transfer.Transfer(m_Height, "Height");
        transfer.Transfer(m_PixelAspecRatioNum, "m_PixelAspecRatioNum");
        transfer.Transfer(m_PixelAspecRatioDen, "m_PixelAspecRatioDen");
        transfer.Transfer(m_FrameRate, "m_FrameRate");
        transfer.Transfer(m_FrameCount, "m_FrameCount");
        transfer.Transfer(m_Format, "m_Format");
        transfer.Transfer(m_AudioChannelCount, "m_AudioChannelCount");
        transfer.Align();
        transfer.Transfer(m_AudioSampleRate, "m_AudioSampleRate");
        transfer.Align();
        transfer.Transfer(m_ExternalResources, "m_ExternalResources");
        transfer.Transfer(m_HasSplitAlpha, "m_HasSplitAlpha");
        transfer.Transfer(m_sRGB, "m_sRGB");
        transfer.Align();
        transfer.Transfer(m_ProxyPicture, "m_ProxyPicture");
        transfer.Align();
    }
}

std::vector<ColorRGBA32> VideoClip::GetStillPicture() const
{
    std::vector<ColorRGBA32> pixels;
    // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits. A 2 x 2 picture gives 4
    // pixels and must have exactly 12 bytes.
    const uint64_t count = uint64_t(m_ProxyWidth) * uint64_t(m_ProxyHeight);
    if (count == 0 || m_ProxyPicture.size() != count * 3)
        return pixels;
    pixels.resize(size_t(count));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = ColorRGBA32(m_ProxyPicture[i * 3], m_ProxyPicture[i * 3 + 1], m_ProxyPicture[i * 3 + 2], 255);
    return pixels;
}

bool VideoClip::ReadEncodedData(std::vector<uint8_t>& out) const
{
    out.clear();
    const StreamedResource& resource = m_ExternalResources;
    // Bounds the allocation below: a size of exactly 256 MiB still passes, one byte more is
    // refused before the file is opened.
    if (resource.m_Source.empty() || resource.m_Size == 0 || resource.m_Size > (256u << 20))
        return false;
    // A built clip names its bank relative to the data folder, the engine's current folder.
    VirtualFileSystem* fileSystem = VirtualFileSystemInstance();
    const core::string path = fileSystem != nullptr ? fileSystem->MakeAbsolutePath(resource.m_Source.c_str()) : resource.m_Source;
    FileAccessor file;
    if (!file.Open(path.c_str(), kReadPermission))
        return false;
    out.resize(size_t(resource.m_Size));
    uint64_t read = 0;
    // A read that succeeds but brings fewer bytes counts as a failure, so `out` holds either the
    // whole resource or nothing.
    const bool ok = file.ReadAt(resource.m_Offset, resource.m_Size, out.data(), read) && read == resource.m_Size;
    file.Close();
    if (!ok)
        out.clear();
    return ok;
}

IMPLEMENT_OBJECT_CLASS(VideoClip, kClassVideoClip)
IMPLEMENT_OBJECT_SERIALIZE(VideoClip)
