#include "Runtime/BaseClasses/EngineMessages.h"
#include "Runtime/Modules/BuiltinMessages.h"
#include "Runtime/Modules/RootMotionData.h"

#include "Runtime/BaseClasses/Component.h"

// The type records are statics, so their addresses are fixed before any initialiser runs.
MessageIdentifier kLayersChanged("OnLayersChanged", MessageIdentifier::kNoOptions);
MessageIdentifier kDidAddComponent("OnDidAddComponent", MessageIdentifier::kNoOptions, Sedge::Component::GetTypeStatic());
MessageIdentifier kDidRemoveComponent("OnDidRemoveComponent", MessageIdentifier::kNoOptions, Sedge::Component::GetTypeStatic());

MessageIdentifier kAnimatorMoveBuiltinMessage(
    "OnAnimatorMoveBuiltin", GetBuiltinMessage(kOnAnimatorMoveBuiltin).options, nullptr, nullptr);
