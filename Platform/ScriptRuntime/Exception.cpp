/*
 * Builds the text of script exceptions and carries the exception objects through C++ throw and
 * catch. The Raise helpers end in Raise(Exception*), which throws a ScriptException holding the
 * object in an uncollectable slot. Message text is worked out on demand, so ToString and
 * ExceptionMessage both go through the virtual get_Message.
 */
#include "Platform/ScriptRuntime/Exception.h"

#include "Platform/ScriptRuntime/GCPrivate.h"
#include "Platform/ScriptRuntime/Metadata.h"
#include "Platform/ScriptRuntime/Runtime.h"

namespace System
{
String* Exception::get_Message()
{
    if (_message != nullptr)
        return _message;
    return sr::Str(("Exception of type '" + m_Class->FullName() + "' was thrown.").c_str());
}

String* Exception::ToString()
{
    std::string text = m_Class->FullName();
    std::string message = sr::ToUtf8(get_Message());
    if (!message.empty())
        text += ": " + message;
    // The inner text comes from the inner exception's own ToString, so a chain nests: "A: x --->
    // B: y".
    if (_innerException != nullptr)
        text += " ---> " + sr::ToUtf8(_innerException->ToString());
    return sr::Str(text.c_str());
}

String* ArgumentException::get_Message()
{
    String* message = Exception::get_Message();
    // With the message "Value cannot be null." and the name "path", the result gains a second
    // line, "Parameter name: path". A null or empty name leaves the message unchanged.
    if (_paramName == nullptr || _paramName->m_Length == 0)
        return message;
    return sr::Str((sr::ToUtf8(message) + "\nParameter name: " + sr::ToUtf8(_paramName)).c_str());
}

ArgumentNullException::ArgumentNullException(String* paramName, String* message)
    : ArgumentException(message != nullptr ? message : sr::Str("Value cannot be null."), paramName)
{
}

ArgumentOutOfRangeException::ArgumentOutOfRangeException(String* paramName, String* message)
    : ArgumentException(message != nullptr ? message : sr::Str("Specified argument was out of the range of valid values."), paramName)
{
}
}

namespace sr
{
namespace detail
{
// Runtime.cpp: fills an exception's stack trace from the script frames running now.
void AttachStackTrace(System::Exception* exception);
}

ScriptException::ScriptException(System::Exception* exception)
    : m_Slot(static_cast<System::Exception**>(GC_MALLOC_UNCOLLECTABLE(sizeof(void*))))
{
    *m_Slot = exception;
    detail::AttachStackTrace(exception);
}

// Each copy needs a slot of its own, because each destructor frees its slot; a shared one would be
// freed twice.
ScriptException::ScriptException(const ScriptException& other)
    : ScriptException(other.Object())
{
}

ScriptException::~ScriptException()
{
    GC_FREE(m_Slot);
}

void Raise(System::Exception* exception)
{
    if (exception == nullptr)
        RaiseNullReference(); // raising null is itself a null reference
    throw ScriptException(exception);
}

void RaiseNullReference()
{
    Raise<System::NullReferenceException>("Object reference not set to an instance of an object.");
}

void RaiseIndexOutOfRange()
{
    Raise<System::IndexOutOfRangeException>("Index was outside the bounds of the array.");
}

System::Exception* NewException(const char* imageName, const char* nameSpace, const char* name, const char* message)
{
    Class* klass = FindClass(FindImage(imageName), nameSpace, name);
    // The subclass check is what makes the static_cast below valid.
    if (klass == nullptr || !IsSubclassOf(klass, ClassOf<System::Exception>()))
        return nullptr;
    auto* exception = static_cast<System::Exception*>(NewObject(klass));
    // The message goes straight into the field; when it is null, get_Message falls back to the
    // text naming the type.
    if (exception != nullptr && message != nullptr)
        exception->_message = Str(message);
    return exception;
}

System::Exception* NewArgumentNullException(const char* paramName)
{
    return New<System::ArgumentNullException>(Str(paramName));
}

std::string ExceptionMessage(System::Exception* exception)
{
    return exception == nullptr ? std::string() : ToUtf8(exception->get_Message());
}
}
