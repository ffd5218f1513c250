#include "Runtime/Misc/PlayerState.h"

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
enum { kHideFlagsDontUnloadUnusedAsset = 64 };
}

namespace
{
bool s_PlayModeSample = true;
}

bool IsPlayModeActiveThisFrame()
{
    return s_PlayModeSample;
}

void SamplePlayModeForThisFrame()
{
    s_PlayModeSample = IsPlayModeActive();
}

bool IsObjectDestroyAllowed(const Object* object)
{
    if (object != nullptr && (object->GetHideFlags() & kHideFlagsDontUnloadUnusedAsset) != 0)
    {
        ErrorStringObject(FormatText("Destroying object \"%s\" is not allowed at this time.", object->GetName()), object);
        return false;
    }
    return true;
}
