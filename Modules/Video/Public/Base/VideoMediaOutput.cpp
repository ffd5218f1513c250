/*
 * Brings a media's decoded pictures and sound to its playback. The memory output queues a chain of
 * jobs that fill frames of a pool; SelectFrame picks the one due at the clock's time, and
 * PresentFrame hands its pixels over and gives the frame back to the pool. The texture output's
 * jobs step the media instead, and its PresentFrame lets the media render into the target. Both
 * kinds of job also feed the audio providers. Each job carries the generation it was queued with,
 * so raising m_Generation turns the queued ones into no-ops, and waiting on m_LastFence lets them
 * drain.
 */
#include "Modules/Video/Public/Base/VideoMediaOutput.h"
#include "Modules/Video/Public/Base/VideoPlayback.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Modules/Audio/Public/AudioSampleProvider.h"
#include "Modules/Video/Public/Base/VideoClipMedia.h"
#include "Modules/Video/Public/Base/VideoYUV420Convert.h"
#include "Modules/Video/Public/Media/VP8/WebMVP8Media.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"

VideoFramePool::~VideoFramePool() { ClearFrames(); }

// Deletes the frames themselves, so no job may still be filling one and no caller may keep a
// pointer from FindFrame.
void VideoFramePool::ClearFrames()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    for (VideoClipImage* f : m_Frames)
        delete f;
    for (VideoClipImage* f : m_Released)
        delete f;
    m_Frames.clear();
    m_Released.clear();
    m_FrameCount = 0;
}

// Makes every frame free again but keeps its buffers. The flags are cleared even on claimed
// frames, so decoding has to be stopped first, as Flush does.
void VideoFramePool::FreeFrames()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    Recycle();
    for (VideoClipImage* f : m_Released)
        m_Frames.push_back(f);
    m_Released.clear();
    for (VideoClipImage* f : m_Frames)
        f->m_Ready = f->m_Claimed = false;
    m_TimeOffset = 0.0;
}

// Expects an empty pool: frames are appended to the list, while m_FrameCount counts just the new
// ones.
void VideoFramePool::CreateFrames(size_t count, uint32_t width, uint32_t height)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_FrameCount = 0;
    for (size_t i = 0; i < count; ++i)
    {
        auto* frame = new VideoClipImage();
        frame->m_Image.resize(size_t(width) * size_t(height));
        m_Frames.push_back(frame);
        ++m_FrameCount;
    }
}

// A 5x3 picture has chroma of 3x2: 15 bytes of luma with 6 each of U and V, or 12 in m_ChromaU
// when interleaved. m_ChromaV then stays null, which tells later steps that there is no third
// plane.
void VideoFramePool::CreateFrames(size_t count, const VideoPlaneSizes& planes)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_FrameCount = 0;
    const size_t chroma = size_t(planes.chromaWidth) * size_t(planes.chromaHeight);
    for (size_t i = 0; i < count; ++i)
    {
        auto* frame = new VideoClipImage();
        frame->m_Luma.resize(size_t(planes.lumaWidth) * size_t(planes.height));
        // Interleaved chroma holds U and V side by side in one plane.
        frame->m_ChromaU = std::make_unique<std::vector<uint8_t>>(planes.separatePlanes ? chroma : chroma * 2);
        if (planes.separatePlanes)
            frame->m_ChromaV = std::make_unique<std::vector<uint8_t>>(chroma);
        m_Frames.push_back(frame);
        ++m_FrameCount;
    }
}

// Frames in m_Released are not counted.
uint32_t VideoFramePool::CountReadyFrames()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    uint32_t n = 0;
    for (const VideoClipImage* f : m_Frames)
        n += f->m_Ready;
    return n;
}

VideoClipImage* VideoFramePool::FirstReadyFrame()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    for (VideoClipImage* f : m_Frames)
        if (f->m_Ready)
            return f;
    return nullptr;
}

// Claimed but not ready means that a job is filling the frame. It keeps its place in the list, and
// since the first unclaimed frame is taken, pictures stand in the order they were decoded. Null
// when every frame is claimed; the job then leaves the media where it is.
VideoClipImage* VideoFramePool::AcquireFreeFrame()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    for (VideoClipImage* f : m_Frames)
        if (!f->m_Claimed)
        {
            f->m_Claimed = true;
            f->m_Ready = false;
            return f;
        }
    return nullptr;
}

// FindFrame stops at the first frame that is not ready, so a free one must not stay in front of
// ready ones.
void VideoFramePool::ReleaseUnfilled(VideoClipImage* frame)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    frame->m_Ready = false;
    frame->m_Claimed = false;
    // Free frames wait at the tail.
    m_Frames.remove(frame);
    m_Frames.push_back(frame);
}

// The frame keeps the pool's offset as it is now: a later AddTimeOffset moves only the frames
// decoded after it. Ready is what makes the picture visible to FindFrame and CountReadyFrames.
void VideoFramePool::MarkReady(VideoClipImage* frame, int64_t index, double time)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    frame->m_FrameIndex = index;
    frame->m_Time = time;
    frame->m_TimeOffset = m_TimeOffset.load();
    frame->m_Ready = true;
}

// Takes no lock itself: the callers already hold m_Mutex. Released frames with both flags clear go
// to the tail, as free frames do.
void VideoFramePool::Recycle()
{
    for (auto it = m_Released.begin(); it != m_Released.end();)
    {
        if (!(*it)->m_Ready && !(*it)->m_Claimed)
        {
            m_Frames.push_back(*it);
            it = m_Released.erase(it);
        }
        else
            ++it;
    }
}

// Gives the latest ready frame strictly before the threshold, and the times of the first and last
// ready frames, both -1 when there is none. With frames at 0.0, 0.04 and 0.08 and a threshold of
// 0.05, the result is the one at 0.04, first is 0.0 and last is 0.08. Nothing is consumed.
VideoClipImage* VideoFramePool::FindFrame(double threshold, double& first, double& last)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    Recycle();
    first = last = -1.0;
    VideoClipImage* best = nullptr;
    for (VideoClipImage* f : m_Frames)
    {
        if (!f->m_Ready)
            break;
        const double p = f->PresentationTime();
        if (first < 0.0)
            first = p;
        last = p;
        if (p < threshold && (best == nullptr || p > best->PresentationTime()))
            best = f;
    }
    return best;
}

// Takes frames off the head up to and including the given one. Those passed over become free at
// the tail. With A, B, C and B presented, the list becomes C, A and B waits in m_Released.
void VideoFramePool::ConsumeUpTo(VideoClipImage* frame, bool presented)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // Passed frames are pushed back to the same list, so looking for a frame that is not in it
    // would never end.
    if (std::find(m_Frames.begin(), m_Frames.end(), frame) == m_Frames.end())
        return;
    while (!m_Frames.empty())
    {
        VideoClipImage* head = m_Frames.front();
        m_Frames.pop_front();
        if (head == frame && presented)
        {
            ReleaseToRenderer(head);
            break;
        }
        head->m_Ready = false;
        head->m_Claimed = false;
        m_Frames.push_back(head);
        if (head == frame)
            break;
    }
}

// Called by ConsumeUpTo with m_Mutex already held, which is why the mutex is recursive. The flags
// stay set, so Recycle leaves the frame alone until GiveBackPresented clears them.
void VideoFramePool::ReleaseToRenderer(VideoClipImage* frame)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_Frames.remove(frame);
    m_Released.push_back(frame);
}

void VideoFramePool::GiveBackPresented()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    for (VideoClipImage* f : m_Released)
        f->m_Ready = f->m_Claimed = false;
    Recycle();
}

// Called when decoding wraps to the start. For a loop of 10 s the offset goes 0, 10, 20, so the
// first frame of the second round is due at 10 and not at 0.
void VideoFramePool::AddTimeOffset(double seconds)
{
    double old = m_TimeOffset.load();
    // A failed exchange loads the current value into old, so each retry adds to what is really
    // there and no addition is lost.
    while (!m_TimeOffset.compare_exchange_weak(old, old + seconds))
    {
    }
}

// Ready frames carry their own copy of the offset, so clearing the pool's alone would leave them
// due in a later round.
void VideoFramePool::ResetTimeOffset()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_TimeOffset = 0.0;
    for (VideoClipImage* f : m_Frames)
        if (f->m_Ready)
            f->m_TimeOffset = 0.0;
}

// Allocated by ScheduleDecode for each job and deleted by RunDecodeJob. The output is a plain
// pointer, so the output has to outlive its queued jobs.
struct VideoMediaMemoryOutput::DecodeJob
{
    VideoMediaMemoryOutput* output;
    uint32_t generation;
    double wrapLength; // 0: no wrap at the end
};

VideoMediaOutput::VideoMediaOutput(VideoMedia& media, double frameRate, double duration)
    : m_OutputMedia(media), m_FrameRate(frameRate), m_Duration(duration)
{
}

// Drops the references taken in SetAudioTrackProvider. Tracks without a provider hold null.
VideoMediaOutput::~VideoMediaOutput()
{
    for (AudioSampleProvider* provider : m_AudioProviders)
        if (provider != nullptr)
            provider->Release();
}

void VideoMediaOutput::WaitForDecoding() { SyncFence(m_LastFence); }

// The generation goes up before the wait, so jobs that have not started yet skip their decode
// instead of filling frames about to be thrown away. Frames are freed after the wait because a
// running job may still be writing into one.
void VideoMediaOutput::Flush()
{
    ++m_Generation;
    // Queued jobs hold the output: they finish (doing nothing) before it changes.
    SyncFence(m_LastFence);
    FreeFrames();
}

VideoMediaMemoryOutput::VideoMediaMemoryOutput(VP8VideoMedia& media, double frameRate, double duration, size_t poolSize,
    bool wantYUV)
    : VideoMediaOutput(media, frameRate, duration), m_Media(media)
{
    m_SeparatePlanes = media.HasSeparateChromaPlanes();
    const uint32_t pixelFormat = media.GetAttributes().GetCode();
    // Planes are used only if the caller wants them and the format code is 0 to 6 but not 2;
    // otherwise the pool holds RGBA pictures.
    m_YUV = wantYUV && pixelFormat <= 6 && pixelFormat != 2;
    const uint32_t alpha = media.GetAttributes().GetAlphaLayout();
    m_SplitAlpha = m_YUV && (alpha == kMediaAlphaInTrack || alpha == kMediaAlphaSplit);
    // A clip of 3 frames gets 3 pool frames even when 8 are asked for.
    const size_t count = std::min<size_t>(poolSize, size_t(media.GetFrameCount()));
    // RGBA frames are the colour's size (half a split picture).
    media.GetAttributes().GetSize(m_ColourWidth, m_ColourHeight);
    if (!m_YUV)
    {
        m_Pool.CreateFrames(count, m_ColourWidth, m_ColourHeight);
        return;
    }
    // The planes as the decoder gives them: chroma rounded up for odd sizes,
    // the alpha track's luma beside the picture's.
    const uint32_t width = media.GetWidth(), height = media.GetHeight();
    // A 641x361 picture with an alpha track has luma of 1282x361 and chroma of 321x181.
    // UploadPlane refuses a plane of another size, so these numbers must agree with the decoder's.
    m_Planes.lumaWidth = media.HasAlphaTrack() ? width * 2 : width;
    m_Planes.height = height;
    m_Planes.chromaWidth = (width + 1) / 2;
    m_Planes.chromaHeight = (height + 1) / 2;
    m_Planes.separatePlanes = m_SeparatePlanes;
    m_Pool.CreateFrames(count, m_Planes);
}

// Flush comes first, while the members that the jobs use still exist. The textures are held by id,
// so one that is already gone is looked up as null and skipped.
VideoMediaMemoryOutput::~VideoMediaMemoryOutput()
{
    Flush();
    for (int32_t id : {m_YTexture, m_UTexture, m_VTexture})
        if (Object* texture = Object::IDToPointer(id))
            DeleteObjectAndUnregister(texture);
}

int32_t VideoMediaMemoryOutput::GetPixelFormat() const
{
    const uint32_t alpha = m_Media.GetAttributes().GetAlphaLayout();
    return alpha == kMediaAlphaInTrack || alpha == kMediaAlphaSplit ? 1 : 0;
}

namespace
{
// Hide and don't save, not editable.
const int kPlaneTextureHideFlags = 61;

// Returns the instance id, or 0 when the storage cannot be created; the half-made texture is then
// deleted here.
int32_t MakePlaneTexture(const char* name, uint32_t width, uint32_t height, int32_t format)
{
    Texture2D* texture = Object::Produce<Texture2D>();
    texture->SetHideFlags(kPlaneTextureHideFlags);
    texture->SetName(name);
    // No CPU copy: each frame's plane goes straight to the device.
    texture->SetIsReadable(false);
    texture->GetSettings().m_FilterMode = kTexFilterNearest;
    texture->GetSettings().m_WrapU = texture->GetSettings().m_WrapV = kTexWrapClamp;
    if (!texture->CreatePixelStorage(int32_t(width), int32_t(height), format, Texture2D::kDontInitializePixels, 1, 1))
    {
        DeleteObjectAndUnregister(texture);
        return 0;
    }
    texture->ReleasePixelData();
    return texture->GetInstanceID();
}
} // namespace

// A non-zero m_YTexture marks the textures as made, so later calls return at once. An RGBA output
// needs none.
void VideoMediaMemoryOutput::CreateResources()
{
    if (!m_YUV || m_YTexture != 0)
        return;
    // One 8-bit channel a plane; interleaved chroma two.
    m_YTexture = MakePlaneTexture("VideoMediaMemoryOutput_YTex", m_Planes.lumaWidth, m_Planes.height, kTexFormatR8);
    m_UTexture = MakePlaneTexture("VideoMediaMemoryOutput_UTex", m_Planes.chromaWidth, m_Planes.chromaHeight,
        m_SeparatePlanes ? kTexFormatR8 : kTexFormatRG16);
    if (m_SeparatePlanes)
        m_VTexture = MakePlaneTexture("VideoMediaMemoryOutput_VTex", m_Planes.chromaWidth, m_Planes.chromaHeight, kTexFormatR8);
    // Any status other than 0 makes ConvertInto refuse.
    if (!IsVideoDecodeAvailable())
        m_Status = 8;
}

// Fails unless the plane has exactly the bytes the texture takes: 321 texels of two-channel chroma
// make rows of 642 bytes. The flip goes through m_FlippedPlane, a buffer kept between calls, so
// the decoded plane stays unchanged.
bool VideoMediaMemoryOutput::UploadPlane(int32_t textureID, const std::vector<uint8_t>& plane, uint32_t width, uint32_t height)
{
    Texture2D* texture = dynamic_cast<Texture2D*>(Object::IDToPointer(textureID));
    const size_t texelBytes = texture != nullptr && texture->GetFormat() == kTexFormatRG16 ? 2 : 1;
    const size_t rowBytes = size_t(width) * texelBytes;
    if (texture == nullptr || plane.size() != rowBytes * height)
        return false;
    // Textures are stored bottom row first; the flipped plane goes up as the texture's level 0.
    m_FlippedPlane.resize(plane.size());
    for (uint32_t row = 0; row < height; ++row)
        std::copy_n(plane.data() + size_t(height - 1 - row) * rowBytes, rowBytes, m_FlippedPlane.data() + size_t(row) * rowBytes);
    const ImageReference image(int32_t(width), int32_t(height), int32_t(rowBytes), texture->GetFormat(), m_FlippedPlane.data());
    return texture->UploadExternalImage(image, 0);
}

// Uploads the planes and blits them into the target with the decode shader. All planes have to go
// up before the target is touched, so a refused plane leaves it as it was.
bool VideoMediaMemoryOutput::ConvertInto(const VideoClipImage& planes, RenderTexture* target, bool linear)
{
    if (!m_YUV || m_Status != 0 || target == nullptr || planes.m_Luma.empty() || !planes.m_ChromaU)
        return false;
    const VideoPlaneSizes& s = m_Planes;
    if (!UploadPlane(m_YTexture, planes.m_Luma, s.lumaWidth, s.height) ||
        !UploadPlane(m_UTexture, *planes.m_ChromaU, s.chromaWidth, s.chromaHeight))
        return false;
    if (m_SeparatePlanes && (!planes.m_ChromaV || !UploadPlane(m_VTexture, *planes.m_ChromaV, s.chromaWidth, s.chromaHeight)))
        return false;
    if (!target->IsCreated())
        target->Create();
    Texture* y = dynamic_cast<Texture*>(Object::IDToPointer(m_YTexture));
    Texture* u = dynamic_cast<Texture*>(Object::IDToPointer(m_UTexture));
    Texture* v = dynamic_cast<Texture*>(Object::IDToPointer(m_VTexture));
    // Interleaved chroma would take passes the decode shader does not have.
    int32_t pass = m_SplitAlpha ? 12 : 11;
    if (m_SeparatePlanes)
        pass = !m_SplitAlpha ? kVideoDecodeYCbCrToRGB1
            : m_Media.GetAttributes().GetCode() == 1 ? kVideoDecodeYCbCrAToRGBA
                                                     : kVideoDecodeYCbCrAToRGBAFull;
    return v != nullptr ? VideoDecodeBlitThreePlanes(pass, y, u, v, target, linear)
                        : VideoDecodeBlitTwoPlanes(pass, y, u, target, linear);
}

// Null takes the track's provider away. The new one is referenced before the old one is released:
// setting the same provider again could otherwise drop its last reference in between.
void VideoMediaOutput::SetAudioTrackProvider(uint16_t track, AudioSampleProvider* provider)
{
    if (track >= m_AudioProviders.size())
        m_AudioProviders.resize(size_t(track) + 1, nullptr);
    if (provider != nullptr)
        provider->AddRef();
    if (m_AudioProviders[track] != nullptr)
        m_AudioProviders[track]->Release();
    m_AudioProviders[track] = provider;
}

// Runs inside the decode jobs, after a frame has been decoded. Tracks without a provider, or whose
// provider has no channels yet, are passed over and their samples are not read.
void VideoMediaOutput::RouteAudio()
{
    for (size_t track = 0; track < m_AudioProviders.size(); ++track)
    {
        AudioSampleProvider* provider = m_AudioProviders[track];
        if (provider == nullptr || provider->GetChannelCount() == 0)
            continue;
        // Only what fits in the provider's ring: the rest waits in the media for a later job.
        const uint32_t free = provider->FreeFrameCount();
        // An empty block would ask ReadAudioSamples for everything queued, so a full ring has to
        // stop here.
        if (free == 0)
            continue;
        // The block is sized in samples, not frames: room for 256 stereo frames makes 512 floats.
        // The push below divides by the channel count to get back to frames.
        m_AudioBlock.resize(size_t(free) * provider->GetChannelCount());
        if (!m_OutputMedia.ReadAudioSamples(uint16_t(track), m_AudioBlock) || m_AudioBlock.empty())
            continue;
        provider->PushSampleFrames(m_AudioBlock.data(), uint32_t(m_AudioBlock.size() / provider->GetChannelCount()));
    }
}

// Jobs in flight count as frames to come. The sum is signed because ScheduleDecode queues a job
// even when none is needed: 8 frames with 6 ready and 3 in flight give -1, returned as 0.
uint32_t VideoMediaMemoryOutput::GetFramesToDecode()
{
    const int64_t n = int64_t(m_Pool.GetFrameCount()) - int64_t(m_Pool.CountReadyFrames()) - int64_t(m_JobsInFlight.load());
    return uint32_t(std::max<int64_t>(0, n));
}

// The half is rounded down: a pool of 8 needs 4 ready frames, and a pool of 1 needs none.
bool VideoMediaMemoryOutput::IsBuffered() { return m_Pool.CountReadyFrames() >= m_Pool.GetFrameCount() / 2; }

// Queues one job per missing frame and at least one, so the returned fence stands for real work. A
// job that finds no free frame just ends.
JobFence VideoMediaMemoryOutput::ScheduleDecode(const Playback& playback, const JobFence& dependsOn)
{
    const uint32_t n = std::max<uint32_t>(1, GetFramesToDecode());
    // After the jobs already queued too: one media is decoded by one job at a time.
    JobFence fence = dependsOn == JobFence() ? m_LastFence : dependsOn;
    // Counted before the jobs are scheduled, because a job may run and lower the counter before
    // this loop is over.
    m_JobsInFlight += n;
    for (uint32_t i = 0; i < n; ++i)
    {
        auto* job = new DecodeJob {this, m_Generation.load(),
            playback.loop && playback.speed != 0.0 && playback.loopLength > 0.0 ? playback.loopLength : 0.0};
        JobFence next;
        // Chained: the media is read in order, one job after another.
        ScheduleJobDepends(next, RunDecodeJob, job, fence);
        fence = next;
    }
    m_LastFence = fence;
    return fence;
}

// Decodes at most one frame. An old generation, the end of the media or a pool without a free
// frame makes it skip the decode, but the counter is lowered and the job deleted on each path.
void VideoMediaMemoryOutput::RunDecodeJob(void* data)
{
    DecodeJob* job = static_cast<DecodeJob*>(data);
    VideoMediaMemoryOutput& out = *job->output;
    VP8VideoMedia& media = out.m_Media;
    if (job->generation == out.m_Generation.load() && media.GetNextFrame() < media.GetFrameCount())
        if (VideoClipImage* frame = out.m_Pool.AcquireFreeFrame())
        {
            const auto start = std::chrono::steady_clock::now();
            VideoFrameInfo info;
            // Decoded straight into the pool's frame. A hidden (reference-only) frame
            // shows nothing new: the slot goes back and the picture before stays on screen.
            const bool decoded = out.m_YUV
                ? media.DecodeNextFrameYUV(&frame->m_Luma, frame->m_ChromaU.get(), frame->m_ChromaV.get(), &info)
                : media.DecodeNextFrame(frame->m_Image, &info);
            // Fetched right after the failed decode and before the lock is taken.
            const std::string error = decoded ? std::string() : media.GetErrorMessage();
            const bool whole = out.m_YUV
                ? frame->m_Luma.size() == size_t(out.m_Planes.lumaWidth) * out.m_Planes.height
                : frame->m_Image.size() == size_t(out.m_ColourWidth) * out.m_ColourHeight;
            if (decoded && info.frameIndex < 0)
                out.m_Pool.ReleaseUnfilled(frame);
            else if (decoded && whole)
            {
                out.m_Pool.MarkReady(frame, info.frameIndex, info.GetSeconds());
                VideoPlayback::UpdateAverage(media.m_AverageDecodeTime, uint64_t((std::chrono::steady_clock::now() - start).count()));
            }
            if (decoded)
                out.RouteAudio();
            else
            {
                out.m_Pool.ReleaseUnfilled(frame);
                std::lock_guard<std::mutex> lock(out.m_ErrorMutex);
                // The first error is kept until TakeDecodeError collects it; later ones do not
                // replace it.
                if (out.m_DecodeError.empty())
                    out.m_DecodeError = error.empty() ? "a frame does not decode" : error;
                ++out.m_Generation; // the jobs after it do nothing
            }
            // Across the loop point: the first frame follows the last one.
            if (decoded && job->wrapLength > 0.0 && media.GetNextFrame() >= media.GetFrameCount() && media.RewindToStart())
                out.m_Pool.AddTimeOffset(job->wrapLength);
        }
    --out.m_JobsInFlight;
    delete job;
}

// The swap empties m_DecodeError, so an error is reported once and the next failure can be stored.
std::string VideoMediaMemoryOutput::TakeDecodeError()
{
    std::lock_guard<std::mutex> lock(m_ErrorMutex);
    std::string error;
    error.swap(m_DecodeError);
    return error;
}

double VideoMediaMemoryOutput::GetAverageDecodeSeconds() const { return m_Media.m_AverageDecodeTime.average.load(); }

// Estimates how many frames pass while the pool is refilled: 20 frames at 0.05 s each and 30 fps
// give 30. The clamp to 5 to 50 keeps a lead when decoding is quick and bounds it when decoding is
// slow.
double VideoMediaMemoryOutput::GetSkipLeadFrames() const
{
    const double lead = m_LeadFactor * double(m_Pool.GetFrameCount()) * double(m_Media.m_AverageDecodeTime.average.load()) * m_FrameRate;
    return std::clamp(lead, 5.0, 50.0);
}

// Speeds slower than 1 count as 1 but keep their sign, so reverse playback gives a negative span.
// At speed 2, a frame duration of 0.04 s and a playback rate of 30, 5 frames make 0.4 s; at speed
// 0.5 they make 0.2 s.
double VideoMediaOutput::FramesToSeconds(const Playback& playback, double frames) const
{
    const double s = playback.speed;
    const double m = std::copysign(std::max(std::fabs(s), 1.0), s);
    return m * (GetFrameDuration() * frames) * playback.frameRate / 30.0;
}

// Returns true with the frame due at t. seekAhead is -1 unless playback should jump, and it can be
// set together with a frame, so a caller has to look at both.
bool VideoMediaMemoryOutput::SelectFrame(const Playback& playback, VideoClipImage*& frame, double t, double& seekAhead)
{
    seekAhead = -1.0;
    double first = -1.0, last = -1.0;
    // FindFrame compares strictly, so a hundredth of a frame is added: a frame due exactly at t is
    // found despite rounding.
    VideoClipImage* best = m_Pool.FindFrame(t + 0.01 * GetFrameDuration(), first, last);
    frame = best;
    if (first < 0.0 || last < 0.0)
        return false;
    if (playback.skipOnDrop && playback.frameCount > 20 && playback.speed != 0.0 && playback.playing)
    {
        const double lead = FramesToSeconds(playback, GetSkipLeadFrames());
        const double five = FramesToSeconds(playback, 5.0);
        const bool skip = best != nullptr ? t - best->PresentationTime() > five : (last - t > lead || t - first > five);
        if (skip)
        {
            const double base = playback.loop && m_Duration > 0.0 ? std::fmod(t, m_Duration) : std::min(t, m_Duration - 2.220446049250313e-16);
            seekAhead = SeekAhead(playback, base);
            // Each skip makes the next lead a quarter longer, up to the clamp in
            // GetSkipLeadFrames. Finding a due frame sets the factor back to 1.
            m_LeadFactor *= 1.25;
        }
    }
    if (best == nullptr)
        return false;
    m_LeadFactor = 1.0;
    return true;
}

// The clock runs on during the seek and the refill, so both times are added to the target. From
// 9.8 with a lead of 0.4 and a seek of 0.1 in a clip of 10 s, a loop lands at 0.3 and a single run
// stops at 10.
double VideoMediaOutput::SeekAhead(const Playback& playback, double base) const
{
    double target = base + FramesToSeconds(playback, GetSkipLeadFrames()) + double(m_OutputMedia.m_AverageSeekTime.average.load());
    target = playback.loop && m_Duration > 0.0 ? std::fmod(target, m_Duration) : std::min(target, m_Duration);
    // A clock before the clip's start seeks to its start.
    return std::max(0.0, target);
}

bool VideoMediaMemoryOutput::GetNextFrameTime(double& time)
{
    const VideoClipImage* frame = m_Pool.FirstReadyFrame();
    if (frame == nullptr)
        return false;
    time = frame->PresentationTime();
    return true;
}

// While paused the pixels are copied and the frame stays ready, so it can be selected again. While
// playing, it and the frames before it leave the ready ones.
bool VideoMediaMemoryOutput::PresentFrame(VideoClipImage* frame, bool playing, std::vector<ColorRGBA32>& picture, int64_t& frameIndex)
{
    if (frame == nullptr)
        return false;
    const bool presented = !frame->m_Image.empty();
    if (presented)
    {
        if (playing)
        {
            // The frame is used up: its pixels move to the caller, and the caller's
            // buffer (the picture shown before) becomes the frame's for the next decode.
            if (picture.size() != frame->m_Image.size())
                picture.resize(frame->m_Image.size());
            picture.swap(frame->m_Image);
        }
        else
            picture = frame->m_Image;
        frameIndex = frame->m_FrameIndex;
    }
    // Comes after the pixels and the index have been taken: once the frame is free, a decode job
    // may overwrite it.
    if (playing)
        m_Pool.ConsumeUpTo(frame, presented);
    // The copy is taken: the frame is the pool's again.
    m_Pool.GiveBackPresented();
    return true;
}

bool VideoMediaMemoryOutput::PresentFrame(VideoClipImage* frame, bool playing, VideoClipImage& planes, int64_t& frameIndex)
{
    if (frame == nullptr)
        return false;
    const bool presented = !frame->m_Luma.empty() && frame->m_ChromaU != nullptr;
    if (presented)
    {
        // The swap below exchanges the pointers themselves, so the caller's must not be null: the
        // frame would be left without a chroma buffer for its next decode.
        if (!planes.m_ChromaU)
            planes.m_ChromaU = std::make_unique<std::vector<uint8_t>>();
        if (frame->m_ChromaV && !planes.m_ChromaV)
            planes.m_ChromaV = std::make_unique<std::vector<uint8_t>>();
        if (playing)
        {
            // As with RGBA frames: the planes move to the caller, whose old ones
            // become the frame's for its next decode.
            planes.m_Luma.swap(frame->m_Luma);
            planes.m_ChromaU.swap(frame->m_ChromaU);
            if (frame->m_ChromaV)
                planes.m_ChromaV.swap(frame->m_ChromaV);
        }
        else
        {
            planes.m_Luma = frame->m_Luma;
            *planes.m_ChromaU = *frame->m_ChromaU;
            if (frame->m_ChromaV)
                *planes.m_ChromaV = *frame->m_ChromaV;
        }
        planes.m_FrameIndex = frameIndex = frame->m_FrameIndex;
    }
    if (playing)
        m_Pool.ConsumeUpTo(frame, presented);
    m_Pool.GiveBackPresented();
    return true;
}

// Drops the frame due at `from` and those before it without showing them, provided that frame lies
// before `to`. Otherwise the pool stays as it is.
void VideoMediaMemoryOutput::SkipTo(double from, double to)
{
    double first, last;
    VideoClipImage* f = m_Pool.FindFrame(from + 0.01 * GetFrameDuration(), first, last);
    if (f != nullptr && f->PresentationTime() < to)
        m_Pool.ConsumeUpTo(f, false);
}

VideoMediaTextureOutput::VideoMediaTextureOutput(VideoClipMedia& media, double frameRate, double duration)
    : VideoMediaOutput(media, frameRate, duration), m_Media(media)
{
}

VideoMediaTextureOutput::~VideoMediaTextureOutput()
{
    // Queued jobs hold the output: they finish (doing nothing) before it goes.
    ++m_Generation;
    // A running step job loops until the generation changes or the media has no further step, so
    // raising the generation first also keeps this wait short.
    WaitForDecoding();
}

bool VideoMediaTextureOutput::IsBuffered() { return m_Media.IsBufferedInTextures(); }
bool VideoMediaTextureOutput::CanAdvance() { return m_Media.CanAdvanceInTextures(); }
uint32_t VideoMediaTextureOutput::CountReadyFrames() { return m_Media.CountFramesInTextures(); }
int32_t VideoMediaTextureOutput::GetPixelFormat() const { return m_Media.GetTexturePixelFormat(); }

bool VideoMediaTextureOutput::GetNextFrameTime(double& time)
{
    int64_t next = 0;
    if (!m_Media.GetNextFrameIndex(next))
        return false;
    time = m_Media.FrameToTime(next) + m_TimeOffset;
    return true;
}

// Counts jobs, not pictures: up to 8 are kept in flight, so 3 running ones leave 5 to queue.
uint32_t VideoMediaTextureOutput::GetFramesToDecode()
{
    return uint32_t(std::max<int64_t>(0, 8 - int64_t(m_JobsInFlight.load())));
}

// Decides by the time of the media's next frame. Without skipOnDrop, `frame` points at
// m_NextFrameTime and each picture gets its turn; with it, `frame` stays null and PresentFrame
// follows the clock.
bool VideoMediaTextureOutput::SelectFrame(const Playback& playback, const double*& frame, double t, double& seekAhead)
{
    seekAhead = -1.0;
    frame = nullptr;
    const double within = playback.loop && m_Duration > 0.0 ? std::fmod(t, m_Duration)
                                                             : std::min(t, m_Duration - 2.220446049250313e-16);
    int64_t next = 0;
    // When the media has no next frame to name, the time from the call before stays in use.
    if (m_Media.GetNextFrameIndex(next))
        m_NextFrameTime = m_Media.FrameToTime(next);
    if (m_NextFrameTime > within + 5e-05)
        return false;
    if (!playback.skipOnDrop)
    {
        frame = &m_NextFrameTime;
        return true;
    }
    // Far behind the clock: a seek ahead instead of stepping through every frame passed.
    if (playback.playing && m_NextFrameTime + FramesToSeconds(playback, 5.0) < within)
    {
        seekAhead = SeekAhead(playback, within);
        return false;
    }
    return true;
}

// The pointer is compared, not its value: only m_NextFrameTime's address selects the frame's own
// time, anything else renders at t. frameIndex is written only when the media has rendered.
bool VideoMediaTextureOutput::PresentFrame(RenderTexture* target, const double* frame, double t, bool srgb,
    bool flushPending, int64_t& frameIndex)
{
    const double time = frame == &m_NextFrameTime ? m_NextFrameTime : t;
    m_Media.SetIsSRGB(srgb);
    if (flushPending)
        return false;
    // The loop's end is its start: a time of 10 in a clip of 10 s renders the picture at 0.
    const double at = m_Duration > 0.0 ? std::fmod(time, m_Duration) : time;
    if (!m_Media.RenderFrame(target, at))
        return false;
    frameIndex = m_Media.TimeToFrame(at);
    return true;
}

// Allocated for each job and owned by RunStepJob, whose unique_ptr deletes it.
struct VideoMediaTextureOutput::StepJob
{
    VideoMediaTextureOutput* output;
    uint32_t generation;
};

JobFence VideoMediaTextureOutput::ScheduleDecode(const Playback&, const JobFence& dependsOn)
{
    const uint32_t n = std::max<uint32_t>(1, GetFramesToDecode());
    JobFence fence = dependsOn == JobFence() ? m_LastFence : dependsOn;
    // Raised by the whole batch first, as each job lowers it by one when it ends.
    m_JobsInFlight += n;
    for (uint32_t i = 0; i < n; ++i)
    {
        JobFence next;
        // Chained: one job at a time steps the media.
        ScheduleJobDepends(next, RunStepJob, new StepJob {this, m_Generation.load()}, fence);
        fence = next;
    }
    m_LastFence = fence;
    return fence;
}

// Unlike RunDecodeJob, one job steps as often as the media allows. The generation is read before
// each step, so a stop takes effect after the step in progress. The average is fed only by steps
// that succeeded, and their time includes the audio hand-over.
void VideoMediaTextureOutput::RunStepJob(void* data)
{
    std::unique_ptr<StepJob> job(static_cast<StepJob*>(data));
    VideoMediaTextureOutput& out = *job->output;
    for (;;)
    {
        if (job->generation != out.m_Generation.load())
            break;
        const auto start = std::chrono::steady_clock::now();
        if (!out.m_Media.StepFrame())
            break;
        out.RouteAudio();
        VideoPlayback::UpdateAverage(out.m_Media.m_AverageDecodeTime, uint64_t((std::chrono::steady_clock::now() - start).count()));
    }
    --out.m_JobsInFlight;
}
