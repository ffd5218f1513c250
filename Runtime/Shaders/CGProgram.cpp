/*
 * Registers CGProgram under kClassCGProgram and sets up its serialization through two object
 * macros.
 */
#include "Runtime/Shaders/CGProgram.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(CGProgram, kClassCGProgram)
IMPLEMENT_OBJECT_SERIALIZE(CGProgram)
