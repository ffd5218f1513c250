#pragma once
// Keeps an animator on a networked object in step: the side that may send
// reports layer-0 state changes (40), the auto-sent parameters at the send
// interval (41) and triggers fired through it (42); the server applies what
// the owner sends and relays it, clients apply what the server sends.
#include <cstdint>

#include "ScriptAPI/NetworkingModule/NetworkBehaviour.h"

namespace SedgeEngine
{
struct Animator;
}

namespace SedgeEngine::Networking
{
struct NetworkMessage;
struct NetworkMessageBase;
struct AnimatorStateMessage;
struct AnimatorParamsMessage;
struct AnimatorTriggerFiredMessage;

struct NetworkAnimator : NetworkBehaviour
{
    Animator* m_TargetAnimator = nullptr;
    uint32_t m_AutoSendMask = 0;
    int32_t m_LastStateHash = 0;
    int32_t m_LastTransitionHash = 0;
    NetworkWriter* m_ParamWriter = nullptr;
    float m_NextParamSendTime = 0;

    static inline AnimatorStateMessage* s_StateMessage = nullptr;
    static inline AnimatorParamsMessage* s_ParamsMessage = nullptr;
    static inline AnimatorTriggerFiredMessage* s_TriggerMessage = nullptr;

    Animator* get_targetAnimator() const { return m_TargetAnimator; }
    void set_targetAnimator(Animator* value);
    void ClearAutoSend() { m_AutoSendMask = 0; }
    void SetAutoSend(int32_t index, bool on);
    bool GetAutoSend(int32_t index) const { return (m_AutoSendMask & (1u << (uint32_t(index) % 32))) != 0; }
    void FireTrigger(System::String* name);
    void FireTrigger(int32_t hash);

    bool SerializeState(NetworkWriter* writer, bool initial) override;
    void DeserializeState(NetworkReader* reader, bool initial) override;

    bool MaySend();
    void Tick();
    // True when the state changed; the hash and time to report.
    bool PollStateChange(int32_t& stateHash, float& normalizedTime);
    void PollParamSend();
    void SendToPeers(int16_t code, NetworkMessageBase* message);
    void WriteParams(NetworkWriter* writer, bool autoSendOnly);
    void ReadParams(NetworkReader* reader, bool autoSendOnly);
    void ApplyStateMessage(AnimatorStateMessage* message, NetworkReader* reader);
    void ApplyParamsMessage(NetworkReader* reader);
    void ApplyTrigger(int32_t hash);

    static void ServerOnState(NetworkMessage* message);
    static void ServerOnParams(NetworkMessage* message);
    static void ServerOnTrigger(NetworkMessage* message);
    static void ClientOnState(NetworkMessage* message);
    static void ClientOnParams(NetworkMessage* message);
    static void ClientOnTrigger(NetworkMessage* message);
};

void RegisterNetworkAnimator(sr::Image* image);
}
