// Clips whose samples come from their script at run time: the kit asks the
// clip's PCM reader for every block (a stream) or once when it is made (a
// sample), through one preallocated script array.
#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/sound/SoundManager.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

using namespace SoundKit;

namespace
{
constexpr uint32_t kScriptPCMBufferFloats = 4096;

// The array every PCM read is presented in; made on the main thread, its
// visible length set per call.
struct ScriptPCMBuffer
{
    // Held while a read uses the array, so two streams cannot mix their samples in it and the main
    // thread cannot replace it in between.
    std::mutex mutex;
    sr::GCHandle handle = sr::kInvalidHandle;
    sr::Array<float>* array = nullptr;
    uint32_t capacity = 0;
    // Length the next EnsurePCMBuffer call builds; when it differs from capacity, the array is
    // replaced.
    uint32_t wanted = kScriptPCMBufferFloats;
};

ScriptPCMBuffer& PCMBuffer()
{
    static ScriptPCMBuffer s_Buffer;
    return s_Buffer;
}

void EnsurePCMBuffer()
{
    if (!sr::IsInitialized())
        return;
    ScriptPCMBuffer& buffer = PCMBuffer();
    std::lock_guard<std::mutex> lock(buffer.mutex);
    if (buffer.array && buffer.capacity == buffer.wanted)
        return;
    if (buffer.handle != sr::kInvalidHandle)
        sr::FreeHandle(buffer.handle);
    buffer.array = sr::Array<float>::New(intptr_t(buffer.wanted));
    buffer.handle = sr::NewStrongHandle(buffer.array);
    buffer.capacity = buffer.wanted;
}

// The clip behind a kit sound, or null (no user data, another kind of user
// data, or the clip is gone).
AudioClip* ClipOfSound(Sound* sound)
{
    if (!sound)
        return nullptr;
    void* data = nullptr;
    if (sound->getUserData(&data) != kOK || !data)
        return nullptr;
    auto* generic = static_cast<SoundUserDataGeneric*>(data);
    // The tag says what type m_Owner points to, so it has to be checked before the cast below.
    if (generic->m_Tag != SoundUserDataGeneric::GetTag<SoundHandle::Instance>() || !generic->m_Owner)
        return nullptr;
    SampleClip* clip = static_cast<SoundHandle::Instance*>(generic->m_Owner)->m_Clip.Get();
    return dynamic_cast<AudioClip*>(clip);
}
} // namespace

bool AudioClip::CreateUserSound(const char* name, int32_t lengthSamples, int32_t channels, int32_t frequency, bool stream)
{
    if (IsAudioOff())
        return false;
    if (frequency < 1000)
    {
        ErrorStringObject(FormatText("Cannot create an AudioClip with a sample frequency less than 1000 Hz (input: %d); frequency capped to 1000 Hz",
            frequency).c_str(), this);
        frequency = 1000;
    }
    if (!m_LegacyData)
        m_LegacyData = new AudioClipLegacyData();
    // The old sound goes before the fields it was made from change. The new one comes last, after
    // the script methods are looked up, because a sample clip asks for its data while it is being
    // made.
    ReleaseSound();
    m_Frequency = frequency;
    m_Channels = channels;
    m_BitsPerSample = 32;
    m_LegacyData->userCreated = true;
    // A negative length counts as 0. 22050 samples at 44100 Hz give a length of 0.5 s below; the
    // frequency is at least 1000 here, so the division is never by zero.
    m_LegacyData->userLengthSamples = uint32_t(std::max(lengthSamples, 0));
    m_LegacyData->userStream = stream;
    m_LegacyData->format = kFormatPCMFloat;
    m_Length = float(double(m_LegacyData->userLengthSamples) / double(frequency));
    SetName(name ? name : "");
    SetScriptCallbacks();
    m_Sound = CreateSound();
    return true;
}

void AudioClip::SetScriptCallbacks()
{
    if (IsAudioOff())
        return;
    if (!m_LegacyData)
        m_LegacyData = new AudioClipLegacyData();
    // Set afresh on each call, so calling this again after OnBeforeDomainUnload lets the callbacks
    // reach the script once more.
    m_LegacyData->scriptDomain = sr::IsInitialized();
    EnsurePCMBuffer();
    ScriptingObjectPtr object = GetCachedScriptingObject();
    if (!object)
        return;
    sr::Class* klass = ManagedObjectClass(object);
    m_LegacyData->pcmReaderMethod = FindManagedMethod(klass, "InvokePCMReaderCallback_Internal", 1);
    m_LegacyData->pcmSetPositionMethod = FindManagedMethod(klass, "InvokePCMSetPositionCallback_Internal", 1);
}

// Cuts the clip off from the script domain: with the flag and both methods cleared, a PCM read
// gives silence and a seek does nothing. A script-created clip also drops its sound, since its
// samples came from that domain.
void AudioClip::OnBeforeDomainUnload()
{
    if (!m_LegacyData)
        return;
    m_LegacyData->scriptDomain = false;
    m_LegacyData->pcmReaderMethod = nullptr;
    m_LegacyData->pcmSetPositionMethod = nullptr;
    if (m_LegacyData->userCreated)
        ReleaseSound();
}

Result AudioClip::ScriptPCMReadCallback(Sound* sound, void* data, unsigned dataLength)
{
    AudioClip* clip = ClipOfSound(sound);
    if (!clip)
        return kErrFileEOF;
    const AudioClipLegacyData* legacy = clip->m_LegacyData;
    if (!legacy)
    {
        ErrorString(FormatText("Trying to call %s on non-legacy AudioClip!",
            "static FMOD_RESULT AudioClip::ScriptPCMReadCallback(FMOD_SOUND *, void *, unsigned int)").c_str());
        return kErrFileEOF;
    }
    float* out = static_cast<float*>(data);
    // The kit counts in bytes, the script in floats: 16384 bytes are 4096 floats.
    const size_t floats = dataLength / sizeof(float);
    ScriptingObjectPtr target = clip->GetCachedScriptingObject();
    const sr::Method* method = static_cast<const sr::Method*>(legacy->pcmReaderMethod);
    // Without a script to ask, the block is silent but still succeeds, so the kit does not see an
    // error or the end of the data.
    if (!legacy->scriptDomain || !target || !method)
    {
        std::fill(out, out + floats, 0.0f);
        return kOK;
    }
    // The kit may call from a thread of its own, which must be attached to the script runtime
    // before script code runs on it.
    sr::ThreadAttachScope attach;
    ScriptPCMBuffer& buffer = PCMBuffer();
    std::lock_guard<std::mutex> lock(buffer.mutex);
    if (!buffer.array || buffer.capacity == 0)
    {
        std::fill(out, out + floats, 0.0f);
        return kOK;
    }
    // Longer requests reach the script in pieces that fit the array; a piece
    // whose script throws is silence.
    const uintptr_t fullLength = buffer.array->m_Length;
    // With a capacity of 4096, a request for 10000 floats reaches the script as pieces of 4096,
    // 4096 and 1808.
    for (size_t at = 0; at < floats; at += buffer.capacity)
    {
        const size_t piece = std::min<size_t>(buffer.capacity, floats - at);
        buffer.array->m_Length = piece;
        // Cleared for each piece, so samples the script leaves unwritten are silent instead of
        // repeating the previous piece.
        std::fill(buffer.array->data(), buffer.array->data() + piece, 0.0f);
        ScriptingInvocation invocation(target, method);
        invocation.AddArray(buffer.array);
        invocation.SetLogException(true, clip->GetInstanceID());
        ::System::Exception* exception = nullptr;
        invocation.Invoke(&exception);
        if (exception)
            std::fill(out + at, out + at + piece, 0.0f);
        else
            std::memcpy(out + at, buffer.array->data(), piece * sizeof(float));
    }
    // The last piece may have left the array shorter, for example at 1808; its visible length goes
    // back to what it was before the loop.
    buffer.array->m_Length = fullLength;
    return kOK;
}

// Tells the script where the next read starts. The subsound and the time unit are ignored, and a
// clip with no script method to call still reports a successful seek.
Result AudioClip::ScriptPCMSetPositionCallback(Sound* sound, int, unsigned position, TimeUnit)
{
    AudioClip* clip = ClipOfSound(sound);
    if (!clip)
        return kErrFileCouldNotSeek;
    const AudioClipLegacyData* legacy = clip->m_LegacyData;
    if (!legacy)
    {
        ErrorString(FormatText("Trying to call %s on non-legacy AudioClip!",
            "static FMOD_RESULT AudioClip::ScriptPCMSetPositionCallback(FMOD_SOUND *, int, unsigned int, FMOD_TIMEUNIT)").c_str());
        return kErrFileCouldNotSeek;
    }
    ScriptingObjectPtr target = clip->GetCachedScriptingObject();
    const sr::Method* method = static_cast<const sr::Method*>(legacy->pcmSetPositionMethod);
    if (!legacy->scriptDomain || !target || !method)
        return kOK;
    sr::ThreadAttachScope attach;
    ScriptingInvocation invocation(target, method);
    // Clamped because the script takes a signed integer: a position above INT_MAX would otherwise
    // arrive negative.
    invocation.AddInt32(int32_t(std::min<unsigned>(position, unsigned(INT_MAX))));
    invocation.SetLogException(true, clip->GetInstanceID());
    invocation.Invoke();
    return kOK;
}

void AudioClip::SetScriptPCMBufferCapacityForTests(uint32_t floats)
{
    {
        // The lock ends with this block because EnsurePCMBuffer takes the same mutex, which is not
        // recursive; holding it across that call would deadlock.
        std::lock_guard<std::mutex> lock(PCMBuffer().mutex);
        // Passing 0 brings back the default capacity.
        PCMBuffer().wanted = floats ? floats : kScriptPCMBufferFloats;
    }
    EnsurePCMBuffer();
}

// Drops the shared array; reads that come later are silent until EnsurePCMBuffer builds a new one.
void AudioClip::ReleaseScriptPCMBuffer()
{
    ScriptPCMBuffer& buffer = PCMBuffer();
    std::lock_guard<std::mutex> lock(buffer.mutex);
    // The handle can be freed only while the script runtime is up. After it has shut down, the
    // fields are just reset, so that a stale handle or array is not used again.
    if (buffer.handle != sr::kInvalidHandle && sr::IsInitialized())
        sr::FreeHandle(buffer.handle);
    buffer.handle = sr::kInvalidHandle;
    buffer.array = nullptr;
    buffer.capacity = 0;
}
