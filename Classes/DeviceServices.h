#pragma once
// Device services the engine asks the shell for: internet reachability (from
// the network interfaces), whether the device can vibrate (never: it is no
// phone), the screen's idle timer (SDL's screen saver where a window system
// runs), the system language and the debug alert; the received local
// notifications are kept by Notifications.h. No notification is ever posted here
// and the desktop reports activations only to their sender, so the list is fed
// through the entry the window layer would call.
#include <cstdint>
#include <string>
#include <vector>

#include "PlatformDependent/iPhonePlayer/Notifications.h"

// 0 not reachable, 1 through a carrier network (never here), 2 through a local network.
int32_t GetInternetReachability();
// The same from a list of interfaces: name, up and running, has an address.
struct NetworkInterfaceFacts
{
    std::string name;
    bool upAndRunning;
    bool loopback;
    bool hasAddress;
};
int32_t ReachabilityFromInterfaces(const std::vector<NetworkInterfaceFacts>& interfaces);

bool IsPhoneModel();
void VibrateDevice();

bool IsScreenSleepAllowed();
void SetScreenSleepAllowed(bool allowed);

// The start-up's wait for a debugger: a modal "Debug" message box with "Ok"
// (where a window system runs; elsewhere the message is printed and there is
// nothing to wait for). While it is up, `callback` (when given) runs every 0.1 s.
typedef void (*DebugAlertCallback)();
void SedgeShowDebugAlert(const char* message, DebugAlertCallback callback);
