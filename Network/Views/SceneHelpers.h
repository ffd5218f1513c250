/*
 * Declares scene components whose public fields are mostly settings and whose methods are entered
 * by engine messages, taps or remote calls. Some fields hold run-time state instead, such as
 * connectPending, jumpTimer and typedText. DiagnosticsLoggerSetup creates the object that carries
 * DiagnosticsLog and hands its traffic flag over, while TapSpawnerByCall sets ByRemoteCall on the
 * TapDestroyer of its copies. RegisterSceneHelpers makes the components known to the script
 * runtime.
 */
#pragma once
// Small components that scenes attach for networked play: joining a random room on
// their own, tap-driven spawning and destroying of networked objects, a room chat,
// a key-driven mover, the diagnostics logger, an interval timer.
#include "Network/Views/NetworkCallbacks.h"
#include "ScriptAPI/CoreModule/Geometry.h"

#include <string>
#include <vector>

namespace SedgeEngine
{
struct Transform;
}

namespace Rooms
{
struct AutoJoinRandomRoom : NetworkCallbacksBehaviour
{
    bool ConnectOnStart = true;
    // First part of the version text; the scene's build index is the second.
    uint8_t VersionNumber = 1;
    // True until the one connection attempt has been started.
    bool connectPending = true;

    void Start();
    void Update();
    std::string VersionText() const;
    void OnMasterServerReady() override;
    void OnLobbyEntered() override;
    void OnRandomRoomJoinFailed(sr::Array<System::Object*>*) override;
    void OnConnectFailed(int32_t cause) override;
    void OnRoomEntered() override;
};

// A polled timer: the owner asks IsDue and calls Restart after acting on it. Construction starts
// the first interval.
class IntervalTimer
{
public:
    explicit IntervalTimer(int32_t intervalMs);
    bool IsDue() const;
    void Restart();
    // Makes IsDue true before the interval is over, until the next Restart, provided the timer is
    // enabled.
    void set_ForceDue(bool due) { forceDue = due; }
    int32_t IntervalMs;
    bool Enabled = true;

private:
    int32_t lastStartMs;
    bool forceDue = false;
};

struct EscapeQuitter : SedgeEngine::MonoBehaviour
{
    void Update();
};

// Scene names kept in one place, so that callers do not repeat the literals.
struct SceneNames
{
    static constexpr const char* Menu = "Menu";
    static constexpr const char* Lobby = "Lobby";
    static constexpr const char* Play = "Play";
    static constexpr const char* Table = "Table";
    static constexpr const char* StageMap = "StageMap";
    static constexpr const char* Tutorial = "Tutorial";
    static constexpr const char* Result = "Result";
    static constexpr const char* Settings = "Settings";
    static constexpr const char* Shop = "Shop";
    static constexpr const char* Credits = "Credits";
};

struct KeyMover : NetworkedBehaviour
{
    float MoveRate = 10.0f;
    // Passed as a plain force in a single frame, so the resulting speed depends on the body's
    // mass.
    float JumpImpulse = 200.0f;
    float JumpCooldown = 0.5f;
    bool flat2D = false;
    // Seconds left before the next jump; zero or less means a jump is allowed.
    float jumpTimer = 0;
    SedgeEngine::Component* body = nullptr;
    SedgeEngine::Component* body2D = nullptr;

    void Start();
    void Update();
    // One frame's step with the given input (Update reads the engine's).
    void Step(float horizontal, float vertical, bool jump, float deltaTime);
};

struct TapSpawner : SedgeEngine::MonoBehaviour
{
    SedgeEngine::GameObject* Template = nullptr;
    // 0 spawns the player's object, 1 the room's.
    int32_t SpawnKind = 0;
    sr::Array<System::String*>* SpawnKindLabels = nullptr;
    bool ShowKindToolbar = false;
    void Awake();
    void OnTapped();
    // The kind toolbar at the top right.
    void OnGUI();
};

struct TapSpawnerByCall : SedgeEngine::MonoBehaviour
{
    SedgeEngine::GameObject* Template = nullptr;
    void OnTapped();
    void SpawnCopyWithId(int32_t viewId);
};

struct TapDestroyer : NetworkedBehaviour
{
    // Chooses between RemoveEverywhere on all clients and the regular despawn.
    bool ByRemoteCall = false;
    void OnTapped();
    void RemoveEverywhere();
};

struct SpawnAroundPoint : SedgeEngine::MonoBehaviour
{
    SedgeEngine::Transform* Anchor = nullptr;
    // Distance from the anchor at which objects are placed, not an upper limit.
    float Radius = 2.0f;
    System::Collections::Generic::List<SedgeEngine::GameObject*>* Templates = nullptr;
    void SpawnAll();
};

struct SelfDestroyer : SedgeEngine::MonoBehaviour
{
    void DestroySelf();
};

struct RoomChatWindow : NetworkedBehaviour
{
    static constexpr const char* kInputName = "ChatInput";
    // Left, top, width and height; Start replaces the top when AnchorBottom is set.
    SedgeEngine::Rect WindowRect{0, 0, 250, 300};
    bool Visible = true;
    bool AnchorBottom = false;
    // Null until something is typed; OnGUI treats null as empty text.
    System::String* typedText = nullptr;
    SedgeEngine::Vector2 scrollPosition{};

    void Start();
    void OnGUI();
    void SendLine(const std::string& text);
    void ReceiveChatLine(System::String* text, PelionMessageInfo* info);
    void AppendLocalLine(const std::string& text);
    void OnDestroy();
    const std::vector<std::string>& Lines();
};

struct DiagnosticsLog : NetworkCallbacksBehaviour
{
    // Also the key by which DiagnosticsLoggerSetup finds an existing logger.
    static constexpr const char* kObjectName = "RoomsDiagnostics";
    bool IncludeTraffic = true;

    void Start();
    void OnApplicationPause(bool paused);
    void OnApplicationQuit();
    void WriteTrafficLine();
    // Static, so the facts can be read without a logger in the scene.
    static std::string ConnectionFacts();
    static void WriteConnectionFacts();
    void OnServiceReached() override;
    void OnConnectFailed(int32_t cause) override;
    void OnLobbyEntered() override;
    void OnRoomEntered() override;
    void OnRoomCreated() override;
    void OnRoomExited() override;
    void OnServiceDisconnected() override;
};

struct DiagnosticsLoggerSetup : SedgeEngine::MonoBehaviour
{
    bool IncludeTraffic = true;
    void Start();
};

void RegisterSceneHelpers(sr::Image* image);
}
