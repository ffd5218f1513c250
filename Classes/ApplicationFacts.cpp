/*
 * Answers questions about the installed application from three sources: the bundle's Info.json,
 * the provisioning profile beside the executable, and the player settings.
 * InstallApplicationInfoProvider loads the JSON into s_BundleInfo and gives the application record
 * a set of callbacks that read it on demand. The install mode takes another path: a small property
 * list reader parses the profile once per process, and the result is written to the record on each
 * request. Missing or unreadable input gives empty answers or a store install, not an error.
 */
#include "Classes/ApplicationFacts.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

#include "Platform/Darwin/Kernel.h"
#include "PlatformDependent/iPhonePlayer/DeviceFacts.h"
#include "PlatformDependent/iPhonePlayer/PlatformStrings.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/ApplicationInfo.h"
#include "Runtime/Player/PlayerSettings.h"

namespace
{
// The few shapes of a property list the profile's questions need.
struct PlistValue
{
    // True and false are kinds of their own, so a key that is present and false can be told from
    // one that is absent; the ad hoc decision depends on that.
    enum Kind
    {
        kOther,
        kTrue,
        kFalse,
        kArray,
        kDict,
    } kind = kOther;
    std::vector<std::unique_ptr<PlistValue>> items;
    std::map<std::string, std::unique_ptr<PlistValue>> entries;
};

// A recursive reader with one forward cursor, m_At, that its methods share. It holds a view and
// not a copy, so the text must outlive the reader. Null from ReadValue means malformed input, and
// it is passed up through all levels, so a damaged list never yields a partial tree.
class PlistReader
{
public:
    explicit PlistReader(std::string_view text) : m_Text(text) {}

    std::unique_ptr<PlistValue> ReadValue(int depth)
    {
        // Profiles nest three levels; a deep one is damaged, not a profile.
        if (depth > 32)
            return nullptr;
        std::string_view tag;
        bool selfClosing = false;
        // A closing tag where a value should begin is an error, for example a dict that ends
        // straight after a key.
        if (!NextTag(tag, selfClosing) || tag.empty() || tag[0] == '/')
            return nullptr;
        std::unique_ptr<PlistValue> value(new PlistValue());
        if (tag == "true" || tag == "false")
        {
            value->kind = tag == "true" ? PlistValue::kTrue : PlistValue::kFalse;
            // Both the short form <true/> and the pair <true></true> are accepted.
            return selfClosing || Close(tag) ? std::move(value) : nullptr;
        }
        if (tag == "array" || tag == "dict")
        {
            const bool dict = tag == "dict";
            value->kind = dict ? PlistValue::kDict : PlistValue::kArray;
            if (selfClosing)
                return value;
            for (;;)
            {
                // NextTag moves the cursor past the tag it reads. In an array that tag may open
                // the next item, so its start is remembered and restored for ReadValue to read it
                // again.
                const size_t mark = m_At;
                std::string_view next;
                bool nextClosing = false;
                if (!NextTag(next, nextClosing))
                    return nullptr;
                if (next == (dict ? "/dict" : "/array"))
                    return value;
                if (!dict)
                {
                    m_At = mark;
                    std::unique_ptr<PlistValue> item = ReadValue(depth + 1);
                    if (!item)
                        return nullptr;
                    value->items.push_back(std::move(item));
                    continue;
                }
                // A dict has to alternate keys and values; any other tag in the key's place fails
                // the whole list.
                if (next != "key" || nextClosing)
                    return nullptr;
                std::string key;
                if (!Text(key) || !Close("key"))
                    return nullptr;
                std::unique_ptr<PlistValue> entry = ReadValue(depth + 1);
                if (!entry)
                    return nullptr;
                // A repeated key replaces the earlier entry.
                value->entries[key] = std::move(entry);
            }
        }
        // string, integer, real, date, data: their text is not needed.
        if (selfClosing)
            return value;
        std::string ignored;
        return Text(ignored) && Close(tag) ? std::move(value) : nullptr;
    }

private:
    // The next element tag, skipping text, comments and declarations.
    bool NextTag(std::string_view& tag, bool& selfClosing)
    {
        for (;;)
        {
            const size_t open = m_Text.find('<', m_At);
            if (open == std::string_view::npos)
                return false;
            // Comments are skipped up to their own end mark, because a comment may contain a >
            // that would otherwise end the tag too early.
            if (m_Text.compare(open, 4, "<!--") == 0)
            {
                const size_t end = m_Text.find("-->", open + 4);
                if (end == std::string_view::npos)
                    return false;
                m_At = end + 3;
                continue;
            }
            const size_t close = m_Text.find('>', open + 1);
            if (close == std::string_view::npos)
                return false;
            m_At = close + 1;
            // Skips the XML declaration and the DOCTYPE. The character after the opening bracket
            // exists, since a closing bracket was found behind it.
            if (m_Text[open + 1] == '?' || m_Text[open + 1] == '!')
                continue;
            std::string_view inside = m_Text.substr(open + 1, close - open - 1);
            // For <true/> the inside is "true/": the slash sets selfClosing and is cut off,
            // leaving the tag "true".
            selfClosing = !inside.empty() && inside.back() == '/';
            if (selfClosing)
                inside.remove_suffix(1);
            // Attributes are dropped. Without a space the search gives npos, and substr then keeps
            // the whole name.
            const size_t space = inside.find_first_of(" \t\r\n");
            tag = inside.substr(0, space);
            return true;
        }
    }

    // Copies the raw text up to the next tag and leaves the cursor on its bracket, so that Close
    // can read that tag.
    bool Text(std::string& out)
    {
        const size_t open = m_Text.find('<', m_At);
        if (open == std::string_view::npos)
            return false;
        out.assign(m_Text.substr(m_At, open - m_At));
        m_At = open;
        return true;
    }

    bool Close(std::string_view tag)
    {
        std::string_view next;
        bool selfClosing = false;
        return NextTag(next, selfClosing) && next.size() == tag.size() + 1 && next[0] == '/' && next.substr(1) == tag;
    }

    std::string_view m_Text;
    size_t m_At = 0;
};

// Accepts a null or non-dict value and answers null, which lets lookups be nested without a check
// at each level.
const PlistValue* Entry(const PlistValue* dict, const char* key)
{
    if (!dict || dict->kind != PlistValue::kDict)
        return nullptr;
    auto it = dict->entries.find(key);
    return it == dict->entries.end() ? nullptr : it->second.get();
}

// Guards s_InstallMode, which is written only inside the call_once and keeps its store default
// when the profile can't be opened.
std::once_flag s_InstallModeOnce;
int32_t s_InstallMode = kInstallKindStore;

BundleInfo s_BundleInfo;

// These getters return pointers into s_BundleInfo, which stay valid only until the next load
// replaces it.
const char* BundleIdentifier() { return s_BundleInfo.identifier.c_str(); }
const char* BundleVersion() { return s_BundleInfo.bundleVersion.c_str(); }
const char* BundleShortVersion() { return s_BundleInfo.shortVersion.c_str(); }

const char* PlayerSettingsVersion()
{
    // The static string keeps the returned characters alive after the function ends; the next call
    // overwrites them.
    static std::string s_Version;
    PlayerSettings* settings = GetPlayerSettingsPtr();
    s_Version = settings ? settings->bundleVersion.c_str() : "";
    return s_Version.c_str();
}
}

int32_t InstallModeFromProvisioningProfile(const char* data, size_t size)
{
    if (data == nullptr || size == 0)
        return kInstallKindStore;
    // The profile is a signed envelope; the property list sits inside it as text.
    const std::string_view bytes(data, size);
    const size_t start = bytes.find("<plist");
    // A missing start is carried over as npos, so the single test below covers both marks.
    const size_t end = start == std::string_view::npos ? start : bytes.find("</plist>", start);
    if (end == std::string_view::npos)
        return kInstallKindStore;
    // Finds the end of the opening tag, which may carry attributes, as in <plist version="1.0">.
    // The reader then gets only what lies between the tags, and its first value is the root dict.
    const size_t body = bytes.find('>', start);
    if (body == std::string_view::npos || body > end)
        return kInstallKindStore;
    PlistReader reader(bytes.substr(body + 1, end - body - 1));
    const std::unique_ptr<PlistValue> root = reader.ReadValue(0);
    if (!root || root->kind != PlistValue::kDict)
        return kInstallKindStore;

    // Checked first, so a profile for all devices counts as enterprise whatever else it lists.
    const PlistValue* allDevices = Entry(root.get(), "ProvisionsAllDevices");
    if (allDevices && allDevices->kind == PlistValue::kTrue)
        return kInstallKindEnterprise;
    const PlistValue* devices = Entry(root.get(), "ProvisionedDevices");
    if (devices && devices->kind == PlistValue::kArray && !devices->items.empty())
    {
        // With a device list, get-task-allow decides: true means development, false means ad hoc.
        // If the key is absent or has another type, the result falls through to store.
        const PlistValue* taskAllow = Entry(Entry(root.get(), "Entitlements"), "get-task-allow");
        if (taskAllow && taskAllow->kind == PlistValue::kTrue)
            return kInstallKindDevelopmentRelease;
        if (taskAllow && taskAllow->kind == PlistValue::kFalse)
            return kInstallKindAdhoc;
    }
    return kInstallKindStore;
}

int32_t SedgeInstallMode(ApplicationInfoCache& record)
{
    std::call_once(s_InstallModeOnce, [] {
        std::string path = SedgeExecutablePath().c_str();
        // The profile is looked for in the executable's folder: "/apps/Demo/Demo" gives
        // "/apps/Demo/embedded.mobileprovision". A path without a slash uses the current folder.
        const size_t slash = path.rfind('/');
        path = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/embedded.mobileprovision";
        FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr)
            return;
        // Profiles are a few kilobytes; a larger file is not one.
        std::vector<char> bytes(1 << 20);
        const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        s_InstallMode = InstallModeFromProvisioningProfile(bytes.data(), got);
    });
    // Runs on every call, outside the once block, so a different record also receives the mode
    // already worked out.
    record.SetInstallKind(s_InstallMode);
    return s_InstallMode;
}

core::string SedgeExecutablePath() { return SedgeStringFromNSString(NSBundle::mainBundle().executablePath()); }

std::vector<core::string> SedgeLoadedImagePaths()
{
    const core::string executable = SedgeExecutablePath();
    std::vector<core::string> paths;
    const uint32_t count = _dyld_image_count();
    for (uint32_t i = 0; i < count; ++i)
    {
        const char* name = _dyld_get_image_name(i);
        // The loader returns null for an index that is no longer in range, which can happen if an
        // image is unloaded after the count was read.
        if (name != nullptr && executable != name)
            paths.emplace_back(name);
    }
    return paths;
}

bool ParseBundleInfo(const char* data, size_t size, BundleInfo& out)
{
    rapidjson::Document info;
    // Null data is parsed as empty text, which the parser reports as an error, so it ends in the
    // same false return.
    info.Parse(data == nullptr ? "" : data, data == nullptr ? 0 : size);
    if (info.HasParseError() || !info.IsObject())
        return false;
    const rapidjson::Value& root = info;
    auto text = [&](const char* key) {
        const auto it = root.FindMember(key);
        // Anything but a string is not an answer; the next source gives it.
        return it != root.MemberEnd() && it->value.IsString() ? std::string(it->value.GetString(), it->value.GetStringLength())
                                                               : std::string();
    };
    // The fields are written only after the checks above, so a false return leaves out as it was.
    out.identifier = text("CFBundleIdentifier");
    out.bundleVersion = text("CFBundleVersion");
    out.shortVersion = text("CFBundleShortVersionString");
    out.supportedOrientations.clear();
    const auto orientations = root.FindMember("UISupportedInterfaceOrientations");
    // Tells an empty array from no array at all. For ["A", 3, "B"] the flag is true and the list
    // holds "A" and "B".
    out.listsOrientations = orientations != root.MemberEnd() && orientations->value.IsArray();
    if (out.listsOrientations)
        for (const rapidjson::Value& name : orientations->value.GetArray())
            if (name.IsString())
                out.supportedOrientations.emplace_back(name.GetString(), name.GetStringLength());
    return true;
}

const BundleInfo& SedgeGetBundleInfo() { return s_BundleInfo; }

void SedgeLoadBundleInfo(const char* folder)
{
    // Cleared first, so a failed load leaves empty answers and not those of an earlier folder.
    s_BundleInfo = BundleInfo();
    if (folder == nullptr)
        return;
    FILE* file = std::fopen((std::string(folder) + "/Info.json").c_str(), "rb");
    if (file == nullptr)
        return;
    // An info dictionary is a few hundred bytes; a larger file is not one.
    std::vector<char> bytes(64 * 1024);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    // End of file is seen only when the read asked for more than the file holds. A file of 65535
    // bytes passes, while one of 65536 fills the buffer without reaching the end and is rejected
    // as too large.
    const bool whole = std::feof(file) != 0;
    std::fclose(file);
    BundleInfo info;
    if (whole && ParseBundleInfo(bytes.data(), got, info))
        s_BundleInfo = info;
    else
        WarningString("The bundle's Info.json is not a JSON object; its answers are ignored.");
}

const core::string& SedgeApplicationIdentifier(ApplicationInfoCache& record) { return record.GetBundleIdentifier(); }
const core::string& SedgeBundleVersion(ApplicationInfoCache& record) { return record.GetBundleVersion(); }
const core::string& SedgeApplicationVersion(ApplicationInfoCache& record) { return record.GetVersion(); }

const core::string& SedgeInstallerName(ApplicationInfoCache& record)
{
    // The name follows from the install mode: work that out first.
    SedgeInstallMode(record);
    return record.GetInstallerName();
}

ApplicationInfoProvider SedgeBundleInfoProvider()
{
    // The provider holds functions, not values, so each question reads the bundle answers and
    // player settings as they are at that moment.
    ApplicationInfoProvider provider;
    provider.bundleIdentifier = &BundleIdentifier;
    provider.bundleVersion = &BundleVersion;
    provider.shortVersion = &BundleShortVersion;
    provider.playerSettingsVersion = &PlayerSettingsVersion;
    return provider;
}

void InstallApplicationInfoProvider()
{
    // Loaded before the provider is set, so the record can't ask while the answers are still
    // empty.
    SedgeLoadBundleInfo(SedgeGetBundlePath());
    GetApplicationInfo().SetProvider(SedgeBundleInfoProvider());
}
