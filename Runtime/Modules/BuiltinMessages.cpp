/*
 * Holds the constant table of message declarations and hands out either one entry by enum value or
 * the whole array.
 */
#include "Runtime/Modules/BuiltinMessages.h"

namespace
{
// Rows must follow the enum order, because lookup is a plain index: kOnTriggerStay is 2 and so
// reads row 2.
const BuiltinMessageDeclaration kBuiltinMessages[kBuiltinMessageCount] = {
    { "OnTriggerEnter", 1, "Collider" },
    { "OnTriggerExit", 1, "Collider" },
    { "OnTriggerStay", 9, "Collider" },
    { "OnCollisionEnter", 9, "Collision" },
    { "OnCollisionExit", 9, "Collision" },
    { "OnCollisionStay", 9, "Collision" },
    { "OnJointBreak", 1, "float" },
    { "OnDidVelocityChange", 12, "Vector3f" },
    { "OnAnimatorMove", 13, nullptr },
    { "OnAnimatorMoveBuiltin", 0, "RootMotionData" },
    { "OnAnimatorIK", 13, "int" },
    { "OnParticleCollision", 1, "GameObject" },
    { "OnParticleTrigger", 1, nullptr },
    { "OnParticleSystemStopped", 1, nullptr },
};
}

const BuiltinMessageDeclaration& GetBuiltinMessage(BuiltinMessage message)
{
    // The index is not checked, so message must be below kBuiltinMessageCount.
    return kBuiltinMessages[message];
}

const BuiltinMessageDeclaration* GetBuiltinMessages()
{
    return kBuiltinMessages;
}
