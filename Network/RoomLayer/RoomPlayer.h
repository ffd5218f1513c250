#pragma once
// One player (actor) of the current room: its number, its built-in properties
// and its custom (text-keyed) properties as the server last told them.
#include "Network/RoomLayer/RoomValueTypes.h"
#include "Network/Realtime/Records/Records.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace RoomLayer
{
namespace PlayerKey
{
constexpr uint8_t NickName = 255;
constexpr uint8_t IsInactive = 254;
constexpr uint8_t UserId = 253;
}

// A built-in property whose value has another type than the key's.
struct PropertyTypeError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

class RoomPlayer
{
public:
    RoomPlayer(bool isLocal, int32_t actorId, std::string nickName);
    RoomPlayer(bool isLocal, int32_t actorId, const Realtime::KeyValueTable* properties);

    int32_t ActorId() const { return m_ActorId; }
    bool IsLocal() const { return m_IsLocal; }
    const std::string& NickName() const { return m_NickName; }
    // Only the local player's name can be changed here; it is then published.
    void SetNickName(const std::optional<std::string>& name);
    bool IsMasterClient() const;

    std::optional<std::string> UserId;
    bool IsInactive = false;
    std::shared_ptr<Realtime::KeyValueTable> CustomProperties = std::make_shared<Realtime::KeyValueTable>();

    std::shared_ptr<Realtime::KeyValueTable> AllProperties() const;
    // Folds a received table into the cache; sends nothing. A null custom value
    // deletes that property. PropertyTypeError for a built-in key of the wrong type.
    void CacheProperties(const Realtime::KeyValueTable* properties);
    void UpdateCustomProperties(const Realtime::KeyValueTable* properties, const Realtime::KeyValueTable* expected = nullptr,
        bool webForward = false);
    void ChangeLocalActorId(int32_t actorId);

    static PlayerRef FindPlayer(int32_t actorNumber);
    PlayerRef NextInRoom() const { return NextInRoomAfterId(m_ActorId); }
    static PlayerRef NextInRoomAfter(const PlayerRef& player);
    static PlayerRef NextInRoomAfterId(int32_t current);

    bool operator==(const RoomPlayer& other) const { return m_ActorId == other.m_ActorId; }
    int CompareTo(const RoomPlayer* other) const;
    int CompareTo(int32_t actorId) const { return m_ActorId < actorId ? -1 : m_ActorId > actorId ? 1 : 0; }

    std::string ToText() const;
    std::string DescribeFull() const;

private:
    int32_t m_ActorId = -1;
    bool m_IsLocal;
    std::string m_NickName;
};
}
