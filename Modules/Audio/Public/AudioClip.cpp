/*
 * Ties a clip to the sound kit: it gets a sound into the handle m_Sound, makes playing channels
 * from it, and reads or writes samples through it. The sound comes from a web download, from a
 * script's sample reader or from the serialized resource, tried in that order by CreateSound. A
 * preloaded clip can take a second path, where RebuildAfterReload prepares m_PendingInstance and
 * AwakeFromLoad later turns it into the handle. Loading, playing and sample access first check
 * whether audio is off, and then do nothing or return a neutral result.
 */
#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioWebStream.h"
#include "Modules/SedgeWebRequest/WebStream.h"

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/sound/MainThreadCheck.h"
#include "Modules/Audio/Public/sound/SoundHandleAPI.h"
#include "Modules/Audio/Public/sound/SoundManager.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <climits>
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

using namespace SoundKit;

IMPLEMENT_OBJECT_CLASS(SampleClip, kClassSampleClip)
IMPLEMENT_OBJECT_SERIALIZE(SampleClip)
IMPLEMENT_OBJECT_CLASS(AudioClip, kClassAudioClip)
IMPLEMENT_OBJECT_SERIALIZE(AudioClip)

bool IsAudioOff()
{
    // A missing manager counts as audio being off, so code that has passed this check may still
    // find the manager gone later and tests its pointers again.
    AudioManager* manager = GetAudioManagerPtr();
    return manager == nullptr || manager->IsAudioDisabled();
}

namespace
{
void ReportClipCall(int result, int line, const char* text)
{
    if (result != kOK)
        ReportFMODCall(result, "./Modules/Audio/Public/AudioClip", line, text);
}
} // namespace

// ---------------------------------------------------------------- SampleClip

SampleClip::SampleClip(MemLabelId label, ObjectCreationMode mode)
    : NamedObject(label, mode)
    , m_ModifiedNode(this)
    , m_ID(NextRuntimeSoundID())
{
    // The record is separate from the clip so that it can outlive it: a holder of a count finds
    // m_Object null once the clip is gone.
    m_WeakRecord = new SampleClipWeakRecord();
    m_WeakRecord->m_Object = this;
}

SampleClip::~SampleClip()
{
    m_ModifiedNode.RemoveFromList();
    if (m_WeakRecord)
    {
        m_WeakRecord->m_Object = nullptr;
        // fetch_sub returns the value before the subtraction, so 1 means this was the last count
        // and the record is deleted here. Otherwise the last remaining holder has to delete it.
        if (m_WeakRecord->m_Count.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete m_WeakRecord;
        m_WeakRecord = nullptr;
    }
}

void SampleClip::CleanupBeforeDestroy()
{
    m_ModifiedNode.RemoveFromList();
    // Clearing the pointer below makes the same block in the destructor a no-op, so the clip gives
    // up its count only once.
    if (m_WeakRecord)
    {
        m_WeakRecord->m_Object = nullptr;
        if (m_WeakRecord->m_Count.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete m_WeakRecord;
        m_WeakRecord = nullptr;
    }
    Super::CleanupBeforeDestroy();
}

SampleClipModeInput SampleClip::ModeInput() const
{
    SampleClipModeInput in;
    in.compressionFormat = m_CompressionFormat;
    in.isTrackerFormat = m_IsTrackerFormat;
    in.loadInBackground = m_LoadInBackground;
    in.channels = m_Channels;
    in.length = m_Length;
    in.loadType = m_LoadType;
    in.instanceID = GetInstanceID();
    return in;
}

// The leading :: is needed: without it the name would find this member, which takes no argument,
// and not the free function.
uint32_t SampleClip::CalculateFMODMode() const { return ::CalculateFMODMode(ModeInput()); }
uint32_t SampleClip::IsOneChannelOnly() const { return ::IsOneChannelOnly(ModeInput()); }

SoundHandle::LoadState SampleClip::GetLoadState() const
{
    if (IsAudioOff() || !m_Sound.IsValid())
        return SoundHandle::kUnloaded;
    return m_Sound.GetLoadState();
}

void SampleClip::LoadSoundFromResource()
{
    // An early return leaves m_Sound as it was, so callers must test the handle and cannot take
    // the call itself as success.
    if (IsAudioOff() || m_Resource.m_Source.empty())
        return;
    SoundManager* manager = GetSoundManager();
    if (!manager)
        return;
    m_Sound = manager->GetHandle(m_Resource, m_SubsoundIndex, CalculateFMODMode(), IsOneChannelOnly(), this, false);
}

bool SampleClip::LoadSound()
{
    if (IsAudioOff())
        return false;
    // Released first because CreateSound can return m_Sound unchanged, for example when the web
    // stream cannot be acquired or the resource has no source. The old sound would then pass for a
    // newly loaded one.
    ReleaseSound();
    m_Sound = CreateSound();
    return m_Sound.IsValid();
}

SoundHandle SampleClip::CreateSound()
{
    if (IsAudioOff())
        return SoundHandle();
    // Legacy data decides the source: a web download wins over script samples, and a clip with
    // neither falls through to its resource.
    if (m_LegacyData)
    {
        if (m_LegacyData->hasRunTimeSource)
        {
            WebStream* stream = AcquireAudioWebStream(m_LegacyData->webStreamHandle);
            if (!stream)
                return m_Sound;
            // A clip that does not stream plays once its download is complete.
            const bool ready = m_LegacyData->webIsStream || stream->IsDone();
            // The stream was needed only for the readiness check, so it is released before any of
            // the returns below.
            stream->Release();
            AudioManager* audio = GetAudioManagerPtr();
            SoundManager* sounds = GetSoundManager();
            // An unfinished download gives an empty handle, not an error; CreateChannel tries
            // again at the next play.
            if (!ready || !audio || !sounds)
                return SoundHandle();
            SoundHandle::Instance* instance = audio->CreateFMODSound(m_LegacyData->webStreamHandle, m_LegacyData->soundType,
                m_LegacyData->format, m_Frequency, m_Channels, m_LegacyData->webIsStream, m_LegacyData->webCompressed, this);
            return sounds->GetHandleFromFMODSound(instance, 0, this);
        }
        if (m_LegacyData->userCreated)
        {
            // The kit reads the samples from the script's reader, as a stream or whole now.
            const uint64_t bytes = uint64_t(std::max(m_Channels, 0)) * uint64_t(m_LegacyData->userLengthSamples) * 4u;
            // The count is made in 64 bits because exinfo.length holds only 32. For two channels,
            // 536870911 samples give 4294967288 bytes and pass; one sample more gives 4294967296,
            // which the cast would turn into 0.
            if (bytes > UINT32_MAX)
            {
                ErrorStringObject(FormatText("AudioClip \"%s\" is too long for the sound kit (%u samples of %d channels)", GetName(),
                    m_LegacyData->userLengthSamples, m_Channels).c_str(), this);
                return SoundHandle();
            }
            CreateSoundExInfo exinfo;
            exinfo.cbsize = 216;
            exinfo.length = unsigned(bytes);
            exinfo.numChannels = m_Channels;
            exinfo.defaultFrequency = m_Frequency;
            exinfo.format = m_LegacyData->format;
            exinfo.suggestedSoundType = int(m_LegacyData->soundType);
            exinfo.pcmReadCallback = &AudioClip::ScriptPCMReadCallback;
            exinfo.pcmSetPosCallback = &AudioClip::ScriptPCMSetPositionCallback;
            const uint32_t mode = m_LegacyData->userStream ? 0x4D2u : 0x552u;
            SoundManager* manager = GetSoundManager();
            if (manager)
                ReportClipCall(manager->CreateSoundInternal(GetName(), mode, &exinfo, m_Sound, 0, this), __LINE__,
                    "GetSoundManager()->CreateSoundInternal(GetName(), mode, &exinfo, m_Sound, 0, this)");
            return m_Sound;
        }
    }
    LoadSoundFromResource();
    return m_Sound;
}

bool SampleClip::LoadAudioData()
{
    // The result is true on every path, even with audio off, so it does not tell whether data was
    // loaded; GetLoadState does.
    if (IsAudioOff())
        return true;
    LoadSoundFromResource();
    // A clip that does not preload now differs from its stored setting, so it is registered as
    // modified. UnloadAudioData does the reverse for clips that do preload.
    if (!m_PreloadAudioData)
        if (SoundManager* manager = GetSoundManager())
            manager->RegisterModifiedClip(this);
    return true;
}

bool SampleClip::UnloadAudioData()
{
    if (IsAudioOff())
        return true;
    // Read before the unload below changes it. A valid sound that has neither loaded nor failed
    // brings the warning, but is unloaded all the same.
    SoundHandle::LoadState state = m_Sound.GetLoadState();
    if (m_Sound.IsValid() && state != SoundHandle::kLoaded && state != SoundHandle::kFailed)
        WarningStringObject("Dynamically unloading a sound that hasn't finished loading yet. If you see this message a lot, some scripts may be doing too many dynamic load/unload operations which will negatively affect performance.", this);
    SoundManager* manager = GetSoundManager();
    if (manager)
        manager->UnloadClip(this);
    if (manager && m_PreloadAudioData)
        manager->RegisterModifiedClip(this);
    return true;
}

void SampleClip::ReleaseSound()
{
    if (IsAudioOff())
        return;
    m_Sound.Release();
    // Clips without a resource source, such as purely web or script ones, need only the handle
    // released and skip the manager.
    if (!m_Resource.m_Source.empty())
        if (SoundManager* manager = GetSoundManager())
            manager->UnloadClip(this);
}

void SampleClip::ReleaseSoundIfSame(const SoundHandle& handle)
{
    // The comparison keeps a newer sound alive when the caller asks to drop one that this clip has
    // already replaced.
    if (m_Sound.IsValid() && m_Sound == handle)
        m_Sound.Release();
}

SoundChannel SampleClip::CreateChannel(bool paused, uint64_t startTime)
{
    if (IsAudioOff())
        return SoundChannel();
    // Loading is lazy: a clip with no sound gets its chance here. A web clip needs LoadSound,
    // since LoadSoundFromResource looks only at m_Resource.
    if (!m_Sound.IsValid())
    {
        // A web clip whose download was not ready may be now.
        if (m_LegacyData && m_LegacyData->hasRunTimeSource)
            LoadSound();
        else
            LoadSoundFromResource();
    }
    SoundChannel channel = m_Sound.CreateChannel(paused);
    // A start time of 0 means no delay. Otherwise the 64-bit clock value is passed as two halves:
    // 4294967298 becomes high 1 and low 2.
    if (channel.IsValid() && startTime != 0)
        ReportClipCall(channel->setDelay(1, uint32_t(startTime >> 32), uint32_t(startTime & 0xffffffffu)), __LINE__,
            "channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, Sedge_HiWord(startTime), Sedge_LoWord(startTime))");
    return channel;
}

namespace
{
// The data view of a sound instance, as sample access expects it.
SoundDataInstance DataView(const SoundHandle& handle, const SampleClip& clip)
{
    SoundDataInstance view;
    // Without an instance only the name and ID are filled in, which is why callers test m_Sound
    // before using the view.
    if (SoundHandle::Instance* instance = handle.GetInstance())
    {
        view.m_Sound = instance->m_Sound;
        view.m_Loaded = instance->GetLoadState() == SoundHandle::kLoaded;
        view.m_OneChannelOnly = instance->m_OneChannelOnly;
    }
    view.m_ClipName = clip.GetName();
    view.m_ClipInstanceID = clip.GetInstanceID();
    return view;
}
} // namespace

bool SampleClip::SetData(const float* data, int samples, int offsetSamples)
{
    // Negative values are refused before the casts below, where -1 would become 4294967295.
    if (IsAudioOff() || samples < 0 || offsetSamples < 0)
        return false;
    SoundDataInstance view = DataView(m_Sound, *this);
    if (!view.m_Sound)
        return false;
    if (!SoundHandleAPI(&view).SetData(data, uint32_t(samples), uint32_t(offsetSamples)))
        return false;
    if (SoundManager* manager = GetSoundManager())
        manager->RegisterModifiedClip(this);
    return true;
}

bool SampleClip::GetData(float* data, int samples, int offsetSamples)
{
    if (IsAudioOff() || samples < 0 || offsetSamples < 0)
        return false;
    SoundDataInstance view = DataView(m_Sound, *this);
    if (!view.m_Sound)
        return false;
    return SoundHandleAPI(&view).GetData(data, uint32_t(samples), uint32_t(offsetSamples));
}

uint32_t SampleClip::GetSampleCount() const
{
    // A legacy clip is measured from its live sound and reports 0 while it has none. Other clips,
    // and all clips while audio is off, use the stored fields.
    if (!IsAudioOff() && m_LegacyData)
    {
        SoundDataInstance view = DataView(m_Sound, *this);
        return view.m_Sound ? SoundHandleAPI(&view).GetLengthPCM() : 0;
    }
    // Adding 0.5 before the cast rounds to the nearest sample: a product of 4409.7 gives 4410,
    // where plain truncation would give 4409.
    return uint32_t(m_Length * float(m_Frequency) + 0.5f);
}

int SampleClip::GetChannelCount() const
{
    if (!IsAudioOff() && m_LegacyData)
    {
        SoundDataInstance view = DataView(m_Sound, *this);
        return view.m_Sound ? SoundHandleAPI(&view).GetNumChannels() : 0;
    }
    return m_Channels;
}

float SampleClip::GetLengthSeconds() const
{
    if (!IsAudioOff() && m_LegacyData)
    {
        // The sound reports milliseconds, so 1500 becomes 1.5 seconds.
        SoundDataInstance view = DataView(m_Sound, *this);
        return view.m_Sound ? SoundHandleAPI(&view).GetLengthMS() / 1000.0f : 0.0f;
    }
    return m_Length;
}

// ---------------------------------------------------------------- AudioClip

AudioClip::AudioClip(MemLabelId label, ObjectCreationMode mode)
    : SampleClip(label, mode)
{
}

AudioClip::~AudioClip()
{
    // A sound prepared but never integrated belongs to nobody else.
    delete m_PendingInstance;
    m_PendingInstance = nullptr;
    delete m_LegacyData;
    m_LegacyData = nullptr;
}

// The same calls serve each kind of transfer, so their order and the Align calls fix the layout of
// the data. For a transfer that goes by position, moving or adding a field makes data written
// before unreadable.
template<class TransferFunction>
void AudioClip::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return; // no references
    else
    {
        transfer.Transfer(m_LoadType, "m_LoadType");
        transfer.Transfer(m_Channels, "m_Channels");
        transfer.Transfer(m_Frequency, "m_Frequency");
        transfer.Transfer(m_BitsPerSample, "m_BitsPerSample");
        transfer.Transfer(m_Length, "m_Length");
        transfer.Transfer(m_IsTrackerFormat, "m_IsTrackerFormat");
        transfer.Transfer(m_Ambisonic, "m_Ambisonic");
        transfer.Align();
        transfer.Transfer(m_SubsoundIndex, "m_SubsoundIndex");
        transfer.Transfer(m_PreloadAudioData, "m_PreloadAudioData");
        transfer.Transfer(m_LoadInBackground, "m_LoadInBackground");
        transfer.Transfer(m_Legacy3D, "m_Legacy3D");
        transfer.Align();
        transfer.Transfer(m_Resource, "m_Resource");
        transfer.Transfer(m_CompressionFormat, "m_CompressionFormat");
        transfer.Align();
    }
}

void AudioClip::CleanupBeforeDestroy()
{
    // The callbacks run while the sound and the legacy data still exist. The legacy data goes
    // after the sound that was created from it, and the base class cleans up last.
    InvokeSoundReleaseCallbacks(m_ID);
    ReleaseSound();
    delete m_LegacyData;
    m_LegacyData = nullptr;
    Super::CleanupBeforeDestroy();
}

void AudioClip::RebuildAfterReload()
{
    Super::RebuildAfterReload();
    // Clips that AwakeFromLoad would not preload are skipped, and an instance already waiting is
    // kept, since overwriting the pointer would lose it.
    if (IsAudioOff() || !m_PreloadAudioData || m_LoadType == kStreaming || m_Resource.m_Source.empty() || m_PendingInstance)
        return;
    SoundManager::LoadFMODSound(&m_PendingInstance, m_Resource.m_Source.c_str(), CalculateFMODMode(), this, m_Resource.m_Size, m_Resource.m_Offset, nullptr);
}

void AudioClip::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    if (IsAudioOff())
        return;
    // With this bit set, only an instance prepared earlier is taken over and no load is started; a
    // clip without one stays silent until something asks for its sound. Without the bit, a
    // preloading clip that does not stream loads at once.
    if (int(mode) & 2)
    {
        if (m_PendingInstance)
        {
            if (SoundManager* manager = GetSoundManager())
                m_Sound = manager->IntegrateFMODSound(m_PendingInstance, m_Resource, IsOneChannelOnly(), m_SubsoundIndex, SoundHandle::kLoadingFSB);
            else
                delete m_PendingInstance;
            // The instance has gone to the manager or been deleted, so the pointer is cleared in
            // both cases; otherwise the destructor would delete it again.
            m_PendingInstance = nullptr;
        }
    }
    else if (m_PreloadAudioData && m_LoadType != kStreaming)
        LoadSound();
}
