/*
 * Keeps a private copy of one configuration key's members and posts the matching script events
 * through the main-thread function. Start takes a reference on the handler, registers the
 * listeners and does a first lookup; each key notification then repeats the lookup until Stop
 * undoes it all. m_Lock guards the copied values and the m_Self token, and queued jobs hold that
 * token only weakly.
 */
#include "Modules/SedgeAnalytics/RemoteSettingsBinding.h"

namespace SedgeEngine::Analytics
{
RemoteSettingsBinding::RemoteSettingsBinding(std::string key, UpdateFunction update, void* scriptObject, MainThread mainThread)
    : m_Key(std::move(key)), m_Update(std::move(update)), m_ScriptObject(scriptObject), m_MainThread(std::move(mainThread))
{
}

RemoteSettingsBinding::~RemoteSettingsBinding() { Stop(); }

void RemoteSettingsBinding::Destroy(RemoteSettingsBinding* binding) { delete binding; }

// The handler callbacks read m_Events without m_Lock, so the events belong in place before Start
// registers those callbacks.
void RemoteSettingsBinding::SetEvents(Events events) { m_Events = std::move(events); }

void RemoteSettingsBinding::Start(ConfigHandler* handler)
{
    // A second Start without a Stop between does nothing, which keeps one handler reference and
    // one set of listeners per binding.
    if (handler == nullptr || m_Handler != nullptr)
        return;
    m_Handler = handler;
    handler->AddRef();
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Made before the listeners are added, so that a notification arriving at once already has
        // a token for its job.
        m_Self = std::make_shared<RemoteSettingsBinding*>(this);
    }
    handler->AddKeyListener(m_Key, &RemoteSettingsBinding::OnKey, this);
    if (m_ScriptObject == nullptr)
    {
        handler->AddBeforeFetch(&RemoteSettingsBinding::OnBeforeFetch, this);
        handler->AddUpdateCompleted(&RemoteSettingsBinding::OnCompleted, this);
    }
    // LookUp needs the handler's lock held. It takes m_Lock inside it, so the order is handler
    // first, then m_Lock.
    Mutex::AutoLock lock(handler->GetLock());
    LookUp();
}

void RemoteSettingsBinding::Stop()
{
    if (m_Handler == nullptr)
        return;
    // Listeners go first and the reference last, since m_Handler is still used in between.
    // m_LastFromServer keeps its value.
    m_Handler->RemoveKeyListener(m_Key, &RemoteSettingsBinding::OnKey, this);
    if (m_ScriptObject == nullptr)
    {
        m_Handler->RemoveBeforeFetch(&RemoteSettingsBinding::OnBeforeFetch, this);
        m_Handler->RemoveUpdateCompleted(&RemoteSettingsBinding::OnCompleted, this);
    }
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_HasValues = false;
        m_Values.clear();
        m_Self.reset();
    }
    m_Handler->Release();
    m_Handler = nullptr;
}

// Under the handler's lock.
void RemoteSettingsBinding::LookUp()
{
    const ConfigMembers* found = m_Handler->FindObject(m_Key);
    std::weak_ptr<RemoteSettingsBinding*> self;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // A key that has vanished empties the copy, but the return below then posts no update
        // event.
        m_HasValues = found != nullptr;
        m_Values = found != nullptr ? *found : ConfigMembers();
        m_LastFromServer = m_Handler->LastAppliedFromServer();
        self = m_Self;
    }
    if (found == nullptr || !m_Update || !m_MainThread)
        return;
    // The job runs m_Update without m_Lock, so the callback can call Values() on the binding.
    m_MainThread([self] {
        if (const auto binding = self.lock())
            (*binding)->m_Update(**binding);
    });
}

void RemoteSettingsBinding::OnKey(const void* user, const std::string&, const AnalyticsJSONValue&, bool, bool)
{
    static_cast<RemoteSettingsBinding*>(const_cast<void*>(user))->LookUp();
}

void RemoteSettingsBinding::OnBeforeFetch(const void* user)
{
    const auto* binding = static_cast<const RemoteSettingsBinding*>(user);
    // Called directly within the handler's notification, not queued like the other two events.
    if (binding->m_Events.beforeFetch)
        binding->m_Events.beforeFetch();
}

void RemoteSettingsBinding::OnCompleted(const void* user, bool fromServer, bool changed, int32_t code)
{
    auto* binding = static_cast<RemoteSettingsBinding*>(const_cast<void*>(user));
    if (!binding->m_Events.completed || !binding->m_MainThread)
        return;
    std::weak_ptr<RemoteSettingsBinding*> self;
    {
        std::lock_guard<std::mutex> lock(binding->m_Lock);
        self = binding->m_Self;
    }
    binding->m_MainThread([self, fromServer, changed, code] {
        if (const auto alive = self.lock())
            (*alive)->m_Events.completed(fromServer, changed, code);
    });
}

bool RemoteSettingsBinding::HasValues()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_HasValues;
}

ConfigMembers RemoteSettingsBinding::Values()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Values;
}

bool RemoteSettingsBinding::LastFromServer()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_LastFromServer;
}
}
