#pragma once
// The script messages the 3D physics sends, and the message its bodies send to
// have their colliders rebuilt.
#include <cstdint>

#include "Runtime/BaseClasses/MessageIdentifier.h"

extern MessageIdentifier kTriggerEnterMessage;
extern MessageIdentifier kTriggerExitMessage;
extern MessageIdentifier kTriggerStayMessage;
extern MessageIdentifier kCollisionEnterMessage;
extern MessageIdentifier kCollisionExitMessage;
extern MessageIdentifier kCollisionStayMessage;
extern MessageIdentifier kJointBreakMessage;
// Sent by a character controller for each hit of a move, with a ControllerColliderHit.
extern MessageIdentifier kControllerColliderHitMessage;
extern MessageIdentifier kForceRecreateColliderMessage;

// The bit of a message in a game object's supported-messages mask (0 for
// messages that are not tracked there).
uint32_t SupportedMessageBit(const MessageIdentifier& message);
