/*
 * Steps the tween pool once per LateUpdate, and declares the driver's script class while recording
 * that this was done, for TweenDriverRegistered to report.
 */
#include "Packages/Tween/LeanTweenDriver.h"

#include "Packages/Tween/LeanTween.h"

namespace
{
bool s_Registered = false;
}

void LeanTweenDriver::LateUpdate()
{
    LeanTween::update();
}

void RegisterTween(sr::Image* image)
{
    sr::DefineClass<LeanTweenDriver, SedgeEngine::MonoBehaviour>(image, "", "LeanTweenDriver")
        .Method<&LeanTweenDriver::LateUpdate>("LateUpdate");
    s_Registered = true;
}

bool TweenDriverRegistered()
{
    return s_Registered;
}
