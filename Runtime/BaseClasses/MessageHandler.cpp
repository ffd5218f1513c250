/*
 * Numbers every registered message identifier and keeps, for each class under a root type, a table
 * of native callbacks plus an optional script dispatcher. Identifiers append themselves to a
 * shared registry at runtime initialisation, and Initialize sorts that registry so that an
 * identifier's position becomes its ID. Callbacks are registered next, since the tables are
 * indexed by those IDs, and ResolveCallbacks then copies inherited handlers down and builds the
 * bitsets that summarise who handles what. Sending looks up the receiver's class by runtime type
 * index and prefers a native callback over the script dispatcher.
 */
#include "Runtime/BaseClasses/MessageHandler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Utilities/RuntimeStatic.h"

namespace
{
// Holds pointers only: destroying the registry frees the array, not the identifiers. It is null
// before the first creation and again after cleanup, so readers test it.
dynamic_array<MessageIdentifier*>* s_Registry = nullptr;

void CreateRegistry(void*)
{
    if (s_Registry == nullptr)
        s_Registry = SEDGE_NEW(dynamic_array<MessageIdentifier*>, kMemPermanent)(kMemDynamicArray);
}

void DestroyRegistry(void*)
{
    SEDGE_DELETE(s_Registry, kMemPermanent);
    s_Registry = nullptr;
}

// Before the identifiers' own initialisers (order 0) append themselves.
RegisterRuntimeInitializeAndCleanup s_RegistryInit(&CreateRegistry, &DestroyRegistry, -1);

void AppendIdentifier(void* userData)
{
    // Does nothing when the registry already exists, so the append works whichever initialiser
    // came first.
    CreateRegistry(nullptr);
    s_Registry->push_back(static_cast<MessageIdentifier*>(userData));
}

RuntimeStatic<MessageHandler> s_MessageHandler(kMemPermanent, 16, "Managers", "MessageHandler");

const char* TypeName(const TypeRecord* t)
{
    return t ? t->className : "null";
}
}

// Construction only queues the identifier; it enters the registry when the runtime initialisers
// run. Its ID stays -1 until AssignMessageIDs, and the handler's methods treat a negative ID as
// not yet usable.
MessageIdentifier::MessageIdentifier(const char* name, int32_t opts, const TypeRecord* parameter, const char* scriptParameter)
    : messageName(name), scriptParameterClassName(scriptParameter), parameterClass(parameter), options(opts), messageID(-1)
{
    RegisterRuntimeInitializer(registrationNode, &AppendIdentifier, nullptr, 0, this);
}

// Once AssignMessageIDs has run, the array is in ID order, so messages[id] is the identifier with
// that ID. The pointer goes stale when another identifier is appended, because the array may
// reallocate.
MessageIdentifier** GetMessageIdentifiers(size_t& count)
{
    count = s_Registry ? s_Registry->size() : 0;
    return s_Registry ? s_Registry->data() : nullptr;
}

// Must run after the identifiers have registered and before any callback is stored: a later run
// with new identifiers can shift the IDs, while class tables filled earlier keep their old
// positions.
void AssignMessageIDs()
{
    if (s_Registry == nullptr)
        return;
    dynamic_array<MessageIdentifier*>& registry = *s_Registry;

    // First identifier of each name, sorted by name.
    dynamic_array<MessageIdentifier*> firsts(kMemTempAlloc);
    auto less = [](const MessageIdentifier* a, const char* name) { return std::strcmp(a->messageName, name) < 0; };
    for (MessageIdentifier* id : registry)
    {
        auto it = std::lower_bound(firsts.begin(), firsts.end(), id->messageName, less);
        if (it == firsts.end() || std::strcmp((*it)->messageName, id->messageName) != 0)
        {
            // Inserting at the lower bound keeps the list sorted, which the next binary search
            // depends on. Later identifiers of the same name are compared with this first one, not
            // with each other.
            firsts.insert(it, id);
            continue;
        }
        const MessageIdentifier* first = *it;
        if (first->parameterClass != id->parameterClass || first->scriptParameterClassName != id->scriptParameterClassName)
        {
            ErrorString(core::string("There are conflicting definitions of the message: ") + id->messageName
                + ". The parameter of one message has to be the same across all definitions of that message.");
        }
        if (first->options != id->options)
            ErrorString(core::string("There are conflicting options of the message: ") + id->messageName);
    }

    // Identifiers with kUseNotificationManager sort ahead of the rest, by name within each group,
    // so their IDs form one range from 0. For example, a flagged "Zoom" gets ID 0 and an unflagged
    // "Alpha" ID 1; with one flagged message the supported count is 1 and the range is just ID 0.
    std::stable_sort(registry.begin(), registry.end(), [](const MessageIdentifier* a, const MessageIdentifier* b) {
        const bool an = (a->options & MessageIdentifier::kUseNotificationManager) != 0;
        const bool bn = (b->options & MessageIdentifier::kUseNotificationManager) != 0;
        if (an != bn)
            return an;
        return std::strcmp(a->messageName, b->messageName) < 0;
    });
    int supported = 0;
    for (size_t i = 0; i < registry.size(); ++i)
    {
        registry[i]->messageID = int32_t(i);
        if (registry[i]->options & MessageIdentifier::kUseNotificationManager)
            ++supported;
    }
    // IDs can be assigned before the shared handler exists; the count is then not stored anywhere.
    if (s_MessageHandler.Get() != nullptr)
        s_MessageHandler->m_SupportedMessagesCountForIDs = supported;
}

MessageHandler::MessageHandler(MemLabelId)
    : m_RootType(nullptr), m_Classes(kMemPermanent), m_ClassCount(0), m_MessageCount(0), m_SupportedMessagesCount(0),
    m_SupportedMessagesCountForIDs(0)
{
}

MessageHandler::~MessageHandler()
{
    Cleanup();
}

// Creates the shared handler on first use. The class tables stay empty until Initialize supplies a
// root type.
MessageHandler& MessageHandler::Get()
{
    if (!s_MessageHandler.IsInitialized())
        s_MessageHandler.Initialize();
    return *s_MessageHandler;
}

void MessageHandler::Initialize(const TypeRecord* rootType)
{
    m_RootType = rootType;
    AssignMessageIDs();
    m_SupportedMessagesCount = m_SupportedMessagesCountForIDs;
}

// One table per type in the root's range, indexed by runtime type index. Without a root type the
// count is 0, no table is made, and the setters that call this return without storing anything.
// Tables are only added here, never removed.
void MessageHandler::EnsureClassTables()
{
    const size_t count = m_RootType ? m_RootType->descendantCount : 0;
    while (m_Classes.size() < count)
        m_Classes.push_back(SEDGE_NEW(ClassTable, kMemPermanent)());
}

void MessageHandler::SetClassMessageCallback(const TypeRecord* type, const MessageIdentifier& message,
    MessageCallback callback, const TypeRecord* parameterClass)
{
    EnsureClassTables();
    if (type == nullptr || type->runtimeTypeIndex >= m_Classes.size() || message.messageID < 0)
        return;
    ClassTable& table = *m_Classes[type->runtimeTypeIndex];
    // Tables grow just far enough for the highest ID stored: ID 5 in an empty table makes six
    // entries, five of them null. Readers must therefore check the size before indexing, and both
    // arrays must grow together.
    while (table.callbacks.size() <= size_t(message.messageID))
    {
        table.callbacks.push_back(nullptr);
        table.parameterTypes.push_back(nullptr);
    }
    table.callbacks[message.messageID] = callback;
    table.parameterTypes[message.messageID] = parameterClass;
}

// The dispatcher is not tied to one message: it serves whatever the class has no native callback
// for. Calling again replaces both functions.
void MessageHandler::SetScriptMessageCallbacks(const TypeRecord* type, MessageCallback dispatch,
    CanHandleMessageCallback canHandle)
{
    EnsureClassTables();
    if (type == nullptr || type->runtimeTypeIndex >= m_Classes.size())
        return;
    m_Classes[type->runtimeTypeIndex]->scriptDispatch = dispatch;
    m_Classes[type->runtimeTypeIndex]->scriptCanHandle = canHandle;
}

// Call this after the callbacks are registered: a callback set later lands in its class's table
// but reaches neither derived classes nor the bitsets until this runs again.
void MessageHandler::ResolveCallbacks()
{
    EnsureClassTables();
    size_t messageCount = 0;
    MessageIdentifier** messages = GetMessageIdentifiers(messageCount);

    // Inheritance: a class takes what its bases handle and it does not.
    for (size_t i = 0; i < m_Classes.size(); ++i)
    {
        ClassTable& table = *m_Classes[i];
        const TypeRecord* type = TypeOfRuntimeIndex(RuntimeTypeIndex(i));
        if (type == nullptr)
            continue;
        // Walks from the nearest base upwards and fills only empty slots, so the closest
        // definition wins. If a class has no handler, its parent has A and its grandparent has B,
        // it ends up with A.
        for (const TypeRecord* base = type->base; base != nullptr; base = base->base)
        {
            if (base->runtimeTypeIndex >= m_Classes.size())
                continue;
            const ClassTable& baseTable = *m_Classes[base->runtimeTypeIndex];
            for (size_t m = 0; m < baseTable.callbacks.size(); ++m)
            {
                if (baseTable.callbacks[m] == nullptr)
                    continue;
                while (table.callbacks.size() <= m)
                {
                    table.callbacks.push_back(nullptr);
                    table.parameterTypes.push_back(nullptr);
                }
                if (table.callbacks[m] == nullptr)
                {
                    table.callbacks[m] = baseTable.callbacks[m];
                    table.parameterTypes[m] = baseTable.parameterTypes[m];
                }
            }
            if (table.scriptDispatch == nullptr)
            {
                // Both script functions come from the same base, so the query always matches the
                // dispatcher it speaks for.
                table.scriptDispatch = baseTable.scriptDispatch;
                table.scriptCanHandle = baseTable.scriptCanHandle;
            }
        }
    }

    m_ClassCount = int(m_Classes.size());
    m_MessageCount = int(messageCount);
    // Fresh bitsets, so no bit from an earlier run survives.
    m_SupportedMessages = dynamic_bitset(size_t(m_ClassCount) * size_t(m_MessageCount), false, kMemPermanent);
    m_HandledByAnyClass = dynamic_bitset(size_t(m_MessageCount), false, kMemPermanent);
    m_MaySupportMessages = dynamic_bitset(size_t(m_ClassCount), false, kMemPermanent);

    for (int c = 0; c < m_ClassCount; ++c)
    {
        const ClassTable& table = *m_Classes[c];
        if (table.scriptDispatch != nullptr)
            m_MaySupportMessages.set(size_t(c));
        for (int m = 0; m < m_MessageCount; ++m)
        {
            const MessageIdentifier& message = *messages[m];
            const bool native = size_t(m) < table.callbacks.size() && table.callbacks[m] != nullptr;
            if (native && (message.options & MessageIdentifier::kUseNotificationManager))
                m_MaySupportMessages.set(size_t(c));
            bool handles = native
                || (table.scriptDispatch != nullptr && (message.options & MessageIdentifier::kSendToScripts));
            // A mismatched parameter type clears the class's bit for this message even if a script
            // dispatcher could have taken it. The callback itself stays in the table.
            if (native && table.parameterTypes[m] != message.parameterClass)
            {
                char buffer[4096];
                std::snprintf(buffer, sizeof(buffer),
                    "The message: %s in the class with type index: %d uses a parameter type that is different from the message's parameter type: %s != %s.",
                    message.messageName, c, TypeName(table.parameterTypes[m]), TypeName(message.parameterClass));
                ErrorString(buffer);
                handles = false;
            }
            if (handles)
            {
                // One row of classes per message: with 10 classes, class 3 and message 2 use bit 3
                // + 10 * 2 = 23. Code reading this bitset must use the same formula.
                m_SupportedMessages.set(size_t(c) + size_t(m_ClassCount) * size_t(m));
                m_HandledByAnyClass.set(size_t(m));
            }
        }
    }
}

// Frees the tables this handler owns and drops the root type, so registrations are ignored until
// Initialize is called again. Running it twice is harmless, which the destructor relies on after
// an explicit call.
void MessageHandler::Cleanup()
{
    m_RootType = nullptr;
    m_SupportedMessages.clear();
    m_HandledByAnyClass.clear();
    m_MaySupportMessages.clear();
    for (ClassTable* table : m_Classes)
        SEDGE_DELETE(table, kMemPermanent);
    m_Classes.clear();
    m_ClassCount = 0;
    m_MessageCount = 0;
}

// Reads the table directly and does not consult the bitsets, so the caller decides beforehand
// whether the class takes the message.
void MessageHandler::HandleMessage(Object* receiver, RuntimeTypeIndex classIndex, int messageID, MessageData& data)
{
    if (classIndex >= m_Classes.size())
        return;
    const ClassTable& table = *m_Classes[classIndex];
    if (size_t(messageID) < table.callbacks.size() && table.callbacks[messageID] != nullptr)
        table.callbacks[messageID](receiver, messageID, data);
    else if (table.scriptDispatch != nullptr)
        table.scriptDispatch(receiver, messageID, data);
}

// A native callback answers for the whole class, while a script class is asked about this
// particular receiver. Without a query function the script side counts as not handling the
// message.
bool MessageHandler::WillHandleMessage(Object* receiver, RuntimeTypeIndex classIndex, const MessageIdentifier& message)
{
    if (classIndex >= m_Classes.size() || message.messageID < 0)
        return false;
    const ClassTable& table = *m_Classes[classIndex];
    if (size_t(message.messageID) < table.callbacks.size() && table.callbacks[message.messageID] != nullptr)
        return true;
    if (table.scriptDispatch == nullptr || !(message.options & MessageIdentifier::kSendToScripts)
        || table.scriptCanHandle == nullptr)
        return false;
    // The query has no real payload to pass, so the script side must decide from the receiver and
    // the message alone.
    MessageData empty;
    return table.scriptCanHandle(receiver, message.messageID, empty, message);
}

const MessageIdentifier* MessageHandler::GetMessageForID(int messageID) const
{
    size_t count = 0;
    MessageIdentifier** messages = GetMessageIdentifiers(count);
    return messageID >= 0 && size_t(messageID) < count ? messages[messageID] : nullptr;
}

// The object must not be null, as its type index is read straight away. A message its class does
// not handle is dropped silently.
void SendMessageToObject(Object* object, const MessageIdentifier& message, MessageData& data)
{
    MessageHandler& handler = MessageHandler::Get();
    const RuntimeTypeIndex index = object->GetTypeIndex();
    if (handler.HasMessageCallback(index, message))
        handler.HandleMessage(object, index, message.messageID, data);
}
