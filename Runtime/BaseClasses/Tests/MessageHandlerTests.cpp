/*
 * Checks how message IDs are handed out, which classes count as handling a message, and how a send
 * walks an owner's components. The identifiers below live at namespace scope, while the per-test
 * state sits in the fixture's context. MakeOwner points s_Context at that context and fills it,
 * Send exposes its component list through two lambdas, and OnTestPlain writes what it received
 * back into it, so MakeOwner has to run before Send. Tests that change the handler's tables must
 * call ResolveCallbacks before asking them anything.
 */
#include <vector>

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/BaseClasses/Tests/ObjectModelTestFixture.h"

namespace
{
// The names sort against the expected IDs: by name alone TestAPlainMessage would come before
// TestZNotifyMessage, so the ID test can tell numbering by kind from numbering by name.
MessageIdentifier kTestNotifyMessage("TestZNotifyMessage", 9);
MessageIdentifier kTestPlainMessage("TestAPlainMessage", 1, nullptr);
// Same name with different options, 0 and 1, which is the conflict AssignMessageIDs has to report.
MessageIdentifier kTestConflictA("TestConflictingMessage", 0);
MessageIdentifier kTestConflictB("TestConflictingMessage", 1);
MessageIdentifier kTestUnhandledMessage("TestUnhandledMessage", MessageIdentifier::kNoOptions);

// The component list of a stand-in owner.
struct SendContext
{
    // Set to null by OnTestPlain once it has deleted the owner, so TearDown does not delete it a
    // second time.
    Object* owner = nullptr;
    // May grow while a send is running. The lambdas in Send go through the vector by index on each
    // call, so a reallocation leaves them no stale pointer.
    std::vector<Object*> components;
    std::vector<int32_t> received;
};
// Message callbacks get no user data, so OnTestPlain finds the running test's state through this
// pointer. It is set by MakeOwner and cleared in TearDown.
SendContext* s_Context = nullptr;

// Records the receiver's value plus the argument, then acts on two special values: 99 deletes the
// owner in the middle of the send, and 7 appends one more component.
void OnTestPlain(Object* receiver, int, MessageData& data)
{
    TestBaseObject* target = static_cast<TestBaseObject*>(receiver);
    // Recorded before the branches, so the component that destroys the owner still shows up in the
    // results.
    s_Context->received.push_back(target->m_Value + data.GetData<int32_t>());
    if (target->m_Value == 99)
    {
        // Only the owner goes here. The components stay in the context and are deleted by
        // TearDown.
        DeleteObjectAndUnregister(s_Context->owner);
        s_Context->owner = nullptr;
    }
    else if (target->m_Value == 7)
    {
        TestBaseObject* added = Object::Produce<TestBaseObject>();
        // The value 8 triggers neither branch, so the list grows once and the send comes to an
        // end.
        added->m_Value = 8;
        s_Context->components.push_back(added);
    }
}

void RegisterTestMessages()
{
    // The null parameter class matches the one kTestPlainMessage was declared with; a differing
    // class would get the callback rejected when the tables are resolved.
    MessageHandler::Get().SetClassMessageCallback(TestBaseObject::GetTypeStatic(), kTestPlainMessage, &OnTestPlain, nullptr);
}
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassTestBase, &RegisterTestMessages, nullptr, nullptr)

class MessageHandlerTest : public ObjectModelTest
{
protected:
    void TearDown() override
    {
        for (Object* o : context.components)
            DeleteObjectAndUnregister(o);
        DeleteObjectAndUnregister(context.owner);
        s_Context = nullptr;
    }

    // The sign picks the class and the magnitude becomes m_Value: 1 makes a TestBaseObject holding
    // 1, -2 a TestDerivedObject holding 2.
    void MakeOwner(std::initializer_list<int32_t> values)
    {
        s_Context = &context;
        context.owner = Object::Produce<TestOtherObject>();
        for (int32_t v : values)
        {
            TestBaseObject* c = v < 0 ? static_cast<TestBaseObject*>(Object::Produce<TestDerivedObject>())
                                      : Object::Produce<TestBaseObject>();
            c->m_Value = v < 0 ? -v : v;
            context.components.push_back(c);
        }
    }

    void Send(int32_t argument, const MessageIdentifier& message = kTestPlainMessage)
    {
        MessageData data;
        data.SetData(argument, FindTypeRecordByClassID(kClassInt));
        // The count is passed as a function rather than a number, which lets a component appended
        // by a callback be reached in the same send.
        SendMessageToComponents(*context.owner, message, data,
            [&] { return context.components.size(); },
            [&](size_t i, RuntimeTypeIndex& type) {
                ++visited;
                type = context.components[i]->GetTypeIndex();
                return context.components[i];
            });
    }

    SendContext context;
    // Counts component fetches, which tells a send that looked at components and found no handler
    // from one that looked at none.
    size_t visited = 0;
};

TEST_F(MessageHandlerTest, NotificationMessagesGetTheLowestIDs)
{
    ASSERT_GE(kTestNotifyMessage.messageID, 0);
    ASSERT_GE(kTestPlainMessage.messageID, 0);
    EXPECT_LT(kTestNotifyMessage.messageID, kTestPlainMessage.messageID);
    // Notified messages fill the IDs from 0 up to the supported count, and plain ones start at
    // that count.
    EXPECT_LT(kTestNotifyMessage.messageID, MessageHandler::Get().GetSupportedMessagesCount());
    EXPECT_GE(kTestPlainMessage.messageID, MessageHandler::Get().GetSupportedMessagesCount());
    EXPECT_EQ(MessageHandler::Get().GetMessageForID(kTestPlainMessage.messageID), &kTestPlainMessage);
    // Both ends out of range give null: one below the first ID, and the count itself, which is one
    // past the last.
    EXPECT_EQ(MessageHandler::Get().GetMessageForID(-1), nullptr);
    EXPECT_EQ(MessageHandler::Get().GetMessageForID(MessageHandler::Get().GetMessageCount()), nullptr);
}

TEST_F(MessageHandlerTest, SubclassesInheritCallbacksAndOthersDoNotHandle)
{
    MessageHandler& h = MessageHandler::Get();
    EXPECT_TRUE(h.HasMessageCallback(TestBaseObject::GetTypeStatic()->runtimeTypeIndex, kTestPlainMessage));
    EXPECT_TRUE(h.HasMessageCallback(TestDerivedObject::GetTypeStatic()->runtimeTypeIndex, kTestPlainMessage));
    EXPECT_FALSE(h.HasMessageCallback(TestBaseObject::GetTypeStatic()->runtimeTypeIndex, kTestNotifyMessage));
    // Inheritance only runs downwards: EditorExtension is the base of TestBaseObject and gains
    // nothing from its callback.
    EXPECT_FALSE(h.HasMessageCallback(EditorExtension::GetTypeStatic()->runtimeTypeIndex, kTestPlainMessage));
}

// Left empty because the test below only asks whether a callback is set and sends nothing.
void OnTestNotify(Object*, int, MessageData&) {}
void DispatchTestScripts(Object*, int, MessageData&) {}

// Supported-message bits are bits of notified messages a component handles: a
// class with script callbacks, or a native one for a notified message, may
// have some; one handling only other messages, or none, has none. A class the
// tables do not know is asked.
TEST_F(MessageHandlerTest, OnlyClassesHandlingNotifiedMessagesMayHaveSupportedMessages)
{
    MessageHandler& h = MessageHandler::Get();
    const TypeRecord* other = TestOtherObject::GetTypeStatic();
    struct Case
    {
        const char* name;
        MessageHandler::MessageCallback notified; // for kTestNotifyMessage
        MessageHandler::MessageCallback scripts;
        bool may;
    };
    const Case cases[] = {
        {"no callbacks", nullptr, nullptr, false},
        {"a notified message natively", &OnTestNotify, nullptr, true},
        {"script callbacks", nullptr, &DispatchTestScripts, true},
    };
    for (const Case& c : cases)
    {
        // Each row writes both callbacks, so a null clears what the row before it had set.
        h.SetClassMessageCallback(other, kTestNotifyMessage, c.notified, kTestNotifyMessage.parameterClass);
        h.SetScriptMessageCallbacks(other, c.scripts, nullptr);
        h.ResolveCallbacks();
        EXPECT_EQ(h.MayHaveSupportedMessages(other->runtimeTypeIndex), c.may) << c.name;
    }
    // The tables outlive this test, so the class is put back to having no callbacks before others
    // use it.
    h.SetClassMessageCallback(other, kTestNotifyMessage, nullptr, kTestNotifyMessage.parameterClass);
    h.SetScriptMessageCallbacks(other, nullptr, nullptr);
    h.ResolveCallbacks();
    EXPECT_FALSE(h.MayHaveSupportedMessages(other->runtimeTypeIndex));
    // A native callback for a plain message only.
    EXPECT_FALSE(h.MayHaveSupportedMessages(TestBaseObject::GetTypeStatic()->runtimeTypeIndex));
    EXPECT_FALSE(h.MayHaveSupportedMessages(TestDerivedObject::GetTypeStatic()->runtimeTypeIndex));
    EXPECT_TRUE(h.MayHaveSupportedMessages(kRuntimeTypeIndexUnset));
}

TEST_F(MessageHandlerTest, SendDeliversInOrderAndReachesComponentsAddedMeanwhile)
{
    // With 100 sent, 1 gives 101, the derived object 102 and 7 gives 107; the component that 7
    // appends is then reached and gives 108.
    MakeOwner({1, -2, 7});
    Send(100);
    EXPECT_EQ(context.received, (std::vector<int32_t>{101, 102, 107, 108}));
}

TEST_F(MessageHandlerTest, SendStopsOnceTheOwnerIsDestroyed)
{
    // 1 is delivered, 99 is recorded and deletes the owner, and 3 is never reached although its
    // component is still alive.
    MakeOwner({1, 99, 3});
    Send(0);
    EXPECT_EQ(context.received, (std::vector<int32_t>{1, 99}));
    EXPECT_EQ(context.owner, nullptr);
}

TEST_F(MessageHandlerTest, SendDuringAwakeWarnsButStillSends)
{
    MakeOwner({5});
    LogCapture log;
    const uint32_t saved = SetScriptCallRestrictions(kScriptCallRestrictionAwakeFromLoad);
    Send(0);
    SetScriptCallRestrictions(saved);
    EXPECT_TRUE(log.Contains("SendMessage cannot be called during Awake, CheckConsistency, or OnValidate"));
    EXPECT_EQ(context.received, (std::vector<int32_t>{5}));
}

TEST_F(MessageHandlerTest, ConflictsAndParameterMismatchesAreReported)
{
    LogCapture log;
    // Run again inside the capture, so that the conflict is reported where the test can see it.
    AssignMessageIDs();
    EXPECT_TRUE(log.Contains("There are conflicting options of the message: TestConflictingMessage"));

    MessageHandler& h = MessageHandler::Get();
    // The message was declared with a null parameter class and this registration says int, so
    // resolving reports the pair and drops this callback only; TestBaseObject keeps its own.
    h.SetClassMessageCallback(TestOtherObject::GetTypeStatic(), kTestPlainMessage, &OnTestPlain,
        FindTypeRecordByClassID(kClassInt));
    h.ResolveCallbacks();
    EXPECT_TRUE(log.Contains("uses a parameter type that is different from the message's parameter type: int != null."));
    EXPECT_FALSE(h.HasMessageCallback(TestOtherObject::GetTypeStatic()->runtimeTypeIndex, kTestPlainMessage));
    EXPECT_TRUE(h.HasMessageCallback(TestBaseObject::GetTypeStatic()->runtimeTypeIndex, kTestPlainMessage));
}

TEST_F(MessageHandlerTest, AMessageNoClassHandlesLooksAtNoComponentButStillWarnsDuringAwake)
{
    MessageHandler& h = MessageHandler::Get();
    // Handled by some class exactly when some class's entry says so, for every message.
    const uint32_t classes = Object::GetTypeStatic()->descendantCount;
    // Recomputes the answer class by class, taking Object and its descendants to hold type indexes
    // 0 to descendantCount - 1.
    for (int m = 0; m < h.GetMessageCount(); ++m)
    {
        const MessageIdentifier* message = h.GetMessageForID(m);
        ASSERT_NE(message, nullptr);
        bool any = false;
        for (uint32_t c = 0; c < classes; ++c)
            any = any || h.HasMessageCallback(RuntimeTypeIndex(c), *message);
        EXPECT_EQ(h.IsHandledByAnyClass(*message), any) << message->messageName;
    }
    EXPECT_TRUE(h.IsHandledByAnyClass(kTestPlainMessage));
    EXPECT_FALSE(h.IsHandledByAnyClass(kTestUnhandledMessage));

    MakeOwner({1, -2});
    struct Row
    {
        const MessageIdentifier* message;
        bool duringAwake;
        size_t visited;
        std::vector<int32_t> received;
    };
    // Handled: both components are fetched and deliver 1 and 2. Unhandled: none is fetched, yet
    // the last row still expects the warning, so the check for Awake cannot depend on there being
    // a handler.
    const Row rows[] = {
        {&kTestPlainMessage, false, 2, {1, 2}},
        {&kTestUnhandledMessage, false, 0, {}},
        {&kTestUnhandledMessage, true, 0, {}},
    };
    for (const Row& row : rows)
    {
        // The rows share one fixture, so counts and results must start afresh for each.
        visited = 0;
        context.received.clear();
        LogCapture log;
        const uint32_t saved = SetScriptCallRestrictions(row.duringAwake ? kScriptCallRestrictionAwakeFromLoad : 0u);
        Send(0, *row.message);
        SetScriptCallRestrictions(saved);
        EXPECT_EQ(visited, row.visited) << row.message->messageName;
        EXPECT_EQ(context.received, row.received) << row.message->messageName;
        EXPECT_EQ(log.Contains("SendMessage cannot be called during Awake"), row.duringAwake) << row.message->messageName;
    }
}
}
