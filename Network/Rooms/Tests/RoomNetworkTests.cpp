// The local room service: clients enter one room, hear each other's names and
// properties when they take their turn, raise events to chosen actors only,
// and hear who left; events are refused outside a room or above code 199.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Network/Rooms/RoomNetwork.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"

namespace
{
// Records each callback as a line and also moves the client along: being ready leads to the lobby,
// and the lobby leads to the room. The client pointer must be set before the first Service, since
// these callbacks use it.
struct Heard : Rooms::NetworkCallbacks
{
    Rooms::RoomClient* client = nullptr;
    std::vector<std::string> lines;
    void OnServerReady() override
    {
        lines.push_back("ready");
        client->EnterLobby();
    }
    void OnLobbyReady() override
    {
        lines.push_back("lobby");
        client->EnterOrCreateRoom(sr::Str("room"));
    }
    void OnRoomEntered() override { lines.push_back("room"); }
    void OnOtherPlayerLeft(Rooms::RoomPlayer* p) override { lines.push_back("left " + std::to_string(p->actorNumber)); }
    void OnConnectionClosed() override { lines.push_back("closed"); }
    void OnEvent(int32_t code, System::Object*, int32_t sender) override { lines.push_back("event " + std::to_string(code) + " from " + std::to_string(sender)); }
};

class RoomNetworkTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingWithTestAssembly("RoomNetworkTest.dll", [](sr::Image* image) { Rooms::RegisterRoomNetwork(image); }));
    }
    // The service's state is static, so it is reset around each test. The tests rely on this, as
    // they expect the first client to be actor 1.
    void SetUp() override { Rooms::LocalRoomService::Reset(); }
    void TearDown() override
    {
        Rooms::LocalRoomService::Reset();
        if (s_Keep != nullptr)
            s_Keep->Clear();
    }
    // The clients, where the collector sees them even after they leave the room.
    static inline System::Collections::Generic::List<Rooms::RoomClient*>* s_Keep = nullptr;
    // Brings a client all the way into the room and returns it. The name is set before connecting,
    // so it is already there when the others see the player.
    Rooms::RoomClient* Enter(Heard& h, const char* name)
    {
        h.client = Rooms::RoomClient::Create(nullptr, &h);
        if (s_Keep == nullptr)
            s_Keep = sr::New<System::Collections::Generic::List<Rooms::RoomClient*>>();
        s_Keep->Add(h.client);
        h.client->SetLocalPlayerName(sr::Str(name));
        EXPECT_TRUE(h.client->ConnectWithSettings(sr::Str("test")));
        // One serviced step can queue the next, as the callbacks ask for the lobby and then the
        // room, so this runs until nothing is pending.
        while (h.client->Pending() > 0)
            h.client->Service();
        return h.client;
    }
    static System::Collections::Generic::List<int32_t>* To(int32_t actor)
    {
        auto* list = sr::New<System::Collections::Generic::List<int32_t>>();
        list->Add(actor);
        return list;
    }
    Heard a, b, c;
};

TEST_F(RoomNetworkTest, ClientsMeetInTheRoomAndSeeEachOthersState)
{
    Rooms::RoomClient* first = Enter(a, "Ann");
    EXPECT_EQ(a.lines, (std::vector<std::string>{"ready", "lobby", "room"}));
    EXPECT_EQ(first->LocalPlayer()->actorNumber, 1);
    Rooms::RoomClient* second = Enter(b, "Ben");
    ASSERT_EQ(second->OtherPlayers()->get_Count(), 1);
    EXPECT_EQ(sr::ToUtf8((*second->OtherPlayers())[0]->nickName), "Ann");
    // Ann learns of Ben, and of his property, when she is serviced.
    second->SetCustomProperty(sr::Str("state"), 3);
    EXPECT_EQ(first->OtherPlayers()->get_Count(), 0);
    first->Service();
    ASSERT_EQ(first->OtherPlayers()->get_Count(), 1);
    int32_t value = -1;
    EXPECT_TRUE(first->Find(2)->customProperties->TryGet(sr::Str("state"), &value));
    EXPECT_EQ(value, 3);
    EXPECT_FALSE(first->Find(2)->isLocal);
    EXPECT_TRUE(first->LocalPlayer()->isLocal);
}

TEST_F(RoomNetworkTest, EventsReachOnlyTheirTargetsAndOnlyInARoom)
{
    Rooms::RoomClient* first = Enter(a, "Ann");
    Rooms::RoomClient* second = Enter(b, "Ben");
    Rooms::RoomClient* third = Enter(c, "Cat");
    // Ann and Ben first take in the arrivals that came after their own, and the lists are then
    // emptied, so that only lines caused by the events below remain.
    first->Service();
    second->Service();
    a.lines.clear();
    b.lines.clear();
    c.lines.clear();
    EXPECT_TRUE(first->RaiseEvent(9, nullptr, true, To(3)));
    EXPECT_FALSE(first->RaiseEvent(200, nullptr, true, To(3)));
    EXPECT_FALSE(first->RaiseEvent(-1, nullptr, true, To(3)));
    second->Service();
    third->Service();
    // Ben has been serviced by now, so an event sent to him would have shown. Cat's single line
    // also proves that the two refused codes, 200 and -1, were not delivered.
    EXPECT_TRUE(b.lines.empty());
    EXPECT_EQ(c.lines, std::vector<std::string>{"event 9 from 1"});

    // A client that left raises nothing; the others hear it left.
    first->Disconnect();
    EXPECT_FALSE(first->RaiseEvent(9, nullptr, true, To(3)));
    third->Service();
    EXPECT_EQ(c.lines.back(), "left 1");
    // Of the two others Cat knew, only Ben is left.
    EXPECT_EQ(third->OtherPlayers()->get_Count(), 1);
    // The leaving client hears of its own closing only when it is serviced, like any other news.
    first->Service();
    EXPECT_EQ(a.lines.back(), "closed");
    // Reconnecting takes a new actor number.
    EXPECT_TRUE(first->Reconnect());
    while (first->Pending() > 0)
        first->Service();
    // Numbers 1 to 3 were given out on the first entries, so Ann comes back as 4 and not as 1.
    EXPECT_EQ(first->LocalPlayer()->actorNumber, 4);
    // A client that is already connected refuses to connect again.
    EXPECT_FALSE(first->ConnectWithSettings(sr::Str("test")));
}
}
