#pragma once
// What every executor receives besides its command, and the runner of a command
// list. The runtime's layout as the executors address it: field offsets count
// the 16-byte object header, array elements start 32 bytes into the array.
#include <cstdint>

#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SerializationCommands.h"
#include "Runtime/Core/ScriptingTypes.h"

namespace System
{
struct Array;
}

enum : int32_t
{
    kScriptObjectHeaderSize = 16,
    kScriptArrayHeaderSize = 32,
};

// The array an array executor fills or reads: the array and its element count
// (a list's size, or the array's length); count -1 while no array is known.
struct ScriptingListSlot
{
    System::Array* array = nullptr;
    int32_t count = -1;
};

// The commands of one run; executors of nested objects move `next` past theirs.
struct SerializationCommandCursor
{
    const SerializationCommand* next = nullptr;
    const SerializationCommand* end = nullptr;
    int32_t left = 0;
    int32_t total = 0;

    SerializationCommandCursor() = default;
    SerializationCommandCursor(const SerializationCommand* first, int32_t count)
        : next(first), end(first + count), left(count), total(count) {}
    // The next n commands as a run of their own; this cursor moves past them.
    SerializationCommandCursor TakeRun(int32_t n)
    {
        const int32_t available = int32_t(end - next);
        if (n > available)
            n = available;
        if (n < 0)
            n = 0;
        SerializationCommandCursor run(next, n);
        next += n;
        left = int32_t(end - next);
        return run;
    }
};

struct ScriptingTransferContext
{
    // 1: base is the object the value is; 0: the value lies unboxed inside base
    // (a struct field, or an array element) at dataOffset.
    uint8_t isObject = 1;
    ScriptingObjectPtr base = nullptr;
    ScriptingClassPtr valueClass = nullptr;
    int32_t dataOffset = -1;
    SerializationCommandCursor* runner = nullptr;
    void* visitor = nullptr;
    ScriptingListSlot* listSlot = nullptr;

    template<class V>
    V& Visitor() const { return *static_cast<V*>(visitor); }
};

inline ScriptingTransferContext MakeObjectContext(ScriptingObjectPtr object, ScriptingClassPtr klass)
{
    ScriptingTransferContext context;
    context.isObject = 1;
    context.base = object;
    context.valueClass = klass;
    context.dataOffset = -1;
    return context;
}

// Where a field's value lies; null when the context has no object.
inline uint8_t* ScriptFieldAddress(const SerializationCommand& command, const ScriptingTransferContext& context)
{
    if (context.base == nullptr)
        return nullptr;
    uint8_t* base = reinterpret_cast<uint8_t*>(context.base);
    return context.isObject ? base + command.fieldOffset : base + context.dataOffset + command.fieldOffset - kScriptObjectHeaderSize;
}

// Where the value the context describes starts (the object's fields, or the unboxed value).
inline uint8_t* ScriptValueAddress(const ScriptingTransferContext& context)
{
    if (context.base == nullptr)
        return nullptr;
    uint8_t* base = reinterpret_cast<uint8_t*>(context.base);
    return context.isObject ? base + kScriptObjectHeaderSize : base + context.dataOffset;
}

// Runs the commands from the cursor to its end with a copy of the context.
template<class Visitor>
void RunSerializationCommands(SerializationCommandCursor& cursor, Visitor& visitor, const ScriptingTransferContext& context)
{
    ScriptingTransferContext run = context;
    run.runner = &cursor;
    run.visitor = &visitor;
    run.listSlot = nullptr;
    while (cursor.next != cursor.end)
    {
        const SerializationCommand& command = *cursor.next;
        ++cursor.next;
        cursor.left = int32_t(cursor.end - cursor.next);
        command.executor(command, run);
    }
}

template<class Visitor>
void RunSerializationCommands(const SerializationCommandList& list, Visitor& visitor, const ScriptingTransferContext& context)
{
    SerializationCommandCursor cursor(list.commands.data(), int32_t(list.commands.size()));
    RunSerializationCommands(cursor, visitor, context);
}
