#pragma once
// Where and how the rooms layer connects: the hosted service in a fixed or the
// fastest region, an own master server, or no server at all; and the regions of
// the hosted service with their addresses and measured pings.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace RoomLayer
{
enum class HostingChoice : int32_t
{
    Unset = 0,
    HostedRegion = 1,
    OwnServer = 2,
    OfflineOnly = 3,
    FastestRegion = 4,
};

const char* HostingChoiceName(HostingChoice choice);

// The hosted service's regions; None (4) names no region.
enum class RegionCode : int32_t
{
    eu = 0,
    us = 1,
    asia = 2,
    jp = 3,
    none = 4,
    au = 5,
    usw = 6,
    sa = 7,
    cae = 8,
    kr = 9,
    in = 10,
    ru = 11,
    rue = 12,
};

// One bit per region, under the region's name.
enum class RegionFlag : int32_t
{
    none = 0,
    eu = 1 << 0,
    us = 1 << 1,
    asia = 1 << 2,
    jp = 1 << 3,
    au = 1 << 4,
    usw = 1 << 5,
    sa = 1 << 6,
    cae = 1 << 7,
    kr = 1 << 8,
    in = 1 << 9,
    ru = 1 << 10,
    rue = 1 << 11,
};

// The persistent per-application text store the layer remembers things in (the
// engine's player preferences in the game; a map in memory until one is set).
class PreferenceStore
{
public:
    virtual ~PreferenceStore() = default;
    virtual std::string GetText(const std::string& key, const std::string& fallback) = 0;
    virtual void SetText(const std::string& key, const std::string& value) = 0;
    virtual void DeleteKey(const std::string& key) = 0;
};
// The store in use; SetPreferenceStore(nullptr) goes back to the in-memory one.
PreferenceStore& Preferences();
void SetPreferenceStore(PreferenceStore* store);

class CloudRegion
{
public:
    explicit CloudRegion(RegionCode code);
    CloudRegion(RegionCode code, std::string codeText, std::string host);

    // "eu/cluster" and "EU" are eu; anything unknown (or no text) is none.
    static RegionCode ParseCode(const std::optional<std::string>& text);
    static RegionFlag FlagOfCode(RegionCode code);
    static RegionFlag FlagOfText(const std::optional<std::string>& text);
    // The code's name as the service spells it; "none" for none and unknown codes.
    static const char* CodeName(RegionCode code);

    std::string ToText() const;

    RegionCode Code;
    std::string CodeText;
    std::string Host;
    int32_t Ping = 0;
};

class ServerSettingsAsset
{
public:
    static constexpr const char* kDefaultApplicationName = "sedge-own-server";

    void UseHostedService(const std::string& applicationId);
    void UseHostedRegion(const std::string& applicationId, RegionCode code);
    void UseFastestRegion(const std::string& applicationId);
    void UseOwnServer(const std::string& host, int32_t port, const std::optional<std::string>& applicationId);

    static bool LooksLikeAppId(const std::string& text);
    static RegionCode StoredFastestRegion();
    static void ForgetFastestRegion();

    // Whether a region listed by the name server may be used under these settings.
    bool RegionAllowed(RegionCode code) const;

    std::string ToText() const;

    // The settings' stored text: one "Name: value" line per field that differs from
    // its default (Hosting, ApplicationId, HomeRegion, ServerHost, MasterPort, Transport,
    // NameServerHost, NameServerPort, EnterLobbyOnConnect, LayerLogLevel, ClientLogLevel);
    // blank lines and lines from '#' are skipped. False, with the line and what is wrong
    // in error, for an unknown name or a value out of its range; the settings are then
    // left as the lines before it made them.
    static bool ReadText(const std::string& text, ServerSettingsAsset& settings, std::string* error = nullptr);

    std::string ApplicationId;
    std::string ExtraAppId1;
    std::string ExtraAppId2;
    HostingChoice Hosting = HostingChoice::Unset;
    RegionCode HomeRegion = RegionCode::eu;
    int32_t AllowedRegions = -1;
    uint8_t Transport = 0;
    std::string ServerHost;
    int32_t MasterPort = 5055;
    int32_t ExtraPort = 5055;
    bool EnterLobbyOnConnect = false;
    bool WantLobbyStatistics = false;
    int32_t LayerLogLevel = 0;
    uint8_t ClientLogLevel = 1;
    bool KeepRunningInBackground = true;
    std::vector<std::string> RemoteCallNames;
    // Where the name server is: a person or a test points the game at a local service here.
    // An empty host is the service's own name server; port 0 is the transport's standard port.
    std::string NameServerHost;
    int32_t NameServerPort = 0;
};

// The player-preference key of the remembered fastest region.
constexpr const char* kBestRegionKey = "SedgeRoomsBestRegion";
}
