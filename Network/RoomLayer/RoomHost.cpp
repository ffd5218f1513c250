/*
 * Keeps two process-wide values, the installed host as a pointer it doesn't own and an atomic
 * clean-up flag.
 */
#include "Network/RoomLayer/RoomHost.h"

#include <atomic>

namespace RoomLayer
{
namespace
{
RoomHost* g_Host = nullptr;
std::atomic<bool> g_CleanUpOnLeave{true};
}

RoomHost* CurrentRoomHost() { return g_Host; }
void SetCurrentRoomHost(RoomHost* host) { g_Host = host; }
bool CleanUpOnLeave() { return g_CleanUpOnLeave.load(); }
void SetCleanUpOnLeave(bool value) { g_CleanUpOnLeave.store(value); }
}
