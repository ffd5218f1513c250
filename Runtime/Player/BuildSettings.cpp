/*
 * Stores and loads the build settings object, checks the engine version it was built with, and
 * translates between scene names, paths and build indices. Transfer handles both directions; on
 * reading it calls CheckVersion partway through, which may invoke a replaceable handler shared by
 * the whole process. AwakeFromLoad then derives the level file names from the loaded scene list,
 * so GetLevelFileName depends on it having run. The scene lookups ignore case and treat the
 * position in the scene list as the build index.
 */
#include "Runtime/Player/BuildSettings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Player/StoredForms.h"
#include "Runtime/Utilities/PathPrefix.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace
{
bool EqualsIgnoringCase(const char* a, size_t aLength, const char* b, size_t bLength)
{
    if (aLength != bLength)
        return false;
    // The casts matter because tolower is undefined for negative values, which a plain char can
    // hold for non-ASCII bytes.
    for (size_t i = 0; i < aLength; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool EqualsIgnoringCase(const core::string& a, const core::string& b)
{
    return EqualsIgnoringCase(a.c_str(), a.size(), b.c_str(), b.size());
}

bool EndsWithIgnoringCase(const core::string& text, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return text.size() >= n && EqualsIgnoringCase(text.c_str() + text.size() - n, n, suffix, n);
}

// The path without the extension of its last component.
core::string WithoutExtension(const core::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a directory, so "a.b/c" is returned whole while
    // "a/b.c" becomes "a/b".
    if (dot == core::string::npos || (slash != core::string::npos && dot < slash))
        return path;
    return path.substr(0, dot);
}

// The persistent class ID behind "Type*": a 4-byte leaf.
struct TypePointerField
{
    int32_t classID;
    static const char* GetTypeString() { return "Type*"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.TransferBasicData(classID); }
};

// A one-byte flag stored as "bool" whose byte is carried through unchanged.
struct ByteFlag
{
    uint8_t value;
    static const char* GetTypeString() { return "bool"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.TransferBasicData(value); }
};

struct ClassHashPair
{
    TypePointerField first;
    Hash128 second;
    static const char* GetTypeString() { return "pair"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

struct ScriptHashPair
{
    Hash128 first;
    Hash128 second;
    static const char* GetTypeString() { return "pair"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

// An array stored under the type name "map".
template<class Pair>
struct StoredMap
{
    dynamic_array<Pair> entries = dynamic_array<Pair>(kMemTempAlloc);
    static const char* GetTypeString() { return "map"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.TransferSTLStyleArray(entries); }
};

// letter is an index into "abfpx", and its default 2 stands for 'f'. A version without a letter
// therefore compares as "f0": "5.0.0" equals "5.0.0f0".
struct EngineVersion
{
    int major = 0, minor = 0, patch = 0, letter = 2, revision = 0;
};

// Parsing never fails: absent parts keep their defaults and trailing text is ignored. "5.3.2p4"
// gives 5, 3, 2, 3, 4, and null gives the same result as empty text.
EngineVersion ParseEngineVersion(const char* text)
{
    EngineVersion v;
    const char* p = text != nullptr ? text : "";
    auto number = [&p]() {
        int n = 0;
        while (*p >= '0' && *p <= '9')
        {
            // Once n reaches 100000000 further digits are consumed but not added. The largest
            // result is 99999999 * 10 + 9 = 999999999, which fits a 32-bit int.
            n = n < 100000000 ? n * 10 + (*p - '0') : n;
            ++p;
        }
        return n;
    };
    v.major = number();
    if (*p == '.')
        ++p;
    v.minor = number();
    if (*p == '.')
        ++p;
    v.patch = number();
    static const char kLetters[] = "abfpx";
    // strchr also finds the string's terminator, so the end of the text must be excluded first;
    // otherwise p would step past it.
    if (const char* l = *p != '\0' ? std::strchr(kLetters, *p) : nullptr)
    {
        v.letter = int(l - kLetters);
        ++p;
        v.revision = number();
    }
    return v;
}

void ExitOnIncompatibleBuildSettings()
{
    std::exit(1);
}
// Never null, because the setter replaces null with the default, so CheckVersion can call it
// untested.
void (*s_IncompatibleHandler)() = &ExitOnIncompatibleBuildSettings;
}

int CompareEngineVersions(const char* a, const char* b)
{
    const EngineVersion x = ParseEngineVersion(a);
    const EngineVersion y = ParseEngineVersion(b);
    const int xs[] = {x.major, x.minor, x.patch, x.letter, x.revision};
    const int ys[] = {y.major, y.minor, y.patch, y.letter, y.revision};
    // The first differing part decides, and parts compare as numbers: "10.0.0" is above "9.0.0",
    // and "5.0.0a1" is below "5.0.0b1" because 0 < 1 in the letter position.
    for (int i = 0; i < 5; ++i)
        if (xs[i] != ys[i])
            return xs[i] < ys[i] ? -1 : 1;
    return 0;
}

void SetIncompatibleBuildSettingsHandler(void (*handler)())
{
    s_IncompatibleHandler = handler != nullptr ? handler : &ExitOnIncompatibleBuildSettings;
}

IMPLEMENT_OBJECT_CLASS(BuildSettings, kClassBuildSettings)
IMPLEMENT_OBJECT_SERIALIZE(BuildSettings)

BuildSettings::BuildSettings(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode)
    , scenes(label)
    , levels(label)
    , preloadedPlugins(label)
    , enabledVRDevices(label)
    , buildTags(label)
    , runtimeClassHashes(label)
    , scriptHashes(label)
    , reserved{}
    , enableDynamicBatching(true)
    , hasShadows(true)
    , hasSoftShadows(true)
    , hasLocalLightShadows(true)
    , isDebugBuild(true)
    , usesOnMouseEvents(true)
    , hasClusterRendering(false)
    , m_Version("1.6.0")
    , m_GraphicsAPIs(label)
{
}

void BuildSettings::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // levels isn't part of Transfer and is rebuilt here. Clearing it first keeps a repeated awake
    // from appending a second set; three scenes give level0, level1 and level2, at the same
    // indices as their scenes.
    levels.clear();
    for (size_t i = 0; i < scenes.size(); ++i)
        levels.push_back(FormatText("level%d", int(i)));
}

void BuildSettings::CheckVersion()
{
    // "4.9.9f1" is rejected at its first number, and so is the constructor's "1.6.0" if reading
    // leaves it in place. The default handler ends the process; if a replacement returns, loading
    // continues.
    if (CompareEngineVersions(m_Version.c_str(), "5.0.0a1") < 0)
    {
        ErrorString("Incompatible build settings.");
        s_IncompatibleHandler();
    }
}

// The order and names of the transfers below define the stored layout, so moving or renaming one
// changes how existing data is read.
template<class TransferFunction>
void BuildSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return; // no references
    else
    {
        if constexpr (requires { transfer.DeclareVersion(2); })
            transfer.DeclareVersion(2);
        transfer.Transfer(scenes, "scenes");
        transfer.Transfer(preloadedPlugins, "preloadedPlugins");
        transfer.Transfer(enabledVRDevices, "enabledVRDevices");
        transfer.Transfer(buildTags, "buildTags");
        transfer.Transfer(buildGUID, "buildGUID");

        // Fifteen one-byte flags; the reserved ones are carried through.
        uint8_t bytes[15] = {reserved[0], reserved[1], reserved[2], reserved[3], reserved[4], reserved[5],
            reserved[6], hasShadows, hasSoftShadows, hasLocalLightShadows, reserved[7], enableDynamicBatching,
            isDebugBuild, usesOnMouseEvents, hasClusterRendering};
        // The names must stay in step with bytes. The eighth reserved flag sits at index 10,
        // between the shadow flags and enableDynamicBatching, which is why kReservedAt jumps from
        // 6 to 10.
        static const char* const kFlagNames[15] = {"m_Reserved1", "m_Reserved2", "m_Reserved3", "m_Reserved4",
            "m_Reserved5", "m_Reserved6", "m_Reserved7", "hasShadows", "hasSoftShadows", "hasLocalLightShadows",
            "m_Reserved8", "enableDynamicBatching", "isDebugBuild", "usesOnMouseEvents", "hasClusterRendering"};
        for (int i = 0; i < 15; ++i)
        {
            ByteFlag flag{bytes[i]};
            transfer.Transfer(flag, kFlagNames[i]);
            bytes[i] = flag.value;
        }
        if (transfer.IsReading())
        {
            static const int kReservedAt[8] = {0, 1, 2, 3, 4, 5, 6, 10};
            for (int i = 0; i < 8; ++i)
                reserved[i] = bytes[kReservedAt[i]];
            // Named flags are reduced to true or false, so a stored 2 becomes true and is written
            // back as 1. The reserved bytes above keep their exact value.
            hasShadows = bytes[7] != 0;
            hasSoftShadows = bytes[8] != 0;
            hasLocalLightShadows = bytes[9] != 0;
            enableDynamicBatching = bytes[11] != 0;
            isDebugBuild = bytes[12] != 0;
            usesOnMouseEvents = bytes[13] != 0;
            hasClusterRendering = bytes[14] != 0;
        }
        transfer.Align();
        transfer.Transfer(m_Version, "m_Version");
        transfer.Transfer(m_AuthToken, "m_AuthToken");
        // The check waits for m_Version but comes before the hash tables, so with the default
        // handler incompatible data is never read any further.
        if (transfer.IsReading())
            CheckVersion();

        StoredMap<ClassHashPair> classes;
        StoredMap<ScriptHashPair> scriptsMap;
        if (!transfer.IsReading())
        {
            for (const ClassHash& c : runtimeClassHashes)
                classes.entries.push_back(ClassHashPair{TypePointerField{c.classID}, c.hash});
            for (const ScriptHash& s : scriptHashes)
                scriptsMap.entries.push_back(ScriptHashPair{s.first, s.second});
        }
        transfer.Transfer(classes, "runtimeClassHashes");
        // The answer concerns the latest transfer only, so it must be fetched before scriptHashes
        // is transferred. It later decides whether the existing list is replaced or kept.
        bool readClasses = transfer.DidReadLastProperty();
        transfer.Transfer(scriptsMap, "scriptHashes");
        bool readScripts = transfer.DidReadLastProperty();
        transfer.Transfer(m_GraphicsAPIs, "m_GraphicsAPIs");
        if (transfer.IsReading())
        {
            if (readClasses)
            {
                runtimeClassHashes.clear();
                for (const ClassHashPair& p : classes.entries)
                    runtimeClassHashes.push_back(ClassHash{p.first.classID, p.second});
                // Sorting by class ID, then by hash bytes, makes the result independent of the
                // stored order. scriptHashes below keeps the order it was stored in.
                std::sort(runtimeClassHashes.begin(), runtimeClassHashes.end(), [](const ClassHash& a, const ClassHash& b) {
                    if (a.classID != b.classID)
                        return a.classID < b.classID;
                    return std::memcmp(&a.hash, &b.hash, sizeof(Hash128)) < 0;
                });
            }
            if (readScripts)
            {
                scriptHashes.clear();
                for (const ScriptHashPair& p : scriptsMap.entries)
                    scriptHashes.push_back(ScriptHash{p.first, p.second});
            }
        }
    }
}

void BuildSettings::BuildTypeTree(TypeTreeBuilder& transfer) { BuildTypeTreeOfObject(*this, transfer); }
void BuildSettings::ReadSafeBinary(SafeBinaryRead& transfer) { ReadSafeBinaryOfObject(*this, transfer); }

core::string BuildSettings::GetScenePathAtIndex(int index) const
{
    return index >= 0 && size_t(index) < scenes.size() ? scenes[size_t(index)] : core::string();
}

core::string BuildSettings::GetLevelFileName(int index) const
{
    return index >= 0 && size_t(index) < levels.size() ? levels[size_t(index)] : core::string();
}

int BuildSettings::GetBuildIndexOf(const char* nameOrPath) const
{
    const core::string text = nameOrPath != nullptr ? nameOrPath : "";
    if (text.find('/') == core::string::npos)
    {
        // Text without a slash is compared with the bare scene name: "intro" matches
        // "Assets/Levels/Intro.sedge", while "intro.sedge" doesn't, because only the scene's side
        // loses its extension. The first match wins.
        for (size_t i = 0; i < scenes.size(); ++i)
        {
            const core::string& path = scenes[i];
            const size_t slash = path.rfind('/');
            const core::string last = slash == core::string::npos ? path : path.substr(slash + 1);
            if (EqualsIgnoringCase(WithoutExtension(last), text))
                return int(i);
        }
        return -1;
    }
    // Exact paths are tried over the whole list before short forms, so a short match on an earlier
    // scene can't hide a full match on a later one.
    for (size_t i = 0; i < scenes.size(); ++i)
        if (EqualsIgnoringCase(scenes[i], text))
            return int(i);
    for (size_t i = 0; i < scenes.size(); ++i)
    {
        // The short form drops the extension and the leading folder: "Assets/Levels/Intro.sedge"
        // is compared as "Levels/Intro".
        core::string candidate = WithoutExtension(scenes[i]);
        if (IsPathPrefixOf(candidate, "Assets/"))
        {
            const size_t slash = candidate.find('/');
            candidate = slash == core::string::npos ? core::string() : candidate.substr(slash + 1);
        }
        if (EqualsIgnoringCase(candidate, text))
            return int(i);
    }
    return -1;
}

BuildSettings* GetBuildSettings()
{
    Object* o = ManagerInstanceAt(kBuildSettings);
    // The type is checked before the cast, so callers get null both for an empty slot and for an
    // object of another class.
    return o != nullptr && o->Is<BuildSettings>() ? static_cast<BuildSettings*>(o) : nullptr;
}

core::string ToFullScenePath(const char* name)
{
    core::string path = name != nullptr ? name : "";
    if (!IsPathPrefixOf(path, "Assets/"))
        path = core::string("Assets/") + path;
    // Ignoring case keeps "Intro.SEDGE" from gaining a second extension. "Levels/Intro" becomes
    // "Assets/Levels/Intro.sedge".
    if (!EndsWithIgnoringCase(path, ".sedge"))
        path += ".sedge";
    return path;
}
