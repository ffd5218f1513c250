#include "Network/RoomLayer/Rooms.h"

#include "Network/RoomLayer/RoomHost.h"
#include "Network/RoomLayer/RoomLog.h"
#include "Network/RoomLayer/RoomPlayer.h"
#include "Network/RoomLayer/RoomValueHelpers.h"

namespace RoomLayer
{
using Realtime::ArrayValue;
using Realtime::KeyValueTable;
using Realtime::Value;

namespace
{
template<class T>
const T& Expect(uint8_t key, const Value& value)
{
    const T* typed = value.TryGet<T>();
    if (!typed)
        throw PropertyTypeError("room property " + std::to_string(key) + " is a " + Realtime::ValueKindName(value.Kind()));
    return *typed;
}

// An array of texts, as the serializer reads one ('a' or an untyped array of texts).
TextList ExpectTexts(uint8_t key, const Value& value)
{
    const auto& array = Expect<std::shared_ptr<ArrayValue>>(key, value);
    TextList texts;
    if (!array)
        return texts;
    for (const Value& item : array->items)
        texts.push_back(Expect<std::string>(key, item));
    return texts;
}

Value TextArray(const TextList& texts)
{
    std::vector<Value> items(texts.begin(), texts.end());
    return Value(ArrayValue::Of('s', std::move(items)));
}

Value TextArray(const std::optional<TextList>& texts) { return texts ? TextArray(*texts) : Value(); }
}

RoomInfo::RoomInfo(std::optional<std::string> name, const KeyValueTable* properties) : m_AutoCleanUp(CleanUpOnLeave())
{
    CacheProperties(properties);
    m_Name = std::move(name);
}

void RoomInfo::CacheProperties(const KeyValueTable* properties)
{
    if (!properties || properties->Count() == 0 || properties == m_CustomProperties.get())
        return;
    if (const Value* removed = properties->Find(Value(RoomKey::Removed)))
    {
        IsDelisted = Expect<bool>(RoomKey::Removed, *removed);
        if (IsDelisted)
            return;
    }
    if (const Value* v = properties->Find(Value(RoomKey::MaxPlayers)))
        m_MaxPlayers = Expect<uint8_t>(RoomKey::MaxPlayers, *v);
    if (const Value* v = properties->Find(Value(RoomKey::IsOpen)))
        m_IsOpen = Expect<bool>(RoomKey::IsOpen, *v);
    if (const Value* v = properties->Find(Value(RoomKey::IsVisible)))
        m_IsVisible = Expect<bool>(RoomKey::IsVisible, *v);
    if (const Value* v = properties->Find(Value(RoomKey::PlayerCount)))
        m_PlayerCount = Expect<uint8_t>(RoomKey::PlayerCount, *v);
    if (const Value* v = properties->Find(Value(RoomKey::CleanupCacheOnLeave)))
        m_AutoCleanUp = Expect<bool>(RoomKey::CleanupCacheOnLeave, *v);
    if (const Value* v = properties->Find(Value(RoomKey::MasterClientId)))
    {
        const int32_t next = Expect<int32_t>(RoomKey::MasterClientId, *v);
        MasterFromServer = true;
        const int32_t old = m_MasterClientId;
        m_MasterClientId = next;
        if (old != 0)
            if (RoomHost* host = CurrentRoomHost())
                host->RaiseCallback(NetworkCallback::OnMasterClientChanged, {BoxPlayer(host->FindPlayer(host->MasterClientActor()))});
    }
    if (const Value* v = properties->Find(Value(RoomKey::ExpectedUsers)))
    {
        if (v->IsNull())
            m_ExpectedUsers.reset();
        else
            m_ExpectedUsers = ExpectTexts(RoomKey::ExpectedUsers, *v);
    }
    if (const Value* v = properties->Find(Value(RoomKey::Setting245)))
        m_Setting245 = Expect<int32_t>(RoomKey::Setting245, *v);
    if (const Value* v = properties->Find(Value(RoomKey::Setting246)))
        m_Setting246 = Expect<int32_t>(RoomKey::Setting246, *v);
    MergeTextKeys(m_CustomProperties.get(), properties);
    DropNullValues(m_CustomProperties.get());
}

size_t RoomInfo::Hash() const { return m_Name ? std::hash<std::string>()(*m_Name) : 0; }

std::string RoomInfo::ToText() const
{
    return "Room: '" + m_Name.value_or("") + "' " + (m_IsVisible ? "visible" : "hidden") + "," + (m_IsOpen ? "open" : "closed") +
        " " + std::to_string(m_MaxPlayers) + "/" + std::to_string(PlayerCount()) + " players.";
}

std::string RoomInfo::DescribeFull() const { return ToText() + " customProps: " + FullText(m_CustomProperties.get()); }

RoomCreationOptions::RoomCreationOptions() : AutoCleanUp(CleanUpOnLeave()) {}

JoinedRoom::JoinedRoom(std::optional<std::string> name, const RoomCreationOptions* options) : RoomInfo(std::move(name), nullptr)
{
    const RoomCreationOptions defaults;
    if (!options)
        options = &defaults;
    m_IsVisible = options->IsVisible;
    m_IsOpen = options->IsOpen;
    m_MaxPlayers = options->MaxPlayers;
    m_AutoCleanUp = false;
    CacheProperties(options->InitialCustomProperties.get());
    PropertiesListedInLobby = options->PropertiesListedInLobby;
}

bool JoinedRoom::IsCurrent() const
{
    RoomHost* host = CurrentRoomHost();
    const JoinedRoom* current = host ? host->CurrentRoom() : nullptr;
    return current && *current == *this;
}

void JoinedRoom::SendOne(uint8_t key, Value value, const KeyValueTable* expected)
{
    RoomHost* host = CurrentRoomHost();
    if (!host || host->IsOfflineMode())
        return;
    KeyValueTable change;
    change.SetItem(Value(key), std::move(value));
    host->SendRoomProperties(change, expected, false);
}

void JoinedRoom::SetIsOpen(bool value)
{
    if (!IsCurrent())
        LogWarning("IsOpen set on a room that is not the current one");
    if (value != m_IsOpen)
        SendOne(RoomKey::IsOpen, Value(value));
    m_IsOpen = value;
}

void JoinedRoom::SetIsVisible(bool value)
{
    if (!IsCurrent())
        LogWarning("IsVisible set on a room that is not the current one");
    if (value != m_IsVisible)
        SendOne(RoomKey::IsVisible, Value(value));
    m_IsVisible = value;
}

void JoinedRoom::SetMaxPlayers(int32_t value)
{
    if (!IsCurrent())
        LogWarning("MaxPlayers set on a room that is not the current one");
    if (value >= 256)
    {
        LogWarning("MaxPlayers " + std::to_string(value) + " is more than 255; 255 is used");
        value = 255;
    }
    // Below 0 there is no player count either: no limit.
    if (value < 0)
        value = 0;
    const auto max = static_cast<uint8_t>(value);
    if (max != m_MaxPlayers)
        SendOne(RoomKey::MaxPlayers, Value(max));
    m_MaxPlayers = max;
}

void JoinedRoom::SetSetting245(int32_t value)
{
    if (!IsCurrent())
        LogWarning("a room setting set on a room that is not the current one");
    if (value != m_Setting245)
        SendOne(RoomKey::Setting245, Value(value));
    m_Setting245 = value;
}

void JoinedRoom::SetSetting246(int32_t value)
{
    if (!IsCurrent())
        LogWarning("a room setting set on a room that is not the current one");
    if (value != m_Setting246)
        SendOne(RoomKey::Setting246, Value(value));
    m_Setting246 = value;
}

int32_t JoinedRoom::PlayerCount() const
{
    RoomHost* host = CurrentRoomHost();
    return host ? static_cast<int32_t>(host->ActorNumbers().size()) : 0;
}

void JoinedRoom::UpdateCustomProperties(const KeyValueTable* properties, const KeyValueTable* expected, bool webForward)
{
    if (!properties)
        return;
    const auto props = TextKeysOnly(properties);
    const auto exp = TextKeysOnly(expected);
    const bool unchecked = exp->Count() == 0;
    RoomHost* host = CurrentRoomHost();
    const bool offline = !host || host->IsOfflineMode();
    if (offline || unchecked)
    {
        MergeAll(m_CustomProperties.get(), props.get());
        DropNullValues(m_CustomProperties.get());
    }
    if (!offline)
        host->SendRoomProperties(*props, unchecked ? nullptr : exp.get(), webForward);
    if ((offline || unchecked) && host)
        host->RaiseCallback(NetworkCallback::OnRoomPropsChanged, {Value(props)});
}

void JoinedRoom::PublishLobbyProperties(const TextList& names)
{
    if (RoomHost* host = CurrentRoomHost())
    {
        KeyValueTable change;
        change.SetItem(Value(RoomKey::PropsListedInLobby), TextArray(names));
        host->SendRoomProperties(change, nullptr, false);
    }
    PropertiesListedInLobby = names;
}

void JoinedRoom::ReplaceExpectedUsers(const TextList& users)
{
    RoomHost* host = CurrentRoomHost();
    if (!host)
        return;
    KeyValueTable change;
    change.SetItem(Value(RoomKey::ExpectedUsers), TextArray(users));
    KeyValueTable expected;
    expected.SetItem(Value(RoomKey::ExpectedUsers), TextArray(m_ExpectedUsers));
    host->SendRoomProperties(change, &expected, false);
}
}
