/*
 * Keeps one table for the process that maps a script name to its channel, and checks a server's
 * list against it. The table is filled by RegisterScript, called directly or from the routines
 * that Rescan runs for the classes of a module. Validate compares only what is in the table at
 * that moment, so registration has to come first. The static methods reach the table through
 * get_Instance, which makes it on first use.
 */
#include "ScriptAPI/NetworkingModule/NetworkScriptChannelTable.h"

#include <string>

#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/NetworkingModule/LogFilter.h"
#include "ScriptAPI/NetworkingModule/NetworkBehaviour.h"

namespace SedgeEngine::Networking
{
NetworkScriptChannelTable::NetworkScriptChannelTable() : m_Scripts(sr::New<Map>()) {}

NetworkScriptChannelTable* NetworkScriptChannelTable::get_Instance()
{
    if (s_Instance == nullptr)
        s_Instance = sr::New<NetworkScriptChannelTable>();
    return s_Instance;
}

void NetworkScriptChannelTable::RegisterScript(System::String* name, int32_t channel)
{
    if (name == nullptr)
        sr::Raise<System::ArgumentNullException>("name");
    get_scripts()->set_Item(name, channel);
}

void NetworkScriptChannelTable::Rescan(sr::Image* module)
{
    // Cleared before the null test, so a null module leaves an empty table and not the old one.
    get_scripts()->Clear();
    if (module == nullptr)
        return;
    const sr::Class* base = sr::ClassOf<NetworkBehaviour>();
    for (sr::Class* klass : module->classes)
    {
        // Only the direct parent is compared: a class that derives from another behaviour script
        // is passed over, even if it has the routine.
        if (klass == nullptr || klass->parent != base)
            continue;
        const sr::Method* routine = sr::FindMethod(klass, kRegisterRoutine);
        if (routine == nullptr)
            continue;
        // The exception is caught per class, so one failing registration is logged and the
        // remaining classes still get their turn.
        System::Exception* exception = nullptr;
        sr::Invoke(routine, nullptr, nullptr, &exception);
        if (exception != nullptr)
            Debug::LogError(sr::Str(("The channel registration of " + klass->name + " failed: " + sr::ToUtf8(exception->get_Message())).c_str()));
    }
}

bool NetworkScriptChannelTable::Validate(sr::Array<ScriptChannelEntry*>* entries, int32_t channelCount)
{
    if (entries == nullptr)
        sr::Raise<System::ArgumentNullException>("entries");
    Map* scripts = get_scripts();
    // The counts are compared first, so a script missing on either side is noticed even when the
    // channels of the shared names agree.
    if (entries->get_Length() != scripts->get_Count())
    {
        if (LogFilter::WarnEnabled())
            Debug::LogWarning(sr::Str("The server has a different number of networked scripts"));
        Dump(entries);
        return false;
    }
    for (int32_t i = 0; i < entries->get_Length(); ++i)
    {
        ScriptChannelEntry* entry = (*entries)[i];
        // A null entry raises here, while Dump skips it.
        if (entry == nullptr)
            sr::RaiseNullReference();
        const std::string name = sr::ToUtf8(entry->m_ScriptName);
        if (LogFilter::DebugEnabled())
            Debug::Log(sr::Str(("Script " + name + " on channel " + std::to_string(entry->m_Channel)).c_str()));
        int32_t local = 0;
        // Only a name found in the local table has its channel compared; the range test below
        // applies to each entry reached.
        if (entry->m_ScriptName != nullptr && scripts->TryGetValue(entry->m_ScriptName, local) && local != entry->m_Channel)
        {
            if (LogFilter::ErrorEnabled())
                Debug::LogError(sr::Str(("Script channels differ: script " + name + ", here " + std::to_string(local) +
                                         ", on the server " + std::to_string(entry->m_Channel))
                                            .c_str()));
            Dump(entries);
            return false;
        }
        // Channels are numbered from 0: with a channelCount of 2, channels 0 and 1 pass and 2 is
        // refused.
        if (entry->m_Channel >= channelCount)
        {
            if (LogFilter::ErrorEnabled())
                Debug::LogError(sr::Str(("Script channel out of range: script " + name + ", channel " + std::to_string(entry->m_Channel))
                                            .c_str()));
            Dump(entries);
            return false;
        }
    }
    return true;
}

void NetworkScriptChannelTable::Dump(sr::Array<ScriptChannelEntry*>* entries)
{
    // These lines go to the log without asking LogFilter, so the tables appear even at a level
    // where the message before them is held back.
    for (const auto& script : *get_scripts())
        Debug::Log(sr::Str(("local script " + sr::ToUtf8(script.key) + " : " + std::to_string(script.value)).c_str()));
    if (entries == nullptr)
        return;
    // The local table has been logged by now, so a null array still yields that half.
    for (int32_t i = 0; i < entries->get_Length(); ++i)
        if (ScriptChannelEntry* entry = (*entries)[i])
            Debug::Log(sr::Str(("server script " + sr::ToUtf8(entry->m_ScriptName) + " : " + std::to_string(entry->m_Channel)).c_str()));
}

void RegisterNetworkScriptChannelTable(sr::Image* image)
{
    using T = NetworkScriptChannelTable;
    sr::DefineClass<T, System::Object>(image, "SedgeEngine.Networking", "NetworkScriptChannelTable")
        .Field("m_Scripts", &T::m_Scripts, sr::kFieldPrivate)
        .StaticField("s_Instance", &T::s_Instance, sr::kFieldPrivate)
        .StaticField("s_CheckEnabled", &T::s_CheckEnabled, sr::kFieldPrivate)
        .Method<&T::get_Instance>("get_Instance")
        .Method<&T::get_scripts>("get_scripts")
        .Method<&T::get_checkEnabled>("get_checkEnabled")
        .Method<&T::set_checkEnabled>("set_checkEnabled", {"value"})
        .Method<&T::RegisterScript>("RegisterScript", {"name", "channel"})
        .Method<&T::Validate>("Validate", {"entries", "channelCount"})
        .Method<&T::Dump>("Dump", {"entries"});
}
}
