#pragma once
// AnimatorController: the controller asset. Its state machine constant holds
// one layer of states, each playing one clip of m_AnimationClips; a state with
// a trigger is entered from any state when that trigger is set, which consumes
// the trigger. The default state is entered when an animator starts. m_TOS maps
// the hashes of state and parameter names back to the names.
#include <cstdint>

#include "Modules/Animation/RuntimeAnimatorController.h"

struct StateConstant
{
    uint32_t m_NameID = 0;
    // The trigger that enters the state from any state; 0 for none.
    uint32_t m_TriggerID = 0;
    // Index into the controller's clips; -1 (or out of range) plays nothing.
    int32_t m_MotionIndex = -1;
    float m_Speed = 1.0f;
    uint8_t m_Loop = 0;

    static const char* GetTypeString() { return "StateConstant"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_NameID, "m_NameID");
        transfer.Transfer(m_TriggerID, "m_TriggerID");
        transfer.Transfer(m_MotionIndex, "m_MotionIndex");
        transfer.Transfer(m_Speed, "m_Speed");
        transfer.Transfer(m_Loop, "m_Loop");
        transfer.Align();
    }
};

struct ControllerConstant
{
    dynamic_array<StateConstant> m_StateConstantArray = dynamic_array<StateConstant>(kMemAnimation);
    uint32_t m_DefaultState = 0;

    static const char* GetTypeString() { return "ControllerConstant"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_StateConstantArray, "m_StateConstantArray");
        transfer.Transfer(m_DefaultState, "m_DefaultState");
    }
};

struct TOSEntry
{
    uint32_t first = 0;
    core::string second;

    static const char* GetTypeString() { return "pair"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

class AnimatorController : public RuntimeAnimatorController
{
    DECLARE_OBJECT_CLASS(AnimatorController, RuntimeAnimatorController)
public:
    AnimatorController(MemLabelId label, ObjectCreationMode mode);

    const ControllerConstant* GetControllerConstant() const override;
    const AnimationClipVector& GetClipList() const override { return m_AnimationClips; }
    core::string StringFromID(uint32_t id) const override;

    // For the data builder and tests: a state playing clip `motion` (an index of
    // the clip list, -1 for none), entered by `trigger` (null for none).
    void AddClip(AnimationClip* clip);
    void AddState(const char* name, int32_t motion, const char* trigger, bool loop, float speed = 1.0f);
    void SetDefaultState(uint32_t index) { m_Controller.m_DefaultState = index; }
    // The names stored for every hash, first name kept for a repeated hash.
    void AddName(const char* name);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    ControllerConstant m_Controller;
    dynamic_array<TOSEntry> m_TOS;
    AnimationClipVector m_AnimationClips;
};

template<class TransferFunction>
void AnimatorController::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (requires { transfer.DeclareVersion(5); })
        transfer.DeclareVersion(5);
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        transfer.Transfer(m_AnimationClips, "m_AnimationClips");
    else
    {
        transfer.Align();
        transfer.Transfer(m_Controller, "m_Controller");
        transfer.Transfer(m_TOS, "m_TOS");
        transfer.Transfer(m_AnimationClips, "m_AnimationClips");
    }
}
