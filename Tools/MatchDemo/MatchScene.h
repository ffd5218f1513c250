#pragma once
// The match scene built in code: every object the match screen drives, laid
// out on a board of unit cells, the prefabs it loads from the resources store,
// and a fixed-frame clock that runs the delayed calls, coroutines and tweens
// as the player loop does.
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/DelayedCallManager.h"

struct PlaySceneController;
struct TurnIndicator;
class ResourceManager;

namespace Game
{
struct GameMode;
}

namespace MatchDemo
{
class FixedFrames
{
public:
    static constexpr double kFrame = 1.0 / 30.0;
    FixedFrames();
    ~FixedFrames();
    FixedFrames(const FixedFrames&) = delete;
    FixedFrames& operator=(const FixedFrames&) = delete;
    void Frame();
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            Frame();
    }
    // Frames until `done` holds (checked after each): their number, or -1 after `limit`.
    template<class F>
    int FramesUntil(F&& done, int limit)
    {
        for (int frame = 1; frame <= limit; ++frame)
        {
            Frame();
            if (done())
                return frame;
        }
        return -1;
    }
    int Count() const { return m_Clocks.frameCount; }

private:
    DelayedCallClocks m_Clocks = {0.0, 0.0, 0.0, 0};
    DelayedCallManager* m_Calls = nullptr;
    Object* m_Previous = nullptr;
};

// The card views' and hero tokens' animator controllers, read from their
// sources in `dataFolder` (Data/Match) and added to `resources` under the paths
// the match screen loads them from; every object made goes into `made`.
// False with a message when a source is missing or malformed. `heroTokens` is
// the hero tokens' controller, for their prefabs.
bool AddMatchControllers(const std::string& dataFolder, ResourceManager& resources, std::vector<Object*>& made,
    Object*& heroTokens, std::string& error);

class MatchScene
{
public:
    MatchScene();
    ~MatchScene();
    MatchScene(const MatchScene&) = delete;
    MatchScene& operator=(const MatchScene&) = delete;

    // The screen of the running mode, enabled, started by the engine and with
    // its board built (the frames that takes run on `frames`).
    PlaySceneController* Open(FixedFrames& frames);
    // The store the screen loads its prefabs and pictures from.
    ResourceManager& Resources() { return *m_Resources; }
    PlaySceneController* controller = nullptr;
    // Paces the turns: the next one starts when the mover's marker is lit.
    TurnIndicator* indicator = nullptr;

private:
    GameObject* Make(const char* name, bool sprite = false, GameObject* parent = nullptr, const char* extra = nullptr);
    GameObject* MakeCardObject(bool secondSide);
    void DestroySpawnedRoots();
    std::vector<GameObject*> m_Objects;
    std::vector<int32_t> m_Assets;
    // The game objects alive before the scene: whatever the match spawned
    // besides them (dealt cards, effects) goes with the scene, as an unload would.
    std::vector<int32_t> m_LiveBefore;
    ResourceManager* m_Resources = nullptr;
    Object* m_PreviousResources = nullptr;
    // Made by the scene, not by a loaded file: it goes with the scene.
    int32_t m_StrikeClipID = 0;
};
}
