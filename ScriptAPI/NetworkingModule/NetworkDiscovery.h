/*
 * Declares the discovery component and the record it keeps for a found game. Settings, run state,
 * byte buffers and the table of games sit together in one component. Most accessors are inline and
 * touch a single field, so the work lies in the methods defined out of line. Prepare,
 * StartAnnouncing, StartListening and Stop form the control surface, while Update, OnDestroy and
 * OnGUI carry the usual names of engine callbacks.
 */
#pragma once
// Finds games on the local network without a server: one side has the
// transport broadcast a short text every interval, the other listens on the
// discovery port and keeps the last text of each sender. With the manager's
// address announced, a click on a found game joins it as a client.
#include <cstdint>

#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/VNETModule/TransportConfiguration.h"

namespace SedgeEngine::Networking
{
// One found game: who sent the text, and its raw bytes. Both getters hand out the stored pointer,
// so a write into the returned array changes the record itself.
struct DiscoveredGame : System::Object
{
    System::String* m_SenderAddress = nullptr;
    sr::Array<uint8_t>* m_Data = nullptr;
    System::String* get_senderAddress() const { return m_SenderAddress; }
    sr::Array<uint8_t>* get_data() const { return m_Data; }
};

struct NetworkDiscovery : MonoBehaviour
{
    using Games = System::Collections::Generic::Dictionary<System::String*, DiscoveredGame*>;
    static constexpr int32_t kBufferSize = 1024;
    static constexpr int32_t kDefaultKey = 0x53454447;
    static constexpr const char* kManagerTag = "SedgeManager";

    // This and the other settings carry usable defaults, so a component can run without being
    // configured first.
    int32_t m_DiscoveryPort = 47777;
    int32_t m_CredentialKey = kDefaultKey;
    int32_t m_CredentialVersion = 1;
    int32_t m_CredentialSubversion = 1;
    // In milliseconds: the default of 1000 gives one announcement a second.
    int32_t m_AnnounceIntervalMs = 1000;
    bool m_AnnounceManagerAddress = false;
    System::String* m_Announcement = nullptr;
    bool m_DrawPanel = true;
    int32_t m_PanelOffsetX = 0;
    int32_t m_PanelOffsetY = 0;
    // Starts at -1 rather than 0, so an id of 0 stays distinct from the starting value.
    int32_t m_DiscoveryHostId = -1;
    bool m_IsRunning = false;
    bool m_IsAnnouncing = false;
    bool m_IsListening = false;
    sr::Array<uint8_t>* m_AnnouncementBytes = nullptr;
    sr::Array<uint8_t>* m_IncomingBuffer = nullptr;
    HostTopology* m_DiscoveryTopology = nullptr;
    Games* m_DiscoveredGames = nullptr;

    // Runs after the default member initialisers above, so a value assigned in its body replaces
    // the one written there.
    NetworkDiscovery();

    int32_t get_discoveryPort() const { return m_DiscoveryPort; }
    // Stores the number and nothing more: the setter itself does not rebind a host that is already
    // open.
    void set_discoveryPort(int32_t value) { m_DiscoveryPort = value; }
    int32_t get_credentialKey() const { return m_CredentialKey; }
    void set_credentialKey(int32_t value) { m_CredentialKey = value; }
    int32_t get_credentialVersion() const { return m_CredentialVersion; }
    void set_credentialVersion(int32_t value) { m_CredentialVersion = value; }
    int32_t get_credentialSubversion() const { return m_CredentialSubversion; }
    void set_credentialSubversion(int32_t value) { m_CredentialSubversion = value; }
    int32_t get_announceIntervalMs() const { return m_AnnounceIntervalMs; }
    void set_announceIntervalMs(int32_t value) { m_AnnounceIntervalMs = value; }
    bool get_announceManagerAddress() const { return m_AnnounceManagerAddress; }
    void set_announceManagerAddress(bool value) { m_AnnounceManagerAddress = value; }
    System::String* get_announcement() const { return m_Announcement; }
    // The one setter here that is not inline; writing m_Announcement directly skips whatever it
    // does beyond the store.
    void set_announcement(System::String* value);
    bool get_drawPanel() const { return m_DrawPanel; }
    void set_drawPanel(bool value) { m_DrawPanel = value; }
    int32_t get_panelOffsetX() const { return m_PanelOffsetX; }
    void set_panelOffsetX(int32_t value) { m_PanelOffsetX = value; }
    int32_t get_panelOffsetY() const { return m_PanelOffsetY; }
    void set_panelOffsetY(int32_t value) { m_PanelOffsetY = value; }
    int32_t get_discoveryHostId() const { return m_DiscoveryHostId; }
    void set_discoveryHostId(int32_t value) { m_DiscoveryHostId = value; }
    bool get_isRunning() const { return m_IsRunning; }
    // Like the two flag setters below, this only overwrites the bool. It starts and stops nothing,
    // so use StartAnnouncing, StartListening and Stop to change what runs.
    void set_isRunning(bool value) { m_IsRunning = value; }
    bool get_isAnnouncing() const { return m_IsAnnouncing; }
    void set_isAnnouncing(bool value) { m_IsAnnouncing = value; }
    bool get_isListening() const { return m_IsListening; }
    void set_isListening(bool value) { m_IsListening = value; }
    Games* get_discoveredGames() const { return m_DiscoveredGames; }

    bool Prepare();
    bool StartAnnouncing();
    bool StartListening();
    void Stop();
    void Update();
    void OnDestroy();
    void OnGUI();
    // What a click on a found game does.
    void JoinDiscoveredGame(System::String* senderAddress);
    // Empty by default, so a subclass can override it without calling the base.
    virtual void OnGameDiscovered(System::String* /*senderAddress*/, System::String* /*announcement*/) {}

    // Static, like its counterpart below: the conversion depends on the argument alone and not on
    // the component's state.
    static sr::Array<uint8_t>* TextToBytes(System::String* text);
    static System::String* BytesToText(sr::Array<uint8_t>* bytes);
};

void RegisterNetworkDiscovery(sr::Image* image);
}
