#pragma once
// The internal calls of the script request, handler and certificate classes,
// and the redirect targets asked of the script layer's URL helpers.

// One registrar per script class, called by the build's registration list.
void RegisterBindings_SedgeEngine_Networking_CertificateHandler();
void RegisterBindings_SedgeEngine_Networking_DownloadHandler();
void RegisterBindings_SedgeEngine_Networking_DownloadHandlerBuffer();
void RegisterBindings_SedgeEngine_Networking_SedgeWebRequest();
void RegisterBindings_SedgeEngine_Networking_UploadHandler();
void RegisterBindings_SedgeEngine_Networking_UploadHandlerRaw();
// Installs the redirect resolver (at the module's start).
void RegisterSedgeWebRequestBindings();
