#pragma once
// Script-class tables: per engine module, one record of class and method handles
// that the module's native code reads, looked up by name when the table is
// created and created again after every load of the script assemblies.
//
// A module lists its slots once, as an X-macro of CLASS(field, Required|Optional,
// namespace, class) and METHOD(field, Required|Optional, namespace, class, method)
// rows (Bindings/ScriptingClasses/<Module>ScriptingClasses.h). From that list:
//
//   SEDGE_DECLARE_SCRIPTING_CLASSES(Audio, SEDGE_AUDIO_SCRIPTING_CLASSES)
//     struct AudioScriptingClasses { ScriptingClassPtr AudioClipPlayable; ...
//                                    ScriptingMethodPtr AudioClip_InvokePCMReaderCallback_Internal; ... };
//     const AudioScriptingClasses* GetAudioScriptingClasses();     // created on first use
//     void CreateAudioScriptingClasses(); void DestroyAudioScriptingClasses();
//   SEDGE_DEFINE_SCRIPTING_CLASSES(Audio, SEDGE_AUDIO_SCRIPTING_CLASSES, "SedgeEngine.AudioModule.dll")
//
// A missing required class logs "Unable to find type [%s]%s.%s", a missing
// required method "Unable to find method %s in [%s]%s.%s"; optional entries
// stay null silently. Readers accept null slots. A table is published only
// once all its slots are filled: a reader on another thread sees no table or a
// full one.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "Runtime/Core/ScriptingTypes.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace System
{
struct Array;
struct Exception;
}

enum ScriptingClassesEntryKind : uint8_t
{
    kScriptingRequiredClass,
    kScriptingOptionalClass,
    kScriptingRequiredMethod,
    kScriptingOptionalMethod,
};

struct ScriptingClassesEntry
{
    ScriptingClassesEntryKind kind;
    const char* nameSpace;
    const char* className; // "Outer/Inner" for a nested class
    const char* methodName; // null for a class entry
};

struct ScriptingClassesTableDescription
{
    const char* assemblyFile;
    const char* sourceFile; // tags the table's allocation
    const ScriptingClassesEntry* entries;
    size_t count;
};

// A new table of `count` slots (memory label ScriptManager), every slot looked
// up in order; a failed lookup leaves null and the fill goes on.
void** CreateScriptingClassesTable(const ScriptingClassesTableDescription& description);
void DestroyScriptingClassesTable(void** table);
// The lookup of one entry, with the messages of required entries.
void* LookUpScriptingClassesEntry(const char* assemblyFile, const ScriptingClassesEntry& entry);

// The callbacks that free and recreate every table created so far around each
// load of the script assemblies. A pair already registered is not added again.
typedef void (*ScriptingClassesCallback)();
void RegisterScriptingClassesCallbacks(ScriptingClassesCallback create, ScriptingClassesCallback destroy);
void InvokeScriptingClassesCreateCallbacks();
void InvokeScriptingClassesDestroyCallbacks();
// How many tables have registered their callbacks so far.
uint32_t CountScriptingClassesCallbacks();

// One module's table pointer and its life: Get creates on first use and
// registers Create and Destroy with the reload callbacks.
template<class Table, const ScriptingClassesTableDescription& Description>
struct ScriptingClassesModule
{
    static inline std::atomic<Table*> s_Table{nullptr};

    static void Create()
    {
        Table* table = reinterpret_cast<Table*>(CreateScriptingClassesTable(Description));
        Table* expected = nullptr;
        // A racing creator lost: its fill is dropped, the published one stays.
        if (!s_Table.compare_exchange_strong(expected, table, std::memory_order_acq_rel))
            DestroyScriptingClassesTable(reinterpret_cast<void**>(table));
    }
    static void Destroy()
    {
        if (Table* table = s_Table.exchange(nullptr, std::memory_order_acq_rel))
            DestroyScriptingClassesTable(reinterpret_cast<void**>(table));
    }
    static const Table* Get()
    {
        if (const Table* table = s_Table.load(std::memory_order_acquire))
            return table;
        Create();
        RegisterScriptingClassesCallbacks(&Create, &Destroy);
        return s_Table.load(std::memory_order_acquire);
    }
    // The table if it exists, without creating it.
    static const Table* Peek() { return s_Table.load(std::memory_order_acquire); }
};

namespace scripting_classes_detail
{
template<ScriptingClassesEntryKind>
struct Slot;
template<>
struct Slot<kScriptingRequiredClass> { typedef ScriptingClassPtr type; };
template<>
struct Slot<kScriptingOptionalClass> { typedef ScriptingClassPtr type; };
template<>
struct Slot<kScriptingRequiredMethod> { typedef ScriptingMethodPtr type; };
template<>
struct Slot<kScriptingOptionalMethod> { typedef ScriptingMethodPtr type; };
}

#define SEDGE_SCRIPTING_CLASSES_CLASS_FIELD(field, kind, ns, klass) \
    scripting_classes_detail::Slot<kScripting##kind##Class>::type field;
#define SEDGE_SCRIPTING_CLASSES_METHOD_FIELD(field, kind, ns, klass, method) \
    scripting_classes_detail::Slot<kScripting##kind##Method>::type field;
#define SEDGE_SCRIPTING_CLASSES_CLASS_ENTRY(field, kind, ns, klass) {kScripting##kind##Class, ns, klass, nullptr},
#define SEDGE_SCRIPTING_CLASSES_METHOD_ENTRY(field, kind, ns, klass, method) {kScripting##kind##Method, ns, klass, method},

#define SEDGE_DECLARE_SCRIPTING_CLASSES(Module, LIST)                                             \
    struct Module##ScriptingClasses                                                               \
    {                                                                                             \
        LIST(SEDGE_SCRIPTING_CLASSES_CLASS_FIELD, SEDGE_SCRIPTING_CLASSES_METHOD_FIELD)            \
    };                                                                                            \
    const Module##ScriptingClasses* Get##Module##ScriptingClasses();                              \
    const Module##ScriptingClasses* Peek##Module##ScriptingClasses();                             \
    void Create##Module##ScriptingClasses();                                                      \
    void Destroy##Module##ScriptingClasses();                                                     \
    const ScriptingClassesTableDescription& Get##Module##ScriptingClassesDescription();

#define SEDGE_DEFINE_SCRIPTING_CLASSES(Module, LIST, assembly)                                     \
    namespace                                                                                     \
    {                                                                                             \
    const ScriptingClassesEntry k##Module##ScriptingClassesEntries[] = {                          \
        LIST(SEDGE_SCRIPTING_CLASSES_CLASS_ENTRY, SEDGE_SCRIPTING_CLASSES_METHOD_ENTRY)};          \
    static_assert(sizeof(Module##ScriptingClasses) ==                                             \
                  sizeof(void*) * (sizeof(k##Module##ScriptingClassesEntries) / sizeof(ScriptingClassesEntry)), \
        "one pointer-sized slot per entry");                                                      \
    constexpr ScriptingClassesTableDescription k##Module##ScriptingClassesDescription = {         \
        assembly, "./artifacts/iOS/codegenerator/" #Module "ScriptingClasses",                    \
        k##Module##ScriptingClassesEntries,                                                       \
        sizeof(k##Module##ScriptingClassesEntries) / sizeof(ScriptingClassesEntry)};              \
    typedef ScriptingClassesModule<Module##ScriptingClasses, k##Module##ScriptingClassesDescription> \
        Module##ScriptingClassesModule;                                                           \
    }                                                                                             \
    const Module##ScriptingClasses* Get##Module##ScriptingClasses() { return Module##ScriptingClassesModule::Get(); } \
    const Module##ScriptingClasses* Peek##Module##ScriptingClasses() { return Module##ScriptingClassesModule::Peek(); } \
    void Create##Module##ScriptingClasses() { Module##ScriptingClassesModule::Create(); }        \
    void Destroy##Module##ScriptingClasses() { Module##ScriptingClassesModule::Destroy(); }      \
    const ScriptingClassesTableDescription& Get##Module##ScriptingClassesDescription()            \
    {                                                                                             \
        return k##Module##ScriptingClassesDescription;                                            \
    }

// ---------------------------------------------------------------------------
// Invokers: a table method called as a script invocation. The arguments are
// appended in order by their C++ type; with an exception slot the exception is
// returned there and not logged, without one it is logged by the invocation.
// A null method (missing from the loaded assembly) calls nothing.

// A 32-bit enumeration value, and a structure passed by reference.
struct ScriptingEnumArgument
{
    int32_t value;
};
struct ScriptingStructArgument
{
    void* address;
};

namespace scripting_classes_detail
{
void Add(ScriptingInvocation& invocation, bool value);
void Add(ScriptingInvocation& invocation, int32_t value);
void Add(ScriptingInvocation& invocation, float value);
void Add(ScriptingInvocation& invocation, double value);
void Add(ScriptingInvocation& invocation, int64_t value);
void Add(ScriptingInvocation& invocation, ScriptingEnumArgument value);
void Add(ScriptingInvocation& invocation, ScriptingStructArgument value);
void Add(ScriptingInvocation& invocation, ScriptingObjectPtr value);
void Add(ScriptingInvocation& invocation, System::Array* value);
void Add(ScriptingInvocation& invocation, const char* value); // UTF-8, as a script string
void Add(ScriptingInvocation& invocation, void* value);       // a native pointer by value

// Invokes with the caller's exception slot (not logged) or a local one (logged).
ScriptingObjectPtr Invoke(ScriptingInvocation& invocation, System::Exception** exception);
// The first byte or 32-bit value of a boxed result; false or 0 for none.
bool ResultAsBool(ScriptingObjectPtr result);
int32_t ResultAsInt32(ScriptingObjectPtr result);
}

template<class R, class... A>
R InvokeScriptingClassesMethod(ScriptingMethodPtr method, ScriptingObjectPtr target, System::Exception** exception,
    A... args)
{
    if (exception != nullptr)
        *exception = nullptr;
    if (method == nullptr)
        return R();
    ScriptingInvocation invocation(target, method);
    (scripting_classes_detail::Add(invocation, args), ...);
    ScriptingObjectPtr result = scripting_classes_detail::Invoke(invocation, exception);
    if constexpr (std::is_same_v<R, void>)
        return;
    else if constexpr (std::is_same_v<R, bool>)
        return scripting_classes_detail::ResultAsBool(result);
    else if constexpr (std::is_same_v<R, int32_t>)
        return scripting_classes_detail::ResultAsInt32(result);
    else
        return result;
}

// A call whose one argument is a bool passed by reference: returns the value
// the method left in it and writes it back to *value (unchanged when the
// method is missing).
bool InvokeScriptingClassesMethodWithBoolReference(ScriptingMethodPtr method, ScriptingObjectPtr target, bool* value,
    System::Exception** exception);
