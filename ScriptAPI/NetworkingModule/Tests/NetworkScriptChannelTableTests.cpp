// The script channel table's check of the server's entries.
#include <string>
#include <vector>

#include "ScriptAPI/NetworkingModule/Tests/NetworkingTestSupport.h"

namespace NetworkScriptChannelTableTests
{
namespace
{
using namespace SedgeEngine::Networking;
using namespace NetworkingTests;
using NetworkScriptChannelTableTest = NetworkingTest;

// Keeps the order of the pairs, which the cases below need because Validate's first error is
// matched by script name.
sr::Array<ScriptChannelEntry*>* Entries(std::vector<std::pair<const char*, uint8_t>> entries)
{
    auto* array = sr::Array<ScriptChannelEntry*>::New(intptr_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i)
    {
        auto* entry = sr::New<ScriptChannelEntry>();
        entry->m_ScriptName = sr::Str(entries[i].first);
        entry->m_Channel = entries[i].second;
        (*array)[intptr_t(i)] = entry;
    }
    return array;
}
}

TEST_F(NetworkScriptChannelTableTest, TheServersEntriesMustMatchTheLocalTableAndChannels)
{
    // The table is static and outlives a test, so entries left by another one would change the
    // counts below.
    NetworkScriptChannelTable::get_scripts()->Clear();
    NetworkScriptChannelTable::RegisterScript(sr::Str("A"), 3);
    // Registering a name again replaces its channel rather than adding an entry: the table ends as
    // A on 0 and B on 1, two entries, as the match case and the dump count expect.
    NetworkScriptChannelTable::RegisterScript(sr::Str("A"), 0);
    NetworkScriptChannelTable::RegisterScript(sr::Str("B"), 1);
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, uint8_t>> entries;
        bool valid;
        size_t warnings, errors;
        // Read only when errors is not zero.
        std::string firstError;
    };
    // Validate gets 2 as the channel count, so 0 and 1 are in range. Three entries against two
    // local ones fail with a warning alone, and the dump is then 2 + 3 = 5 lines. With equal
    // counts, a name the local table lacks passes: Z takes the place of B and nothing is logged.
    const Case cases[] = {
        {"match", {{"A", 0}, {"B", 1}}, true, 0, 0, ""},
        {"channel out of range", {{"A", 0}, {"B", 2}}, false, 0, 1, "B"},
        {"mismatch found first", {{"A", 1}, {"B", 1}}, false, 0, 1, "A"},
        {"count differs", {{"A", 0}, {"B", 1}, {"C", 0}}, false, 1, 0, ""},
        {"unknown name", {{"A", 0}, {"Z", 1}}, true, 0, 0, ""},
    };
    for (const Case& c : cases)
    {
        ErrorLines().clear();
        WarningLines().clear();
        PlainLines().clear();
        EXPECT_EQ(NetworkScriptChannelTable::Validate(Entries(c.entries), 2), c.valid) << c.name;
        EXPECT_EQ(WarningLines().size(), c.warnings) << c.name;
        // An assert, since the first error line is indexed just below.
        ASSERT_EQ(ErrorLines().size(), c.errors) << c.name;
        if (c.errors)
        {
            EXPECT_NE(ErrorLines()[0].find("script " + c.firstError), std::string::npos) << c.name;
        }
        // A failure dumps both tables: the two local entries and the received ones.
        EXPECT_EQ(PlainLines().size(), c.valid ? 0 : 2 + c.entries.size()) << c.name;
    }
    EXPECT_FALSE(NetworkScriptChannelTable::get_checkEnabled());
    NetworkScriptChannelTable::set_checkEnabled(true);
    EXPECT_TRUE(NetworkScriptChannelTable::get_checkEnabled());
    // Static as well, so it is put back to off for the tests that follow.
    NetworkScriptChannelTable::set_checkEnabled(false);
    EXPECT_EQ(NetworkScriptChannelTable::get_Instance(), NetworkScriptChannelTable::get_Instance());
    NetworkScriptChannelTable::get_scripts()->Clear();
}

namespace
{
// A module's networked behaviour classes and their channel registrations.
struct Radar : SedgeEngine::Networking::NetworkBehaviour
{
    static void RegisterNetworkChannel() { NetworkScriptChannelTable::RegisterScript(sr::Str("Radar"), 1); }
};
struct LongRadar : Radar
{
    // Hides Radar's method and registers another name, so running it by mistake would make the
    // count 2.
    static void RegisterNetworkChannel() { NetworkScriptChannelTable::RegisterScript(sr::Str("LongRadar"), 0); }
};
// Has no registration method; a rescan must pass over it without adding an entry.
struct Silent : SedgeEngine::Networking::NetworkBehaviour
{
};
}

TEST_F(NetworkScriptChannelTableTest, ARescanRunsTheRegistrationOfEachDirectBehaviourClass)
{
    sr::Image* module = sr::GetOrCreateImage("ChannelRescanTest.dll");
    // The image keeps its classes for the whole process, so a repeated run must not define them
    // twice.
    if (sr::FindClass(module, "RescanTest", "Radar") == nullptr)
    {
        sr::DefineClass<Radar, SedgeEngine::Networking::NetworkBehaviour>(module, "RescanTest", "Radar")
            .Method<&Radar::RegisterNetworkChannel>("RegisterNetworkChannel");
        sr::DefineClass<LongRadar, Radar>(module, "RescanTest", "LongRadar").Method<&LongRadar::RegisterNetworkChannel>("RegisterNetworkChannel");
        sr::DefineClass<Silent, SedgeEngine::Networking::NetworkBehaviour>(module, "RescanTest", "Silent");
    }
    // Seeded so that a count of 1 after the rescan also proves the old entries were dropped.
    NetworkScriptChannelTable::RegisterScript(sr::Str("Stale"), 3);
    NetworkScriptChannelTable::Rescan(module);
    // Only the direct subclass registered; what was there before is gone.
    NetworkScriptChannelTable::Map* scripts = NetworkScriptChannelTable::get_scripts();
    EXPECT_EQ(scripts->get_Count(), 1);
    // No class registers -1, so a 1 afterwards can only come from the lookup.
    int32_t channel = -1;
    EXPECT_TRUE(scripts->TryGetValue(sr::Str("Radar"), channel));
    EXPECT_EQ(channel, 1);
    scripts->Clear();
}
}
