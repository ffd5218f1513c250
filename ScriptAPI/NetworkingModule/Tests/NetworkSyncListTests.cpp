// Synchronised lists: the element encodings and whole-list layout, the change
// messages a server list sends to the observers of its object, and a client
// list applying received changes, over the fake scene.
#include <random>
#include <string>
#include <vector>

#include "ScriptAPI/NetworkingModule/Tests/FakeScene.h"
#include "ScriptAPI/NetworkingModule/Tests/RecordingTransport.h"

namespace NetworkSyncListTests
{
namespace
{
using namespace SedgeEngine;
using namespace SedgeEngine::Networking;
using namespace NetworkingTests;
using namespace NetworkingTests::FakeScene;

// 77 is below 241, so the packed integer encoding writes it as the single byte 4D seen in the
// expected frames.
constexpr int32_t kListHash = 77;
std::vector<std::string> s_Sent;
std::vector<std::string> s_Told;

// Stores a callback as "operation@index", so an insert at index 1 becomes "2@1". The operation is
// written as its number, which also lets an unknown operation be recorded.
void Told(SyncListOperation operation, int32_t index) { s_Told.push_back(std::to_string(int32_t(operation)) + "@" + std::to_string(index)); }

// Keeps the frames sent to it: the list-change payload after its 4-byte head.
struct Watcher : NetworkConnection
{
    // Starts copying after the head, so a frame must hold at least 4 bytes. The buffer may be
    // longer than the frame; count marks where the frame ends.
    bool SendBytes(Bytes* bytes, int32_t count, int32_t) override
    {
        s_Sent.push_back(Hex(std::string(bytes->data() + 4, bytes->data() + count)));
        return true;
    }
};

struct Holder : NetworkBehaviour
{
};

class NetworkSyncListTest : public SceneTest<UpdateDriverTest>
{
protected:
    static void SetUpTestSuite()
    {
        SceneTest::SetUpTestSuite();
        // Static, so the two script classes are defined once per process even if the suite is set
        // up again, as when the tests are repeated.
        static bool s_Defined = false;
        if (!s_Defined)
        {
            sr::DefineClass<Watcher, NetworkConnection>(CoreModuleTests::TestImage(), "NetworkSyncListTests", "Watcher");
            sr::DefineClass<Holder, NetworkBehaviour>(CoreModuleTests::TestImage(), "NetworkSyncListTests", "Holder");
        }
        s_Defined = true;
    }
    void SetUp() override
    {
        SceneTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be checked here
        // before the runtime is used.
        if (IsSkipped())
            return;
        s_Sent.clear();
        s_Told.clear();
        // The next spawned object takes id 5, which is the first byte of each expected change
        // message.
        NetworkIdentity::s_NextObjectId = 5;
        ASSERT_TRUE(NetworkServer::Listen(7777));
    }
    void TearDown() override
    {
        NetworkServerState::SpawnedObjects()->Clear();
        UpdateDriverTest::TearDown();
    }
    // A behaviour of a spawned object (id 5) that one ready connection observes.
    static Holder* Spawned()
    {
        GameObject* object = NewObject("board");
        Attach<NetworkIdentity>(object);
        Holder* holder = Attach<Holder>(object);
        auto* watcher = sr::New<Watcher>();
        watcher->m_TransportConnectionId = 1;
        // The connection is attached and made ready before the spawn, so that it is already there
        // when the object gets its observers. Without an observer the list changes would go to
        // nobody.
        NetworkServer::AttachExternalConnection(watcher);
        watcher->set_ready(true);
        NetworkServer::Spawn(object);
        return holder;
    }
};
}

TEST_F(NetworkSyncListTest, WholeListsAreACountAndTheirElements)
{
    struct Case
    {
        const char* name;
        std::function<void(NetworkWriter*)> write;
        const char* bytes;
    };
    // The count takes two bytes, low byte first. Integers are packed: 300 is over 240, so it
    // becomes F1 and then 300 - 240 = 60 = 3C. The int -1 is packed as the unsigned 4294967295,
    // marker FB and four bytes. A string has a two-byte length, and a null one is written with
    // length 0, so a reader can't tell it from an empty one.
    const Case cases[] = {
        {"uint 5 and 300", [](NetworkWriter* w) {
             auto* list = sr::New<NetworkSyncListUInt>();
             list->AddSilently(5);
             list->AddSilently(300);
             NetworkSyncListUInt::WriteList(w, list);
         },
            "02 00 05 F1 3C"},
        {"int -1", [](NetworkWriter* w) {
             auto* list = sr::New<NetworkSyncListInt>();
             list->AddSilently(-1);
             NetworkSyncListInt::WriteList(w, list);
         },
            "01 00 FB FF FF FF FF"},
        {"empty", [](NetworkWriter* w) { NetworkSyncListBool::WriteList(w, sr::New<NetworkSyncListBool>()); }, "00 00"},
        {"string, missing as empty", [](NetworkWriter* w) {
             auto* list = sr::New<NetworkSyncListString>();
             list->AddSilently(sr::Str("ab"));
             list->AddSilently(nullptr);
             NetworkSyncListString::WriteList(w, list);
         },
            "02 00 02 00 61 62 00 00"},
        {"float 1", [](NetworkWriter* w) {
             auto* list = sr::New<NetworkSyncListFloat>();
             list->AddSilently(1.0f);
             NetworkSyncListFloat::WriteList(w, list);
         },
            "01 00 00 00 80 3F"},
    };
    for (const Case& c : cases)
    {
        auto* writer = sr::New<NetworkWriter>();
        c.write(writer);
        EXPECT_EQ(Hex(Written(writer)), c.bytes) << c.name;
    }
    EXPECT_EQ(NetworkSyncListUInt::ReadNewList(ReaderOf(std::string("\0\0", 2)))->get_Count(), 0);
    // The count is 2 and the element bytes are 02 and 01. Just the byte 1 reads as true, so the 02
    // gives false.
    NetworkSyncListBool* flags = NetworkSyncListBool::ReadNewList(ReaderOf(std::string("\x02\0\x02\x01", 4)));
    ASSERT_EQ(flags->get_Count(), 2);
    EXPECT_FALSE(flags->Get(0));
    EXPECT_TRUE(flags->Get(1));
    // Read into a list: what it held is gone.
    auto* numbers = sr::New<NetworkSyncListUInt>();
    for (uint32_t v : {7u, 8u, 9u})
        numbers->AddSilently(v);
    NetworkSyncListUInt::ReadIntoList(ReaderOf(std::string("\x01\0\x04", 3)), numbers);
    ASSERT_EQ(numbers->get_Count(), 1);
    EXPECT_EQ(numbers->Get(0), 4u);
    // More elements than the count holds: refused, the writer marked.
    auto* huge = sr::New<NetworkSyncListBool>();
    // 65536 elements are one more than a 16-bit count can hold; cut to 16 bits the count would be
    // 0. The write is refused before the first byte, so the position stays at 0.
    for (int i = 0; i < 65536; ++i)
        huge->AddSilently(true);
    auto* writer = sr::New<NetworkWriter>();
    NetworkSyncListBool::WriteList(writer, huge);
    EXPECT_TRUE(writer->get_Overflowed());
    EXPECT_EQ(writer->get_Position(), 0);
}

// What each change on the server sends: object id 5, list hash 77 (4D), the
// operation, the index and the element.
TEST_F(NetworkSyncListTest, EachServerChangeGoesToTheObservers)
{
    Holder* holder = Spawned();
    auto* list = sr::New<NetworkSyncListUInt>();
    list->Bind(holder, kListHash);
    struct Step
    {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> sent;
    };
    // The steps share one list and depend on their order. After the adds it holds 10, 11, 12; the
    // set makes it 10, 300, 12; the removal leaves 10, 300; the insert gives 1, 10, 300, so
    // marking index 2 dirty sends 300 again. A removal by value sends index 0 and the value, a
    // removal by index sends the index and a zero element.
    const Step steps[] = {
        {"first add", [&] { list->Add(10); }, {"05 4D 00 00 0A"}},
        {"two more adds", [&] { list->Add(11), list->Add(12); }, {"05 4D 00 01 0B", "05 4D 00 02 0C"}},
        {"set to the same", [&] { list->Set(1, 11); }, {}},
        {"set", [&] { list->Set(1, 300); }, {"05 4D 05 01 F1 3C"}},
        {"remove a present one", [&] { EXPECT_TRUE(list->Remove(12)); }, {"05 4D 03 00 0C"}},
        {"remove an absent one", [&] { EXPECT_FALSE(list->Remove(99)); }, {}},
        {"insert", [&] { list->Insert(0, 1); }, {"05 4D 02 00 01"}},
        {"mark dirty", [&] { list->MarkDirty(2); }, {"05 4D 06 02 F1 3C"}},
        {"remove at", [&] { list->RemoveAt(0); }, {"05 4D 04 00 00"}},
        {"clear", [&] { list->Clear(); }, {"05 4D 01 00 00"}},
        {"silent add", [&] { list->AddSilently(3); }, {}},
    };
    for (const Step& s : steps)
    {
        // Cleared before the change, so the comparison covers the messages of this step alone,
        // including that there are none.
        s_Sent.clear();
        s.change();
        EXPECT_EQ(s_Sent, s.sent) << s.name;
    }
    EXPECT_EQ(list->get_Count(), 1);
    // A missing string set over a missing one changes nothing.
    auto* names = sr::New<NetworkSyncListString>();
    names->Bind(holder, kListHash);
    names->Add(nullptr);
    s_Sent.clear();
    names->Set(0, nullptr);
    EXPECT_TRUE(s_Sent.empty());
    names->Set(0, sr::Str("a"));
    // Operation 5 at index 0, then the string as length 1 and the byte 61.
    EXPECT_EQ(s_Sent, (std::vector<std::string>{"05 4D 05 00 01 00 61"}));
    // Unbound: changed locally, an error line, nothing sent.
    ErrorLines().clear();
    s_Sent.clear();
    auto* loose = sr::New<NetworkSyncListInt>();
    loose->Add(1);
    EXPECT_EQ(loose->get_Count(), 1);
    EXPECT_TRUE(s_Sent.empty());
    EXPECT_EQ(ErrorLines().size(), 1u);
}

TEST_F(NetworkSyncListTest, AClientAppliesChangesAndTellsItsCallback)
{
    auto* list = sr::New<NetworkSyncListInt>();
    list->set_Callback(SyncListChangedCallback::New<&Told>());
    struct Step
    {
        std::string bytes;
        std::vector<int32_t> items;
    };
    // A received change has no object id or list hash here: it starts at the operation. An add
    // ignores its index and appends, as the first row shows with index 9 on an empty list.
    // Removing the absent 99 and the unknown operation 7 leave the items as they were.
    const Step steps[] = {
        {std::string("\x00\x09\x05", 3), {5}},
        {std::string("\x00\x00\x06", 3), {5, 6}},
        {std::string("\x02\x01\x07", 3), {5, 7, 6}},
        {std::string("\x05\x00\x08", 3), {8, 7, 6}},
        {std::string("\x06\x02\x09", 3), {8, 7, 9}},
        {std::string("\x03\x00\x07", 3), {8, 9}},
        {std::string("\x03\x00\x63", 3), {8, 9}},
        {std::string("\x04\x00\x00", 3), {9}},
        {std::string("\x07\x00\x00", 3), {9}},
        {std::string("\x01\x00\x00", 3), {}},
    };
    for (const Step& s : steps)
    {
        list->ApplyChange(ReaderOf(s.bytes));
        std::vector<int32_t> items;
        for (int32_t i = 0; i < list->get_Count(); ++i)
            items.push_back(list->Get(i));
        EXPECT_EQ(items, s.items) << Hex(s.bytes);
    }
    // One callback per received change, with the operation and index as they came in the message.
    // That includes the add's unused 9 and the two changes that had no effect.
    EXPECT_EQ(s_Told, (std::vector<std::string>{"0@9", "0@0", "2@1", "5@0", "6@2", "3@0", "3@0", "4@0", "7@0", "1@0"}));
}

// A peer's list changes, damaged: applied, or refused with the runtime's range
// errors that the receiving frame drops.
TEST_F(NetworkSyncListTest, DamagedChangesAreAppliedOrRaiseOnlyRangeErrors)
{
    auto* list = sr::New<NetworkSyncListString>();
    // The constant seed makes a run repeatable, so a failing round can be reproduced.
    std::mt19937 random(149);
    // An undamaged insert: operation 2, index 0, string length 3, then the text.
    const std::string good = std::string("\x02\x00\x03\x00", 4) + "abc";
    for (int round = 0; round < 3000; ++round)
    {
        // Inserts that survive the damage make the list grow. Clearing the inner items directly
        // keeps it small without going through the list's own Clear.
        if (list->get_Count() > 50)
            list->m_Items->Clear();
        try
        {
            list->ApplyChange(ReaderOf(Damaged(good, random)));
        }
        catch (const sr::ScriptException& e)
        {
            ASSERT_TRUE(e.Is<System::IndexOutOfRangeException>() || e.Is<System::ArgumentOutOfRangeException>()) << round;
        }
    }
}
}
