// Video records of scene sources: a WebM/VP8 clip's bytes packed into the scene's
// resource file, and its first frame kept in the clip as its still picture.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "Modules/Video/Public/Media/VP8/WebMVP8Media.h"
#include "Modules/Video/Public/VideoClip.h"
#include "Tools/DataBuilder/DataBuilder.h"

// Decodes the first frame of the WebM file named by the record, fills the clip from it and appends
// the file's bytes unchanged to the bank. The clip and the bank are written only once the file has
// opened and given a picture, so a rejected record leaves both as they were. Each call adds to the
// end of the bank it is given, and the clip keeps the offset and size of its own bytes.
bool DataBuilder::LoadVideoClipSource(const TextRecord& r, VideoClip& clip, std::vector<uint8_t>& bank, const std::string& bankName)
{
    if (!CheckFields(r, {"source"}))
        return false;
    const std::string* source = r.Find("source");
    if (source == nullptr)
        return Fail(r.line, "VideoClip needs source=<WebM file with a VP8 track>");
    const std::string path = (std::filesystem::path(m_SourceFolder) / *source).string();
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file that could not be opened has failbit set without eofbit and stops here.
    if (!file.good() && !file.eof())
        return Fail(r.line, "cannot read " + path);
    WebMVP8Media media;
    std::string error;
    std::vector<ColorRGBA32> still;
    // The order matters: Open comes before DecodeNext, and the first DecodeNext gives the still.
    if (!media.Open(bytes, error) || !media.DecodeNext(still, error) || still.empty())
        return Fail(r.line, path + ": " + (error.empty() ? std::string("no picture") : error));

    clip.m_OriginalPath = source->c_str();
    clip.m_Width = clip.m_ProxyWidth = media.GetWidth();
    clip.m_Height = clip.m_ProxyHeight = media.GetHeight();
    clip.m_FrameCount = media.GetFrameCount();
    const double seconds = double(media.GetDurationNanoseconds()) / 1e9;
    // An average over the whole clip: 300 frames in 10 seconds give 30. A zero duration gives 0
    // instead of a division by zero.
    clip.m_FrameRate = seconds > 0.0 ? double(clip.m_FrameCount) / seconds : 0.0;
    clip.m_ProxyPicture.resize(still.size() * 3);
    // Alpha is dropped, so pixel 2 fills bytes 6 to 8.
    for (size_t i = 0; i < still.size(); ++i)
    {
        clip.m_ProxyPicture[i * 3] = still[i].r;
        clip.m_ProxyPicture[i * 3 + 1] = still[i].g;
        clip.m_ProxyPicture[i * 3 + 2] = still[i].b;
    }
    // Rounds up to a multiple of 16: 35 becomes 48, while 32 stays. The resize fills the gap with
    // zeros.
    const uint64_t offset = (bank.size() + 15) / 16 * 16;
    bank.resize(offset);
    bank.insert(bank.end(), bytes.begin(), bytes.end());
    clip.m_ExternalResources.m_Source = bankName.c_str();
    clip.m_ExternalResources.m_Offset = offset;
    clip.m_ExternalResources.m_Size = bytes.size();
    return true;
}
