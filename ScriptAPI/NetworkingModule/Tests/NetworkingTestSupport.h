#pragma once
// The fixture of the multiplayer package's script-side tests: the package's
// classes registered, and the error lines of the engine log kept.
#include <string>
#include <vector>

#include "ScriptAPI/CoreModule/Application.h"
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

// The bytes a handler's message has left to read.
// Bytes as "0A FF ..."; a writer's written bytes; a reader over bytes.
inline std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : bytes)
        text += std::string(text.empty() ? "" : " ") + digits[c >> 4] + digits[c & 15];
    return text;
}

inline std::string Written(SedgeEngine::Networking::NetworkWriter* writer)
{
    sr::Array<uint8_t>* bytes = writer->CopyWrittenBytes();
    return std::string(bytes->data(), bytes->data() + bytes->get_Length());
}

inline SedgeEngine::Networking::NetworkReader* ReaderOf(const std::string& bytes)
{
    auto* array = sr::Array<uint8_t>::New(int32_t(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), array->data());
    return sr::New<SedgeEngine::Networking::NetworkReader>(array);
}

inline std::string RestOf(SedgeEngine::Networking::NetworkMessage* message)
{
    std::string payload;
    while (message->m_Reader && message->m_Reader->get_Position() < message->m_Reader->get_Length())
        payload += char(message->m_Reader->ReadByte());
    return payload;
}

// A frame as the package writes it: payload length, type, payload.
inline std::string Wire(int16_t type, const std::string& payload)
{
    return std::string{char(payload.size()), char(payload.size() >> 8), char(type), char(uint16_t(type) >> 8)} + payload;
}

// A peer's packet gone wrong: one to three bytes changed, then cut anywhere.
template<class Random>
std::string Damaged(const std::string& good, Random& random)
{
    std::string packet = good;
    for (int i = 0; i < 1 + int(random() % 3); ++i)
        packet[random() % packet.size()] = char(random());
    packet.resize(random() % (packet.size() + 1));
    return packet;
}

// The platform code and engine time the package's suites answer with: one
// binding for all of them, since a call keeps the first function it was bound to.
inline int32_t& TestPlatform()
{
    static int32_t platform = 0;
    return platform;
}

inline float& TestTime()
{
    static float time = 0;
    return time;
}

inline SedgeEngine::RuntimePlatform FakePlatform() { return SedgeEngine::RuntimePlatform(TestPlatform()); }
inline float FakeTime() { return TestTime(); }

class NetworkingTest : public CoreModuleTests::CoreModuleTest
{
protected:
    static void SetUpTestSuite()
    {
        CoreModuleTest::SetUpTestSuite();
        sr::RegisterInternalCall(
            "SedgeEngine.DebugLogHandler::Internal_Log(SedgeEngine.LogType,SedgeEngine.LogOption,System.String,SedgeEngine.Object)",
            &RecordLog);
        sr::RegisterInternalCall("SedgeEngine.Application::get_platform()", &FakePlatform);
        sr::RegisterInternalCall("SedgeEngine.Time::get_time()", &FakeTime);
    }
    void SetUp() override
    {
        CoreModuleTest::SetUp();
        TestPlatform() = 0;
        TestTime() = 0;
        ErrorLines().clear();
        WarningLines().clear();
        PlainLines().clear();
    }
};
}
