/*
 * Gives clips access to a sound's samples as floats, and to its length and channel count. SetData
 * and GetData follow one path: refuse streams and formats without a fixed value size, clamp the
 * request to the clip, turn samples into bytes, lock that range, convert, unlock. A sample here
 * means one value for each channel, so the float array holds samples times channels values. The
 * work runs on the audio main thread, and a call with no sound to act on returns false or 0.
 */
#include "Modules/Audio/Public/sound/SoundHandleAPI.h"

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/Utilities/Conversion.h"
#include "Modules/Audio/Public/sound/MainThreadCheck.h"
#include "Runtime/Logging/LogAssert.h"

using namespace SoundKit;

namespace
{
const char* const kSoundManagerFile = "./Modules/Audio/Public/sound/SoundManager";

void LogClip(const core::string& message, uint32_t mode, int32_t instanceID)
{
    DebugStringToFile(message.c_str(), kSoundManagerFile, __LINE__, mode, instanceID);
}
} // namespace

// Returns a pointer into the instance's own string, good only until the name changes or the
// instance goes; never null, so it can go straight into a format.
const char* SoundHandleAPI::ClipName() const
{
    return m_Instance && !m_Instance->m_ClipName.empty() ? m_Instance->m_ClipName.c_str() : "[UNLOADED]";
}

bool SoundHandleAPI::SetData(const float* data, uint32_t samples, uint32_t offsetSamples)
{
    CheckAudioMainThread("SoundHandleAPI::SetData");
    if (!m_Instance || !m_Instance->m_Sound || !data)
        return false;
    Sound* sound = m_Instance->m_Sound;
    const int32_t id = m_Instance->m_ClipInstanceID;
    uint32_t mode = 0;
    // The call inside the macro does the work, so FMOD_ASSERT has to evaluate it in every build;
    // otherwise mode stays 0 and a stream would pass the next test.
    FMOD_ASSERT(sound->getMode(&mode));
    if (mode & kModeCreateStream)
    {
        LogClip("Cannot set data on streamed samples. If the AudioClip was created via AudioClip.Create and no PCM read callback was provided, the 'stream' argument must be false. For a disk-based AudioClip changing the load type to DecompressOnLoad on the AudioClip will allow modification of the data.", kError, id);
        return false;
    }
    if (m_Instance->m_OneChannelOnly & 1)
    {
        LogClip("Cannot set data on shared sample", kError, id);
        return false;
    }
    SoundFormat format = kFormatNone;
    int channels = 0, bits = 0;
    FMOD_ASSERT(sound->getFormat(nullptr, &format, &channels, &bits));
    int bytesPerValue = SampleFormatBytes(format);
    if (bytesPerValue == 0 || channels < 1)
    {
        LogClip("Cannot set data on compressed samples. Changing the load type to DecompressOnLoad on the AudioClip will fix this.", kError, id);
        return false;
    }
    unsigned clipSampleCount = 0;
    FMOD_ASSERT(sound->getLength(&clipSampleCount, kTimeUnitPCM));
    // Passing 1500 samples for a 1000-sample clip logs 500 discarded and goes on with 1000, so the
    // call can still return true.
    if (samples > clipSampleCount)
    {
        LogClip(FormatText("Data too long to fit the audioclip: %s. %i sample(s) discarded", ClipName(), int(samples - clipSampleCount)), kScriptingWarning, id);
        samples = clipSampleCount;
    }
    // Nothing to copy counts as success; an empty clip also ends here after the clamp, before any
    // lock.
    if (samples == 0)
        return true;
    // Byte offsets in 64 bits: a large offset must not wrap into the sample.
    uint64_t offsetBytes = uint64_t(offsetSamples) * uint64_t(channels) * uint64_t(bytesPerValue);
    // For stereo at 2 bytes a value, 1000 samples from offset 100 give lengthBytes 4000 and
    // offsetBytes 400.
    uint64_t lengthBytes = uint64_t(samples) * uint64_t(channels) * uint64_t(bytesPerValue);
    // lock is given 32-bit byte counts. An offset of 1100000000 in the same format is 4400000000
    // bytes, above the limit of 4294967295, and is refused; cast down it would become 105032704.
    if (offsetBytes > 0xffffffffull || lengthBytes > 0xffffffffull)
        return false;
    void *ptr1 = nullptr, *ptr2 = nullptr;
    unsigned len1 = 0, len2 = 0;
    Result result = sound->lock(unsigned(offsetBytes), unsigned(lengthBytes), &ptr1, &ptr2, &len1, &len2);
    if (result != kOK)
    {
        ReportFMODCall(result, __FILE__, __LINE__, "result = instance->m_Sound->lock(offsetBytes, lengthBytes, &ptr1, &ptr2, &len1, &len2)");
        return false;
    }
    // The float array fills the first region, then the second, in order.
    unsigned values1 = len1 / unsigned(bytesPerValue);
    // If the 4000 bytes come back as 3000 and 1000, values1 is 1500 and the second region takes
    // 500 values starting at data + 1500.
    if (values1 > 0)
        ConvertFloatToFormat(data, values1, format, ptr1);
    if (ptr2 && len2 > 0)
        ConvertFloatToFormat(data + values1, len2 / unsigned(bytesPerValue), format, ptr2);
    Result unlocked = sound->unlock(ptr1, ptr2, len1, len2);
    if (unlocked != kOK)
    {
        ReportFMODCall(unlocked, __FILE__, __LINE__, "instance->m_Sound->unlock(ptr1, ptr2, len1, len2)");
        return false; // the data may not have reached the sound
    }
    return true;
}

bool SoundHandleAPI::GetData(float* data, uint32_t samples, uint32_t offsetSamples)
{
    CheckAudioMainThread("SoundHandleAPI::GetData");
    if (!m_Instance || !m_Instance->m_Sound || !data)
        return false;
    Sound* sound = m_Instance->m_Sound;
    const int32_t id = m_Instance->m_ClipInstanceID;
    uint32_t mode = 0;
    FMOD_ASSERT(sound->getMode(&mode));
    if (mode & kModeCreateStream)
    {
        LogClip("Cannot get data from streamed samples. If the AudioClip was created via AudioClip.Create and no PCM read callback was provided, the 'stream' argument must be false. For a disk-based AudioClip changing the load type to DecompressOnLoad on the AudioClip will allow modification of the data.", kError, id);
        return false;
    }
    SoundFormat format = kFormatNone;
    int channels = 0, bits = 0;
    FMOD_ASSERT(sound->getFormat(nullptr, &format, &channels, &bits));
    int bytesPerValue = SampleFormatBytes(format);
    if (bytesPerValue == 0 || channels < 1)
    {
        LogClip("Cannot get data on compressed samples. Changing the load type to DecompressOnLoad on the AudioClip will fix this.", kError, id);
        return false;
    }
    unsigned clipSampleCount = 0;
    FMOD_ASSERT(sound->getLength(&clipSampleCount, kTimeUnitPCM));
    // Unlike SetData, this message reports how many samples are copied, not how many are dropped:
    // 1000 for 1500 asked of a 1000-sample clip. The rest of the caller's array is not filled.
    if (samples > clipSampleCount)
    {
        LogClip(FormatText("Data longer than the AudioClip: %s. %i sample(s) copied", ClipName(), int(clipSampleCount)), kScriptingWarning, id);
        samples = clipSampleCount;
    }
    unsigned totalLengthBytes = 0;
    FMOD_ASSERT(sound->getLength(&totalLengthBytes, kTimeUnitPCMBytes));
    if (samples == 0)
        return true;
    uint64_t offsetBytes = uint64_t(offsetSamples) * uint64_t(channels) * uint64_t(bytesPerValue);
    uint64_t lengthBytes = uint64_t(samples) * uint64_t(channels) * uint64_t(bytesPerValue);
    if (offsetBytes > 0xffffffffull || lengthBytes > 0xffffffffull)
        return false;
    void *ptr1 = nullptr, *ptr2 = nullptr;
    unsigned len1 = 0, len2 = 0;
    Result result = sound->lock(unsigned(offsetBytes), unsigned(lengthBytes), &ptr1, &ptr2, &len1, &len2);
    if (result != kOK)
    {
        ReportFMODCall(result, __FILE__, __LINE__, "result = instance->m_Sound->lock(offsetBytes, lengthBytes, &ptr1, &ptr2, &len1, &len2)");
        return false;
    }
    bool copied = true;
    if (uint64_t(len1) + len2 > lengthBytes)
    {
        // More than the array holds: nothing is copied and the caller hears so.
        LogClip(FormatText("Array can not hold the number of samples (%d)", int(uint64_t(len1) + len2 - lengthBytes)), kError, id);
        copied = false;
    }
    else
    {
        // The length goes in as bytes here, while ConvertFloatToFormat takes a count of values.
        // The return value is used as the number of floats written and places the second region.
        unsigned written = ConvertFormatToFloat(ptr1, len1, format, data);
        if (ptr2 && len2 > 0)
            ConvertFormatToFloat(ptr2, len2, format, data + written);
    }
    // Reached on the refused path too, because the lock is held either way.
    FMOD_ASSERT(sound->unlock(ptr1, ptr2, len1, len2));
    return copied;
}

uint32_t SoundHandleAPI::GetLengthPCM() const
{
    CheckAudioMainThread("SoundHandleAPI::GetLengthPCM");
    // Needs m_Loaded as well, which SetData and GetData do not check; 0 can therefore mean not
    // loaded as well as empty.
    if (!m_Instance || !m_Instance->m_Loaded || !m_Instance->m_Sound)
        return 0;
    unsigned length = 0;
    FMOD_ASSERT(m_Instance->m_Sound->getLength(&length, kTimeUnitPCM));
    return length;
}

float SoundHandleAPI::GetLengthMS() const
{
    CheckAudioMainThread("SoundHandleAPI::GetLengthMS");
    if (!m_Instance || !m_Instance->m_Loaded || !m_Instance->m_Sound)
        return 0;
    unsigned length = 0;
    FMOD_ASSERT(m_Instance->m_Sound->getLength(&length, kTimeUnitMS));
    // A float is exact up to 16777216 ms, about 4.66 hours; beyond that the result may be rounded,
    // so 16777217 comes back as 16777216.
    return float(length);
}

int SoundHandleAPI::GetNumChannels() const
{
    CheckAudioMainThread("SoundHandleAPI::GetNumChannels");
    if (!m_Instance || !m_Instance->m_Loaded || !m_Instance->m_Sound)
        return 0;
    int channels = 0;
    FMOD_ASSERT(m_Instance->m_Sound->getFormat(nullptr, nullptr, &channels, nullptr));
    return channels;
}
