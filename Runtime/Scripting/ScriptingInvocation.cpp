/*
 * Collects arguments for a script method, calls it and brings back its result or exception. The
 * adders fill parallel arrays of slots, parameter pointers and kinds, and the runtime receives the
 * pointer array. Constructors either take a method or look one up, and a failed lookup leaves it
 * null, which makes the invoking methods do nothing. Target and arguments must be set before
 * invoking. An exception goes into the caller's slot and, unless SetLogException turned that off,
 * is also logged through LogManagedException.
 */
#include "Runtime/Scripting/ScriptingInvocation.h"

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"

// --- argument block

bool InvocationArguments::Reserve()
{
    // The block has twelve places; a thirteenth argument is refused.
    if (m_Count < kMaxArguments)
        return true;
    // The refused argument is dropped and the count stays at twelve, so a later Invoke would still
    // run with the first twelve.
    ErrorString("Too many arguments for a script invocation");
    return false;
}

void InvocationArguments::AddSlot(Kind kind, const Slot& slot)
{
    if (!Reserve())
        return;
    m_Slots[m_Count] = slot;
    // The parameter points into this object's own slot array, so it holds only while the block
    // stays at its address. CopyFrom rebuilds these pointers for that reason.
    m_Parameters[m_Count] = &m_Slots[m_Count];
    m_Kinds[m_Count] = kind;
    ++m_Count;
}

void InvocationArguments::AddPointer(Kind kind, void* pointer)
{
    if (!Reserve())
        return;
    m_Slots[m_Count].u64 = 0;
    // The pointer itself is the parameter here, unlike in AddSlot, where the parameter is the
    // address of a stored value.
    m_Parameters[m_Count] = pointer;
    m_Kinds[m_Count] = kind;
    ++m_Count;
}

void InvocationArguments::AddBoolean(bool value)
{
    Slot s;
    // Narrow values clear the whole slot first, so the bytes beyond them are zero and not
    // leftovers; the 64-bit adders overwrite all eight bytes.
    s.u64 = 0;
    s.b = value ? 1 : 0;
    AddSlot(kBoolean, s);
}
void InvocationArguments::AddInt32(int32_t value)
{
    Slot s;
    s.u64 = 0;
    s.i32 = value;
    AddSlot(kInt32, s);
}
void InvocationArguments::AddFloat(float value)
{
    Slot s;
    s.u64 = 0;
    s.f = value;
    AddSlot(kFloat, s);
}
void InvocationArguments::AddDouble(double value)
{
    Slot s;
    s.d = value;
    AddSlot(kDouble, s);
}
void InvocationArguments::AddEnum(int32_t value)
{
    Slot s;
    s.u64 = 0;
    s.i32 = value;
    AddSlot(kEnum, s);
}
void InvocationArguments::AddInt64(int64_t value)
{
    Slot s;
    s.i64 = value;
    AddSlot(kInt64, s);
}
void InvocationArguments::AddIntPtr(void* value)
{
    Slot s;
    s.u64 = 0;
    s.p = value;
    AddSlot(kIntPtr, s);
}
void InvocationArguments::AddUInt64(uint64_t value)
{
    Slot s;
    s.u64 = value;
    AddSlot(kUInt64, s);
}
void InvocationArguments::AddCString(const char* utf8) { AddPointer(kString, NewManagedStringFromUtf8(utf8)); }
void InvocationArguments::AddString(System::String* string) { AddPointer(kString, string); }
void InvocationArguments::AddObject(ScriptingObjectPtr object) { AddPointer(kObject, object); }
void InvocationArguments::AddStructPointer(void* value) { AddPointer(kStructPointer, value); }
void InvocationArguments::AddArray(System::Array* array) { AddPointer(kArray, array); }
void InvocationArguments::AddOutReference(ScriptingObjectPtr* variable) { AddPointer(kOutReference, variable); }

void InvocationArguments::CopyFrom(const InvocationArguments& other)
{
    m_Count = 0;
    for (int i = 0; i < other.m_Count; ++i)
    {
        const Kind kind = Kind(other.m_Kinds[i]);
        switch (kind)
        {
            case kBoolean:
                AddBoolean(other.m_Slots[i].b == 1);
                break;
            case kInt32:
            case kFloat:
            case kDouble:
            case kEnum:
            case kInt64:
            case kIntPtr:
            case kUInt64:
                // Adding the slot again copies the value and points the parameter at this block;
                // copying the pointer would refer into the other block.
                AddSlot(kind, other.m_Slots[i]);
                break;
            default:
                // References and caller-owned pointers are shared, not copied.
                AddPointer(kind, other.m_Parameters[i]);
                break;
        }
    }
}

// --- invocation

void ScriptingInvocation::Init()
{
    m_Count = 0;
    m_Method = nullptr;
    m_Target = nullptr;
    m_ValueTypeTarget = nullptr;
    m_ContextInstanceID = 0;
    // Logging is the default, so code that reports failures itself has to turn it off.
    m_LogException = true;
    m_SecondFlag = true;
}

ScriptingInvocation::ScriptingInvocation(const sr::Method* method)
{
    Init();
    m_Method = method;
}

ScriptingInvocation::ScriptingInvocation(ScriptingObjectPtr target, const sr::Method* method)
{
    Init();
    m_Target = target;
    m_Method = method;
}

ScriptingInvocation::ScriptingInvocation(ScriptingObjectPtr target, const char* methodName)
{
    Init();
    m_Target = target;
    // Guards the class lookup. With a null target the method stays null from Init, and invoking
    // does nothing.
    if (target != nullptr)
        m_Method = FindManagedMethod(ManagedObjectClass(target), methodName, -1);
}

ScriptingInvocation::ScriptingInvocation(ScriptingObjectPtr target, const char* methodName, int argumentCount)
{
    Init();
    m_Target = target;
    if (target != nullptr)
        m_Method = FindManagedMethod(ManagedObjectClass(target), methodName, argumentCount);
}

ScriptingInvocation::ScriptingInvocation(const sr::Class* klass, const char* methodName)
{
    Init();
    m_Method = FindManagedMethod(klass, methodName, -1);
}

ScriptingInvocation::ScriptingInvocation(const char* assemblyFile, const char* nameSpace, const char* className,
    const char* methodName)
{
    Init();
    m_Method = FindManagedClassMethodInAssembly(assemblyFile, nameSpace, className, methodName);
}

void ScriptingInvocation::TrimArgumentsToMethod()
{
    // Only drops surplus trailing arguments: three arguments for a two-parameter method become
    // two, while one argument stays one and fails Check.
    if (m_Method != nullptr && m_Method->ParameterCount() < m_Count)
        m_Count = m_Method->ParameterCount();
}

bool ScriptingInvocation::Check() const
{
    if (m_Method == nullptr)
    {
        DebugStringToFile("Failed to call function because it was null", "Runtime/Scripting/ScriptingInvocation", -1, kError);
        return false;
    }
    // The count must match exactly. A mismatch is not logged, unlike a null method.
    return m_Method->ParameterCount() == m_Count;
}

ScriptingObjectPtr ScriptingInvocation::Invoke(System::Exception** exception, int convertArguments)
{
    *exception = nullptr;
    if (m_Method == nullptr)
        return nullptr;
    // An object target wins over a value-type target. Only the object form looks up the override
    // in the target's actual class.
    void* target = m_Target != nullptr ? static_cast<void*>(m_Target) : m_ValueTypeTarget;
    const sr::Method* method = m_Target != nullptr ? ManagedVirtualMethodOf(m_Target, m_Method) : m_Method;
    void* boxed[kMaxArguments];
    void** parameters = m_Parameters;
    if (convertArguments & 1)
    {
        // The conversion form takes every argument as an object.
        for (int i = 0; i < m_Count; ++i)
        {
            switch (Kind(m_Kinds[i]))
            {
                case kBoolean: boxed[i] = sr::Box(m_Slots[i].b != 0); break;
                case kInt32:
                case kEnum: boxed[i] = sr::Box(m_Slots[i].i32); break;
                case kFloat: boxed[i] = sr::Box(m_Slots[i].f); break;
                case kDouble: boxed[i] = sr::Box(m_Slots[i].d); break;
                case kInt64: boxed[i] = sr::Box(m_Slots[i].i64); break;
                case kUInt64: boxed[i] = sr::Box(m_Slots[i].u64); break;
                // Strings, objects and arrays are references already and need no boxing.
                default: boxed[i] = m_Parameters[i]; break;
            }
        }
        parameters = boxed;
    }
    ScriptingObjectPtr result = InvokeManagedMethod(method, target, parameters, m_Count, exception, convertArguments);
    if (*exception == nullptr)
        return result;
    // The exception is both logged and left in the caller's slot, so a caller that reports it as
    // well would report it twice.
    if (m_LogException)
        LogManagedException(*exception, m_ContextInstanceID, nullptr, true);
    return nullptr;
}

ScriptingObjectPtr ScriptingInvocation::Invoke()
{
    System::Exception* exception = nullptr;
    return Invoke(&exception);
}

const sr::Method* ScriptingInvocation::ResolvedMethod() const
{
    return m_Target != nullptr ? ManagedVirtualMethodOf(m_Target, m_Method) : m_Method;
}

// Tells whether the method returns exactly the expected plain value type, so that the result can
// be written into native memory without a box. By-reference returns, reference types and
// enumerations are turned down. For a one-byte bool the class must have an instanceSize of 17 and
// the matching type code.
bool ScriptingInvocation::ReturnsValue(const sr::Method* method, size_t size, sr::TypeCode code) const
{
    if (method == nullptr || method->returnType.byRef)
        return false;
    const sr::Class* klass = method->returnType.GetClass();
    if (klass == nullptr || !klass->valueType || klass->isEnum || size_t(klass->instanceSize) != size + 16)
        return false;
    return klass->typeCode == code;
}

bool ScriptingInvocation::InvokeUnboxed(void* result, size_t size, sr::TypeCode code, System::Exception** exception)
{
    *exception = nullptr;
    if (m_Method == nullptr)
        return false;
    const sr::Method* method = ResolvedMethod();
    // A false return without an exception means the method was missing or its return type did not
    // fit; a throw fills the slot.
    if (!ReturnsValue(method, size, code))
        return false;
    void* target = m_Target != nullptr ? static_cast<void*>(m_Target) : m_ValueTypeTarget;
    // The value goes straight into the caller's buffer, which must have room for size bytes.
    if (sr::InvokeValue(method, target, m_Parameters, result, exception))
        return true;
    if (m_LogException && *exception != nullptr)
        LogManagedException(*exception, m_ContextInstanceID, nullptr, true);
    return false;
}

bool ScriptingInvocation::InvokeReturningBool(System::Exception** exception)
{
    bool value = false;
    // Checked up front because InvokeUnboxed would answer a differing return type with false
    // without calling the method. Such methods take the boxed path below.
    if (m_Method != nullptr && ReturnsValue(ResolvedMethod(), sizeof(bool), sr::TypeCode::Boolean))
        return InvokeUnboxed(&value, sizeof(value), sr::TypeCode::Boolean, exception) && value;
    ScriptingObjectPtr result = Invoke(exception);
    // A throw, a missing method and a null result all read as false; only the exception slot tells
    // a throw apart.
    return *exception == nullptr && result != nullptr && *static_cast<const uint8_t*>(UnboxManagedValue(result)) != 0;
}

System::String* ScriptingInvocation::InvokeReturningString(System::Exception** exception)
{
    return static_cast<System::String*>(Invoke(exception));
}

ScriptingObjectPtr ScriptingInvocation::InvokeChecked(System::Exception** exception)
{
    // Stands in for a null slot, since Invoke writes through the pointer unconditionally.
    System::Exception* inner = nullptr;
    if (exception == nullptr)
        exception = &inner;
    *exception = nullptr;
    if (!Check())
        return nullptr;
    return Invoke(exception);
}
