// Transform synchronisation over the fake scene and its fake bodies: the
// state format per setting, what a receiver applies and how it smooths,
// the server's change detection and the owner's updates (type 6); child
// transforms and their owner updates (type 16); the debug visualiser's marker
// and lines.
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "ScriptAPI/NetworkingModule/NetworkTransform.h"
#include "ScriptAPI/NetworkingModule/NetworkTransformChild.h"
#include "ScriptAPI/NetworkingModule/NetworkTransformVisualizer.h"
#include "ScriptAPI/CoreModule/Material.h"
#include "ScriptAPI/NetworkingModule/Tests/FakeBodies.h"
#include "ScriptAPI/NetworkingModule/Tests/RecordingTransport.h"

namespace NetworkTransformTests
{
namespace
{
using namespace SedgeEngine;
using namespace SedgeEngine::Networking;
using namespace NetworkingTests;
using namespace NetworkingTests::FakeScene;
namespace Bodies = NetworkingTests::FakeBodies;
using Source = TransformSyncSource;
using Axes = SyncedRotationAxes;
using Encoding = AngleEncoding;

// A connection that keeps what is sent to it.
struct Inbox : NetworkConnection
{
    // Points to a vector the connection doesn't own. It must be set before something is sent here,
    // because both send methods use it unchecked.
    std::vector<std::string>* m_Sent = nullptr;
    // Keeps the channel as text in front of the raw frame, so a frame on channel 1 starts with
    // "1:". Tests that cut a frame apart have to count these two characters.
    bool SendBytes(Bytes* bytes, int32_t count, int32_t channel) override
    {
        m_Sent->push_back(std::to_string(channel) + ":" + std::string(bytes->data(), bytes->data() + count));
        return true;
    }
    // Stores a writer in the same form as SendBytes, so a test needn't know which of the two ways
    // a frame was sent.
    bool SendWriter(NetworkWriter* writer, int32_t channel) override
    {
        m_Sent->push_back(std::to_string(channel) + ":" + Written(writer));
        return true;
    }
};

std::vector<std::string> s_Sent;

// Drawing: each line as "r,g,b x,y,z>x,y,z"; the line shader exists while set.
std::vector<std::string> s_Drawn;
// The line being put together between Begin and End.
std::string s_Line;
bool s_HasLineShader = true;
System::Object* s_LineShader = nullptr;
// Rotation leaves tiny remainders such as -4.37e-08 where the exact result is 0. They are printed
// as 0, negative zero included, so drawn lines can be compared as text.
std::string Number(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", std::fabs(v) < 1e-5f ? 0.0f : v);
    return text;
}
// Mode 1 is the engine's line mode. Another mode puts "?" in front, which makes the comparison
// with the expected line fail.
void Begin(int32_t mode) { s_Line = mode == 1 ? "" : "?"; }
void End() { s_Drawn.push_back(s_Line); }
void Colour(float r, float g, float b, float) { s_Line += Number(r) + "," + Number(g) + "," + Number(b); }
// The first vertex follows a space and later ones a ">". This works by looking for a space in the
// line so far, so the colour must come first and has none: "1,1,1" becomes "1,1,1 1,0,0" and then
// "1,1,1 1,0,0>4,0,0".
void Vertex3(float x, float y, float z) { s_Line += (s_Line.find(' ') == std::string::npos ? " " : ">") + Number(x) + "," + Number(y) + "," + Number(z); }
// Ignores the requested name and answers by the flag alone. The shader object is made on the first
// successful request and reused afterwards.
System::Object* FindShader(System::String*)
{
    if (!s_HasLineShader)
        return nullptr;
    if (s_LineShader == nullptr)
    {
        s_LineShader = sr::New<Shader>();
        CoreModuleTests::Bind(static_cast<Shader*>(s_LineShader));
    }
    return s_LineShader;
}
void CreateMaterial(System::Object* self, System::Object*) { CoreModuleTests::Bind(static_cast<SedgeEngine::Object*>(self)); }
// Recorded among the lines, so the expected output also fixes that the material pass is set before
// drawing starts.
bool SetPass(System::Object*, int32_t pass)
{
    s_Drawn.push_back("pass " + std::to_string(pass));
    return true;
}
// One id serves for every property name, which is enough because SetFloat discards the values.
int32_t PropertyId(System::String*) { return 1; }
void SetFloat(System::Object*, int32_t, float) {}

// A subclass of the component that answers its own send interval, whatever its field says.
struct SlowTransform : NetworkTransform
{
    float SendInterval() override { return 1.5f; }
};

class NetworkTransformTest : public SceneTest<UpdateDriverTest>
{
protected:
    static void SetUpTestSuite()
    {
        SceneTest::SetUpTestSuite();
        // Outside the guard below, so it runs at each set-up of the suite, unlike the class
        // definitions and the drawing calls.
        Bodies::Register();
        static bool s_Defined = false;
        if (!s_Defined)
        {
            sr::DefineClass<Inbox, NetworkConnection>(CoreModuleTests::TestImage(), "NetworkTransformTests", "Inbox");
            sr::DefineClass<SlowTransform, NetworkTransform>(CoreModuleTests::TestImage(), "NetworkTransformTests", "SlowTransform");
            // The cast drops the function's type, so the compiler can't compare a fake with the
            // engine call it stands for. Parameters and return type have to be kept in step by
            // hand.
            auto reg = [](const char* name, auto fn) { sr::RegisterInternalCall(name, reinterpret_cast<const void*>(fn)); };
            reg("SedgeEngine.GL::Begin", &Begin);
            reg("SedgeEngine.GL::End", &End);
            reg("SedgeEngine.GL::ImmediateColor", &Colour);
            reg("SedgeEngine.GL::Vertex3", &Vertex3);
            reg("SedgeEngine.Shader::Find", &FindShader);
            reg("SedgeEngine.Shader::PropertyToID", &PropertyId);
            reg("SedgeEngine.Material::CreateWithShader", &CreateMaterial);
            reg("SedgeEngine.Material::SetPass", &SetPass);
            reg("SedgeEngine.Material::SetFloatImpl", &SetFloat);
        }
        s_Defined = true;
    }
    void SetUp() override
    {
        SceneTest::SetUp();
        if (IsSkipped())
            return;
        Bodies::Clear();
        // The fakes can take effect only if the package's engine calls were not bound earlier in
        // the process. If they were, these tests would be working on something other than the fake
        // poses, so they are skipped.
        if (!Bodies::Seen())
            GTEST_SKIP() << "the transform calls were bound before this suite; its own test entry runs it";
        s_Sent.clear();
        // Starts well above 0, because a last receive time of 0 stands for "nothing received yet",
        // and so that a new component's first send is not held back by its interval.
        TestTime() = 10;
    }
    void TearDown() override
    {
        NetworkServerState::SpawnedObjects()->Clear();
        // This static would otherwise carry one test's connection into the next, where an owner
        // update could still be sent to it.
        ClientSpawnRegistry::s_ReadyConnection = nullptr;
        UpdateDriverTest::TearDown();
    }
    // An object with a transform, an identity, the body the source needs and the component.
    template<class Sync = NetworkTransform>
    static Sync* Synced(Source source, Axes axes = Axes::AxesXYZ, Encoding encoding = Encoding::AngleFloat)
    {
        GameObject* object = NewObject("crate");
        Attach<Transform>(object);
        auto* identity = Attach<NetworkIdentity>(object);
        // Id 300 is packed as F1 3C, the two bytes that appear in the expected frames.
        identity->m_ObjectId = NetworkObjectId{300};
        // The body is attached before the component's Setup runs, so Setup has it available. A
        // test that wants a missing body creates the object with another source and changes the
        // source afterwards.
        if (source == Source::SyncBody3D)
            Attach<Rigidbody>(object);
        if (source == Source::SyncBody2D)
            Attach<Rigidbody2D>(object);
        if (source == Source::SyncController)
        {
            Attach<CharacterController>(object);
            // Tells the fake controller which transform its moves should change.
            Bodies::ControllerTransform() = object->get_transform();
        }
        auto* sync = Attach<Sync>(object);
        sync->m_SyncSource = source;
        sync->m_RotationAxes = axes;
        sync->m_AngleEncoding = encoding;
        // Called last, after the source and the other settings are in place.
        sync->Setup();
        return sync;
    }
    // A child transform "arm" below the object of `root`, kept by a new child component there.
    static NetworkTransformChild* ChildSync(NetworkTransform* root)
    {
        GameObject* arm = NewObject("arm");
        auto* armTransform = Attach<Transform>(arm);
        // The parent is entered in the fake pose before set_child, because a child without a
        // parent is refused and cleared.
        Bodies::Of(armTransform).parent = root->get_gameObject()->get_transform();
        // The component sits on the root's object and refers to the arm; the arm itself has no
        // networking component. IdentityOf therefore finds the root's identity for a child
        // component too.
        auto* sync = Attach<NetworkTransformChild>(root->get_gameObject());
        sync->set_child(armTransform);
        sync->Setup();
        return sync;
    }
    static NetworkIdentity* IdentityOf(NetworkBehaviour* sync)
    {
        return sr::As<NetworkIdentity>(sync->get_gameObject()->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>())));
    }
    static Bodies::Pose& PoseOf(NetworkTransform* sync) { return Bodies::Of(sync->get_gameObject()->get_transform()); }
    static Bodies::Pose& ArmOf(NetworkTransformChild* sync) { return Bodies::Of(sync->get_child()); }
    // Prefers the 3D body. Otherwise it looks up whatever m_Body2D holds, even when the source
    // uses neither body.
    static Bodies::Pose& BodyOf(NetworkTransform* sync)
    {
        if (sync->m_Body3D != nullptr)
            return Bodies::Of(sync->m_Body3D);
        return Bodies::Of(sync->m_Body2D);
    }
    // Server connections: the owner of object 300, one that owns others, one that owns nothing.
    static std::tuple<Inbox*, Inbox*, Inbox*> Peers()
    {
        auto* owner = sr::New<Inbox>();
        owner->m_Sent = &s_Sent;
        owner->m_OwnedObjectIds = sr::New<System::Collections::Generic::HashSet<NetworkObjectId>>();
        owner->m_OwnedObjectIds->Add(NetworkObjectId{300});
        auto* stranger = sr::New<Inbox>();
        // This set exists but is empty, while the third connection gets no set at all. The server
        // treats the two differently: a set without the object leads to a warning, a missing set
        // to an error.
        stranger->m_OwnedObjectIds = sr::New<System::Collections::Generic::HashSet<NetworkObjectId>>();
        auto* nobody = sr::New<Inbox>();
        int32_t id = 1;
        for (Inbox* connection : {owner, stranger, nobody})
        {
            connection->m_TransportConnectionId = id++;
            // Both callers start listening before they come here, and they later invoke the
            // server's handlers through these connections.
            NetworkServer::AttachExternalConnection(connection);
        }
        return {owner, stranger, nobody};
    }
    // A ready observer of the object on a listening server.
    static void Observed(NetworkBehaviour* sync)
    {
        // Builds the observed state by hand instead of spawning, so what reaches s_Sent comes from
        // updates. The observer is added to the identity, and the object is entered in the
        // server's table under its id, where the handlers for owner updates look it up.
        NetworkIdentity* identity = IdentityOf(sync);
        identity->m_OnServer = true;
        identity->m_Observers = sr::New<NetworkIdentity::Connections>();
        auto* inbox = sr::New<Inbox>();
        inbox->m_Sent = &s_Sent;
        inbox->set_ready(true);
        identity->m_Observers->Add(inbox);
        NetworkServerState::Table()->PutObject(identity->m_ObjectId, sync->get_gameObject(), false, true);
    }
};

constexpr float kDegree = 0.0174532924f;
}

TEST_F(NetworkTransformTest, TheStateFormatFollowsSourceAxesAndEncoding)
{
    struct Case
    {
        const char* name;
        Source source;
        Axes axes;
        Encoding encoding;
        bool angular;
        // A first state has no change byte; a later update starts with one, 01 for a change and 00
        // for none.
        bool initial;
        bool dirty;
        // Floats are four bytes, low byte first: 1 is 00 00 80 3F and 90 is 00 00 B4 42. Whole
        // degrees take two bytes, so 90 is 5A 00. The 2D angle -90 is first wrapped to 270, which
        // is 010E and is written 0E 01.
        std::string bytes;
        // What SerializeState returns. It is not the same as having written something: a clean
        // update writes its zero byte, and a source that synchronises nothing writes 01, yet both
        // return false.
        bool counts;
    };
    // Pose: position (1, 2, 3), rotation 90 degrees about y, velocity (0.5, 0, 0),
    // angular velocity (0, 4, 0); a 2D body at angle -90 turning at -0.5.
    const Case cases[] = {
        {"transform, no axes: the position alone", Source::SyncTransform, Axes::AxesNone, Encoding::AngleFloat, false, true, false,
         "00 00 80 3F 00 00 00 40 00 00 40 40", true},
        {"transform, all axes as floats", Source::SyncTransform, Axes::AxesXYZ, Encoding::AngleFloat, false, true, false,
         "00 00 80 3F 00 00 00 40 00 00 40 40 00 00 00 00 00 00 B4 42 00 00 00 00", true},
        {"transform, y and z in 16 bits", Source::SyncTransform, Axes::AxesYZ, Encoding::AngleDegrees16, false, true, false,
         "00 00 80 3F 00 00 00 40 00 00 40 40 5A 00 00 00", true},
        {"the second 16-bit encoding writes the same", Source::SyncTransform, Axes::AxesYZ, Encoding::AngleDegrees16Alt, false, true, false,
         "00 00 80 3F 00 00 00 40 00 00 40 40 5A 00 00 00", true},
        {"an unknown encoding drops every angle", Source::SyncTransform, Axes::AxesXYZ, Encoding(5), false, true, false,
         "00 00 80 3F 00 00 00 40 00 00 40 40", true},
        {"a dirty update has its change byte", Source::SyncTransform, Axes::AxisX, Encoding::AngleDegrees16, false, false, true,
         "01 00 00 80 3F 00 00 00 40 00 00 40 40 00 00", true},
        {"a dirty update with float angles", Source::SyncTransform, Axes::AxesXY, Encoding::AngleFloat, false, false, true,
         "01 00 00 80 3F 00 00 00 40 00 00 40 40 00 00 00 00 00 00 B4 42", true},
        {"a dirty update without axes", Source::SyncTransform, Axes::AxesNone, Encoding::AngleDegrees16, false, false, true,
         "01 00 00 80 3F 00 00 00 40 00 00 40 40", true},
        {"a dirty update, axes out of range: no angle", Source::SyncTransform, Axes(9), Encoding::AngleFloat, false, false, true,
         "01 00 00 80 3F 00 00 00 40 00 00 40 40", true},
        {"a clean update is one zero byte", Source::SyncTransform, Axes::AxesXYZ, Encoding::AngleFloat, false, false, false, "00", false},
        {"nothing synchronised: the change byte only", Source::SyncNone, Axes::AxesXYZ, Encoding::AngleFloat, false, false, true, "01", false},
        {"3D body: position, velocity, angles, spin", Source::SyncBody3D, Axes::AxisY, Encoding::AngleDegrees16, true, true, false,
         "00 00 80 3F 00 00 00 40 00 00 40 40 00 00 00 3F 00 00 00 00 00 00 00 00 5A 00 04 00", true},
        {"3D body without axes sends no spin", Source::SyncBody3D, Axes::AxesNone, Encoding::AngleFloat, true, true, false,
         "00 00 80 3F 00 00 00 40 00 00 40 40 00 00 00 3F 00 00 00 00 00 00 00 00", true},
        {"2D body: -90 is sent as 270, a spin of -0.5 as 0", Source::SyncBody2D, Axes::AxisZ, Encoding::AngleDegrees16, true, true, false,
         "00 00 80 3F 00 00 00 40 00 00 00 3F 00 00 00 00 0E 01 00 00", true},
        {"2D body without axes still sends its spin", Source::SyncBody2D, Axes::AxesNone, Encoding::AngleFloat, true, true, false,
         "00 00 80 3F 00 00 00 40 00 00 00 3F 00 00 00 00 00 00 00 BF", true},
        {"controller: position and angles", Source::SyncController, Axes::AxisY, Encoding::AngleFloat, false, true, false,
         "00 00 80 3F 00 00 00 40 00 00 40 40 00 00 B4 42", true},
    };
    // Each also behind 50 bytes already written: the state no longer fits the
    // writer's first storage and lands whole in the grown one.
    for (const Case& c : cases)
        for (const int32_t before : {0, 50})
        {
            // Removes the previous object, as each combination builds a new one with the same id.
            Clear();
            NetworkTransform* sync = Synced(c.source, c.axes, c.encoding);
            sync->m_SyncAngularVelocity = c.angular;
            // The transform and the body get the same values, so one table serves the different
            // sources. Each source reads the fields it needs, the 2D body its own angle and
            // angular speed.
            for (Bodies::Pose* pose : {&PoseOf(sync), &BodyOf(sync)})
            {
                pose->position = Vector3{1, 2, 3};
                pose->rotation = Quaternion::Euler(0, 90, 0);
                pose->velocity = Vector3{0.5f, 0, 0};
                pose->angularVelocity = Vector3{0, 4, 0};
                pose->angle2D = -90;
                pose->angularSpeed2D = -0.5f;
            }
            // An update without this bit must shrink to the zero byte, whatever the pose is.
            if (c.dirty)
                sync->SetDirtyBit(1);
            auto* writer = sr::New<NetworkWriter>();
            for (int32_t i = 0; i < before; ++i)
                writer->WriteByte(0xEE);
            EXPECT_EQ(sync->SerializeState(writer, c.initial), c.counts) << c.name << ", after " << before;
            const std::string written = Written(writer);
            // The bytes written earlier must survive when the writer moves to larger storage.
            EXPECT_EQ(written.substr(0, size_t(before)), std::string(size_t(before), '\xEE')) << c.name;
            EXPECT_EQ(Hex(written.substr(size_t(before))), c.bytes) << c.name << ", after " << before;
        }
}

TEST_F(NetworkTransformTest, SixteenBitAnglesAreTruncatedTowardsZero)
{
    struct Case
    {
        float angle;
        std::string bytes;
    };
    // 359.9 becomes 359, which is 0167. -1.7 becomes -1 and not -2, hence FF FF. 40000 is beyond a
    // signed 16-bit number and keeps its low 16 bits, 9C40. C++ leaves a direct cast of 40000 or
    // NaN from float to int16_t undefined, so these rows fix the results that are expected.
    const Case cases[] = {{359.9f, "67 01"}, {-0.5f, "00 00"}, {-1.7f, "FF FF"}, {40000.0f, "40 9C"}, {NAN, "00 00"}};
    for (const Case& c : cases)
    {
        auto* writer = sr::New<NetworkWriter>();
        NetworkTransform::WriteAngle(writer, c.angle, Encoding::AngleDegrees16);
        EXPECT_EQ(Hex(Written(writer)), c.bytes) << c.angle;
    }
    auto* writer = sr::New<NetworkWriter>();
    // The same truncation holds when the angle first passes through a quaternion: 359, not 360 or
    // 0.
    NetworkTransform::WriteRotation3D(writer, Quaternion::Euler(0, 359.9f, 0), Axes::AxisY, Encoding::AngleDegrees16);
    EXPECT_EQ(Hex(Written(writer)), "67 01");
    // The two bytes are read as a signed number, so FF FF is -1 and not 65535. Both 16-bit
    // encodings share this format.
    EXPECT_EQ(NetworkTransform::ReadAngle(ReaderOf("\xFF\xFF"), Encoding::AngleDegrees16Alt), -1.0f);
    // An unknown encoding gives 0, which matches the writer, where such an encoding writes no
    // angle.
    EXPECT_EQ(NetworkTransform::ReadAngle(ReaderOf("\xFF\xFF"), Encoding(3)), 0.0f);
    // Unread angles are 0; no axes reads nothing and gives the identity.
    const Quaternion read = NetworkTransform::ReadRotation3D(ReaderOf(std::string("\x5A\0", 2)), Axes::AxisY, Encoding::AngleDegrees16);
    EXPECT_NEAR(Quaternion::Angle(read, Quaternion::Euler(0, 90, 0)), 0, 0.01);
    NetworkReader* untouched = ReaderOf("\x01");
    EXPECT_EQ(NetworkTransform::ReadRotation3D(untouched, Axes::AxesNone, Encoding::AngleFloat), Quaternion::get_identity());
    // The first byte is still there to read, which proves that reading without axes took nothing
    // from the stream. Taking a byte would shift everything that follows in a real message.
    EXPECT_EQ(untouched->ReadByte(), 1);
}

TEST_F(NetworkTransformTest, WholeDegreesComeFromTheEnginesEstimatesAndFloatsFromItsExactAngles)
{
    // The fake engine's estimate is off by `offset` radians: whole degrees show it, floats never.
    struct Case
    {
        const char* name;
        Vector3 euler;
        Axes axes;
        Encoding encoding;
        float offset;
        std::string bytes;
        // How many exact conversions the write may make: none for whole degrees, and one for
        // floats however many axes are sent.
        int exact;
    };
    // 2e-5 radians are about 0.0011 degrees. An estimate of 45.9989 is cut to 45 (2D) and one of
    // 46.0011 to 46 (2E), so the two encodings of the same rotation differ by a whole degree. In
    // the three-axis row 10.5 becomes 10, 200 stays, and -30 is wrapped to 330, which is 4A 01.
    const Case cases[] = {
        {"46 degrees, the estimate a little low", {0, 46, 0}, Axes::AxisY, Encoding::AngleDegrees16, -2e-5f, "2D 00", 0},
        {"46 degrees, the estimate a little high", {0, 46, 0}, Axes::AxisY, Encoding::AngleDegrees16, 2e-5f, "2E 00", 0},
        {"the second encoding too", {0, 46, 0}, Axes::AxisY, Encoding::AngleDegrees16Alt, 2e-5f, "2E 00", 0},
        {"three axes, wrapped to 0-360", {10.5f, 200, -30}, Axes::AxesXYZ, Encoding::AngleDegrees16, 1e-5f, "0A 00 C8 00 4A 01", 0},
        {"a small negative estimate is 0", {0, 0, 0}, Axes::AxisY, Encoding::AngleDegrees16, -2e-5f, "00 00", 0},
        {"floats are the exact angles", {0, 90, 0}, Axes::AxisY, Encoding::AngleFloat, 2e-5f, "00 00 B4 42", 1},
        {"floats of two axes, one exact conversion", {0, 90, 0}, Axes::AxesXY, Encoding::AngleFloat, 2e-5f, "00 00 00 00 00 00 B4 42", 1},
    };
    for (const Case& c : cases)
    {
        // Sets the error for this row and starts the count of exact conversions at 0 again.
        Bodies::EulerConversions() = Bodies::Conversions{c.offset, 0};
        auto* writer = sr::New<NetworkWriter>();
        NetworkTransform::WriteRotation3D(writer, Quaternion::Euler(c.euler), c.axes, c.encoding);
        EXPECT_EQ(Hex(Written(writer)), c.bytes) << c.name;
        EXPECT_EQ(Bodies::EulerConversions().exact, c.exact) << c.name;
    }
    // The offset is shared by the whole suite; left in place it would change the whole-degree
    // angles of later tests.
    Bodies::EulerConversions() = Bodies::Conversions{};
}

TEST_F(NetworkTransformTest, ValidationCorrectsOnlyWhatIsOutOfRange)
{
    NetworkTransform* sync = Synced(Source::SyncTransform);
    // The fields are written directly, so the bad values are still there when Validate runs.
    sync->m_SyncSource = Source(5);
    sync->m_SendInterval = -1;
    sync->m_RotationAxes = Axes(8);
    sync->m_AngleEncoding = Encoding(9);
    sync->m_MoveThreshold = -1;
    sync->m_SpeedThreshold = -2;
    sync->m_SnapDistance = -3;
    sync->m_RotationBlend = -4;
    // Zero is a meaningful setting here, for it places a received body instead of steering it.
    // Validation has to leave it alone, while the snap distance and the rotation blend are raised
    // to at least 0.01.
    sync->m_MovementBlend = 0;
    sync->Validate();
    EXPECT_EQ(sync->m_SyncSource, Source::SyncTransform);
    EXPECT_EQ(sync->m_SendInterval, 0);
    EXPECT_EQ(sync->m_RotationAxes, Axes::AxesNone);
    // The encoding is left as it is. Reading and writing cope with an unknown one by leaving the
    // angle out.
    EXPECT_EQ(int32_t(sync->m_AngleEncoding), 9);
    EXPECT_EQ(sync->m_MoveThreshold, 0);
    EXPECT_EQ(sync->m_SpeedThreshold, 0);
    EXPECT_EQ(sync->m_SnapDistance, 0.01f);
    EXPECT_EQ(sync->m_RotationBlend, 0.01f);
    EXPECT_EQ(sync->m_MovementBlend, 0);
    // The lower end is checked separately: a negative source falls back to the transform and
    // negative axes to none, just as values past the upper end do.
    sync->m_SyncSource = Source(-1);
    sync->m_RotationAxes = Axes(-1);
    sync->Validate();
    EXPECT_EQ(sync->m_SyncSource, Source::SyncTransform);
    EXPECT_EQ(sync->m_RotationAxes, Axes::AxesNone);
}

TEST_F(NetworkTransformTest, AMissingBodyIsLookedUpAgainThenRaised)
{
    // Created for a plain transform, so no body is attached; changing the source afterwards leaves
    // the component in need of one it doesn't have.
    NetworkTransform* sync = Synced(Source::SyncTransform);
    sync->m_SyncSource = Source::SyncBody3D;
    auto* writer = sr::New<NetworkWriter>();
    EXPECT_TRUE(Raises<System::InvalidOperationException>([&] { sync->SerializeState(writer, true); }));
    // Added later: found at the next write.
    Attach<Rigidbody>(sync->get_gameObject());
    // The failed lookup must not be remembered: the next write searches again, finds the new body
    // and keeps it.
    EXPECT_TRUE(sync->SerializeState(writer, true));
    EXPECT_NE(sync->get_body3D(), nullptr);
}

// A moved server object is marked dirty, its state update goes out on channel
// 1 from the server's frame, and a client's object applies it.
TEST_F(NetworkTransformTest, AServersMoveReachesAClientThroughTheStateUpdate)
{
    ASSERT_TRUE(NetworkServer::Listen(7777));
    NetworkTransform* server = Synced(Source::SyncTransform, Axes::AxisY, Encoding::AngleDegrees16);
    Observed(server);
    struct Step
    {
        const char* name;
        Vector3 position;
        float yaw;
        bool sent;
    };
    // The steps build on each other, since a move is measured from the pose that was last sent.
    // The third step goes from the origin to (1, 2, 3); the turn in the fourth is compared with
    // the rotation of that send and is too small to count.
    const Step steps[] = {
        {"not moved", {0, 0, 0}, 0, false},
        {"moved less than the threshold", {0.0009f, 0, 0}, 0, false},
        {"moved", {1, 2, 3}, 0, true},
        {"turned by less than the threshold", {1, 2, 3}, 0.0005f, false},
        {"turned", {1, 2, 3}, 90, true},
    };
    // Has the same id 300 as the server object but is not entered in the server's table. It
    // changes just through the ApplyState call below.
    NetworkTransform* client = Synced(Source::SyncTransform, Axes::AxisY, Encoding::AngleDegrees16);
    for (const Step& s : steps)
    {
        s_Sent.clear();
        PoseOf(server).position = s.position;
        PoseOf(server).rotation = Quaternion::Euler(0, s.yaw, 0);
        server->FixedStep();
        // The fixed step marks the object dirty and the frame sends it. The clock is moved on in
        // between by more than the send interval, or the frame would hold the update back.
        TestTime() += 1;
        Frame();
        ASSERT_EQ(s_Sent.size(), s.sent ? 1u : 0u) << s.name;
        if (!s.sent)
            continue;
        // Frame head, object 300, the change byte, the payload.
        const std::string& frame = s_Sent[0];
        EXPECT_EQ(frame.substr(0, 2), "1:") << s.name;
        // The text starts with "1:", followed by two bytes of length, the message type 8 and the
        // packed id 300. The change byte and the payload therefore begin at offset 8.
        EXPECT_EQ(Hex(frame.substr(4, 4)), "08 00 F1 3C") << s.name;
        auto* message = sr::New<NetworkMessage>();
        message->m_Channel = 1;
        NetworkReader* reader = ReaderOf(frame.substr(8));
        IdentityOf(client)->ApplyState(reader, false, message);
        EXPECT_EQ(PoseOf(client).position, s.position) << s.name;
        // The yaw travels as whole degrees, so the rotation is compared with a tolerance, while
        // the position arrives as unchanged floats.
        EXPECT_NEAR(Quaternion::Angle(PoseOf(client).rotation, PoseOf(server).rotation), 0, 0.5) << s.name;
        EXPECT_EQ(client->get_lastReceiveTime(), TestTime()) << s.name;
    }
}

// A moving object's updates go out on its own interval, in the change check and the
// server frame alike: the component's field, or what a subclass of it answers instead.
TEST_F(NetworkTransformTest, AMovingObjectIsSentOnItsOwnInterval)
{
    ASSERT_TRUE(NetworkServer::Listen(7777));
    struct Case
    {
        const char* name;
        bool subclass;
        float field;
        std::vector<bool> sent; // a step a second
    };
    // The time since the last send has to exceed the interval, not just reach it. With two seconds
    // and the first send at second 11, the frames at 12 and 13 see 1 and 2 seconds and stay
    // silent; the frame at 14 sees 3 and sends. With 1.5 seconds the frame at 13 already sends. In
    // the last row the field is 0, which would stop sending, but the subclass's answer counts.
    const Case cases[] = {
        {"the component, every half second", false, 0.5f, {true, true, true, true}},
        {"the component, every two seconds", false, 2.0f, {true, false, false, true}},
        {"a subclass, every second and a half", true, 0.5f, {true, false, true, false}},
        {"a subclass whose field says never", true, 0.0f, {true, false, true, false}},
    };
    for (const Case& c : cases)
    {
        // The next object takes the same id 300, so the previous one has to leave the table first.
        NetworkServerState::SpawnedObjects()->Clear();
        NetworkTransform* server =
            c.subclass ? Synced<SlowTransform>(Source::SyncTransform, Axes::AxisY) : Synced(Source::SyncTransform, Axes::AxisY);
        server->m_SendInterval = c.field;
        Observed(server);
        for (size_t step = 0; step < c.sent.size(); ++step)
        {
            s_Sent.clear();
            // Starts at 1, so that even the first step is a move away from the origin.
            PoseOf(server).position = Vector3{float(step + 1), 0, 0};
            server->FixedStep();
            TestTime() += 1;
            Frame();
            EXPECT_EQ(s_Sent.size(), c.sent[step] ? 1u : 0u) << c.name << ", step " << step;
        }
    }
}

// With the engine's change watch held, a still object is not read again, and what
// is sent stays as without it: a move is sent on the next interval, a still object
// is not, and a new threshold or a send is compared afresh. A changed object's pose
// comes with the take (one engine call); a send reads it once more.
TEST_F(NetworkTransformTest, TheChangeWatchKeepsWhatIsSentAndWhen)
{
    ASSERT_TRUE(NetworkServer::Listen(7777));
    NetworkTransform* server = Synced(Source::SyncTransform, Axes::AxisY, Encoding::AngleDegrees16);
    Observed(server);
    // Lets the fake engine hand out a change watch for this transform.
    PoseOf(server).watchable = true;
    struct Step
    {
        const char* name;
        Vector3 position;
        bool changed; // what the engine's watch says
        float threshold;
        bool sent;
        int calls; // the engine calls that took the watch or read the pose
    };
    // The call counts add up from taking the watch, which brings a changed pose along, and extra
    // reads. A quiet step costs 1. A move that is sent costs 2: the take and the send's own read.
    // After a send the still pose is read once more to compare afresh, again 2. Lowering the
    // threshold under the waiting 0.0009 costs 3: the take, the new comparison and the send.
    const Step steps[] = {
        {"first check", {0, 0, 0}, true, 0.001f, false, 1},
        {"still", {0, 0, 0}, false, 0.001f, false, 1},
        {"moved", {1, 2, 3}, true, 0.001f, true, 2},
        {"still after the send", {1, 2, 3}, false, 0.001f, false, 2},
        {"moved less than the threshold", {1.0009f, 2, 3}, true, 0.001f, false, 1},
        {"still, then the threshold lowered below the move", {1.0009f, 2, 3}, false, 0.0005f, true, 3},
        {"still again", {1.0009f, 2, 3}, false, 0.0005f, false, 2},
    };
    for (const Step& s : steps)
    {
        s_Sent.clear();
        PoseOf(server).position = s.position;
        PoseOf(server).changed = s.changed;
        // Reset after the pose is prepared, so the count covers just the fixed step and the frame.
        PoseOf(server).watchAndPoseCalls = 0;
        // Set in each step, mostly to the value it already has. The second row still expects a
        // single call, so an unchanged threshold must not force a new comparison.
        server->set_moveThreshold(s.threshold);
        server->FixedStep();
        TestTime() += 1;
        Frame();
        ASSERT_EQ(s_Sent.size(), s.sent ? 1u : 0u) << s.name;
        EXPECT_FALSE(PoseOf(server).changed) << s.name << ": the watch is taken every step";
        EXPECT_EQ(PoseOf(server).watchAndPoseCalls, s.calls) << s.name;
    }
}

// Received 3D bodies: snapped beyond the snap distance, else steered.
TEST_F(NetworkTransformTest, AReceivedBodyIsSnappedOrSteered)
{
    struct Case
    {
        const char* name;
        Vector3 received;
        float movementBlend;
        float rotationBlend;
        bool initial;
        Vector3 position;
        Vector3 velocity;
        bool rotated;
    };
    const Vector3 sent{3, 0, 0};
    const Case cases[] = {
        {"6 units away: snapped with its velocity", {6, 0, 0}, 1, 1, false, {6, 0, 0}, {0, 0, 0}, false},
        {"4 units away: steered only", {4, 0, 0}, 1, 1, false, {0, 0, 0}, {40, 0, 0}, false},
        {"no movement blend: placed", {4, 0, 0}, 0, 1, false, {4, 0, 0}, {0, 0, 0}, false},
        {"no rotation blend: turned at once", {4, 0, 0}, 1, 0, false, {0, 0, 0}, {40, 0, 0}, true},
        {"the first state turns it", {4, 0, 0}, 1, 1, true, {0, 0, 0}, {40, 0, 0}, true},
    };
    for (const Case& c : cases)
    {
        Clear();
        NetworkTransform* sync = Synced(Source::SyncBody3D, Axes::AxisY);
        // Steering needs both an active client and an identity marked as a client's; setting one
        // of the two is not enough for this test.
        NetworkClient::s_PackageActive = true;
        IdentityOf(sync)->m_OnClient = true;
        sync->m_MovementBlend = c.movementBlend;
        sync->m_RotationBlend = c.rotationBlend;
        auto* writer = sr::New<NetworkWriter>();
        // A first state has no change byte, so writing one would shift the position by a byte.
        if (!c.initial)
            writer->WriteByte(1);
        writer->WriteVector3(c.received);
        writer->WriteVector3(sent);
        writer->WriteSingle(90);
        sync->Deserialize(ReaderOf(Written(writer)), c.initial);
        EXPECT_EQ(BodyOf(sync).position, c.position) << c.name;
        // Just the first row lies beyond the snap distance, and it takes over the received
        // velocity together with the position. In the other rows nothing touches the velocity
        // until the smoothing step.
        EXPECT_EQ(BodyOf(sync).velocity, &c == &cases[0] ? sent : Vector3{}) << c.name;
        // Steering is the smoothing step's.
        sync->FixedStep();
        // Steering gives (4 - 0) * 1 / 0.1 = 40. The snapped body is already at its target, so its
        // velocity drops from 3 to 0 in this step. With no movement blend there is no steering.
        EXPECT_EQ(BodyOf(sync).velocity, c.movementBlend == 0 ? Vector3{} : c.velocity) << c.name;
        // Half a degree separates a turn made at once from a gradual one, where a single step
        // covers a small part of the 90 degrees.
        const bool turnedAtOnce = Quaternion::Angle(BodyOf(sync).rotation, Quaternion::Euler(0, 90, 0)) < 0.5f;
        EXPECT_EQ(turnedAtOnce, c.rotated) << c.name;
        // A static flag: left on, it would make later tests run as an active client.
        NetworkClient::s_PackageActive = false;
    }
}

// A fixed step steers the body only on a client that has received a state: neither a
// client before its first state nor an object that is not a client's.
TEST_F(NetworkTransformTest, OnlyAClientThatReceivedAStateSteers)
{
    struct Case
    {
        const char* name;
        bool onClient;
        bool received;
        Vector3 velocity;
    };
    const Case cases[] = {
        {"a client before any state", true, false, {0, 0, 0}},
        {"a client with a state: steered", true, true, {40, 0, 0}},
        {"not a client, with a state", false, true, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        Clear();
        NetworkTransform* sync = Synced(Source::SyncBody3D, Axes::AxisY);
        NetworkClient::s_PackageActive = true;
        IdentityOf(sync)->m_OnClient = c.onClient;
        // The second and third rows receive the same state and differ in m_OnClient alone, so the
        // missing steering in the third comes from that flag.
        if (c.received)
        {
            auto* writer = sr::New<NetworkWriter>();
            writer->WriteByte(1);
            writer->WriteVector3(Vector3{4, 0, 0});
            writer->WriteVector3(Vector3{});
            writer->WriteSingle(90);
            sync->Deserialize(ReaderOf(Written(writer)), false);
        }
        sync->FixedStep();
        // Steered, the body gets 4 / 0.1 = 40 towards the target at x = 4. Otherwise it keeps the
        // zero velocity it started with.
        EXPECT_EQ(BodyOf(sync).velocity, c.velocity) << c.name;
        NetworkClient::s_PackageActive = false;
    }
}

// Smoothing against closed forms: per fixed step, the body is steered with
// (target - position) * blend / interval, it turns by slerp(step * blend),
// and the target drifts on by a tenth of its velocity.
TEST_F(NetworkTransformTest, SmoothingFollowsItsClosedForms)
{
    NetworkTransform* sync = Synced(Source::SyncBody3D, Axes::AxisY);
    NetworkClient::s_PackageActive = true;
    IdentityOf(sync)->m_OnClient = true;
    sync->m_MovementBlend = 0.5f;
    sync->m_RotationBlend = 2;
    sync->m_SendInterval = 0.2f;
    auto* writer = sr::New<NetworkWriter>();
    writer->WriteByte(1);
    writer->WriteVector3(Vector3{2, 0, 0});
    writer->WriteVector3(Vector3{1, 0, 0});
    writer->WriteSingle(90);
    sync->Deserialize(ReaderOf(Written(writer)), false);
    const float step = Bodies::FixedStep();
    for (int n = 1; n <= 10; ++n)
    {
        // The body is steered by the target as it was before this step's drift. The received
        // velocity is 1, so the target gains step * 0.1 each time.
        const float targetBefore = 2 + (n - 1) * step * 0.1f;
        const float angleBefore = 90 - Quaternion::Angle(BodyOf(sync).rotation, Quaternion::Euler(0, 90, 0));
        sync->FixedStep();
        // The fake body doesn't move by its velocity, so its position stays 0 throughout. In the
        // first step this gives 2 * 0.5 / 0.2 = 5.
        EXPECT_NEAR(BodyOf(sync).velocity.x, (targetBefore - 0) * 0.5f / 0.2f, 1e-4) << n;
        EXPECT_NEAR(sync->get_targetPosition().x, 2 + n * step * 0.1f, 1e-5) << n;
        const float angle = 90 - Quaternion::Angle(BodyOf(sync).rotation, Quaternion::Euler(0, 90, 0));
        // A turn covers the share step * 2 of the angle still left, not of the full 90 degrees.
        // With a step of 0.02 that would be 4 percent: 3.6 degrees first, then 4 percent of 86.4.
        EXPECT_NEAR(angle, angleBefore + (90 - angleBefore) * step * 2, 0.05) << n;
    }
    // A 2D body that falls keeps its own downward speed when not on the ground.
    Clear();
    NetworkTransform* flat = Synced(Source::SyncBody2D, Axes::AxesNone);
    IdentityOf(flat)->m_OnClient = true;
    // In the air the received height must not pull on the body. The target lies 1 below, which
    // would give -1 / 0.1 = -10, but the body keeps its own -7. Sideways it is still steered with
    // 10.
    flat->m_OnGround = false;
    BodyOf(flat).velocity = Vector3{0, -7, 0};
    auto* down = sr::New<NetworkWriter>();
    down->WriteByte(1);
    down->WriteVector2(Vector2{1, -1});
    down->WriteVector2(Vector2{0, 0});
    flat->Deserialize(ReaderOf(Written(down)), false);
    flat->FixedStep();
    EXPECT_NEAR(BodyOf(flat).velocity.x, 1 * 1.0f / 0.1f, 1e-4);
    EXPECT_EQ(BodyOf(flat).velocity.y, -7);
    // On the ground the same target does set the vertical speed, now -10.
    flat->m_OnGround = true;
    flat->FixedStep();
    EXPECT_NEAR(BodyOf(flat).velocity.y, -1 / 0.1f, 1e-4);
    // A controller is stepped by (target - position) / interval * fixed step,
    // and moved the rest of the way when the next update is late.
    Clear();
    // The log of moves is shared, so earlier entries have to go before the moves are compared
    // below.
    Bodies::Moves().clear();
    NetworkTransform* walker = Synced(Source::SyncController, Axes::AxesNone);
    IdentityOf(walker)->m_OnClient = true;
    auto* ahead = sr::New<NetworkWriter>();
    ahead->WriteByte(1);
    ahead->WriteVector3(Vector3{1, 0, 0});
    walker->Deserialize(ReaderOf(Written(ahead)), false);
    // No axis is synchronised here, so the target rotation is given by hand and the test is about
    // movement alone.
    walker->m_TargetRotation = Quaternion::get_identity();
    walker->FixedStep();
    EXPECT_NEAR(PoseOf(walker).position.x, 1 / 0.1f * step, 1e-5);
    // 0.15 seconds without a new update is longer than the send interval of 0.1, so the next step
    // treats the update as late.
    TestTime() += 0.15f;
    walker->FixedStep();
    EXPECT_NEAR(PoseOf(walker).position.x, 1, 1e-5);
    EXPECT_EQ(walker->m_ControllerStep, Vector3{});
    // Two fixed steps make three moves: one in the first, and two in the late one, which takes its
    // usual step and then covers what is left. The stored step is cleared as well, so the
    // controller doesn't run on past its target.
    EXPECT_EQ(Bodies::Moves(), (std::vector<std::string>{"controller", "controller", "controller"}));
    NetworkClient::s_PackageActive = false;
}

TEST_F(NetworkTransformTest, AnOwnerSendsItsStateWhenItMoved)
{
    NetworkTransform* sync = Synced(Source::SyncTransform, Axes::AxesNone);
    NetworkIdentity* identity = IdentityOf(sync);
    // Client authority has to be allowed on the object and held by this side before the owner
    // update sends.
    identity->m_ClientAuthorityAllowed = true;
    identity->m_HoldsAuthority = true;
    auto* server = sr::New<Inbox>();
    server->m_Sent = &s_Sent;
    // Owner updates go out on the client's ready connection.
    ClientSpawnRegistry::s_ReadyConnection = server;
    PoseOf(sync).position = Vector3{1, 2, 3};
    sync->OwnerUpdate();
    // The length 0E is 14: two bytes of packed id and twelve of position. Type 6 follows, then the
    // id 300. The strings are given explicit lengths because a zero byte would otherwise end them.
    EXPECT_EQ(s_Sent, (std::vector<std::string>{"1:" + std::string("\x0E\x00\x06\x00\xF1\x3C", 6) + std::string("\0\0\x80\x3F\0\0\0\x40\0\0\x40\x40", 12)}));
    // Not moved, or within the interval: nothing.
    s_Sent.clear();
    TestTime() += 1;
    sync->OwnerUpdate();
    PoseOf(sync).position = Vector3{1, 2, 4};
    // The last send was 1.05 seconds ago, yet nothing goes out. The check just before, which found
    // no move, started the interval anew, and 0.05 seconds of it have passed. Another 0.1 brings
    // it to 0.15, beyond the interval of 0.1, and the move is sent.
    TestTime() += 0.05f;
    sync->OwnerUpdate();
    EXPECT_TRUE(s_Sent.empty());
    TestTime() += 0.1f;
    sync->OwnerUpdate();
    EXPECT_EQ(s_Sent.size(), 1u);
    // A host never sends owner updates.
    s_Sent.clear();
    // Listening turns the same process into a host. The object has moved and the interval is over,
    // so the running server is the one reason left for not sending.
    ASSERT_TRUE(NetworkServer::Listen(7777));
    PoseOf(sync).position = Vector3{5, 5, 5};
    TestTime() += 1;
    sync->OwnerUpdate();
    EXPECT_TRUE(s_Sent.empty());
}

// Owner updates through the handler the server registered for type 6.
TEST_F(NetworkTransformTest, TheServerAppliesOwnerUpdatesOnlyFromTheOwner)
{
    ASSERT_TRUE(NetworkServer::Listen(7777));
    NetworkTransform* sync = Synced(Source::SyncTransform, Axes::AxesNone);
    Observed(sync);
    NetworkIdentity* identity = IdentityOf(sync);
    auto [owner, stranger, nobody] = Peers();
    // Known to the server but without a NetworkTransform, so the lookup of the object succeeds and
    // that of the component fails.
    GameObject* bare = NewObject("bare");
    auto* bareIdentity = Attach<NetworkIdentity>(bare);
    bareIdentity->m_ObjectId = NetworkObjectId{301};
    NetworkServerState::Table()->PutObject(bareIdentity->m_ObjectId, bare, false, true);
    struct Case
    {
        const char* name;
        NetworkConnection* from;
        // A short code for the id bytes: 0 stands for object 300 and 0xF3 for object 301, whose
        // packed forms take two bytes. Another value is the id itself in one byte, such as 99.
        uint8_t objectId;
        bool allowed;
        float x;
        size_t errors;
        size_t warnings;
    };
    const Case cases[] = {
        {"an object the server does not have", owner, 99, true, 0, 1, 0},
        {"an object without the component", owner, 0xF3, true, 0, 1, 0},
        {"no client authority allowed", owner, 0, false, 0, 1, 0},
        {"a connection that owns nothing", nobody, 0, true, 0, 1, 0},
        {"a connection that does not own it", stranger, 0, true, 0, 0, 1},
        {"the owner", owner, 0, true, 7, 0, 0},
    };
    for (const Case& c : cases)
    {
        ErrorLines().clear();
        WarningLines().clear();
        // Back to the origin, so an x of 0 afterwards shows that the update was refused.
        PoseOf(sync).position = Vector3{};
        identity->m_ClientAuthorityAllowed = c.allowed;
        std::string body = c.objectId == 0 ? std::string("\xF1\x3C", 2) : c.objectId == 0xF3 ? std::string("\xF1\x3D", 2) : std::string(1, char(c.objectId));
        auto* writer = sr::New<NetworkWriter>();
        writer->WriteVector3(Vector3{7, 0, 0});
        body += Written(writer);
        auto* message = sr::New<NetworkMessage>();
        message->m_Type = NetworkMessageType::TransformUpdate;
        message->m_Connection = c.from;
        message->m_Reader = ReaderOf(body);
        // True means that a handler was found for the type, not that the update was accepted. The
        // refused rows expect it too, and differ in the lines they log.
        ASSERT_TRUE(c.from->InvokeMessageHandler(message)) << c.name;
        EXPECT_EQ(PoseOf(sync).position.x, c.x) << c.name;
        EXPECT_EQ(ErrorLines().size(), c.errors) << c.name;
        EXPECT_EQ(WarningLines().size(), c.warnings) << c.name;
    }
    // The server relays what the owner sent once it heard from it (3D body).
    Clear();
    NetworkTransform* body = Synced(Source::SyncBody3D, Axes::AxesNone);
    Observed(body);
    body->m_TargetPosition = Vector3{9, 0, 0};
    // A receive time other than 0 makes the component write the received target instead of its
    // body's own pose. The body is still at the origin, so the 9 (00 00 10 41) can have come just
    // from the target.
    body->m_LastReceiveTime = 5;
    auto* relay = sr::New<NetworkWriter>();
    body->SerializeState(relay, true);
    EXPECT_EQ(Hex(Written(relay).substr(0, 4)), "00 00 10 41");
}

// Damaged state updates and owner updates raise only the reader's range
// errors (which the frame drops) and never crash.
TEST_F(NetworkTransformTest, DamagedStateRaisesOnlyRangeErrors)
{
    std::mt19937 random(143);
    const Source sources[] = {Source::SyncTransform, Source::SyncBody3D, Source::SyncBody2D, Source::SyncController};
    for (int round = 0; round < 2000; ++round)
    {
        Clear();
        Bodies::Clear();
        // The settings stay within 0 to 7 for the axes and 0 to 2 for the encoding. They belong to
        // the receiver, and what is damaged in this test is the data.
        NetworkTransform* sync = Synced(sources[round % 4], Axes(random() % 8), Encoding(random() % 3));
        sync->m_SyncAngularVelocity = random() % 2 == 0;
        IdentityOf(sync)->m_OnClient = true;
        // 0 to 39 bytes, so states end in the middle in many rounds, and others have bytes left
        // over.
        std::string bytes(random() % 40, '\0');
        for (char& b : bytes)
            b = char(random());
        try
        {
            sync->Deserialize(ReaderOf(bytes), random() % 2 == 0);
            // Runs after a successful read, so that odd received values such as NaN also reach the
            // step that follows it.
            sync->FixedStep();
        }
        catch (const sr::ScriptException& e)
        {
            EXPECT_TRUE(e.Is<System::IndexOutOfRangeException>()) << round;
        }
    }
}

TEST_F(NetworkTransformTest, AChildIsFoundBelowItsRootOrCleared)
{
    NetworkTransform* root = Synced(Source::SyncTransform);
    NetworkTransformChild* first = ChildSync(root);
    NetworkTransformChild* second = ChildSync(root);
    // Child components are numbered in the order they were attached to the root's object. Owner
    // updates carry this number, so both ends must have them in the same order.
    EXPECT_EQ(first->get_componentIndex(), 0u);
    EXPECT_EQ(second->get_componentIndex(), 1u);
    EXPECT_EQ(second->m_RootSync, root);
    // Below a parent of the parent: the topmost one is the root.
    GameObject* hand = NewObject("hand");
    auto* handTransform = Attach<Transform>(hand);
    // Makes a chain of hand, arm and crate. The search has to go past the arm, which has a parent
    // of its own, up to the crate.
    Bodies::Of(handTransform).parent = first->get_child();
    second->set_child(handTransform);
    EXPECT_EQ(second->get_child(), handTransform);
    EXPECT_EQ(second->get_componentIndex(), 1u);
    struct Case
    {
        const char* name;
        bool parent;
        bool rootSync;
    };
    // The first orphan has no parent to climb to. The second finds the topmost object, but that
    // has no NetworkTransform. Either way the assignment is undone and one error is logged.
    const Case cases[] = {{"a child without a parent", false, false}, {"a root without NetworkTransform", true, false}};
    for (const Case& c : cases)
    {
        ErrorLines().clear();
        GameObject* other = NewObject("other");
        Attach<Transform>(other);
        GameObject* loose = NewObject("loose");
        auto* looseTransform = Attach<Transform>(loose);
        if (c.parent)
            Bodies::Of(looseTransform).parent = other->get_transform();
        auto* orphan = Attach<NetworkTransformChild>(other);
        orphan->set_child(looseTransform);
        EXPECT_EQ(orphan->get_child(), nullptr) << c.name;
        EXPECT_EQ(ErrorLines().size(), 1u) << c.name;
    }
    // A child's blends are kept between 0.01 and 1, as they are the share of the remaining way
    // covered in one fixed step. Unlike the root component, 3 is cut to 1 and -1 is raised to
    // 0.01.
    second->m_RotationBlend = 3;
    second->m_MovementBlend = -1;
    second->m_RotationAxes = Axes(9);
    second->Validate();
    EXPECT_EQ(second->m_RotationBlend, 1);
    EXPECT_EQ(second->m_MovementBlend, 0.01f);
    EXPECT_EQ(second->m_RotationAxes, Axes::AxesNone);
}

// The server compares the squared distance moved with the threshold.
TEST_F(NetworkTransformTest, AChildMovedBeyondTheSquaredThresholdIsSentAndBlendedIn)
{
    ASSERT_TRUE(NetworkServer::Listen(7777));
    NetworkTransform* root = Synced(Source::SyncTransform);
    NetworkTransformChild* arm = ChildSync(root);
    arm->m_RotationAxes = Axes::AxisZ;
    Observed(arm);
    struct Step
    {
        float x;
        float roll;
        bool dirty;
    };
    // 0.03 squared is 0.0009 and stays under the threshold of 0.001, while 0.04 squared is 0.0016
    // and exceeds it. Compared directly, both distances would count as moves. Rotation is checked
    // in rows of its own.
    const Step steps[] = {{0.03f, 0, false}, {0.04f, 0, true}, {0, 0.0005f, false}, {0, 30, true}};
    NetworkTransformChild* client = ChildSync(Synced(Source::SyncTransform));
    // The axes are not part of the message, so both ends need the same setting to read the angle
    // correctly.
    client->m_RotationAxes = Axes::AxisZ;
    IdentityOf(client)->m_OnClient = true;
    for (const Step& s : steps)
    {
        s_Sent.clear();
        // Sets the last sent pose back to the origin, so each row measures its own distance and
        // not the one from the previous row.
        arm->m_LastSentPosition = Vector3{};
        arm->m_LastSentRotation = Quaternion::get_identity();
        ArmOf(arm).localPosition = Vector3{s.x, 0, 0};
        ArmOf(arm).localRotation = Quaternion::Euler(0, 0, s.roll);
        arm->FixedStep();
        // Looked at before the frame runs, because a send clears the bits.
        EXPECT_EQ(arm->get_dirtyBits() != 0, s.dirty) << s.x << " " << s.roll;
        TestTime() += 1;
        Frame();
        ASSERT_EQ(s_Sent.size(), s.dirty ? 1u : 0u);
        if (!s.dirty)
            continue;
        auto* message = sr::New<NetworkMessage>();
        message->m_Channel = 1;
        IdentityOf(client)->ApplyState(ReaderOf(s_Sent[0].substr(8)), false, message);
        EXPECT_EQ(client->get_targetPosition(), ArmOf(arm).localPosition);
    }
    // Blends of 0.5 halve the remaining distance and angle every fixed step.
    NetworkClient::s_PackageActive = true;
    ArmOf(client).localPosition = Vector3{};
    ArmOf(client).localRotation = Quaternion::get_identity();
    // Set by hand to give round numbers: 8 away, the distance goes to 4, 2, 1 and 0.5. The target
    // rotation is still the 30 degrees of roll from the last update and halves alongside.
    client->m_TargetPosition = Vector3{8, 0, 0};
    for (int n = 1; n <= 4; ++n)
    {
        client->FixedStep();
        EXPECT_NEAR(8 - ArmOf(client).localPosition.x, 8 * std::pow(0.5, n), 1e-4) << n;
        EXPECT_NEAR(Quaternion::Angle(ArmOf(client).localRotation, client->get_targetRotation()), 30 * std::pow(0.5, n), 0.05) << n;
    }
    NetworkClient::s_PackageActive = false;
}

TEST_F(NetworkTransformTest, AChildsOwnerUpdateIsCheckedAndApplied)
{
    // The owner's message: object 5, component 0, a zero position, no axes.
    NetworkTransform* owned = Synced(Source::SyncTransform);
    IdentityOf(owned)->m_ObjectId = NetworkObjectId{5};
    NetworkTransformChild* arm = ChildSync(owned);
    arm->m_RotationAxes = Axes::AxesNone;
    // The child component sits on the root's object, so this is the identity that was given id 5
    // above.
    IdentityOf(arm)->m_ClientAuthorityAllowed = true;
    IdentityOf(arm)->m_HoldsAuthority = true;
    auto* server = sr::New<Inbox>();
    server->m_Sent = &s_Sent;
    ClientSpawnRegistry::s_ReadyConnection = server;
    // The arm is at zero, so the last sent position is moved away to make the difference count as
    // a move.
    arm->m_LastSentPosition = Vector3{1, 0, 0};
    arm->OwnerUpdate();
    // The length is 14 again: one byte of id, one of component index and twelve of position. The
    // type is 16, written 10 00.
    EXPECT_EQ(s_Sent, (std::vector<std::string>{"1:" + std::string("\x0E\x00\x10\x00\x05\x00", 6) + std::string(12, '\0')}));
    // The first half played the client. Its connection is taken away before the server starts, so
    // the second half sends nothing to it.
    ClientSpawnRegistry::s_ReadyConnection = nullptr;

    ASSERT_TRUE(NetworkServer::Listen(7777));
    NetworkTransform* root = Synced(Source::SyncTransform);
    NetworkTransformChild* child = ChildSync(root);
    child->m_RotationAxes = Axes::AxesNone;
    Observed(child);
    NetworkIdentity* identity = IdentityOf(child);
    GameObject* bare = NewObject("bare");
    auto* bareIdentity = Attach<NetworkIdentity>(bare);
    bareIdentity->m_ObjectId = NetworkObjectId{6};
    NetworkServerState::Table()->PutObject(bareIdentity->m_ObjectId, bare, false, true);
    auto [owner, stranger, nobody] = Peers();
    struct Case
    {
        const char* name;
        NetworkConnection* from;
        // The object's packed id, then the component index. The position is appended to it in the
        // loop.
        std::string head;
        bool allowed;
        bool host;
        float x;
        float target;
        size_t errors;
        size_t warnings;
    };
    const std::string ours("\xF1\x3C", 2);
    const Case cases[] = {
        {"an object the server does not have", owner, std::string("\x63\x00", 2), true, false, 0, 0, 1, 0},
        {"an object without child components", owner, std::string("\x06\x00", 2), true, false, 0, 0, 1, 0},
        {"an index equal to the count", owner, ours + "\x01", true, false, 0, 0, 1, 0},
        {"no client authority allowed", owner, ours + std::string(1, '\0'), false, false, 0, 0, 1, 0},
        {"a connection that owns nothing", nobody, ours + std::string(1, '\0'), true, false, 0, 0, 1, 0},
        {"a connection that does not own it", stranger, ours + std::string(1, '\0'), true, false, 0, 0, 0, 1},
        {"the owner, on a dedicated server: moved at once", owner, ours + std::string(1, '\0'), true, false, 7, 7, 0, 0},
        {"the owner, on a host: only the target", owner, ours + std::string(1, '\0'), true, true, 0, 7, 0, 0},
    };
    for (const Case& c : cases)
    {
        ErrorLines().clear();
        WarningLines().clear();
        ArmOf(child).localPosition = Vector3{};
        child->m_TargetPosition = Vector3{};
        identity->m_ClientAuthorityAllowed = c.allowed;
        // Being a client as well makes the server a host. It sets just the target and leaves the
        // movement to the smoothing; a dedicated server places the child directly.
        identity->m_OnClient = c.host;
        auto* writer = sr::New<NetworkWriter>();
        writer->WriteVector3(Vector3{7, 0, 0});
        auto* message = sr::New<NetworkMessage>();
        message->m_Type = NetworkMessageType::ChildTransformUpdate;
        message->m_Connection = c.from;
        message->m_Reader = ReaderOf(c.head + Written(writer));
        ASSERT_TRUE(c.from->InvokeMessageHandler(message)) << c.name;
        EXPECT_EQ(ArmOf(child).localPosition.x, c.x) << c.name;
        EXPECT_EQ(child->get_targetPosition().x, c.target) << c.name;
        EXPECT_EQ(ErrorLines().size(), c.errors) << c.name;
        EXPECT_EQ(WarningLines().size(), c.warnings) << c.name;
    }
    // Damaged owner updates and state: only the reader's range errors.
    std::mt19937 random(145);
    for (int round = 0; round < 2000; ++round)
    {
        std::string bytes(random() % 24, '\0');
        for (char& b : bytes)
            b = char(random());
        // Random ids would seldom match an object. In half of the rounds with enough bytes the
        // real id is put in front, so the damage reaches the index, the position and the angles.
        if (round % 2 == 0 && bytes.size() > 2)
            bytes.replace(0, 2, ours);
        child->m_RotationAxes = Axes(random() % 8);
        auto* message = sr::New<NetworkMessage>();
        message->m_Type = NetworkMessageType::ChildTransformUpdate;
        message->m_Connection = owner;
        message->m_Reader = ReaderOf(bytes);
        try
        {
            // The table ended with authority allowed and the messages come from the owner, so
            // well-formed starts get past the checks. If the handler raises, the state read below
            // is left out for that round.
            owner->InvokeMessageHandler(message);
            child->Deserialize(ReaderOf(bytes), random() % 2 == 0);
        }
        catch (const sr::ScriptException& e)
        {
            EXPECT_TRUE(e.Is<System::IndexOutOfRangeException>()) << round;
        }
    }
}

// The debug visualiser: a marker at the received target, lines once something was received.
TEST_F(NetworkTransformTest, TheVisualiserShowsTheReceivedTargetOnAClient)
{
    NetworkClient::s_PackageActive = true;
    s_HasLineShader = true;
    // The material is kept in a static, so one made earlier would hide whether the shader was
    // looked up.
    NetworkTransformVisualizer::s_LineMaterial = nullptr;
    struct Case
    {
        const char* name;
        Source source;
        bool prefab;
        bool owner;
        bool received;
        std::vector<std::string> drawn;
        bool marker;
    };
    // White, from the object at (1, 0, 0) to the received target at (4, 0, 0).
    const std::string white = "1,1,1 1,0,0>4,0,0";
    const Case cases[] = {
        {"no marker template: nothing", Source::SyncTransform, false, false, true, {}, false},
        {"nothing received yet: no lines", Source::SyncTransform, true, false, false, {}, true},
        {"no bodies: the line to the target only", Source::SyncTransform, true, false, true, {"pass 0", white}, true},
        {"a 3D body: the rotation lines too", Source::SyncBody3D, true, false, true,
         {"pass 0", white, "1,0.921569,0.0156863 1,0,0>2,0,0", "0,1,0 1,0,0>1,0,-1"}, true},
        {"the owner: the marker goes when its player starts", Source::SyncTransform, true, true, true, {}, false},
    };
    for (const Case& c : cases)
    {
        Clear();
        Bodies::Clear();
        s_Drawn.clear();
        NetworkTransform* sync = Synced(c.source, Axes::AxisY);
        GameObject* object = sync->get_gameObject();
        auto* visualiser = Attach<NetworkTransformVisualizer>(object);
        GameObject* prefab = NewObject("marker");
        Attach<Transform>(prefab);
        if (c.prefab)
            visualiser->set_markerPrefab(prefab);
        NetworkIdentity* identity = IdentityOf(sync);
        identity->m_OnClient = true;
        identity->m_ClientAuthorityAllowed = c.owner;
        identity->m_HoldsAuthority = c.owner;
        PoseOf(sync).position = Vector3{1, 0, 0};
        // The client start creates the marker if a template is set, and the start of the local
        // player removes it again on the owner. The authority flags above must therefore be set
        // before these two calls.
        visualiser->ClientStarted();
        visualiser->LocalPlayerStarted();
        sync->m_TargetPosition = Vector3{4, 0, 0};
        // A turn of 90 degrees about y takes the x direction to -z, so the green line of the 3D
        // body ends at (1, 0, -1). The body itself isn't turned, and its own line runs along x to
        // (2, 0, 0).
        sync->m_TargetRotation = Quaternion::Euler(0, 90, 0);
        // 0 counts as nothing received, whatever target is set, and keeps the lines from being
        // drawn.
        sync->m_LastReceiveTime = c.received ? 5.0f : 0.0f;
        // The fixed step moves the marker to the target and RenderTrace draws the lines; the two
        // don't depend on each other here.
        visualiser->FixedStep();
        visualiser->RenderTrace();
        EXPECT_EQ(s_Drawn, c.drawn) << c.name;
        EXPECT_EQ(visualiser->m_Marker != nullptr, c.marker) << c.name;
        if (visualiser->m_Marker == nullptr)
            continue;
        // The marker follows the target, with the received rotation of a body, else none.
        Bodies::Pose& marker = Bodies::Of(visualiser->m_Marker->get_transform());
        EXPECT_EQ(marker.position, (Vector3{4, 0, 0})) << c.name;
        const Quaternion expected = c.source == Source::SyncBody3D ? Quaternion::Euler(0, 90, 0) : Quaternion::get_identity();
        EXPECT_NEAR(Quaternion::Angle(marker.rotation, expected), 0, 0.01) << c.name;
        // Destroys the marker and must also clear the pointer, or the component would keep a
        // reference to a destroyed object.
        visualiser->Teardown();
        EXPECT_EQ(visualiser->m_Marker, nullptr) << c.name;
    }
    // Without the line shader: one warning, no material, no lines.
    Clear();
    s_Drawn.clear();
    WarningLines().clear();
    s_HasLineShader = false;
    // The loop above left a finished material behind. With it in place the missing shader would
    // not be noticed.
    NetworkTransformVisualizer::s_LineMaterial = nullptr;
    NetworkTransform* sync = Synced(Source::SyncTransform);
    auto* visualiser = Attach<NetworkTransformVisualizer>(sync->get_gameObject());
    GameObject* prefab = NewObject("marker");
    Attach<Transform>(prefab);
    visualiser->set_markerPrefab(prefab);
    IdentityOf(sync)->m_OnClient = true;
    visualiser->ClientStarted();
    // Something was received, so the lines are held back by the missing material alone.
    sync->m_LastReceiveTime = 5;
    visualiser->RenderTrace();
    EXPECT_EQ(WarningLines().size(), 1u);
    EXPECT_EQ(NetworkTransformVisualizer::s_LineMaterial, nullptr);
    EXPECT_TRUE(s_Drawn.empty());
    // Both flags are static and are put back for the tests that follow.
    s_HasLineShader = true;
    NetworkClient::s_PackageActive = false;
}
}
