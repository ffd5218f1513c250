#pragma once
// "SedgeEngine.VNETModule.dll": the datagram transport's script API and its
// configuration classes.
#include "ScriptAPI/VNETModule/NetworkMatch.h"
#include "ScriptAPI/VNETModule/NetworkTransport.h"
#include "ScriptAPI/VNETModule/TransportConfiguration.h"

namespace SedgeEngine
{
void RegisterVNETModule(sr::Image* image);
}
