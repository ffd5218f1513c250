/*
 * Finds games on a local network by broadcast: one side announces a text at an interval, the other
 * listens and records the latest announcement of each sender. Prepare builds the buffer, topology
 * and encoded text that the two start methods work with, and Stop drops the buffer and the found
 * games, so listening again needs another Prepare. Both modes share one transport host id, where
 * -1 means no host, so an instance runs one mode at a time. While listening, Update drains the
 * host's events into the table, from which JoinDiscoveredGame reads a server address and port for
 * the current manager. OnGUI drives the same methods from buttons.
 */
#include "ScriptAPI/NetworkingModule/NetworkDiscovery.h"

#include <charconv>
#include <string>
#include <vector>

#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/IMGUIModule/GUIUtility.h"
#include "ScriptAPI/NetworkingModule/NetworkLog.h"
#include "ScriptAPI/NetworkingModule/NetworkManager.h"
#include "ScriptAPI/NetworkingModule/NetworkTransportInterface.h"
#include "ScriptAPI/VNETModule/NetworkTransport.h"
#include "ScriptAPI/VNETModule/TransportConfiguration.h"

namespace SedgeEngine::Networking
{
namespace
{
System::String* Str(const std::string& text) { return sr::NewStringFromUtf8(text.data(), text.size()); }
// Null becomes an empty string, so callers can concatenate without testing first.
std::string Text(System::String* text) { return text != nullptr ? sr::ToUtf8(text) : std::string(); }

constexpr int32_t kWebPlatform = 17;
constexpr float kWidth = 200;
constexpr float kHeight = 20;

std::vector<std::string> SplitAtColons(const std::string& text)
{
    // Starts with one empty part, so the count is the number of colons plus one: "a::b" gives "a",
    // "" and "b", and an empty text gives one empty part.
    std::vector<std::string> parts(1);
    for (char c : text)
        if (c == ':')
            parts.emplace_back();
        else
            parts.back() += c;
    return parts;
}
}

// Sets the text only; its bytes are made by set_announcement or Prepare.
NetworkDiscovery::NetworkDiscovery() { m_Announcement = sr::Str("Sedge game on the local network"); }

void NetworkDiscovery::set_announcement(System::String* value)
{
    m_Announcement = value;
    // The bytes are what StartAnnouncing hands to the transport, so they are rebuilt together with
    // the text.
    m_AnnouncementBytes = TextToBytes(value);
    if (m_AnnounceManagerAddress)
        LogNetworkWarning("Changing the announcement while the manager's address is announced can keep clients from finding the server");
}

sr::Array<uint8_t>* NetworkDiscovery::TextToBytes(System::String* text)
{
    const int32_t length = text != nullptr ? text->get_Length() : 0;
    // Two bytes for each UTF-16 code unit, low byte first whatever the machine's byte order: "A"
    // (0x0041) becomes 41 00. A null text gives an empty array.
    auto* bytes = sr::Array<uint8_t>::New(length * 2);
    for (int32_t i = 0; i < length; ++i)
    {
        const char16_t unit = text->get_Chars(i);
        (*bytes)[2 * i] = uint8_t(unit & 0xFF);
        (*bytes)[2 * i + 1] = uint8_t(unit >> 8);
    }
    return bytes;
}

// An odd last byte is a code unit of its own.
System::String* NetworkDiscovery::BytesToText(sr::Array<uint8_t>* bytes)
{
    // Reverses TextToBytes: the bytes 41 00 42 give "AB", the last unit having a high byte of 0.
    // Null bytes give an empty text.
    std::u16string units;
    const int32_t length = bytes != nullptr ? bytes->get_Length() : 0;
    for (int32_t i = 0; i < length; i += 2)
        units += char16_t((*bytes)[i] | (i + 1 < length ? (*bytes)[i + 1] << 8 : 0));
    return sr::NewString(units.data(), int32_t(units.size()));
}

bool NetworkDiscovery::Prepare()
{
    const int32_t characters = m_Announcement != nullptr ? m_Announcement->get_Length() : 0;
    // Each character takes two bytes, and a text that would exactly fill the buffer is refused as
    // well. Nothing has been changed yet when this returns false.
    if (characters * 2 >= kBufferSize)
    {
        LogNetworkError("The announcement takes " + std::to_string(characters * 2) + " bytes; it must stay below " + std::to_string(kBufferSize));
        return false;
    }
    INetworkTransport* transport = NetworkTransportSlot::Current();
    // The transport has to be running before the start methods add a host to it.
    if (!transport->IsStarted())
        transport->Init();
    if (m_AnnounceManagerAddress && NetworkManager::get_currentManager() != nullptr)
    {
        NetworkManager* manager = NetworkManager::get_currentManager();
        // Replaces the announcement with tag, address and port joined by colons, as in
        // "tag:host:7777", the three parts JoinDiscoveredGame expects.
        m_Announcement = Str(std::string(kManagerTag) + ":" + Text(manager->get_serverAddress()) + ":" + std::to_string(manager->get_serverPort()));
        if (LogFilter::InfoEnabled())
            Debug::Log(Str("Announcing " + Text(m_Announcement)));
    }
    // Encoded after the replacement above, so the bytes carry the manager's address when that is
    // what gets announced.
    m_AnnouncementBytes = TextToBytes(m_Announcement);
    m_IncomingBuffer = sr::Array<uint8_t>::New(kBufferSize);
    m_DiscoveredGames = sr::New<Games>();
    // Discovery hosts share this topology: one unreliable channel and room for a single
    // connection.
    auto* config = sr::New<ConnectionConfig>();
    config->AddChannel(QosType::Unreliable);
    m_DiscoveryTopology = sr::New<HostTopology>(config, 1);
    // A mode flag already set before Prepare asks for that mode to start at once. If both are set,
    // announcing takes the host and StartListening refuses with a warning. Prepare returns true
    // even when a start fails.
    if (m_IsAnnouncing)
        StartAnnouncing();
    if (m_IsListening)
        StartListening();
    return true;
}

bool NetworkDiscovery::StartAnnouncing()
{
    // One host id serves both modes, so a running listener blocks announcing too until Stop.
    if (m_DiscoveryHostId != -1 || m_IsRunning)
    {
        LogNetworkWarning("Discovery is already running");
        return false;
    }
    INetworkTransport* transport = NetworkTransportSlot::Current();
    // The host itself is opened on port 0. The discovery port goes to the broadcast call below and
    // is the one StartListening opens its host on.
    m_DiscoveryHostId = transport->AddHost(m_DiscoveryTopology, 0, nullptr);
    if (m_DiscoveryHostId == -1)
    {
        LogNetworkError("Discovery could not open a host to announce from");
        return false;
    }
    NetworkTransport::SetMulticastLock(true);
    uint8_t error = 0;
    const bool started = transport->StartBroadcastDiscovery(m_DiscoveryHostId, m_DiscoveryPort, m_CredentialKey, m_CredentialVersion,
        m_CredentialSubversion, m_AnnouncementBytes, m_AnnouncementBytes->get_Length(), m_AnnounceIntervalMs, sr::Out<uint8_t>(error));
    if (!started)
    {
        // Gives the host back and resets the id; with the id left in place, the guard at the top
        // would refuse every later attempt as already running.
        NetworkTransport::RemoveHost(m_DiscoveryHostId);
        m_DiscoveryHostId = -1;
        LogNetworkError("Discovery could not start announcing (transport error " + std::to_string(error) + ")");
        return false;
    }
    // Set only after the broadcast has started, so a failed attempt does not mark discovery as
    // running.
    m_IsRunning = m_IsAnnouncing = true;
    LogNetworkDebug("Announcing on port " + std::to_string(m_DiscoveryPort));
    // Keeps the object, and with it the announcing, alive across scene loads. StartListening makes
    // no such request.
    Object::DontDestroyOnLoad(get_gameObject());
    return true;
}

bool NetworkDiscovery::StartListening()
{
    if (m_DiscoveryHostId != -1 || m_IsRunning)
    {
        LogNetworkWarning("Discovery is already running");
        return false;
    }
    // The buffer doubles as the sign that Prepare has run; Update needs it to receive into.
    if (m_IncomingBuffer == nullptr)
    {
        LogNetworkError("Discovery is not prepared: call Prepare first");
        return false;
    }
    INetworkTransport* transport = NetworkTransportSlot::Current();
    // Unlike the announcing host, this one opens on the discovery port itself, because that is
    // where the broadcasts are sent.
    m_DiscoveryHostId = transport->AddHost(m_DiscoveryTopology, m_DiscoveryPort, nullptr);
    if (m_DiscoveryHostId == -1)
    {
        LogNetworkError("Discovery could not listen on port " + std::to_string(m_DiscoveryPort));
        return false;
    }
    NetworkTransport::SetMulticastLock(true);
    uint8_t error = 0;
    // Passes the same key, version and subversion fields that StartAnnouncing gives to the
    // broadcast.
    transport->SetBroadcastCredentials(m_DiscoveryHostId, m_CredentialKey, m_CredentialVersion, m_CredentialSubversion, sr::Out<uint8_t>(error));
    m_IsRunning = m_IsListening = true;
    LogNetworkDebug("Listening for games on port " + std::to_string(m_DiscoveryPort));
    return true;
}

void NetworkDiscovery::Stop()
{
    if (m_DiscoveryHostId == -1)
    {
        LogNetworkError("Discovery has no host to stop");
        return;
    }
    if (!m_IsRunning)
    {
        Debug::LogWarning(sr::Str("Discovery is not running"));
        return;
    }
    INetworkTransport* transport = NetworkTransportSlot::Current();
    // The broadcast runs on this host, so it is stopped before the host is removed.
    if (m_IsAnnouncing)
        transport->StopBroadcastDiscovery();
    transport->RemoveHost(m_DiscoveryHostId);
    NetworkTransport::SetMulticastLock(false);
    m_DiscoveryHostId = -1;
    m_IsRunning = m_IsAnnouncing = m_IsListening = false;
    // With the buffer gone, StartListening refuses and OnGUI goes back to its prepare button until
    // Prepare runs again. Callers holding on to the table of games should expect null from here
    // on.
    m_IncomingBuffer = nullptr;
    m_DiscoveredGames = nullptr;
    LogNetworkDebug("Discovery stopped");
}

void NetworkDiscovery::Update()
{
    // An announcing instance never reads its host; only a prepared listener goes on.
    if (m_DiscoveryHostId == -1 || m_IsAnnouncing || m_IncomingBuffer == nullptr)
        return;
    INetworkTransport* transport = NetworkTransportSlot::Current();
    // Handles everything queued in one call and leaves when the transport reports nothing more.
    // Other event types are skipped without ending the loop.
    for (;;)
    {
        int32_t connectionId = 0, channelId = 0, received = 0;
        uint8_t error = 0;
        const NetworkEventType event = transport->ReceiveFromHost(m_DiscoveryHostId, sr::Out<int32_t>(connectionId), sr::Out<int32_t>(channelId),
            m_IncomingBuffer, kBufferSize, sr::Out<int32_t>(received), sr::Out<uint8_t>(error));
        if (event == NetworkEventType::Nothing)
            return;
        if (event != NetworkEventType::BroadcastEvent)
            continue;
        // The event only tells that a broadcast arrived. Its content is fetched here into the same
        // buffer, and the received size is overwritten with that of the content.
        transport->GetBroadcastConnectionMessage(
            m_DiscoveryHostId, m_IncomingBuffer, kBufferSize, sr::Out<int32_t>(received), sr::Out<uint8_t>(error));
        System::String* address = nullptr;
        int32_t port = 0;
        transport->GetBroadcastConnectionInfo(m_DiscoveryHostId, sr::Out<System::String*>(address), sr::Out<int32_t>(port), sr::Out<uint8_t>(error));
        // The address is the key of the table, so a broadcast without one cannot be recorded.
        if (address == nullptr)
            continue;
        // Clamped to 0 through kBufferSize, so the copy below stays inside the buffer whatever
        // size was reported.
        const int32_t size = received < 0 ? 0 : (received > kBufferSize ? kBufferSize : received);
        auto* game = sr::New<DiscoveredGame>();
        game->m_SenderAddress = address;
        // The game gets its own copy, because the next event overwrites the shared buffer.
        game->m_Data = sr::Array<uint8_t>::New(size);
        for (int32_t i = 0; i < size; ++i)
            (*game->m_Data)[i] = (*m_IncomingBuffer)[i];
        if (m_DiscoveredGames == nullptr)
            return;
        // Keyed by sender, so a repeated announcement replaces the earlier one. The callback still
        // runs for every broadcast, not just for the first from a sender.
        m_DiscoveredGames->set_Item(address, game);
        OnGameDiscovered(address, BytesToText(game->m_Data));
    }
}

void NetworkDiscovery::OnDestroy()
{
    INetworkTransport* transport = NetworkTransportSlot::Current();
    // Skips the transport when discovery is not running, where Stop would log an error. The fields
    // keep their values, since the object is going away.
    if (m_IsAnnouncing && m_IsRunning && m_DiscoveryHostId != -1)
    {
        transport->StopBroadcastDiscovery();
        transport->RemoveHost(m_DiscoveryHostId);
    }
    if (m_IsListening && m_IsRunning && m_DiscoveryHostId != -1)
        transport->RemoveHost(m_DiscoveryHostId);
    if (m_IsRunning)
        NetworkTransport::SetMulticastLock(false);
}

// A join text that is not the manager's (wrong parts or a port that is not a
// 32-bit decimal) is ignored with a warning: it came from the network.
void NetworkDiscovery::JoinDiscoveredGame(System::String* senderAddress)
{
    DiscoveredGame* game = nullptr;
    // The manager option must be on here as well, since it decides whether announcements are read
    // as join texts.
    if (!m_AnnounceManagerAddress || m_DiscoveredGames == nullptr || !m_DiscoveredGames->TryGetValue(senderAddress, sr::Out<DiscoveredGame*>(game)))
        return;
    const std::vector<std::string> parts = SplitAtColons(Text(BytesToText(game->m_Data)));
    NetworkManager* manager = NetworkManager::get_currentManager();
    // A manager that already has an active client keeps it; these cases return without logging.
    if (parts.size() != 3 || parts[0] != kManagerTag || manager == nullptr || manager->m_ActiveClient != nullptr)
        return;
    int32_t port = 0;
    const char* end = parts[2].data() + parts[2].size();
    // The whole part must be consumed: "7777" passes, "7777x" stops early at the x, and
    // "99999999999" does not fit 32 bits.
    auto [last, failure] = std::from_chars(parts[2].data(), end, port);
    if (parts[2].empty() || failure != std::errc() || last != end)
    {
        LogNetworkWarning("The game found at " + Text(senderAddress) + " announced a port that is not a number: '" + parts[2] + "'");
        return;
    }
    // Address and port are set before the launch, which is what uses them.
    manager->set_serverAddress(Str(parts[1]));
    manager->set_serverPort(port);
    manager->LaunchClient();
}

void NetworkDiscovery::OnGUI()
{
    if (!m_DrawPanel)
        return;
    const float x = float(m_PanelOffsetX + 10);
    // Places a row at a vertical distance from the panel's offset; all rows share the same left
    // edge and size.
    auto at = [&](int32_t dy) { return Rect{x, float(m_PanelOffsetY + dy), kWidth, kHeight}; };
    if (int32_t(Application::get_platform()) == kWebPlatform)
    {
        GUI::Box(at(40), sr::Str("Discovery is not available here"));
        return;
    }
    if (m_IncomingBuffer == nullptr)
    {
        if (GUI::Button(at(40), sr::Str("Prepare discovery")))
            Prepare();
        return;
    }
    // Listening is tested first, so it is the state shown if both flags are set.
    const char* state = m_IsListening ? "listening" : (m_IsAnnouncing ? "announcing" : "idle");
    GUI::Label(at(40), Str(std::string("Discovery: ") + state));
    if (!m_IsRunning)
    {
        if (GUI::Button(at(64), sr::Str("Start announcing")))
            StartAnnouncing();
        if (GUI::Button(at(88), sr::Str("Start listening")))
            StartListening();
        return;
    }
    if (GUI::Button(at(64), sr::Str("Stop discovery")))
    {
        // Stop clears the state the rows below depend on, so drawing ends here for this call.
        Stop();
        return;
    }
    if (m_DiscoveredGames == nullptr)
        return;
    // The keys are copied first, so no button handler runs while the dictionary is being iterated.
    std::vector<System::String*> addresses;
    for (auto& entry : *m_DiscoveredGames)
        addresses.push_back(entry.get_Key());
    for (size_t k = 0; k < addresses.size(); ++k)
        if (GUI::Button(at(108 + 24 * int32_t(k)), Str("Join game at " + Text(addresses[k]))))
            JoinDiscoveredGame(addresses[k]);
}

void RegisterNetworkDiscovery(sr::Image* image)
{
    const char* ns = "SedgeEngine.Networking";
    sr::DefineClass<DiscoveredGame, System::Object>(image, ns, "DiscoveredGame")
        .Field("m_SenderAddress", &DiscoveredGame::m_SenderAddress)
        .Field("m_Data", &DiscoveredGame::m_Data)
        .Method<&DiscoveredGame::get_senderAddress>("get_senderAddress")
        .Method<&DiscoveredGame::get_data>("get_data");
    using T = NetworkDiscovery;
    // The quoted names are what gets registered, so renaming a C++ member does not change them.
    // OnGameDiscovered is registered as virtual, which makes it the method to override for
    // reacting to found games.
    sr::DefineClass<T, MonoBehaviour>(image, ns, "NetworkDiscovery")
        .Field("m_DiscoveryPort", &T::m_DiscoveryPort)
        .Field("m_CredentialKey", &T::m_CredentialKey)
        .Field("m_CredentialVersion", &T::m_CredentialVersion)
        .Field("m_CredentialSubversion", &T::m_CredentialSubversion)
        .Field("m_AnnounceIntervalMs", &T::m_AnnounceIntervalMs)
        .Field("m_AnnounceManagerAddress", &T::m_AnnounceManagerAddress)
        .Field("m_Announcement", &T::m_Announcement)
        .Field("m_DrawPanel", &T::m_DrawPanel)
        .Field("m_PanelOffsetX", &T::m_PanelOffsetX)
        .Field("m_PanelOffsetY", &T::m_PanelOffsetY)
        .Field("m_DiscoveryHostId", &T::m_DiscoveryHostId, sr::kFieldPrivate)
        .Field("m_IsRunning", &T::m_IsRunning, sr::kFieldPrivate)
        .Field("m_IsAnnouncing", &T::m_IsAnnouncing)
        .Field("m_IsListening", &T::m_IsListening)
        .Field("m_AnnouncementBytes", &T::m_AnnouncementBytes, sr::kFieldPrivate)
        .Field("m_IncomingBuffer", &T::m_IncomingBuffer, sr::kFieldPrivate)
        .Field("m_DiscoveryTopology", &T::m_DiscoveryTopology, sr::kFieldPrivate)
        .Field("m_DiscoveredGames", &T::m_DiscoveredGames, sr::kFieldPrivate)
        .Method<&T::Prepare>("Prepare")
        .Method<&T::StartAnnouncing>("StartAnnouncing")
        .Method<&T::StartListening>("StartListening")
        .Method<&T::Stop>("Stop")
        .Method<&T::Update>("Update")
        .Method<&T::OnDestroy>("OnDestroy")
        .Method<&T::OnGUI>("OnGUI")
        .VirtualMethod<&T::OnGameDiscovered>("OnGameDiscovered", {"senderAddress", "announcement"})
        .Method<&T::set_announcement>("set_announcement", {"value"})
        .Method<&T::get_announcement>("get_announcement")
        .Method<&T::get_discoveredGames>("get_discoveredGames")
        .Method<&T::TextToBytes>("TextToBytes", {"text"})
        .Method<&T::BytesToText>("BytesToText", {"bytes"});
}
}
