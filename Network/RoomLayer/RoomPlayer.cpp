/*
 * Holds one player's actor number, nick name, user id, inactive flag and custom properties, and
 * passes local changes on through the current room host. CacheProperties takes in a property
 * table: it picks out the well-known keys into fields and merges the text keys into
 * CustomProperties. UpdateCustomProperties goes the other way, sending text keys to the host and
 * then caching them itself unless the send was conditional. The host is looked up on each use and
 * may be null, so the methods that need it check for it first.
 */
#include "Network/RoomLayer/RoomPlayer.h"

#include "Network/RoomLayer/RoomHost.h"
#include "Network/RoomLayer/RoomLog.h"
#include "Network/RoomLayer/RoomValueHelpers.h"

#include <limits>

namespace RoomLayer
{
using Realtime::KeyValueTable;
using Realtime::Value;

namespace
{
[[noreturn]] void WrongType(uint8_t key, const Value& value)
{
    throw PropertyTypeError("player property " + std::to_string(key) + " is a " + Realtime::ValueKindName(value.Kind()));
}
}

RoomPlayer::RoomPlayer(bool isLocal, int32_t actorId, std::string nickName)
    : m_ActorId(actorId), m_IsLocal(isLocal), m_NickName(std::move(nickName))
{
}

// Throws PropertyTypeError, like CacheProperties, when a well-known key holds a value of the wrong
// type.
RoomPlayer::RoomPlayer(bool isLocal, int32_t actorId, const KeyValueTable* properties) : m_ActorId(actorId), m_IsLocal(isLocal)
{
    CacheProperties(properties);
}

void RoomPlayer::SetNickName(const std::optional<std::string>& name)
{
    if (!m_IsLocal)
    {
        LogError("the nick name of a remote player can't be changed");
        return;
    }
    // A null, empty or unchanged name is dropped here, so nothing is published for it.
    if (!name || name->empty() || *name == m_NickName)
        return;
    m_NickName = *name;
    if (RoomHost* host = CurrentRoomHost())
        host->PublishLocalNickName(m_NickName);
}

bool RoomPlayer::IsMasterClient() const
{
    RoomHost* host = CurrentRoomHost();
    return host && host->MasterClientActor() == m_ActorId;
}

std::shared_ptr<KeyValueTable> RoomPlayer::AllProperties() const
{
    auto all = std::make_shared<KeyValueTable>();
    MergeAll(all.get(), CustomProperties.get());
    all->SetItem(Value(PlayerKey::NickName), Value(m_NickName));
    return all;
}

void RoomPlayer::CacheProperties(const KeyValueTable* properties)
{
    // The last test keeps the table from being merged into itself.
    if (!properties || properties->Count() == 0 || properties == CustomProperties.get())
        return;
    if (const Value* name = properties->Find(Value(PlayerKey::NickName)))
    {
        if (name->IsNull())
            m_NickName.clear();
        else if (const auto* text = name->TryGet<std::string>())
            m_NickName = *text;
        else
            WrongType(PlayerKey::NickName, *name);
    }
    if (const Value* user = properties->Find(Value(PlayerKey::UserId)))
    {
        if (user->IsNull())
            UserId.reset();
        else if (const auto* text = user->TryGet<std::string>())
            UserId = *text;
        else
            WrongType(PlayerKey::UserId, *user);
    }
    // Null has no branch of its own here, unlike the name and user id, which null clears.
    if (const Value* inactive = properties->Find(Value(PlayerKey::IsInactive)))
    {
        const bool* flag = inactive->TryGet<bool>();
        if (!flag)
            WrongType(PlayerKey::IsInactive, *inactive);
        IsInactive = *flag;
    }
    MergeTextKeys(CustomProperties.get(), properties);
    // A null value is a deletion: it is merged over the old entry first, then removed here along
    // with its key.
    DropNullValues(CustomProperties.get());
}

void RoomPlayer::UpdateCustomProperties(const KeyValueTable* properties, const KeyValueTable* expected, bool webForward)
{
    if (!properties)
        return;
    const auto props = TextKeysOnly(properties);
    const auto exp = TextKeysOnly(expected);
    // Only text keys count, so an expected table holding nothing but byte keys makes the update
    // unconditional.
    const bool unchecked = exp->Count() == 0;
    RoomHost* host = CurrentRoomHost();
    const bool online = m_ActorId > 0 && host && !host->IsOfflineMode();
    if (unchecked)
    {
        MergeAll(CustomProperties.get(), props.get());
        DropNullValues(CustomProperties.get());
    }
    if (online)
    {
        host->SendPlayerProperties(m_ActorId, *props, unchecked ? nullptr : exp.get(), webForward);
        // A conditional update leaves the local table untouched and raises no callback here.
        if (!unchecked)
            return;
    }
    // props holds text keys only, so this call cannot alter the nick name, user id or inactive
    // flag.
    CacheProperties(props.get());
    if (host)
        host->RaiseCallback(NetworkCallback::OnPlayerPropsChanged, {BoxPlayer(FindPlayer(m_ActorId)), Value(props)});
}

void RoomPlayer::ChangeLocalActorId(int32_t actorId)
{
    if (!m_IsLocal)
    {
        LogError("the actor number of a remote player can't be changed");
        return;
    }
    m_ActorId = actorId;
}

PlayerRef RoomPlayer::FindPlayer(int32_t actorNumber)
{
    RoomHost* host = CurrentRoomHost();
    return host ? host->FindPlayer(actorNumber) : nullptr;
}

PlayerRef RoomPlayer::NextInRoomAfter(const PlayerRef& player)
{
    return player ? NextInRoomAfterId(player->ActorId()) : nullptr;
}

// Picks the next higher actor number, wrapping to the lowest. With actors 1, 3 and 5, a current of
// 3 gives 5; a current of 5 leaves next at its maximum, so the result is 1. Fewer than two actors
// give null.
PlayerRef RoomPlayer::NextInRoomAfterId(int32_t current)
{
    RoomHost* host = CurrentRoomHost();
    if (!host)
        return nullptr;
    const std::vector<int32_t> actors = host->ActorNumbers();
    if (actors.size() < 2)
        return nullptr;
    int32_t lowest = current;
    int32_t next = std::numeric_limits<int32_t>::max();
    for (int32_t n : actors)
    {
        if (n < lowest)
            lowest = n;
        else if (n > current && n < next)
            next = n;
    }
    return host->FindPlayer(next != std::numeric_limits<int32_t>::max() ? next : lowest);
}

// A null other compares as equal.
int RoomPlayer::CompareTo(const RoomPlayer* other) const { return other ? CompareTo(other->m_ActorId) : 0; }

std::string RoomPlayer::ToText() const
{
    // An unnamed inactive player 3 reads "#3 (inactive)".
    std::string text = m_NickName.empty() ? "#" + std::to_string(m_ActorId) : "'" + m_NickName + "'";
    if (IsInactive)
        text += " (inactive)";
    if (IsMasterClient())
        text += " (master)";
    return text;
}

std::string RoomPlayer::DescribeFull() const
{
    return "#" + std::to_string(m_ActorId) + " '" + m_NickName + "'" + (IsInactive ? " (inactive) " : " ") +
        FullText(CustomProperties.get());
}
}
