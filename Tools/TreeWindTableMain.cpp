// sedge-treewind: puts a wind zone in the scene, registers one tree wind with the
// tree wind manager and runs frames of the player loop's wind system, printing the
// wind's fifteen-vector shader table after each frame.
//   sedge-treewind [frames] [seconds per frame] [zone strength] [directional|spherical]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Modules/Terrain/Public/SpeedTreeWind.h"
#include "Modules/Wind/WindZone.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// A tree with every curve rising from 0 to 1 over the strength and oscillators 1 to 10 per second.
void FillParameters(TreeWindParameters& p)
{
    for (int m = 0; m < kTreeWindOscillators; ++m)
        for (int i = 0; i < kTreeWindCurvePoints; ++i)
            p.oscillatorRates[m][i] = static_cast<float>(m + 1);
    TreeWindCurve* curves[] = {&p.globalCurve, &p.branchA, &p.branchB, &p.branchC, &p.branchD, &p.branchE, &p.branchF,
        &p.branchG, &p.leaf1H, &p.leaf1I, &p.leaf1J, &p.leaf1K, &p.leaf1L, &p.leaf2M, &p.leaf2N, &p.leaf2O, &p.leaf2P,
        &p.leaf2Q, &p.frondR};
    for (TreeWindCurve* c : curves)
        for (int i = 0; i < kTreeWindCurvePoints; ++i)
            (*c)[i] = static_cast<float>(i) / 9.0f;
    p.strengthResponse = 2.0f;
    p.directionResponse = 1.0f;
}
}

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 10;
    const double step = argc > 2 ? std::atof(argv[2]) : 0.1;
    const float strength = argc > 3 ? static_cast<float>(std::atof(argv[3])) : 0.5f;
    const bool spherical = argc > 4 && std::strcmp(argv[4], "spherical") == 0;
    if (frames < 0 || frames > 100000 || !(step > 0.0 && step <= 60.0))
    {
        std::fprintf(stderr, "usage: sedge-treewind [frames 0-100000] [seconds per frame, up to 60] [strength] [directional|spherical]\n");
        return 2;
    }
    InitializeEngineNoGraphics();
    SetPlayerLoopClassLookup(nullptr);
    // Only the wind system runs: nothing else of a player is started here.
    PlayerLoopSystemTable& table = GetPlayerLoopSystemTable();
    const int wind = FindPlayerLoopSystemIndex("PreUpdate/WindUpdate");
    const PlayerLoopUpdateFunction update = table.updateFunctions[wind];
    for (PlayerLoopUpdateFunction& f : table.updateFunctions)
        f = nullptr;
    table.updateFunctions[wind] = update;
    SpeedTreeWindManager* manager = SpeedTreeWindManager::Get();
    if (update == nullptr || manager == nullptr)
    {
        std::fprintf(stderr, "the tree wind manager is not running\n");
        return 1;
    }

    const char* components[] = {"Transform", "WindZone"};
    GameObject& go = CreateGameObject("Wind Zone", components, 2);
    go.QueryTransform()->SetRotation(AxisAngleToQuaternion(Vector3f::yAxis, 1.5707964f)); // blowing along +x
    WindZone& zone = *go.QueryComponent<WindZone>();
    zone.m_Mode = spherical ? WindSource::kSpherical : WindSource::kDirectional;
    zone.m_WindMain = strength;

    TreeWind tree;
    FillParameters(tree.params);
    manager->AddTreeWind(&tree);
    GetTimeManager().ResetTime();
    tree.SetTime(GetTimeManager().GetCurTime()); // the blends start now
    for (int frame = 0; frame < frames; ++frame)
    {
        manager->MarkDirty(&tree);
        GetTimeManager().NextFrame(step);
        PlayerLoop();
        std::printf("frame %d time %.4f\n", frame, GetTimeManager().GetCurTime());
        const Vector4f* v = tree.GetTable();
        for (int i = 0; i < kTreeWindTableSize; ++i)
            std::printf("  %-26s %10.5f %10.5f %10.5f %10.5f\n", GetTreeWindTableNameText(i), v[i].x, v[i].y, v[i].z, v[i].w);
    }
    manager->RemoveTreeWind(&tree);
    DestroyObjectHighLevel(&go);
    ReleaseLoops();
    return 0;
}
