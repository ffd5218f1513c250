#pragma once
// "SedgeEngine.SedgeWebRequestModule.dll": web requests, their handlers and
// form bodies on the script side.
#include "ScriptAPI/SedgeWebRequestModule/SedgeWebRequest.h"
#include "ScriptAPI/SedgeWebRequestModule/WebForm.h"

namespace SedgeEngine
{
void RegisterSedgeWebRequestModule(sr::Image* image);
}
