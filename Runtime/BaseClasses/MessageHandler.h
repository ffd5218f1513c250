#pragma once
// Dispatch of messages to engine objects: per class a table of native callbacks
// by message ID, and a bit matrix (class x message) so that sending a message to
// a game object costs one bit test per component.
#include <cstdint>

#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Containers/dynamic_bitset.h"
#include "Runtime/Logging/LogAssert.h"

// The argument of a message: its type record (null = none), a 64-bit value (a
// pointer, or an int, float or bool in the low bits) and one word senders set to 0.
struct MessageData
{
    const TypeRecord* type = nullptr;
    uint64_t data = 0;
    uint64_t scriptData = 0;

    MessageData() {}
    template<class T>
    void SetData(T value, const TypeRecord* t)
    {
        type = t;
        data = 0;
        static_assert(sizeof(T) <= sizeof(data), "message data is one 64-bit word");
        __builtin_memcpy(&data, &value, sizeof(T));
    }
    template<class T>
    T GetData() const
    {
        T value;
        __builtin_memcpy(&value, &data, sizeof(T));
        return value;
    }
};

class MessageHandler
{
public:
    typedef void (*MessageCallback)(Object* receiver, int messageID, MessageData& data);
    typedef bool (*CanHandleMessageCallback)(Object* receiver, int messageID, MessageData& data, const MessageIdentifier& message);

    explicit MessageHandler(MemLabelId label);
    ~MessageHandler();

    static MessageHandler& Get();

    void Initialize(const TypeRecord* rootType);
    void SetClassMessageCallback(const TypeRecord* type, const MessageIdentifier& message, MessageCallback callback,
        const TypeRecord* parameterClass);
    void SetScriptMessageCallbacks(const TypeRecord* type, MessageCallback dispatch, CanHandleMessageCallback canHandle);
    void ResolveCallbacks();
    void Cleanup();

    bool HasMessageCallback(RuntimeTypeIndex classIndex, const MessageIdentifier& message) const
    {
        const size_t bit = size_t(classIndex) + size_t(m_ClassCount) * size_t(message.messageID);
        return classIndex < uint32_t(m_ClassCount) && message.messageID >= 0 && bit < m_SupportedMessages.size()
            && m_SupportedMessages.test(bit);
    }
    // Some class handles the message (natively or through its scripts): a send
    // nobody handles need not look at the receivers.
    bool IsHandledByAnyClass(const MessageIdentifier& message) const
    {
        return message.messageID >= 0 && size_t(message.messageID) < m_HandledByAnyClass.size()
            && m_HandledByAnyClass.test(size_t(message.messageID));
    }
    // A component of the class may have supported-message bits: those are bits
    // of notified messages it handles, so a class with no script callbacks and
    // no native callback for a notified message has none, and a game object's
    // mask need not ask its components. A class the tables do not know is asked.
    bool MayHaveSupportedMessages(RuntimeTypeIndex classIndex) const
    {
        return classIndex >= m_MaySupportMessages.size() || m_MaySupportMessages.test(classIndex);
    }
    void HandleMessage(Object* receiver, RuntimeTypeIndex classIndex, int messageID, MessageData& data);
    bool WillHandleMessage(Object* receiver, RuntimeTypeIndex classIndex, const MessageIdentifier& message);

    // Null for an ID outside the registry.
    const MessageIdentifier* GetMessageForID(int messageID) const;
    int GetMessageCount() const { return m_MessageCount; }
    int GetSupportedMessagesCount() const { return m_SupportedMessagesCount; }
    bool IsInitialized() const { return m_RootType != nullptr; }

private:
    struct ClassTable
    {
        dynamic_array<MessageCallback> callbacks;
        dynamic_array<const TypeRecord*> parameterTypes;
        MessageCallback scriptDispatch = nullptr;
        CanHandleMessageCallback scriptCanHandle = nullptr;
    };
    void EnsureClassTables();

    const TypeRecord* m_RootType;
    dynamic_bitset m_SupportedMessages;
    dynamic_bitset m_HandledByAnyClass; // by message ID
    dynamic_bitset m_MaySupportMessages; // by class
    dynamic_array<ClassTable*> m_Classes;
    int m_ClassCount;
    int m_MessageCount;
    int m_SupportedMessagesCount;

public:
    int m_SupportedMessagesCountForIDs; // set by AssignMessageIDs
};

inline MessageHandler& GetMessageHandler() { return MessageHandler::Get(); }

// Numbers the registry: conflict checks, option-8 messages first, then by name.
void AssignMessageIDs();

// Delivers a message to one object when its class handles it.
void SendMessageToObject(Object* object, const MessageIdentifier& message, MessageData& data);

// The send loop of a game object over its component list. `count()` is re-read
// for every index (a handler may add components); `at(i, typeIndex)` returns the
// i-th component and its cached type index. Delivery stops once the owner is no
// longer live (its instance ID no longer maps to it), whatever its script wrapper.
template<class CountFunction, class AtFunction>
void SendMessageToComponents(Object& owner, const MessageIdentifier& message, MessageData& data,
    CountFunction count, AtFunction at)
{
    if (GetScriptCallRestrictions() & kScriptCallRestrictionAwakeFromLoad)
        WarningString("SendMessage cannot be called during Awake, CheckConsistency, or OnValidate");
    MessageHandler& handler = MessageHandler::Get();
    if (!handler.IsHandledByAnyClass(message))
        return;
    const int32_t ownerID = owner.GetInstanceID();
    for (size_t i = 0; i < count(); ++i)
    {
        RuntimeTypeIndex typeIndex = 0;
        Object* component = at(i, typeIndex);
        if (component == nullptr || !handler.HasMessageCallback(typeIndex, message))
            continue;
        handler.HandleMessage(component, typeIndex, message.messageID, data);
        if (ownerID == 0 || Object::IDToPointer(ownerID) != &owner)
            return;
    }
}
