#pragma once
// Script exceptions: script objects of the class library's exception classes.
// Raising one throws sr::ScriptException carrying the object; script code
// catches it with try/catch, native callers get it back from sr::Invoke.
#include "Platform/ScriptRuntime/Object.h"

namespace System
{
struct Exception : Object
{
    String* _message;
    Exception* _innerException;
    String* _stackTraceString;
    int32_t _HResult;

    Exception() {}
    explicit Exception(String* message, Exception* inner = nullptr)
    {
        _message = message;
        _innerException = inner;
    }
    virtual String* get_Message();
    Exception* get_InnerException() { return _innerException; }
    String* get_StackTrace() { return _stackTraceString; }
    String* ToString() override;
};

#define SR_EXCEPTION_CLASS(NAME, BASE)                                                         \
    struct NAME : BASE                                                                         \
    {                                                                                          \
        NAME() {}                                                                              \
        explicit NAME(String* message, Exception* inner = nullptr) : BASE(message, inner) {} \
    }

SR_EXCEPTION_CLASS(SystemException, Exception);
SR_EXCEPTION_CLASS(NullReferenceException, SystemException);
SR_EXCEPTION_CLASS(IndexOutOfRangeException, SystemException);
SR_EXCEPTION_CLASS(InvalidCastException, SystemException);
SR_EXCEPTION_CLASS(InvalidOperationException, SystemException);
SR_EXCEPTION_CLASS(NotSupportedException, SystemException);
SR_EXCEPTION_CLASS(NotImplementedException, SystemException);
SR_EXCEPTION_CLASS(ArrayTypeMismatchException, SystemException);
SR_EXCEPTION_CLASS(FormatException, SystemException);
SR_EXCEPTION_CLASS(ArithmeticException, SystemException);
SR_EXCEPTION_CLASS(OverflowException, ArithmeticException);
SR_EXCEPTION_CLASS(DivideByZeroException, ArithmeticException);
SR_EXCEPTION_CLASS(OutOfMemoryException, SystemException);
SR_EXCEPTION_CLASS(MemberAccessException, SystemException);
SR_EXCEPTION_CLASS(MissingMemberException, MemberAccessException);
SR_EXCEPTION_CLASS(MissingMethodException, MissingMemberException);
SR_EXCEPTION_CLASS(ObjectDisposedException, InvalidOperationException);

struct ArgumentException : SystemException
{
    String* _paramName;

    ArgumentException() {}
    explicit ArgumentException(String* message, String* paramName = nullptr)
        : SystemException(message)
    {
        _paramName = paramName;
    }
    String* get_ParamName() { return _paramName; }
    String* get_Message() override;
};

struct ArgumentNullException : ArgumentException
{
    ArgumentNullException() {}
    // Like the class library: the single argument is the parameter name.
    explicit ArgumentNullException(String* paramName, String* message = nullptr);
};

struct ArgumentOutOfRangeException : ArgumentException
{
    ArgumentOutOfRangeException() {}
    explicit ArgumentOutOfRangeException(String* paramName, String* message = nullptr);
};

namespace IO
{
SR_EXCEPTION_CLASS(IOException, SystemException);
}
namespace Collections::Generic
{
SR_EXCEPTION_CLASS(KeyNotFoundException, SystemException);
}
#undef SR_EXCEPTION_CLASS
}

namespace sr
{
// The C++ exception that carries a script exception. The object stays
// reachable while the exception is in flight (its slot is a collector root).
class ScriptException
{
public:
    explicit ScriptException(System::Exception* exception);
    ScriptException(const ScriptException& other);
    ScriptException& operator=(const ScriptException&) = delete;
    ~ScriptException();

    System::Exception* Object() const { return *m_Slot; }
    template<class T>
    bool Is() const
    {
        return sr::Is<T>(reinterpret_cast<System::Object*>(Object()));
    }
    template<class T>
    T* As() const
    {
        return sr::As<T>(reinterpret_cast<System::Object*>(Object()));
    }

private:
    System::Exception** m_Slot;
};

// Never returns: unwinds to the nearest script handler or invocation.
[[noreturn]] void Raise(System::Exception* exception);

// sr::Raise<System::ArgumentException>("message") and the like: the UTF-8
// texts become script strings passed to the exception's constructor.
template<class E, class... Texts>
[[noreturn]] void Raise(const char* text, Texts... more)
{
    Raise(New<E>(Str(text), Str(more)...));
}
template<class E>
[[noreturn]] void Raise()
{
    Raise(New<E>());
}

// An exception of a class found by namespace and name in an image, with a message.
System::Exception* NewException(const char* imageName, const char* nameSpace, const char* name, const char* message);
System::Exception* NewArgumentNullException(const char* paramName);
std::string ExceptionMessage(System::Exception* exception); // UTF-8, "" for none
}
