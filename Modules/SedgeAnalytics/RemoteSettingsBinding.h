#pragma once
// The native side of the scripts' remote settings: the values of one key of
// the remote configuration, looked up again at every applied document, with
// their update event (and, for the built-in "prefs" binding, the before-fetch
// and completion events) raised on the main thread.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "Modules/SedgeAnalytics/ConfigHandler.h"

namespace SedgeEngine::Analytics
{
class RemoteSettingsBinding
{
public:
    typedef std::function<void(RemoteSettingsBinding&)> UpdateFunction;
    typedef std::function<void(std::function<void()>)> MainThread;
    // The built-in binding's script events (no script object).
    struct Events
    {
        std::function<void()> beforeFetch;
        std::function<void(bool, bool, int32_t)> completed;
    };

    RemoteSettingsBinding(std::string key, UpdateFunction update, void* scriptObject, MainThread mainThread);
    ~RemoteSettingsBinding();
    RemoteSettingsBinding(const RemoteSettingsBinding&) = delete;
    RemoteSettingsBinding& operator=(const RemoteSettingsBinding&) = delete;

    void SetEvents(Events events);
    void Start(ConfigHandler* handler);
    void Stop();
    static void Destroy(RemoteSettingsBinding* binding);

    // A copy of the key's members as last found: the handler's tree is rebuilt
    // by the next document, so nothing here points into it.
    bool HasValues();
    ConfigMembers Values();
    bool LastFromServer();
    const std::string& Key() const { return m_Key; }

private:
    void LookUp();
    static void OnKey(const void* user, const std::string&, const AnalyticsJSONValue&, bool, bool);
    static void OnBeforeFetch(const void* user);
    static void OnCompleted(const void* user, bool fromServer, bool changed, int32_t code);

    std::string m_Key;
    UpdateFunction m_Update;
    void* m_ScriptObject;
    MainThread m_MainThread;
    Events m_Events;
    ConfigHandler* m_Handler = nullptr;
    std::mutex m_Lock;
    bool m_HasValues = false;
    ConfigMembers m_Values;
    bool m_LastFromServer = false;
    // Jobs already queued check it: a stopped or destroyed binding raises nothing more.
    std::shared_ptr<RemoteSettingsBinding*> m_Self;
};
}
