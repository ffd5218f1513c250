#pragma once
// The native side of the transport's script API, one registrar per script class.
void RegisterBindings_SedgeEngine_Networking_ConnectionConfigInternal();
void RegisterBindings_SedgeEngine_Networking_HostTopologyInternal();
void RegisterBindings_SedgeEngine_Networking_ConnectionSimulatorConfigInternal();
void RegisterBindings_SedgeEngine_Networking_GlobalConfigInternal();
void RegisterBindings_SedgeEngine_Networking_NetworkTransport();
