#pragma once
// The operations the rooms layer sends to the name, master and game servers: the
// operation codes and parameter keys, the request records, the small records
// built from answers, and RoomOperationsPeer, which fills one parameter table
// per operation and hands it to the realtime client's facade.
#include "Network/RoomLayer/Rooms.h"
#include "Network/Realtime/Peer/PeerFacade.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace RoomLayer
{
namespace RoomOpCode
{
constexpr uint8_t RoomListQuery = 217;
constexpr uint8_t ServerSettings = 218;
constexpr uint8_t WebCall = 219;
constexpr uint8_t RegionList = 220;
constexpr uint8_t FriendQuery = 222;
constexpr uint8_t JoinRandomRoom = 225;
constexpr uint8_t JoinRoom = 226;
constexpr uint8_t CreateRoom = 227;
constexpr uint8_t ExitLobby = 228;
constexpr uint8_t EnterLobby = 229;
constexpr uint8_t Authenticate = 230;
constexpr uint8_t AuthenticateOnce = 231;
constexpr uint8_t GroupChange = 248;
constexpr uint8_t GetProperties = 251;
constexpr uint8_t SetProperties = 252;
constexpr uint8_t RaiseEvent = 253;
constexpr uint8_t LeaveRoom = 254;
}

namespace RoomParamKey
{
constexpr uint8_t LobbyStatsWanted = 0;
constexpr uint8_t FindFriendsIds = 1;
constexpr uint8_t FriendsOnline = 1;
constexpr uint8_t FriendsRoomNames = 2;
constexpr uint8_t RoomOptionFlags = 191;
constexpr uint8_t EncryptionData = 192;
constexpr uint8_t EncryptionMode = 193;
constexpr uint8_t ExpectedProtocol = 195;
constexpr uint8_t NewMasterClient = 203;
constexpr uint8_t Setting204 = 204;
constexpr uint8_t WebCallMessage = 206;
constexpr uint8_t WebCallResultCode = 207;
constexpr uint8_t WebCallParameters = 208;
constexpr uint8_t WebCallPath = 209;
constexpr uint8_t Region = 210;
constexpr uint8_t AuthLobbyStats = 211;
constexpr uint8_t LobbyKind = 212;
constexpr uint8_t LobbyName = 213;
constexpr uint8_t AuthBody = 214;
constexpr uint8_t JoinMode = 215;
constexpr uint8_t AuthQuery = 216;
constexpr uint8_t AuthKind = 217;
constexpr uint8_t ErrorInfo = 218;
constexpr uint8_t AppVersion = 220;
constexpr uint8_t Token = 221;
constexpr uint8_t RoomList = 222;
constexpr uint8_t MatchFillRule = 223;
constexpr uint8_t ApplicationId = 224;
constexpr uint8_t UserId = 225;
constexpr uint8_t MasterPeerCount = 227;
constexpr uint8_t RoomCount = 228;
constexpr uint8_t PeerCount = 229;
constexpr uint8_t ServerAddress = 230;
constexpr uint8_t ExpectedValues = 231;
constexpr uint8_t CreatesRoom = 232;
constexpr uint8_t StayInactive = 233;
constexpr uint8_t WebForward = 234;
constexpr uint8_t Setting235 = 235;
constexpr uint8_t Setting236 = 236;
constexpr uint8_t ExpectedUsers = 238;
constexpr uint8_t GroupsToAdd = 238;
constexpr uint8_t Setting239 = 239;
constexpr uint8_t GroupsToRemove = 239;
constexpr uint8_t EventGroup = 240;
constexpr uint8_t CleanupCacheOnLeave = 241;
constexpr uint8_t EventCode = 244;
constexpr uint8_t EventContent = 245;
constexpr uint8_t LobbyFilter = 245;
constexpr uint8_t Recipients = 246;
constexpr uint8_t CacheMode = 247;
constexpr uint8_t GameProperties = 248;
constexpr uint8_t PlayerProperties = 249;
constexpr uint8_t Broadcast = 250;
constexpr uint8_t Properties = 251;
constexpr uint8_t ActorList = 252;
constexpr uint8_t TargetActor = 253;
constexpr uint8_t ActorNr = 254;
constexpr uint8_t RoomName = 255;
}

struct LobbyRef
{
    LobbyRef() = default;
    LobbyRef(std::optional<std::string> name, uint8_t kind) : Name(std::move(name)), LobbyKind(kind) {}

    std::optional<std::string> Name = std::string();
    uint8_t LobbyKind = 0;
    bool IsDefault() const { return LobbyKind == 0 && (!Name || Name->empty()); }
    static const LobbyRef DefaultLobby;
    std::string ToText() const;
};

struct LobbyStats : LobbyRef
{
    int32_t PlayerCount = 0;
    int32_t RoomCount = 0;
    std::string ToText() const;
};

struct RoomEntryRequest
{
    std::optional<std::string> RoomName;
    const RoomCreationOptions* Options = nullptr;
    const LobbyRef* Lobby = nullptr;
    const Realtime::KeyValueTable* PlayerProperties = nullptr;
    bool OnGameServer = true;
    bool CreateIfMissing = false;
    bool Rejoin = false;
    std::optional<TextList> ExpectedUsers;
};

struct RandomJoinRequest
{
    const Realtime::KeyValueTable* ExpectedCustomProperties = nullptr;
    uint8_t ExpectedMaxPlayers = 0;
    uint8_t MatchFillRule = 0;
    const LobbyRef* Lobby = nullptr;
    std::optional<std::string> LobbyFilter;
    std::optional<TextList> ExpectedUsers;
};

class AuthenticationData
{
public:
    static constexpr uint8_t kNoProvider = 255;

    AuthenticationData() = default;
    explicit AuthenticationData(std::optional<std::string> userId) : UserId(std::move(userId)) {}

    uint8_t AuthKind = kNoProvider;
    std::optional<std::string> AuthQuery;
    Realtime::Value AuthBody;
    std::optional<std::string> AuthToken;
    std::optional<std::string> UserId;

    void SetAuthBody(const std::optional<std::string>& text);
    void SetAuthBodyBytes(std::vector<uint8_t> bytes) { AuthBody = Realtime::Value(std::move(bytes)); }
    void SetAuthBodyValue(Realtime::Value value) { AuthBody = std::move(value); }
    void AddAuthParameter(const std::string& key, const std::string& value);
    // Never the token itself.
    std::string ToText() const;
};

// RFC 3986 percent-encoding of everything but the unreserved characters.
std::string EscapeUriData(const std::string& text);

struct EventSendOptions
{
    uint8_t CacheMode = 0;
    uint8_t Group = 0;
    std::optional<std::vector<int32_t>> TargetActorNumbers;
    uint8_t Recipients = 0;
    uint8_t Channel = 0;
    bool WebForward = false;
    bool EncryptPayload = false;

    static const EventSendOptions Default;
    void Reset() { *this = Default; }
};

namespace EventCaching
{
constexpr uint8_t DoNotCache = 0;
constexpr uint8_t AddToRoomCache = 4;
constexpr uint8_t AddToRoomCacheGlobal = 5;
constexpr uint8_t RemoveFromRoomCache = 6;
constexpr uint8_t RemoveFromRoomCacheForActorsLeft = 7;
}

namespace EventRecipients
{
constexpr uint8_t Others = 0;
constexpr uint8_t All = 1;
constexpr uint8_t MasterClient = 2;
}

struct FriendStatus
{
    std::string FriendId;
    bool Online = false;
    std::optional<std::string> RoomName;
    bool InRoom() const { return Online && RoomName && !RoomName->empty(); }
    std::string ToText() const;
};

struct WebCallResult
{
    // PropertyTypeError when key 207 is not an 8-bit value.
    explicit WebCallResult(const Realtime::OpResponse& response);
    std::optional<std::string> Path;
    int32_t ResultCode = -1;
    std::shared_ptr<Realtime::KeyValueTable> Data;
    std::optional<std::string> Message;
    std::string ToText() const;
};

class RoomOperationsPeer : public Realtime::PeerFacade
{
public:
    explicit RoomOperationsPeer(Realtime::TransportProtocol protocol);
    RoomOperationsPeer(Realtime::PeerListener* listener, Realtime::TransportProtocol protocol);

    bool UsesSecureSocket() const { return Transport == Realtime::TransportProtocol::SecureWebSocket; }
    // Whether the key exchange has finished (the facade's answer; tests stand in for it).
    virtual bool EncryptionReady() const { return EncryptionAvailable(); }

    virtual bool SendRegionListRequest(const std::string& applicationId);
    virtual bool SendEnterLobby(const LobbyRef* lobby);
    virtual bool SendExitLobby();
    // The service's answers to these carry tokens, which travel only encrypted: the
    // requests go encrypted once a payload key is agreed.
    bool EncryptsTokenAnswers() const;
    virtual bool SendCreateRoom(const RoomEntryRequest& request);
    virtual bool SendJoinRoom(const RoomEntryRequest& request);
    virtual bool SendJoinRandomRoom(const RandomJoinRequest& request);
    virtual bool SendLeaveRoom(bool stayInactive);
    virtual bool SendRoomListQuery(const LobbyRef* lobby, const std::optional<std::string>& filter);
    virtual bool SendFriendQuery(const std::optional<TextList>& userIds);
    // A server-side call by path; whether it was queued (the answer comes as OnWebCallResult).
    bool SendWebCall(const std::string& path, const Realtime::Value& parameters);
    virtual bool SendPlayerProperties(int32_t actorNumber, const Realtime::KeyValueTable* properties,
        const Realtime::KeyValueTable* expected, bool webForward);
    bool SendPlayerCustomProperties(int32_t actorNumber, const Realtime::KeyValueTable* properties);
    virtual bool SendRoomProperties(const Realtime::KeyValueTable* properties, const Realtime::KeyValueTable* expected,
        bool webForward);
    bool SendRoomProperty(uint8_t key, Realtime::Value value);
    bool SendRoomCustomProperties(const Realtime::KeyValueTable* properties);
    // Refused (false, error line) unless the link is encrypted: tokens and
    // credentials never travel in the clear.
    virtual bool SendAuthentication(const std::string& applicationId, const std::string& applicationVersion,
        const AuthenticationData* auth, const std::optional<std::string>& region, bool lobbyStats);
    virtual bool SendAuthenticationOnce(const std::string& applicationId, const std::string& applicationVersion,
        const AuthenticationData* auth, const std::optional<std::string>& region, uint8_t encryptionMode, uint8_t expectedProtocol);
    virtual bool SendGroupChange(const std::vector<uint8_t>* remove, const std::vector<uint8_t>* add);
    virtual bool SendRoomEvent(uint8_t eventCode, const Realtime::Value& content, bool reliable, const EventSendOptions* options);
    // Whether an event with these options can go as content already in bytes (SendWrittenRoomEvent):
    // the transport takes written operations and no option needs the table (actor lists, web forwarding, encryption).
    bool TakesWrittenRoomEvent(const EventSendOptions& options) const;
    // A raised event whose content is bytes already (its type code first), as one written operation.
    bool SendWrittenRoomEvent(uint8_t eventCode, std::span<const uint8_t> content, bool reliable, const EventSendOptions& options);
    // The same with the content written into `event` after this much room (the transport's head and the
    // operation's): the buffer goes to the transport without a copy and comes back empty (SendWrittenMessage).
    static constexpr int32_t kWrittenEventHead = Realtime::TransportPeerBase::kWrittenMessageHead + 7;
    bool SendWrittenRoomEvent(uint8_t eventCode, Realtime::ByteStream& event, bool reliable, const EventSendOptions& options);
    virtual bool SendServerSettings(bool lobbyStats);

    static void AppendRoomOptions(Realtime::ParameterTable& request, const RoomCreationOptions* options);

    // The settings whose transport the once-authentication may reset.
    class ServerSettingsAsset* Settings = nullptr;

protected:
    void DebugLine(Realtime::PeerDebugLevel level, const std::string& text, Realtime::PeerDebugLevel threshold) const;
    void Announce(const char* operation) const;

    Realtime::ParameterTable m_Reusable;
};
}
