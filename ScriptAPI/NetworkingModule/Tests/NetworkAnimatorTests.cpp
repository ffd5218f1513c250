// Animator synchronisation over the fake scene and a fake animator: the
// parameter blob, the sender's state and parameter messages, the server's
// owner check and relay, and what clients apply.
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ScriptAPI/AnimationModule/Animator.h"
#include "ScriptAPI/NetworkingModule/NetworkAnimator.h"
#include "ScriptAPI/NetworkingModule/Tests/FakeScene.h"
#include "ScriptAPI/NetworkingModule/Tests/RecordingTransport.h"

namespace NetworkAnimatorTests
{
namespace
{
using namespace SedgeEngine;
using namespace SedgeEngine::Networking;
using namespace NetworkingTests;
using namespace NetworkingTests::FakeScene;

// One fake animator: its parameters (name, engine type), values by name hash,
// layer 0's state or transition, and the plays and triggers asked of it.
struct FakeAnimator
{
    // The order matters: it is the order of the values in the blob, and a parameter's index here
    // is its bit in the auto-send mask.
    std::vector<std::pair<std::string, int32_t>> parameters;
    // The getters read these maps with operator[], so a value that was never set reads as 0 or
    // false and gains an entry.
    std::map<int32_t, int32_t> ints;
    std::map<int32_t, float> floats;
    std::map<int32_t, bool> bools;
    bool inTransition = false;
    int32_t transition = 0;
    int32_t state = 0;
    int32_t next = 0;
    float time = 0;
    // Plays and triggers are only logged, as text in call order; they change neither the state nor
    // the values above.
    std::vector<std::string> asked;
};

// Entries are keyed by object address and appear on first use, so they must be cleared between
// tests. References into a std::map survive later insertions, which lets callers hold on to one.
std::map<System::Object*, FakeAnimator>& Animators()
{
    static std::map<System::Object*, FakeAnimator> animators;
    return animators;
}
FakeAnimator& Of(System::Object* self) { return Animators()[self]; }

// Names hash to their first character's code, so tests can spell hashes.
int32_t Hash(System::String* name) { return name && name->get_Length() > 0 ? int32_t(sr::ToUtf8(name)[0]) : 0; }
int32_t GetInt(System::Object* self, int32_t id) { return Of(self).ints[id]; }
void SetInt(System::Object* self, int32_t id, int32_t value) { Of(self).ints[id] = value; }
float GetFloat(System::Object* self, int32_t id) { return Of(self).floats[id]; }
void SetFloat(System::Object* self, int32_t id, float value) { Of(self).floats[id] = value; }
bool GetBool(System::Object* self, int32_t id) { return Of(self).bools[id]; }
void SetBool(System::Object* self, int32_t id, bool value) { Of(self).bools[id] = value; }
void SetTrigger(System::Object* self, int32_t id) { Of(self).asked.push_back("trigger " + std::to_string(id)); }
// The layer argument is ignored here and in the two info calls below, so all layers share one
// state.
bool InTransition(System::Object* self, int32_t) { return Of(self).inTransition; }
// The struct is reset first, so fields the fake doesn't set read as zero rather than as the
// caller's old contents.
void TransitionInfo(System::Object* self, int32_t, AnimatorTransitionInfo* info)
{
    *info = AnimatorTransitionInfo{};
    info->m_FullPath = Of(self).transition;
}
void StateInfo(System::Object* self, int32_t, StateInfoIndex which, AnimatorStateInfo* info)
{
    *info = AnimatorStateInfo{};
    // Only NextState selects the next hash; any other index gives the current state.
    info->m_FullPath = which == StateInfoIndex::NextState ? Of(self).next : Of(self).state;
    info->m_NormalizedTime = Of(self).time;
}
void Play(System::Object* self, int32_t hash, int32_t layer, float time)
{
    // std::to_string prints a float with six decimals, so hash 300 on layer 0 at 0.5 becomes "play
    // 300 0 0.500000".
    Of(self).asked.push_back("play " + std::to_string(hash) + " " + std::to_string(layer) + " " + std::to_string(time));
}
// Builds a new array on each call, so a change to the fake's list shows up only in arrays fetched
// afterwards.
System::Object* Parameters(System::Object* self)
{
    const auto& list = Of(self).parameters;
    auto* array = sr::Array<AnimatorControllerParameter*>::New(int32_t(list.size()));
    for (size_t i = 0; i < list.size(); ++i)
    {
        auto* parameter = sr::New<AnimatorControllerParameter>();
        parameter->m_Name = sr::Str(list[i].first.c_str());
        parameter->m_Type = list[i].second;
        (*array)[int32_t(i)] = parameter;
    }
    return array;
}

void RegisterFakeAnimator()
{
    // The cast drops the function's type, so the compiler can't check a fake against the call it
    // stands in for. Parameters and return type must be matched by hand.
    auto reg = [](const char* name, auto fn) { sr::RegisterInternalCall(name, reinterpret_cast<const void*>(fn)); };
    reg("SedgeEngine.Animator::StringToHash", &Hash);
    reg("SedgeEngine.Animator::GetIntegerID", &GetInt);
    reg("SedgeEngine.Animator::SetIntegerID", &SetInt);
    reg("SedgeEngine.Animator::GetFloatID", &GetFloat);
    reg("SedgeEngine.Animator::SetFloatID", &SetFloat);
    reg("SedgeEngine.Animator::GetBoolID", &GetBool);
    reg("SedgeEngine.Animator::SetBoolID", &SetBool);
    reg("SedgeEngine.Animator::SetTriggerID", &SetTrigger);
    reg("SedgeEngine.Animator::IsInTransition", &InTransition);
    reg("SedgeEngine.Animator::GetAnimatorTransitionInfo", &TransitionInfo);
    reg("SedgeEngine.Animator::GetAnimatorStateInfo", &StateInfo);
    reg("SedgeEngine.Animator::Play", &Play);
    reg("SedgeEngine.Animator::get_parameters", &Parameters);
}

// One log for all listeners: a message sent to two connections makes two entries, with nothing to
// tell which connection took which.
std::vector<std::string> s_Sent;

// The message's class, not the type code, picks the details; a message of another class yields the
// bare code. A parameter message for object 7 with an empty blob reads "41 #7 []".
std::string Describe(int16_t type, NetworkMessageBase* message)
{
    std::string text = std::to_string(type);
    if (auto* state = sr::As<AnimatorStateMessage>(message))
        text += " #" + std::to_string(state->m_ObjectId.m_Value) + " state " + std::to_string(state->m_StateHash) + " at " +
                std::to_string(state->m_NormalizedTime) + " [" + Hex(std::string(state->m_Parameters->data(), state->m_Parameters->data() + state->m_Parameters->get_Length())) + "]";
    if (auto* params = sr::As<AnimatorParamsMessage>(message))
        text += " #" + std::to_string(params->m_ObjectId.m_Value) + " [" +
                Hex(std::string(params->m_Parameters->data(), params->m_Parameters->data() + params->m_Parameters->get_Length())) + "]";
    if (auto* trigger = sr::As<AnimatorTriggerFiredMessage>(message))
        text += " #" + std::to_string(trigger->m_ObjectId.m_Value) + " trigger " + std::to_string(trigger->m_TriggerHash);
    return text;
}

// A connection that notes the messages sent to it.
struct Listener : NetworkConnection
{
    // The message is turned into text at once, so the log doesn't depend on what later happens to
    // the object. Returning true reports success although nothing reaches a transport.
    bool SendOnChannel(int16_t type, NetworkMessageBase* message, int32_t) override
    {
        s_Sent.push_back(Describe(type, message));
        return true;
    }
};

class NetworkAnimatorTest : public SceneTest<UpdateDriverTest>
{
protected:
    static void SetUpTestSuite()
    {
        SceneTest::SetUpTestSuite();
        // Static, so the class definition and the call registrations run once per process even if
        // the suite is set up again.
        static bool s_Defined = false;
        if (!s_Defined)
        {
            sr::DefineClass<Listener, NetworkConnection>(CoreModuleTests::TestImage(), "NetworkAnimatorTests", "Listener");
            RegisterFakeAnimator();
        }
        s_Defined = true;
    }
    void SetUp() override
    {
        SceneTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be checked here
        // before the scene is used.
        if (IsSkipped())
            return;
        Animators().clear();
        s_Sent.clear();
        // The animator calls reach the fake only where this suite resolved them first.
        Animator* probe = Attach<Animator>(NewObject("probe"));
        // The value goes straight into the fake and is read back through the real Animator method.
        // If that method was bound elsewhere, 9 doesn't come back and the test is skipped instead
        // of failing for the wrong reason.
        Of(probe).ints[3] = 9;
        if (probe->GetIntegerID(3) != 9)
            GTEST_SKIP() << "the animator calls were bound before this suite; its own test entry runs it";
        // Drops the probe's entry so that only the test's own animators remain.
        Animators().clear();
        // A fixed start time; the tests then advance it by hand, which makes the send interval
        // repeatable.
        TestTime() = 10;
    }
    void TearDown() override
    {
        // The spawned objects and the ready connection are static state that would outlive the
        // test, so they are reset before the base class tears down.
        NetworkServerState::SpawnedObjects()->Clear();
        ClientSpawnRegistry::s_ReadyConnection = nullptr;
        UpdateDriverTest::TearDown();
    }
    // An object "dancer" (id 7) with an animator of parameters a (int), b (float), c (bool), d (trigger), e (int).
    static NetworkAnimator* Synced()
    {
        GameObject* object = NewObject("dancer");
        auto* identity = Attach<NetworkIdentity>(object);
        identity->m_ObjectId = NetworkObjectId{7};
        auto* animator = Attach<Animator>(object);
        FakeAnimator& fake = Of(animator);
        fake.parameters = {{"a", 3}, {"b", 1}, {"c", 4}, {"d", 9}, {"e", 3}};
        fake.ints['a'] = -1;
        fake.floats['b'] = 0.5f;
        fake.bools['c'] = true;
        fake.ints['e'] = 5;
        auto* sync = Attach<NetworkAnimator>(object);
        // Assigning the animator clears the auto-send mask, so tests set their bits only after
        // this helper has returned.
        sync->set_targetAnimator(animator);
        return sync;
    }
    static NetworkIdentity* IdentityOf(NetworkAnimator* sync) { return sync->get_Identity(); }
    static FakeAnimator& FakeOf(NetworkAnimator* sync) { return Of(sync->get_targetAnimator()); }
    // The peer is attached to the server before it is marked ready. The tests that use it call
    // NetworkServer::Listen first.
    static Listener* ReadyPeer(int32_t id)
    {
        auto* peer = sr::New<Listener>();
        peer->m_TransportConnectionId = id;
        NetworkServer::AttachExternalConnection(peer);
        peer->set_ready(true);
        return peer;
    }
    // On a listening server, seen by the given ready connections.
    static void OnServer(NetworkAnimator* sync, std::initializer_list<NetworkConnection*> observers)
    {
        // Two separate things are set up: the observer list decides who is sent the object's
        // messages, and the server table lets an incoming message find the object by its id.
        NetworkIdentity* identity = IdentityOf(sync);
        identity->m_OnServer = true;
        identity->m_Observers = sr::New<NetworkIdentity::Connections>();
        for (NetworkConnection* observer : observers)
            identity->m_Observers->Add(observer);
        NetworkServerState::Table()->PutObject(identity->m_ObjectId, sync->get_gameObject(), false, true);
    }
};
}

TEST_F(NetworkAnimatorTest, TheParameterBlobFollowsTheParameterListAndTheMask)
{
    NetworkAnimator* sync = Synced();
    struct Case
    {
        const char* name;
        std::vector<int32_t> autoSend;
        bool autoSendOnly;
        std::string bytes;
    };
    // In the full blob, FB FF FF FF FF is -1 as a packed integer, 00 00 00 3F is 0.5 as a
    // little-endian float, 01 is true and 05 is the last integer. The blob holds no names or
    // indices, so both ends must agree on the list and the mask.
    const Case cases[] = {
        {"every parameter; -1 takes five bytes, the trigger none", {}, false, "FB FF FF FF FF 00 00 00 3F 01 05"},
        {"no bit set: nothing", {}, true, ""},
        {"the float and the last integer", {1, 4}, true, "00 00 00 3F 05"},
        {"bit 32 is bit 0", {32}, true, "FB FF FF FF FF"},
    };
    for (const Case& c : cases)
    {
        // The cases share one component, so bits left by the case before would add bytes to this
        // one.
        sync->ClearAutoSend();
        for (int32_t index : c.autoSend)
            sync->SetAutoSend(index, true);
        auto* writer = sr::New<NetworkWriter>();
        sync->WriteParams(writer, c.autoSendOnly);
        EXPECT_EQ(Hex(Written(writer)), c.bytes) << c.name;
    }
    // The last case set index 32, which wraps to bit 0, so index 0 reads as set. Clearing 0 then
    // clears 32 as well.
    EXPECT_TRUE(sync->GetAutoSend(0));
    sync->SetAutoSend(0, false);
    EXPECT_FALSE(sync->GetAutoSend(32));
    // A new animator clears the mask.
    sync->SetAutoSend(3, true);
    // Assigning the same animator again is enough to clear the mask.
    sync->set_targetAnimator(sync->get_targetAnimator());
    EXPECT_EQ(sync->m_AutoSendMask, 0u);
    // Read back into another animator: every value arrives.
    NetworkAnimator* other = Synced();
    // Synced gave this animator the very values the blob carries, so they are wiped first;
    // otherwise the checks below would pass without any reading.
    FakeOf(other).ints.clear();
    FakeOf(other).floats.clear();
    FakeOf(other).bools.clear();
    // The length is given because the literal contains zero bytes, at which a plain C string would
    // end.
    other->ReadParams(ReaderOf(std::string("\xFB\xFF\xFF\xFF\xFF\x00\x00\x00\x3F\x01\x05", 11)), false);
    EXPECT_EQ(FakeOf(other).ints['a'], -1);
    EXPECT_EQ(FakeOf(other).floats['b'], 0.5f);
    EXPECT_TRUE(FakeOf(other).bools['c']);
    EXPECT_EQ(FakeOf(other).ints['e'], 5);
}

// The sender's ticks: state changes as code 40, parameters every interval as code 41.
TEST_F(NetworkAnimatorTest, TheSenderReportsStateChangesAndParametersEveryInterval)
{
    ASSERT_TRUE(NetworkServer::Listen(7777));
    NetworkAnimator* sync = Synced();
    OnServer(sync, {ReadyPeer(1)});
    const std::string blob = "[FB FF FF FF FF 00 00 00 3F 01 05]";
    // Steps are cumulative: each one starts from the clock and the last reported state that the
    // steps before it left behind, so their order can't be changed.
    struct Step
    {
        const char* name;
        bool inTransition;
        int32_t transition;
        int32_t state;
        float advance;
        std::vector<std::string> sent;
    };
    // Code 41 follows the clock: sent at 10, not at 10.05, and again at 10.11. Its blob is empty
    // because no auto-send bit is set. Code 40 follows state changes alone, so the last two steps
    // send it with no time passing, and its blob holds every parameter.
    const Step steps[] = {
        {"the first state is reported with hash 0", false, 0, 100, 0, {"41 #7 []", "40 #7 state 0 at 0.000000 " + blob}},
        {"the same state: nothing", false, 0, 100, 0.05f, {}},
        {"a transition: hash 0 and time 0", true, 55, 100, 0.06f, {"41 #7 []", "40 #7 state 0 at 0.000000 " + blob}},
        {"the same transition: nothing", true, 55, 100, 0, {}},
        {"the first state after it: hash 0", false, 0, 200, 0, {"40 #7 state 0 at 0.000000 " + blob}},
        {"the next state: its hash and time", false, 0, 300, 0, {"40 #7 state 300 at 0.250000 " + blob}},
    };
    // A nonzero time in the fake shows that the zeros expected in the earlier steps come from the
    // sender and not from the animator.
    FakeOf(sync).time = 0.25f;
    for (const Step& s : steps)
    {
        s_Sent.clear();
        TestTime() += s.advance;
        FakeOf(sync).inTransition = s.inTransition;
        FakeOf(sync).transition = s.transition;
        FakeOf(sync).state = s.state;
        sync->Tick();
        // The order inside one tick is compared too: parameters go out before the state.
        EXPECT_EQ(s_Sent, s.sent) << s.name;
    }
    // A server object whose client authority has an owner does not report.
    s_Sent.clear();
    // A new state and a full second would each cause a message from the server, so an empty log
    // shows that the owner alone stops the report.
    IdentityOf(sync)->m_ClientAuthorityAllowed = true;
    IdentityOf(sync)->m_AuthorityOwner = ReadyPeer(2);
    FakeOf(sync).state = 400;
    TestTime() += 1;
    sync->Tick();
    EXPECT_TRUE(s_Sent.empty());
}

// Owner messages on the server: applied and relayed from the owner, ignored from others.
TEST_F(NetworkAnimatorTest, TheServerTakesAnimatorMessagesOnlyFromTheOwner)
{
    ASSERT_TRUE(NetworkServer::Listen(7777));
    NetworkAnimator* sync = Synced();
    Listener* owner = ReadyPeer(1);
    Listener* other = ReadyPeer(2);
    // Both connections observe the object, so an accepted message is relayed twice: the owner gets
    // its own message back as well.
    OnServer(sync, {owner, other});
    IdentityOf(sync)->m_ClientAuthorityAllowed = true;
    IdentityOf(sync)->m_AuthorityOwner = owner;
    // Matches the parameter list: a = 2, b = 1.0 in four bytes, c = false, e = 9. The trigger d
    // takes no byte, hence seven in all.
    const std::string stateBlob("\x02\x00\x00\x80\x3F\x00\x09", 7);
    // Called on the spot, so the name holds finished wire bytes that several cases can reuse, not
    // a function.
    auto state = [&] {
        auto* message = sr::New<AnimatorStateMessage>();
        message->m_ObjectId = NetworkObjectId{7};
        message->m_StateHash = 300;
        message->m_NormalizedTime = 0.5f;
        message->m_Parameters = sr::Array<uint8_t>::New(int32_t(stateBlob.size()));
        std::copy(stateBlob.begin(), stateBlob.end(), message->m_Parameters->data());
        return Written([&] {
            auto* writer = sr::New<NetworkWriter>();
            message->Serialize(writer);
            return writer;
        }());
    }();
    auto* triggerMessage = sr::New<AnimatorTriggerFiredMessage>();
    triggerMessage->m_ObjectId = NetworkObjectId{7};
    // The fake hashes a name to its first character, so 'd' is 100, the number in the expected
    // "trigger 100".
    triggerMessage->m_TriggerHash = 'd';
    auto* triggerWriter = sr::New<NetworkWriter>();
    triggerMessage->Serialize(triggerWriter);
    const std::string trigger = Written(triggerWriter);
    struct Case
    {
        const char* name;
        NetworkConnection* from;
        int16_t type;
        std::string payload;
        std::vector<std::string> asked;
        size_t relayed;
    };
    // The last case replaces the first byte of the state message, the packed object id, turning 7
    // into 8. No such object is in the server table, so even the owner's message has no effect.
    const Case cases[] = {
        {"a state from another connection", other, NetworkMessageType::AnimatorState, state, {}, 0},
        {"a state from the owner", owner, NetworkMessageType::AnimatorState, state, {"play 300 0 0.500000"}, 2},
        {"a trigger from another connection", other, NetworkMessageType::AnimatorTriggerFired, trigger, {}, 0},
        {"a trigger from the owner", owner, NetworkMessageType::AnimatorTriggerFired, trigger, {"trigger 100"}, 2},
        {"a state for an object not spawned", owner, NetworkMessageType::AnimatorState, std::string("\x08", 1) + state.substr(1), {}, 0},
    };
    for (const Case& c : cases)
    {
        s_Sent.clear();
        FakeOf(sync).asked.clear();
        // Reset so that a value of 2 afterwards can only come from this case's blob.
        FakeOf(sync).ints['a'] = 0;
        auto* message = sr::New<NetworkMessage>();
        message->m_Type = c.type;
        message->m_Connection = c.from;
        // Reading moves the reader on, so each case needs a new one over its payload.
        message->m_Reader = ReaderOf(c.payload);
        // Goes through the handlers attached to the connection, as a real message would. The
        // result is true for the ignored cases too: it tells that a handler was found, not that
        // the message was applied.
        ASSERT_TRUE(c.from->InvokeMessageHandler(message)) << c.name;
        EXPECT_EQ(FakeOf(sync).asked, c.asked) << c.name;
        EXPECT_EQ(s_Sent.size(), c.relayed) << c.name;
        // Only a relayed state carries parameters. A trigger leaves the value at 0 even when it is
        // accepted.
        EXPECT_EQ(FakeOf(sync).ints['a'], c.type == NetworkMessageType::AnimatorState && c.relayed ? 2 : 0) << c.name;
    }
}

// What a client applies: not its own object's state and parameters, always a trigger; a hash of 0 is not played.
TEST_F(NetworkAnimatorTest, AClientAppliesWhatTheServerSendsUnlessItHoldsAuthority)
{
    NetworkAnimator* sync = Synced();
    // The client handlers look the object up by id in this registry, not in the server's table, so
    // no server is started here.
    ClientSpawnRegistry::RecordObject(NetworkObjectId{7}, sync->get_gameObject());
    struct Case
    {
        const char* name;
        bool holdsAuthority;
        int16_t type;
        int32_t hash;
        std::vector<std::string> asked;
        int32_t a;
    };
    // Hash 0 skips only the play: the blob is still applied and a becomes 2. With authority held,
    // states and parameters are dropped whole, while the trigger still fires.
    const Case cases[] = {
        {"a state", false, NetworkMessageType::AnimatorState, 300, {"play 300 0 0.500000"}, 2},
        {"a state of hash 0: parameters only", false, NetworkMessageType::AnimatorState, 0, {}, 2},
        {"a state to the owner", true, NetworkMessageType::AnimatorState, 300, {}, 0},
        {"auto-sent parameters", false, NetworkMessageType::AnimatorParams, 0, {}, 2},
        {"auto-sent parameters to the owner", true, NetworkMessageType::AnimatorParams, 0, {}, 0},
        {"a trigger to the owner", true, NetworkMessageType::AnimatorTriggerFired, 'd', {"trigger 100"}, 0},
    };
    // The reader of auto-sent parameters uses its own mask to know what the blob holds. With only
    // bit 0 set, the single byte 2 sent below is read as a.
    sync->SetAutoSend(0, true);
    for (const Case& c : cases)
    {
        FakeOf(sync).asked.clear();
        FakeOf(sync).ints['a'] = 0;
        IdentityOf(sync)->m_HoldsAuthority = c.holdsAuthority;
        auto* writer = sr::New<NetworkWriter>();
        const std::string full("\x02\x00\x00\x80\x3F\x00\x09", 7);
        if (c.type == NetworkMessageType::AnimatorState)
        {
            // A state message carries all the parameters regardless of the mask, hence the full
            // seven bytes rather than one.
            auto* state = sr::New<AnimatorStateMessage>();
            state->m_ObjectId = NetworkObjectId{7};
            state->m_StateHash = c.hash;
            state->m_NormalizedTime = 0.5f;
            state->m_Parameters = sr::Array<uint8_t>::New(int32_t(full.size()));
            std::copy(full.begin(), full.end(), state->m_Parameters->data());
            state->Serialize(writer);
        }
        else if (c.type == NetworkMessageType::AnimatorParams)
        {
            auto* params = sr::New<AnimatorParamsMessage>();
            params->m_ObjectId = NetworkObjectId{7};
            params->m_Parameters = sr::Array<uint8_t>::New(1);
            (*params->m_Parameters)[0] = 2;
            params->Serialize(writer);
        }
        else
        {
            auto* trigger = sr::New<AnimatorTriggerFiredMessage>();
            trigger->m_ObjectId = NetworkObjectId{7};
            trigger->m_TriggerHash = c.hash;
            trigger->Serialize(writer);
        }
        auto* message = sr::New<NetworkMessage>();
        message->m_Type = c.type;
        message->m_Reader = ReaderOf(Written(writer));
        // The static client handlers are called directly, so the message needs no connection.
        if (c.type == NetworkMessageType::AnimatorState)
            NetworkAnimator::ClientOnState(message);
        else if (c.type == NetworkMessageType::AnimatorParams)
            NetworkAnimator::ClientOnParams(message);
        else
            NetworkAnimator::ClientOnTrigger(message);
        EXPECT_EQ(FakeOf(sync).asked, c.asked) << c.name;
        EXPECT_EQ(FakeOf(sync).ints['a'], c.a) << c.name;
    }
    // The initial state: the next state's hash during a transition, then the blob (the values applied above);
    // read back, it is played (hash 0 too).
    FakeOf(sync).inTransition = true;
    // During a transition the next state's hash is written, so 77 should appear as 4D.
    FakeOf(sync).next = 77;
    FakeOf(sync).time = 0.25f;
    auto* initial = sr::New<NetworkWriter>();
    EXPECT_TRUE(sync->SerializeState(initial, true));
    // Four bytes of hash, 77; four of time, 0.25; then the blob: a = 0 from the last case's reset,
    // b = 1.0, c = false and e = 9 as the earlier cases left them.
    EXPECT_EQ(Hex(Written(initial)), "4D 00 00 00 00 00 80 3E 00 00 00 80 3F 00 09");
    // Outside the initial state nothing is written and the result is false; later changes travel
    // as messages instead.
    auto* update = sr::New<NetworkWriter>();
    EXPECT_FALSE(sync->SerializeState(update, false));
    EXPECT_EQ(Written(update), "");
    // The last case left authority held, so it is taken away before the state is read back.
    IdentityOf(sync)->m_HoldsAuthority = false;
    FakeOf(sync).asked.clear();
    // Eight zero bytes give hash 0 and time 0; the seven after them are a = 1, b = 0, c = false
    // and e = 5. Unlike a state message, the initial state plays hash 0 too.
    sync->DeserializeState(ReaderOf(std::string(8, '\0') + std::string("\x01\x00\x00\x00\x00\x00\x05", 7)), true);
    EXPECT_EQ(FakeOf(sync).asked, (std::vector<std::string>{"play 0 0 0.000000"}));
}

// Damaged animator messages from a peer and damaged blobs: only the reader's range errors.
TEST_F(NetworkAnimatorTest, DamagedAnimatorMessagesRaiseOnlyRangeErrors)
{
    ASSERT_TRUE(NetworkServer::Listen(7777));
    NetworkAnimator* sync = Synced();
    Listener* owner = ReadyPeer(1);
    OnServer(sync, {owner});
    IdentityOf(sync)->m_ClientAuthorityAllowed = true;
    IdentityOf(sync)->m_AuthorityOwner = owner;
    // The object is put in the client registry as well as the server table, because the rounds
    // alternate between server and client handlers.
    ClientSpawnRegistry::RecordObject(NetworkObjectId{7}, sync->get_gameObject());
    // A fixed seed repeats the same byte sequences on every run, so a round number in a failure
    // can be reproduced.
    std::mt19937 random(104);
    const int16_t types[] = {NetworkMessageType::AnimatorState, NetworkMessageType::AnimatorParams, NetworkMessageType::AnimatorTriggerFired};
    for (int round = 0; round < 2000; ++round)
    {
        // Lengths run from 0 to 19, so empty and cut-off messages are covered along with overlong
        // ones.
        std::string bytes(random() % 20, '\0');
        for (char& b : bytes)
            b = char(random());
        // A first byte of 7 names the spawned object, so these rounds get past the lookup and
        // reach the parameter reading. The odd rounds keep their random id.
        if (!bytes.empty() && round % 2 == 0)
            bytes[0] = 7;
        auto* message = sr::New<NetworkMessage>();
        // Type goes by round modulo 3 and handler side by round modulo 2, so any six rounds in a
        // row cover all six pairs: round 0 is a state on the server, round 3 a state on the
        // client.
        message->m_Type = types[round % 3];
        message->m_Connection = owner;
        message->m_Reader = ReaderOf(bytes);
        try
        {
            // The result isn't checked, since these rounds are only about which errors come out.
            if (round % 2 == 0)
                owner->InvokeMessageHandler(message);
            else if (message->m_Type == NetworkMessageType::AnimatorState)
                NetworkAnimator::ClientOnState(message);
            else if (message->m_Type == NetworkMessageType::AnimatorParams)
                NetworkAnimator::ClientOnParams(message);
            else
                NetworkAnimator::ClientOnTrigger(message);
        }
        catch (const sr::ScriptException& e)
        {
            // A round that raises nothing passes as well. Exceptions other than script exceptions
            // aren't caught here and fail the test.
            EXPECT_TRUE(e.Is<System::IndexOutOfRangeException>()) << round;
        }
    }
}
}
