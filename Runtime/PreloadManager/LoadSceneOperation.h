#pragma once
// The load of one scene: its shared-assets file and its scene file. On the
// loading thread it creates every object and sorts them for waking; on the main
// thread the heavy assets wake in time slices, then the scene is activated: a
// single-mode load first destroys the previous scenes, then the scene's objects
// wake in class order, the scene gets its per-scene managers and the scene
// manager and the scripts are told.
#include "Runtime/PreloadManager/PreloadManager.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"

// Script objects saved in a scene that are no components (ScriptableObjects)
// belong to the scene like its assets: appends their IDs from the queue's script row.
void AppendScriptableSceneObjects(const AwakeFromLoadQueue& queue, dynamic_array<int32_t>& owned);

class LoadSceneOperation : public LoadOperation
{
public:
    LoadSceneOperation(int32_t mode, bool completeImmediately, SedgeScene& scene, const char* sceneFilePath);
    ~LoadSceneOperation() override;

    void LoadOnThread() override;
    bool IntegrateStep(int32_t budgetMs) override;
    void FinishOnMainThread() override;
    void ReportTiming(float threadMs, float mainThreadMs, float timeSlicedMs, float totalMs) override;
    bool GetAllowSceneActivation() const override { return m_AllowSceneActivation.load(std::memory_order_acquire); }
    void SetAllowSceneActivation(bool allow) override { m_AllowSceneActivation.store(allow, std::memory_order_release); }
    bool CompleteImmediately() const override { return m_CompleteImmediately; }
    core::string GetDebugName() const override { return m_SceneFilePath; }

    SedgeScene& GetScene() const { return *m_Scene; }
    int32_t GetLoadMode() const { return m_LoadMode; }

private:
    void ReplaceScenes();
    void ActivateScene();
    void RegisterQueuedObjects();
    void AbandonScene();

    SedgeScene* m_Scene;
    core::string m_SceneFilePath;
    AwakeFromLoadQueue m_WakeUpQueue;
    int32_t m_LoadMode;
    std::atomic<bool> m_AllowSceneActivation;
    bool m_WakeUpStarted;
    bool m_CompleteImmediately;
};
