#pragma once
// The fixture of the multiplayer package's script-side tests: the package's
// classes registered, and the error lines of the engine log kept.
#include <string>
#include <vector>

#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestSupport.h"
#include "ScriptAPI/NetworkingModule/NetworkingModule.h"

namespace NetworkingTests
{
inline std::vector<std::string>& ErrorLines()
{
    static std::vector<std::string> lines;
    return lines;
}

inline std::vector<std::string>& WarningLines()
{
    static std::vector<std::string> lines;
    return lines;
}

inline std::vector<std::string>& PlainLines()
{
    static std::vector<std::string> lines;
    return lines;
}

inline void RecordLog(SedgeEngine::LogType type, SedgeEngine::LogOption, System::String* message, SedgeEngine::ScriptObjectPtr)
{
    if (type == SedgeEngine::LogType::Log)
        PlainLines().push_back(sr::ToUtf8(message));
    if (type == SedgeEngine::LogType::Error)
        ErrorLines().push_back(sr::ToUtf8(message));
    if (type == SedgeEngine::LogType::Warning)
        WarningLines().push_back(sr::ToUtf8(message));
}

class NetworkingTest : public CoreModuleTests::CoreModuleTest
{
protected:
    static void SetUpTestSuite()
    {
        CoreModuleTest::SetUpTestSuite();
        sr::RegisterInternalCall(
            "SedgeEngine.DebugLogHandler::Internal_Log(SedgeEngine.LogType,SedgeEngine.LogOption,System.String,SedgeEngine.Object)",
            &RecordLog);
    }
    void SetUp() override
    {
        CoreModuleTest::SetUp();
        ErrorLines().clear();
        WarningLines().clear();
        PlainLines().clear();
    }
};
}
