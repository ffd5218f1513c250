#pragma once
// The rooms of the layer: a room as the lobby lists it (RoomInfo), the room the
// local client is in (JoinedRoom, whose setters send property changes), and the
// options a room is created with. Built-in room properties live under one-byte
// keys; custom ones under text keys.
#include "Network/Realtime/Records/Records.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace RoomLayer
{
namespace RoomKey
{
constexpr uint8_t MaxPlayers = 255;
constexpr uint8_t IsVisible = 254;
constexpr uint8_t IsOpen = 253;
constexpr uint8_t PlayerCount = 252;
constexpr uint8_t Removed = 251;
constexpr uint8_t PropsListedInLobby = 250;
constexpr uint8_t CleanupCacheOnLeave = 249;
constexpr uint8_t MasterClientId = 248;
constexpr uint8_t ExpectedUsers = 247;
constexpr uint8_t Setting246 = 246;
constexpr uint8_t Setting245 = 245;
}

using TextList = std::vector<std::string>;

class RoomInfo
{
public:
    RoomInfo(std::optional<std::string> name, const Realtime::KeyValueTable* properties);
    virtual ~RoomInfo() = default;

    // Folds a received property table into the cache. A removed room stops
    // caching. PropertyTypeError for a built-in key of the wrong type.
    void CacheProperties(const Realtime::KeyValueTable* properties);

    const std::optional<std::string>& Name() const { return m_Name; }
    bool IsDelisted = false;
    bool MasterFromServer = false;
    bool IsLocalClientInside = false;
    void SetPlayerCount(int32_t count) { m_PlayerCount = count; }
    virtual int32_t PlayerCount() const { return m_PlayerCount; }

    const std::shared_ptr<Realtime::KeyValueTable>& CustomProperties() const { return m_CustomProperties; }
    uint8_t MaxPlayers() const { return m_MaxPlayers; }
    bool IsOpen() const { return m_IsOpen; }
    bool IsVisible() const { return m_IsVisible; }
    bool AutoCleanUp() const { return m_AutoCleanUp; }
    int32_t MasterClientId() const { return m_MasterClientId; }
    int32_t Setting245() const { return m_Setting245; }
    int32_t Setting246() const { return m_Setting246; }
    const std::optional<TextList>& ExpectedUsers() const { return m_ExpectedUsers; }

    bool operator==(const RoomInfo& other) const { return m_Name == other.m_Name; }
    size_t Hash() const;
    std::string ToText() const;
    std::string DescribeFull() const;

protected:
    std::shared_ptr<Realtime::KeyValueTable> m_CustomProperties = std::make_shared<Realtime::KeyValueTable>();
    uint8_t m_MaxPlayers = 0;
    int32_t m_Setting245 = 0;
    int32_t m_Setting246 = 0;
    std::optional<TextList> m_ExpectedUsers;
    bool m_IsOpen = true;
    bool m_IsVisible = true;
    bool m_AutoCleanUp;
    std::optional<std::string> m_Name;
    int32_t m_MasterClientId = 0;
    int32_t m_PlayerCount = 0;
};

class RoomCreationOptions
{
public:
    RoomCreationOptions();

    bool IsVisible = true;
    bool IsOpen = true;
    uint8_t MaxPlayers = 0;
    int32_t Setting235 = 0;
    int32_t Setting236 = 0;
    bool AutoCleanUp;
    std::shared_ptr<Realtime::KeyValueTable> InitialCustomProperties;
    TextList PropertiesListedInLobby;
    std::optional<TextList> Setting204;
    bool Setting239 = false;
    bool ExtraFlag = false;
};

class JoinedRoom : public RoomInfo
{
public:
    JoinedRoom(std::optional<std::string> name, const RoomCreationOptions* options);

    // These send the change to the server (unless offline or unchanged) and
    // always store it; MaxPlayers clamps 256 and above to 255.
    void SetIsOpen(bool value);
    void SetIsVisible(bool value);
    void SetMaxPlayers(int32_t value);
    void SetSetting245(int32_t value);
    void SetSetting246(int32_t value);

    void SetName(std::optional<std::string> name) { m_Name = std::move(name); }
    void SetMasterClientId(int32_t actor) { m_MasterClientId = actor; }
    TextList PropertiesListedInLobby;

    // The players the networking peer holds; 0 without one.
    int32_t PlayerCount() const override;

    void UpdateCustomProperties(const Realtime::KeyValueTable* properties, const Realtime::KeyValueTable* expected = nullptr,
        bool webForward = false);
    void PublishLobbyProperties(const TextList& names);
    void ReplaceExpectedUsers(const TextList& users);
    void ResetExpectedUsers() { ReplaceExpectedUsers({}); }

private:
    bool IsCurrent() const;
    void SendOne(uint8_t key, Realtime::Value value, const Realtime::KeyValueTable* expected = nullptr);
};
}
