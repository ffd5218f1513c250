#pragma once
// One start-up of the script runtime with the core module and the game for the
// game's suites; each test gets headless services over a fresh folder, a seeded
// random source and an empty match session.
#include <gtest/gtest.h>

#include "Game/EngineServices.h"
#include "Game/GameModule.h"
#include "Game/TurnDriver.h"
#include "Platform/ScriptRuntime/Tests/TestSupport.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"
#include "ScriptAPI/CoreModule/CoreModule.h"

class GameTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        sr::Initialize();
        SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
        Game::RegisterGame(sr::GetOrCreateImage(Game::kGameAssembly));
    }

    void SetUp() override
    {
        services.persistentDataPath = folder.Path() + "/data";
        services.printErrors = false;
        Game::SetEngineServices(&services);
        Game::GameRandom::Seed(12345);
        Game::MatchSession::Reset();
    }

    void TearDown() override
    {
        Game::SetEngineServices(nullptr);
        Game::GameRandom::UseClock();
        Game::MatchSession::Reset();
    }

    // A match as the running one, without dealing through the factory.
    template<class M>
    M* Run(M* mode)
    {
        Game::MatchSession::GetInstance()->game = mode;
        return mode;
    }

    TestFolder folder;
    Game::HeadlessServices services;
};

// Detaches a driver when the test leaves its scope.
struct DriverScope
{
    Game::TurnDriver* driver;
    explicit DriverScope(Game::TurnDriver* d) : driver(d) {}
    ~DriverScope() { driver->Detach(); }
    Game::TurnDriver* operator->() const { return driver; }
};

// The values of a script list.
template<class T>
std::vector<T> Values(System::Collections::Generic::List<T>* list)
{
    std::vector<T> values;
    for (T value : *list)
        values.push_back(value);
    return values;
}
