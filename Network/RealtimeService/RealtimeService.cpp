#include "Network/RealtimeService/RealtimeService.h"

#include "Network/Realtime/Peer/PeerFacade.h"
#include "Network/Realtime/ReliableUdp/ReliableUdpPeer.h"
#include "Network/Realtime/Sockets/SocketTransport.h"
#include "Network/Realtime/Support/SupportRoutines.h"
#include "Network/ServiceGuard/ServiceGuard.h"

#include <arpa/inet.h>
#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>
#include <string_view>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace RealtimeService
{
using namespace Realtime;

namespace
{
struct PeerAddress
{
    sockaddr_storage address{};
    socklen_t length = 0;

    bool operator==(const PeerAddress& other) const
    {
        return length == other.length && std::memcmp(&address, &other.address, length) == 0;
    }
    std::string ToText() const
    {
        char host[INET6_ADDRSTRLEN] = {};
        uint16_t port = 0;
        if (address.ss_family == AF_INET)
        {
            const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
            inet_ntop(AF_INET, &in->sin_addr, host, sizeof(host));
            port = ntohs(in->sin_port);
        }
        else
        {
            const auto* in = reinterpret_cast<const sockaddr_in6*>(&address);
            inet_ntop(AF_INET6, &in->sin6_addr, host, sizeof(host));
            port = ntohs(in->sin6_port);
        }
        return std::string(host) + ":" + std::to_string(port);
    }
};

int16_t Get16(const uint8_t* in)
{
    return static_cast<int16_t>((uint16_t(in[0]) << 8) | in[1]);
}

int32_t Get32(const uint8_t* in)
{
    return static_cast<int32_t>((uint32_t(in[0]) << 24) | (uint32_t(in[1]) << 16) | (uint32_t(in[2]) << 8) | in[3]);
}

using DatagramOut = std::function<void(const uint8_t*, int32_t, uint32_t, uint16_t)>;

// Hands a datagram to the settings' in-memory link when it has one; false without one.
bool SendToLink(const DatagramOut& out, const uint8_t* data, int32_t length, const PeerAddress& to)
{
    if (!out || to.address.ss_family != AF_INET)
        return false;
    const auto* in = reinterpret_cast<const sockaddr_in*>(&to.address);
    out(data, length, ntohl(in->sin_addr.s_addr), ntohs(in->sin_port));
    return true;
}

// A session's socket: datagrams go out of the service's one socket to the client's address.
class ServiceLink : public SocketTransportBase
{
public:
    ServiceLink(TransportPeerBase& peer, int fd, const PeerAddress& to, const DatagramOut& out)
        : SocketTransportBase(peer)
        , m_Fd(fd)
        , m_To(to)
        , m_Out(out)
    {
        m_State = SocketState::Connected;
    }
    bool Connect() override { return false; }
    bool Disconnect() override
    {
        m_State = SocketState::Disconnected;
        return true;
    }
    SendOutcome Send(const uint8_t* data, int32_t length) override
    {
        if (!Connected())
            return SendOutcome::NotConnected;
        if (SendToLink(m_Out, data, length, m_To))
            return SendOutcome::Sent;
        if (::sendto(m_Fd, data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT,
                reinterpret_cast<const sockaddr*>(&m_To.address), m_To.length) < 0)
            return SendOutcome::Failed;
        return SendOutcome::Sent;
    }

private:
    int m_Fd;
    PeerAddress m_To;
    const DatagramOut& m_Out;
};

// What the service answers to one message of a client, whatever carried it: the
// init response to the init request, the key exchange to internal operation 0, and
// to every operation a response with its code and parameters (encrypted when the
// operation was). Refused messages answer nothing.
class Answerer
{
public:
    Answerer(ServiceCounters& counters, const std::function<void(const std::string&)>& log, RoomWorld* world = nullptr,
        bool legacyKeyExchange = false)
        : m_Counters(counters)
        , m_Log(log)
        , m_World(world)
        , m_LegacyKeyExchange(legacyKeyExchange)
    {
    }
    ~Answerer() { LeaveWorld(); }

    // Out of the world: no event is pushed to this connection from then on.
    void LeaveWorld()
    {
        if (m_World && m_Client)
            m_World->RemoveClient(m_Client);
        m_Client = 0;
    }

    // With the room roles: where this connection's events go.
    void JoinWorld(EventPush push, bool tcp)
    {
        if (m_World)
            m_Client = m_World->AddClient(std::move(push), tcp);
    }

    void FlushEvents()
    {
        if (m_World)
            m_World->FlushEvents();
    }

    // An event carrying a token, as it may go to this client: encrypted with its payload
    // key, or as it is over sealed datagrams; empty when neither is there.
    std::vector<uint8_t> SecretEvent(const EventMessage& message)
    {
        if (sealed)
            return *message;
        // Pushed from the sender's worker while this connection's own worker may use the key.
        std::lock_guard<std::mutex> guard(m_KeyLock);
        if (!m_Key || message->size() < 2)
            return {};
        std::vector<uint8_t> out{0xF3, static_cast<uint8_t>((*message)[1] | 0x80)};
        const std::vector<uint8_t> cipher = m_Key->Encrypt(message->data() + 2, message->size() - 2);
        out.insert(out.end(), cipher.begin(), cipher.end());
        return out;
    }

    // Whether the init request came (a connection without one in time is ended).
    bool InitSeen() const { return m_InitSeen; }
    // The client's datagrams are sealed: answers travel as safely as encrypted ones.
    std::atomic<bool> sealed{false};

    // The answer to one message into the caller's buffer (kept from message to message);
    // left empty for a message that gets none.
    void Answer(const uint8_t* message, int32_t length, const std::string& who, std::vector<uint8_t>& answer)
    {
        answer.clear();
        // The init request's text form: it carries the client's connect data.
        if (length >= 5 && std::memcmp(message, "POST ", 5) == 0)
        {
            answer = AnswerInitWithData(message, length, who);
            m_InitSeen = m_InitSeen || !answer.empty();
            return;
        }
        if (length < 2 || message[0] != 0xF3)
            return;
        const uint8_t type = message[1] & 0x7F;
        const bool encrypted = (message[1] & 0x80) != 0;
        if (type == 0)
        {
            m_InitSeen = true;
            answer.assign({0xF3, 0x01});
            return;
        }
        // Nothing but the init request before the init request.
        if (!m_InitSeen)
        {
            Log(who, "refused a message before the init request");
            return;
        }
        if (type != 2 && type != 6)
            return;
        // Kept from message to message, so its parameter storage is used again.
        OpRequest& request = m_Request;
        try
        {
            std::vector<uint8_t> plain;
            if (encrypted)
            {
                std::lock_guard<std::mutex> guard(m_KeyLock);
                if (!m_Key)
                {
                    Log(who, "refused an encrypted message: no key was exchanged");
                    return;
                }
                plain = m_Key->Decrypt(message + 2, static_cast<size_t>(length - 2));
            }
            if (encrypted)
            {
                ByteStream body(std::move(plain));
                request = m_Serializer.ReadOpRequest(body);
            }
            else
            {
                // The session's own stream keeps its buffer from message to message.
                m_In.SetLength(0);
                m_In.SetPosition(0);
                m_In.Write(message + 2, length - 2);
                m_In.SetPosition(0);
                m_Serializer.ReadOpRequestInto(m_In, request);
            }
        }
        catch (const std::exception& error)
        {
            Log(who, std::string("refused a message: ") + error.what());
            return;
        }
        // Kept too: an echo swaps the parameters over, so request and answer hand their
        // storage back and forth instead of making it anew.
        OpResponse& response = m_Response;
        response.OpCode = request.OpCode;
        response.AnswerCode = 0;
        response.AnswerText.reset();
        if (type == 6)
        {
            response.Params.Clear();
            if (request.OpCode == KeyExchangeCodes::KeyExchangeOperation)
                ExchangeKey(request, response, who);
            else if (request.OpCode == KeyExchangeCodes::PingOperation)
            {
                response.Params.Set(1, request.Params.Get(1));
                response.Params.Set(2, Value(TickCount()));
            }
            else
                return;
        }
        else
        {
            if (encrypted)
                Log(who, "operation " + std::to_string(request.OpCode) + " arrived encrypted: " + std::to_string(length - 2) +
                             " bytes of cipher text");
            if (m_World)
            {
                response = m_World->Answer(m_Client, request, encrypted || sealed);
                // A token that came with datagram secrets: sealing starts after this answer.
                m_World->TakeDatagramSecrets(m_Client, m_Secret, m_HmacSecret);
            }
            else
                std::swap(response.Params, request.Params);
            ++m_Counters.operationsAnswered;
        }
        ByteStream& out = m_Out;
        out.SetLength(0);
        out.SetPosition(0);
        try
        {
            m_Serializer.WriteOpResponse(out, response, false);
        }
        catch (const SerializerError& error)
        {
            // Values that read but cannot be written back (a dictionary keyed by dictionaries):
            // the answer says so instead of echoing them.
            Log(who, std::string("can't answer with these parameters: ") + error.what());
            response.Params.Clear();
            response.AnswerCode = -2;
            response.AnswerText = "parameters that can't be written back";
            out.SetLength(0);
            out.SetPosition(0);
            m_Serializer.WriteOpResponse(out, response, false);
        }
        answer.assign({0xF3, static_cast<uint8_t>(type == 6 ? 0x07 : 0x03)});
        std::lock_guard<std::mutex> guard(m_KeyLock);
        if (encrypted && type == 2 && m_Key)
        {
            const std::vector<uint8_t> cipher = m_Key->Encrypt(out.RawBuffer(), static_cast<size_t>(out.Length()));
            answer[1] |= 0x80;
            answer.insert(answer.end(), cipher.begin(), cipher.end());
        }
        else
            answer.insert(answer.end(), out.RawBuffer(), out.RawBuffer() + out.Length());
    }

    // After an init response: the refusal of a token it carried, to send next.
    std::vector<uint8_t> TakeAfterInit() { return std::move(m_AfterInit); }
    // After an answer: the datagram secrets its token carried (both empty: none).
    bool TakeDatagramSecrets(std::vector<uint8_t>& secret, std::vector<uint8_t>& hmacSecret)
    {
        if (m_Secret.empty() || m_HmacSecret.empty())
            return false;
        secret = std::move(m_Secret);
        hmacSecret = std::move(m_HmacSecret);
        m_Secret.clear();
        m_HmacSecret.clear();
        return true;
    }
    void Note(const std::string& who, const std::string& text) { Log(who, text); }
    // Whether this connection speaks the earlier forms (its key exchange was the 768-bit one).
    bool Legacy() const
    {
        std::lock_guard<std::mutex> guard(m_KeyLock);
        return m_Key ? m_Key->Kind() == KeyExchangeKind::Group768 : m_LegacyKeyExchange;
    }

private:
    static constexpr int32_t kMaxInitHeader = 4096;
    static constexpr int32_t kMaxInitData = 64 * 1024;

    // "POST /?<pairs> HTTP/1.1\r\nHost: <address>\r\nContent-Length: <n>\r\n\r\n" and n bytes of
    // one typed value. With the rooms roles, a text value would be a token; the init
    // travels in the clear, so the token is void and its refusal follows the init response.
    std::vector<uint8_t> AnswerInitWithData(const uint8_t* message, int32_t length, const std::string& who)
    {
        const std::string_view text(reinterpret_cast<const char*>(message), static_cast<size_t>(std::min(length, kMaxInitHeader)));
        const size_t end = text.find("\r\n\r\n");
        const std::string_view lengthKey = "\r\nContent-Length: ";
        const size_t at = text.find(lengthKey);
        if (end == std::string_view::npos || at == std::string_view::npos || at > end)
        {
            Log(who, "refused an init request without its header");
            return {};
        }
        int64_t announced = 0;
        size_t digit = at + lengthKey.size();
        if (digit >= end)
        {
            Log(who, "refused an init request without its data length");
            return {};
        }
        for (; digit < end; ++digit)
        {
            if (text[digit] < '0' || text[digit] > '9' || announced > kMaxInitData)
            {
                Log(who, "refused an init request with a data length that is no number or too long");
                return {};
            }
            announced = announced * 10 + (text[digit] - '0');
        }
        const int64_t body = static_cast<int64_t>(end) + 4;
        if (announced != length - body || announced < 1)
        {
            Log(who, "refused an init request whose data length " + std::to_string(announced) + " is not the " +
                         std::to_string(length - body) + " bytes that came");
            return {};
        }
        Value data;
        try
        {
            ByteStream stream(message + body, static_cast<int32_t>(announced));
            const uint8_t code = m_Serializer.ReadUInt8(stream);
            data = m_Serializer.ReadValue(stream, code);
        }
        catch (const std::exception& error)
        {
            Log(who, std::string("refused an init request's data: ") + error.what());
            return {};
        }
        const std::string* token = data.TryGet<std::string>();
        if (m_World && token)
        {
            ConnectGrant grant = m_World->AcceptConnectToken(m_Client, *token);
            Log(who, "refused a token sent in the clear with the init request");
            m_AfterInit = ResponseMessage(grant.answer, who);
        }
        return {0xF3, 0x01};
    }

    std::vector<uint8_t> ResponseMessage(const OpResponse& response, const std::string& who)
    {
        m_Out.SetLength(0);
        m_Out.SetPosition(0);
        try
        {
            m_Serializer.WriteOpResponse(m_Out, response, false);
        }
        catch (const SerializerError& error)
        {
            Log(who, std::string("can't write an answer: ") + error.what());
            return {};
        }
        std::vector<uint8_t> message{0xF3, 0x03};
        message.insert(message.end(), m_Out.RawBuffer(), m_Out.RawBuffer() + m_Out.Length());
        return message;
    }

    // Our public value for the client's: the key for its encrypted bodies. X25519 when the
    // client asks for it; the 768-bit group only when the setting allows it.
    void ExchangeKey(const OpRequest& request, OpResponse& response, const std::string& who)
    {
        const auto* clientKey = request.Params.Get(KeyExchangeCodes::ClientKey).TryGet<Value::Bytes>();
        const auto* kind = request.Params.Get(KeyExchangeCodes::ExchangeKind).TryGet<uint8_t>();
        try
        {
            if (!clientKey || clientKey->empty())
                throw std::invalid_argument("no client key");
            const bool modern = kind && *kind == static_cast<uint8_t>(KeyExchangeKind::X25519);
            if (!modern && !(m_LegacyKeyExchange && (!kind || *kind == 0)))
                throw std::invalid_argument(kind ? "an unknown kind of exchange" : "the 768-bit exchange is off (legacyKeyExchange)");
            auto key = std::make_unique<KeyExchangeProvider>(modern ? KeyExchangeKind::X25519 : KeyExchangeKind::Group768, true);
            key->AgreeSharedKey(*clientKey);
            response.Params.Set(KeyExchangeCodes::ServerKey, Value(key->PublicKeyBytes()));
            {
                std::lock_guard<std::mutex> guard(m_KeyLock);
                m_Key = std::move(key);
            }
            Log(who, "agreed a payload key with its client");
        }
        catch (const std::exception& error)
        {
            response.AnswerCode = -1;
            response.AnswerText = std::string("key exchange refused: ") + error.what();
            Log(who, *response.AnswerText);
        }
    }

    void Log(const std::string& who, const std::string& text)
    {
        if (m_Log)
            m_Log(who + ": " + text);
    }

    ServiceCounters& m_Counters;
    const std::function<void(const std::string&)>& m_Log;
    TypeCodedSerializer m_Serializer;
    ByteStream m_In{64};
    ByteStream m_Out{64};
    OpRequest m_Request;
    OpResponse m_Response;
    std::vector<uint8_t> m_AfterInit;
    std::vector<uint8_t> m_Secret;
    std::vector<uint8_t> m_HmacSecret;
    std::unique_ptr<KeyExchangeProvider> m_Key;
    mutable std::mutex m_KeyLock;
    RoomWorld* m_World;
    bool m_LegacyKeyExchange;
    int64_t m_Client = 0;
    bool m_InitSeen = false;
};

class SessionPeer : public ReliableUdpPeer
{
public:
    SessionPeer(PeerFacade& facade, ServiceCounters& counters, const std::function<void(const std::string&)>& log, RoomWorld* world,
        bool legacyKeyExchange)
        : ReliableUdpPeer(facade, TransportProtocol::ReliableUdp)
        , m_Answerer(counters, log, world, legacyKeyExchange)
    {
        // Pushed by whichever worker answered the sender: the session's own worker is woken.
        m_Answerer.JoinWorld([this](const EventMessage& message, bool secret) {
            if (!secret)
                QueuePayloadAsCommands(UdpCommandType::Reliable, message->data(), static_cast<int32_t>(message->size()), true, 0);
            else
            {
                const std::vector<uint8_t> safe = m_Answerer.SecretEvent(message);
                if (safe.empty())
                    return;
                QueuePayloadAsCommands(UdpCommandType::Reliable, safe.data(), static_cast<int32_t>(safe.size()), true, 0);
            }
            if (wake)
                wake();
        }, false);
    }

    void LeaveWorld() { m_Answerer.LeaveWorld(); }
    std::function<void()> wake;

    // The client answered the stateless verify-connect: the session starts open, its
    // verify-connect already sent.
    void Accept(int fd, const PeerAddress& to, int16_t peerId, int32_t challenge, const DatagramOut& out)
    {
        AcceptConnection(std::make_unique<ServiceLink>(*this, fd, to, out), peerId, challenge);
        m_Who = "session " + std::to_string(peerId);
        m_VerifySent = true;
    }

    bool InitSeen() const { return m_Answerer.InitSeen(); }
    bool closedByClient = false;

protected:
    void HandleCommand(const UdpCommandPtr& command) override
    {
        if (command->CommandType == UdpCommandType::Connect)
        {
            // Answered once; a resent connect is acknowledged by the receive path.
            if (m_VerifySent)
                return;
            m_VerifySent = true;
            uint8_t payload[32] = {};
            const int16_t id = PeerId();
            payload[0] = static_cast<uint8_t>(static_cast<uint16_t>(id) >> 8);
            payload[1] = static_cast<uint8_t>(id);
            PushReliable(UdpCommand::FromHeader(*this, UdpCommandType::VerifyConnect, payload, 32, kInternalChannel));
            return;
        }
        if (command->CommandType == UdpCommandType::Disconnect)
        {
            closedByClient = true;
            SetState(PeerConnectionState::Offline);
            return;
        }
        ReliableUdpPeer::HandleCommand(command);
    }

    bool DeliverMessage(const uint8_t* message, int32_t length) override
    {
        const UdpCommand* delivering = DeliveringCommand();
        const uint8_t channel = delivering && delivering->ChannelNumber != kInternalChannel ? delivering->ChannelNumber : 0;
        const bool reliable = !delivering || delivering->CommandType != UdpCommandType::Unreliable;
        // The answer is queued before the events it caused go out (FlushEvents, below).
        std::vector<uint8_t>& answer = m_Answer;
        m_Answerer.Answer(message, length, m_Who, answer);
        if (answer.empty())
            return false;
        const bool initResponse = answer[1] == 0x01;
        QueueMessage(reliable || initResponse ? UdpCommandType::Reliable : UdpCommandType::Unreliable, std::move(answer),
            initResponse ? 0 : channel);
        std::vector<uint8_t> secret, hmacSecret;
        if (m_Answerer.TakeDatagramSecrets(secret, hmacSecret))
        {
            // The client set these secrets up at the name server: from this answer on
            // (its token's), every datagram to it is sealed, and it answers in kind.
            Facade().LegacyKeyExchange = m_Answerer.Legacy();
            if (Facade().SetupDatagramEncryption(secret, hmacSecret) && StartDatagramEncryption())
            {
                m_Answerer.sealed = true;
                m_Answerer.Note(m_Who, "datagram encryption on from the authentication answer");
            }
            else
                m_Answerer.Note(m_Who, "can't set up datagram encryption");
        }
        if (initResponse)
        {
            std::vector<uint8_t> afterInit = m_Answerer.TakeAfterInit();
            if (!afterInit.empty())
                QueueMessage(UdpCommandType::Reliable, std::move(afterInit), 0);
        }
        m_Answerer.FlushEvents();
        return true;
    }

private:
    Answerer m_Answerer;
    std::vector<uint8_t> m_Answer;
    std::string m_Who;
    bool m_VerifySent = false;
};

class SessionFacade : public PeerFacade
{
public:
    SessionFacade(ServiceCounters& counters, const std::function<void(const std::string&)>& log, RoomWorld* world, bool legacyKeyExchange)
        : PeerFacade(TransportProtocol::ReliableUdp)
    {
        DebugThreshold = PeerDebugLevel::Silent;
        ServerSide = true;
        auto peer = std::make_unique<SessionPeer>(*this, counters, log, world, legacyKeyExchange);
        session = peer.get();
        InstallTransportPeer(std::move(peer));
    }
    SessionPeer* session = nullptr;
};

struct TcpConnection
{
    int fd = -1;
    std::unique_ptr<TcpStreamSession> stream;
    // Taken from the stream, not yet sent.
    std::vector<uint8_t> out;
    ServiceGuard::Source source;
    int64_t opened = 0;
    // Never silent for the idle time-out, from its opening on.
    ServiceGuard::PeerDeadline silence;
    bool closing = false;
    // Its init frame came: its address may take the share kept for those served before.
    bool served = false;
};

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The IP address alone (what the per-address caps count), as bytes.
std::string AddressKey(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
    {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
        return std::string(reinterpret_cast<const char*>(&in->sin_addr), 4);
    }
    const auto* in = reinterpret_cast<const sockaddr_in6*>(&address);
    return std::string(reinterpret_cast<const char*>(&in->sin6_addr), 16);
}

ServiceGuard::Source SourceOf(const PeerAddress& from)
{
    return ServiceGuard::Source::FromSocket(reinterpret_cast<const sockaddr*>(&from.address), from.length);
}

// The IP address and port with the client's challenge: what names a session.
std::string SessionKey(const PeerAddress& from, int32_t challenge)
{
    std::string key = AddressKey(from.address);
    const uint16_t port = from.address.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in*>(&from.address)->sin_port
                                                             : reinterpret_cast<const sockaddr_in6*>(&from.address)->sin6_port;
    key.append(reinterpret_cast<const char*>(&port), 2);
    key.append(reinterpret_cast<const char*>(&challenge), 4);
    return key;
}

struct KeyedStringHash
{
    size_t operator()(const std::string& key) const { return KeyedHash(key.data(), key.size()); }
};

// The client's ping probe: twelve bytes of this pattern and its ping id.
constexpr uint8_t kProbeByte = 0x7D;
}

struct Service::Session
{
    PeerAddress address;
    std::string key;
    ServiceGuard::Source source;
    int32_t challenge = 0;
    int16_t peerId = 0;
    int64_t opened = 0;
    int64_t nextBudgetCheck = 0;
    // An event was pushed to it (from any worker) since its worker last ran it.
    std::atomic<bool> dirty{false};
    // In its worker's list of sessions to run this pass.
    bool touched = false;
    // Where it is in its worker's round of all sessions.
    size_t orderIndex = 0;
    // Its init request came: its address may take the share kept for those served before.
    bool served = false;
    std::unique_ptr<SessionFacade> facade;
};

// One worker thread: its UDP socket (all workers' share the port), the sessions the
// kernel routes to it by their address, and the sessions others woke with an event.
struct Service::Worker
{
    // The worker whose thread this is (none on other threads).
    static Worker*& CurrentWorker()
    {
        static thread_local Worker* current = nullptr;
        return current;
    }

    // Its sessions go first: one leaving its room pushes events to the others, which
    // wakes them into the lists below.
    ~Worker()
    {
        order.clear();
        sessions.clear();
    }

    int index = 0;
    int fd = -1;
    int wakeFd = -1;
    std::thread thread;
    mutable std::mutex lock;
    std::unordered_map<std::string, std::unique_ptr<Session>, KeyedStringHash> sessions;
    std::mutex dirtyLock;
    std::vector<Session*> dirty;
    std::vector<Session*> touched;
    // Every session in turn, a slice at each pass so that a whole round takes the sweep
    // period (resends, time-outs and budgets) and no pass holds the thread for long.
    std::vector<Session*> order;
    size_t cursor = 0;
    int64_t lastSlice = 0;

    void Add(std::unique_ptr<Session> session)
    {
        session->orderIndex = order.size();
        order.push_back(session.get());
        const std::string key = session->key;
        sessions.emplace(key, std::move(session));
    }
    void Remove(Session* session)
    {
        const size_t at = session->orderIndex;
        order[at] = order.back();
        order[at]->orderIndex = at;
        order.pop_back();
        if (cursor > order.size())
            cursor = 0;
        const std::string key = session->key;
        sessions.erase(key);
    }

    // From any thread: the session has an event to send. The worker is woken once for
    // what gathers until its next pass, and not at all from its own thread (its pass follows).
    void Wake(Session* session)
    {
        if (session->dirty.exchange(true))
            return;
        bool first = false;
        {
            std::lock_guard<std::mutex> guard(dirtyLock);
            first = dirty.empty();
            dirty.push_back(session);
        }
        if (first && wakeFd >= 0 && CurrentWorker() != this)
        {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof(one));
        }
    }
    void Touch(Session* session)
    {
        if (!session->touched)
        {
            session->touched = true;
            touched.push_back(session);
        }
    }
};

struct Service::Impl
{
    // Before the sessions: a closing session leaves the world.
    std::unique_ptr<RoomWorld> world;
    // Worker 0 also serves the framed-TCP side and the world's tick, and it is the one a
    // service that is not started (an in-memory link) runs on the caller's thread.
    std::vector<std::unique_ptr<Worker>> workers;
    std::atomic<int32_t> sessionTotal{0};
    // The session count at the last trim of the heap, and when (worker 0's).
    int32_t trimmedAt = 0;
    int64_t lastTrim = 0;
    // Sessions and TCP connections per source address and in total, and pings (its
    // requests) per source: the services' one guard.
    std::unique_ptr<ServiceGuard::Guard> guard;
    int listenFd = -1;
    std::vector<std::unique_ptr<TcpConnection>> connections;
    int64_t nextConnection = 1;
    // A session is made only for a client that echoes what this gives (no state is
    // held for a connect until then).
    ServiceGuard::StatelessCookie cookie{10000};
    // The settings' log, one line at a time from any worker (empty when there is none).
    std::mutex logLock;
    std::function<void(const std::string&)> log;

    void MakeGuard(const ServiceSettings& settings)
    {
        using ServiceGuard::Hold;
        ServiceGuard::GuardLimits limits;
        const auto cap = [](int32_t value) { return value > 0 ? uint32_t(value) : 0u; };
        limits.perSource[size_t(Hold::Session)] = limits.perSource[size_t(Hold::Connection)] = cap(settings.maxSessionsPerAddress);
        limits.total[size_t(Hold::Session)] = std::max(cap(settings.maxSessions), 1u);
        limits.total[size_t(Hold::Connection)] = std::max(cap(settings.maxTcpConnections), 1u);
        const auto reserve = [](int32_t reserved, uint32_t total) {
            return std::min(reserved >= 0 ? uint32_t(reserved) : total / 4, total - 1);
        };
        limits.reserve[size_t(Hold::Session)] = reserve(settings.reservedSessions, limits.total[size_t(Hold::Session)]);
        limits.reserve[size_t(Hold::Connection)] = reserve(settings.reservedTcpConnections, limits.total[size_t(Hold::Connection)]);
        limits.requestsPerSecond = std::max(settings.pingsPerSecond, 0);
        limits.requestBurst = 2.0 * limits.requestsPerSecond;
        // Room for every holder several times over, so that the holders never fill a set.
        limits.sources = std::max<size_t>(16384, 4 * (size_t(limits.total[size_t(Hold::Session)]) + limits.total[size_t(Hold::Connection)]));
        guard = std::make_unique<ServiceGuard::Guard>(limits);
    }

    // The peer id and verify number a connect of this address and challenge gets in a
    // 10-second window.
    std::pair<int16_t, int32_t> Cookie(const PeerAddress& from, int32_t challenge, int64_t window) const
    {
        const uint16_t port = from.address.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in*>(&from.address)->sin_port
                                                                 : reinterpret_cast<const sockaddr_in6*>(&from.address)->sin6_port;
        const ServiceGuard::StatelessCookie::Mac mac =
            cookie.Make(SourceOf(from), ntohs(port), &challenge, sizeof(challenge), window);
        const uint16_t id = static_cast<uint16_t>((uint16_t(mac[0]) << 8) | mac[1]);
        const int32_t verify = static_cast<int32_t>((uint32_t(mac[2]) << 24) | (uint32_t(mac[3]) << 16) | (uint32_t(mac[4]) << 8) | mac[5]);
        return {static_cast<int16_t>(1 + id % 32000), verify};
    }

    bool PingAllowed(const PeerAddress& from) { return guard->AllowRequest(SourceOf(from)) == ServiceGuard::Refusal::None; }
};

Service::Service(ServiceSettings settings)
    : m_Settings(std::move(settings))
    , m_Impl(std::make_unique<Impl>())
{
    if (m_Settings.roomRoles)
        m_Impl->world = std::make_unique<RoomWorld>(m_Settings.rooms);
    if (m_Settings.log)
        m_Impl->log = [this](const std::string& text) {
            std::lock_guard<std::mutex> guard(m_Impl->logLock);
            m_Settings.log(text);
        };
    m_Impl->workers.push_back(std::make_unique<Worker>());
    m_Impl->MakeGuard(m_Settings);
}

void Service::Log(const std::string& text) const
{
    if (m_Impl->log)
        m_Impl->log(text);
}

Service::~Service()
{
    Stop();
}

bool Service::Start(std::string* error)
{
    sockaddr_storage address{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (inet_pton(AF_INET, m_Settings.bindAddress.c_str(), &v4->sin_addr) == 1)
    {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(m_Settings.udpPort);
        length = sizeof(sockaddr_in);
    }
    else if (inet_pton(AF_INET6, m_Settings.bindAddress.c_str(), &v6->sin6_addr) == 1)
    {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(m_Settings.udpPort);
        length = sizeof(sockaddr_in6);
    }
    else
    {
        if (error)
            *error = "not a numeric address: " + m_Settings.bindAddress;
        return false;
    }
    // One UDP socket per worker on the one port: the kernel hands each client's datagrams
    // to one of them (by the client's address), so a session stays with its worker.
    const int workers = std::clamp(m_Settings.workers, 1, 64);
    while (static_cast<int>(m_Impl->workers.size()) < workers)
    {
        m_Impl->workers.push_back(std::make_unique<Worker>());
        m_Impl->workers.back()->index = static_cast<int>(m_Impl->workers.size()) - 1;
    }
    const auto closeAll = [this] {
        for (auto& worker : m_Impl->workers)
        {
            if (worker->fd >= 0)
                ::close(worker->fd);
            if (worker->wakeFd >= 0)
                ::close(worker->wakeFd);
            worker->fd = worker->wakeFd = -1;
        }
    };
    socklen_t bound = length;
    for (auto& worker : m_Impl->workers)
    {
        const int fd = ::socket(address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        const int on = 1;
        if (fd >= 0 && workers > 1)
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0)
        {
            if (error)
                *error = std::string("can't bind the UDP socket: ") + std::strerror(errno);
            if (fd >= 0)
                ::close(fd);
            closeAll();
            return false;
        }
        const int buffer = 4 * 1024 * 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
        worker->fd = fd;
        worker->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        // The first one's port (an ephemeral one when asked for 0) is the others'.
        bound = length;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &bound);
    }
    m_Port = ntohs(address.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
    // The master and game roles live at this same address unless the settings name another.
    if (m_Impl->world && m_Settings.rooms.address.empty())
        m_Impl->world->SetAddress(m_Settings.bindAddress + ":" + std::to_string(m_Port));
    if (m_Settings.tcp)
    {
        const int listenFd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
        const int on = 1;
        if (listenFd >= 0)
            ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        if (address.ss_family == AF_INET)
            v4->sin_port = htons(m_Settings.tcpPort);
        else
            v6->sin6_port = htons(m_Settings.tcpPort);
        if (listenFd < 0 || ::bind(listenFd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listenFd, 128) != 0)
        {
            if (error)
                *error = std::string("can't listen for TCP: ") + std::strerror(errno);
            if (listenFd >= 0)
                ::close(listenFd);
            closeAll();
            return false;
        }
        bound = length;
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &bound);
        m_TcpPort = ntohs(address.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
        if (m_Impl->world && m_Settings.rooms.tcpAddress.empty())
            m_Impl->world->SetTcpAddress(m_Settings.bindAddress + ":" + std::to_string(m_TcpPort));
        m_Impl->listenFd = listenFd;
    }
    m_Running = true;
    for (auto& worker : m_Impl->workers)
    {
        Worker* w = worker.get();
        w->thread = std::thread([this, w] { Run(*w); });
    }
    return true;
}

void Service::Stop()
{
    if (!m_Running.exchange(false))
        return;
    for (auto& worker : m_Impl->workers)
    {
        if (worker->wakeFd >= 0)
        {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(worker->wakeFd, &one, sizeof(one));
        }
        if (worker->thread.joinable())
            worker->thread.join();
    }
    for (auto& worker : m_Impl->workers)
    {
        std::lock_guard<std::mutex> guard(worker->lock);
        worker->order.clear();
        worker->cursor = 0;
        worker->sessions.clear();
        worker->dirty.clear();
        worker->touched.clear();
        if (worker->fd >= 0)
            ::close(worker->fd);
        if (worker->wakeFd >= 0)
            ::close(worker->wakeFd);
        worker->fd = worker->wakeFd = -1;
    }
    m_Impl->sessionTotal = 0;
    m_Impl->MakeGuard(m_Settings);
    for (auto& connection : m_Impl->connections)
        ::close(connection->fd);
    m_Impl->connections.clear();
    if (m_Impl->listenFd >= 0)
        ::close(m_Impl->listenFd);
    m_Impl->listenFd = -1;
}

size_t Service::SessionCount() const
{
    size_t count = 0;
    for (const auto& worker : m_Impl->workers)
    {
        std::lock_guard<std::mutex> guard(worker->lock);
        count += worker->sessions.size();
    }
    return count;
}

size_t Service::RoomCount() const
{
    return m_Impl->world ? m_Impl->world->RoomCount() : 0;
}

size_t Service::TokenCount() const
{
    return m_Impl->world ? m_Impl->world->TokenCount() : 0;
}

int Service::WorkerCount() const
{
    return static_cast<int>(m_Impl->workers.size());
}

std::vector<size_t> Service::SessionsPerWorker() const
{
    std::vector<size_t> counts;
    for (const auto& worker : m_Impl->workers)
    {
        std::lock_guard<std::mutex> guard(worker->lock);
        counts.push_back(worker->sessions.size());
    }
    return counts;
}

void Service::Run(Worker& worker)
{
    const std::string name = "realtime-w" + std::to_string(worker.index);
    pthread_setname_np(pthread_self(), name.c_str());
    Worker::CurrentWorker() = &worker;
    std::vector<uint8_t> buffer(65536);
    const bool tcp = worker.index == 0 && m_Impl->listenFd >= 0;
    while (m_Running.load())
    {
        // The UDP socket, the wake-up from other workers and (worker 0) the TCP listener:
        // a connection is accepted only when one waits.
        pollfd p[3] = {{worker.fd, POLLIN, 0}, {worker.wakeFd, POLLIN, 0}, {m_Impl->listenFd, POLLIN, 0}};
        // Sessions its own last pass gave events to (not woken, see Wake) run without a wait.
        bool pending = false;
        {
            std::lock_guard<std::mutex> guard(worker.dirtyLock);
            pending = !worker.dirty.empty();
        }
        ::poll(p, tcp ? 3 : 2, pending ? 0 : 2);
        if ((p[1].revents & POLLIN) != 0)
        {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(worker.wakeFd, &count, sizeof(count));
        }
        std::lock_guard<std::mutex> guard(worker.lock);
        for (int n = 0; n < 1024 && (p[0].revents & POLLIN) != 0; ++n)
        {
            PeerAddress from;
            from.length = sizeof(from.address);
            const ssize_t received = ::recvfrom(worker.fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                reinterpret_cast<sockaddr*>(&from.address), &from.length);
            if (received < 0)
                break;
            HandleDatagram(worker, buffer.data(), static_cast<int32_t>(received), &from.address, from.length);
        }
        if (tcp)
            ServeTcp((p[2].revents & POLLIN) != 0);
        PumpSessions(worker, false);
    }
}

namespace
{
// The acknowledgement a stateless answer carries for the client's connect command.
struct ConnectAck
{
    int32_t sequence;
    int32_t sendTime;
};

// A datagram of the service's own, without a session: the header, one command, then an
// acknowledgement of the connect if given.
std::vector<uint8_t> ServiceDatagram(int16_t peerId, int32_t challenge, bool checksum, uint8_t type, uint8_t deliveryFlags,
    uint8_t aux, int32_t sequence, const uint8_t* payload, int32_t payloadLength, std::optional<ConnectAck> ack = std::nullopt)
{
    const int32_t header = checksum ? 16 : 12;
    const size_t ackAt = static_cast<size_t>(header + 12 + payloadLength);
    std::vector<uint8_t> out(ackAt + (ack ? 20 : 0), 0);
    out[0] = static_cast<uint8_t>(static_cast<uint16_t>(peerId) >> 8);
    out[1] = static_cast<uint8_t>(peerId);
    out[2] = checksum ? 0xCC : 0x00;
    out[3] = ack ? 2 : 1;
    const auto put32 = [&](size_t at, int32_t value) {
        for (int i = 0; i < 4; ++i)
            out[at + size_t(i)] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (24 - 8 * i));
    };
    put32(4, TickCount());
    put32(8, challenge);
    uint8_t* command = out.data() + header;
    command[0] = type;
    command[1] = kInternalChannel;
    command[2] = deliveryFlags;
    command[3] = aux;
    put32(size_t(header) + 4, 12 + payloadLength);
    put32(size_t(header) + 8, sequence);
    if (payloadLength > 0)
        std::memcpy(command + 12, payload, static_cast<size_t>(payloadLength));
    if (ack)
    {
        out[ackAt] = UdpCommandType::Ack;
        out[ackAt + 1] = kInternalChannel;
        put32(ackAt + 4, 20);
        put32(ackAt + 8, ack->sequence);
        put32(ackAt + 12, ack->sequence);
        put32(ackAt + 16, ack->sendTime);
    }
    if (checksum)
        put32(12, static_cast<int32_t>(ComputeCrc32(out.data(), static_cast<int32_t>(out.size()))));
    return out;
}

// Whether the datagram acknowledges the internal-channel command of this number (the
// verify-connect a stateless cookie gave it). Reads only within its bytes.
// A datagram flagged with a checksum whose CRC is right, before any session reads it:
// the connect and the acknowledgement that makes a session are taken only undamaged.
bool ChecksumHolds(const uint8_t* data, int32_t length)
{
    if (length < 16)
        return false;
    uint8_t copy[1200];
    std::memcpy(copy, data, size_t(length));
    std::memset(copy + 12, 0, 4);
    return ComputeCrc32(copy, length) == static_cast<uint32_t>(Get32(data + 12));
}

bool AcknowledgesVerify(const uint8_t* data, int32_t length, int32_t firstCommand, int32_t verify)
{
    int32_t at = firstCommand;
    for (int32_t n = 0; n < data[3] && at + 12 <= length; ++n)
    {
        const int32_t wire = Get32(data + at + 4);
        if (data[at] == UdpCommandType::Ack && at + 20 <= length && data[at + 1] == kInternalChannel && Get32(data + at + 12) == verify)
            return true;
        if (wire < 12 || wire > length - at)
            return false;
        at += wire;
    }
    return false;
}
}

void Service::SendWithoutSession(Worker& worker, const std::vector<uint8_t>& datagram, const void* to)
{
    const PeerAddress& address = *static_cast<const PeerAddress*>(to);
    if (SendToLink(m_Settings.datagramOut, datagram.data(), static_cast<int32_t>(datagram.size()), address))
        return;
    ::sendto(worker.fd, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address.address),
        address.length);
}

void Service::HandleDatagram(Worker& worker, const uint8_t* data, int32_t length, const void* fromAddress, uint32_t fromLength)
{
    PeerAddress from;
    from.length = static_cast<socklen_t>(std::min<uint32_t>(fromLength, sizeof(from.address)));
    std::memcpy(&from.address, fromAddress, from.length);
    ++m_Counters.datagramsReceived;
    // The ping responder: only its own probe goes back as it came, and only a few times a
    // second per source (a forged source must not make it a reflector).
    if (length == 13)
    {
        bool probe = true;
        for (int i = 0; i < 12; ++i)
            probe = probe && data[i] == kProbeByte;
        if (!probe || !m_Impl->PingAllowed(from))
        {
            ++m_Counters.datagramsRefused;
            return;
        }
        ++m_Counters.pingsAnswered;
        SendWithoutSession(worker, std::vector<uint8_t>(data, data + 13), &from);
        return;
    }
    if (length < 12 || length > 1200)
    {
        ++m_Counters.datagramsRefused;
        return;
    }
    const int16_t peerId = Get16(data);
    // The encrypted form keeps the challenge right after its flag byte.
    const bool sealed = data[2] == 0x01;
    const int32_t challenge = sealed ? Get32(data + 3) : Get32(data + 8);
    const std::string key = SessionKey(from, challenge);
    auto found = worker.sessions.find(key);
    Session* session = nullptr;
    if (found != worker.sessions.end())
    {
        // Before the client knows its id it sends -1 (or -2); after, the id it was given.
        if (peerId == found->second->peerId || peerId == -1 || peerId == -2)
            session = found->second.get();
    }
    else if (!sealed)
    {
        const bool checksum = data[2] == 0xCC;
        // Only plain or checksummed: a flag a bit flip made is no third kind of session.
        if ((!checksum && data[2] != 0x00) || (checksum && !ChecksumHolds(data, length)))
        {
            ++m_Counters.datagramsRefused;
            return;
        }
        const int32_t firstCommand = checksum ? 16 : 12;
        const int64_t epoch = m_Impl->cookie.Window(NowMs());
        const ServiceGuard::Source source = SourceOf(from);
        const auto sendVerify = [&](int64_t inEpoch, std::optional<ConnectAck> ack) {
            const auto [id, verify] = m_Impl->Cookie(from, challenge, inEpoch);
            uint8_t payload[32] = {};
            payload[0] = static_cast<uint8_t>(static_cast<uint16_t>(id) >> 8);
            payload[1] = static_cast<uint8_t>(id);
            // Heard again from a client that has its id: the repeat carries it, or the
            // client drops it (a datagram for another peer) and never gets its session.
            const int16_t to = ack ? int16_t(-1) : id;
            SendWithoutSession(worker, ServiceDatagram(to, challenge, checksum, UdpCommandType::VerifyConnect, 1, 4, verify, payload, 32, ack), &from);
        };
        if (length >= firstCommand + 44 && data[firstCommand] == UdpCommandType::Connect && (peerId == -1 || peerId == -2))
        {
            if (m_Impl->guard->WouldAcquire(source, ServiceGuard::Hold::Session) != ServiceGuard::Refusal::None)
            {
                // "Service full": a disconnect of reason 3, which the client reports as 1042.
                ++m_Counters.sessionsRefused;
                ++m_Counters.datagramsRefused;
                SendWithoutSession(worker, ServiceDatagram(peerId, challenge, checksum, UdpCommandType::Disconnect, 2, 3, 0, nullptr, 0), &from);
                return;
            }
            // The verify-connect, made from the address and challenge alone: nothing is kept.
            // It acknowledges the connect, as a session would (unacknowledged, the client
            // kept resending it until its connection timed out).
            const ConnectAck ack{Get32(data + firstCommand + 8), Get32(data + 4)};
            sendVerify(epoch, ack);
            return;
        }
        for (int64_t e = epoch; e >= epoch - 1 && !session; --e)
        {
            const auto [id, verify] = m_Impl->Cookie(from, challenge, e);
            if (peerId != id)
                continue;
            if (!AcknowledgesVerify(data, length, firstCommand, verify))
            {
                // The client has its id but its acknowledgement was lost: it hears the
                // verify-connect again (no larger than what it sent) and acknowledges it anew.
                if (length >= firstCommand + 44)
                    sendVerify(e, std::nullopt);
                break;
            }
            // The caps count every worker's sessions: the slot is taken before the session is made.
            if (m_Impl->guard->Acquire(source, ServiceGuard::Hold::Session) != ServiceGuard::Refusal::None)
                break;
            auto created = std::make_unique<Session>();
            created->address = from;
            created->key = key;
            created->source = source;
            created->challenge = challenge;
            created->peerId = id;
            created->opened = NowMs();
            created->facade = std::make_unique<SessionFacade>(m_Counters, m_Impl->log, m_Impl->world.get(), m_Settings.legacyKeyExchange);
            created->facade->ReliableWindow = 4096;
            created->facade->ResendAllowance = m_Settings.sessionResendAllowance;
            created->facade->SetFastResendLimit(m_Settings.sessionFastResendLimit);
            created->facade->ReliableTimeout = m_Settings.sessionReliableTimeoutMs;
            if (checksum)
                created->facade->SetDatagramChecksum(true);
            created->facade->session->Accept(worker.fd, from, id, challenge, m_Settings.datagramOut);
            Session* made = created.get();
            created->facade->session->wake = [&worker, made] { worker.Wake(made); };
            session = made;
            ++m_Impl->sessionTotal;
            worker.Add(std::move(created));
            ++m_Counters.sessionsOpened;
            Log("session " + std::to_string(id) + " opened for " + from.ToText());
        }
    }
    if (!session)
    {
        ++m_Counters.datagramsRefused;
        return;
    }
    session->facade->session->ParseDatagram(data, length);
    worker.Touch(session);
}

bool Service::PumpSession(Worker& worker, Session& entry, int64_t now)
{
    SessionFacade& facade = *entry.facade;
    for (int i = 0; i < 256 && facade.DispatchIncoming(); ++i)
    {
    }
    std::string ended;
    if (!entry.served && facade.session->InitSeen())
    {
        entry.served = true;
        m_Impl->guard->Completed(entry.source);
    }
    if (!facade.session->InitSeen() && now - entry.opened > m_Settings.initTimeoutMs)
        ended = "sent no init request in time";
    else if (now >= entry.nextBudgetCheck)
    {
        entry.nextBudgetCheck = now + 50;
        if (facade.session->HeldIncomingBytes() > m_Settings.sessionIncomingBudget)
            ended = "holds more received bytes than its budget";
        else if (facade.session->InFlightCount() + facade.session->QueuedCommandCount() >
                 static_cast<size_t>(m_Settings.sessionOutgoingBudget))
            ended = "leaves more commands unacknowledged than its budget";
    }
    if (!ended.empty() && facade.TransportPeer().State() != PeerConnectionState::Offline)
    {
        Log("session " + std::to_string(entry.peerId) + " ended: it " + ended);
        ++m_Counters.sessionsEnded;
        facade.Disconnect();
    }
    for (int i = 0; i < 64 && facade.SendOutgoing(); ++i)
    {
    }
    if (facade.TransportPeer().State() != PeerConnectionState::Offline)
        return false;
    Log("session " + std::to_string(entry.peerId) + (facade.session->closedByClient ? " closed by its client" : " ended"));
    ++m_Counters.sessionsClosed;
    // Out of the world first: then no worker pushes to it, and it leaves the wake-up list.
    facade.session->LeaveWorld();
    {
        std::lock_guard<std::mutex> guard(worker.dirtyLock);
        worker.dirty.erase(std::remove(worker.dirty.begin(), worker.dirty.end(), &entry), worker.dirty.end());
    }
    m_Impl->guard->Release(entry.source, ServiceGuard::Hold::Session);
    --m_Impl->sessionTotal;
    return true;
}

void Service::PumpSessions(Worker& worker, bool all)
{
    const int64_t now = NowMs();
    if (worker.index == 0 && m_Impl->world)
        m_Impl->world->Tick();
    if (worker.index == 0)
    {
        // Once many sessions have gone, what their workers freed goes back to the system
        // (the allocator keeps it in each thread's arena otherwise).
        const int32_t total = m_Impl->sessionTotal.load();
        if (total > m_Impl->trimmedAt)
            m_Impl->trimmedAt = total;
        else if (m_Impl->trimmedAt - total >= 256 && now - m_Impl->lastTrim >= 2000)
        {
            m_Impl->trimmedAt = total;
            m_Impl->lastTrim = now;
            malloc_trim(0);
        }
    }
    {
        std::lock_guard<std::mutex> guard(worker.dirtyLock);
        for (Session* session : worker.dirty)
        {
            session->dirty = false;
            worker.Touch(session);
        }
        worker.dirty.clear();
    }
    // The sessions that received or were sent something run at once; all of them (resends,
    // time-outs, budgets) once a sweep period, a slice a pass.
    constexpr int64_t kSweepMs = 20;
    if (all)
    {
        for (Session* session : worker.touched)
            session->touched = false;
        worker.touched.clear();
        for (size_t i = 0; i < worker.order.size();)
        {
            Session* session = worker.order[i];
            if (PumpSession(worker, *session, now))
                worker.Remove(session);
            else
                ++i;
        }
        return;
    }
    std::vector<Session*> touched;
    touched.swap(worker.touched);
    for (Session* session : touched)
    {
        session->touched = false;
        if (PumpSession(worker, *session, now))
            worker.Remove(session);
    }
    touched.clear();
    if (worker.touched.empty())
        worker.touched.swap(touched);
    const size_t count = worker.order.size();
    if (count == 0 || now <= worker.lastSlice)
        return;
    const size_t due = std::min<size_t>(count, static_cast<size_t>((now - worker.lastSlice) * int64_t(count) / kSweepMs) + 1);
    worker.lastSlice = now;
    for (size_t done = 0; done < due && !worker.order.empty(); ++done)
    {
        if (worker.cursor >= worker.order.size())
            worker.cursor = 0;
        Session* session = worker.order[worker.cursor];
        if (PumpSession(worker, *session, now))
            worker.Remove(session);
        else
            ++worker.cursor;
    }
}

void Service::FeedDatagram(const uint8_t* data, int32_t length, uint32_t fromAddress, uint16_t fromPort)
{
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(fromAddress);
    from.sin_port = htons(fromPort);
    Worker& worker = *m_Impl->workers.front();
    std::lock_guard<std::mutex> guard(worker.lock);
    HandleDatagram(worker, data, length, &from, sizeof(from));
    PumpSessions(worker, true);
}

void Service::Pump()
{
    Worker& worker = *m_Impl->workers.front();
    std::lock_guard<std::mutex> guard(worker.lock);
    PumpSessions(worker, true);
}

void Service::SetRoomAddress(const std::string& address)
{
    if (m_Impl->world)
        m_Impl->world->SetAddress(address);
}

void Service::ServeTcp(bool acceptWaiting)
{
    if (m_Impl->listenFd < 0)
        return;
    const int64_t now = NowMs();
    while (acceptWaiting)
    {
        sockaddr_storage address{};
        socklen_t length = sizeof(address);
        const int fd = ::accept4(m_Impl->listenFd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            break;
        const ServiceGuard::Source source = ServiceGuard::Source::FromSocket(reinterpret_cast<const sockaddr*>(&address), length);
        if (m_Impl->guard->Acquire(source, ServiceGuard::Hold::Connection) != ServiceGuard::Refusal::None)
        {
            // "Service full" on TCP: the connection is closed at once (the client reports 1041).
            ++m_Counters.sessionsRefused;
            ::close(fd);
            continue;
        }
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        auto connection = std::make_unique<TcpConnection>();
        connection->fd = fd;
        connection->source = source;
        connection->opened = now;
        connection->silence = ServiceGuard::PeerDeadline(now, m_Settings.tcpIdleTimeoutMs, m_Settings.tcpIdleTimeoutMs);
        connection->stream = std::make_unique<TcpStreamSession>(m_Counters, m_Impl->log,
            "tcp connection " + std::to_string(m_Impl->nextConnection++), m_Impl->world.get(), m_Settings.legacyKeyExchange);
        Log(connection->stream->Who() + " opened");
        ++m_Counters.sessionsOpened;
        m_Impl->connections.push_back(std::move(connection));
    }
    for (auto it = m_Impl->connections.begin(); it != m_Impl->connections.end();)
    {
        TcpConnection& connection = **it;
        uint8_t chunk[16384];
        for (int reads = 0; reads < 64 && !connection.closing; ++reads)
        {
            const ssize_t received = ::recv(connection.fd, chunk, sizeof(chunk), MSG_DONTWAIT);
            if (received > 0)
            {
                connection.silence.Heard(now);
                if (!connection.stream->Feed(chunk, static_cast<size_t>(received)))
                    connection.closing = true;
                continue;
            }
            if (received == 0 || (errno != EAGAIN && errno != EINTR))
                connection.closing = true;
            break;
        }
        if (!connection.served && connection.stream->InitSeen())
        {
            connection.served = true;
            m_Impl->guard->Completed(connection.source);
        }
        if (!connection.closing && !connection.stream->InitSeen() && now - connection.opened > m_Settings.initTimeoutMs)
        {
            Log(connection.stream->Who() + " sent no init frame in time");
            ++m_Counters.sessionsEnded;
            connection.closing = true;
        }
        if (!connection.closing && connection.silence.Expired(now))
        {
            Log(connection.stream->Who() + " sent nothing for " + std::to_string(m_Settings.tcpIdleTimeoutMs) + " ms");
            ++m_Counters.sessionsEnded;
            connection.closing = true;
        }
        std::vector<uint8_t>& out = connection.out;
        if (!connection.closing)
        {
            std::vector<uint8_t> more = connection.stream->TakeOutput();
            if (out.empty())
                out = std::move(more);
            else
                out.insert(out.end(), more.begin(), more.end());
        }
        while (!out.empty() && !connection.closing)
        {
            const ssize_t sent = ::send(connection.fd, out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent > 0)
            {
                out.erase(out.begin(), out.begin() + sent);
                continue;
            }
            if (sent < 0 && errno != EAGAIN && errno != EINTR)
                connection.closing = true;
            break;
        }
        // A client that stops reading does not make the service hold its answers forever.
        if (out.size() > static_cast<size_t>(4 * TcpSocketTransport::kMaxFrameLength))
            connection.closing = true;
        if (connection.closing)
        {
            Log(connection.stream->Who() + " closed");
            ++m_Counters.sessionsClosed;
            ::close(connection.fd);
            m_Impl->guard->Release(connection.source, ServiceGuard::Hold::Connection);
            it = m_Impl->connections.erase(it);
        }
        else
            ++it;
    }
}

struct TcpStreamSession::Impl
{
    Impl(ServiceCounters& counters, const std::function<void(const std::string&)>& log, RoomWorld* world, bool legacyKeyExchange)
        : answerer(counters, log, world, legacyKeyExchange)
    {
    }
    Answerer answerer;
};

TcpStreamSession::TcpStreamSession(ServiceCounters& counters, const std::function<void(const std::string&)>& log, std::string who,
    RoomWorld* world, bool legacyKeyExchange)
    : m_Impl(std::make_unique<Impl>(counters, log, world, legacyKeyExchange))
    , m_Who(std::move(who))
    , m_Counters(counters)
    , m_Log(log)
{
    m_Impl->answerer.JoinWorld([this](const EventMessage& shared, bool secret) {
        const std::vector<uint8_t> message = secret ? m_Impl->answerer.SecretEvent(shared) : *shared;
        if (message.empty())
            return;
        const int32_t frameLength = static_cast<int32_t>(message.size()) + 7;
        const uint8_t prefix[7] = {0xFB, static_cast<uint8_t>(frameLength >> 24), static_cast<uint8_t>(frameLength >> 16),
            static_cast<uint8_t>(frameLength >> 8), static_cast<uint8_t>(frameLength), 0, 1};
        // Pushed by whichever worker answered the sender.
        std::lock_guard<std::mutex> guard(m_OutLock);
        m_Out.insert(m_Out.end(), prefix, prefix + 7);
        m_Out.insert(m_Out.end(), message.begin(), message.end());
    }, true);
}

std::vector<uint8_t> TcpStreamSession::TakeOutput()
{
    std::lock_guard<std::mutex> guard(m_OutLock);
    std::vector<uint8_t> out;
    out.swap(m_Out);
    return out;
}

TcpStreamSession::~TcpStreamSession()
{
    // Out of the world before its output goes: other workers push into it until then.
    m_Impl->answerer.LeaveWorld();
}

bool TcpStreamSession::InitSeen() const
{
    return m_Impl->answerer.InitSeen();
}

bool TcpStreamSession::Feed(const uint8_t* bytes, size_t size)
{
    m_In.insert(m_In.end(), bytes, bytes + size);
    const int32_t maxFrame = TcpSocketTransport::kMaxFrameLength;
    bool keep = true;
    // Whole pings and frames from the front of what arrived.
    size_t at = 0;
    for (;;)
    {
        const size_t left = m_In.size() - at;
        const uint8_t* data = m_In.data() + at;
        if (left == 0)
            break;
        if (data[0] == 0xF0)
        {
            if (left < 5)
                break;
            uint8_t result[9] = {0xF0};
            const int32_t now = TickCount();
            for (int i = 0; i < 4; ++i)
                result[1 + i] = static_cast<uint8_t>(static_cast<uint32_t>(now) >> (24 - 8 * i));
            std::memcpy(result + 5, data + 1, 4);
            std::lock_guard<std::mutex> guard(m_OutLock);
            m_Out.insert(m_Out.end(), result, result + 9);
            at += 5;
            continue;
        }
        if (left < 5)
        {
            if (data[0] != 0xFB)
                keep = false;
            break;
        }
        const int32_t length = Get32(data + 1);
        if (data[0] != 0xFB || length < 9 || length > maxFrame)
        {
            ++m_Counters.datagramsRefused;
            if (m_Log)
                m_Log(m_Who + ": closed for a frame of length " + std::to_string(length));
            keep = false;
            break;
        }
        if (left < static_cast<size_t>(length))
            break;
        std::vector<uint8_t> answer;
        m_Impl->answerer.Answer(data + 7, length - 7, m_Who, answer);
        const auto frame = [&](const std::vector<uint8_t>& message, uint8_t channel, uint8_t reliable) {
            const int32_t frameLength = static_cast<int32_t>(message.size()) + 7;
            const uint8_t prefix[7] = {0xFB, static_cast<uint8_t>(frameLength >> 24), static_cast<uint8_t>(frameLength >> 16),
                static_cast<uint8_t>(frameLength >> 8), static_cast<uint8_t>(frameLength), channel, reliable};
            std::lock_guard<std::mutex> guard(m_OutLock);
            m_Out.insert(m_Out.end(), prefix, prefix + 7);
            m_Out.insert(m_Out.end(), message.begin(), message.end());
        };
        if (!answer.empty())
        {
            frame(answer, data[5], data[6]);
            // A token in the init frame: its authentication answer comes next (no datagrams here to encrypt).
            if (answer[1] == 0x01)
            {
                const std::vector<uint8_t> afterInit = m_Impl->answerer.TakeAfterInit();
                if (!afterInit.empty())
                    frame(afterInit, 0, 1);
            }
        }
        m_Impl->answerer.FlushEvents();
        at += static_cast<size_t>(length);
    }
    m_In.erase(m_In.begin(), m_In.begin() + static_cast<ptrdiff_t>(std::min(at, m_In.size())));
    return keep;
}
}
