// Handler tables by type code, and the received message handlers read.
#include <string>
#include <vector>

#include "ScriptAPI/NetworkingModule/Tests/NetworkingTestSupport.h"

namespace MessageHandlersTests
{
namespace
{
using namespace SedgeEngine::Networking;
using NetworkingTests::ErrorLines;
using MessageHandlersTest = NetworkingTests::NetworkingTest;

// Shared by every handler that Handler makes and never emptied by them, so each test that compares
// it clears it first.
std::vector<std::string> s_Calls;

// Each delegate appends its name and the message's type code, such as "second 32", so one list
// shows which handler ran, for which code and in what order.
NetworkMessageDelegate* Handler(const char* name)
{
    // The name is a literal: a capture the collected closure may hold.
    return NetworkMessageDelegate::FromLambda(
        [name](NetworkMessage* message) { s_Calls.push_back(std::string(name) + " " + std::to_string(message->m_Type)); });
}

// A code without a handler is passed over silently and leaves no entry, so callers can try
// unregistered codes and then compare s_Calls as a whole.
void Call(MessageHandlerTable* table, int16_t type)
{
    auto* message = sr::New<NetworkMessage>();
    message->m_Type = type;
    if (NetworkMessageDelegate* handler = table->Find(type))
        handler->Invoke(message);
}

NetworkReader* Over(const std::vector<uint8_t>& wire)
{
    auto* bytes = sr::Array<uint8_t>::New(intptr_t(wire.size()));
    std::copy(wire.begin(), wire.end(), bytes->data());
    return sr::New<NetworkReader>(bytes);
}
}

TEST_F(MessageHandlersTest, OrdinaryHandlersTakeOnlyCodesAbove31AndReplace)
{
    s_Calls.clear();
    auto* table = sr::New<MessageHandlerTable>();
    struct Case
    {
        int16_t type;
        const char* handler;
        size_t errors;
    };
    // The first three codes are refused with one error line each, 31 being the highest refused.
    // Code 32 comes twice without an error, so the later handler must be the one found.
    const Case cases[] = {
        {31, "a", 1},
        {0, "a", 1},
        {-5, "a", 1},
        {32, "first", 0},
        {32, "second", 0},
        {100, "c", 0},
    };
    for (const Case& c : cases)
    {
        // Emptied per case so that the count covers this one registration.
        ErrorLines().clear();
        table->Register(c.type, Handler(c.handler));
        EXPECT_EQ(ErrorLines().size(), c.errors) << c.type;
    }
    // Code 7 was never registered and 31, 0 and -5 were refused, so only 32 and 100 leave entries.
    for (int16_t type : {int16_t(31), int16_t(0), int16_t(-5), int16_t(32), int16_t(100), int16_t(7)})
        Call(table, type);
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"second 32", "c 100"}));
    ErrorLines().clear();
    // A null handler costs one error line even for an allowed code, and the table gains no entry.
    table->Register(40, nullptr);
    EXPECT_EQ(ErrorLines().size(), 1u);
    EXPECT_EQ(table->Find(40), nullptr);
}

TEST_F(MessageHandlersTest, ThePackagesOwnRegistrationTakesAnyCodeAndKeepsTheFirst)
{
    s_Calls.clear();
    auto* table = sr::New<MessageHandlerTable>();
    table->RegisterIfAbsent(5, Handler("first"));
    table->RegisterIfAbsent(5, Handler("second"));
    table->RegisterIfAbsent(-1, Handler("negative"));
    table->RegisterIfAbsent(40, nullptr);
    // The one error comes from the null handler; the duplicate 5 and the negative code are
    // accepted in silence.
    EXPECT_EQ(ErrorLines().size(), 1u);
    Call(table, 5);
    Call(table, -1);
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"first 5", "negative -1"}));
    EXPECT_EQ(table->get_handlers()->get_Count(), 2);
    table->Unregister(5);
    EXPECT_EQ(table->Find(5), nullptr);
    // Removing a code that was never registered must pass quietly.
    table->Unregister(77);
    table->Clear();
    EXPECT_EQ(table->get_handlers()->get_Count(), 0);
}

TEST_F(MessageHandlersTest, AReceivedMessageReadsItsPayloadIntoMessages)
{
    auto* received = sr::New<NetworkMessage>();
    // The bytes 241, 1 are one packed number, 241, and the 7 is a second. The reader keeps its
    // position between the two ReadMessage calls.
    received->m_Reader = Over({241, 1, 7});
    auto* number = received->ReadMessage<NumberMessage>();
    EXPECT_EQ(number->m_Value, 241);
    // One object reused for each payload holds the last one's values.
    received->ReadMessage(number);
    EXPECT_EQ(number->m_Value, 7);
    // A two-byte length, low byte first, then that many bytes of text.
    received->m_Reader = Over({2, 0, 'h', 'i'});
    auto* text = sr::New<TextMessage>(sr::Str("old"));
    received->ReadMessage(text);
    EXPECT_EQ(sr::ToUtf8(text->m_Value), "hi");
    // No message to read into: the null-reference error, not a crash.
    EXPECT_TRUE(CoreModuleTests::Raises<System::NullReferenceException>([&] { received->ReadMessage(static_cast<NetworkMessageBase*>(nullptr)); }));
    // A reader makes a message of its own too.
    EXPECT_EQ(Over({5})->ReadMessage<NumberMessage>()->m_Value, 5);

    auto* bytes = sr::Array<uint8_t>::New(3);
    (*bytes)[0] = 1;
    (*bytes)[1] = 2;
    (*bytes)[2] = 255;
    EXPECT_EQ(sr::ToUtf8(NetworkMessage::FormatBytes(bytes, 3)), "[1,2,255,]");
    EXPECT_EQ(sr::ToUtf8(NetworkMessage::FormatBytes(bytes, 2)), "[1,2,]");
    EXPECT_EQ(sr::ToUtf8(NetworkMessage::FormatBytes(bytes, 0)), "[]");
    // The count is clamped to the array: below zero prints nothing, and 9 stops after the three
    // bytes present.
    EXPECT_EQ(sr::ToUtf8(NetworkMessage::FormatBytes(bytes, -4)), "[]");
    EXPECT_EQ(sr::ToUtf8(NetworkMessage::FormatBytes(bytes, 9)), "[1,2,255,]");
}
}
