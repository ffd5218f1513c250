#pragma once
// The remote configuration as it was last applied: a tree of typed values,
// listeners per top-level key, and the events around each request.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Modules/SedgeAnalytics/AnalyticsEvent.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Threads/Mutex.h"

namespace SedgeEngine::Analytics
{
enum ConfigNodeKind : uint32_t
{
    kConfigNull = 0,
    kConfigInt32 = 1,
    kConfigInt64 = 2,
    kConfigUInt64 = 3,
    kConfigDouble = 4,
    kConfigBool = 5,
    kConfigString = 6,
    kConfigArray = 7,
    kConfigMixedArray = 8,
    kConfigObject = 9,
};

struct ConfigNode
{
    uint32_t kind = kConfigNull;
    union
    {
        int32_t i32;
        int64_t i64;
        uint64_t u64;
        double d;
        bool b;
    } scalar = {};
    std::string text;
    std::vector<ConfigNode> elements;
    std::map<std::string, ConfigNode> members;

    bool IsObject() const { return kind == kConfigObject; }
    const ConfigNode& operator[](unsigned i) const { return elements[i]; }
};
typedef std::map<std::string, ConfigNode> ConfigMembers;

// Values nested deeper than this become null: a hostile answer cannot exhaust the stack.
constexpr int kMaxConfigDepth = 64;
void ConvertConfigValue(const AnalyticsJSONValue& value, ConfigNode& node, int depth = 0);

class ConfigHandler
{
public:
    // (key, document root, from server, key present)
    typedef CallbackArray<const std::string&, const AnalyticsJSONValue&, bool, bool> KeyListenerList;
    typedef CallbackArray<> BeforeFetchList;
    typedef CallbackArray<bool, bool, int32_t> UpdateCompletedList;

    ConfigHandler() = default;
    ConfigHandler(const ConfigHandler&) = delete;
    ConfigHandler& operator=(const ConfigHandler&) = delete;

    void AddRef() { m_References.fetch_add(1); }
    void Release()
    {
        if (m_References.fetch_sub(1) == 1)
            delete this;
    }

    // Listener lists are changed under the lock, so a registration from any
    // thread never races an apply.
    bool AddKeyListener(const std::string& key, KeyListenerList::FunctionTypeWithUserData listener, const void* userData);
    void RemoveKeyListener(const std::string& key, KeyListenerList::FunctionTypeWithUserData listener, const void* userData);
    bool AddBeforeFetch(BeforeFetchList::FunctionTypeWithUserData function, const void* userData);
    void RemoveBeforeFetch(BeforeFetchList::FunctionTypeWithUserData function, const void* userData);
    bool AddUpdateCompleted(UpdateCompletedList::FunctionTypeWithUserData function, const void* userData);
    void RemoveUpdateCompleted(UpdateCompletedList::FunctionTypeWithUserData function, const void* userData);

    void ApplyConfig(const std::string& text, bool fromServer, bool hasText, int32_t responseCode);
    void ClearLastHash();
    void InvokeBeforeFetch();

    // Callers hold the lock.
    const ConfigMembers* FindObject(const std::string& key) const;
    bool LastAppliedFromServer() const { return m_LastFromServer; }
    Mutex& GetLock() { return m_Lock; }

private:
    ~ConfigHandler() = default;
    KeyListenerList& GetListenerList(const std::string& key);
    void ApplyChanged(const std::string& text, bool fromServer);

    std::map<std::string, std::unique_ptr<KeyListenerList>> m_KeyListeners;
    BeforeFetchList m_BeforeFetch;
    UpdateCompletedList m_UpdateCompleted;
    uint64_t m_LastHash[2] = {0, 0};
    std::map<std::string, ConfigNode> m_Values;
    std::atomic<int32_t> m_References {1};
    mutable Mutex m_Lock;
    bool m_LastFromServer = false;
};
}
