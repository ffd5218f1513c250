#pragma once
// The engine (without graphics) and the script runtime with the core module,
// the tweening library and the game with its presentation, started once.
// Script objects still alive after the last test (coroutine handles that own
// their records) are finalized before the leak check.
#include "Game/GameModule.h"
#include "Game/Presentation/PresentationModule.h"
#include "Packages/Tween/LeanTweenDriver.h"
#include "Packages/UI/Core/CanvasScriptAPI.h"
#include "Packages/UI/UIModule.h"
#include "Network/Rooms/PointerEventForwarder.h"
#include "Runtime/Scripting/Tests/FinalizeScriptObjectsAtExit.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "ScriptAPI/AnimationModule/Animator.h"
#include "ScriptAPI/AudioModule/Audio.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/PhysicsModule/Physics.h"
#include "ScriptAPI/PhysicsModule/PhysicsHits.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"
#include "ScriptAPI/VideoModule/VideoPlayer.h"

inline bool StartPresentationTests()
{
    if (!StartScriptRuntimeForTests([] {
            SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
            sr::GetOrCreateImage("SedgeEngine.dll");
            SedgeEngine::RegisterTextRenderingModule(sr::GetOrCreateImage(SedgeEngine::kTextRenderingModuleAssembly));
            SedgeEngine::RegisterAudioModule(sr::GetOrCreateImage(SedgeEngine::kAudioModuleAssembly));
            RegisterTween(sr::GetOrCreateImage(kTweenAssembly));
            SedgeEngine::UI::RegisterUIModule(sr::GetOrCreateImage(SedgeEngine::UI::kUIAssembly));
            // The cells' colliders and the play scene camera's pointer forwarder.
            SedgeEngine::RegisterPhysicsModule(sr::GetOrCreateImage(SedgeEngine::kPhysicsModuleAssembly));
            Rooms::RegisterRooms(sr::GetOrCreateImage(Rooms::kRoomsAssembly));
            sr::Image* game = sr::GetOrCreateImage(Game::kGameAssembly);
            Game::RegisterGame(game);
            Presentation::RegisterPresentation(game);
        }))
        return false;
    SetTestAssemblies({{"SedgeEngine.dll", 0}, {SedgeEngine::kCoreModuleAssembly, 2},
                       {SedgeEngine::kTextRenderingModuleAssembly, 2}, {SedgeEngine::kAudioModuleAssembly, 2}, {kTweenAssembly, 2}, {Game::kGameAssembly, 2},
                       {SedgeEngine::kUIModuleAssembly, 2}, {SedgeEngine::UI::kUIAssembly, 2}, {SedgeEngine::kAnimationModuleAssembly, 2},
                       {SedgeEngine::kVideoModuleAssembly, 2}, {SedgeEngine::kPhysicsModuleAssembly, 2}, {Rooms::kRoomsAssembly, 2}});
    return true;
}
