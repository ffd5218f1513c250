/*
 * Drives small scene components for networked play and registers them with the script runtime in
 * RegisterSceneHelpers. Control comes in from engine messages such as Start, Update and OnGUI,
 * from taps, and from network callbacks; the components answer through RoomNetwork,
 * RoomNetworkObjects or a view's CallRemote. Remote calls name their target method by string, so
 * sender, receiver and registration depend on one spelling. Chat lines live in a map outside the
 * window objects, keyed by window address and erased in OnDestroy. The diagnostics object is
 * created once and kept across scene loads.
 */
#include "Network/Views/SceneHelpers.h"

#include "Modules/Physics/Public/Rigidbody.h"
#include "Network/Realtime/Support/SupportRoutines.h"
#include "Network/RoomLayer/RoomLog.h"
#include "Network/RoomLayer/RoomNetwork.h"
#include "Network/RoomLayer/Rooms.h"
#include "Network/Rooms/PointerEventForwarder.h"
#include "Network/Views/NetworkedObjects.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/KeyCode.h"
#include "ScriptAPI/CoreModule/Random.h"
#include "ScriptAPI/CoreModule/Sprite.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Screen.h"
#include "ScriptAPI/IMGUIModule/Event.h"
#include "ScriptAPI/IMGUIModule/GUILayout.h"
#include "ScriptAPI/IMGUIModule/GUIUtility.h"
#include "ScriptAPI/CoreModule/Time.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/InputLegacyModule/Input.h"
#include "ScriptAPI/PhysicsModule/Physics.h"
#include "ScriptAPI/PhysicsModule/Physics2D.h"

#include <map>
#include <memory>

namespace Rooms
{
namespace S = SedgeEngine;
using namespace RoomLayer;

namespace
{
// The peer is tested first because the lobby is a member of it. A lobby that is not the default
// one and has no name comes out as an empty pair of quotes.
std::string LobbyText()
{
    RoomNetworkPeer* peer = RoomNetwork::Peer();
    if (peer == nullptr)
        return "no lobby";
    return peer->lobby.IsDefault() ? std::string("the default lobby") : "lobby '" + peer->lobby.Name.value_or("") + "'";
}

std::string RoomText()
{
    JoinedRoom* room = RoomNetwork::ActiveRoom();
    return room != nullptr ? room->ToText() : std::string("no room");
}

NetVector3 Net(S::Vector3 v) { return {v.x, v.y, v.z}; }
}

// ---- Joining a random room ------------------------------------------------------------------

void AutoJoinRandomRoom::Start() { RoomNetwork::SetAutoEnterLobby(false); }

// Joins the version number and the scene's build index, so version 1 in the scene with index 3
// gives "1.3". Update passes the result to ConnectFromSettings, which makes the connection's
// version depend on the scene it starts from.
std::string AutoJoinRandomRoom::VersionText() const
{
    return std::to_string(VersionNumber) + "." + std::to_string(ActiveSceneInfo::BuildIndex());
}

// Waiting here instead of connecting in Start lets ConnectOnStart be switched on later and still
// take effect. An existing connection holds the attempt back without using it up, because
// connectPending stays true.
void AutoJoinRandomRoom::Update()
{
    if (!connectPending || !ConnectOnStart || RoomNetwork::HasConnection())
        return;
    LogInfo("auto join: connecting");
    // Cleared before the connect call, so later frames that run while the connection is still
    // being made do not start another one. Nothing here sets it back, so a failed connection is
    // logged but not tried again.
    connectPending = false;
    RoomNetwork::ConnectFromSettings(VersionText());
}

// Start turns automatic lobby entry off, so the join is requested straight from the master server.
void AutoJoinRandomRoom::OnMasterServerReady()
{
    LogInfo("auto join: on the master server, joining any room");
    RoomNetwork::EnterAnyRoom();
}

// Covers the case where a lobby is entered all the same; the join request is identical to the one
// in OnMasterServerReady.
void AutoJoinRandomRoom::OnLobbyEntered()
{
    LogInfo("auto join: in the lobby, joining any room");
    RoomNetwork::EnterAnyRoom();
}

// Having no open room is a normal outcome for the first player, so the failure leads to a new room
// instead of an error. The array argument is not read: whatever the reason, the same room is made.
void AutoJoinRandomRoom::OnRandomRoomJoinFailed(sr::Array<System::Object*>*)
{
    LogInfo("auto join: no room to join, making one");
    RoomCreationOptions options;
    options.MaxPlayers = 4;
    // The name is left out with nullopt; the options carry only the limit of four players set
    // above.
    RoomNetwork::MakeRoom(std::nullopt, &options);
}

void AutoJoinRandomRoom::OnConnectFailed(int32_t cause) { LogError("auto join: the connection failed (cause " + std::to_string(cause) + ")"); }

void AutoJoinRandomRoom::OnRoomEntered() { LogInfo("auto join: in " + RoomText()); }

// ---- Timer, quitting, moving ----------------------------------------------------------------

IntervalTimer::IntervalTimer(int32_t intervalMs) : IntervalMs(intervalMs), lastStartMs(Realtime::TickCount()) {}

// Enabled is tested before forceDue, so a disabled timer is not due even when it is forced. Asking
// changes nothing: the timer keeps answering true until Restart is called.
bool IntervalTimer::IsDue() const
{
    if (!Enabled)
        return false;
    if (forceDue)
        return true;
    // The tick counter is a signed 32-bit number that wraps. Subtracting as unsigned keeps the
    // difference right across the wrap: a start at 2147483600 and a tick count of -2147483600 give
    // 96 ms. The comparison is strict, so with an interval of 100 the timer is due at 101 ms, not
    // at 100.
    return static_cast<int32_t>(static_cast<uint32_t>(Realtime::TickCount()) - static_cast<uint32_t>(lastStartMs)) > IntervalMs;
}

// Also drops a forced due state, so forcing lasts for one round only.
void IntervalTimer::Restart()
{
    forceDue = false;
    lastStartMs = Realtime::TickCount();
}

void EscapeQuitter::Update()
{
    if (S::Input::GetKeyDown(S::KeyCode::Escape))
        S::Application::Quit();
}

// Looks up the optional parts once, so Step need not search for them each frame. A sprite renderer
// marks the object as flat, which makes Step ignore the vertical axis; either body may be missing.
void KeyMover::Start()
{
    flat2D = S::Object::op_Implicit(S::Typed::GetComponent<S::SpriteRenderer>(get_gameObject()));
    body = S::Typed::GetComponent<S::Rigidbody>(get_gameObject());
    body2D = S::Typed::GetComponent<S::Rigidbody2D>(get_gameObject());
}

void KeyMover::Update()
{
    NetworkedView* view = get_View();
    // Only the client that controls the view reads the keys. Without this test each client would
    // move its own copy of another player's object.
    if (!S::Object::op_Implicit(view) || !view->get_IsLocallyControlled())
        return;
    Step(S::Input::GetAxisRaw(sr::Str("Horizontal")), S::Input::GetAxisRaw(sr::Str("Vertical")), S::Input::GetKey(S::KeyCode::Space),
        S::Time::get_deltaTime());
}

void KeyMover::Step(float horizontal, float vertical, bool jump, float deltaTime)
{
    S::Transform* transform = get_transform();
    // The dead zone of 0.1 on both sides ignores slight axis drift. Past it the move is scaled by
    // frame time: MoveRate 10, a frame of 0.02 s and a full axis of 1 give 0.2 units along x.
    if (horizontal < -0.1f || horizontal > 0.1f)
        transform->set_position(transform->get_position() + S::Vector3{1, 0, 0} * (MoveRate * deltaTime) * horizontal);
    // While the cooldown runs, the jump key is not looked at and the timer is only counted down.
    // With a cooldown of 0.5 and frames of 0.02 s, that is about 25 frames between jumps.
    if (jumpTimer <= 0)
    {
        // Without a body there is nothing to push, so the cooldown is not started either.
        const bool hasBody = S::Object::op_Implicit(body) || S::Object::op_Implicit(body2D);
        if (hasBody && jump)
        {
            jumpTimer = JumpCooldown;
            // The 2D body wins when both are present. The 3D branch goes through the native object
            // behind the script component and applies no force when that pointer is null.
            if (S::Object::op_Implicit(body2D))
                static_cast<S::Rigidbody2D*>(body2D)->AddForce(S::Vector2{0, 1} * JumpImpulse, S::ForceMode2D::Force);
            else if (auto* native = static_cast<::Rigidbody*>(body->GetCachedPtr()))
                native->AddForce(Vector3f(0, JumpImpulse, 0), ::Rigidbody::kForce);
        }
    }
    else
        jumpTimer -= deltaTime;
    // Flat objects have no depth to move in, so z movement is kept for the others; it uses the
    // same dead zone and scaling as x.
    if (!flat2D && (vertical < -0.1f || vertical > 0.1f))
        transform->set_position(transform->get_position() + S::Vector3{0, 0, 1} * (MoveRate * deltaTime) * vertical);
}

// ---- Tap-driven objects ---------------------------------------------------------------------

void TapSpawner::Awake()
{
    // Labels already present are kept. The defaults have to stay in this order, since the toolbar
    // returns the index of the chosen label and OnTapped reads 0 as the player's object and 1 as
    // the room's.
    if (SpawnKindLabels == nullptr)
    {
        SpawnKindLabels = sr::Array<System::String*>::New(2);
        (*SpawnKindLabels)[0] = sr::Str("mine");
        (*SpawnKindLabels)[1] = sr::Str("the room's");
    }
}

void TapSpawner::OnGUI()
{
    if (!ShowKindToolbar || SpawnKindLabels == nullptr)
        return;
    // The left edge is counted from the screen width, 180 in from the right: on a screen 1280 wide
    // the area starts at 1100. EndArea has to match this call before the method returns, which is
    // why the early exit stands above it.
    S::GUILayout::BeginArea(S::Rect{static_cast<float>(S::Screen::get_width()) - 180, 0, 180, 50});
    SpawnKind = S::GUILayout::Toolbar(SpawnKind, SpawnKindLabels, nullptr);
    S::GUILayout::EndArea();
}

void TapSpawner::OnTapped()
{
    if (!RoomNetwork::IsRoomJoined() || !S::Object::op_Implicit(Template))
        return;
    // The copy appears 5 units above the last hit point, so it starts clear of the surface that
    // was tapped.
    const S::Vector3 at = PointerEventForwarder::lastHitPoint + S::Vector3{0, 5, 0};
    const std::string name = sr::ToUtf8(Template->get_name());
    // The network spawn takes the template's name, not the object. A SpawnKind other than 0 or 1
    // spawns nothing.
    if (SpawnKind == 0)
        RoomNetworkObjects::SpawnNetworked(name, Net(at), NetRotation{}, 0);
    else if (SpawnKind == 1)
        RoomNetworkObjects::SpawnRoomObject(name, Net(at), NetRotation{}, 0);
}

void TapSpawnerByCall::OnTapped()
{
    NetworkedView* view = NetworkedView::GetView(this);
    // The remote call travels through this object's own view, so the lack of one is reported as a
    // setup error instead of being passed over silently.
    if (!S::Object::op_Implicit(view))
    {
        LogError("a tap spawner by call needs a networked view on its own object");
        return;
    }
    // The id is reserved once, by the client that was tapped, and sent along. All receivers then
    // give their copy the same id, without which later calls on the copies could not be matched
    // up.
    const int32_t id = NetworkedObjects::Current().ReserveLocalViewId();
    view->CallRemote("SpawnCopyWithId", CallTarget::EveryoneCached, {Realtime::Value(id)});
}

// Runs on the clients that receive the call and builds a plain local copy there. It becomes a
// networked object only through the id it is given below.
void TapSpawnerByCall::SpawnCopyWithId(int32_t viewId)
{
    if (!S::Object::op_Implicit(Template))
        return;
    const S::Vector3 at = PointerEventForwarder::lastHitPoint + S::Vector3{0, 5, 0};
    auto* copy = sr::Cast<S::GameObject>(S::Object::Instantiate(Template, at, S::Quaternion{0, 0, 0, 1}));
    if (!S::Object::op_Implicit(copy))
        return;
    // A template without a view still yields a copy, but one that carries no network id.
    if (NetworkedView* view = NetworkedView::GetViewOfObject(copy))
        view->set_networkId(viewId);
    // The copy was made by a remote call and not by RoomNetworkObjects, so its destroyer is
    // switched to remove it by remote call as well.
    if (auto* destroyer = S::Typed::GetComponent<TapDestroyer>(copy))
        destroyer->ByRemoteCall = true;
}

void TapDestroyer::OnTapped()
{
    NetworkedView* view = get_View();
    // Objects built by SpawnCopyWithId are removed by a call to all clients; others go through the
    // regular despawn. The flag alone is not enough: with no view to call through, the despawn
    // branch is taken.
    if (ByRemoteCall && S::Object::op_Implicit(view))
        view->CallRemote("RemoveEverywhere", CallTarget::EveryoneCached, {});
    else
        RoomNetworkObjects::Despawn(get_gameObject());
}

void TapDestroyer::RemoveEverywhere()
{
    // A routine waiting a frame would stop with the object; the id is freed once its destroy unlists the view.
    if (NetworkedView* view = get_View(); S::Object::op_Implicit(view) && view->layer != nullptr)
        view->layer->StateOf(view).releaseIdWhenGone = true;
    // Must come after the flag above is set, since the view's destruction is what triggers the
    // release of its id. An object without a view or layer is simply destroyed.
    S::Object::Destroy(get_gameObject());
}

// Places one networked object per template on a circle around the anchor. A null list spawns
// nothing, and null entries are skipped without ending the loop.
void SpawnAroundPoint::SpawnAll()
{
    for (int32_t i = 0; Templates != nullptr && i < Templates->get_Count(); ++i)
    {
        S::GameObject* prefab = Templates->get_Item(i);
        if (!S::Object::op_Implicit(prefab))
            continue;
        const std::string name = sr::ToUtf8(prefab->get_name());
        LogInfo("spawning '" + name + "' around the anchor");
        // Without an anchor the circle is centred one unit above the world origin.
        const S::Vector3 centre = S::Object::op_Implicit(Anchor) ? Anchor->get_position() : S::Vector3{0, 1, 0};
        S::Vector3 offset = S::Random::get_insideUnitSphere();
        // Dropping the height flattens the random point to the horizontal plane, so all objects
        // appear level with the centre.
        offset.y = 0;
        const float length = offset.get_magnitude();
        // Dividing by the length and scaling puts the point on the circle's rim, not somewhere
        // inside it. For (0.3, 0, 0.4) the length is 0.5, the direction is (0.6, 0, 0.8), and
        // Radius 2 gives (1.2, 0, 1.6). A length near zero has no usable direction, so the object
        // lands on the centre instead of dividing by zero.
        offset = length < 1e-5f ? S::Vector3{} : offset / length * Radius;
        RoomNetworkObjects::SpawnNetworked(name, Net(centre + offset), NetRotation{}, 0);
    }
}

void SelfDestroyer::DestroySelf() { S::Object::Destroy(get_gameObject()); }

// ---- The chat -------------------------------------------------------------------------------

namespace
{
// The map is allocated once and not deleted, so a window destroyed late in shutdown still finds it
// alive.
std::map<const RoomChatWindow*, std::vector<std::string>>& ChatLines()
{
    static auto* lines = new std::map<const RoomChatWindow*, std::vector<std::string>>();
    return *lines;
}
}

// Indexing creates an empty entry for a window that has none yet, so the reference is valid even
// before the first line arrives.
const std::vector<std::string>& RoomChatWindow::Lines() { return ChatLines()[this]; }

// The key is the window's address. Left in place, the entry would hand its old lines to a later
// window allocated at the same address.
void RoomChatWindow::OnDestroy() { ChatLines().erase(this); }

// Moves the window down once, using the screen height at that time: a height of 720 and a window
// of 300 put the top at 420. A later change of screen size does not move it again.
void RoomChatWindow::Start()
{
    if (AnchorBottom)
        WindowRect.m_YMin = static_cast<float>(S::Screen::get_height()) - WindowRect.m_Height;
}

void RoomChatWindow::OnGUI()
{
    if (!Visible || !RoomNetwork::IsRoomJoined())
        return;
    const std::string typed = typedText ? sr::ToUtf8(typedText) : std::string();
    S::Event* event = S::Event::get_current();
    // Enter is handled before the text field is drawn, so the field does not get the key first.
    if (event != nullptr && event->get_type() == S::EventType::KeyDown &&
        (event->get_keyCode() == S::KeyCode::KeypadEnter || event->get_keyCode() == S::KeyCode::Return))
    {
        if (!typed.empty())
        {
            // Sends, clears the text and drops keyboard focus, then leaves before any layout group
            // has been opened, so no Begin call is left without its End.
            SendLine(typed);
            typedText = sr::Str("");
            S::GUIUtility::set_keyboardControl(0);
            return;
        }
        // Enter on an empty line moves focus to the input field, so the key both opens and
        // finishes typing.
        S::GUI::FocusControl(sr::Str(kInputName));
    }
    S::GUILayout::BeginArea(WindowRect);
    scrollPosition = S::GUILayout::BeginScrollView(scrollPosition, nullptr);
    // The flexible space takes up the free height, which pushes a short list to the bottom, next
    // to the input line.
    S::GUILayout::FlexibleSpace();
    const std::vector<std::string>& lines = Lines();
    // Walks backwards, so the newest line is at the top of the list.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        S::GUILayout::Label(sr::Str(line->c_str()), nullptr);
    S::GUILayout::EndScrollView();
    S::GUILayout::BeginHorizontal(nullptr);
    // The name applies to the next control, so this has to stay directly before the text field for
    // FocusControl to find it.
    S::GUI::SetNextControlName(sr::Str(kInputName));
    typedText = S::GUILayout::TextField(typedText ? typedText : sr::Str(""), nullptr);
    auto* natural = sr::Array<S::GUILayoutOption*>::New(1);
    (*natural)[0] = S::GUILayout::ExpandWidth(false);
    // Unlike the Enter key, the button does not test for empty text, so a press on an empty field
    // sends an empty line.
    if (S::GUILayout::Button(sr::Str("Send"), natural))
    {
        SendLine(typedText ? sr::ToUtf8(typedText) : std::string());
        typedText = sr::Str("");
        S::GUIUtility::set_keyboardControl(0);
    }
    S::GUILayout::EndHorizontal();
    S::GUILayout::EndArea();
}

// Does not add the line locally: the sender's own text comes back through ReceiveChatLine because
// the target is Everyone. Without a view nothing is sent.
void RoomChatWindow::SendLine(const std::string& text)
{
    NetworkedView* view = get_View();
    if (S::Object::op_Implicit(view))
        view->CallRemote("ReceiveChatLine", CallTarget::Everyone, {Realtime::Value(text)});
}

void RoomChatWindow::ReceiveChatLine(System::String* text, PelionMessageInfo* info)
{
    // The sender's label falls back in steps: nickname, then "player" with the actor number, then
    // "someone" when the message has no sender.
    std::string sender = "someone";
    if (info != nullptr && info->sender != nullptr)
    {
        const std::string nick = info->sender->nickName ? sr::ToUtf8(info->sender->nickName) : std::string();
        sender = nick.empty() ? "player " + std::to_string(info->sender->actorNumber) : nick;
    }
    AppendLocalLine(sender + ": " + (text ? sr::ToUtf8(text) : std::string()));
}

// Adds to this client's window only; nothing goes over the network. The list is not trimmed and
// grows until the window is destroyed.
void RoomChatWindow::AppendLocalLine(const std::string& text) { ChatLines()[this].push_back(text); }

// ---- The diagnostics logger -----------------------------------------------------------------

void DiagnosticsLoggerSetup::Start()
{
    // The object survives scene loads, so a scene that holds this setup finds it by name on the
    // next visit and adds no second logger.
    if (S::Object::op_Implicit(S::GameObject::Find(sr::Str(DiagnosticsLog::kObjectName))))
        return;
    auto* go = sr::New<S::GameObject>(sr::Str(DiagnosticsLog::kObjectName));
    S::Object::DontDestroyOnLoad(go);
    auto* log = static_cast<DiagnosticsLog*>(go->AddComponent(S::Typed::TypeOf<DiagnosticsLog>()));
    // DiagnosticsLog::Start reads this flag to decide whether to repeat the traffic line, so it is
    // copied as soon as the component exists.
    if (log != nullptr)
        log->IncludeTraffic = IncludeTraffic;
}

void DiagnosticsLog::Start()
{
    // The first line comes after 10 seconds, then one every 10 seconds. The method is given by
    // name, so it must stay registered under that spelling.
    if (IncludeTraffic)
        InvokeRepeating(sr::Str("WriteTrafficLine"), 10.0f, 10.0f);
}

void DiagnosticsLog::OnApplicationPause(bool paused)
{
    LogInfo(std::string("diagnostics: application paused ") + (paused ? "yes" : "no") + ", connected " +
            (RoomNetwork::HasConnection() ? "yes" : "no"));
}

void DiagnosticsLog::OnApplicationQuit() { CancelInvoke(); }

void DiagnosticsLog::WriteTrafficLine()
{
    // Tested again on each tick, so clearing the flag at run time silences the line although the
    // repeat goes on.
    if (!IncludeTraffic)
        return;
    RoomNetworkPeer* peer = RoomNetwork::Peer();
    std::string summary = "offline";
    // The counters are optional, and both must exist before either is read; otherwise the line
    // says "offline".
    if (peer != nullptr && !RoomNetwork::Offline() && peer->OutgoingTraffic && peer->IncomingTraffic)
        summary = "out " + peer->OutgoingTraffic->ToText() + "; in " + peer->IncomingTraffic->ToText();
    LogInfo("diagnostics: traffic " + summary);
}

std::string DiagnosticsLog::ConnectionFacts()
{
    RoomNetworkPeer* peer = RoomNetwork::Peer();
    if (peer == nullptr)
        return "diagnostics: no networking peer";
    // The application id is never written whole.
    const std::string app = peer->appId.substr(0, 8);
    // The region and the hosting choice are turned into names, so the line can be read without the
    // enum values at hand.
    return "rooms layer of Sedge; application " + app + "..., version " + peer->ApplicationVersionText() + ", peer " +
           peer->AssignedPeerId() + "; server " + RoomNetwork::ActiveServerAddress() + " in region " +
           CloudRegion::CodeName(peer->region) + "; hosting " + HostingChoiceName(RoomNetwork::Settings().Hosting);
}

void DiagnosticsLog::WriteConnectionFacts() { LogInfo(ConnectionFacts()); }

void DiagnosticsLog::OnServiceReached()
{
    LogInfo("diagnostics: connected");
    WriteConnectionFacts();
    // Turns the counters on once the service is reached, so WriteTrafficLine has figures to
    // report.
    if (IncludeTraffic && RoomNetwork::Peer() != nullptr)
        RoomNetwork::Peer()->SetCountersEnabled(true);
}

void DiagnosticsLog::OnConnectFailed(int32_t cause)
{
    LogInfo("diagnostics: the connection failed (" + std::to_string(cause) + ")");
    WriteConnectionFacts();
}

void DiagnosticsLog::OnLobbyEntered() { LogInfo("diagnostics: entered " + LobbyText()); }

void DiagnosticsLog::OnRoomEntered()
{
    LogInfo("diagnostics: entered " + RoomText() + " in " + LobbyText() + " on " + RoomNetwork::ActiveServerAddress());
}

void DiagnosticsLog::OnRoomCreated()
{
    LogInfo("diagnostics: created " + RoomText() + " in " + LobbyText() + " on " + RoomNetwork::ActiveServerAddress());
}

void DiagnosticsLog::OnRoomExited() { LogInfo("diagnostics: left the room"); }

void DiagnosticsLog::OnServiceDisconnected() { LogInfo("diagnostics: disconnected"); }

// The strings are the names the script side and CallRemote use, so renaming a C++ member must
// leave them alone unless their users change as well. IntervalTimer and SceneNames are plain C++
// types and are not registered.
void RegisterSceneHelpers(sr::Image* image)
{
    using RC = RemoteCallable;
    // connectPending is left out, so it is run-time state and not a setting. The network callbacks
    // are C++ overrides and need no entry here.
    sr::DefineClass<AutoJoinRandomRoom, NetworkCallbacksBehaviour>(image, "", "AutoJoinRandomRoom")
        .Field("ConnectOnStart", &AutoJoinRandomRoom::ConnectOnStart)
        .Field("VersionNumber", &AutoJoinRandomRoom::VersionNumber)
        .Method<&AutoJoinRandomRoom::Start>("Start")
        .Method<&AutoJoinRandomRoom::Update>("Update");
    sr::DefineClass<EscapeQuitter, S::MonoBehaviour>(image, "", "EscapeQuitter").Method<&EscapeQuitter::Update>("Update");
    sr::DefineClass<KeyMover, NetworkedBehaviour>(image, "", "KeyMover")
        .Field("MoveRate", &KeyMover::MoveRate)
        .Field("JumpImpulse", &KeyMover::JumpImpulse)
        .Field("JumpCooldown", &KeyMover::JumpCooldown)
        .Method<&KeyMover::Start>("Start")
        .Method<&KeyMover::Update>("Update");
    sr::DefineClass<TapSpawner, S::MonoBehaviour>(image, "", "TapSpawner")
        .Field("Template", &TapSpawner::Template)
        .Field("SpawnKind", &TapSpawner::SpawnKind)
        .Field("SpawnKindLabels", &TapSpawner::SpawnKindLabels)
        .Field("ShowKindToolbar", &TapSpawner::ShowKindToolbar)
        .Method<&TapSpawner::Awake>("Awake")
        .Method<&TapSpawner::OnTapped>("OnTapped")
        .Method<&TapSpawner::OnGUI>("OnGUI");
    // The remote-call mark stands directly behind the method that CallRemote names. Keep the two
    // together when adding methods.
    sr::DefineClass<TapSpawnerByCall, S::MonoBehaviour>(image, "", "TapSpawnerByCall")
        .Field("Template", &TapSpawnerByCall::Template)
        .Method<&TapSpawnerByCall::OnTapped>("OnTapped")
        .Method<&TapSpawnerByCall::SpawnCopyWithId>("SpawnCopyWithId", {"viewId"})
        .Attribute<RC>();
    sr::DefineClass<TapDestroyer, NetworkedBehaviour>(image, "", "TapDestroyer")
        .Field("ByRemoteCall", &TapDestroyer::ByRemoteCall)
        .Method<&TapDestroyer::OnTapped>("OnTapped")
        .Method<&TapDestroyer::RemoveEverywhere>("RemoveEverywhere")
        .Attribute<RC>();
    sr::DefineClass<SpawnAroundPoint, S::MonoBehaviour>(image, "", "SpawnAroundPoint")
        .Field("Anchor", &SpawnAroundPoint::Anchor)
        .Field("Radius", &SpawnAroundPoint::Radius)
        .Field("Templates", &SpawnAroundPoint::Templates)
        .Method<&SpawnAroundPoint::SpawnAll>("SpawnAll");
    sr::DefineClass<SelfDestroyer, S::MonoBehaviour>(image, "", "SelfDestroyer").Method<&SelfDestroyer::DestroySelf>("DestroySelf");
    // The typed text and the scroll position are registered as private fields, while the chat
    // lines stay out because they live in the native map.
    sr::DefineClass<RoomChatWindow, NetworkedBehaviour>(image, "", "RoomChatWindow")
        .Field("WindowRect", &RoomChatWindow::WindowRect)
        .Field("Visible", &RoomChatWindow::Visible)
        .Field("AnchorBottom", &RoomChatWindow::AnchorBottom)
        .Field("typedText", &RoomChatWindow::typedText, sr::kFieldPrivate)
        .Field("scrollPosition", &RoomChatWindow::scrollPosition, sr::kFieldPrivate)
        .Method<&RoomChatWindow::Start>("Start")
        .Method<&RoomChatWindow::OnGUI>("OnGUI")
        .Method<&RoomChatWindow::ReceiveChatLine>("ReceiveChatLine", {"text", "info"})
        .Attribute<RC>()
        .Method<&RoomChatWindow::OnDestroy>("OnDestroy");
    sr::DefineClass<DiagnosticsLoggerSetup, S::MonoBehaviour>(image, "", "DiagnosticsLoggerSetup")
        .Field("IncludeTraffic", &DiagnosticsLoggerSetup::IncludeTraffic)
        .Method<&DiagnosticsLoggerSetup::Start>("Start");
    sr::DefineClass<DiagnosticsLog, NetworkCallbacksBehaviour>(image, "", "DiagnosticsLog")
        .Field("IncludeTraffic", &DiagnosticsLog::IncludeTraffic)
        .Method<&DiagnosticsLog::Start>("Start")
        .Method<&DiagnosticsLog::OnApplicationPause>("OnApplicationPause", {"paused"})
        .Method<&DiagnosticsLog::OnApplicationQuit>("OnApplicationQuit")
        .Method<&DiagnosticsLog::WriteTrafficLine>("WriteTrafficLine");
}
}
