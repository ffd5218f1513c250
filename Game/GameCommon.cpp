/*
 * Hands out the random generators for shuffles and passes log lines to the engine services and
 * refusals of stored data to the script runtime.
 */
#include "Game/GameCommon.h"

#include "Game/EngineServices.h"
#include "Platform/ScriptRuntime/System/Runtime/Serialization/Formatters/Binary/BinaryFormatter.h"

namespace Game
{
System::Random* GameRandom::NewSource()
{
    if (s_Seeds == nullptr)
        return sr::New<System::Random>();
    // After Seed, the same order of calls yields the same generators again.
    return sr::New<System::Random>(s_Seeds->Next());
}

void GameRandom::Seed(int32_t seed)
{
    s_Seeds = sr::New<System::Random>(seed);
}

void GameRandom::UseClock()
{
    s_Seeds = nullptr;
}

void LogInfo(const std::string& message)
{
    Engine().Log(message);
}

void LogError(const std::string& message)
{
    Engine().LogError(message);
}
}

namespace Game
{
void RefuseStored(const std::string& what)
{
    sr::Raise<System::Runtime::Serialization::SerializationException>(("stored match refused: " + what).c_str());
}
}
