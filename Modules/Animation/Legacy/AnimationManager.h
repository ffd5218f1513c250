#pragma once
// The legacy animation manager: advances every playing Animation component once
// a frame ("PreLateUpdate/LegacyAnimationUpdate") or once a physics step
// ("FixedUpdate/LegacyFixedAnimationUpdate"). And the network provider through
// which a network layer reads and writes the states of an Animation.
#include <cstddef>
#include <cstdint>

#include "Runtime/BaseClasses/Behaviour.h"

class Animation;

class AnimationManager
{
public:
    AnimationManager();
    ~AnimationManager();
    AnimationManager(const AnimationManager&) = delete;
    AnimationManager& operator=(const AnimationManager&) = delete;

    // Made by the Animation class's start-up, with the network provider; its
    // player-loop systems run the update from then on.
    static void Create();
    static void Destroy();
    static AnimationManager* Get();

    // At the front of the physics-step or the per-frame list.
    void Add(BehaviourListNode& node, bool physics);
    // Advances the members of the list of the current step (the physics list
    // inside a physics step) to the time manager's time.
    void Update();
    size_t GetCount(bool physics) const;

private:
    BehaviourListNode m_Frame;
    BehaviourListNode m_Physics;
};

// The player-loop functions of the two systems.
void LegacyAnimationUpdate();
void LegacyFixedAnimationUpdate();

// A network layer's view of a legacy Animation: per state {enabled, weight,
// time} in a 12-byte little-endian record.
class IAnimationStateNetworkProvider
{
public:
    enum { kRecordSize = 12 };
    virtual int GetStateCount(Animation& animation) = 0;
    virtual void WriteStates(Animation& animation, uint8_t* buffer, int count) = 0;
    virtual void ReadStates(Animation& animation, const uint8_t* buffer, int count) = 0;

protected:
    ~IAnimationStateNetworkProvider() = default;
};

class AnimationStateNetworkProvider final : public IAnimationStateNetworkProvider
{
public:
    int GetStateCount(Animation& animation) override;
    void WriteStates(Animation& animation, uint8_t* buffer, int count) override;
    void ReadStates(Animation& animation, const uint8_t* buffer, int count) override;
};
