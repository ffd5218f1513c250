#pragma once
// The one way native code calls a script method: a target, the method, up to
// twelve typed arguments kept inline, the result and the exception. A script
// exception never unwinds through native frames: it comes back through the out
// parameter and, unless the caller clears the log flag, is logged against the
// context object.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "Platform/ScriptRuntime/Metadata.h"
#include "Runtime/Scripting/ManagedObjectHandle.h"

namespace System
{
struct Exception;
struct String;
struct Array;
}
namespace sr
{
struct Class;
struct Method;
}

class InvocationArguments
{
public:
    enum { kMaxArguments = 12 };
    enum Kind : int32_t
    {
        kBoolean = 0,
        kInt32 = 1,
        kFloat = 2,
        kDouble = 3,
        kString = 4,
        kObject = 5,
        kStructPointer = 6,
        kArray = 7,
        kEnum = 8,
        kInt64 = 9,
        kIntPtr = 10,
        kUInt64 = 11,
        kOutReference = 12,
    };

    InvocationArguments() : m_Count(0) {}
    InvocationArguments(const InvocationArguments& other) : m_Count(0) { CopyFrom(other); }
    InvocationArguments& operator=(const InvocationArguments& other)
    {
        if (this != &other)
            CopyFrom(other);
        return *this;
    }

    void AddBoolean(bool value);
    void AddInt32(int32_t value);
    void AddFloat(float value);
    void AddDouble(double value);
    void AddCString(const char* utf8);
    void AddString(System::String* string);
    void AddString(const char* utf8) { AddCString(utf8); }
    void AddObject(ScriptingObjectPtr object);
    void AddStructPointer(void* value);
    void AddArray(System::Array* array);
    void AddEnum(int32_t value);
    void AddInt64(int64_t value);
    void AddIntPtr(void* value);
    void AddUInt64(uint64_t value);
    void AddOutReference(ScriptingObjectPtr* variable);

    bool ArgumentIsTrue(int index) const { return m_Slots[index].b == 1; }
    int GetCount() const { return m_Count; }
    Kind GetKind(int index) const { return Kind(m_Kinds[index]); }
    void** GetParameters() { return m_Parameters; }

protected:
    union Slot
    {
        uint8_t b;
        int32_t i32;
        float f;
        double d;
        int64_t i64;
        uint64_t u64;
        void* p;
    };

    bool Reserve();
    void AddSlot(Kind kind, const Slot& slot);
    void AddPointer(Kind kind, void* pointer);
    void CopyFrom(const InvocationArguments& other);

    Slot m_Slots[kMaxArguments];
    void* m_Parameters[kMaxArguments];
    int32_t m_Kinds[kMaxArguments];
    int32_t m_Count;
};

class ScriptingInvocation : public InvocationArguments
{
public:
    explicit ScriptingInvocation(const sr::Method* method);
    ScriptingInvocation(ScriptingObjectPtr target, const sr::Method* method);
    ScriptingInvocation(ScriptingObjectPtr target, const char* methodName);
    // As above; the method is the overload with `argumentCount` parameters.
    ScriptingInvocation(ScriptingObjectPtr target, const char* methodName, int argumentCount);
    ScriptingInvocation(const sr::Class* klass, const char* methodName);
    ScriptingInvocation(const char* assemblyFile, const char* nameSpace, const char* className, const char* methodName);

    const sr::Method* GetMethod() const { return m_Method; }
    void SetMethod(const sr::Method* method) { m_Method = method; }
    void SetTarget(ScriptingObjectPtr target) { m_Target = target; }
    void SetValueTypeTarget(void* value) { m_ValueTypeTarget = value; }
    void SetContextInstanceID(int32_t instanceID) { m_ContextInstanceID = instanceID; }
    void SetLogException(bool log) { m_LogException = log; }
    void SetLogException(bool log, int32_t contextInstanceID)
    {
        m_LogException = log;
        m_ContextInstanceID = contextInstanceID;
    }

    void TrimArgumentsToMethod();
    bool Check() const;

    // Bit 0 of `convertArguments`: pass the arguments boxed for conversion.
    ScriptingObjectPtr Invoke(System::Exception** exception, int convertArguments = 0);
    // The exception is logged (when the log flag is set) and dropped.
    ScriptingObjectPtr Invoke();
    // A Boolean result; without boxing when the method returns a Boolean.
    bool InvokeReturningBool(System::Exception** exception);
    // A result of a common value type (Boolean, Int32, Single, Double, the
    // vectors and other value types of the same layout) written into `result`
    // without boxing. False, and `result` unchanged, when the method does not
    // return exactly that kind and size of value or an exception came back.
    template<class T>
    bool InvokeReturningValue(T& result, System::Exception** exception)
    {
        static_assert(std::is_trivially_copyable_v<T>, "a value result is copied as bytes");
        return InvokeUnboxed(&result, sizeof(T), ResultCode<T>(), exception);
    }
    System::String* InvokeReturningString(System::Exception** exception);
    // Null when Check fails; a null `exception` uses an inner slot.
    ScriptingObjectPtr InvokeChecked(System::Exception** exception);

private:
    void Init();
    template<class T>
    static constexpr sr::TypeCode ResultCode()
    {
        if constexpr (std::is_same_v<T, bool>)
            return sr::TypeCode::Boolean;
        else if constexpr (std::is_same_v<T, int32_t>)
            return sr::TypeCode::I4;
        else if constexpr (std::is_same_v<T, uint32_t>)
            return sr::TypeCode::U4;
        else if constexpr (std::is_same_v<T, int64_t>)
            return sr::TypeCode::I8;
        else if constexpr (std::is_same_v<T, float>)
            return sr::TypeCode::R4;
        else if constexpr (std::is_same_v<T, double>)
            return sr::TypeCode::R8;
        else
        {
            static_assert(std::is_class_v<T>, "a value result of an unsupported primitive type");
            return sr::TypeCode::ValueType;
        }
    }
    // The method to call on the target (the override of a virtual method).
    const sr::Method* ResolvedMethod() const;
    // Whether the method returns a value of this kind and size.
    bool ReturnsValue(const sr::Method* method, size_t size, sr::TypeCode code) const;
    bool InvokeUnboxed(void* result, size_t size, sr::TypeCode code, System::Exception** exception);

    const sr::Method* m_Method;
    ScriptingObjectPtr m_Target;
    void* m_ValueTypeTarget;
    int32_t m_ContextInstanceID;
    bool m_LogException;
    bool m_SecondFlag;
};
