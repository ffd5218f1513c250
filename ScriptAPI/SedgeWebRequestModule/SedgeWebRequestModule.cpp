/*
 * Registers the form and request script APIs on an image; calls after the first do nothing.
 */
#include "ScriptAPI/SedgeWebRequestModule/SedgeWebRequestModule.h"

namespace SedgeEngine
{
void RegisterSedgeWebRequestModule(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;
    RegisterSedgeWebRequestForms(image);
    RegisterSedgeWebRequestApi(image);
}
}
