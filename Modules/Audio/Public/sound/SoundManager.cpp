/*
 * Takes sounds from opening to destruction. LoadFMODSound creates an instance, IntegrateFMODSound
 * files it as loading or loaded, and Update moves it on until DisposeSound has filed it for
 * deletion by a later pass. An instance sits in one of these lists at a time, through its
 * m_ManagerNode. The lists belong to the main thread; asynchronous reads end in
 * AsyncSoundReadComplete, which hands its result back through m_FSB or the load state. PumpUntil
 * repeats Update for the callers that must wait.
 */
#include "Modules/Audio/Public/sound/SoundManager.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/sound/MainThreadCheck.h"
#include "Modules/Audio/Public/sound/SoundChannel.h"
#include "Runtime/File/AsyncReadManager.h"
#include "Runtime/Logging/LogAssert.h"

using namespace SoundKit;

namespace
{
// Not owned: SetSoundManager only stores the pointer, and the manager's destructor clears it if it
// still points there.
SoundManager* s_SoundManager = nullptr;

void Report(int result, int line, const char* text)
{
    if (result != kOK)
        ReportFMODCall(result, "./Modules/Audio/Public/sound/SoundManager", line, text);
}
// __LINE__ expands where the macro is used, so a failure is logged with the line of the call that
// failed. The result goes no further: the caller carries on.
#define MANAGER_CHECK(call, text) Report((call), __LINE__, text)

// The release callbacks: a fixed array, as other modules register few.
constexpr int kMaxReleaseCallbacks = 128;
// A null callback marks a free slot.
struct ReleaseCallbackEntry
{
    SoundReleaseCallback callback = nullptr;
    void* userData = nullptr;
};
ReleaseCallbackEntry s_ReleaseCallbacks[kMaxReleaseCallbacks];
std::mutex s_ReleaseCallbacksMutex;

// The suggested type of our sound bank, under which resource files are opened first.
constexpr int kSuggestedBankType = 8;

// Creates a sound, letting the kit detect the format when the suggested type is refused.
Result CreateWithFormatRetry(SoundKit::System* system, const char* name, uint32_t mode, CreateSoundExInfo* info, Sound** sound)
{
    // Without an info there is no suggested type to drop, so a format error is returned at once. A
    // retry leaves suggestedSoundType at 0 in the caller's struct.
    Result result = system->createSound(name, mode, info, sound);
    if (result == kErrFormat && info)
    {
        info->suggestedSoundType = 0;
        result = system->createSound(name, mode, info, sound);
    }
    return result;
}

void* AllocAudioData(uint64_t size)
{
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up to
    // 16: 33 bytes become 48, and 0 becomes 16. The memory is released with std::free.
    size_t rounded = size_t((size + 15) & ~uint64_t(15));
    return std::aligned_alloc(16, rounded ? rounded : 16);
}

// What an asynchronous read of a sound's bytes carries to its completion.
struct AsyncSoundRead
{
    // The block stays on the heap until its completion deletes it, because command.path points
    // into path and command.userData at the block itself.
    AsyncReadCommand command;
    CreateSoundExInfo info;
    uint32_t mode = 0;
    SoundKit::System* system = nullptr;
    SoundHandle::Instance* instance = nullptr;
    std::string path;
};

void AsyncSoundReadComplete(AsyncReadCommand* command, uint32_t status)
{
    auto* block = static_cast<AsyncSoundRead*>(command->userData);
    // A queued status does not end the read, so the block is kept for the call that brings the
    // final one.
    if (status == kAsyncReadQueued)
        return;
    SoundHandle::Instance* instance = block->instance;
    if (status == kAsyncReadDone)
    {
        // m_Sound belongs to the main thread; the loaded sound travels in m_FSB.
        uint32_t mode = block->mode | kModeOpenMemoryPoint;
        Sound* sound = nullptr;
        Result result = CreateWithFormatRetry(block->system, reinterpret_cast<const char*>(instance->m_Data), mode, &block->info, &sound);
        // The release store pairs with the acquire loads of m_FSB, so a thread that sees the
        // pointer also sees the finished sound. Success leaves the load state alone; only failure
        // is recorded here.
        if (result == kOK && sound)
            instance->m_FSB.store(sound, std::memory_order_release);
        else
        {
            ErrorStringMsg("Error: Cannot create SoundKit::Sound instance for resource %s, (%s).", block->path.c_str(), ResultString(result));
            instance->SetLoadState(SoundHandle::kFailed);
        }
    }
    else
    {
        ErrorString("Failed loading FSB data for AudioClip.");
        instance->SetLoadState(SoundHandle::kFailed);
    }
    delete block;
}

// Tells Update when a disposed instance may be deleted: in other states a load may still be using
// it.
bool IsReadyOrFailed(const SoundHandle::Instance* instance)
{
    SoundHandle::LoadState state = instance->GetLoadState();
    return state == SoundHandle::kLoaded || state == SoundHandle::kFailed;
}
} // namespace

SoundManager* GetSoundManager() { return s_SoundManager; }
void SetSoundManager(SoundManager* manager) { s_SoundManager = manager; }

bool RegisterSoundReleaseCallback(SoundReleaseCallback callback, void* userData)
{
    // Takes the first free slot. Equal pairs are not merged: a pair registered twice is called
    // twice, and one unregistration clears both.
    std::lock_guard<std::mutex> lock(s_ReleaseCallbacksMutex);
    for (ReleaseCallbackEntry& entry : s_ReleaseCallbacks)
        if (!entry.callback)
        {
            entry.callback = callback;
            entry.userData = userData;
            return true;
        }
    ErrorString("Too many sound release callbacks registered.");
    return false;
}

void UnregisterSoundReleaseCallback(SoundReleaseCallback callback, void* userData)
{
    std::lock_guard<std::mutex> lock(s_ReleaseCallbacksMutex);
    for (ReleaseCallbackEntry& entry : s_ReleaseCallbacks)
        if (entry.callback == callback && entry.userData == userData)
            entry = ReleaseCallbackEntry();
}

void InvokeSoundReleaseCallbacks(uint32_t soundID)
{
    // The callbacks run from a copy, outside the lock, so they may register or unregister without
    // deadlocking on the mutex. Such a change counts from the next invocation.
    ReleaseCallbackEntry copy[kMaxReleaseCallbacks];
    {
        std::lock_guard<std::mutex> lock(s_ReleaseCallbacksMutex);
        std::memcpy(static_cast<void*>(copy), s_ReleaseCallbacks, sizeof(copy));
    }
    for (const ReleaseCallbackEntry& entry : copy)
        if (entry.callback)
            entry.callback(soundID, entry.userData);
}

SoundManager::SoundManager() = default;

SoundManager::~SoundManager()
{
    // Loads still in flight get a chance to finish first, then the loaded sounds are disposed and
    // flushed. Each of the two waits has its own bound, so with the default of 10 seconds shutdown
    // can take about 20.
    CheckAudioMainThread("SoundManager::~SoundManager()");
    bool finished = PumpUntil([this] { return m_LoadingSounds.empty(); }, false);
    if (!finished)
        ErrorStringMsg("Sound manager shut down with %d sound(s) still loading after %.1f seconds; they are abandoned.",
            int(m_LoadingSounds.size()), m_FlushTimeoutSeconds);
    m_LoadedSounds.ForEach([this](SoundHandle::Instance* instance) { DisposeSound(instance); });
    FlushDisposedSounds();
    // What is left has a read in flight that may still write to it: it is
    // left allocated rather than freed under that read.
    while (SoundListNode<SoundHandle::Instance>* node = m_LoadingSounds.front_node())
        node->RemoveFromList();
    while (SoundListNode<SoundHandle::Instance>* node = m_DisposedSounds.front_node())
        node->RemoveFromList();
    // Channels and clips are not the manager's to delete; only their nodes are unlinked.
    while (SoundListNode<SoundChannelInstance>* node = m_Channels.front_node())
        node->RemoveFromList();
    while (SoundListNode<SampleClip>* node = m_ModifiedClips.front_node())
        node->RemoveFromList();
    // Another manager may have been set meanwhile, and its pointer must stay.
    if (s_SoundManager == this)
        s_SoundManager = nullptr;
}

template<class F>
bool SoundManager::PumpUntil(F&& done, bool sleep)
{
    // The steady clock keeps the bound right when the system time is changed. The condition is
    // tested before the deadline, so a wait that is already satisfied succeeds even with a bound
    // of 0; a slow pass can overrun the bound, as the deadline is checked only between passes.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(m_FlushTimeoutSeconds);
    while (!done())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        Update();
        if (SoundKit::System* system = GetFMODSystem())
            MANAGER_CHECK(system->update(), "GetAudioManager().GetFMODSystem()->update()");
        // Testing again here spares a finished wait the last sleep.
        if (done())
            break;
        if (sleep)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        else
            std::this_thread::yield();
    }
    return true;
}

SoundHandle SoundManager::GetHandle(const StreamedResource& resource, int subsoundIndex, uint32_t mode, uint32_t oneChannelOnly, SampleClip* clip, bool forceNew)
{
    CheckAudioMainThread("SoundManager::GetHandle(const StreamedResource&, int, uint32_t, uint32_t, SampleClip*, bool)");
    // Only sounds in the loaded list are shared, so two equal requests made while the first is
    // still loading give two instances. Resource, subsound and mode must all match; the clip is
    // not compared, and a shared instance keeps the clip it was created for.
    if (!forceNew)
    {
        SoundHandle::Instance* shared = nullptr;
        m_LoadedSounds.ForEach([&](SoundHandle::Instance* instance) {
            if (!shared && instance->m_Resource == resource && instance->m_SubsoundIndex == subsoundIndex && instance->m_Mode == mode && !(instance->m_OneChannelOnly & 1))
                shared = instance;
        });
        if (shared)
            return SoundHandle(shared);
    }
    SoundHandle::Instance* instance = nullptr;
    if (LoadFMODSound(&instance, resource.m_Source.c_str(), mode, clip, resource.m_Size, resource.m_Offset, nullptr) != kOK || !instance)
        return SoundHandle();
    return IntegrateFMODSound(instance, resource, oneChannelOnly, subsoundIndex, SoundHandle::kLoadingFSB);
}

// Opens a sound in one of four ways, chosen by mode: the kit opens the path itself for streams and
// non-blocking samples; other non-blocking loads read the bytes asynchronously; blocking
// compressed samples read them at once; the rest is opened by the kit. On success the instance
// belongs to the caller, in no list yet. In the asynchronous case kOK means only that the read was
// requested.
Result SoundManager::LoadFMODSound(SoundHandle::Instance** out, const char* path, uint32_t mode, SampleClip* clip, uint64_t length, uint64_t offset, CreateSoundExInfo* info)
{
    if (!out)
        return kErrInvalidParam;
    *out = nullptr;
    SoundKit::System* system = GetFMODSystem();
    if (!system)
        return kErrUnsupported;

    CreateSoundExInfo local;
    if (!info)
    {
        local.length = unsigned(length);
        local.fileOffset = unsigned(offset);
        local.suggestedSoundType = kSuggestedBankType;
        info = &local;
    }

    // True exactly for the two branches below that read the bytes themselves, and must change with
    // them. A 1 MiB bank at offset 5 GiB loads through those branches, while a stream at that
    // offset is refused with kErrFileCouldNotSeek.
    bool readsItself = (mode & kModeNonBlocking) ? !(mode & kModeCreateSample) && !(mode & kModeCreateStream)
                                                 : (mode & kModeCreateCompressedSample) && !(mode & kModeCreateStream);
    // The kit takes 32-bit lengths and offsets; bytes we read ourselves may lie
    // anywhere in the file, but what the kit is handed must fit.
    if (length > UINT32_MAX || (!readsItself && offset > UINT32_MAX))
    {
        ErrorStringMsg("Sound data of %s at offset %llu (%llu bytes) lies beyond what the sound kit can address.",
            path ? path : "", static_cast<unsigned long long>(offset), static_cast<unsigned long long>(length));
        return kErrFileCouldNotSeek;
    }

    auto* instance = new SoundHandle::Instance();
    // Set before any read is requested, so that a failure recorded by the completion is not
    // overwritten.
    instance->SetLoadState((mode & kModeNonBlocking) ? SoundHandle::kLoadingFSB : SoundHandle::kLoadingSubsound);
    instance->m_Mode = mode;
    // The reference is weak: m_Clip.Get() can give null later, and the users of it here test for
    // that.
    if (clip)
        instance->m_Clip = clip->GetWeakRef();
    // The kit receives the address of a member, so the instance must stay where it is while the
    // sound lives. A caller's own info is written to as well.
    info->userData = &instance->m_UserData;

    Sound* sound = nullptr;
    Result result = kOK;
    bool fromMemory = false;
    if ((mode & kModeCreateStream) || ((mode & kModeNonBlocking) && (mode & kModeCreateSample)))
        result = CreateWithFormatRetry(system, path, mode, info, &sound);
    else if (mode & kModeNonBlocking)
    {
        instance->m_DataSize = length;
        instance->m_Data = static_cast<uint8_t*>(AllocAudioData(length));
        auto* block = new AsyncSoundRead();
        // The kit will see a buffer that starts at the sound's first byte, so its offset is 0; the
        // place in the file goes into the command instead.
        info->fileOffset = 0;
        block->info = *info;
        block->info.length = unsigned(length);
        block->mode = mode;
        block->system = system;
        block->instance = instance;
        block->path = path ? path : "";
        block->command.path = block->path.c_str();
        block->command.buffer = instance->m_Data;
        block->command.size = length;
        block->command.offset = offset;
        block->command.userData = block;
        block->command.callback = AsyncSoundReadComplete;
        *out = instance;
        // The request comes last: the completion may run on another thread and delete the block,
        // so the block must be complete by now and must not be touched afterwards.
        GetAsyncReadManager().Request(&block->command);
        return kOK;
    }
    else if (mode & kModeCreateCompressedSample)
    {
        instance->m_DataSize = length;
        instance->m_Data = static_cast<uint8_t*>(AllocAudioData(length));
        AsyncReadCommand command;
        command.path = path ? path : "";
        command.buffer = instance->m_Data;
        command.size = length;
        command.offset = offset;
        GetAsyncReadManager().ReadSync(&command);
        if (command.status.load(std::memory_order_acquire) != kAsyncReadDone)
        {
            ErrorString("Failed reading FSB data for for AudioClip.");
            delete instance;
            return kErrFileBad;
        }
        info->fileOffset = 0;
        info->length = unsigned(length);
        // Marks that the sound was opened on m_Data, which therefore has to stay with the
        // instance.
        fromMemory = true;
        result = CreateWithFormatRetry(system, reinterpret_cast<const char*>(instance->m_Data), mode | kModeOpenMemoryPoint, info, &sound);
    }
    else
        result = CreateWithFormatRetry(system, path, mode, info, &sound);

    // A kOK without a sound is turned into kErrInternal, so kOK from this function always comes
    // with an instance.
    if (result != kOK || !sound)
    {
        ErrorStringMsg("Error: Cannot create SoundKit::Sound instance for resource %s, (%s)", fromMemory ? "memory" : (path ? path : ""), ResultString(result));
        delete instance;
        return result != kOK ? result : kErrInternal;
    }
    // The new sound goes out in m_FSB, whatever it is; the integrating step decides whether it is
    // a bank or the playable sound.
    instance->m_FSB.store(sound, std::memory_order_release);
    instance->m_Sound = nullptr;
    if (!fromMemory && instance->m_Data)
    {
        std::free(instance->m_Data);
        instance->m_Data = nullptr;
        instance->m_DataSize = 0;
    }
    *out = instance;
    return kOK;
}

// Completes an instance and files it in the list that matches the resulting state. A blocking load
// that arrives as kLoadingFSB already has its bank, so it is resolved to a playable sound here and
// becomes kLoaded; a non-blocking one waits in the loading list for Update.
SoundHandle SoundManager::IntegrateFMODSound(SoundHandle::Instance* instance, const StreamedResource& resource, uint32_t oneChannelOnly, int subsoundIndex, SoundHandle::LoadState state)
{
    CheckAudioMainThread("SoundManager::IntegrateFMODSound(SoundHandle::Instance*, const StreamedResource&, UInt32, int, SoundHandle::LoadState)");
    bool blocking = !(instance->m_Mode & kModeNonBlocking);
    if (state == SoundHandle::kLoadingFSB && blocking)
    {
        Sound* fsb = instance->m_FSB.load(std::memory_order_acquire);
        instance->m_Sound = SoundHandle::Instance::GetSubSound(fsb, subsoundIndex);
        // Without such a subsound the opened sound is itself the playable one. It moves to m_Sound
        // and m_FSB is cleared, so that the two fields do not name the same sound.
        if (!instance->m_Sound)
        {
            instance->m_Sound = fsb;
            instance->m_FSB.store(nullptr, std::memory_order_release);
        }
        state = SoundHandle::kLoaded;
    }
    instance->m_OneChannelOnly = oneChannelOnly;
    instance->m_SubsoundIndex = subsoundIndex;
    if (state == SoundHandle::kLoadingFSB)
    {
        // A non-blocking read was started before this and may already have failed:
        // only a state nobody set yet is moved on, so the failure is not lost.
        SoundHandle::LoadState unset = SoundHandle::kUnloaded;
        instance->m_LoadState.compare_exchange_strong(unset, state, std::memory_order_acq_rel);
    }
    else
        instance->SetLoadState(state);
    instance->m_Resource = resource;
    if (instance->m_Sound)
        MANAGER_CHECK(instance->m_Sound->setUserData(&instance->m_UserData), "instance->m_Sound->setUserData(&instance->m_UserData)");
    // The list follows the local state, not the instance's. A read that has already failed is
    // still filed as loading, and the next Update finds kFailed and disposes it.
    if (state == SoundHandle::kLoaded)
        m_LoadedSounds.push_back(instance->m_ManagerNode);
    else
        m_LoadingSounds.push_back(instance->m_ManagerNode);
    // AAC data carries an encoder delay the loop must skip.
    SampleClip* clip = instance->m_Clip.Get();
    Sound* looped = instance->m_FSB.load(std::memory_order_acquire);
    if (!looped)
        looped = instance->m_Sound;
    if (looped && clip && clip->m_CompressionFormat == 7)
    {
        // The end is moved by the same 2112 samples as the start, which keeps the loop's length: 2
        // seconds at 44100 Hz give 88200 + 2112, a loop from 2112 to 90312.
        unsigned end = unsigned(clip->m_Length * float(clip->m_Frequency) + 2112.0f);
        MANAGER_CHECK(looped->setLoopPoints(2112, kTimeUnitPCM, end, kTimeUnitPCM), "sound->setLoopPoints(2112, FMOD_TIMEUNIT_PCM, end, FMOD_TIMEUNIT_PCM)");
    }
    // Comes last, when the user data, resource and list are in place.
    if (blocking)
        instance->FinishLoad();
    return SoundHandle(instance);
}

SoundHandle SoundManager::GetHandleFromFMODSound(SoundHandle::Instance* instance, uint32_t oneChannelOnly, SampleClip*)
{
    CheckAudioMainThread("SoundManager::GetHandleFromFMODSound(SoundHandle::Instance*, UInt32, SampleClip*)");
    if (!instance)
        return SoundHandle();
    // The sound may be in either field, depending on how far the instance has come.
    Sound* sound = instance->m_FSB.load(std::memory_order_acquire);
    if (!sound)
        sound = instance->m_Sound;
    if (!sound)
        return SoundHandle();
    SoundHandle::Instance* shared = nullptr;
    // The instance itself is left out of the search, as it may already be in the loaded list. When
    // another one matches, the given instance is left unchanged.
    m_LoadedSounds.ForEach([&](SoundHandle::Instance* loaded) {
        if (!shared && loaded != instance && loaded->m_Sound == sound && loaded->GetLoadState() == SoundHandle::kLoaded)
            shared = loaded;
    });
    if (shared)
        return SoundHandle(shared);
    // IntegrateFMODSound expects an unresolved sound in m_FSB, so it is put there whichever field
    // held it.
    instance->m_FSB.store(sound, std::memory_order_release);
    instance->m_Sound = nullptr;
    return IntegrateFMODSound(instance, StreamedResource(), oneChannelOnly, -1, SoundHandle::kLoadingFSB);
}

Result SoundManager::CreateSoundInternal(const char* name, uint32_t mode, CreateSoundExInfo* info, SoundHandle& out, uint32_t oneChannelOnly, SampleClip* clip)
{
    CheckAudioMainThread("SoundManager::CreateSoundInternal(const char*, FMOD_MODE, FMOD_CREATESOUNDEXINFO*, SoundHandle&, UInt32, SampleClip*)");
    SoundHandle::Instance* instance = nullptr;
    Result result = LoadFMODSound(&instance, name, mode, clip, 0, 0, info);
    if (result != kOK || !instance)
    {
        // A failure also empties the caller's handle, so it does not go on naming an earlier
        // sound.
        out.Release();
        return result;
    }
    // The sound is used whole, with no subsound lookup: it goes straight to m_Sound and is
    // integrated as kLoaded.
    instance->m_Sound = instance->m_FSB.exchange(nullptr, std::memory_order_acq_rel);
    out = IntegrateFMODSound(instance, StreamedResource(), oneChannelOnly, -1, SoundHandle::kLoaded);
    return kOK;
}

// Only files the instance for deletion, since a load may still be writing to it; Update deletes it
// once it is loaded or failed. The push takes it out of its present list, and a second call does
// nothing.
void SoundManager::DisposeSound(SoundHandle::Instance* instance)
{
    CheckAudioMainThread("SoundManager::DisposeSound(SoundHandle::Instance*)");
    if (!instance || instance->m_Disposed)
        return;
    m_DisposedSounds.push_back(instance->m_ManagerNode);
    instance->m_Disposed = true;
}

void SoundManager::RegisterModifiedClip(SampleClip* clip)
{
    CheckAudioMainThread("SoundManager::RegisterModifiedClip(SampleClip*)");
    // Registering a clip again moves it to the back; it is never listed twice.
    if (clip)
        m_ModifiedClips.push_back(clip->m_ModifiedNode);
}

// Matches instances by their clip, and by resource only when their clip is gone, so another live
// clip on the same resource keeps its sounds. The flush waits for all disposed sounds, not just
// this clip's, and runs full updates meanwhile, so other sounds move on too.
void SoundManager::UnloadClip(SampleClip* clip)
{
    CheckAudioMainThread("SoundManager::UnloadClip(SampleClip*)");
    if (!clip)
        return;
    auto ofClip = [clip](SoundHandle::Instance* instance) {
        SampleClip* owner = instance->m_Clip.Get();
        if (owner == clip || (!owner && instance->m_Resource == clip->GetResource()))
            instance->Dispose();
    };
    m_LoadingSounds.ForEach(ofClip);
    m_LoadedSounds.ForEach(ofClip);
    FlushDisposedSounds();
    clip->m_ModifiedNode.RemoveFromList();
}

void SoundManager::UpdateChannels()
{
    m_Channels.ForEach([](SoundChannelInstance* channel) { channel->Update(); });
}

void SoundManager::StartPendingChannels(SoundHandle::Instance* instance)
{
    instance->m_PendingChannels.ForEach([instance](SoundChannelInstance* channel) {
        bool notReady = false;
        // A channel leaves the waiting list unless the kit reports that it was not ready, which is
        // the one case worth another try.
        if (instance->StartPendingChannel(*channel, &notReady) || !notReady)
            // Started, or refused for good: it stays silent until stopped.
            channel->m_PendingNode.RemoveFromList();
    });
}

// The order of the passes matters: a load that fails is disposed in the first and deleted in the
// last, all in one call. Raw instance pointers must therefore not be kept across an update.
void SoundManager::Update()
{
    CheckAudioMainThread("SoundManager::Update()");
    UpdateChannels();

    m_LoadingSounds.ForEach([this](SoundHandle::Instance* instance) {
        instance->UpdateLoadState();
        SoundHandle::LoadState state = instance->GetLoadState();
        if (state == SoundHandle::kLoaded)
        {
            // The waiting channels are offered before the sound is refiled. As it then stands in
            // the loaded list, the next pass offers any still waiting once more in this frame.
            StartPendingChannels(instance);
            m_LoadedSounds.push_back(instance->m_ManagerNode);
        }
        else if (state == SoundHandle::kFailed)
            DisposeSound(instance);
    });

    // Channels the kit was not ready for wait on loaded sounds too.
    m_LoadedSounds.ForEach([this](SoundHandle::Instance* instance) {
        if (!instance->m_PendingChannels.empty())
            StartPendingChannels(instance);
    });

    m_DisposedSounds.ForEach([](SoundHandle::Instance* instance) {
        // Deleting inside the walk works because the instance's node unlinks itself and ForEach
        // already holds the next one. Instances still loading are moved on here, as the loading
        // pass no longer sees them.
        if (IsReadyOrFailed(instance))
            delete instance;
        else
            instance->UpdateLoadState();
    });
}

bool SoundManager::FlushDisposedSounds()
{
    CheckAudioMainThread("SoundManager::FlushDisposedSounds()");
    if (m_DisposedSounds.empty())
        return true;
    // Sleeps between passes, unlike the shutdown wait for loading sounds, which only yields.
    if (PumpUntil([this] { return m_DisposedSounds.empty(); }, true))
        return true;
    ErrorStringMsg("Gave up waiting for %d disposed sound(s) to finish loading after %.1f seconds.",
        int(m_DisposedSounds.size()), m_FlushTimeoutSeconds);
    return false;
}
