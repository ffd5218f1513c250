/*
 * Keeps a kit sound alive while handles point to it, carries it from opening to playable, and
 * starts channels on it. Copying a SoundHandle only moves the count in a SharedData record; the
 * instance owns one of those references, so a count of 1 means no handle is left. UpdateLoadState
 * has to be called repeatedly to move the load forward, and FinishLoad ends it for a subsound.
 * CreateChannel plays at once on a loaded sound and otherwise queues the channel, which
 * StartPendingChannel can later offer to the kit. The counts are atomic, but loading, playing and
 * disposal belong to the audio main thread.
 */
#include "Modules/Audio/Public/sound/SoundHandle.h"

#include <cstdlib>
#include <cstring>

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/sound/MainThreadCheck.h"
#include "Modules/Audio/Public/sound/SoundChannel.h"
#include "Modules/Audio/Public/sound/SoundManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/CRC32.h"

using namespace SoundKit;

namespace
{
std::atomic<uint32_t> s_SoundIDCounter{ 0 };

void Report(int result, int line, const char* text)
{
    if (result != kOK)
        ReportFMODCall(result, "./Modules/Audio/Public/sound/SoundManager", line, text);
}
#define HANDLE_CHECK(call, text) Report((call), __LINE__, text)
} // namespace

uint32_t NextRuntimeSoundID()
{
    // Wrapping past the largest value gives 1: 0 is never an id.
    uint32_t current = s_SoundIDCounter.load(std::memory_order_relaxed);
    uint32_t next;
    // A failed exchange reloads current with the value another thread stored, and next is worked
    // out again, so two threads cannot both take 6 after reading 5.
    do
        next = current == UINT32_MAX ? 1u : current + 1u;
    while (!s_SoundIDCounter.compare_exchange_weak(current, next, std::memory_order_relaxed));
    return next;
}

void SetRuntimeSoundIDCounterForTests(uint32_t value) { s_SoundIDCounter.store(value); }

template<>
const char* SoundUserDataGeneric::GetUserDataString<SoundHandle::Instance>()
{
    return "static const char *SoundUserDataGeneric::GetUserDataString() [T = SoundHandle::Instance]";
}

template<>
uint32_t SoundUserDataGeneric::GetTag<SoundHandle::Instance>()
{
    static const uint32_t s_Tag = [] {
        const char* text = GetUserDataString<SoundHandle::Instance>();
        return Crc32Compute(text, std::strlen(text));
    }();
    return s_Tag;
}

// ---------------------------------------------------------------- the handle

SoundHandle::SoundHandle(Instance* instance)
    : m_Shared(instance ? instance->GetShared() : nullptr)
{
    if (m_Shared)
        m_Shared->m_Count.fetch_add(1, std::memory_order_relaxed);
}

SoundHandle::SoundHandle(const SoundHandle& other)
    : m_Shared(other.m_Shared)
{
    if (m_Shared)
        m_Shared->m_Count.fetch_add(1, std::memory_order_relaxed);
}

namespace
{
// Drops one reference; the instance the record still named, if any.
SoundHandle::Instance* DropReference(SoundHandle::SharedData* shared)
{
    if (!shared)
        return nullptr;
    // Read before the decrement: once this reference is gone, another thread may delete the
    // record. When the count does reach 0 this is null already, because the instance holds a
    // reference until DetachShared clears m_Object.
    SoundHandle::Instance* instance = shared->m_Object;
    if (shared->m_Count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete shared;
    return instance;
}
} // namespace

SoundHandle& SoundHandle::operator=(const SoundHandle& other)
{
    if (m_Shared == other.m_Shared)
        return *this;
    // The new reference is taken and m_Shared switched before the old one is dropped, because
    // ReleaseIfNotReferenced can dispose the old sound and run other code, which must see this
    // handle in its final state.
    if (other.m_Shared)
        other.m_Shared->m_Count.fetch_add(1, std::memory_order_relaxed);
    SharedData* previous = m_Shared;
    m_Shared = other.m_Shared;
    if (Instance* instance = DropReference(previous))
        instance->ReleaseIfNotReferenced();
    return *this;
}

SoundHandle::~SoundHandle()
{
    // With one handle the count is 2: the handle's and the instance's. Dropping it leaves 1, which
    // ReleaseIfNotReferenced reads as unreferenced.
    SharedData* shared = m_Shared;
    m_Shared = nullptr;
    if (Instance* instance = DropReference(shared))
        instance->ReleaseIfNotReferenced();
}

SoundChannel SoundHandle::CreateChannel(bool paused)
{
    Instance* instance = GetInstance();
    if (!instance || instance->GetLoadState() == kFailed)
        return SoundChannel();
    // Passes the handle itself, since the instance may point it at another instance.
    return instance->CreateChannel(*this, paused);
}

// ---------------------------------------------------------------- the instance

SoundHandle::Instance::Instance()
    : m_ManagerNode(this)
    , m_ID(NextRuntimeSoundID())
{
    m_UserData.m_Tag = SoundUserDataGeneric::GetTag<Instance>();
    m_UserData.m_Owner = this;
    m_UserData.m_TypeText = SoundUserDataGeneric::GetUserDataString<Instance>();
    m_Shared = new SharedData();
    m_Shared->m_Object = this;
}

void SoundHandle::Instance::DetachShared()
{
    SharedData* shared = m_Shared;
    if (!shared)
        return;
    // Cleared first so that a second call, such as the destructor's after Dispose, drops nothing
    // twice.
    m_Shared = nullptr;
    shared->m_Object = nullptr;
    if (shared->m_Count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete shared;
}

namespace
{
// Starts a channel on a loaded sound; false leaves the channel without a kit channel.
enum class PlayOutcome { kStarted, kNotReady, kFailed };

PlayOutcome PlayOnKit(SoundHandle::Instance& instance, SoundChannelInstance& channel)
{
    SoundKit::System* system = GetFMODSystem();
    Channel* kitChannel = nullptr;
    // Started paused so that buffered parameters and volume are in place before UpdatePauseState
    // lets it sound. A missing system counts as kErrUnsupported and ends in kFailed.
    Result result = system ? system->playSound(-1, instance.m_Sound, true, &kitChannel) : kErrUnsupported;
    if (result == kOK && kitChannel)
    {
        channel.SetFMODChannel(kitChannel);
        channel.ApplyBufferedParameters();
        channel.UpdateVolume();
        channel.UpdatePauseState();
        return PlayOutcome::kStarted;
    }
    if (result == kErrNotReady)
    {
        WarningStringMsg("Streaming system overload -- deferring playback. SoundKit Error: %s", ResultString(result));
        return PlayOutcome::kNotReady;
    }
    if (result == kErrChannelAlloc)
        WarningString("Ran out of virtual channels. Sound will not be played.");
    else
        ErrorStringMsg("Sound could not be played. SoundKit Error: %s", ResultString(result));
    return PlayOutcome::kFailed;
}
} // namespace

bool SoundHandle::Instance::StartPendingChannel(SoundChannelInstance& channel, bool* notReady)
{
    PlayOutcome outcome = PlayOnKit(*this, channel);
    *notReady = outcome == PlayOutcome::kNotReady;
    return outcome == PlayOutcome::kStarted;
}

SoundChannel SoundHandle::Instance::CreateChannel(SoundHandle& handle, bool paused)
{
    CheckAudioMainThread("SoundHandle::Instance::CreateChannel(SoundHandle&, bool)");
    if (GetLoadState() == kFailed)
        return SoundChannel();
    if (m_Disposed)
    {
        ErrorString("Error: Trying to play disposed sound!\n");
        return SoundChannel();
    }

    // Bit 0 limits the sound to one channel. m_PlayingChannels also holds waiting channels, so a
    // second request asks for a fresh instance even if the first has not sounded yet.
    if ((m_OneChannelOnly & 1) && !m_PlayingChannels.empty())
    {
        SoundManager* manager = GetSoundManager();
        if (!manager)
            return SoundChannel();
        SoundHandle fresh = manager->GetHandle(m_Resource, m_SubsoundIndex, m_Mode, m_OneChannelOnly, m_Clip.Get(), true);
        Instance* other = fresh.GetInstance();
        if (!other)
            return SoundChannel();
        if (other->GetLoadState() == kFailed)
        {
            manager->DisposeSound(other);
            return SoundChannel();
        }
        // Rebinds the caller's handle, so it now follows the new instance. From here on only other
        // is used, because dropping the old reference may let this instance be released.
        handle = fresh;
        if (other->GetLoadState() == kLoaded)
            return other->CreateChannel(handle, paused);
        SoundChannel channel = SoundChannel::Create(handle, paused);
        other->m_PendingChannels.push_back(channel->m_PendingNode);
        other->m_PlayingChannels.push_back(channel->m_InstanceNode);
        return channel;
    }

    SoundChannel channel = SoundChannel::Create(handle, paused);
    if (GetLoadState() == kLoaded)
    {
        // The kit starts it paused; the wrapper's own pause state follows once attached.
        SoundKit::System* system = GetFMODSystem();
        Channel* kitChannel = nullptr;
        Result result = system ? system->playSound(-1, m_Sound, true, &kitChannel) : kErrUnsupported;
        if (result == kOK && kitChannel)
        {
            channel->SetFMODChannel(kitChannel);
            m_PlayingChannels.push_back(channel->m_InstanceNode);
            return channel;
        }
        if (result == kErrNotReady)
        {
            // Waits in the pending list; the sound manager offers it again on later frames.
            WarningStringMsg("Streaming system overload -- deferring playback. SoundKit Error: %s", ResultString(result));
            m_PendingChannels.push_back(channel->m_PendingNode);
            m_PlayingChannels.push_back(channel->m_InstanceNode);
            return channel;
        }
        if (result == kErrChannelAlloc)
            WarningString("Ran out of virtual channels. Sound will not be played.");
        else
            ErrorStringMsg("Sound could not be played. SoundKit Error: %s", ResultString(result));
        channel->Stop();
        return SoundChannel();
    }

    // Not loaded yet: the pending list keeps it for a later start, and the playing list lets
    // Dispose and the destructor stop it meanwhile.
    m_PendingChannels.push_back(channel->m_PendingNode);
    m_PlayingChannels.push_back(channel->m_InstanceNode);
    return channel;
}

Sound* SoundHandle::Instance::GetSubSound(Sound* sound, int index)
{
    if (!sound)
        return nullptr;
    int count = 0;
    Result result = sound->getNumSubSounds(&count);
    if (result != kOK)
    {
        Report(result, __LINE__, "sound->getNumSubSounds(&numSubSounds)");
        return nullptr;
    }
    if (count == 0)
        return nullptr;
    Sound* sub = nullptr;
    if (sound->getSubSound(index, &sub) != kOK)
        return nullptr;
    return sub;
}

void SoundHandle::Instance::UpdateLoadState()
{
    CheckAudioMainThread("SoundHandle::Instance::UpdateLoadState()");
    if (GetLoadState() == kLoadingFSB)
    {
        Sound* fsb = m_FSB.load(std::memory_order_acquire);
        if (!fsb)
            return; // its bytes are still being read
        OpenState state = kOpenStateLoading;
        if (fsb->getOpenState(&state, nullptr, nullptr) != kOK)
        {
            ErrorString("Failed getting load state of FSB.");
            return;
        }
        if (state == kOpenStateError)
        {
            SetLoadState(kFailed);
            ErrorString("Loading FSB failed.");
            return;
        }
        if (state != kOpenStateReady)
            return;
        m_Sound = GetSubSound(fsb, m_SubsoundIndex);
        // No subsound: the container itself becomes the playable sound. It moves from m_FSB to
        // m_Sound, so the destructor's m_Sound branch releases it, once.
        if (!m_Sound)
        {
            m_Sound = fsb;
            m_FSB.store(nullptr, std::memory_order_release);
            SetLoadState(kLoaded);
            return;
        }
        // No return here: control falls through, so a subsound that is already open finishes
        // loading in this same call.
        SetLoadState(kLoadingSubsound);
    }
    if (GetLoadState() == kLoadingSubsound)
    {
        OpenState state = kOpenStateLoading;
        if (!m_Sound || m_Sound->getOpenState(&state, nullptr, nullptr) != kOK)
        {
            ErrorString("Failed getting load state of subsound.");
            return;
        }
        if (state == kOpenStateReady)
            FinishLoad();
        else if (state == kOpenStateError)
            SetLoadState(kFailed);
    }
}

void SoundHandle::Instance::FinishLoad()
{
    CheckAudioMainThread("SoundHandle::Instance::FinishLoad()");
    if (m_Sound)
    {
        HANDLE_CHECK(m_Sound->setUserData(&m_UserData), "m_Sound->setUserData(&m_UserData)");
        int channels = 0, bits = 0;
        HANDLE_CHECK(m_Sound->getFormat(nullptr, &m_SampleFormat, &channels, &bits),
            "m_Sound->getFormat(NULL, &m_SampleFormat, &numChannels, &bitsPerSample)");
        if (!(m_Mode & (kModeCreateStream | kModeCreateCompressedSample)))
        {
            unsigned lengthSamples = 0;
            HANDLE_CHECK(m_Sound->getLength(&lengthSamples, kTimeUnitPCM), "m_Sound->getLength(&lengthSamples, FMOD_TIMEUNIT_PCM)");
            // Samples count per channel: 2 channels of 48000 samples at 16 bits give 2 * 48000 *
            // 16 / 8 = 192000 bytes. The 64-bit product keeps a long sound from wrapping before
            // the UINT32_MAX test below.
            uint64_t bytes = uint64_t(channels) * lengthSamples * uint64_t(bits) / 8;
            void *ptr1 = nullptr, *ptr2 = nullptr;
            unsigned len1 = 0, len2 = 0;
            if (bytes > 0 && bytes <= UINT32_MAX && m_Sound->lock(0, unsigned(bytes), &ptr1, &ptr2, &len1, &len2) == kOK)
            {
                m_PCMData = ptr1;
                HANDLE_CHECK(m_Sound->unlock(ptr1, ptr2, len1, len2), "m_Sound->unlock(ptr1, ptr2, len1, len2)");
            }
        }
    }
    // Published last: the release store pairs with the acquire in GetLoadState, so a thread that
    // reads kLoaded also sees the fields written above.
    SetLoadState(kLoaded);
}

void SoundHandle::Instance::ReleaseIfNotReferenced()
{
    CheckAudioMainThread("SoundHandle::Instance::ReleaseIfNotReferenced()");
    // A null m_Shared means DetachShared has run and disposal is already under way. A count of 1
    // is the instance's own reference.
    if (!m_Shared || m_Shared->m_Count.load(std::memory_order_acquire) != 1)
        return;
    // A sound still loading is kept even without handles, because the file-reading thread may yet
    // store into m_FSB.
    LoadState state = GetLoadState();
    if (state != kLoaded && state != kFailed)
        return;
    if (SoundManager* manager = GetSoundManager())
        manager->DisposeSound(this);
    else
        delete this; // no manager files it: nobody else can reach it
}

void SoundHandle::Instance::Dispose()
{
    CheckAudioMainThread("SoundHandle::Instance::Dispose()");
    // Stopping channels can drop their handles to this sound; keep holds the count above 1 so that
    // none of them sets off a release inside the loop.
    SoundHandle keep(this);
    m_PlayingChannels.ForEach([](SoundChannelInstance* channel) { channel->Stop(); });
    // Clears m_Object while keep is still alive, so the destructor of keep finds no instance and
    // does not call ReleaseIfNotReferenced after disposal.
    DetachShared();
    if (SoundManager* manager = GetSoundManager())
        manager->DisposeSound(this);
}

SoundHandle::Instance::~Instance()
{
    // Handles read empty first, so channels dropping theirs cannot hand this
    // instance back to the manager. Stopping delivers the end callback, which
    // takes the channel off the list; a channel the kit failed to stop is
    // unlinked so this cannot spin.
    DetachShared();
    while (SoundListNode<SoundChannelInstance>* node = m_PlayingChannels.front_node())
    {
        node->GetData()->Stop();
        if (m_PlayingChannels.front_node() == node)
            node->RemoveFromList();
    }
    InvokeSoundReleaseCallbacks(m_ID);
    // While a container is held only it is released, even if m_Sound names one of its subsounds;
    // m_Sound is released on its own just when no container is held.
    if (Sound* fsb = m_FSB.load(std::memory_order_acquire))
        HANDLE_CHECK(fsb->release(), "m_FSB->release()");
    else if (m_Sound)
        HANDLE_CHECK(m_Sound->release(), "m_Sound->release()");
    // Freed after the kit sounds are released, so memory they may still be reading outlives them.
    // m_Data must come from malloc or its relatives.
    std::free(m_Data);
    m_Data = nullptr;
    m_ManagerNode.RemoveFromList();
    while (SoundListNode<SoundChannelInstance>* node = m_PendingChannels.front_node())
        node->RemoveFromList();
}
