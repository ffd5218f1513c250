/*
 * Gathers the headers of the networking package behind one include and declares the two names
 * needed to bring the package up: its assembly name and its registration function. The code here
 * holds no state and does no work of its own.
 */
#pragma once
// "SedgeEngine.Networking.dll": the multiplayer package over the datagram transport.
#include "ScriptAPI/NetworkingModule/ChannelBuffer.h"
#include "ScriptAPI/NetworkingModule/ClientSpawnRegistry.h"
#include "ScriptAPI/NetworkingModule/LocalConnections.h"
#include "ScriptAPI/NetworkingModule/LocalNetworkClient.h"
#include "ScriptAPI/NetworkingModule/LogFilter.h"
#include "ScriptAPI/NetworkingModule/MessageHandlers.h"
#include "ScriptAPI/NetworkingModule/NetworkBehaviour.h"
#include "ScriptAPI/NetworkingModule/NetworkBuffer.h"
#include "ScriptAPI/NetworkingModule/NetworkClient.h"
#include "ScriptAPI/NetworkingModule/NetworkConnection.h"
#include "ScriptAPI/NetworkingModule/NetworkConnectionArray.h"
#include "ScriptAPI/NetworkingModule/NetworkDiscovery.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkIds.h"
#include "ScriptAPI/NetworkingModule/NetworkLobbyManager.h"
#include "ScriptAPI/NetworkingModule/NetworkManagerHUD.h"
#include "ScriptAPI/NetworkingModule/NetworkMigrationManager.h"
#include "ScriptAPI/NetworkingModule/NetworkLobbyPlayer.h"
#include "ScriptAPI/NetworkingModule/NetworkManager.h"
#include "ScriptAPI/NetworkingModule/NetworkMessages.h"
#include "ScriptAPI/NetworkingModule/NetworkObjectTable.h"
#include "ScriptAPI/NetworkingModule/NetworkProximityChecker.h"
#include "ScriptAPI/NetworkingModule/NetworkReader.h"
#include "ScriptAPI/NetworkingModule/NetworkScriptChannelTable.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"
#include "ScriptAPI/NetworkingModule/NetworkServerHost.h"
#include "ScriptAPI/NetworkingModule/NetworkServerState.h"
#include "ScriptAPI/NetworkingModule/NetworkStartPosition.h"
#include "ScriptAPI/NetworkingModule/NetworkSupport.h"
#include "ScriptAPI/NetworkingModule/NetworkSyncList.h"
#include "ScriptAPI/NetworkingModule/NetworkTransform.h"
#include "ScriptAPI/NetworkingModule/NetworkTransformChild.h"
#include "ScriptAPI/NetworkingModule/NetworkTransformVisualizer.h"
#include "ScriptAPI/NetworkingModule/NetworkAnimator.h"
#include "ScriptAPI/NetworkingModule/NetworkTransportInterface.h"
#include "ScriptAPI/NetworkingModule/NetworkWriter.h"

namespace SedgeEngine
{
// As an inline constexpr variable the name has one definition shared by the files that include
// this header, so defining it here causes no duplicate at link time.
inline constexpr const char* kNetworkingModuleAssembly = "SedgeEngine.Networking.dll";
// The caller supplies the image and so decides what is registered into. The tests' fake bodies
// show the pattern for the physics modules: get or create the image by its assembly name, then
// pass it to the module's register function.
void RegisterNetworkingModule(sr::Image* image);
}
