#pragma once
// The engine's TLS module over mbed TLS: the table the script runtime's TLS
// provider runs on (Platform/ScriptRuntime/TlsProvider.h).
#include <string>

#include "Platform/ScriptRuntime/TlsProvider.h"

// Built on the first request; the same table every time.
const sr::tls::TlsInterface* GetTlsModuleInterface();
// The authorities "the system's" verification trusts: the system's CA bundle,
// or these PEM certificates instead (tests); empty restores the bundle.
void SetTlsSystemTrustAnchors(const std::string& pem);
// The module's start-up installs the table into the script runtime once; its
// clean-up lets a later start install it again.
struct ModuleCallbackTable;
void RegisterModule_TLS(ModuleCallbackTable& table);
