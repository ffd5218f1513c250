// The texts the package's log lines use: message type labels, callback names, socket errors.
#include <string>

#include "ScriptAPI/NetworkingModule/Tests/NetworkingTestSupport.h"

namespace NetworkSupportTests
{
using namespace SedgeEngine::Networking;
using NetworkSupportTest = NetworkingTests::NetworkingTest;

TEST_F(NetworkSupportTest, MessageTypesHaveLabelsForLogLines)
{
    struct Case
    {
        int16_t code;
        std::string label;
    };
    // Codes 19, 20 and 31 share a fallback text that carries the number, while 48, a negative code
    // and the largest int16_t give an empty text.
    const Case cases[] = {
        {NetworkMessageType::ObjectGone, "ObjectGone"},
        {NetworkMessageType::PeerAuthorityChange, "PeerAuthorityChange"},
        {NetworkMessageType::Connected, "Connected"},
        {NetworkMessageType::PlayerRejoin, "PlayerRejoin"},
        {0, "None"},
        {19, "message type 19"},
        {20, "message type 20"},
        {31, "message type 31"},
        {48, ""},
        {-1, ""},
        {32767, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sr::ToUtf8(NetworkMessageType::Label(c.code)), c.label) << c.code;
    // Every code with a message of its own has a label of its own.
    for (int16_t code = 1; code <= NetworkMessageType::HighestBuiltInCode; ++code)
    {
        // Skips 19 to 31, the codes that answer with the numbered fallback; the other codes up to
        // HighestBuiltInCode must not contain that wording.
        if (code <= 18 || code >= 32)
        {
            EXPECT_EQ(sr::ToUtf8(NetworkMessageType::Label(code)).find("message type"), std::string::npos) << code;
        }
    }
}

TEST_F(NetworkSupportTest, CallbacksAndSocketErrorsAreNamed)
{
    const sr::Method* label = sr::FindMethod(sr::ClassOf<NetworkMessageType>(), "Label");
    ASSERT_NE(label, nullptr);
    // The target is null because Label is static. The delegate is built from the method found by
    // reflection, so DelegateMethodName has a real name, "Label", to give back.
    System::Delegate* callback = System::Func<int16_t, System::String*>::FromMethod(nullptr, label);
    EXPECT_EQ(sr::ToUtf8(NetworkSupport::DelegateMethodName(callback)), "Label");
    EXPECT_EQ(sr::ToUtf8(NetworkSupport::DelegateMethodName(nullptr)), "");
    // Socket codes come out as plain decimal numbers with their sign, without a lookup of what
    // they mean.
    EXPECT_EQ(sr::ToUtf8(NetworkSupport::SocketErrorText(10060)), "10060");
    EXPECT_EQ(sr::ToUtf8(NetworkSupport::SocketErrorText(-3)), "-3");
}
}
