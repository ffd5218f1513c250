#pragma once
// The script messages that the physics, animation and particle modules send.
// Each declaration is (name, options, parameter type name); the message registry
// of the object model turns them into message identifiers at start-up. The option
// bits (1, 4, 8) are the registry's. A null parameter type name means "none";
// other names are engine classes ("Collider", "GameObject") or the registry's
// pseudo-types ("Collision", "float", "Vector3f", "RootMotionData", "int").
#include <cstddef>
#include <cstdint>

struct BuiltinMessageDeclaration
{
    const char* name;
    int32_t options;
    const char* parameterTypeName;
};

enum BuiltinMessage
{
    kOnTriggerEnter,
    kOnTriggerExit,
    kOnTriggerStay,
    kOnCollisionEnter,
    kOnCollisionExit,
    kOnCollisionStay,
    kOnJointBreak,
    kOnDidVelocityChange,
    kOnAnimatorMove,
    kOnAnimatorMoveBuiltin,
    kOnAnimatorIK,
    kOnParticleCollision,
    kOnParticleTrigger,
    kOnParticleSystemStopped,
    kBuiltinMessageCount
};

// The declarations in the order above.
const BuiltinMessageDeclaration& GetBuiltinMessage(BuiltinMessage message);
const BuiltinMessageDeclaration* GetBuiltinMessages();
