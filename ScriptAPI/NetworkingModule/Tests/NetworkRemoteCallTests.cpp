// Remote-call handlers by hash and the identity's side of state updates and
// remote calls, over the fake scene; state goes out from the server's frame
// through the update driver.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ScriptAPI/NetworkingModule/ChannelBuffer.h"
#include "ScriptAPI/NetworkingModule/Tests/FakeScene.h"
#include "ScriptAPI/NetworkingModule/Tests/RecordingTransport.h"

namespace NetworkRemoteCallTests
{
namespace
{
using namespace SedgeEngine;
using namespace SedgeEngine::Networking;
using namespace NetworkingTests;
using namespace NetworkingTests::FakeScene;

std::vector<std::string> s_Ran;

// A behaviour whose state is one byte; whether a write counts is the test's.
struct Gear : NetworkBehaviour
{
    int32_t m_Channel = 0;
    uint8_t m_Byte = 0;
    bool m_Answer = true;
    bool m_Overflows = false;
    // Bytes written after the one byte of an update.
    int32_t m_Extra = 0;
    int32_t m_Updates = 0;

    bool SerializeState(NetworkWriter* writer, bool initial) override
    {
        m_Updates += initial ? 0 : 1;
        writer->WriteByte(initial ? uint8_t(m_Byte + 100) : m_Byte);
        for (int32_t i = 0; !initial && i < m_Extra; ++i)
            writer->WriteByte(uint8_t(i));
        if (m_Overflows)
            writer->Overflow("a field left out");
        return m_Answer;
    }
    void DeserializeState(NetworkReader* reader, bool initial) override
    {
        s_Ran.push_back(std::to_string(m_Byte) + (initial ? " initial " : " update ") + std::to_string(reader->ReadByte()));
    }
    int32_t NetworkChannel() override { return m_Channel; }

    static void Command_Fire(NetworkBehaviour* target, NetworkReader* reader)
    {
        s_Ran.push_back("fire " + std::to_string(static_cast<Gear*>(target)->m_Byte) + " " + std::to_string(reader->ReadByte()));
    }
    static void Event_Boom(NetworkBehaviour* target, NetworkReader*) { s_Ran.push_back("boom " + std::string(target->GetClass()->name)); }
};

struct Turret : Gear
{
};

// A value whose changes go out at most once per interval of its own, named by a mask.
struct Paced : NetworkBehaviour
{
    float m_Interval = 0.1f;
    int32_t m_Channel = 0;
    int32_t m_Value = 0;
    int32_t m_Sent = 0;
    int32_t m_Received = 0;

    bool SerializeState(NetworkWriter* writer, bool initial) override
    {
        if (initial)
        {
            writer->WriteCompactUInt32(uint32_t(m_Value));
            return true;
        }
        writer->WriteCompactUInt32(m_DirtyBits);
        if (m_DirtyBits == 0)
            return false;
        writer->WriteCompactUInt32(uint32_t(m_Value));
        ++m_Sent;
        return true;
    }
    void DeserializeState(NetworkReader* reader, bool initial) override
    {
        if (!initial && reader->ReadCompactUInt32() == 0)
            return;
        m_Value = int32_t(reader->ReadCompactUInt32());
        ++m_Received;
    }
    int32_t NetworkChannel() override { return m_Channel; }
    float SendInterval() override { return m_Interval; }
};

// A connection that keeps what is sent to it as bytes.
struct Observer : NetworkConnection
{
    std::vector<std::string>* m_Sent = nullptr;
    bool SendBytes(Bytes* bytes, int32_t count, int32_t channel) override
    {
        m_Sent->push_back(std::to_string(channel) + ":" + std::string(bytes->data(), bytes->data() + count));
        return true;
    }
};

std::vector<std::string> s_Sent;

class NetworkRemoteCallTest : public SceneTest<UpdateDriverTest>
{
protected:
    static void SetUpTestSuite()
    {
        SceneTest::SetUpTestSuite();
        static bool s_Defined = false;
        if (!s_Defined)
        {
            sr::Image* image = CoreModuleTests::TestImage();
            sr::DefineClass<Gear, NetworkBehaviour>(image, "NetworkRemoteCallTests", "Gear")
                .Method<&Gear::Command_Fire>("Command_Fire", {"target", "reader"})
                .Method<&Gear::Event_Boom>("Event_Boom", {"target", "reader"});
            sr::DefineClass<Turret, Gear>(image, "NetworkRemoteCallTests", "Turret");
            sr::DefineClass<Paced, NetworkBehaviour>(image, "NetworkRemoteCallTests", "Paced");
            sr::DefineClass<Observer, NetworkConnection>(image, "NetworkRemoteCallTests", "Observer");
            // Registered once per process, as a behaviour class registers its handlers;
            // made from the declared methods, so each handler has its name.
            const sr::Method* fire = sr::FindMethod(sr::ClassOf<Gear>(), "Command_Fire");
            const sr::Method* boom = sr::FindMethod(sr::ClassOf<Gear>(), "Event_Boom");
            NetworkBehaviour::RegisterCommandHandler(sr::ClassOf<Gear>(), 42, RemoteCallDelegate::FromMethod(nullptr, fire));
            NetworkBehaviour::RegisterClientCallHandler(sr::ClassOf<Turret>(), 42, RemoteCallDelegate::FromMethod(nullptr, fire));
            NetworkBehaviour::RegisterEventHandler(sr::ClassOf<Turret>(), 43, SyncEventDelegate::FromMethod(nullptr, boom));
            NetworkBehaviour::RegisterListHandler(sr::ClassOf<Gear>(), 44, RemoteCallDelegate::FromMethod(nullptr, fire));
            NetworkBehaviour::RegisterCommandHandler(sr::ClassOf<NetworkIdentity>(), 45, RemoteCallDelegate::FromMethod(nullptr, fire));
        }
        s_Defined = true;
    }
    void SetUp() override
    {
        SceneTest::SetUp();
        if (this->IsSkipped())
            return;
        s_Ran.clear();
        s_Sent.clear();
        TestTime() = 10;
    }
    void TearDown() override
    {
        NetworkServerState::SpawnedObjects()->Clear();
        UpdateDriverTest::TearDown();
    }
    // A spawned object with gears on the given channels, seen by one ready observer.
    static NetworkIdentity* Spawned(std::vector<int32_t> channels)
    {
        GameObject* object = NewObject("ship");
        auto* identity = Attach<NetworkIdentity>(object);
        uint8_t tag = 1;
        for (int32_t channel : channels)
        {
            Gear* gear = Attach<Gear>(object);
            gear->m_Channel = channel;
            gear->m_Byte = tag++;
        }
        identity->m_ObjectId = NetworkObjectId{300};
        identity->m_Observers = sr::New<NetworkIdentity::Connections>();
        auto* observer = sr::New<Observer>();
        observer->m_Sent = &s_Sent;
        observer->set_ready(true);
        identity->m_Observers->Add(observer);
        NetworkServerState::Table()->PutObject(identity->m_ObjectId, object, false, true);
        return identity;
    }
    static Gear* GearOf(NetworkIdentity* identity, int index)
    {
        identity->CacheBehaviours();
        return static_cast<Gear*>((*identity->m_Behaviours)[index]);
    }
    static sr::Array<uint8_t>* One(uint8_t value)
    {
        auto* bytes = sr::Array<uint8_t>::New(1);
        (*bytes)[0] = value;
        return bytes;
    }
};
}

TEST_F(NetworkRemoteCallTest, HandlersAreFoundByHashKindAndClass)
{
    sr::Class* owner = nullptr;
    System::MulticastDelegate* handler = nullptr;
    // The first registration of 42 (a command) stays.
    EXPECT_TRUE(NetworkBehaviour::FindCommandInvoker(42, owner, handler));
    EXPECT_EQ(owner, sr::ClassOf<Gear>());
    EXPECT_FALSE(NetworkBehaviour::FindClientCallInvoker(42, owner, handler));
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(ErrorLines().size(), 1u);
    EXPECT_FALSE(NetworkBehaviour::FindEventInvoker(999, owner, handler));
    EXPECT_EQ(ErrorLines().size(), 1u);

    GameObject* object = NewObject("turret");
    Turret* turret = Attach<Turret>(object);
    Gear* gear = Attach<Gear>(object);
    struct Case
    {
        const char* name;
        NetworkBehaviour* on;
        bool (NetworkBehaviour::*run)(int32_t, NetworkReader*);
        int32_t hash;
        bool ran;
    };
    const Case cases[] = {
        {"command on a subclass", turret, &NetworkBehaviour::RunCommandHandler, 42, true},
        {"command of another kind's hash", turret, &NetworkBehaviour::RunClientCallHandler, 42, false},
        {"list on a subclass", turret, &NetworkBehaviour::RunListHandler, 44, false},
        {"list on its class", gear, &NetworkBehaviour::RunListHandler, 44, true},
        {"event on any class", gear, &NetworkBehaviour::RunEventHandler, 43, true},
        {"command of a class it is not", gear, &NetworkBehaviour::RunCommandHandler, 45, false},
        {"no such hash", gear, &NetworkBehaviour::RunCommandHandler, 7, false},
    };
    for (const Case& c : cases)
    {
        s_Ran.clear();
        auto* reader = sr::New<NetworkReader>(One(9));
        EXPECT_EQ((c.on->*c.run)(c.hash, reader), c.ran) << c.name;
        EXPECT_EQ(s_Ran.size(), c.ran ? 1u : 0u) << c.name;
    }
    EXPECT_EQ(sr::ToUtf8(NetworkBehaviour::HandlerNameOfHash(-7)), "-7");
    EXPECT_EQ(sr::ToUtf8(NetworkBehaviour::HandlerNameOfHash(42)), "command:Command_Fire");
    EXPECT_EQ(sr::ToUtf8(NetworkBehaviour::CommandNameOfHash(42)), "Fire");
    EXPECT_EQ(sr::ToUtf8(NetworkBehaviour::EventNameOfHash(42)), "Command_Fire");
    EXPECT_EQ(sr::ToUtf8(NetworkBehaviour::DescribeInvoker(43)), "event:Turret:Event_Boom");
    EXPECT_EQ(NetworkBehaviour::DescribeInvoker(1000), nullptr);
}

TEST_F(NetworkRemoteCallTest, ARemoteCallRunsOnTheBehaviourOfItsClass)
{
    GameObject* object = NewObject("turret");
    auto* identity = Attach<NetworkIdentity>(object);
    Attach<Gear>(object)->m_Byte = 1;
    Attach<Turret>(object)->m_Byte = 2;
    identity->DispatchCommand(42, sr::New<NetworkReader>(One(5)));
    identity->DispatchClientCall(42, sr::New<NetworkReader>(One(6)));
    identity->DispatchEvent(43, sr::New<NetworkReader>(One(7)));
    // The command's class is the first gear's; the event's, the turret's.
    EXPECT_EQ(s_Ran, (std::vector<std::string>{"fire 1 5", "boom Turret"}));
    ErrorLines().clear();
    identity->DispatchCommand(45, sr::New<NetworkReader>(One(8)));
    identity->DispatchCommand(1000, sr::New<NetworkReader>(One(8)));
    EXPECT_EQ(ErrorLines().size(), 2u);
    EXPECT_EQ(s_Ran.size(), 2u);
    // A gone object runs nothing and warns.
    CoreModuleTests::Unbind(object);
    WarningLines().clear();
    identity->DispatchCommand(42, sr::New<NetworkReader>(One(5)));
    EXPECT_EQ(WarningLines().size(), 1u);
    EXPECT_EQ(s_Ran.size(), 2u);
}

// What one server frame sends of an object's changed behaviours.
TEST_F(NetworkRemoteCallTest, DirtyStateGoesOutOnceAFramePerChannel)
{
    struct Case
    {
        const char* name;
        std::vector<int32_t> channels;
        std::vector<int> dirty;
        std::vector<int> refusing;
        std::vector<std::string> sent;
    };
    const std::string head = std::string("\x08\0", 2) + std::string("\xf1\x3c", 2);
    auto frame = [&](const std::string& body) { return std::string{char(body.size() + 2), 0} + head + body; };
    const Case cases[] = {
        {"one dirty on channel 0", {0, 0}, {1}, {}, {"0:" + frame("\x01\x02")}},
        {"dirty on two channels", {0, 1, 0}, {0, 1}, {}, {"0:" + frame("\x01\x03"), "1:" + frame("\x02")}},
        {"a refusing write keeps nothing to send", {0}, {0}, {0}, {}},
        {"a channel the server does not have", {3}, {0}, {}, {}},
        {"a lone behaviour", {1}, {0}, {}, {"1:" + frame("\x01")}},
        {"a behaviour on a channel past the mask's stays out", {0, 40}, {0, 1}, {}, {"0:" + frame("\x01")}},
        {"a behaviour on no channel stays out", {-1, 1}, {0, 1}, {}, {"1:" + frame("\x02")}},
        {"nothing dirty", {0, 1}, {}, {}, {}},
    };
    ASSERT_TRUE(NetworkServer::Listen(7777));
    for (const Case& c : cases)
    {
        s_Sent.clear();
        NetworkServerState::SpawnedObjects()->Clear();
        NetworkIdentity* identity = Spawned(c.channels);
        for (int i : c.dirty)
            GearOf(identity, i)->SetDirtyBit(1);
        for (int i : c.refusing)
            GearOf(identity, i)->m_Answer = false;
        Frame();
        EXPECT_EQ(s_Sent, c.sent) << c.name;
        // Sent once: clean until changed again; a refused write stays dirty.
        s_Sent.clear();
        TestTime() += 1;
        Frame();
        EXPECT_TRUE(s_Sent.empty()) << c.name;
        for (int i : c.refusing)
            EXPECT_NE(GearOf(identity, i)->get_dirtyBits(), 0u) << c.name;
        for (int i : c.dirty)
        {
            const int32_t channel = c.channels[size_t(i)];
            const bool sent = std::find(c.refusing.begin(), c.refusing.end(), i) == c.refusing.end() && channel >= 0 && channel < 2;
            EXPECT_EQ(GearOf(identity, i)->get_dirtyBits() == 0, sent) << c.name;
        }
    }
}

// Two behaviours of one object changing every frame, their intervals apart: each
// sends its changes once per interval of its own, whether or not they share a
// channel, and the receiver reads every frame whole.
TEST_F(NetworkRemoteCallTest, EachBehaviourKeepsItsOwnSendInterval)
{
    struct Case
    {
        const char* name;
        std::vector<float> intervals;
        std::vector<int32_t> channels;
        std::vector<int32_t> sent;
    };
    // 128 frames of 1/64 s: a change goes out when more than the interval has passed.
    const Case cases[] = {
        {"fast then slow on one channel", {0.05f, 1.0f}, {0, 0}, {32, 2}},
        {"slow then fast on one channel", {1.0f, 0.05f}, {1, 1}, {2, 32}},
        {"on two channels", {0.05f, 1.0f}, {0, 1}, {32, 2}},
        {"both fast", {0.05f, 0.05f}, {0, 0}, {32, 32}},
    };
    ASSERT_TRUE(NetworkServer::Listen(7777));
    for (const Case& c : cases)
    {
        s_Sent.clear();
        NetworkServerState::SpawnedObjects()->Clear();
        NetworkIdentity* identity = Spawned({});
        GameObject* copy = NewObject("ship's copy");
        auto* receiver = Attach<NetworkIdentity>(copy);
        std::vector<Paced*> sending, receiving;
        for (size_t i = 0; i < c.intervals.size(); ++i)
            for (auto [object, into] : {std::pair{identity->get_gameObject(), &sending}, std::pair{copy, &receiving}})
            {
                Paced* paced = Attach<Paced>(object);
                paced->m_Interval = c.intervals[i];
                paced->m_Channel = c.channels[i];
                into->push_back(paced);
            }
        for (int frame = 0; frame < 128; ++frame)
        {
            TestTime() = 10.0f + float(frame) / 64.0f;
            for (Paced* paced : sending)
            {
                paced->m_Value = frame;
                paced->SetDirtyBit(1);
            }
            Frame();
        }
        for (const std::string& sent : s_Sent)
        {
            auto* message = sr::New<NetworkMessage>();
            message->m_Channel = sent[0] - '0';
            NetworkReader* reader = ReaderOf(sent.substr(6));
            EXPECT_EQ(reader->ReadObjectId().m_Value, 300u) << c.name;
            receiver->ApplyState(reader, false, message);
            EXPECT_EQ(reader->get_Position(), reader->get_Length()) << c.name << ": the frame read whole";
        }
        for (size_t i = 0; i < c.sent.size(); ++i)
        {
            EXPECT_EQ(sending[i]->m_Sent, c.sent[i]) << c.name << ", behaviour " << i;
            EXPECT_EQ(receiving[i]->m_Received, c.sent[i]) << c.name << ", behaviour " << i;
        }
        EXPECT_EQ(receiving.back()->m_Value, sending.back()->m_Value - (c.sent.back() == 2 ? 127 - 65 : 3)) << c.name;
    }
}

TEST_F(NetworkRemoteCallTest, StateIsAppliedToTheChannelsBehavioursOrAllOfThemTheFirstTime)
{
    GameObject* object = NewObject("ship");
    auto* identity = Attach<NetworkIdentity>(object);
    uint8_t tag = 1;
    for (int32_t channel : {0, 1, 0})
    {
        Gear* gear = Attach<Gear>(object);
        gear->m_Channel = channel;
        gear->m_Byte = tag++;
    }
    auto* message = sr::New<NetworkMessage>();
    message->m_Channel = 1;
    const std::string bytes = "\x0a\x0b\x0c";
    auto* all = sr::Array<uint8_t>::New(3);
    std::copy(bytes.begin(), bytes.end(), all->data());
    identity->ApplyState(sr::New<NetworkReader>(all), true, message);
    EXPECT_EQ(s_Ran, (std::vector<std::string>{"1 initial 10", "2 initial 11", "3 initial 12"}));
    s_Ran.clear();
    identity->ApplyState(sr::New<NetworkReader>(all), true, message);
    identity->ApplyState(sr::New<NetworkReader>(all), false, message);
    EXPECT_EQ(s_Ran, (std::vector<std::string>{"2 initial 10", "2 update 10"}));
    // The initial state of a spawn: every gear, in order.
    auto* writer = sr::New<NetworkWriter>();
    identity->SerializeInitialState(writer);
    Bytes* written = writer->CopyWrittenBytes();
    EXPECT_EQ(std::string(written->data(), written->data() + written->get_Length()), "\x65\x66\x67");
}
}

namespace NetworkRemoteCallTests
{
namespace
{
HostTopology* RealObserverTopology()
{
    auto* config = sr::New<ConnectionConfig>();
    config->AddChannel(QosType::ReliableSequenced);
    config->AddChannel(QosType::Unreliable);
    return sr::New<HostTopology>(config, 4);
}

// A connection of the package's own class over the recording transport, ready.
NetworkConnection* RealObserver(int32_t connectionId)
{
    auto* connection = sr::New<NetworkConnection>();
    connection->Setup(sr::Str("10.0.0.9"), 1, connectionId, RealObserverTopology());
    connection->set_ready(true);
    return connection;
}

// The only spawned object, its one gear on channel 1, its observers as yet none;
// they change through the identity alone.
NetworkIdentity* ObservedShip(Gear*& gear)
{
    NetworkServerState::SpawnedObjects()->Clear();
    GameObject* object = NewObject("ship");
    auto* identity = Attach<NetworkIdentity>(object);
    gear = Attach<Gear>(object);
    gear->m_Channel = 1;
    identity->m_ObjectId = NetworkObjectId{300};
    identity->m_Observers = sr::New<NetworkIdentity::Connections>();
    identity->m_ObserverConnectionIds = sr::New<NetworkIdentity::ConnectionIds>();
    NetworkServerState::Table()->PutObject(identity->m_ObjectId, object, false, true);
    return identity;
}

// The packets being filled go now.
void Flush(NetworkConnection* connection)
{
    for (int32_t i = 0; i < connection->m_ChannelBuffers->get_Length(); ++i)
        if (ChannelBuffer* buffer = (*connection->m_ChannelBuffers)[i]; !buffer->m_Packet->IsEmpty())
            buffer->SendInternalBuffer();
}

// Each packet that reached the transport since the last call, in order, with its
// connection and channel; then none are left.
template<class F>
void TakeEachSent(F&& take)
{
    size_t next = 0;
    for (const std::string& call : RecordingTransport::s_Calls)
        if (call.rfind("Send 1 ", 0) == 0 && next < RecordingTransport::s_Sent.size())
        {
            const size_t connection = call.find(' ', 7);
            const std::string channel = call.substr(connection + 1, call.find(' ', connection + 1) - connection - 1);
            take(call.substr(7, connection - 7), channel, RecordingTransport::s_Sent[next++]);
        }
    RecordingTransport::s_Calls.clear();
    RecordingTransport::s_Sent.clear();
}

// The state updates (channel 1) that reached the transport since the last call,
// as "connection:channel:bytes"; the spawn messages of channel 0 are left out.
std::vector<std::string> TakeSent()
{
    std::vector<std::string> sent;
    TakeEachSent([&](const std::string& connection, const std::string& channel, const std::string& bytes) {
        if (channel == "1")
            sent.push_back(connection + ":" + channel + ":" + bytes);
    });
    return sent;
}

// The frames that reached the transport since the last call, as "channel:type",
// in the order of the packets.
std::vector<std::string> SentFrames()
{
    std::vector<std::string> frames;
    TakeEachSent([&](const std::string&, const std::string& channel, const std::string& packet) {
        for (size_t at = 0; at + 4 <= packet.size();)
        {
            const size_t length = uint8_t(packet[at]) | size_t(uint8_t(packet[at + 1])) << 8;
            frames.push_back(channel + ":" + std::to_string(uint8_t(packet[at + 2]) | uint8_t(packet[at + 3]) << 8));
            at += 4 + length;
        }
    });
    return frames;
}
}

// The identity keeps its one observer beside it and writes that observer's frames
// straight into its channel packet; every change of the observers is followed.
TEST_F(NetworkRemoteCallTest, StateFollowsEveryChangeOfTheObserversWithOneObserverOrMore)
{
    ASSERT_TRUE(NetworkServer::Listen(7777));
    Gear* gear = nullptr;
    NetworkIdentity* identity = ObservedShip(gear);
    gear->m_Byte = 9;
    NetworkConnection* a = RealObserver(7);
    NetworkConnection* b = RealObserver(8);
    // With channels of its own, which only its own sending may use.
    auto* recorder = sr::New<Observer>();
    recorder->m_Sent = &s_Sent;
    recorder->Setup(sr::Str("10.0.0.9"), 1, 9, RealObserverTopology());
    recorder->set_ready(true);
    const std::string frame = std::string("\x03\0\x08\0\xf1\x3c\x09", 7);
    struct Step
    {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> sent;
        std::vector<std::string> recorded;
    };
    const Step steps[] = {
        {"the first observer", [&] { identity->AttachObserver(a); }, {"7:1:" + frame}, {}},
        {"a second one", [&] { identity->AttachObserver(b); }, {"7:1:" + frame, "8:1:" + frame}, {}},
        {"the first one detached", [&] { identity->DetachObserver(a); }, {"8:1:" + frame}, {}},
        {"the one left not ready", [&] { b->set_ready(false); }, {}, {}},
        {"ready again", [&] { b->set_ready(true); }, {"8:1:" + frame}, {}},
        {"forgotten", [&] { identity->ForgetObserver(b); }, {}, {}},
        {"one of another class, which sends its own way", [&] { identity->AttachObserver(recorder); }, {}, {"1:" + frame}},
        {"all dropped", [&] { identity->DropAllObservers(); }, {}, {}},
        {"tracing the one observer", [&] {
             identity->AttachObserver(a);
             a->set_traceMessages(true);
         }, {"7:1:" + frame}, {}},
    };
    for (const Step& step : steps)
    {
        step.change();
        s_Sent.clear();
        TakeSent();
        gear->SetDirtyBit(1);
        TestTime() += 1;
        Frame();
        for (NetworkConnection* connection : {a, b})
            Flush(connection);
        EXPECT_EQ(TakeSent(), step.sent) << step.name;
        EXPECT_EQ(s_Sent, step.recorded) << step.name;
    }
    EXPECT_EQ(PlainLines().size(), 1u) << "the traced send";
}

// A behaviour's write the writer could not hold whole would have the receiver
// misread the rest: the frame is refused, to one observer or more.
TEST_F(NetworkRemoteCallTest, AStateFrameWrittenWithAFieldLeftOutIsNotSent)
{
    ASSERT_TRUE(NetworkServer::Listen(7777));
    for (int observers : {1, 2})
    {
        SCOPED_TRACE(observers);
        Gear* gear = nullptr;
        NetworkIdentity* identity = ObservedShip(gear);
        std::vector<NetworkConnection*> connections;
        for (int i = 0; i < observers; ++i)
        {
            connections.push_back(RealObserver(7 + i));
            identity->AttachObserver(connections.back());
        }
        TakeSent();
        auto sent = [&](bool overflows) {
            gear->m_Overflows = overflows;
            gear->SetDirtyBit(1);
            TestTime() += 1;
            Frame();
            for (NetworkConnection* connection : connections)
                Flush(connection);
            return TakeSent();
        };
        ErrorLines().clear();
        EXPECT_TRUE(sent(true).empty());
        EXPECT_EQ(ErrorLines().size(), 2u) << "the writer's line and the refusal";
        // Written whole again, it goes.
        EXPECT_EQ(sent(false).size(), size_t(observers));
    }
}
}

namespace NetworkRemoteCallTests
{
// Frames of every size the sole observer's packets hold, written in place or not:
// each packet takes frames while they fit and goes when the next does not.
TEST_F(NetworkRemoteCallTest, TheSoleObserversPacketsAreFilledAsFullAsTheFramesAllow)
{
    ASSERT_TRUE(NetworkServer::Listen(7777));
    Gear* gear = nullptr;
    NetworkIdentity* identity = ObservedShip(gear);
    NetworkConnection* a = RealObserver(7);
    identity->AttachObserver(a);
    // Packets go when full, not by the clock.
    a->SetMaxDelay(1000.0f);
    Flush(a);
    TakeSent();
    const size_t capacity = size_t((*a->m_ChannelBuffers)[1]->m_MaxPacketSize);
    // Frames that end a packet exactly, one that passes its end by a byte, and one as large as a packet.
    const int32_t size = int32_t(capacity);
    const int32_t extras[] = {193, 193, 193, 193, 193, 193, 193, 0, 120, 121, 122, 3, 1000, 250, 250, 0, 0, size - 7, size - 17, 4, 40, 0};
    std::vector<std::string> packets(1);
    for (int32_t extra : extras)
    {
        std::string frame = std::string("\0\0\x08\0\xf1\x3c", 6) + char(gear->m_Byte);
        for (int32_t i = 0; i < extra; ++i)
            frame += char(uint8_t(i));
        frame[0] = char(uint8_t(frame.size() - 4));
        frame[1] = char(uint8_t((frame.size() - 4) >> 8));
        if (packets.back().size() + frame.size() > capacity)
            packets.emplace_back();
        packets.back() += frame;
        gear->m_Extra = extra;
        gear->SetDirtyBit(1);
        TestTime() += 1;
        Frame();
    }
    Flush(a);
    std::vector<std::string> expected;
    for (const std::string& packet : packets)
        expected.push_back("7:1:" + packet);
    EXPECT_EQ(TakeSent(), expected);
}
}

namespace NetworkRemoteCallTests
{
// A client becomes an observer of an object that moves at that moment, while the
// packet of the spawn's channel went out a moment before: the spawn still reaches
// the transport before the object's first state, which goes on another channel.
TEST_F(NetworkRemoteCallTest, AnObjectsSpawnGoesOutBeforeAnyStateOfIt)
{
    struct Case
    {
        const char* name;
        bool readyFirst;
        std::vector<std::string> observed;
    };
    const std::string spawn = "0:3", state = "1:8", phase = "0:12";
    const Case cases[] = {
        {"a client ready while the object moves", false, {phase, spawn, phase, state}},
        {"an object spawned moving to a ready client", true, {"0:50", spawn, state}},
    };
    for (const Case& c : cases)
    {
        NetworkServer::Shutdown();
        NetworkServerState::SpawnedObjects()->Clear();
        NetworkIdentity::s_NextObjectId = 1;
        ASSERT_TRUE(NetworkServer::Listen(7777));
        CoreModuleTests::Engine().realtime = 1.0f;
        RecordingTransport::s_Events = {{NetworkEventType::ConnectEvent, 2, 0, "", 0}};
        if (c.readyFirst)
            RecordingTransport::s_Events.push_back({NetworkEventType::DataEvent, 2, 0, Wire(NetworkMessageType::SetReady, ""), 0});
        Frame();
        // Something on the spawn's channel goes now, so its packet waits a while after.
        NetworkServer::SendToConnection(2, 50, sr::New<TextMessage>(sr::Str("hello")));
        Frame();
        const std::vector<std::string> before = c.readyFirst ? std::vector<std::string>{phase, phase} : std::vector<std::string>{"0:50"};
        EXPECT_EQ(SentFrames(), before) << c.name;

        GameObject* ship = NewObject("ship");
        Attach<NetworkIdentity>(ship);
        Gear* gear = Attach<Gear>(ship);
        gear->m_Channel = 1;
        CoreModuleTests::Engine().realtime = 1.001f;
        if (c.readyFirst)
            NetworkServer::Spawn(ship);
        else
        {
            NetworkServer::Spawn(ship);
            RecordingTransport::s_Events = {{NetworkEventType::DataEvent, 2, 0, Wire(NetworkMessageType::SetReady, ""), 0}};
        }
        gear->SetDirtyBit(1);
        TestTime() += 1;
        Frame();
        for (float realtime : {1.02f, 1.5f})
        {
            CoreModuleTests::Engine().realtime = realtime;
            Frame();
        }
        EXPECT_EQ(SentFrames(), c.observed) << c.name;
        EXPECT_EQ(gear->m_Updates, 1) << c.name;
    }
}

// A server that stops leaves its objects behind it: the next server's frames and
// sweeps never reach them, and an object spawned again starts afresh there.
TEST_F(NetworkRemoteCallTest, AStoppedServerLeavesNoObjectsToTheNextOne)
{
    struct Case
    {
        const char* name;
        void (*stop)();
    };
    const Case cases[] = {
        {"shut down", [] { NetworkServer::Shutdown(); }},
        {"reset", [] { NetworkServer::Reset(); }},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(NetworkServer::Listen(7777));
        GameObject* ship = NewObject("ship");
        auto* identity = Attach<NetworkIdentity>(ship);
        Gear* gear = Attach<Gear>(ship);
        NetworkServer::Spawn(ship);
        const NetworkObjectId first = identity->m_ObjectId;
        ASSERT_EQ(NetworkServer::FindSpawned(first), ship) << c.name;
        c.stop();
        EXPECT_EQ(NetworkServer::get_objects()->get_Count(), 0) << c.name;

        ASSERT_TRUE(NetworkServer::Listen(7777));
        gear->SetDirtyBit(1);
        for (int update = 0; update <= NetworkServer::kSweepInterval; ++update)
        {
            TestTime() += 1;
            Frame();
        }
        EXPECT_EQ(gear->m_Updates, 0) << c.name;
        EXPECT_EQ(NetworkServer::FindSpawned(first), nullptr) << c.name;
        EXPECT_EQ(NetworkServer::get_objects()->get_Count(), 0) << c.name;
        NetworkServer::Spawn(ship);
        EXPECT_NE(identity->m_ObjectId.m_Value, first.m_Value) << c.name;
        EXPECT_EQ(NetworkServer::FindSpawned(identity->m_ObjectId), ship) << c.name;
        EXPECT_EQ(NetworkServer::get_objects()->get_Count(), 1) << c.name;
        TestTime() += 1;
        Frame();
        EXPECT_EQ(gear->m_Updates, 1) << c.name;
        NetworkServer::Shutdown();
    }
}
}
