// The game's stored files: a saved match read through the allow-list, then
// resumed into a new match of its mode and played for a few turns, as the main
// menu would.
#include <cstring>
#include <string>

#include "Fuzz/FuzzGameServices.h"
#include "Fuzz/FuzzTarget.h"
#include "Game/EngineServices.h"
#include "Game/GameModule.h"
#include "Game/Stores.h"
#include "Game/TurnDriver.h"
#include "Platform/ScriptRuntime/Runtime.h"
#include "Platform/ScriptRuntime/System/Runtime/Serialization/Formatters/Binary/BinaryFormatter.h"
#include "ScriptAPI/CoreModule/CoreModule.h"

namespace
{
// Reads the input as a stored list of matches and plays on from the first one, treating script
// exceptions as ordinary refusals. FuzzGame prepares the runtime, the two assemblies, the services
// and the random seed on its first call and returns the same services afterwards, so the
// initializer, the target and the seeds can each call it without caring who came first.
Game::HeadlessServices& FuzzGame()
{
    static Game::HeadlessServices* s_Services = nullptr;
    if (s_Services == nullptr)
    {
        sr::Initialize();
        SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
        Game::RegisterGame(sr::GetOrCreateImage(Game::kGameAssembly));
        s_Services = new FuzzGameServices();
        // The empty file is written for its path alone: cutting at the last slash leaves its
        // directory, so "a/b/game-scratch" gives "a/b" as the place for persistent data.
        std::string scratch = WriteFuzzScratchFile("game-scratch", nullptr, 0);
        s_Services->persistentDataPath = scratch.substr(0, scratch.rfind('/'));
        s_Services->printErrors = false;
        Game::SetEngineServices(s_Services);
        Game::GameRandom::Seed(1);
    }
    return *s_Services;
}

// The stream works on a script array, so the input is copied into one. The copy is skipped for
// size 0, where data may be null, and the false argument makes the stream read-only.
System::IO::MemoryStream* StreamOf(const uint8_t* data, size_t size)
{
    auto* bytes = sr::Array<uint8_t>::New(static_cast<intptr_t>(size));
    if (size != 0)
        std::memcpy(bytes->data(), data, size);
    return sr::New<System::IO::MemoryStream>(bytes, false);
}
}

SEDGE_FUZZ_INIT(StoredMatch)
{
    FuzzGame();
}

SEDGE_FUZZ_TARGET(StoredMatch)
{
    FuzzGame();
    Game::TurnDriver* driver = nullptr;
    try
    {
        auto* list = static_cast<Game::GameModeList*>(Game::ReadStoredList(StreamOf(data, size), sr::ClassOf<Game::GameModeList>()));
        // An empty list and a null first element both count as having nothing to resume.
        Game::GameMode* stored = list->get_Count() > 0 ? (*list)[0] : nullptr;
        if (stored == nullptr)
            return 0;
        // The session is shared by the whole process, so the match left by the previous input is
        // dropped before a new one starts.
        Game::MatchSession::Reset();
        Game::GameMode* resumed = Game::MatchSession::GetInstance()->StartMatch(stored->ResumeSettings());
        // StartMatch gets the settings alone. The stored state is laid over the new match
        // afterwards, and before the driver attaches to it.
        resumed->CopyFrom(stored);
        driver = Game::TurnDriver::Attach(resumed, 1);
        driver->PlayToEnd(4);
    }
    catch (const sr::ScriptException&)
    {
        // Refused data and rule errors on odd (but well-formed) matches are script errors: fine.
    }
    // The driver is declared outside the try so that a match which threw during its turns is still
    // detached. It stays null when the exception came before Attach.
    if (driver != nullptr)
        driver->Detach();
    // Native memory of collected script objects goes back, as the game's frames give it back.
    sr::RunPendingFinalizers();
    return 0;
}

SEDGE_FUZZ_SEEDS(StoredMatch)
{
    FuzzGame();
    struct Seed
    {
        const char* name;
        int32_t mode, parameter, turns;
    };
    for (Seed s : {Seed{"computer", Game::kModeComputer, 2, 9}, Seed{"two-players", Game::kModeTwoPlayers, 0, 4},
                   Seed{"level", Game::kModeLevel, 3, 6}, Seed{"fixed-setup", Game::kModeFixedSetup, 0, 5},
                   Seed{"tutorial", Game::kModeTutorial, 0, 12}})
    {
        Game::TurnDriver* driver = Game::TurnDriver::Start(sr::New<Game::MatchSettings>(s.mode, s.parameter), 1);
        driver->PlayToEnd(s.turns);
        driver->Detach();
        // One match per list is enough, because the target resumes just the first element.
        auto* list = sr::New<Game::GameModeList>();
        list->Add(driver->mode);
        auto* stream = sr::New<System::IO::MemoryStream>();
        sr::New<System::Runtime::Serialization::Formatters::Binary::BinaryFormatter>()->Serialize(stream, list);
        auto* bytes = stream->ToArray();
        write(s.name, bytes->data(), static_cast<size_t>(bytes->get_Length()));
    }
}
