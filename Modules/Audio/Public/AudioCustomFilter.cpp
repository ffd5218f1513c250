/*
 * Lets scripts process audio inside the kit's mixer, through one DSP unit per filter. The main
 * thread makes the unit, a link that ties it to its filter, and one script array shared by the
 * filters; for each block the read callback follows the link and hands the samples to the script
 * in that array. The link belongs to the unit, not the filter: releasing a filter clears the
 * link's pointer, and the unit's release callback deletes it. Where both locks are needed, the
 * link's is taken before the buffer's. The kit generation tells live units from those that went
 * with a closed kit.
 */
#include "Modules/Audio/Public/AudioCustomFilter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Modules/Audio/Public/AudioManager.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/ScriptCache.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

using SoundKit::DSP;
using SoundKit::Result;

namespace
{
// One script float array for every filter call: allocated on the main thread
// with the largest length a block needs; calls only change its visible length.
struct ScriptFilterBuffer
{
    std::mutex mutex;
    sr::GCHandle handle = sr::kInvalidHandle;
    sr::Array<float>* array = nullptr;
    uint32_t capacity = 0;
};

ScriptFilterBuffer& Buffer()
{
    static ScriptFilterBuffer s_Buffer;
    return s_Buffer;
}

// 0 means no override: the length then follows the kit's settings.
uint32_t g_CapacityOverride = 0;

std::vector<AudioCustomFilter*>& Filters()
{
    static std::vector<AudioCustomFilter*> s_Filters;
    return s_Filters;
}

uint32_t WantedCapacity()
{
    if (g_CapacityOverride != 0)
        return g_CapacityOverride;
    AudioManager* manager = GetAudioManagerPtr();
    SoundKit::System* system = manager ? manager->GetFMODSystem() : nullptr;
    int outputChannels = 2, maxInputChannels = 8;
    unsigned blockLength = 1024;
    if (system)
    {
        system->getSoftwareFormat(nullptr, nullptr, &outputChannels, &maxInputChannels, nullptr, nullptr);
        system->getDSPBufferSize(&blockLength, nullptr);
    }
    // The wider of the two channel counts is used, so a whole block fits in one piece. With the
    // defaults above, 1024 frames times 8 channels make 8192 floats.
    return blockLength * uint32_t(std::max({ outputChannels, maxInputChannels, 1 }));
}

// Main thread: makes sure the shared array exists with the wanted length.
void EnsureBuffer()
{
    if (!sr::IsInitialized())
        return;
    ScriptFilterBuffer& buffer = Buffer();
    const uint32_t wanted = WantedCapacity();
    std::lock_guard<std::mutex> lock(buffer.mutex);
    // A capacity that is too large is replaced as well; the array follows the wanted length both
    // up and down.
    if (buffer.array && buffer.capacity == wanted)
        return;
    if (buffer.handle != sr::kInvalidHandle)
        sr::FreeHandle(buffer.handle);
    buffer.array = sr::Array<float>::New(intptr_t(wanted));
    buffer.handle = sr::NewStrongHandle(buffer.array);
    buffer.capacity = wanted;
}

// The engine reaches the filters through this module, with DSP units passed as plain pointers.
// Creating a filter gives null while audio is off, and the other calls accept null.
class FilterModule : public IAudioModule
{
public:
    AudioCustomFilter* CreateAudioCustomFilter(MonoBehaviour& behaviour) override
    {
        if (IsAudioOffForFilters())
            return nullptr;
        return new AudioCustomFilter(&behaviour);
    }
    void* GetAudioCustomFilterDSP(AudioCustomFilter* filter, bool create) override
    {
        if (!filter)
            return nullptr;
        return create ? filter->GetOrCreateDSP() : filter->GetDSP();
    }
    void SetDSPBypass(void* dsp, bool bypass) override
    {
        if (dsp)
            FMOD_ASSERT(static_cast<DSP*>(dsp)->setBypass(bypass));
    }
    void ReleaseAudioCustomFilter(AudioCustomFilter* filter) override { delete filter; }

private:
    static bool IsAudioOffForFilters()
    {
        AudioManager* manager = GetAudioManagerPtr();
        return !manager || manager->IsAudioDisabled() || !manager->GetFMODSystem();
    }
};

FilterModule g_FilterModule;
} // namespace

// With audio off no unit is made here; a later GetOrCreateDSP call tries again.
AudioCustomFilter::AudioCustomFilter(MonoBehaviour* behaviour) : m_Behaviour(behaviour)
{
    Filters().push_back(this);
    GetOrCreateDSP();
}

AudioCustomFilter::~AudioCustomFilter()
{
    // Comes first, while the object is still whole: it waits for a block in progress and detaches
    // the mixer from this filter.
    Release();
    std::vector<AudioCustomFilter*>& filters = Filters();
    filters.erase(std::remove(filters.begin(), filters.end(), this), filters.end());
}

void ForEachAudioCustomFilter(const std::function<void(AudioCustomFilter&)>& visit)
{
    // A visit may create or destroy filters: walk a copy, skipping the ones gone meanwhile.
    const std::vector<AudioCustomFilter*> filters = Filters();
    // Only the pointer is compared, so a filter destroyed by an earlier visit is not touched.
    // Filters created during the walk are not visited.
    for (AudioCustomFilter* filter : filters)
        if (std::find(Filters().begin(), Filters().end(), filter) != Filters().end())
            visit(*filter);
}

SoundKit::DSP* AudioCustomFilter::GetOrCreateDSP()
{
    AudioManager* manager = GetAudioManagerPtr();
    // A unit made on an earlier opening of the kit closed with it: make a new one.
    if (m_DSP && (!manager || manager->GetKitGeneration() != m_KitGeneration))
    {
        // The pointers are only forgotten, not released, because the unit and its link went with
        // the old kit.
        m_DSP = nullptr;
        m_Link = nullptr;
    }
    if (m_DSP)
        return m_DSP;
    if (!manager || manager->IsAudioDisabled() || !manager->GetFMODSystem())
        return nullptr;
    // Done before the unit exists, so the array is ready when the first block arrives and the
    // mixer does not have to allocate it.
    EnsureBuffer();
    auto* link = new Link();
    link->filter = this;
    SoundKit::DSPDescription description;
    description.read = &ReadCallback;
    description.release = &ReleaseCallback;
    description.userData = link;
    FMOD_ASSERT(manager->GetFMODSystem()->createDSP(&description, &m_DSP));
    if (!m_DSP)
    {
        // With no unit there is no release callback to free the link, so it is freed here.
        delete link;
        return nullptr;
    }
    m_Link = link;
    m_KitGeneration = manager->GetKitGeneration();
    FMOD_ASSERT(m_DSP->setUserData(link));
    // Silent until its owner enables it.
    FMOD_ASSERT(m_DSP->setBypass(true));
    return m_DSP;
}

void AudioCustomFilter::Release()
{
    if (!m_DSP)
        return;
    AudioManager* manager = GetAudioManagerPtr();
    // A unit of a kit that closed went with it, and its release callback freed the link.
    if (manager && manager->GetKitGeneration() == m_KitGeneration)
    {
        {
            // Waits until a block being processed is done, as ReadCallback holds this lock
            // throughout; later blocks find no filter and pass unchanged. The lock must end before
            // release() below, because ReleaseCallback takes the same mutex and then deletes the
            // link that contains it.
            std::lock_guard<std::mutex> lock(m_Link->mutex);
            m_Link->filter = nullptr;
        }
        FMOD_ASSERT(m_DSP->remove());
        FMOD_ASSERT(m_DSP->release());
    }
    m_DSP = nullptr;
    m_Link = nullptr;
    m_KitGeneration = 0;
}

Result AudioCustomFilter::ReleaseCallback(SoundKit::DSPState* state)
{
    void* data = nullptr;
    if (state && state->instance && state->instance->getUserData(&data) == SoundKit::kOK && data)
    {
        // Cleared first, so a callback that asks for the user data from now on finds no link.
        state->instance->setUserData(nullptr);
        // The mixer may still hold the lock for a moment; the lock is taken before the link goes.
        auto* link = static_cast<Link*>(data);
        {
            std::lock_guard<std::mutex> lock(link->mutex);
        }
        delete link;
    }
    return SoundKit::kOK;
}

Result AudioCustomFilter::ReadCallback(SoundKit::DSPState* state, const float* in, float* out, unsigned length, int inChannels, int outChannels)
{
    void* data = nullptr;
    Result result = state->instance->getUserData(&data);
    if (result != SoundKit::kOK)
        return result;
    // Counts the samples both sides have room for: 1024 frames from 2 channels into 2 are 2048
    // floats.
    const size_t passFloats = size_t(length) * size_t(std::min(inChannels, outChannels));
    if (!data)
    {
        std::memcpy(out, in, passFloats * sizeof(float));
        return SoundKit::kOK;
    }
    auto* link = static_cast<Link*>(data);
    // Kept until Process returns, which stops the filter from being destroyed while its script
    // runs.
    std::lock_guard<std::mutex> lock(link->mutex);
    AudioCustomFilter* filter = link->filter;
    if (!filter || !filter->m_Behaviour || !filter->m_Behaviour->GetEnabled())
    {
        // Nothing to run: the block passes unchanged rather than leaving the output unwritten.
        std::memcpy(out, in, passFloats * sizeof(float));
        return SoundKit::kOK;
    }
    filter->Process(in, out, length, inChannels, outChannels);
    return SoundKit::kOK;
}

void AudioCustomFilter::Process(const float* in, float* out, unsigned length, int inChannels, int outChannels)
{
    const size_t total = size_t(length) * size_t(inChannels);
    ScriptingObjectPtr target = m_Behaviour->GetScriptInstance();
    ScriptingMethodPtr method = m_Behaviour->GetMethod(kScriptMessageAudioFilterRead);
    ScriptFilterBuffer& buffer = Buffer();
    // The script edits the samples in place, so input and output need the same channel layout;
    // otherwise the block is copied through.
    if (!target || !method || inChannels < 1 || inChannels != outChannels)
    {
        std::memcpy(out, in, size_t(length) * size_t(std::min(inChannels, outChannels)) * sizeof(float));
        return;
    }
    sr::ThreadAttachScope attach;
    std::lock_guard<std::mutex> lock(buffer.mutex);
    // The array must hold at least one frame. With less, pieceFrames would be 0 and the loop below
    // would never advance.
    if (!buffer.array || buffer.capacity < uint32_t(inChannels))
    {
        std::fill(out, out + total, 0.0f);
        return;
    }
    // Longer blocks reach the script in pieces that fit the array.
    const size_t pieceFrames = buffer.capacity / uint32_t(inChannels);
    const uintptr_t fullLength = buffer.array->m_Length;
    // Pieces hold whole frames only. With 4096 floats and 6 channels a piece is 682 frames, or
    // 4092 floats, so a block of 1024 frames goes as 682 and then 342.
    for (size_t frame = 0; frame < length; frame += pieceFrames)
    {
        const size_t frames = std::min(pieceFrames, size_t(length) - frame);
        const size_t floats = frames * size_t(inChannels);
        const size_t at = frame * size_t(inChannels);
        // The script sees just this piece, since it takes the amount of data from the array's
        // length.
        buffer.array->m_Length = floats;
        std::memcpy(buffer.array->data(), in + at, floats * sizeof(float));
        ScriptingInvocation invocation(target, method);
        invocation.AddArray(buffer.array);
        invocation.AddInt32(inChannels);
        invocation.SetLogException(true, m_Behaviour->GetInstanceID());
        System::Exception* exception = nullptr;
        invocation.Invoke(&exception);
        if (exception)
            std::fill(out + at, out + at + floats, 0.0f); // a failing script is silent
        else
            std::memcpy(out + at, buffer.array->data(), floats * sizeof(float));
    }
    // The next call may bring a longer block, so the length shortened for the last piece is put
    // back.
    buffer.array->m_Length = fullLength;
}

uint32_t AudioCustomFilter::GetScriptBufferCapacity()
{
    std::lock_guard<std::mutex> lock(Buffer().mutex);
    return Buffer().capacity;
}

// Passing 0 returns to the length worked out from the kit; the array is rebuilt at once if the
// script runtime is up.
void AudioCustomFilter::SetScriptBufferCapacityForTests(uint32_t floats)
{
    g_CapacityOverride = floats;
    EnsureBuffer();
}

void InstallAudioCustomFilters() { SetAudioModule(&g_FilterModule); }

void UninstallAudioCustomFilters()
{
    // Removes only this module, so another one installed in the meantime stays in place.
    if (GetAudioModule() == &g_FilterModule)
        SetAudioModule(nullptr);
}

// Blocks that would run a script are silent after this, until EnsureBuffer makes a new array.
void ReleaseScriptFilterBuffers()
{
    ScriptFilterBuffer& buffer = Buffer();
    std::lock_guard<std::mutex> lock(buffer.mutex);
    // Handles can be freed only while the runtime is up; otherwise the fields are simply reset.
    if (buffer.handle != sr::kInvalidHandle && sr::IsInitialized())
        sr::FreeHandle(buffer.handle);
    buffer.handle = sr::kInvalidHandle;
    buffer.array = nullptr;
    buffer.capacity = 0;
}
