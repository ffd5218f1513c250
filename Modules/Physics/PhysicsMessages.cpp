/*
 * Defines the identifiers that physics code passes when it sends script messages, plus the mapping
 * from a message to its bit in a mask. Trigger, collision and joint messages copy their options
 * from the engine's table, while the last two state their own.
 */
#include "Modules/Physics/PhysicsMessages.h"

#include "Runtime/Modules/BuiltinMessages.h"

// Options and parameter types as the engine's message table declares them.
MessageIdentifier kTriggerEnterMessage("OnTriggerEnter", GetBuiltinMessage(kOnTriggerEnter).options, nullptr, "Collider");
MessageIdentifier kTriggerExitMessage("OnTriggerExit", GetBuiltinMessage(kOnTriggerExit).options, nullptr, "Collider");
MessageIdentifier kTriggerStayMessage("OnTriggerStay", GetBuiltinMessage(kOnTriggerStay).options, nullptr, "Collider");
MessageIdentifier kCollisionEnterMessage("OnCollisionEnter", GetBuiltinMessage(kOnCollisionEnter).options, nullptr, "Collision");
MessageIdentifier kCollisionExitMessage("OnCollisionExit", GetBuiltinMessage(kOnCollisionExit).options, nullptr, "Collision");
MessageIdentifier kCollisionStayMessage("OnCollisionStay", GetBuiltinMessage(kOnCollisionStay).options, nullptr, "Collision");
MessageIdentifier kJointBreakMessage("OnJointBreak", GetBuiltinMessage(kOnJointBreak).options, nullptr, "float");
MessageIdentifier kControllerColliderHitMessage("OnControllerColliderHit", MessageIdentifier::kSendToScripts, nullptr,
    "ControllerColliderHit");
MessageIdentifier kForceRecreateColliderMessage("ForceRecreateCollider", MessageIdentifier::kNoOptions);

// A message without the notification manager option, or with an ID still negative, yields 0 and so
// matches nothing in a mask.
uint32_t SupportedMessageBit(const MessageIdentifier& message)
{
    if ((message.options & MessageIdentifier::kUseNotificationManager) == 0 || message.messageID < 0)
        return 0;
    // IDs wrap at 32, so 5 and 37 both give bit 5 (value 32); a set bit can stand for more than
    // one message.
    return 1u << (uint32_t(message.messageID) % 32u);
}
