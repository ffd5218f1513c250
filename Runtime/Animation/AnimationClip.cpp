#include "Runtime/Animation/AnimationClip.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(AnimationClip, kClassAnimationClip)
IMPLEMENT_OBJECT_SERIALIZE(AnimationClip)
