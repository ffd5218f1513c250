/*
 * Runs the static networking API on top of one session: a peer, its configuration, the send timing
 * and a helper thread for acknowledgements. Calls act on the session chosen with UseSession, or on
 * the process's own when none is chosen. StartUp builds the peer, a connect method picks the
 * server, the room methods send requests, and Update, called from the main loop, dispatches what
 * came in and sends what is due. Offline mode answers the same calls from a local room and raises
 * similar callbacks without a server. Shutdown returns the session to its defaults.
 */
#include "Network/RoomLayer/RoomNetwork.h"

#include "Network/RoomLayer/RoomLog.h"
#include "Network/RoomLayer/RoomValueHelpers.h"
#include "Network/RoomLayer/SerializationStream.h"
#include "Network/Realtime/Support/SupportRoutines.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace RoomLayer
{
using Realtime::PeerConnectionState;
using Realtime::Value;

// The acknowledgement tick: a thread of the session's own that keeps the connection
// alive with acknowledgements while the main loop is stalled, and drops it once the
// application has been in the background too long. It is stopped and joined before
// its session's peer goes (also when the process's own session ends with the program).
struct AcknowledgementTick
{
    Realtime::PeerFacade* peer = nullptr; // set and cleared only while the thread is stopped
    std::thread thread;
    std::mutex wakeLock;
    std::condition_variable wake;
    // The atomics from here on are shared by the main thread and the tick's thread without a lock;
    // the mutex above serves the wake-up.
    std::atomic<bool> running{false};
    // A copy of the session's flag that the tick's thread may read; SetMessageQueueEnabled writes
    // both.
    std::atomic<bool> messageQueueEnabled{true};
    std::atomic<bool> offline{false};
    // Values up to 0.1 switch the background drop off.
    std::atomic<float> backgroundDisconnectSeconds{60.0f};
    // Start of the current pause (steady-clock ms); -1 while not paused.
    std::atomic<int64_t> pausedSinceMs{-1};
    // Set when the tick dropped the connection after the background time-out.
    std::atomic<bool> droppedInBackground{false};

    void Start();
    void Stop();
    bool RunOnce();
    ~AcknowledgementTick() { Stop(); }
};

// One client's layer state.
struct RoomNetwork::Session
{
    RoomNetworkConfig config;
    // Null before StartUp and after Shutdown, so the accessors below either check it or throw.
    std::unique_ptr<RoomNetworkPeer> peer;
    // Exists from the session's construction, so the background time-out can be read and set
    // before there is a peer.
    std::unique_ptr<AcknowledgementTick> tick = std::make_unique<AcknowledgementTick>();
    // The rates are stored as intervals: 50 ms is 20 sends a second, and 100 ms below is 10
    // serializations.
    int32_t sendIntervalMs = 50;
    int32_t serializeIntervalMs = 100;
    bool messageQueueEnabled = true;
    // Set while the client is in an offline room; DetailedState and ActiveRoom go by it.
    std::shared_ptr<JoinedRoom> offlineRoom;
    // Both due times are in milliseconds of RealTimeSinceStartup, the clock Update reads.
    int32_t nextSendAt = 0;
    int32_t nextSerializeAt = 0;
    // The tick goes first: it may be using the peer.
    ~Session() { tick.reset(); }
};

namespace
{
using LayerState = RoomNetwork::Session;

LayerState& OwnState()
{
    // Built at the first call, so its construction doesn't depend on the order of other statics.
    static LayerState state;
    return state;
}

// Not owned. Null stands for the process's own session.
RoomNetwork::Session* g_Current = nullptr;

LayerState& State()
{
    return g_Current ? *g_Current : OwnState();
}

// The player lists are returned by reference, so the answer without a peer needs an object that
// outlives the call.
const std::vector<PlayerRef> kNoPlayers;

int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}

// One run of the tick; false ends its thread.
bool AcknowledgementTick::RunOnce()
{
    // Checked at the start of each run, so a stop takes effect before the peer is touched again.
    if (!running)
        return false;
    if (offline || !peer)
        return true;
    const int64_t pausedSince = pausedSinceMs;
    const float limit = backgroundDisconnectSeconds;
    // With the default of 60 seconds the drop comes at the first run more than 60000 ms after the
    // pause began.
    if (pausedSince >= 0 && limit > 0.1f && SteadyMs() - pausedSince > static_cast<int64_t>(limit * 1000))
    {
        // The facade's own disconnect (its locks in their order): its status reaches the
        // peer through the dispatch queue, on the main thread, once the application runs again.
        std::lock_guard<std::recursive_mutex> dispatch(peer->DispatchLock);
        // The send lock is taken after the dispatch lock; taking them the other way round could
        // deadlock against a thread that follows the facade's order.
        std::lock_guard<std::recursive_mutex> send(peer->SendLock);
        if (peer->GetPeerState() != Realtime::PeerConnectionState::Offline)
        {
            droppedInBackground = true;
            peer->Realtime::PeerFacade::Disconnect();
        }
        // Ends the measured pause, so the next runs don't try the drop again.
        pausedSinceMs = -1;
        return true;
    }
    std::lock_guard<std::recursive_mutex> send(peer->SendLock);
    // Only an open connection has anything to acknowledge.
    if (peer->GetPeerState() != Realtime::PeerConnectionState::Open)
        return true;
    // Unsigned subtraction gives the right gap even when the millisecond counter wraps: a last
    // pass at 2147483600 and a time of -2147483548 are 148 ms apart.
    const uint32_t sinceSendPass = static_cast<uint32_t>(peer->PeerTime()) - static_cast<uint32_t>(peer->LastSendPassTime());
    // While the main loop sends, the tick stays silent.
    if (messageQueueEnabled && static_cast<int32_t>(sinceSendPass) < 201)
        return true;
    // Reached once the main loop hasn't sent for 201 ms or more, or at each run while the message
    // queue is off.
    peer->SendAcknowledgementsOnly();
    return true;
}

void AcknowledgementTick::Start()
{
    // The exchange lets one caller through, so a second Start on a running tick does nothing.
    if (running.exchange(true))
        return;
    // A thread that has ended but wasn't joined is still joinable, and assigning over it would
    // terminate the program.
    if (thread.joinable())
        thread.join();
    thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "rooms-ack-tick");
        while (RunOnce())
        {
            std::unique_lock<std::mutex> guard(wakeLock);
            // Runs about every 100 ms; the predicate lets Stop cut the wait short and ignores
            // spurious wake-ups.
            wake.wait_for(guard, std::chrono::milliseconds(100), [this] { return !running; });
        }
    });
}

void AcknowledgementTick::Stop()
{
    {
        // The flag changes under the lock, so the thread can't test it, miss the notification and
        // then sleep out its whole wait.
        std::lock_guard<std::mutex> guard(wakeLock);
        running = false;
    }
    wake.notify_all();
    // A thread can't join itself, so a Stop from the tick's own thread only clears the flag and
    // leaves the join to a later Start or Stop.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
        thread.join();
}

namespace
{
// Stops the thread before clearing the peer, because that pointer is neither atomic nor locked.
// The other fields return to their initial values for the next StartUp.
void ResetTick(AcknowledgementTick& tick)
{
    tick.Stop();
    tick.peer = nullptr;
    tick.messageQueueEnabled = true;
    tick.offline = false;
    tick.backgroundDisconnectSeconds = 60.0f;
    tick.pausedSinceMs = -1;
    tick.droppedInBackground = false;
}
}

void RoomNetwork::StartUp(const ServerSettingsAsset& settings)
{
    LayerState& s = State();
    // A second StartUp changes nothing, not even the settings; Shutdown has to come first.
    if (s.peer)
        return;
    s.config.Settings = settings;
    s.peer = std::make_unique<RoomNetworkPeer>(s.config, std::string(), static_cast<Realtime::TransportProtocol>(settings.Transport));
    s.peer->SetFastResendLimit(2);
    s.peer->ResendAllowance = 7;
    RegisterRoomValueTypes();
    // The tick must stand still while its peer pointer is written, and Start comes last so that
    // the thread sees the finished peer.
    s.tick->Stop();
    s.tick->peer = s.peer.get();
    s.tick->Start();
}

// Undoes StartUp from the outside in: first the tick, then the connection, the peer, and last the
// configuration the peer was built with. Without a peer it only restores the defaults.
void RoomNetwork::Shutdown()
{
    LayerState& s = State();
    // The tick lets go of the peer before it goes.
    ResetTick(*s.tick);
    // The qualified name calls the facade's own disconnect, whatever RoomNetworkPeer overrides.
    if (s.peer && s.peer->GetPeerState() != PeerConnectionState::Offline)
        s.peer->Realtime::PeerFacade::Disconnect();
    s.peer.reset();
    s.config = RoomNetworkConfig();
    s.sendIntervalMs = 50;
    s.serializeIntervalMs = 100;
    s.messageQueueEnabled = true;
    s.offlineRoom.reset();
    s.nextSendAt = 0;
}

RoomNetwork::Session* RoomNetwork::CreateSession()
{
    // The caller owns the session and ends it with DestroySession. It isn't in use until
    // UseSession selects it.
    return new Session();
}

void RoomNetwork::DestroySession(Session* session)
{
    if (!session)
        return;
    // Shutdown works on the session in use, so this one is selected for the moment.
    Session* previous = UseSession(session);
    Shutdown();
    // Goes back to the earlier session before the delete. If the destroyed session was itself in
    // use, null selects the process's own, so g_Current never keeps the deleted pointer.
    UseSession(previous == session ? nullptr : previous);
    delete session;
}

// Answers the session used before, or null for the process's own, so a caller can put it back
// afterwards.
RoomNetwork::Session* RoomNetwork::UseSession(Session* session)
{
    Session* previous = g_Current;
    g_Current = session;
    // The room and player objects answer to the peer of the session in use.
    SetCurrentRoomHost(State().peer.get());
    return previous;
}

RoomNetworkPeer* RoomNetwork::Peer() { return State().peer.get(); }
RoomNetworkConfig& RoomNetwork::Config() { return State().config; }

std::shared_ptr<AuthenticationData> RoomNetwork::Authentication()
{
    RoomNetworkPeer* peer = Peer();
    return peer != nullptr ? peer->credentials : nullptr;
}

void RoomNetwork::SetAuthentication(std::shared_ptr<AuthenticationData> credentials)
{
    // Without a peer there is nowhere to keep the credentials and they are dropped, so StartUp
    // comes first.
    if (RoomNetworkPeer* peer = Peer())
        peer->credentials = std::move(credentials);
}

// Whole milliseconds make the answer approximate: 60 sends a second are stored as 16 ms and read
// back as 62.
int32_t RoomNetwork::SendsPerSecond() { return 1000 / State().sendIntervalMs; }

void RoomNetwork::SetSendsPerSecond(int32_t value)
{
    // Above 1000 the interval would round down to 0, and SendsPerSecond would then divide by it.
    if (value < 1 || value > 1000)
    {
        LogError("sends per second must lie in 1..1000");
        return;
    }
    State().sendIntervalMs = 1000 / value;
    // Serializing more often than sending is not allowed, so the serialization rate follows
    // downwards: 5 sends pull the default 10 serializations down to 5.
    if (value < SerializationsPerSecond())
        SetSerializationsPerSecond(value);
}

int32_t RoomNetwork::SerializationsPerSecond() { return 1000 / State().serializeIntervalMs; }

void RoomNetwork::SetSerializationsPerSecond(int32_t value)
{
    if (value > SendsPerSecond())
    {
        LogError("serializations per second can't exceed the sends per second");
        // Too high a rate is logged and lowered instead of refused: 30 against the default 20
        // sends becomes 20, an interval of 50 ms.
        value = SendsPerSecond();
    }
    // Zero and negative rates become one a second, which also keeps the division below valid.
    if (value < 1)
        value = 1;
    State().serializeIntervalMs = 1000 / value;
}

bool RoomNetwork::MessageQueueEnabled() { return State().messageQueueEnabled; }

// The switch is held in three places that must agree: the session for Update, the peer's AcksOnly,
// and the tick's atomic copy. Without a peer the flags are still kept.
void RoomNetwork::SetMessageQueueEnabled(bool value)
{
    LayerState& s = State();
    // Brings the tick back if it was stopped; on a running one Start returns at once.
    if (value && s.peer)
        s.tick->Start();
    if (s.peer)
        s.peer->AcksOnly = !value;
    s.messageQueueEnabled = value;
    s.tick->messageQueueEnabled = value;
}

void RoomNetworkService::OnApplicationPause(bool paused)
{
    AcknowledgementTick& tick = *State().tick;
    if (tick.backgroundDisconnectSeconds <= 0.1f)
        return;
    // Only stamps the time; the tick's thread measures the pause and does the drop. Coming back in
    // time writes -1 and cancels it.
    tick.pausedSinceMs = paused ? SteadyMs() : -1;
}

// Stays true after a background drop, also through later connects, until Shutdown resets the tick.
bool RoomNetwork::DroppedInBackground() { return State().tick->droppedInBackground; }

void RoomNetworkService::OnApplicationQuit()
{
    // Raised before the drop, so that code running during it can already see the quit.
    AppQuitting = true;
    State().tick->Stop();
    RoomNetwork::DropConnection();
}

// Entering is refused while connected; leaving always goes through, since HasConnection also
// answers true offline. Setting the present mode again does nothing and raises no callback.
void RoomNetwork::SetOffline(bool value)
{
    LayerState& s = State();
    if (value == s.config.Offline)
        return;
    if (value && HasConnection())
    {
        LogError("offline mode can't start while connected");
        return;
    }
    // HasConnection is still false during a first connect or at the name server, so the peer may
    // have a link open here that has to be closed.
    if (s.peer && s.peer->GetPeerState() != PeerConnectionState::Offline)
        s.peer->Disconnect();
    // Both flags change before the callback below, so its handlers already find the new mode.
    s.config.Offline = value;
    s.tick->offline = value;
    if (!s.peer)
        return;
    if (value)
    {
        s.peer->ChangeLocalActorNumber(-1);
        // Offline mode poses as a ready master server, so game code that waits for this callback
        // before making a room works unchanged.
        s.peer->RaiseCallback(NetworkCallback::OnMasterServerReady, {});
    }
    else
    {
        s.offlineRoom.reset();
        s.peer->ChangeLocalActorNumber(-1);
    }
}

bool RoomNetwork::CleanUpOnLeave() { return RoomLayer::CleanUpOnLeave(); }

void RoomNetwork::SetCleanUpOnLeave(bool value)
{
    // The flag is one for the whole process, not one for each session.
    if (ActiveRoom())
    {
        LogError("the clean-up setting can't change inside a room");
        return;
    }
    RoomLayer::SetCleanUpOnLeave(value);
}

// Also passes in offline mode, because HasConnection counts that as connected; callers that need a
// real link test Offline themselves.
bool RoomNetwork::RequireConnection()
{
    if (HasConnection())
        return true;
    LogError("this needs a connection");
    return false;
}

int32_t RoomNetwork::SendIntervalMs() { return State().sendIntervalMs; }
int32_t RoomNetwork::SerializeIntervalMs() { return State().serializeIntervalMs; }
float RoomNetwork::BackgroundDisconnectSeconds() { return State().tick->backgroundDisconnectSeconds; }
void RoomNetwork::SetBackgroundDisconnectSeconds(float seconds) { State().tick->backgroundDisconnectSeconds = seconds; }

// For accessors that have no sensible answer without a peer: they throw instead of returning a
// made-up value.
RoomNetworkPeer& RoomNetwork::RequirePeer()
{
    RoomNetworkPeer* peer = Peer();
    if (!peer)
        throw std::logic_error("the rooms layer has not started");
    return *peer;
}

bool RoomNetwork::CountersEnabled() { return RequirePeer().CountersEnabled(); }
void RoomNetwork::SetCountersEnabled(bool value) { RequirePeer().SetCountersEnabled(value); }
bool RoomNetwork::DatagramChecksum() { return RequirePeer().DatagramChecksum(); }

void RoomNetwork::SetDatagramChecksum(bool value)
{
    RoomNetworkPeer& peer = RequirePeer();
    // ConnectPending is asked as well because HasConnection answers false throughout a first
    // connect.
    if (HasConnection() || ConnectPending())
    {
        LogInfo(std::string("the datagram checksum stays ") + (peer.DatagramChecksum() ? "on" : "off") + " while connected");
        return;
    }
    peer.SetDatagramChecksum(value);
}

int32_t RoomNetwork::ResendAllowance() { return RequirePeer().ResendAllowance; }
// Values outside 3..10 are pulled in silently: 1 becomes 3 and 20 becomes 10.
void RoomNetwork::SetResendAllowance(int32_t value) { RequirePeer().ResendAllowance = std::clamp(value, 3, 10); }
int32_t RoomNetwork::FastResendLimit() { return RequirePeer().FastResendLimit(); }
// The clamp runs before the narrowing cast; otherwise -1 would turn into 255 instead of 0.
void RoomNetwork::SetFastResendLimit(int32_t value) { RequirePeer().SetFastResendLimit(static_cast<uint8_t>(std::clamp(value, 0, 3))); }
int32_t RoomNetwork::UnreliableBacklogLimit() { return RequirePeer().UnreliableBacklogLimit; }
void RoomNetwork::SetUnreliableBacklogLimit(int32_t value) { RequirePeer().UnreliableBacklogLimit = value; }
int32_t RoomNetwork::DroppedDatagramCount() { return RequirePeer().DroppedDatagramCount(); }
int32_t RoomNetwork::ResentReliableCount() { return RequirePeer().ResentReliableCount(); }
void RoomNetwork::ResetTrafficCounters() { RequirePeer().ResetCounters(); }

std::string RoomNetwork::TrafficSummary()
{
    RoomNetworkPeer* peer = Peer();
    if (!peer || Offline())
        return kNoTrafficSummary;
    return peer->StatsSummaryText(false);
}

int32_t RoomNetwork::RoundTripMs() { return RequirePeer().SmoothedRtt(); }

void RoomNetwork::FetchServerTime()
{
    if (RoomNetworkPeer* peer = Peer())
        peer->RequestServerTime();
}

void RoomNetwork::FlushOutgoing()
{
    if (!RequireConnection())
        return;
    // Sends until SendOutgoing answers false, all within this call, instead of waiting for the
    // send interval in Update.
    while (Peer()->SendOutgoing())
    {
    }
}

// True means refuse, with the reason already logged. After a false the peer is known to exist, so
// the connect methods use it without another check.
bool RoomNetwork::RefuseWhileConnected(const char* what)
{
    RoomNetworkPeer* peer = Peer();
    if (!peer)
    {
        LogError(std::string(what) + ": the rooms layer has not started");
        return true;
    }
    if (peer->GetPeerState() != PeerConnectionState::Offline)
    {
        LogWarning(std::string(what) + " while the connection is in state " + std::to_string(int(peer->GetPeerState())));
        return true;
    }
    return false;
}

void RoomNetwork::SelectTransport(Realtime::TransportProtocol protocol)
{
    if (RoomNetworkPeer* peer = Peer())
        peer->Transport = protocol;
}

// Connects as the settings asset says: offline, to the game's own server, to the best region or to
// the home region. The result tells whether the attempt was started; reaching the server is
// reported later through callbacks.
bool RoomNetwork::ConnectFromSettings(const std::string& version)
{
    if (RefuseWhileConnected("ConnectFromSettings"))
        return false;
    LayerState& s = State();
    ServerSettingsAsset& settings = s.config.Settings;
    if (settings.Hosting == HostingChoice::Unset)
    {
        LogError("the server settings choose no hosting");
        return false;
    }
    // The asset's log levels apply only where the current level still has its lowest value, 0 here
    // and Errors below, so a level chosen in code stays.
    if (s.config.LogDetail == 0)
        s.config.LogDetail = settings.LayerLogLevel;
    if (s.peer->DebugThreshold == Realtime::PeerDebugLevel::Errors)
        s.peer->DebugThreshold = static_cast<Realtime::PeerDebugLevel>(settings.ClientLogLevel);
    SelectTransport(static_cast<Realtime::TransportProtocol>(settings.Transport));
    s.peer->SetApplication(settings.ApplicationId, version);
    // Handled before the pending flag is set, since no connect follows that would clear it.
    if (settings.Hosting == HostingChoice::OfflineOnly)
    {
        SetOffline(true);
        return true;
    }
    if (s.config.Offline)
        LogWarning("offline mode ends for the connection");
    SetOffline(false);
    SetMessageQueueEnabled(true);
    // Until this is cleared HasConnection answers false and ConnectPending true, whatever the
    // peer's state.
    s.peer->firstConnectPending = true;
    if (settings.Hosting == HostingChoice::OwnServer)
    {
        s.peer->viaNameServer = false;
        // Port 0 means the host text is used as it stands; host "srv" with port 7000 gives
        // "srv:7000".
        s.peer->masterAddress = settings.MasterPort != 0 ? settings.ServerHost + ":" + std::to_string(settings.MasterPort) : settings.ServerHost;
        return s.peer->Connect(s.peer->masterAddress, ServerRole::Master);
    }
    // The name server start is given no region, while the other hosting choice names its home
    // region.
    if (settings.Hosting == HostingChoice::FastestRegion)
        return s.peer->StartAtNameServer();
    return s.peer->StartForRegion(settings.HomeRegion);
}

// Takes address and application id from the caller instead of the settings, and ends offline mode
// or a switched-off message queue with a warning.
bool RoomNetwork::ConnectToOwnMaster(const std::string& address, int32_t port, const std::string& appId, const std::string& version)
{
    if (RefuseWhileConnected("ConnectToOwnMaster"))
        return false;
    LayerState& s = State();
    if (s.config.Offline)
    {
        LogWarning("offline mode ends for the connection");
        SetOffline(false);
    }
    if (!s.messageQueueEnabled)
    {
        LogWarning("the message queue is switched on for the connection");
        SetMessageQueueEnabled(true);
    }
    s.peer->SetApplication(appId, version);
    s.peer->viaNameServer = false;
    s.peer->firstConnectPending = true;
    // Kept on the peer as well, because ConnectAgainToMaster later reads the address from there.
    s.peer->masterAddress = port != 0 ? address + ":" + std::to_string(port) : address;
    return s.peer->Connect(s.peer->masterAddress, ServerRole::Master);
}

bool RoomNetwork::ConnectInRegion(RegionCode region, const std::string& version)
{
    if (RefuseWhileConnected("ConnectInRegion"))
        return false;
    LayerState& s = State();
    // Settings that allow only offline play win over the requested region: ConnectFromSettings
    // then switches offline mode on.
    if (s.config.Settings.Hosting == HostingChoice::OfflineOnly)
        return ConnectFromSettings(version);
    // Refuses the empty code as well as a code that has no region flag.
    if (region == RegionCode::none || CloudRegion::FlagOfCode(region) == RegionFlag::none)
    {
        // Nothing was started: no connect may look pending.
        LogError("no region to connect to");
        s.peer->firstConnectPending = false;
        return false;
    }
    s.peer->firstConnectPending = true;
    s.peer->SetApplication(s.config.Settings.ApplicationId, version);
    LogInfo(std::string("connecting in region ") + CloudRegion::CodeName(region));
    return s.peer->StartForRegion(region);
}

bool RoomNetwork::ConnectToBestRegion(const std::string& version)
{
    if (RefuseWhileConnected("ConnectToBestRegion"))
        return false;
    LayerState& s = State();
    if (s.config.Settings.Hosting == HostingChoice::OfflineOnly)
        return ConnectFromSettings(version);
    s.peer->firstConnectPending = true;
    s.peer->SetApplication(s.config.Settings.ApplicationId, version);
    return s.peer->StartAtNameServer();
}

// Goes back to the master address remembered from an earlier connection; without one there is
// nothing to return to.
bool RoomNetwork::ConnectAgainToMaster()
{
    RoomNetworkPeer* peer = Peer();
    if (!peer || peer->masterAddress.empty())
    {
        LogWarning("no master server to return to");
        return false;
    }
    if (RefuseWhileConnected("ConnectAgainToMaster"))
        return false;
    if (Offline())
    {
        LogWarning("offline mode ends for the connection");
        SetOffline(false);
    }
    if (!MessageQueueEnabled())
        SetMessageQueueEnabled(true);
    peer->viaNameServer = false;
    // This isn't a first connect: with the flag off, HasConnection goes by the peer's state alone.
    peer->firstConnectPending = false;
    return peer->ReturnToMaster();
}

bool RoomNetwork::ReconnectAndReturnToRoom()
{
    if (RefuseWhileConnected("ReconnectAndReturnToRoom"))
        return false;
    RoomNetworkPeer* peer = Peer();
    if (Offline())
    {
        LogWarning("offline mode ends for the connection");
        SetOffline(false);
    }
    // The way back needs both the game server's address and the entry request kept from the last
    // room.
    if (peer->gameAddress.empty() || !peer->pendingEntry)
    {
        LogWarning("no room to return to");
        return false;
    }
    if (!MessageQueueEnabled())
        SetMessageQueueEnabled(true);
    peer->viaNameServer = false;
    peer->firstConnectPending = false;
    return peer->ReconnectAndReturnToRoom();
}

void RoomNetwork::DropConnection()
{
    LayerState& s = State();
    if (s.config.Offline)
    {
        // Leaving offline mode comes first, so the peer handles the status below as an ordinary
        // disconnect and not as an offline one.
        SetOffline(false);
        s.offlineRoom.reset();
        if (s.peer)
        {
            // There is no real link to close, so the closing state and the Disconnected status are
            // fed to the peer by hand.
            s.peer->SetState(NetworkClientState::ClosingConnection);
            s.peer->StatusReported(Realtime::PeerStatus::Disconnected);
        }
        return;
    }
    if (s.peer)
        s.peer->Disconnect();
}

// Broad on purpose of its callers: offline counts as connected, and so do the moves between master
// and game server. IsReadyForOperations is the stricter test.
bool RoomNetwork::HasConnection()
{
    if (Offline())
        return true;
    RoomNetworkPeer* peer = Peer();
    if (!peer || peer->firstConnectPending)
        return false;
    switch (peer->state)
    {
        case NetworkClientState::Idle:
        case NetworkClientState::ClosingConnection:
        case NetworkClientState::NoPeer:
        case NetworkClientState::NameServerConnecting: return false;
        default: return true;
    }
}

bool RoomNetwork::ConnectPending()
{
    RoomNetworkPeer* peer = Peer();
    if (!peer)
        throw std::logic_error("the rooms layer has not started");
    return peer->firstConnectPending && !Offline();
}

// Also excludes the states in transit: in MasterServerConnecting HasConnection is true, but a
// request can't be sent yet.
bool RoomNetwork::IsReadyForOperations()
{
    if (!HasConnection())
        return false;
    if (Offline())
        return true;
    // The peer can't be null here, as HasConnection answers false online without one.
    switch (Peer()->state)
    {
        case NetworkClientState::Idle:
        case NetworkClientState::GameServerConnecting:
        case NetworkClientState::RoomEntering:
        case NetworkClientState::MasterServerConnecting:
        case NetworkClientState::ClosingConnection:
        case NetworkClientState::NoPeer:
        case NetworkClientState::NameServerConnecting:
        case NetworkClientState::AuthenticationPending: return false;
        default: return true;
    }
}

// Reports the transport's state, not the client's progress towards a room; DetailedState gives
// that.
LinkState RoomNetwork::GetLinkState()
{
    if (Offline())
        return LinkState::Connected;
    RoomNetworkPeer* peer = Peer();
    if (!peer)
        return LinkState::Disconnected;
    switch (peer->GetPeerState())
    {
        case PeerConnectionState::Opening: return LinkState::Connecting;
        case PeerConnectionState::Open: return LinkState::Connected;
        case PeerConnectionState::Closing: return LinkState::Disconnecting;
        case PeerConnectionState::Handshaking: return LinkState::InitialisingApplication;
        default: return LinkState::Disconnected;
    }
}

NetworkClientState RoomNetwork::DetailedState()
{
    // The offline state is derived from whether a room exists, because the peer's own state
    // doesn't track it.
    if (Offline())
        return State().offlineRoom ? NetworkClientState::InRoom : NetworkClientState::MasterServerReady;
    RoomNetworkPeer* peer = Peer();
    return peer ? peer->state : NetworkClientState::NoPeer;
}

ServerRole RoomNetwork::CurrentServer()
{
    RoomNetworkPeer* peer = Peer();
    // Name is also the answer without a peer, so tests for Master fail and ConnectedRegion gives
    // none.
    return peer ? peer->server : ServerRole::Name;
}

std::string RoomNetwork::ActiveServerAddress()
{
    RoomNetworkPeer* peer = Peer();
    return peer ? peer->ServerAddress() : kNotConnectedAddress;
}

RegionCode RoomNetwork::ConnectedRegion()
{
    RoomNetworkPeer* peer = Peer();
    if (!peer || !HasConnection() || CurrentServer() == ServerRole::Name)
        return RegionCode::none;
    return peer->region;
}

// The local client is always master offline; online its actor number is compared with the room's
// master.
bool RoomNetwork::LocalIsMaster()
{
    if (Offline())
        return true;
    RoomNetworkPeer* peer = Peer();
    return peer && peer->MasterActorNumber() == peer->ownPlayer->ActorId();
}

bool RoomNetwork::IsGuestInRoom() { return !LocalIsMaster() && ActiveRoom(); }

int32_t RoomNetwork::ServerClockMs()
{
    if (Offline())
        return Realtime::TickCount();
    RoomNetworkPeer* peer = Peer();
    return peer ? peer->ServerTime() : 0;
}

// The clock is a signed 32-bit count that turns negative after it wraps; read as unsigned it goes
// on rising, so -1000 gives 4294966.296 seconds.
double RoomNetwork::ServerTimeSeconds() { return static_cast<uint32_t>(ServerClockMs()) / 1000.0; }

PlayerRef RoomNetwork::OwnPlayer()
{
    RoomNetworkPeer* peer = Peer();
    return peer ? peer->ownPlayer : nullptr;
}

PlayerRef RoomNetwork::MasterPlayer()
{
    if (Offline())
        return OwnPlayer();
    RoomNetworkPeer* peer = Peer();
    return peer ? peer->PlayerById(peer->MasterActorNumber()) : nullptr;
}

const std::vector<PlayerRef>& RoomNetwork::AllPlayers()
{
    RoomNetworkPeer* peer = Peer();
    // This refers to the peer's own list, so it must not be held beyond Shutdown.
    return peer ? peer->allPlayers : kNoPlayers;
}

const std::vector<PlayerRef>& RoomNetwork::RemotePlayers()
{
    RoomNetworkPeer* peer = Peer();
    return peer ? peer->otherPlayers : kNoPlayers;
}

std::string RoomNetwork::LocalNickName()
{
    RoomNetworkPeer* peer = Peer();
    if (!peer)
        throw std::logic_error("the rooms layer has not started");
    return peer->OwnName();
}

void RoomNetwork::SetLocalNickName(const std::string& name)
{
    if (RoomNetworkPeer* peer = Peer())
        peer->SetOwnName(name);
}

// The pointer isn't owned by the caller, and null means the client is in no room.
JoinedRoom* RoomNetwork::ActiveRoom()
{
    if (Offline())
        return State().offlineRoom.get();
    RoomNetworkPeer* peer = Peer();
    return peer ? peer->ActiveRoom() : nullptr;
}

std::shared_ptr<JoinedRoom>& RoomNetwork::OfflineRoom() { return State().offlineRoom; }

std::vector<std::shared_ptr<RoomInfo>> RoomNetwork::RoomList()
{
    RoomNetworkPeer* peer = Peer();
    if (!peer || Offline())
        return {};
    return peer->roomListArray;
}

bool RoomNetwork::LobbyEntered() { return RequirePeer().inLobby; }
LobbyRef RoomNetwork::ActiveLobby() { return RequirePeer().lobby; }
void RoomNetwork::SetActiveLobby(const LobbyRef& lobby) { RequirePeer().lobby = lobby; }
std::vector<LobbyStats> RoomNetwork::LobbyFigures() { return RequirePeer().lobbyTallies; }
void RoomNetwork::SetLobbyFigures(const std::vector<LobbyStats>& figures) { RequirePeer().lobbyTallies = figures; }
int32_t RoomNetwork::MasterPlayerTally() { return RequirePeer().masterPlayerTally; }
int32_t RoomNetwork::RoomPlayerTally() { return RequirePeer().roomPlayerTally; }
int32_t RoomNetwork::RoomTally() { return RequirePeer().roomTally; }

int32_t RoomNetwork::FriendsAgeMs()
{
    RoomNetworkPeer* peer = Peer();
    return peer ? peer->FriendAnswerAgeMs() : 0;
}

bool RoomNetwork::EnterLobby(const LobbyRef* lobby)
{
    RoomNetworkPeer* peer = Peer();
    if (!peer || !HasConnection() || CurrentServer() != ServerRole::Master)
        return false;
    // Null selects the default lobby.
    const LobbyRef& chosen = lobby ? *lobby : LobbyRef::DefaultLobby;
    if (!peer->SendEnterLobby(&chosen))
        return false;
    // The lobby is recorded only once the request went out, so a failed send leaves the earlier
    // one in place.
    peer->lobby = chosen;
    return true;
}

bool RoomNetwork::ExitLobby()
{
    RoomNetworkPeer* peer = Peer();
    if (!peer || !HasConnection() || CurrentServer() != ServerRole::Master)
        return false;
    return peer->SendExitLobby();
}

// The room methods below deal with offline mode before asking this, so it guards the online path:
// a client on the master server that is past its transit states.
bool RoomNetwork::RoomOperationsAllowed()
{
    if (!Peer() || CurrentServer() != ServerRole::Master || !IsReadyForOperations())
    {
        LogError(std::string("room operations need the master server (state ") + NetworkClientStateName(DetailedState()) + ")");
        return false;
    }
    return true;
}

const LobbyRef* RoomNetwork::LobbyOrActive(const LobbyRef* lobby)
{
    if (lobby)
        return lobby;
    RoomNetworkPeer* peer = Peer();
    // Without a lobby of its own a request goes to the lobby this client is in.
    return peer && peer->inLobby ? &peer->lobby : &LobbyRef::DefaultLobby;
}

// True means refuse. Offline mode holds one room at a time, and ExitRoom has to end it before
// another is made.
bool RoomNetwork::RefuseSecondOfflineRoom()
{
    if (!State().offlineRoom)
        return false;
    LogError("an offline room exists already");
    return true;
}

void RoomNetwork::EnterOfflineRoom(const std::optional<std::string>& name, const RoomCreationOptions* options, bool created)
{
    LayerState& s = State();
    // The room is stored before the status and callbacks go out, so handlers that ask for
    // ActiveRoom find it.
    s.offlineRoom = std::make_shared<JoinedRoom>(name, options);
    s.offlineRoom->IsLocalClientInside = true;
    // The local player takes actor number 1, the same number that is made master client below.
    s.peer->ChangeLocalActorNumber(1);
    // Plays the arrival at a game server for the peer, as no transport will report one.
    s.peer->SetState(NetworkClientState::GameServerConnecting);
    s.peer->StatusReported(Realtime::PeerStatus::Connected);
    s.offlineRoom->SetMasterClientId(1);
    // Creation is reported before entry, and only when the caller asked for a room to be made.
    if (created)
        s.peer->RaiseCallback(NetworkCallback::OnRoomCreated, {});
    s.peer->RaiseCallback(NetworkCallback::OnRoomEntered, {});
}

bool RoomNetwork::MakeRoom(const std::optional<std::string>& name, const RoomCreationOptions* options, const LobbyRef* lobby,
    const std::optional<TextList>& expectedUsers)
{
    if (Offline())
    {
        if (RefuseSecondOfflineRoom())
            return false;
        EnterOfflineRoom(name, options, true);
        return true;
    }
    if (!RoomOperationsAllowed())
        return false;
    RoomEntryRequest request;
    request.RoomName = name;
    request.Options = options;
    request.Lobby = LobbyOrActive(lobby);
    request.ExpectedUsers = expectedUsers;
    return Peer()->RequestCreate(request);
}

bool RoomNetwork::EnterRoom(const std::string& name, const std::optional<TextList>& expectedUsers)
{
    return EnterNamedRoom(name, nullptr, nullptr, false, expectedUsers);
}

bool RoomNetwork::EnterOrMakeRoom(const std::string& name, const RoomCreationOptions* options, const LobbyRef* lobby,
    const std::optional<TextList>& expectedUsers)
{
    return EnterNamedRoom(name, options, lobby, true, expectedUsers);
}

// Shared by EnterRoom and EnterOrMakeRoom. Offline any name can be entered, as there is no list to
// look it up in; OnRoomCreated is raised too if the room may be made.
bool RoomNetwork::EnterNamedRoom(const std::string& name, const RoomCreationOptions* options, const LobbyRef* lobby,
    bool createIfMissing, const std::optional<TextList>& expectedUsers)
{
    if (name.empty())
    {
        LogError("entering a room needs its name");
        return false;
    }
    if (Offline())
    {
        if (RefuseSecondOfflineRoom())
            return false;
        EnterOfflineRoom(name, createIfMissing ? options : nullptr, createIfMissing);
        return true;
    }
    if (!RoomOperationsAllowed())
        return false;
    RoomEntryRequest request;
    request.RoomName = name;
    if (createIfMissing)
    {
        // Made when missing: it takes the options and a lobby as a creation does.
        request.Options = options;
        request.Lobby = LobbyOrActive(lobby);
        request.CreateIfMissing = true;
    }
    request.ExpectedUsers = expectedUsers;
    return Peer()->RequestJoin(request);
}

bool RoomNetwork::EnterAnyRoom(const Realtime::KeyValueTable* expectedProperties, uint8_t expectedMaxPlayers, uint8_t matchmakingMode,
    const LobbyRef* lobby, const std::optional<std::string>& lobbyFilter, const std::optional<TextList>& expectedUsers)
{
    if (Offline())
    {
        if (RefuseSecondOfflineRoom())
            return false;
        // Offline there is nothing to match against, so the filters are ignored and a room with a
        // fixed name is entered.
        EnterOfflineRoom(std::string("offline room"), nullptr, false);
        return true;
    }
    if (!RoomOperationsAllowed())
        return false;
    RandomJoinRequest request;
    request.ExpectedCustomProperties = expectedProperties;
    request.ExpectedMaxPlayers = expectedMaxPlayers;
    request.MatchFillRule = matchmakingMode;
    request.Lobby = LobbyOrActive(lobby);
    request.LobbyFilter = lobbyFilter;
    request.ExpectedUsers = expectedUsers;
    return Peer()->RequestRandomJoin(request);
}

// For a client already on the master server; ReconnectAndReturnToRoom is the one that starts
// without a connection. The Rejoin flag sets the request apart from an ordinary join.
bool RoomNetwork::ReturnToRoom(const std::string& name)
{
    if (Offline())
    {
        LogError("there is no room to return to while offline");
        return false;
    }
    if (!RoomOperationsAllowed())
        return false;
    if (name.empty())
    {
        LogError("returning to a room needs its name");
        return false;
    }
    RoomEntryRequest request;
    request.RoomName = name;
    request.Rejoin = true;
    return Peer()->RequestJoin(request);
}

bool RoomNetwork::QueryRoomList(const LobbyRef* lobby, const std::optional<std::string>& lobbyFilter)
{
    // The lobby goes on as given: a null isn't replaced by the active lobby as it is for room
    // requests.
    return RequirePeer().SendRoomListQuery(lobby, lobbyFilter);
}

bool RoomNetwork::ExitRoom(bool becomeInactive)
{
    LayerState& s = State();
    if (Offline())
    {
        // The room is dropped before the callback, so its handlers see the client outside and may
        // make a new one at once.
        s.offlineRoom.reset();
        s.peer->RaiseCallback(NetworkCallback::OnRoomExited, {});
        return true;
    }
    RoomNetworkPeer* peer = Peer();
    if (!peer)
        return false;
    JoinedRoom* room = ActiveRoom();
    // A missing room only draws a warning and the leave request is still sent. With a room,
    // becomeInactive holds only if Setting246() isn't 0.
    if (!room)
        LogWarning(std::string("leaving a room in state ") + NetworkClientStateName(DetailedState()));
    else if (becomeInactive && room->Setting246() == 0)
        becomeInactive = false;
    return peer->SendLeaveRoom(becomeInactive);
}

// Null asks for clearing: each present key is set to an empty value, which goes the same way as an
// ordinary change.
void RoomNetwork::SetLocalPlayerProperties(const Realtime::KeyValueTable* properties)
{
    PlayerRef own = OwnPlayer();
    if (!own)
        return;
    // Declared outside the block because properties may point to it until the calls at the end.
    Realtime::KeyValueTable clearAll;
    if (!properties)
    {
        for (const auto& entry : *own->CustomProperties)
        {
            // Thrown while the table is still being built, so nothing has been changed or sent.
            if (entry.first.Kind() != Realtime::ValueKind::Text)
                throw PropertyTypeError("a custom property key that is not a text");
            clearAll.SetItem(entry.first, Value());
        }
        properties = &clearAll;
    }
    // Inside a room the update goes through the player object; outside there is nobody to tell and
    // only the cache changes.
    if (ActiveRoom())
        own->UpdateCustomProperties(properties, nullptr, false);
    else
        own->CacheProperties(properties);
}

void RoomNetwork::RemoveLocalPlayerProperties(const std::vector<Value>* keys)
{
    PlayerRef own = OwnPlayer();
    if (!own)
        return;
    if (!keys || keys->empty() || !own->CustomProperties)
    {
        // A null or empty key list removes everything. A fresh table replaces the old one, so
        // other holders of the shared pointer keep the old contents.
        own->CustomProperties = std::make_shared<Realtime::KeyValueTable>();
        return;
    }
    for (const Value& key : *keys)
        own->CustomProperties->Remove(key);
}

bool RoomNetwork::RaiseRoomEvent(uint8_t eventCode, const Value& content, bool reliable, const EventSendOptions* options)
{
    // Codes from 200 up are refused for game events: 199 passes, 200 doesn't.
    if (eventCode > 199 || !IsRoomJoined())
    {
        LogWarning("event " + std::to_string(eventCode) + " is not raised: a game event below 200, inside a room");
        return false;
    }
    return Peer()->RequestRaiseEvent(eventCode, content, reliable, options);
}

bool RoomNetwork::HandOverMasterClient(const PlayerRef& player)
{
    if (!player)
        throw std::invalid_argument("HandOverMasterClient: no player");
    // RequireConnection lets offline mode through, so that is excluded separately; offline has no
    // other player to hand over to.
    if (!IsRoomJoined() || !RequireConnection() || Offline())
    {
        if (LogDetail() == 1)
            LogInfo("the master client can be handed over only inside a room");
        return false;
    }
    RoomNetworkPeer* peer = Peer();
    JoinedRoom* room = ActiveRoom();
    if (room && room->MasterFromServer)
    {
        // The request names the new master and the one it expects to replace: from actor 1 to
        // actor 3 the change holds 3 and the expected table 1.
        Realtime::KeyValueTable change, expected;
        change.SetItem(Value(RoomKey::MasterClientId), Value(player->ActorId()));
        expected.SetItem(Value(RoomKey::MasterClientId), Value(peer->MasterActorNumber()));
        // Names the base class's operation directly, past the room-property method that the peer
        // offers as RoomHost.
        return peer->RoomOperationsPeer::SendRoomProperties(&change, &expected, false);
    }
    // Without a server-kept master only the present master client may pass the role on.
    if (!LocalIsMaster())
        return false;
    return peer->AssignMasterClient(player->ActorId(), true);
}

bool RoomNetwork::KickPlayer(const PlayerRef& player)
{
    if (!player)
        throw std::invalid_argument("KickPlayer: no player");
    if (!RequireConnection())
        return false;
    PlayerRef own = OwnPlayer();
    if (!own || !own->IsMasterClient())
    {
        LogError("only the master client can kick a player");
        return false;
    }
    // The kick is a reliable event addressed to that one actor. It goes straight to the peer, so
    // RaiseRoomEvent's limit on game codes doesn't apply.
    EventSendOptions options;
    options.TargetActorNumbers = std::vector<int32_t>{player->ActorId()};
    return Peer()->RequestRaiseEvent(RoomEventCode::KickRequest, Value(), true, &options);
}

bool RoomNetwork::LookUpFriends(const TextList& userIds)
{
    RoomNetworkPeer* peer = Peer();
    if (Offline() || !peer)
        return false;
    return peer->RequestFriends(userIds);
}

bool RoomNetwork::CallWebHook(const std::string& path, const Realtime::Value& parameters)
{
    RoomNetworkPeer* peer = Peer();
    return peer && peer->SendWebCall(path, parameters);
}

// One frame of the layer, in a fixed order: region pings, deferred connects, incoming messages,
// serialization, sending. The first two run even while the client is idle or the queue is off.
void RoomNetwork::Update()
{
    LayerState& s = State();
    if (!s.peer)
    {
        LogError("the rooms layer has no peer");
        return;
    }
    s.peer->StepRegionPings();
    // A disconnect a failure asked for runs even once the client reads as idle.
    s.peer->RunDeferredConnect();
    const NetworkClientState state = DetailedState();
    if (state == NetworkClientState::Idle || state == NetworkClientState::NoPeer || Offline() || !s.messageQueueEnabled)
        return;
    // The flag is read again before each message, because a handler may switch the queue off; the
    // remaining messages then wait for a later frame.
    while (s.messageQueueEnabled && s.peer->DispatchIncoming())
        s.peer->RunDeferredConnect();
    s.peer->RunDeferredConnect();
    const int32_t now = static_cast<int32_t>(RealTimeSinceStartup() * 1000);
    // Due when now has passed the stored time: with a 100 ms interval, a pass at 1000 is followed
    // by one in the first frame after 1100.
    if (s.messageQueueEnabled && now > s.nextSerializeAt && s.config.Objects)
    {
        // A serialisation pass is always followed by a send pass in the same frame.
        s.config.Objects->SendViewUpdates();
        s.nextSerializeAt = now + s.serializeIntervalMs;
        // Zero makes the send test below succeed whatever is left of the send interval.
        s.nextSendAt = 0;
    }
    if (now > s.nextSendAt)
    {
        while (s.messageQueueEnabled && s.peer->SendOutgoing())
        {
        }
        // Counted from this frame and not from the missed due time, so a long stall isn't followed
        // by a burst of catch-up passes.
        s.nextSendAt = now + s.sendIntervalMs;
    }
}
}
