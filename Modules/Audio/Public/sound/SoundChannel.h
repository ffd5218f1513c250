/*
 * Splits a playing sound into a part that callers may keep and a part that lives only as long as
 * playback. Callers hold SoundChannel values, which reach the SoundChannelInstance through a
 * counted SharedData record, so a stale SoundChannel yields null instead of a dangling pointer.
 * SoundHandle.cpp creates the instance, links it into its sound's lists and calls SetFMODChannel
 * once the kit has given it a channel. Test IsValid before using the arrow, since the instance may
 * have ended in the meantime.
 */
#pragma once
// SoundChannel: a counted weak handle to a SoundChannelInstance, the engine's
// wrapper around one playing kit channel. The wrapper may exist before its kit
// channel does: parameters set meanwhile wait in its ParameterBuffer and reach
// the kit channel the moment one is attached. The wrapper deletes itself when
// its kit channel ends; every SoundChannel on it then reads empty.
#include <atomic>
#include <cstdint>

#include "Modules/Audio/Public/sound/SoundHandle.h"
#include "Modules/Audio/Public/sound/SoundList.h"
#include "Platform/SoundKit/SoundKit.h"

class SoundChannelInstance
{
public:
    struct ParameterBuffer
    {
        SoundKit::Vector pos, vel, orientation;
        float insideconeangle = 0, outsideconeangle = 0, outsidevolume = 0;
        float minDist = 0, maxDist = 0, spread = 0;
        SoundKit::ChannelCallback callback = nullptr;
        SoundKit::ChannelGroup* group = nullptr;
        uint32_t delayhi[4] = {}, delaylo[4] = {};
        uint32_t position_pcm = 0;
        int32_t priority = 0;
        SoundKit::ReverbChannelProperties reverbproperties;
        bool mute = false, loop = false;
        uint16_t dirtyA = 0, dirtyB = 0;

        void Apply(SoundKit::Channel* channel);
    };

    // The shared record every SoundChannel points to.
    struct SharedData
    {
        std::atomic<int> m_Count{ 1 };
        SoundChannelInstance* m_Object = nullptr;
    };

    SoundChannelInstance(const SoundHandle& handle, bool paused);
    ~SoundChannelInstance();
    // The list nodes and the shared record refer to this very object, so a copy would leave two
    // owners for one set of links.
    SoundChannelInstance(const SoundChannelInstance&) = delete;
    SoundChannelInstance& operator=(const SoundChannelInstance&) = delete;

    void SetFMODChannel(SoundKit::Channel* channel);
    SoundKit::Channel* GetFMODChannel() const { return m_FMODChannel; }
    void ApplyBufferedParameters();

    SoundKit::Result set3DAttributes(const SoundKit::Vector* pos, const SoundKit::Vector* vel);
    SoundKit::Result set3DMinMaxDistance(float minDist, float maxDist);
    SoundKit::Result set3DSpread(float spread);
    SoundKit::Result setChannelGroup(SoundKit::ChannelGroup* group);
    SoundKit::Result setDelay(int delaytype, uint32_t delayhi, uint32_t delaylo);
    SoundKit::Result getDelay(int delaytype, uint32_t* delayhi, uint32_t* delaylo);
    SoundKit::Result setMute(bool mute);
    SoundKit::Result setPriority(int priority);
    SoundKit::Result setReverbProperties(const SoundKit::ReverbChannelProperties* properties);
    SoundKit::Result getReverbProperties(SoundKit::ReverbChannelProperties* properties);
    SoundKit::Result SetPositionPCM(uint32_t position);
    SoundKit::Result SetLoop(bool loop);
    SoundKit::Result isPlaying(bool* playing);
    SoundKit::Result isVirtual(bool* isVirtual);

    void UpdateVolume();
    void UpdatePitch();
    void UpdatePauseState();
    void UpdateStereoPan();
    void Update3DPanLevel();

    void Stop();
    void Update();
    // Static because the kit takes a plain function pointer; there is no this, so the instance has
    // to be found from what the kit passes in.
    static SoundKit::Result FMODChannelCallback(SoundKit::Channel* channel, SoundKit::ChannelCallbackType type, void* data1, void* data2);

    ParameterBuffer m_Parameters;
    SoundUserDataGeneric m_UserData;
    SoundKit::Channel* m_FMODChannel = nullptr;
    // Held by value, so it counts as a reference to the sound: ReleaseIfNotReferenced sees a count
    // above 1 and keeps the sound while this channel has it.
    SoundHandle m_SoundHandle;
    SoundListNode<SoundChannelInstance> m_InstanceNode;
    // Separate nodes let one channel sit in two lists at once: a waiting channel is linked through
    // both m_InstanceNode and m_PendingNode, a started one needs only the first.
    SoundListNode<SoundChannelInstance> m_PendingNode;
    SoundListNode<SoundChannelInstance> m_ManagerNode;
    float m_SourceVolume = 1.0f;
    float m_Pitch = 1.0f;
    float m_DopplerPitch = 1.0f;
    float m_BaseFrequency = 1.0f;
    float m_StereoPan = 0.0f;
    float m_SpatialBlend = 1.0f;
    float m_AttenuationVolume = 1.0f;
    bool m_Paused = false;
    SoundKit::DSP* m_AmbisonicDecoderDSP = nullptr;
    float m_AmbisonicVolume = 1.0f;
    SharedData* m_Shared = nullptr;
};

class SoundChannel
{
public:
    SoundChannel() = default;
    SoundChannel(const SoundChannel& other);
    SoundChannel& operator=(const SoundChannel& other);
    virtual ~SoundChannel();

    static SoundChannel Create(const SoundHandle& handle, bool paused);

    // Gives null for a default-constructed SoundChannel and for one whose instance has gone, so an
    // unchecked arrow call works on a null pointer.
    SoundChannelInstance* operator->() const { return m_Shared ? m_Shared->m_Object : nullptr; }
    SoundChannelInstance* GetInstance() const { return operator->(); }
    bool IsValid() const { return GetInstance() != nullptr; }

private:
    explicit SoundChannel(SoundChannelInstance::SharedData* shared);
    void Drop();
    SoundChannelInstance::SharedData* m_Shared = nullptr;
};
