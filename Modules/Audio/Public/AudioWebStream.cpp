/*
 * Feeds web downloads to the sound kit as if they were files. InitWebStream registers a download
 * under a number, the clip keeps that number, and the kit later hands it back inside a name that
 * Open parses. Open waits for the download's size, then gives the kit a cursor that Read and Seek
 * advance and Close frees. The registry, the clip's handle and the open cursor are joined by
 * reference counts: the registry holds one reference per handle and an open cursor holds its own,
 * so dropping a handle does not cut off a reader.
 */
#include "Modules/Audio/Public/AudioWebStream.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioModule.h"
#include "Modules/SedgeWebRequest/WebStream.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"

using namespace SoundKit;

namespace
{
// Guards both the map and the handle counter.
std::mutex s_RegistryLock;
// Each entry owns one reference, taken in RegisterAudioWebStream and given back in
// UnregisterAudioWebStream.
std::unordered_map<uint32_t, WebStream*> s_Streams;
uint32_t s_NextHandle = 0;
double s_OpenTimeoutSeconds = 5.0;
const char kNamePrefix[] = "webstream:";

// Where a reader of the kit is in the download.
struct WebStreamCursor
{
    // Carries the reference that Open acquired; Close releases it.
    WebStream* stream;
    size_t position;
    // Total size as it was at Open; Read tests for the end of the file against it, not against
    // what has arrived.
    size_t size;
};

struct StreamLock
{
    explicit StreamLock(WebStream* s) : stream(s) { stream->Lock(); }
    ~StreamLock() { stream->Unlock(); }
    WebStream* stream;
};

// The values are those of it, mod, s3m and xm in the table of AudioTypeFromURL; keep the two in
// step.
bool IsTracker(uint32_t type) { return type == 10 || type == 12 || type == 17 || type == 21; }
} // namespace

uint32_t RegisterAudioWebStream(WebStream* stream)
{
    if (!stream)
        return 0;
    // Taken before the entry becomes visible, so another thread cannot find a stream the registry
    // does not yet hold.
    stream->Retain();
    std::lock_guard<std::mutex> guard(s_RegistryLock);
    // The counter wraps from 0xffffffff to 0, which means "no handle", so 0 is skipped along with
    // numbers still in use.
    do
        ++s_NextHandle;
    while (s_NextHandle == 0 || s_Streams.count(s_NextHandle) != 0);
    s_Streams[s_NextHandle] = stream;
    return s_NextHandle;
}

void UnregisterAudioWebStream(uint32_t handle)
{
    WebStream* stream = nullptr;
    {
        std::lock_guard<std::mutex> guard(s_RegistryLock);
        auto it = s_Streams.find(handle);
        if (it == s_Streams.end())
            return;
        stream = it->second;
        s_Streams.erase(it);
    }
    // Runs after the lock is gone, so whatever the last Release sets off does not happen with the
    // registry locked.
    stream->Release();
}

WebStream* AcquireAudioWebStream(uint32_t handle)
{
    std::lock_guard<std::mutex> guard(s_RegistryLock);
    auto it = s_Streams.find(handle);
    if (it == s_Streams.end())
        return nullptr;
    // Retained under the lock; otherwise an unregister on another thread could drop the last
    // reference between the lookup and this call.
    it->second->Retain();
    return it->second;
}

std::string AudioWebStreamName(uint32_t handle) { return kNamePrefix + std::to_string(handle); }

void SetWebStreamOpenTimeoutForTests(double seconds) { s_OpenTimeoutSeconds = seconds; }

int AudioTypeFromURL(const char* url)
{
    if (!url)
        return 0;
    std::string path = url;
    // The extension of the path, before any query or fragment.
    path = path.substr(0, path.find_first_of("?#"));
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a host or folder: "/v1.2/song" has no extension and
    // gives 0.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return 0;
    std::string extension = path.substr(dot + 1);
    // "/music/Song.OGG?v=2" has become "OGG" here and ends as "ogg", type 14. The unsigned char
    // parameter matters because tolower is undefined for negative values.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    static const std::pair<const char*, int> kTypes[] = {
        { "ogg", 14 }, { "mp2", 13 }, { "mp3", 13 }, { "wav", 20 }, { "it", 10 }, { "xm", 21 }, { "s3m", 17 }, { "mod", 12 },
    };
    for (const auto& [name, type] : kTypes)
        if (extension == name)
            return type;
    return 0;
}

bool IsFormatSupportedForWebStream(const char* url)
{
    const int type = AudioTypeFromURL(url);
    return type != 0 && type != kSoundTypeMPEG;
}

AudioClipLegacyData::~AudioClipLegacyData()
{
    UnregisterAudioWebStream(webStreamHandle);
}

bool InitWebStream(AudioClip& clip, WebStream* stream, const char* url, bool isStream, bool compressed, uint32_t soundType)
{
    return clip.InitWebStream(stream, url, isStream, compressed, soundType);
}

bool AudioClip::InitWebStream(WebStream* stream, const char* url, bool isStream, bool compressed, uint32_t soundType)
{
    // Created before any check, so the clip has its data block even when this call fails.
    if (!m_LegacyData)
        m_LegacyData = new AudioClipLegacyData();
    if (!stream)
        return false;
    // A type given by the caller wins; the URL is consulted just for 0.
    const uint32_t type = soundType != 0 ? soundType : uint32_t(AudioTypeFromURL(url));
    m_LegacyData->soundType = type;
    if (type == 0)
    {
        ErrorStringObject(FormatText("Unable to determine the audio type from the URL (%s). Please specify the type.", url ? url : "").c_str(), this);
        return false;
    }
    if (IsTracker(type) && isStream)
    {
        ErrorStringObject("Tracker files (XM/IT/MOD/S3M) cannot be streamed in realtime but must be fully downloaded before they can play.", this);
        return false;
    }
    // Reached after all checks, so a refused call leaves the earlier download registered; a
    // successful one drops it before taking the new handle.
    UnregisterAudioWebStream(m_LegacyData->webStreamHandle);
    m_LegacyData->webStreamHandle = RegisterAudioWebStream(stream);
    m_LegacyData->hasRunTimeSource = true;
    m_LegacyData->webIsStream = isStream;
    m_LegacyData->webCompressed = compressed;
    // Comes last, when the handle and the flags are already in place.
    LoadSound();
    return true;
}

namespace AudioWebStreamCallbacks
{
Result Open(const char* name, int, unsigned* fileSize, void** handle, void** userData)
{
    // sizeof counts the terminating zero: 11 for the prefix, 10 characters to compare.
    const size_t prefix = sizeof(kNamePrefix) - 1;
    unsigned long parsed = 0;
    char* end = nullptr;
    // The digit test comes first because strtoul would also take blanks or a sign. Nothing may
    // follow the number, and where unsigned long has 64 bits the range test stops 4294967297 from
    // being cut down to handle 1.
    if (!name || std::strncmp(name, kNamePrefix, prefix) != 0 || !std::isdigit(static_cast<unsigned char>(name[prefix]))
        || (parsed = std::strtoul(name + prefix, &end, 10), *end != '\0') || parsed > 0xffffffffUL)
    {
        ErrorStringMsg("Error obtaining the web stream from its name: %s", name ? name : "(null)");
        return kErrInvalidParam;
    }
    // From here on every failing return has to release this reference.
    WebStream* stream = AcquireAudioWebStream(uint32_t(parsed));
    if (!stream)
        return kErrInvalidParam;
    const auto start = std::chrono::steady_clock::now();
    // Blocks the calling thread, polling about once a millisecond until the size is known, the
    // download fails or the timeout passes.
    while (!stream->IsSizeKnown())
    {
        if (stream->HasError())
        {
            stream->Release();
            return kErrFileEOF;
        }
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (waited > s_OpenTimeoutSeconds)
        {
            WarningStringMsg("Playback of audio clip not yet possible; headers are %sdone, %d/? (%.2f%%) bytes downloaded but size is still not known",
                stream->AreHeadersComplete() ? "" : "not ", int(stream->GetDownloadedBytes()), double(stream->GetProgress()) * 100.0);
            stream->Release();
            return kErrHTTPTimeout;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The loop ends as soon as the size is known, without looking at errors, so a failed download
    // is caught here.
    if (stream->HasError())
    {
        stream->Release();
        return kErrFileEOF;
    }
    size_t size = 0;
    {
        StreamLock lock(stream);
        size = stream->GetTotalSize();
    }
    if (size > 0xffffffffull)
    {
        // The kit counts file sizes in 32 bits.
        stream->Release();
        return kErrFileBad;
    }
    // The reference now passes to the cursor, so there is no Release on this path.
    if (fileSize)
        *fileSize = unsigned(size);
    *handle = stream;
    *userData = new WebStreamCursor{ stream, 0, size };
    return kOK;
}

Result Close(void* handle, void* userData)
{
    if (!handle)
        return kErrInvalidParam;
    auto* cursor = static_cast<WebStreamCursor*>(userData);
    if (cursor)
        cursor->stream->Release();
    delete cursor;
    return kOK;
}

Result Read(void* handle, void* buffer, unsigned sizeBytes, unsigned* bytesRead, void* userData)
{
    auto* cursor = static_cast<WebStreamCursor*>(userData);
    // Cleared first, so that every failure reports zero bytes.
    if (bytesRead)
        *bytesRead = 0;
    if (!handle || !cursor)
        return kErrInvalidParam;
    if (cursor->position >= cursor->size)
        return kErrFileEOF;
    // Held through the copy, so the byte count and the data pointer are used under one lock.
    StreamLock lock(cursor->stream);
    const size_t downloaded = std::min(cursor->stream->GetDownloadedBytes(), cursor->size);
    // The reader has caught up with the download: more may still come, unless the stream failed,
    // which ends the file.
    if (downloaded <= cursor->position)
        return cursor->stream->HasError() ? kErrFileEOF : kErrNotReady;
    // With size 1000, 600 bytes downloaded, position 500 and a request for 4096, this copies 100;
    // the next call gets kErrNotReady until more arrives.
    const size_t count = std::min<size_t>(downloaded - cursor->position, sizeBytes);
    std::memcpy(buffer, cursor->stream->GetData() + cursor->position, count);
    cursor->position += count;
    if (bytesRead)
        *bytesRead = unsigned(count);
    return kOK;
}

Result Seek(void* handle, unsigned position, void* userData)
{
    auto* cursor = static_cast<WebStreamCursor*>(userData);
    if (!handle || !cursor)
        return kErrInvalidParam;
    StreamLock lock(cursor->stream);
    const size_t downloaded = cursor->stream->GetDownloadedBytes();
    // Seeking, even backwards, is refused until the whole file has arrived.
    if (downloaded != cursor->size)
        return kErrFileCouldNotSeek;
    // A position equal to the size is accepted; the next Read then returns kErrFileEOF.
    if (position > downloaded)
        return kErrFileEOF;
    cursor->position = position;
    return kOK;
}
} // namespace AudioWebStreamCallbacks

namespace
{
AudioClip* CreateClipFromURL(void* provider, const char* url, bool isStream, bool compressed, int audioType)
{
    AudioClip* clip = Object::Produce<AudioClip>();
    clip->Reset();
    // A negative type becomes 0, which makes the type come from the URL.
    if (!InitWebStream(*clip, static_cast<WebStream*>(provider), url, isStream, compressed, uint32_t(std::max(audioType, 0))))
    {
        // The clip was made here and nobody else has it yet, so a failure has to destroy it.
        DestroyObjectImmediate(clip);
        return nullptr;
    }
    return clip;
}
} // namespace

void RegisterAudioWebStreamParts()
{
    GetAudioModuleParts().createClipFromURL = &CreateClipFromURL;
    GetAudioModuleParts().audioTypeFromURL = &AudioTypeFromURL;
}
