/*
 * Walks a tree of JSON settings pages depth first from "Root" and gathers the default of each
 * keyed entry into one map, which is then handed to the player preferences. Page text comes
 * through a reader callback, so the same walk serves files on disk and text supplied by a caller.
 * One Walk value carries the reader, the visited names and the result through the recursion. A
 * page that cannot be read or parsed adds nothing and does not stop the pages beside it.
 */
#include "Classes/SettingsBundle.h"

#include <rapidjson/document.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

namespace
{
// The name becomes part of a file path and child names come from page content, so separators and
// the dot names are refused: "Root" passes, "a/b" and ".." do not.
bool SafePageName(const std::string& name)
{
    return !name.empty() && name.size() < 256 && name.find('/') == std::string::npos &&
        name.find('\\') == std::string::npos && name != "." && name != "..";
}

struct Walk
{
    SettingsPageReader read;
    void* user;
    std::set<std::string> visited;
    PlayerPrefsStore::Entries out;
};

void CollectPage(Walk& walk, const std::string& name)
{
    // The name is marked before the page is read, so a page that lists itself finds its name taken
    // and returns at once.
    if (!SafePageName(name) || !walk.visited.insert(name).second)
        return;
    std::string text;
    if (!walk.read(name, text, walk.user))
        return;
    rapidjson::Document page;
    page.Parse(text.c_str(), text.size());
    if (page.HasParseError() || !page.IsObject())
        return;
    const rapidjson::Value& root = page;  // const iterators compare unambiguously under C++20
    auto specifiers = root.FindMember("PreferenceSpecifiers");
    if (specifiers == root.MemberEnd() || !specifiers->value.IsArray())
        return;
    for (const rapidjson::Value& entry : specifiers->value.GetArray())
    {
        if (!entry.IsObject())
            continue;
        auto key = entry.FindMember("Key");
        auto value = entry.FindMember("DefaultValue");
        if (key != entry.MemberEnd() && key->value.IsString() && value != entry.MemberEnd())
        {
            PlayerPrefsStore::Value v;
            const rapidjson::Value& d = value->value;
            if (d.IsString())
            {
                v.kind = PlayerPrefsStore::Value::kString;
                v.stringValue.assign(d.GetString(), d.GetStringLength());
            }
            else if (d.IsInt())
            {
                v.kind = PlayerPrefsStore::Value::kInt;
                v.intValue = d.GetInt();
            }
            else
                v.kind = PlayerPrefsStore::Value::kOther; // fractions, switches, lists: the caller's default
            // A key met again replaces the earlier value. A child page is walked at its entry's
            // position, so entries after that one win over the child's.
            walk.out[std::string(key->value.GetString(), key->value.GetStringLength())] = v;
        }
        auto type = entry.FindMember("Type");
        auto file = entry.FindMember("File");
        if (type != entry.MemberEnd() && type->value.IsString() && std::string(type->value.GetString()) == "PSChildPaneSpecifier" &&
            file != entry.MemberEnd() && file->value.IsString())
            CollectPage(walk, std::string(file->value.GetString(), file->value.GetStringLength()));
    }
}

bool ReadPageFile(const std::string& name, std::string& text, void* user)
{
    const std::string& folder = *static_cast<const std::string*>(user);
    std::ifstream in(folder + "/" + name + ".json", std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}
}

PlayerPrefsStore::Entries CollectSettingsDefaultsFrom(SettingsPageReader readPage, void* user)
{
    Walk walk {readPage, user, {}, {}};
    CollectPage(walk, "Root");
    return walk.out;
}

PlayerPrefsStore::Entries SedgeSettingsBundleDefaults(const std::string& bundleFolder)
{
    // The reader's user pointer is not const, hence the local copy; it lives until the walk has
    // returned.
    std::string folder = bundleFolder;
    return CollectSettingsDefaultsFrom(&ReadPageFile, &folder);
}

void SedgeRegisterSettingsDefaults(const std::string& bundleFolder)
{
    const PlayerPrefsStore::Entries defaults = SedgeSettingsBundleDefaults(bundleFolder);
    if (!defaults.empty())
        GetPlayerPrefsStore().RegisterDefaults(defaults);
}
