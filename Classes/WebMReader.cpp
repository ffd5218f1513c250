/*
 * Reads the structure of a WebM file into a table of tracks and frames, without keeping the
 * compressed frame data. ReadWebM feeds a byte source through SourceReader to the libwebm parser,
 * which reports each element to ContentsCallback. The callback notes where frames and alpha
 * additions lie and when they are shown, so their bytes can be read from the source later. Its
 * block state links the calls: a block's begin sets the time, track and key flag that OnFrame then
 * uses, and the end of a block group corrects the frames added since the group began. Once parsing
 * ends, ReadWebM picks the video track, checks it and works out the duration.
 */
#include "Classes/WebMReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <webm/callback.h>
#include <webm/reader.h>
#include <webm/status.h>
#include <webm/webm_parser.h>

namespace
{
// Reads from an open file descriptor, which it owns and closes. The size is the one taken when the
// file was opened.
class FileSource : public WebMSource
{
public:
    FileSource(int fd, uint64_t size) : m_Fd(fd), m_Size(size) {}
    ~FileSource() override { ::close(m_Fd); }
    uint64_t Size() const override { return m_Size; }
    bool Read(uint64_t offset, uint32_t size, std::vector<uint8_t>& out) override
    {
        // Written as a subtraction so that a huge offset cannot wrap around. With a size of 100, a
        // read of 20 bytes at 90 is refused because 20 > 100 - 90.
        if (offset > m_Size || size > m_Size - offset)
            return false;
        out.resize(size);
        size_t done = 0;
        while (done < size)
        {
            // pread takes its own offset and leaves the descriptor's position alone, so reads do
            // not depend on their order. It may return fewer bytes than asked, hence the loop.
            const ssize_t n = ::pread(m_Fd, out.data() + done, size - done, off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            // Zero bytes here means the file has become shorter since its size was taken.
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }

private:
    int m_Fd;
    uint64_t m_Size;
};

class MemorySource : public WebMSource
{
public:
    explicit MemorySource(std::shared_ptr<const std::vector<uint8_t>> bytes) : m_Bytes(std::move(bytes)) {}
    uint64_t Size() const override { return m_Bytes->size(); }
    bool Read(uint64_t offset, uint32_t size, std::vector<uint8_t>& out) override
    {
        if (offset > m_Bytes->size() || size > m_Bytes->size() - offset)
            return false;
        out.assign(m_Bytes->begin() + ptrdiff_t(offset), m_Bytes->begin() + ptrdiff_t(offset + size));
        return true;
    }

private:
    // Shared and const, so several holders can use one copy of the bytes.
    std::shared_ptr<const std::vector<uint8_t>> m_Bytes;
};

// The parser's view of a source: sequential reads in bounded chunks.
class SourceReader : public webm::Reader
{
public:
    // Keeps a reference, so the source must outlive the reader.
    explicit SourceReader(WebMSource& source) : m_Source(source) {}

    webm::Status Read(std::size_t count, std::uint8_t* buffer, std::uint64_t* done) override
    {
        // Read and Skip never move the position past the size, so this cannot wrap while the size
        // stays the same.
        const uint64_t left = m_Source.Size() - m_Position;
        // A request for 3 MiB yields 1 MiB and a partial status, and the parser asks again for the
        // rest. This also bounds the scratch buffer, whatever length the file claims.
        const uint32_t take = uint32_t(std::min<uint64_t>(std::min<uint64_t>(count, left), kChunk));
        *done = 0;
        if (take == 0)
            return webm::Status(webm::Status::kEndOfFile);
        if (!m_Source.Read(m_Position, take, m_Scratch))
            return webm::Status(webm::Status::kEndOfFile);
        std::memcpy(buffer, m_Scratch.data(), take);
        m_Position += take;
        *done = take;
        return webm::Status(take == count ? webm::Status::kOkCompleted : webm::Status::kOkPartial);
    }

    // Moves the position without reading, which makes passing over frame data cheap.
    webm::Status Skip(std::uint64_t count, std::uint64_t* done) override
    {
        const uint64_t take = std::min<uint64_t>(count, m_Source.Size() - m_Position);
        *done = take;
        if (take == 0)
            return webm::Status(webm::Status::kEndOfFile);
        m_Position += take;
        return webm::Status(take == count ? webm::Status::kOkCompleted : webm::Status::kOkPartial);
    }

    std::uint64_t Position() const override { return m_Position; }

private:
    static constexpr uint64_t kChunk = 1u << 20;
    WebMSource& m_Source;
    uint64_t m_Position = 0;
    std::vector<uint8_t> m_Scratch;
};

// Collects the contents as the parser walks the file. It writes straight into the caller's
// WebMContents, so a parse that fails midway leaves partial results there.
class ContentsCallback : public webm::Callback
{
public:
    ContentsCallback(WebMContents& out, uint64_t sourceSize) : m_Out(out), m_SourceSize(sourceSize) {}

    std::string error;
    // Nanoseconds per tick; this default makes a tick one millisecond.
    uint64_t timecodeScale = 1000000;
    // In ticks, not nanoseconds; a negative value means the file gave no duration.
    double durationTicks = -1.0;

    webm::Status OnElementBegin(const webm::ElementMetadata& metadata, webm::Action* action) override
    {
        // An element longer than what is left of the file is damage: refuse it
        // before the parser sizes anything by it.
        if (metadata.size != webm::kUnknownElementSize && metadata.position != webm::kUnknownElementPosition)
        {
            const uint64_t start = metadata.position + metadata.header_size;
            if (start > m_SourceSize || metadata.size > m_SourceSize - start)
                return Fail("an element runs past the end of the file");
        }
        switch (metadata.id)
        {
            case webm::Id::kBlockMore:
                // One entry for every BlockMore, even if its data never gets a place, so that
                // indexes match the group's own list in OnBlockGroupEnd.
                m_Additions.push_back({});
                break;
            case webm::Id::kBlockAdditional:
                // Where the addition's bytes lie: frames are read from the source when decoded.
                if (!m_Additions.empty() && metadata.position != webm::kUnknownElementPosition &&
                    metadata.size != webm::kUnknownElementSize)
                {
                    // The position is that of the element's header, so the data starts header_size
                    // bytes later.
                    m_Additions.back().offset = metadata.position + metadata.header_size;
                    m_Additions.back().size = metadata.size;
                    m_Additions.back().placed = true;
                }
                break;
            default:
                break;
        }
        switch (metadata.id)
        {
            // Nothing here uses the seek tables, chapters or tags: frames are found by walking the
            // clusters.
            case webm::Id::kCues:
            case webm::Id::kChapters:
            case webm::Id::kTags:
            case webm::Id::kSeekHead:
                *action = webm::Action::kSkip;
                break;
            default:
                *action = webm::Action::kRead;
                break;
        }
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnInfo(const webm::ElementMetadata&, const webm::Info& info) override
    {
        timecodeScale = info.timecode_scale.value();
        // Zero must be refused because BlockBegin divides by the scale. The upper bound is one
        // second per tick.
        if (timecodeScale == 0 || timecodeScale > 1000000000ull)
            return Fail("the timecode scale is out of range");
        if (info.duration.is_present())
        {
            const double d = info.duration.value();
            // NaN, infinite and negative durations stop the parse, so the negative marker keeps
            // its meaning.
            if (!std::isfinite(d) || d < 0.0)
                return Fail("the duration is not a time");
            durationTicks = d;
        }
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnTrackEntry(const webm::ElementMetadata&, const webm::TrackEntry& entry) override
    {
        if (m_Out.tracks.size() >= 64)
            return Fail("too many tracks");
        WebMTrack track;
        track.number = entry.track_number.value();
        track.type = int32_t(entry.track_type.value());
        track.codec = entry.codec_id.value().substr(0, 32);
        if (entry.video.is_present())
        {
            const uint64_t w = entry.video.value().pixel_width.value();
            const uint64_t h = entry.video.value().pixel_height.value();
            // Clamped to one above the limit rather than to the limit: the value fits 32 bits, yet
            // ReadWebM can still tell that the video is too large.
            track.width = uint32_t(std::min<uint64_t>(w, kMaxVideoSide + 1));
            track.height = uint32_t(std::min<uint64_t>(h, kMaxVideoSide + 1));
            const webm::Video& video = entry.video.value();
            // Without a display size the coded size stands in. It is capped at the limit itself,
            // as ReadWebM does not check it afterwards.
            track.displayWidth = video.display_width.is_present() ? uint32_t(std::min<uint64_t>(video.display_width.value(), kMaxVideoSide)) : track.width;
            track.displayHeight = video.display_height.is_present() ? uint32_t(std::min<uint64_t>(video.display_height.value(), kMaxVideoSide)) : track.height;
            track.alpha = video.alpha_mode.value() != 0;
            const double rate = video.frame_rate.value();
            // An implausible rate, NaN included, becomes 0 instead of failing the file.
            track.frameRate = rate > 0.0 && rate < 1.0e6 ? rate : 0.0;
        }
        if (entry.audio.is_present())
        {
            track.channels = uint32_t(std::min<uint64_t>(entry.audio.value().channels.value(), 255));
            const double rate = entry.audio.value().sampling_frequency.value();
            track.sampleRate = rate > 0.0 && rate < 1.0e7 ? rate : 0.0;
        }
        track.defaultDuration = entry.default_duration.value();
        track.language = entry.language.value().substr(0, 16);
        // Codec names and languages are cut to length, but cut codec data would be useless, so an
        // oversized block fails the file.
        if (entry.codec_private.value().size() > kMaxWebMCodecPrivate)
            return Fail("a track's codec data is too large");
        track.codecPrivate = entry.codec_private.value();
        m_Out.tracks.push_back(track);
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnClusterBegin(const webm::ElementMetadata&, const webm::Cluster& cluster, webm::Action* action) override
    {
        // Block times are offsets from this one, so it has to be stored before the cluster's
        // blocks arrive.
        m_ClusterTime = cluster.timecode.value();
        *action = webm::Action::kRead;
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnSimpleBlockBegin(const webm::ElementMetadata&, const webm::SimpleBlock& block, webm::Action* action) override
    {
        // A simple block carries its own key flag, so nothing needs correcting later.
        return BlockBegin(block, block.is_key_frame, action);
    }

    webm::Status OnBlockBegin(const webm::ElementMetadata&, const webm::Block& block, webm::Action* action) override
    {
        // A block in a group is a key frame unless it references another; the
        // references come after it, so the group's end settles it.
        return BlockBegin(block, true, action);
    }

    // Finishes a group once its references and additions are known. It changes the video frames
    // from m_GroupFirstFrame on; for an audio group that range is empty and the loops do nothing.
    webm::Status OnBlockGroupEnd(const webm::ElementMetadata&, const webm::BlockGroup& group) override
    {
        if (!group.references.empty())
            for (size_t i = m_GroupFirstFrame; i < m_Out.videoFrames.size(); ++i)
                m_Out.videoFrames[i].key = false;
        // The alpha picture is the group's first addition with BlockAddID 1; other
        // additions are left alone.
        const std::vector<webm::Element<webm::BlockMore>>& mores = group.additions.value().block_mores;
        // The shorter length bounds the index into both lists.
        const size_t count = std::min(mores.size(), m_Additions.size());
        for (size_t m = 0; m < count; ++m)
        {
            if (mores[m].value().id.value() != 1)
                continue;
            const std::vector<uint8_t>& data = mores[m].value().data.value();
            if (data.empty())
                break;
            const Addition& where = m_Additions[m];
            // Every addition was checked to lie in the file when it began; one whose
            // place and bytes disagree is not trusted.
            if (!where.placed || where.size != data.size())
                return Fail("a block's addition is damaged");
            if (data.size() > kMaxWebMFrameSize)
                return Fail("a block's addition is too large");
            // If the block held several frames, all of them get the same alpha location.
            for (size_t i = m_GroupFirstFrame; i < m_Out.videoFrames.size(); ++i)
            {
                m_Out.videoFrames[i].alphaOffset = where.offset;
                m_Out.videoFrames[i].alphaSize = uint32_t(data.size());
                // A VP8 frame tag's lowest bit is 0 on a key frame.
                m_Out.videoFrames[i].alphaKey = (data[0] & 1) == 0;
            }
            break;
        }
        m_Additions.clear();
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnBlockGroupBegin(const webm::ElementMetadata&, webm::Action* action) override
    {
        // Frames added from this index on belong to the new group. Leftover additions are dropped
        // so they cannot shift the indexes.
        m_GroupFirstFrame = m_Out.videoFrames.size();
        m_Additions.clear();
        *action = webm::Action::kRead;
        return webm::Status(webm::Status::kOkCompleted);
    }

    // Records the place of one frame and skips its bytes. A bad video frame fails the file, while
    // an audio frame with a bad size or place is passed over. Frames of a track that BlockBegin
    // did not select are skipped too.
    webm::Status OnFrame(const webm::FrameMetadata& metadata, webm::Reader* reader, std::uint64_t* remaining) override
    {
        if (m_BlockIsVideo)
        {
            if (m_Out.videoFrames.size() >= kMaxWebMFrames)
                return Fail("too many frames");
            if (metadata.size == 0 || metadata.size > kMaxWebMFrameSize || metadata.position > m_SourceSize ||
                metadata.size > m_SourceSize - metadata.position)
                return Fail("a frame lies outside the file");
            WebMFrame frame;
            // Frames packed into one block all get that block's time.
            frame.time = m_BlockTime;
            frame.offset = metadata.position;
            frame.size = uint32_t(metadata.size);
            frame.key = m_BlockKey;
            m_Out.videoFrames.push_back(frame);
        }
        else if (m_BlockAudioTrack >= 0 && metadata.size > 0 && metadata.size <= kMaxWebMFrameSize &&
                 metadata.position <= m_SourceSize && metadata.size <= m_SourceSize - metadata.position)
        {
            if (m_Out.audioFrames.size() >= kMaxWebMFrames)
                return Fail("too many frames");
            WebMContents::AudioFrame frame;
            // An index into the track list, unlike audioTracks, which holds track numbers.
            frame.track = size_t(m_BlockAudioTrack);
            frame.time = m_BlockTime;
            frame.offset = metadata.position;
            frame.size = uint32_t(metadata.size);
            m_Out.audioFrames.push_back(frame);
        }
        return Skip(reader, remaining);
    }

    // Stops the parse with an error status. The first reason is kept, and ReadWebM reports it in
    // preference to the parser's code.
    webm::Status Fail(const char* why)
    {
        if (error.empty())
            error = why;
        return webm::Status(webm::Status::kInvalidElementValue);
    }

private:
    // Works out the block's time and whether its frames are wanted, for the OnFrame calls that
    // follow. Both selections are reset first so that nothing carries over from the previous
    // block.
    webm::Status BlockBegin(const webm::Block& block, bool key, webm::Action* action)
    {
        m_BlockIsVideo = false;
        m_BlockAudioTrack = -1;
        *action = webm::Action::kRead;
        // Ticks of the cluster plus the block's signed offset, in nanoseconds.
        const int64_t ticks = int64_t(std::min<uint64_t>(m_ClusterTime, uint64_t(std::numeric_limits<int64_t>::max() / 2))) + block.timecode;
        // Dividing the limit by the scale tests the product without overflowing. A cluster at 5000
        // with a block offset of -20 gives 4980 ticks, and a scale of 1000000 makes that
        // 4980000000 ns, or 4.98 s. A negative sum is out of range.
        const bool timeInRange = ticks >= 0 && uint64_t(ticks) <= uint64_t(std::numeric_limits<int64_t>::max()) / timecodeScale;
        const WebMTrack* video = FirstVideoTrack();
        if (video == nullptr || block.track_number != video->number)
        {
            // Audio frames with a bad time are left out; the video still plays.
            for (size_t i = 0; i < m_Out.tracks.size() && timeInRange; ++i)
                if (m_Out.tracks[i].type == 2 && m_Out.tracks[i].number == block.track_number)
                {
                    m_BlockAudioTrack = int32_t(i);
                    m_BlockTime = ticks * int64_t(timecodeScale);
                }
            return webm::Status(webm::Status::kOkCompleted);
        }
        // Unlike audio, a video block with a bad time fails the whole file.
        if (!timeInRange)
            return Fail("a block's time is out of range");
        m_BlockTime = ticks * int64_t(timecodeScale);
        m_BlockKey = key;
        m_BlockIsVideo = true;
        return webm::Status(webm::Status::kOkCompleted);
    }

    // Must choose the same track as the videoTrackIndex loop in ReadWebM, or the recorded frames
    // would belong to a different track than the one described. It gives null until a video track
    // entry has been read, and blocks before that add no video frames.
    const WebMTrack* FirstVideoTrack() const
    {
        for (const WebMTrack& t : m_Out.tracks)
            if (t.type == 1)
                return &t;
        return nullptr;
    }

    WebMContents& m_Out;
    uint64_t m_SourceSize;
    uint64_t m_ClusterTime = 0;
    int64_t m_BlockTime = 0;
    bool m_BlockKey = false;
    bool m_BlockIsVideo = false;
    // Index of the audio track of the current block, or -1 when its frames are not wanted as
    // audio.
    int32_t m_BlockAudioTrack = -1;
    size_t m_GroupFirstFrame = 0;
    struct Addition
    {
        uint64_t offset = 0;
        uint64_t size = 0;
        // Set once the data's place in the file is known; OnBlockGroupEnd refuses alpha data
        // without it.
        bool placed = false;
    };
    // The current group's BlockMore elements in file order.
    std::vector<Addition> m_Additions;
};
}

std::unique_ptr<WebMSource> OpenWebMFile(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    // Directories, pipes and devices are refused: the source needs a fixed size and reads at any
    // offset.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        error = "not a regular file";
        return nullptr;
    }
    // From here the source owns the descriptor, so this function no longer closes it.
    return std::make_unique<FileSource>(fd, uint64_t(st.st_size));
}

std::unique_ptr<WebMSource> WebMMemorySource(std::vector<uint8_t> bytes)
{
    return std::make_unique<MemorySource>(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)));
}

// Shares the caller's bytes without copying them. The pointer must not be null, since the source
// dereferences it unchecked.
std::unique_ptr<WebMSource> WebMMemorySource(std::shared_ptr<const std::vector<uint8_t>> bytes)
{
    return std::make_unique<MemorySource>(std::move(bytes));
}

// Returns false with a reason in error when the file cannot be parsed or its video cannot be used.
// In that case out may be partly filled and should not be used.
bool ReadWebM(WebMSource& source, WebMContents& out, std::string& error)
{
    // Reset first, because the callback appends to these lists and old entries would remain in a
    // reused object.
    out = WebMContents();
    ContentsCallback callback(out, source.Size());
    SourceReader reader(source);
    webm::WebmParser parser;
    const webm::Status status = parser.Feed(&callback, &reader);
    if (!status.completed_ok())
    {
        error = callback.error.empty() ? "the file is not a readable WebM file (" + std::to_string(status.code) + ")" : callback.error;
        return false;
    }
    for (size_t i = 0; i < out.tracks.size(); ++i)
    {
        // The first video track wins, and later ones are listed but not selected.
        if (out.tracks[i].type == 1 && out.videoTrackIndex < 0)
            out.videoTrackIndex = int32_t(i);
        else if (out.tracks[i].type == 2)
            out.audioTracks.push_back(out.tracks[i].number);
    }
    const WebMTrack* video = out.VideoTrack();
    if (video == nullptr)
    {
        error = "the file has no video track";
        return false;
    }
    // Checked after the parse, so unsupported files get a message that names their codec.
    if (video->codec != "V_VP8" && video->codec != "V_VP9")
    {
        error = "the video codec '" + video->codec + "' is not VP8 or VP9";
        return false;
    }
    if (video->width == 0 || video->height == 0 || video->width > kMaxVideoSide ||
        video->height > kMaxVideoSide)
    {
        error = "the video's size is out of range";
        return false;
    }
    if (out.videoFrames.empty())
    {
        error = "the video has no frames";
        return false;
    }
    // The duration: the segment's own, else up to the last frame.
    int64_t last = 0;
    // Takes the largest time rather than the last entry's, so the result does not rely on frames
    // being in time order.
    for (const WebMFrame& f : out.videoFrames)
        last = std::max(last, f.time);
    // A duration of 12500 ticks at a scale of 1000000 gives 12500000000 ns, or 12.5 s.
    double duration = callback.durationTicks >= 0.0 ? callback.durationTicks * double(callback.timecodeScale) : double(last);
    // The negated test also catches NaN, and the bound keeps the conversion to a 64-bit integer in
    // range.
    if (!(duration <= 9.0e18))
        duration = double(last);
    // A stated duration shorter than the last frame's time is raised to it, so no frame starts
    // after the end.
    out.duration = std::max<int64_t>(int64_t(duration), last);
    return true;
}
