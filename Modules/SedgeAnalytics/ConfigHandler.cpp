/*
 * Takes configuration text, skips it when its hash equals the last one, and otherwise parses it
 * and rebuilds the stored tree of typed values. Key listeners then receive the parsed document
 * itself, while FindObject serves later lookups from the tree. Update listeners are told after an
 * apply whether or not the text was new. One lock covers the lists, the tree and the callbacks, so
 * a callback delays other threads that need the handler.
 */
#include "Modules/SedgeAnalytics/ConfigHandler.h"

#include <cstdint>
#include <limits>
#include <utility>

#include "Runtime/Utilities/SpookyHash.h"

namespace SedgeEngine::Analytics
{
namespace
{
// The depth of the deepest value, counted up to the limit only.
bool DeeperThan(const AnalyticsJSONValue& value, int limit)
{
    // The recursion ends one level past the limit, so measuring a very deep document cannot
    // exhaust the stack either. With a limit of 1, [1] is accepted and [[1]] is too deep.
    if (limit < 0)
        return true;
    if (value.IsObject())
    {
        for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it)
            if (DeeperThan(it->value, limit - 1))
                return true;
    }
    else if (value.IsArray())
    {
        for (const AnalyticsJSONValue& element : value.GetArray())
            if (DeeperThan(element, limit - 1))
                return true;
    }
    return false;
}
}

void ConvertConfigValue(const AnalyticsJSONValue& value, ConfigNode& node, int depth)
{
    // The node is reset first, so nothing of an earlier value remains, and a value beyond the
    // depth limit stays null.
    node = ConfigNode();
    if (depth > kMaxConfigDepth)
        return;
    // The integer tests overlap in RapidJSON, so they run from narrowest to widest: 5 is stored as
    // int32, 3000000000 as int64, and 9223372036854775808 as uint64. A number written as 1.0 is a
    // double.
    if (value.IsInt())
    {
        node.kind = kConfigInt32;
        node.scalar.i32 = value.GetInt();
    }
    else if (value.IsUint() || value.IsInt64())
    {
        node.kind = kConfigInt64;
        node.scalar.i64 = value.GetInt64();
    }
    else if (value.IsUint64())
    {
        node.kind = kConfigUInt64;
        node.scalar.u64 = value.GetUint64();
    }
    else if (value.IsDouble())
    {
        node.kind = kConfigDouble;
        node.scalar.d = value.GetDouble();
    }
    else if (value.IsBool())
    {
        node.kind = kConfigBool;
        node.scalar.b = value.GetBool();
    }
    else if (value.IsString())
    {
        node.kind = kConfigString;
        node.text.assign(value.GetString(), value.GetStringLength());
    }
    else if (value.IsObject())
    {
        node.kind = kConfigObject;
        for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it)
            ConvertConfigValue(it->value, node.members[std::string(it->name.GetString(), it->name.GetStringLength())], depth + 1);
    }
    else if (value.IsArray())
    {
        node.kind = kConfigArray;
        node.elements.resize(value.Size());
        for (rapidjson::SizeType i = 0; i < value.Size(); ++i)
        {
            ConvertConfigValue(value[i], node.elements[i], depth + 1);
            // Element 0 is converted first, so its kind is ready for comparison. [1, 2.5] becomes
            // mixed, and so does [1, 3000000000], because the integer widths differ. An empty
            // array stays a plain array.
            if (node.elements[i].kind != node.elements[0].kind)
                node.kind = kConfigMixedArray;
        }
    }
}

// The caller must hold the lock. A missing list is created, even when the call comes from a
// removal.
ConfigHandler::KeyListenerList& ConfigHandler::GetListenerList(const std::string& key)
{
    std::unique_ptr<KeyListenerList>& list = m_KeyListeners[key];
    if (list == nullptr)
        list = std::make_unique<KeyListenerList>();
    return *list;
}

bool ConfigHandler::AddKeyListener(const std::string& key, KeyListenerList::FunctionTypeWithUserData listener, const void* userData)
{
    Mutex::AutoLock lock(m_Lock);
    return GetListenerList(key).Register(listener, userData);
}

void ConfigHandler::RemoveKeyListener(const std::string& key, KeyListenerList::FunctionTypeWithUserData listener, const void* userData)
{
    Mutex::AutoLock lock(m_Lock);
    GetListenerList(key).Unregister(listener, userData);
}

bool ConfigHandler::AddBeforeFetch(BeforeFetchList::FunctionTypeWithUserData function, const void* userData)
{
    Mutex::AutoLock lock(m_Lock);
    return m_BeforeFetch.Register(function, userData);
}

void ConfigHandler::RemoveBeforeFetch(BeforeFetchList::FunctionTypeWithUserData function, const void* userData)
{
    Mutex::AutoLock lock(m_Lock);
    m_BeforeFetch.Unregister(function, userData);
}

bool ConfigHandler::AddUpdateCompleted(UpdateCompletedList::FunctionTypeWithUserData function, const void* userData)
{
    Mutex::AutoLock lock(m_Lock);
    return m_UpdateCompleted.Register(function, userData);
}

void ConfigHandler::RemoveUpdateCompleted(UpdateCompletedList::FunctionTypeWithUserData function, const void* userData)
{
    Mutex::AutoLock lock(m_Lock);
    m_UpdateCompleted.Unregister(function, userData);
}

void ConfigHandler::ApplyConfig(const std::string& text, bool fromServer, bool hasText, int32_t responseCode)
{
    Mutex::AutoLock lock(m_Lock);
    bool changed = false;
    if (hasText)
    {
        // SpookyHash reads these two words as seeds before writing the result, so they must start
        // the same on each call for hashes to be comparable.
        uint64_t hash[2] = {0, 0};
        SpookyHash128(text.data(), text.size(), &hash[0], &hash[1]);
        if (hash[0] != m_LastHash[0] || hash[1] != m_LastHash[1])
        {
            // The hash is stored before parsing, so a text that fails to parse is not tried again
            // when it comes back unchanged. An unchanged text also leaves m_LastFromServer as it
            // was, even if the source differs this time.
            m_LastHash[0] = hash[0];
            m_LastHash[1] = hash[1];
            ApplyChanged(text, fromServer);
            changed = true;
        }
    }
    // Under the lock too: a listener removed on another thread is never called afterwards.
    m_UpdateCompleted.Invoke(fromServer, changed, responseCode);
}

void ConfigHandler::ApplyChanged(const std::string& text, bool fromServer)
{
    m_LastFromServer = fromServer;
    AnalyticsJSON document;
    // The iterative parser keeps nesting off the call stack, which matters because the depth can
    // be checked only after parsing.
    document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    // Listeners read the document with recursive readers: a text nested too deep is refused whole.
    if (document.HasParseError() || DeeperThan(document, kMaxConfigDepth))
        document.SetNull();
    // The new document replaces the old values and is not merged with them. A refused text
    // therefore leaves the tree empty, and the listeners get a null root with their key marked
    // absent.
    m_Values.clear();
    if (document.IsObject())
        for (auto it = std::as_const(document).MemberBegin(); it != std::as_const(document).MemberEnd(); ++it)
        {
            const std::string name(it->name.GetString(), it->name.GetStringLength());
            // For a repeated top-level name the first value is kept, which agrees with RapidJSON's
            // member lookup on the document.
            if (m_Values.count(name) == 0)
                ConvertConfigValue(it->value, m_Values[name]);
        }
    const AnalyticsJSONValue& root = document;
    // Listeners of all registered keys are called, whether or not the document has their key. The
    // tree must be filled by now, because the last argument is taken from it. The document is
    // local, so a listener must copy what it wants to keep.
    for (auto& [key, list] : m_KeyListeners)
        list->Invoke(key, root, fromServer, m_Values.count(key) != 0);
}

// Forgetting the hash lets the next text be applied and announced even if it equals the last one.
void ConfigHandler::ClearLastHash()
{
    Mutex::AutoLock lock(m_Lock);
    m_LastHash[0] = 0;
    m_LastHash[1] = 0;
}

void ConfigHandler::InvokeBeforeFetch()
{
    Mutex::AutoLock lock(m_Lock);
    m_BeforeFetch.Invoke();
}

// Gives null for a missing key and for a value that is not an object. The pointer leads into
// m_Values, which the next changed text clears, so the lock must be held for as long as the result
// is used.
const ConfigMembers* ConfigHandler::FindObject(const std::string& key) const
{
    const auto it = m_Values.find(key);
    return it != m_Values.end() && it->second.kind == kConfigObject ? &it->second.members : nullptr;
}
}
