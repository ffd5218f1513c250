#pragma once
// Which networked behaviour scripts exist and the channel each sends on: the
// server sends its table to connecting clients when the check is on, and a
// client compares it with its own, reporting a mismatch through the log.
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "ScriptAPI/NetworkingModule/NetworkMessages.h"

namespace SedgeEngine::Networking
{
struct NetworkScriptChannelTable : System::Object
{
    using Map = System::Collections::Generic::Dictionary<System::String*, int32_t>;

    Map* m_Scripts = nullptr;

    static inline NetworkScriptChannelTable* s_Instance = nullptr;
    static inline bool s_CheckEnabled = false;

    NetworkScriptChannelTable();
    static NetworkScriptChannelTable* get_Instance();
    static Map* get_scripts() { return get_Instance()->m_Scripts; }
    static bool get_checkEnabled() { return s_CheckEnabled; }
    static void set_checkEnabled(bool value) { s_CheckEnabled = value; }
    // A second registration of a name replaces its channel.
    static void RegisterScript(System::String* name, int32_t channel);
    // The routine each networked behaviour class of a module may have to register its channel.
    static inline const char* const kRegisterRoutine = "RegisterNetworkChannel";
    // Empties the table, then runs that routine of every class of the module
    // that derives directly from the networked behaviour base.
    static void Rescan(sr::Image* module);
    // The server's entries against the local table and channel count; a
    // mismatch is logged with both tables.
    static bool Validate(sr::Array<ScriptChannelEntry*>* entries, int32_t channelCount);
    static void Dump(sr::Array<ScriptChannelEntry*>* entries);
};

void RegisterNetworkScriptChannelTable(sr::Image* image);
}
