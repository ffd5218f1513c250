/*
 * Adds the networking types to a script image by calling each part's own registration function in
 * a fixed sequence, from logging, ids and buffers up to the managers and their HUD. A type whose
 * function is not called here does not reach the image by this route.
 */
#include "ScriptAPI/NetworkingModule/NetworkingModule.h"

namespace SedgeEngine
{
void RegisterNetworkingModule(sr::Image* image)
{
    Networking::RegisterLogFilter(image);
    Networking::RegisterNetworkIds(image);
    Networking::RegisterNetworkBuffer(image);
    // Follows the ids and the buffer: a writer holds a NetworkBuffer and takes id types as
    // parameters.
    Networking::RegisterNetworkWriter(image);
    Networking::RegisterNetworkReader(image);
    Networking::RegisterNetworkMessages(image);
    Networking::RegisterNetworkSupport(image);
    Networking::RegisterNetworkTransportInterface(image);
    Networking::RegisterNetworkConnection(image);
    Networking::RegisterChannelBuffer(image);
    Networking::RegisterMessageHandlers(image);
    Networking::RegisterNetworkConnectionArray(image);
    Networking::RegisterNetworkScriptChannelTable(image);
    Networking::RegisterNetworkServerHost(image);
    // Stands ahead of the components built on it; NetworkTransformVisualizer, for one, derives
    // from NetworkBehaviour and is registered further down.
    Networking::RegisterNetworkBehaviour(image);
    Networking::RegisterNetworkIdentity(image);
    Networking::RegisterNetworkObjectTable(image);
    Networking::RegisterClientSpawnRegistry(image);
    Networking::RegisterNetworkClient(image);
    Networking::RegisterLocalNetworkClient(image);
    Networking::RegisterLocalConnections(image);
    Networking::RegisterNetworkServer(image);
    Networking::RegisterNetworkSyncList(image);
    Networking::RegisterNetworkManager(image);
    Networking::RegisterNetworkStartPosition(image);
    Networking::RegisterNetworkTransform(image);
    Networking::RegisterNetworkTransformChild(image);
    Networking::RegisterNetworkAnimator(image);
    Networking::RegisterNetworkProximityChecker(image);
    Networking::RegisterNetworkTransformVisualizer(image);
    Networking::RegisterNetworkDiscovery(image);
    Networking::RegisterNetworkLobbyPlayer(image);
    Networking::RegisterNetworkLobbyManager(image);
    Networking::RegisterNetworkMigrationManager(image);
    Networking::RegisterNetworkManagerHUD(image);
}
}
