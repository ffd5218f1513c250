/*
 * Builds the requests of the rooms layer as operation code plus parameter table and hands them to
 * the facade's send calls, whose result is returned; the server's answers come back separately
 * through the listener. Parameters are mostly written only when they carry something, so an absent
 * entry differs from a null one. Room creation and joining share one request type whose
 * OnGameServer flag decides whether properties and options go along. Authentication refuses to
 * send over an unencrypted link. Events have a second, faster path that lays the operation's bytes
 * around content that is already serialised, and this path must produce the same layout as the
 * table path.
 */
#include "Network/RoomLayer/RoomOperations.h"

#include "Network/Realtime/Crypto/KeyExchange.h"

#include "Network/RoomLayer/RoomLog.h"
#include "Network/RoomLayer/RoomPlayer.h"
#include "Network/RoomLayer/RoomValueHelpers.h"
#include "Network/RoomLayer/ServerSettings.h"

#include <cstring>

namespace RoomLayer
{
using Realtime::ArrayValue;
using Realtime::KeyValueTable;
using Realtime::ParameterTable;
using Realtime::PeerDebugLevel;
using Realtime::Value;

const LobbyRef LobbyRef::DefaultLobby;
// Stands in for a null options pointer in SendRoomEvent, so its field values decide the channel
// and encryption of an event sent without options.
const EventSendOptions EventSendOptions::Default;

namespace
{
// An empty text counts as absent, so optional text parameters tested with this are left out rather
// than sent empty.
bool Present(const std::optional<std::string>& text) { return text && !text->empty(); }

// The 's' tag makes this a typed array of texts, and an empty list still becomes an array, just
// one without elements.
Value Texts(const TextList& texts)
{
    return Value(ArrayValue::Of('s', std::vector<Value>(texts.begin(), texts.end())));
}

// Copies the table, so the request holds its own entries and the caller may change or destroy the
// original afterwards.
Value Table(const KeyValueTable& table) { return Value(std::make_shared<KeyValueTable>(table)); }

Value Ints(const std::vector<int32_t>& numbers)
{
    return Value(ArrayValue::Of('i', std::vector<Value>(numbers.begin(), numbers.end())));
}

Value Bytes8(const std::vector<uint8_t>& numbers)
{
    return Value(ArrayValue::Of('b', std::vector<Value>(numbers.begin(), numbers.end())));
}

// Writes both entries together: a lobby without a name goes out as a null name beside its kind.
// Callers that want nameless lobbies left out have to test the name first.
void PutLobby(ParameterTable& params, const LobbyRef& lobby)
{
    params.Set(RoomParamKey::LobbyName, lobby.Name ? Value(*lobby.Name) : Value());
    params.Set(RoomParamKey::LobbyKind, Value(lobby.LobbyKind));
}

// A missing list and an empty one are treated alike: neither writes the parameter.
void PutExpectedUsers(ParameterTable& params, const std::optional<TextList>& users)
{
    if (users && !users->empty())
        params.Set(RoomParamKey::ExpectedUsers, Texts(*users));
}

// The broadcast flag is tied to the properties, so a null or empty table adds neither entry.
void PutPlayerProperties(ParameterTable& params, const KeyValueTable* properties)
{
    if (properties && properties->Count() > 0)
    {
        params.Set(RoomParamKey::PlayerProperties, Table(*properties));
        params.Set(RoomParamKey::Broadcast, Value(true));
    }
}
}

std::string LobbyRef::ToText() const
{
    return "lobby '" + Name.value_or("") + "' kind " + std::to_string(LobbyKind);
}

std::string LobbyStats::ToText() const
{
    return LobbyRef::ToText() + " rooms: " + std::to_string(RoomCount) + " players: " + std::to_string(PlayerCount);
}

// An empty or missing text resets the body to a null value, which both authentication requests
// read as "no body" and leave out.
void AuthenticationData::SetAuthBody(const std::optional<std::string>& text)
{
    AuthBody = Present(text) ? Value(*text) : Value();
}

// Percent-encodes byte by byte, keeping only ASCII letters, digits and - . _ ~ as they are. A
// space becomes %20, and a two-byte UTF-8 character such as C3 A9 becomes %C3%A9.
std::string EscapeUriData(const std::string& text)
{
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a byte above 127 held in a signed char would shift to a negative
    // value and index outside kHex.
    for (unsigned char c : text)
    {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
            c == '~')
            out += static_cast<char>(c);
        else
        {
            out += '%';
            // High half first, then low half: for the byte 0xC3, 12 picks 'C' and 3 picks '3'.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Escapes key and value separately, so that the '=' and '&' added here remain the only separators.
// Adding "a b" with "x&y" to an empty query gives "a%20b=x%26y"; a further pair is joined with
// '&'. Keys are not checked for duplicates, so adding one twice lists it twice.
void AuthenticationData::AddAuthParameter(const std::string& key, const std::string& value)
{
    const std::string pair = EscapeUriData(key) + "=" + EscapeUriData(value);
    AuthQuery = Present(AuthQuery) ? *AuthQuery + "&" + pair : pair;
}

std::string AuthenticationData::ToText() const
{
    return "AuthenticationData: user '" + UserId.value_or("") + "' query '" + AuthQuery.value_or("") + "' token " +
        (AuthToken ? "set" : "not set");
}

// Being in a room takes precedence over the online flag, which is looked at only when InRoom() is
// false.
std::string FriendStatus::ToText() const
{
    return FriendId + "\t" + (InRoom() ? "in a room" : Online ? "online" : "offline");
}

// Reads each part on its own, and a missing part leaves its member at its initial value. A path,
// message or data of an unexpected type is skipped silently, whereas a result code that is not a
// byte throws, so constructing this from an answer can fail.
WebCallResult::WebCallResult(const Realtime::OpResponse& response)
{
    if (const Value* path = response.Params.Find(RoomParamKey::WebCallPath))
        if (const auto* text = path->TryGet<std::string>())
            Path = *text;
    if (const Value* code = response.Params.Find(RoomParamKey::WebCallResultCode))
    {
        const uint8_t* byte = code->TryGet<uint8_t>();
        if (!byte)
            throw PropertyTypeError(std::string("web call result code is a ") + Realtime::ValueKindName(code->Kind()));
        ResultCode = *byte;
    }
    if (const Value* data = response.Params.Find(RoomParamKey::WebCallParameters))
    {
        // A map whose every key is a text.
        if (const auto* table = data->TryGet<std::shared_ptr<KeyValueTable>>(); table && *table)
        {
            // One key that is not a text rejects the whole table instead of dropping just that
            // entry. An empty table passes, as there is no key to fail the test.
            bool textKeys = true;
            for (const auto& entry : **table)
                textKeys = textKeys && entry.first.Kind() == Realtime::ValueKind::Text;
            if (textKeys)
                Data = *table;
        }
    }
    if (const Value* message = response.Params.Find(RoomParamKey::WebCallMessage))
        if (const auto* text = message->TryGet<std::string>())
            Message = *text;
}

std::string WebCallResult::ToText() const
{
    return "WebCallResult: '" + Path.value_or("") + "' " + FullText(Data.get()) + " code " + std::to_string(ResultCode) + " '" +
        Message.value_or("") + "'";
}

RoomOperationsPeer::RoomOperationsPeer(Realtime::TransportProtocol protocol) : PeerFacade(protocol) {}

// The listener is called through this pointer for debug lines, so it has to stay alive as long as
// the peer uses it.
RoomOperationsPeer::RoomOperationsPeer(Realtime::PeerListener* listener, Realtime::TransportProtocol protocol)
    : PeerFacade(protocol)
{
    Listener = listener;
}

// The level labels the line for the listener, while the threshold decides whether it is passed on
// at all: it is dropped when DebugThreshold is below it or when no listener is set.
void RoomOperationsPeer::DebugLine(PeerDebugLevel level, const std::string& text, PeerDebugLevel threshold) const
{
    if (Listener && DebugThreshold >= threshold)
        Listener->DebugOutput(level, text);
}

void RoomOperationsPeer::Announce(const char* operation) const
{
    DebugLine(PeerDebugLevel::Information, std::string(operation) + "()", PeerDebugLevel::Information);
}

// Encryption is requested unconditionally here, through the last argument, unlike the room
// requests that first ask EncryptsTokenAnswers.
bool RoomOperationsPeer::SendRegionListRequest(const std::string& applicationId)
{
    ParameterTable params;
    params.Set(RoomParamKey::ApplicationId, Value(applicationId));
    return SendOperation(RoomOpCode::RegionList, &params, true, 0, true);
}

// A null lobby and the default lobby both lead to a request without parameters, for which a null
// table is passed instead of an empty one.
bool RoomOperationsPeer::SendEnterLobby(const LobbyRef* lobby)
{
    Announce("OpJoinLobby");
    ParameterTable params;
    if (lobby && !lobby->IsDefault())
        PutLobby(params, *lobby);
    return SendOperation(RoomOpCode::EnterLobby, params.Empty() ? nullptr : &params, true);
}

bool RoomOperationsPeer::SendExitLobby()
{
    Announce("OpLeaveLobby");
    return SendOperation(RoomOpCode::ExitLobby, nullptr, true);
}

// Without OnGameServer the request carries only the room name, the lobby and the expected users.
// Player properties and room options are added when the same request is made on the game server,
// so data put in them has no effect on the first form.
bool RoomOperationsPeer::SendCreateRoom(const RoomEntryRequest& request)
{
    Announce("OpCreateRoom");
    ParameterTable params;
    if (Present(request.RoomName))
        params.Set(RoomParamKey::RoomName, Value(*request.RoomName));
    // The lobby is written only if it has a name; SendJoinRoom differs by writing a given lobby
    // even without one.
    if (request.Lobby && Present(request.Lobby->Name))
        PutLobby(params, *request.Lobby);
    PutExpectedUsers(params, request.ExpectedUsers);
    if (request.OnGameServer)
    {
        PutPlayerProperties(params, request.PlayerProperties);
        AppendRoomOptions(params, request.Options);
    }
    return SendOperation(RoomOpCode::CreateRoom, &params, true, 0, EncryptsTokenAnswers());
}

// True only when a key provider exists and holds a key, the facade reports encryption available,
// and the transport is not the secure web socket, whose TLS link is encrypted already. The
// provider may be null, so that test has to come first.
bool RoomOperationsPeer::EncryptsTokenAnswers() const
{
    const Realtime::KeyExchangeProvider* key = TransportPeer().KeyProvider();
    return key && key->HasKey() && EncryptionAvailable() && UsedTransport() != Realtime::TransportProtocol::SecureWebSocket;
}

// Covers plain join, join-or-create and rejoin. A plain join writes no join mode; creating if
// missing writes 1 and a rejoin writes 3, with the rejoin's write coming last if both flags are
// set.
bool RoomOperationsPeer::SendJoinRoom(const RoomEntryRequest& request)
{
    Announce("OpJoinRoom");
    ParameterTable params;
    if (Present(request.RoomName))
        params.Set(RoomParamKey::RoomName, Value(*request.RoomName));
    if (request.CreateIfMissing)
    {
        params.Set(RoomParamKey::JoinMode, Value(uint8_t(1)));
        if (request.Lobby)
            PutLobby(params, *request.Lobby);
    }
    if (request.Rejoin)
        params.Set(RoomParamKey::JoinMode, Value(uint8_t(3)));
    PutExpectedUsers(params, request.ExpectedUsers);
    if (request.OnGameServer)
    {
        PutPlayerProperties(params, request.PlayerProperties);
        // Options describe a room to be made, so they go along only when this join is allowed to
        // create it.
        if (request.CreateIfMissing)
            AppendRoomOptions(params, request.Options);
    }
    return SendOperation(RoomOpCode::JoinRoom, &params, true, 0, EncryptsTokenAnswers());
}

// Custom properties and the player limit are gathered into one filter table, which is sent only if
// it has an entry. With a limit of 4 and no custom properties it holds the single limit entry;
// with a limit of 0 as well as no properties, the parameter is left out and does not restrict the
// match.
bool RoomOperationsPeer::SendJoinRandomRoom(const RandomJoinRequest& request)
{
    Announce("OpJoinRandomRoom");
    KeyValueTable expected;
    MergeTextKeys(&expected, request.ExpectedCustomProperties);
    if (request.ExpectedMaxPlayers != 0)
        expected.SetItem(Value(RoomKey::MaxPlayers), Value(request.ExpectedMaxPlayers));
    ParameterTable params;
    if (expected.Count() > 0)
        params.Set(RoomParamKey::GameProperties, Table(expected));
    if (request.MatchFillRule != 0)
        params.Set(RoomParamKey::MatchFillRule, Value(request.MatchFillRule));
    if (request.Lobby && Present(request.Lobby->Name))
        PutLobby(params, *request.Lobby);
    if (Present(request.LobbyFilter))
        params.Set(RoomParamKey::LobbyFilter, Value(*request.LobbyFilter));
    PutExpectedUsers(params, request.ExpectedUsers);
    return SendOperation(RoomOpCode::JoinRandomRoom, &params, true, 0, EncryptsTokenAnswers());
}

// The flag is written only when true, so a final leave is a request with an empty parameter table.
bool RoomOperationsPeer::SendLeaveRoom(bool stayInactive)
{
    ParameterTable params;
    if (stayInactive)
        params.Set(RoomParamKey::StayInactive, Value(true));
    return SendOperation(RoomOpCode::LeaveRoom, &params, true, 0, EncryptsTokenAnswers());
}

bool RoomOperationsPeer::SendRoomListQuery(const LobbyRef* lobby, const std::optional<std::string>& filter)
{
    // Refused locally, with a debug line and no request, unless a lobby of kind 2 is given.
    if (!lobby || lobby->LobbyKind != 2)
    {
        DebugLine(PeerDebugLevel::Information, "a room list query needs a lobby of the filterable kind", PeerDebugLevel::Information);
        return false;
    }
    Announce("OpGetGameList");
    ParameterTable params;
    PutLobby(params, *lobby);
    // Unlike most optional parameters here, a missing filter is written as a null value.
    params.Set(RoomParamKey::LobbyFilter, filter ? Value(*filter) : Value());
    return SendOperation(RoomOpCode::RoomListQuery, &params, true);
}

// The query is sent even without user ids; only the id list is left out then.
bool RoomOperationsPeer::SendFriendQuery(const std::optional<TextList>& userIds)
{
    ParameterTable params;
    if (userIds && !userIds->empty())
        params.Set(RoomParamKey::FindFriendsIds, Texts(*userIds));
    return SendOperation(RoomOpCode::FriendQuery, &params, true);
}

// Returns false before anything is sent when the actor number is zero or negative, or the
// properties are null. An empty table is accepted. Expected values are attached only if there are
// any.
bool RoomOperationsPeer::SendPlayerProperties(int32_t actorNumber, const KeyValueTable* properties, const KeyValueTable* expected,
    bool webForward)
{
    if (actorNumber <= 0 || !properties)
    {
        DebugLine(PeerDebugLevel::Information, "player properties need an actor number and properties", PeerDebugLevel::Information);
        return false;
    }
    Announce("OpSetPropertiesOfActor");
    ParameterTable params;
    params.Set(RoomParamKey::Properties, Table(*properties));
    params.Set(RoomParamKey::ActorNr, Value(actorNumber));
    params.Set(RoomParamKey::Broadcast, Value(true));
    if (expected && expected->Count() > 0)
        params.Set(RoomParamKey::ExpectedValues, Table(*expected));
    if (webForward)
        params.Set(RoomParamKey::WebForward, Value(true));
    return SendOperation(RoomOpCode::SetProperties, &params, true);
}

bool RoomOperationsPeer::SendPlayerCustomProperties(int32_t actorNumber, const KeyValueTable* properties)
{
    // The filtered table is a temporary that lives until the end of this statement, which is long
    // enough because SendPlayerProperties copies it into the request.
    return SendPlayerProperties(actorNumber, TextKeysOnly(properties).get(), nullptr, false);
}

// The same operation code as for player properties; leaving out the actor number is what makes the
// change apply to the room. Null properties are not refused here but written as a null value.
bool RoomOperationsPeer::SendRoomProperties(const KeyValueTable* properties, const KeyValueTable* expected, bool webForward)
{
    Announce("OpSetPropertiesOfRoom");
    ParameterTable params;
    params.Set(RoomParamKey::Properties, properties ? Table(*properties) : Value());
    params.Set(RoomParamKey::Broadcast, Value(true));
    if (expected && expected->Count() > 0)
        params.Set(RoomParamKey::ExpectedValues, Table(*expected));
    if (webForward)
        params.Set(RoomParamKey::WebForward, Value(true));
    return SendOperation(RoomOpCode::SetProperties, &params, true);
}

// Wraps the single key and value in a table. The key stays a byte, which keeps such a property
// apart from the custom ones, whose keys are texts.
bool RoomOperationsPeer::SendRoomProperty(uint8_t key, Value value)
{
    KeyValueTable one;
    one.SetItem(Value(key), std::move(value));
    return SendRoomProperties(&one, nullptr, false);
}

bool RoomOperationsPeer::SendRoomCustomProperties(const KeyValueTable* properties)
{
    return SendRoomProperties(TextKeysOnly(properties).get(), nullptr, false);
}

// Chooses between two forms. With a token, the request holds the token and possibly the lobby
// statistics flag, and version, application, region and user details are left out. Without one,
// all of these are written as far as they are set. It returns false if the link is not encrypted
// or the send fails.
bool RoomOperationsPeer::SendAuthentication(const std::string& applicationId, const std::string& applicationVersion,
    const AuthenticationData* auth, const std::optional<std::string>& region, bool lobbyStats)
{
    Announce("OpAuthenticate");
    // The token and the credentials are secrets: without an encrypted link nothing is sent.
    const bool encrypt = EncryptionReady();
    // A secure socket passes without the peer's own encryption, and the request then goes out with
    // encrypt false, since the socket already protects it.
    if (!encrypt && !UsesSecureSocket())
    {
        DebugLine(PeerDebugLevel::Errors, "authentication needs an encrypted connection; nothing was sent", PeerDebugLevel::Errors);
        return false;
    }
    ParameterTable params;
    if (lobbyStats)
        params.Set(RoomParamKey::AuthLobbyStats, Value(true));
    if (auth && auth->AuthToken)
    {
        params.Set(RoomParamKey::Token, Value(*auth->AuthToken));
        return SendOperation(RoomOpCode::Authenticate, &params, true, 0, encrypt);
    }
    params.Set(RoomParamKey::AppVersion, Value(applicationVersion));
    params.Set(RoomParamKey::ApplicationId, Value(applicationId));
    if (Present(region))
        params.Set(RoomParamKey::Region, Value(*region));
    if (auth)
    {
        if (Present(auth->UserId))
            params.Set(RoomParamKey::UserId, Value(*auth->UserId));
        // The query and body belong to a provider, so they are ignored while no provider is
        // chosen, even if they are filled in.
        if (auth->AuthKind != AuthenticationData::kNoProvider)
        {
            params.Set(RoomParamKey::AuthKind, Value(auth->AuthKind));
            if (Present(auth->AuthQuery))
                params.Set(RoomParamKey::AuthQuery, Value(*auth->AuthQuery));
            if (!auth->AuthBody.IsNull())
                params.Set(RoomParamKey::AuthBody, auth->AuthBody);
        }
    }
    if (!SendOperation(RoomOpCode::Authenticate, &params, true, 0, encrypt))
    {
        DebugLine(PeerDebugLevel::Errors, "the authentication could not be sent; check the connection", PeerDebugLevel::Errors);
        return false;
    }
    return true;
}

// Differs from SendAuthentication by also announcing the encryption mode and the transport
// expected for later servers, and by having no lobby statistics flag. With a token neither of the
// two is sent, and the UDP replacement below is not reached.
bool RoomOperationsPeer::SendAuthenticationOnce(const std::string& applicationId, const std::string& applicationVersion,
    const AuthenticationData* auth, const std::optional<std::string>& region, uint8_t encryptionMode, uint8_t expectedProtocol)
{
    Announce("OpAuthenticateOnce");
    const bool encrypt = EncryptionReady();
    if (!encrypt && !UsesSecureSocket())
    {
        DebugLine(PeerDebugLevel::Errors, "authentication needs an encrypted connection; nothing was sent", PeerDebugLevel::Errors);
        return false;
    }
    ParameterTable params;
    if (auth && auth->AuthToken)
    {
        params.Set(RoomParamKey::Token, Value(*auth->AuthToken));
        return SendOperation(RoomOpCode::AuthenticateOnce, &params, true, 0, encrypt);
    }
    // Whole-datagram encryption runs on the UDP transport only.
    if (encryptionMode == 10 && expectedProtocol != 0)
    {
        // The warning is written before the change so that it can name the old transport.
        LogWarning("datagram encryption needs the UDP transport; the server settings' transport " +
                   std::to_string(Settings ? Settings->Transport : expectedProtocol) + " is replaced by UDP");
        if (Settings)
            Settings->Transport = 0;
        expectedProtocol = 0;
    }
    params.Set(RoomParamKey::ExpectedProtocol, Value(expectedProtocol));
    params.Set(RoomParamKey::EncryptionMode, Value(encryptionMode));
    params.Set(RoomParamKey::AppVersion, Value(applicationVersion));
    params.Set(RoomParamKey::ApplicationId, Value(applicationId));
    if (Present(region))
        params.Set(RoomParamKey::Region, Value(*region));
    if (auth)
    {
        if (Present(auth->UserId))
            params.Set(RoomParamKey::UserId, Value(*auth->UserId));
        if (auth->AuthKind != AuthenticationData::kNoProvider)
        {
            params.Set(RoomParamKey::AuthKind, Value(auth->AuthKind));
            if (Present(auth->AuthQuery))
                params.Set(RoomParamKey::AuthQuery, Value(*auth->AuthQuery));
            if (!auth->AuthBody.IsNull())
                params.Set(RoomParamKey::AuthBody, auth->AuthBody);
        }
    }
    return SendOperation(RoomOpCode::AuthenticateOnce, &params, true, 0, encrypt);
}

// Null and empty differ: a null list leaves its parameter out, while an empty one is written as an
// array without elements.
bool RoomOperationsPeer::SendGroupChange(const std::vector<uint8_t>* remove, const std::vector<uint8_t>* add)
{
    DebugLine(PeerDebugLevel::Verbose, "OpChangeGroups()", PeerDebugLevel::Verbose);
    ParameterTable params;
    if (remove)
        params.Set(RoomParamKey::GroupsToRemove, Bytes8(*remove));
    if (add)
        params.Set(RoomParamKey::GroupsToAdd, Bytes8(*add));
    return SendOperation(RoomOpCode::GroupChange, &params, true, 0);
}

bool RoomOperationsPeer::SendWebCall(const std::string& path, const Value& parameters)
{
    ParameterTable params;
    params.Set(RoomParamKey::WebCallPath, Value(path));
    params.Set(RoomParamKey::WebCallParameters, parameters);
    return SendOperation(RoomOpCode::WebCall, &params, true, 0);
}

namespace
{
// The raise-event operation around a content in bytes: the table as the serializer writes it, in the
// same key order (code, content, then the set options).
struct WrittenEventFrame
{
    uint8_t head[7];
    // Room for three options of three bytes each, namely key, type tag and value. A further option
    // in FrameOfWrittenEvent needs a larger array.
    uint8_t tail[9];
    size_t tailLength = 0;
};

// The head ends with the key of the content, so the content's bytes must follow directly and begin
// with their own type tag. Options at 0 are left out, just as in SendRoomEvent; the two have to be
// changed together.
WrittenEventFrame FrameOfWrittenEvent(uint8_t eventCode, const EventSendOptions& options)
{
    WrittenEventFrame frame;
    const auto putByte = [&](uint8_t key, uint8_t value) {
        frame.tail[frame.tailLength++] = key;
        frame.tail[frame.tailLength++] = 'b';
        frame.tail[frame.tailLength++] = value;
    };
    if (options.CacheMode != 0)
        putByte(RoomParamKey::CacheMode, options.CacheMode);
    if (options.Recipients != 0)
        putByte(RoomParamKey::Recipients, options.Recipients);
    if (options.Group != 0)
        putByte(RoomParamKey::EventGroup, options.Group);
    // The number of table entries: event code and content always count as 2, plus one for every
    // three tail bytes. With a cache mode and a group set, the tail is 6 bytes long and the count
    // is 4, stored high byte first as 0, 4.
    const uint16_t count = uint16_t(2 + frame.tailLength / 3);
    frame.head[0] = RoomOpCode::RaiseEvent;
    frame.head[1] = uint8_t(count >> 8);
    frame.head[2] = uint8_t(count);
    frame.head[3] = RoomParamKey::EventCode;
    frame.head[4] = 'b';
    frame.head[5] = eventCode;
    frame.head[6] = RoomParamKey::EventContent;
    return frame;
}
}

// Expects content that is not empty, because the entry count in the head includes it. Actor lists,
// web forwarding and payload encryption are not looked at here, so TakesWrittenRoomEvent should be
// asked first.
bool RoomOperationsPeer::SendWrittenRoomEvent(uint8_t eventCode, std::span<const uint8_t> content, bool reliable,
    const EventSendOptions& options)
{
    const WrittenEventFrame frame = FrameOfWrittenEvent(eventCode, options);
    // The outer parts point into the local frame and are valid only until this method returns.
    const std::span<const uint8_t> parts[] = {{frame.head, 7}, content, {frame.tail, frame.tailLength}};
    return SendWrittenOperation(parts, reliable, options.Channel);
}

// Completes the message inside the caller's stream without copying the content. The stream must
// start with kWrittenEventHead reserved bytes, followed by the serialised content. If it holds
// nothing beyond the reserved part, the method returns false and leaves it untouched; otherwise
// the head is filled in and the tail appended, so the stream is changed by the call.
bool RoomOperationsPeer::SendWrittenRoomEvent(uint8_t eventCode, Realtime::ByteStream& event, bool reliable,
    const EventSendOptions& options)
{
    if (event.Length() <= kWrittenEventHead)
        return false;
    const WrittenEventFrame frame = FrameOfWrittenEvent(eventCode, options);
    event.SetPosition(event.Length());
    int32_t at = 0;
    // Use the buffer pointer returned here and not an earlier one, as making room for the tail may
    // move the buffer.
    uint8_t* bytes = event.ReserveAndAdvance(int32_t(frame.tailLength), &at);
    std::memcpy(bytes + at, frame.tail, frame.tailLength);
    // The first kWrittenMessageHead bytes are left for the transport; the seven bytes of the
    // operation come right after them.
    std::memcpy(bytes + Realtime::TransportPeerBase::kWrittenMessageHead, frame.head, sizeof(frame.head));
    return SendWrittenMessage(event, reliable, options.Channel);
}

// The written frame has no place for an actor list, web forwarding or payload encryption, so an
// event using one of them must take the table path even if the transport accepts written
// operations.
bool RoomOperationsPeer::TakesWrittenRoomEvent(const EventSendOptions& options) const
{
    return TakesWrittenOperations() && !options.TargetActorNumbers && !options.WebForward && !options.EncryptPayload;
}

bool RoomOperationsPeer::SendRoomEvent(uint8_t eventCode, const Value& content, bool reliable, const EventSendOptions* options)
{
    // Content already in bytes needs no table and no second serialisation, where the transport takes
    // the operation written; options only the table path writes (actor lists, web forwarding, encryption) take it.
    if (content.Kind() == Realtime::ValueKind::Encoded)
    {
        const EventSendOptions& flags = options ? *options : EventSendOptions::Default;
        const auto& encoded = content.Get<std::shared_ptr<Realtime::EncodedValue>>();
        // Encoded content that is null or empty falls through to the table path.
        if (encoded && !encoded->bytes.empty() && TakesWrittenRoomEvent(flags))
            return SendWrittenRoomEvent(eventCode, encoded->bytes, reliable, flags);
    }
    // The table is a member shared with SendServerSettings, which leaves its entry in it, so it
    // has to be emptied before use.
    m_Reusable.Clear();
    m_Reusable.Set(RoomParamKey::EventCode, Value(eventCode));
    // Null content leaves the parameter out altogether, so the event carries just its code and
    // options.
    if (!content.IsNull())
        m_Reusable.Set(RoomParamKey::EventContent, content);
    if (options)
    {
        if (options->CacheMode != 0)
            m_Reusable.Set(RoomParamKey::CacheMode, Value(options->CacheMode));
        if (options->Recipients != 0)
            m_Reusable.Set(RoomParamKey::Recipients, Value(options->Recipients));
        if (options->Group != 0)
            m_Reusable.Set(RoomParamKey::EventGroup, Value(options->Group));
        // Tests for presence only: an empty actor list is still written as an empty array.
        if (options->TargetActorNumbers)
            m_Reusable.Set(RoomParamKey::ActorList, Ints(*options->TargetActorNumbers));
        if (options->WebForward)
            m_Reusable.Set(RoomParamKey::WebForward, Value(true));
    }
    const EventSendOptions& flags = options ? *options : EventSendOptions::Default;
    const bool sent = SendOperation(RoomOpCode::RaiseEvent, &m_Reusable, reliable, flags.Channel, flags.EncryptPayload);
    // The operation is written by now: the content is let go, so its sender may reuse it.
    m_Reusable.Clear();
    return sent;
}

// Without the statistics flag there is nothing to tell the server, so the method reports success
// without sending. The table must be cleared first, or an entry left from an earlier use would
// defeat that test.
bool RoomOperationsPeer::SendServerSettings(bool lobbyStats)
{
    DebugLine(PeerDebugLevel::Verbose, "OpSettings()", PeerDebugLevel::Verbose);
    m_Reusable.Clear();
    if (lobbyStats)
        m_Reusable.Set(RoomParamKey::LobbyStatsWanted, Value(true));
    if (m_Reusable.Empty())
        return true;
    return SendOperation(RoomOpCode::ServerSettings, &m_Reusable, true);
}

// Adds the room's properties and creation settings to a create or join-or-create request. Null
// options mean a default-constructed set, so the entries are written in that case too.
void RoomOperationsPeer::AppendRoomOptions(ParameterTable& request, const RoomCreationOptions* options)
{
    const RoomCreationOptions defaults;
    if (!options)
        options = &defaults;
    KeyValueTable game;
    game.SetItem(Value(RoomKey::IsOpen), Value(options->IsOpen));
    game.SetItem(Value(RoomKey::IsVisible), Value(options->IsVisible));
    game.SetItem(Value(RoomKey::PropsListedInLobby), Texts(options->PropertiesListedInLobby));
    MergeTextKeys(&game, options->InitialCustomProperties.get());
    if (options->MaxPlayers != 0)
        game.SetItem(Value(RoomKey::MaxPlayers), Value(options->MaxPlayers));
    // Bit flags that repeat some settings as one number. The base is 1, automatic clean-up makes
    // it 3, Setting239 adds 8 and ExtraFlag adds 16: all together give 27, Setting239 alone gives
    // 9.
    int32_t flags = 1;
    // The request entry is written whether true or false, whereas the matching room property is
    // added only when clean-up is on.
    request.Set(RoomParamKey::CleanupCacheOnLeave, Value(options->AutoCleanUp));
    if (options->AutoCleanUp)
    {
        game.SetItem(Value(RoomKey::CleanupCacheOnLeave), Value(true));
        // A plain assignment, correct only because no other flag has been added yet; the later
        // ones are combined with |=.
        flags = 3;
    }
    request.Set(RoomParamKey::GameProperties, Table(game));
    request.Set(RoomParamKey::CreatesRoom, Value(true));
    // Positive values and exactly -1 are sent; 0 and other negative values leave the entry out.
    // Setting236 has no such exception and must be positive.
    if (options->Setting235 > 0 || options->Setting235 == -1)
        request.Set(RoomParamKey::Setting235, Value(options->Setting235));
    if (options->Setting236 > 0)
        request.Set(RoomParamKey::Setting236, Value(options->Setting236));
    if (options->Setting204)
        request.Set(RoomParamKey::Setting204, Texts(*options->Setting204));
    if (options->Setting239)
    {
        request.Set(RoomParamKey::Setting239, Value(true));
        flags |= 8;
    }
    if (options->ExtraFlag)
        flags |= 16;
    // Has to stay behind all the tests above, since it writes the finished sum of flags.
    request.Set(RoomParamKey::RoomOptionFlags, Value(flags));
}
}
