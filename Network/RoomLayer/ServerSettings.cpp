/*
 * Turns region and hosting names into enum values and back, keeps small texts in a replaceable
 * store, and reads connection settings from text. One table joins each region's code, flag and
 * name, and the conversions scan it in both directions, so they cannot disagree. ReadText walks
 * the text line by line, checks values that have a fixed form or range before storing them, and
 * stops at the first bad line. The preference store is process-wide state reached through
 * Preferences(), which the fastest-region methods ask anew on each call.
 */
#include "Network/RoomLayer/ServerSettings.h"
#include "Network/RoomLayer/RoomValueHelpers.h"

#include <algorithm>
#include <stdexcept>
#include <cctype>
#include <map>

namespace RoomLayer
{
namespace
{
struct RegionName
{
    RegionCode code;
    RegionFlag flag;
    const char* name;
};

// There is no row for none, so a lookup that finds nothing returns its own none value. The flag
// cannot be computed as 1 << code: code 4 is none, so usw has code 6 but flag 1 << 5. Names must
// be lower case, because text is lowered before it is compared with them.
constexpr RegionName kRegions[] = {
    {RegionCode::eu, RegionFlag::eu, "eu"},
    {RegionCode::us, RegionFlag::us, "us"},
    {RegionCode::asia, RegionFlag::asia, "asia"},
    {RegionCode::jp, RegionFlag::jp, "jp"},
    {RegionCode::au, RegionFlag::au, "au"},
    {RegionCode::usw, RegionFlag::usw, "usw"},
    {RegionCode::sa, RegionFlag::sa, "sa"},
    {RegionCode::cae, RegionFlag::cae, "cae"},
    {RegionCode::kr, RegionFlag::kr, "kr"},
    {RegionCode::in, RegionFlag::in, "in"},
    {RegionCode::ru, RegionFlag::ru, "ru"},
    {RegionCode::rue, RegionFlag::rue, "rue"},
};

std::string Lower(std::string text)
{
    // The character goes in as unsigned char because std::tolower is undefined for negative values
    // other than EOF, which a plain char can hold for non-ASCII bytes.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Expects text that Lower has already been through. The result points into the static table and
// stays valid; null means no such region.
const RegionName* FindByName(const std::string& lowered)
{
    for (const RegionName& region : kRegions)
        if (lowered == region.name)
            return &region;
    return nullptr;
}

class MemoryPreferences : public PreferenceStore
{
public:
    std::string GetText(const std::string& key, const std::string& fallback) override
    {
        auto found = m_Values.find(key);
        return found == m_Values.end() ? fallback : found->second;
    }
    void SetText(const std::string& key, const std::string& value) override { m_Values[key] = value; }
    void DeleteKey(const std::string& key) override { m_Values.erase(key); }

private:
    std::map<std::string, std::string> m_Values;
};

// Its contents survive a switch to another store and are found again after
// SetPreferenceStore(nullptr).
MemoryPreferences g_MemoryPreferences;
// Not owned: a store set here must stay alive until it is replaced or reset to null, since
// Preferences() dereferences it.
PreferenceStore* g_Preferences = nullptr;
}

PreferenceStore& Preferences() { return g_Preferences ? *g_Preferences : g_MemoryPreferences; }
void SetPreferenceStore(PreferenceStore* store) { g_Preferences = store; }

// The names are also the accepted values of the Hosting line in ReadText, so changing one here
// changes which stored texts can be read.
const char* HostingChoiceName(HostingChoice choice)
{
    switch (choice)
    {
        case HostingChoice::Unset: return "Unset";
        case HostingChoice::HostedRegion: return "HostedRegion";
        case HostingChoice::OwnServer: return "OwnServer";
        case HostingChoice::OfflineOnly: return "OfflineOnly";
        case HostingChoice::FastestRegion: return "FastestRegion";
    }
    return "Unknown";
}

CloudRegion::CloudRegion(RegionCode code) : Code(code), CodeText(CodeName(code)) {}

// The text is kept as given and not checked against the code, so the two may differ in spelling.
CloudRegion::CloudRegion(RegionCode code, std::string codeText, std::string host)
    : Code(code), CodeText(std::move(codeText)), Host(std::move(host))
{
}

const char* CloudRegion::CodeName(RegionCode code)
{
    for (const RegionName& region : kRegions)
        if (region.code == code)
            return region.name;
    return "none";
}

RegionCode CloudRegion::ParseCode(const std::optional<std::string>& text)
{
    if (!text)
        return RegionCode::none;
    // "EU/x" is cut to "EU", lowered to "eu" and found. "/eu" stays whole, matches no row and
    // gives none.
    std::string name = *text;
    const size_t slash = name.find('/');
    // A cluster suffix follows the slash; a text that starts with one names nothing.
    if (slash != std::string::npos && slash > 0)
        name.resize(slash);
    const RegionName* region = FindByName(Lower(name));
    return region ? region->code : RegionCode::none;
}

RegionFlag CloudRegion::FlagOfCode(RegionCode code)
{
    for (const RegionName& region : kRegions)
        if (region.code == code)
            return region.flag;
    return RegionFlag::none;
}

RegionFlag CloudRegion::FlagOfText(const std::optional<std::string>& text)
{
    if (!text)
        return RegionFlag::none;
    const RegionName* region = FindByName(Lower(*text));
    return region ? region->flag : RegionFlag::none;
}

std::string CloudRegion::ToText() const
{
    return "'" + CodeText + "' " + std::to_string(Ping) + "ms " + Host;
}

// HomeRegion keeps its earlier value here; UseHostedRegion is the variant that sets it too.
void ServerSettingsAsset::UseHostedService(const std::string& applicationId)
{
    Hosting = HostingChoice::HostedRegion;
    ApplicationId = applicationId;
}

void ServerSettingsAsset::UseHostedRegion(const std::string& applicationId, RegionCode code)
{
    ApplicationId = applicationId;
    Hosting = HostingChoice::HostedRegion;
    HomeRegion = code;
}

void ServerSettingsAsset::UseFastestRegion(const std::string& applicationId)
{
    Hosting = HostingChoice::FastestRegion;
    ApplicationId = applicationId;
}

void ServerSettingsAsset::UseOwnServer(const std::string& host, int32_t port, const std::optional<std::string>& applicationId)
{
    Hosting = HostingChoice::OwnServer;
    // Only a missing id gets the default name; an empty string is stored as it is.
    ApplicationId = applicationId ? *applicationId : kDefaultApplicationName;
    ServerHost = host;
    MasterPort = port;
}

bool ServerSettingsAsset::LooksLikeAppId(const std::string& text)
{
    // The standard GUID forms: 32 hex digits, bare, in 8-4-4-4-12 groups, and those in braces or parentheses.
    std::string body = text;
    // Only a matching pair is taken off: a braced GUID of 38 characters becomes 36, while one
    // opened by a brace and closed by a parenthesis stays at 38 and fails the length check.
    if (body.size() >= 2 && ((body.front() == '{' && body.back() == '}') || (body.front() == '(' && body.back() == ')')))
        body = body.substr(1, body.size() - 2);
    auto allHex = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
    };
    // Comparing with the original length makes the bare form count only when nothing was stripped:
    // 32 digits in braces fall through and fail the check for 36.
    if (body.size() == 32 && body.size() == text.size())
        return allHex(body);
    if (body.size() != 36)
        return false;
    for (size_t i : {8u, 13u, 18u, 23u})
        if (body[i] != '-')
            return false;
    std::string digits;
    for (char c : body)
        if (c != '-')
            digits += c;
    // The four fixed dashes leave 32 of 36 characters; a fifth dash elsewhere would leave 31 and
    // be refused.
    return digits.size() == 32 && allHex(digits);
}

RegionCode ServerSettingsAsset::StoredFastestRegion()
{
    const std::string text = Preferences().GetText(kBestRegionKey, "");
    // A stored text that names no region also gives none, so callers cannot tell it from nothing
    // stored.
    return text.empty() ? RegionCode::none : CloudRegion::ParseCode(text);
}

void ServerSettingsAsset::ForgetFastestRegion() { Preferences().DeleteKey(kBestRegionKey); }

bool ServerSettingsAsset::RegionAllowed(RegionCode code) const
{
    // The mask counts only in FastestRegion mode, and 0 means no restriction. With mask 5 (eu 1
    // plus asia 4), asia passes and us, flag 2, is refused. A code without a flag fails any other
    // mask, even the default -1.
    if (Hosting != HostingChoice::FastestRegion || AllowedRegions == 0)
        return true;
    return (AllowedRegions & static_cast<int32_t>(CloudRegion::FlagOfCode(code))) != 0;
}

std::string ServerSettingsAsset::ToText() const
{
    return std::string("ServerSettings: ") + HostingChoiceName(Hosting) + " " + ServerHost;
}

namespace
{
bool ReadInt(const std::string& text, int64_t low, int64_t high, int32_t& into)
{
    // Eleven characters hold the longest 32-bit number, -2147483648, and are too few to overflow
    // long long.
    if (text.empty() || text.size() > 11)
        return false;
    size_t used = 0;
    long long value = 0;
    try
    {
        value = std::stoll(text, &used, 10);
    }
    catch (const std::exception&)
    {
        return false;
    }
    // A number followed by other text leaves used short of the size, so "5055x" is refused and the
    // target keeps its value.
    if (used != text.size() || value < low || value > high)
        return false;
    into = static_cast<int32_t>(value);
    return true;
}
}

bool ServerSettingsAsset::ReadText(const std::string& text, ServerSettingsAsset& settings, std::string* error)
{
    int32_t lineNumber = 0;
    size_t at = 0;
    while (at <= text.size())
    {
        // Without a further newline, find gives npos and min turns it into the end of the text; at
        // then passes the size and the loop ends.
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = Trimmed(text.substr(at, end - at));
        at = end + 1;
        ++lineNumber;
        if (line.empty() || line[0] == '#')
            continue;
        // The result is false in every case, so a branch can report and leave in one statement.
        auto fail = [&](const std::string& what) {
            if (error)
                *error = "line " + std::to_string(lineNumber) + ": " + what;
            return false;
        };
        // The first colon splits, so a value may hold colons itself: "ServerHost: a:b" gives
        // "a:b".
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            return fail("no \"Name: value\"");
        const std::string name = Trimmed(line.substr(0, colon));
        const std::string value = Trimmed(line.substr(colon + 1));
        int32_t number = 0;
        if (name == "Hosting")
        {
            HostingChoice choice = HostingChoice::Unset;
            // The bound 4 is FastestRegion, the last choice; a choice added after it is not
            // readable until the bound grows. Unset marks "not found", so the text "Unset" is
            // refused as well.
            for (int32_t c = 0; c <= 4; ++c)
                if (value == HostingChoiceName(static_cast<HostingChoice>(c)))
                    choice = static_cast<HostingChoice>(c);
            if (choice == HostingChoice::Unset)
                return fail("no hosting choice " + value);
            settings.Hosting = choice;
        }
        else if (name == "ApplicationId")
            settings.ApplicationId = value;
        else if (name == "HomeRegion")
        {
            const RegionCode code = CloudRegion::ParseCode(value);
            if (code == RegionCode::none)
                return fail("no region " + value);
            settings.HomeRegion = code;
        }
        else if (name == "ServerHost")
            settings.ServerHost = value;
        else if (name == "NameServerHost")
            settings.NameServerHost = value;
        else if (name == "MasterPort" || name == "NameServerPort")
        {
            if (!ReadInt(value, 0, 65535, number))
                return fail(name + " is no port: " + value);
            (name == "MasterPort" ? settings.MasterPort : settings.NameServerPort) = number;
        }
        else if (name == "Transport" || name == "ClientLogLevel")
        {
            // Both upper bounds, 1 and 5, fit the uint8_t the number is cast to below.
            if (!ReadInt(value, 0, name == "Transport" ? 1 : 5, number))
                return fail(name + " out of range: " + value);
            (name == "Transport" ? settings.Transport : settings.ClientLogLevel) = static_cast<uint8_t>(number);
        }
        else if (name == "LayerLogLevel")
        {
            if (!ReadInt(value, 0, 3, number))
                return fail(name + " out of range: " + value);
            settings.LayerLogLevel = number;
        }
        else if (name == "EnterLobbyOnConnect")
        {
            if (value != "true" && value != "false")
                return fail(name + " is neither true nor false: " + value);
            settings.EnterLobbyOnConnect = value == "true";
        }
        else
            return fail("no setting " + name);
    }
    return true;
}
}
