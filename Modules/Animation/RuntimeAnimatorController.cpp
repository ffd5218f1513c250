#include "Modules/Animation/RuntimeAnimatorController.h"

#include <cstring>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/CRC32.h"

IMPLEMENT_OBJECT_CLASS(RuntimeAnimatorController, kClassRuntimeAnimatorController)
IMPLEMENT_OBJECT_SERIALIZE(RuntimeAnimatorController)

uint32_t AnimatorStringToHash(const char* name)
{
    if (name == nullptr)
        return 0;
    return Crc32Compute(name, std::strlen(name));
}
