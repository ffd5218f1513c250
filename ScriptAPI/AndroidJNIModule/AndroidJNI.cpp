/*
 * Forwards JNI calls to the engine's internal functions in two layers: raw, and guarded so that a
 * Java exception becomes a script exception. Each raw method calls one slot, named by a signature
 * string. Guarded methods, apart from the reference deletions, run the raw call in a helper that
 * then looks for a pending Java exception, clears it, reads its description and stack trace, and
 * raises a JavaCallException. Macros write out the slots and both layers for each value kind, so a
 * kind needs its slots before its methods compile.
 */
#include "ScriptAPI/AndroidJNIModule/AndroidJNI.h"

#include <string>

namespace SedgeEngine
{
namespace
{
using JV = JValues*;
// Joins adjacent string literals, so the argument must be a literal too: "ExceptionClear()"
// becomes "SedgeEngine.AndroidJNI::ExceptionClear()".
#define SEDGE_JNI(name) "SedgeEngine.AndroidJNI::" name
#define SEDGE_CALL_ARGS "(System.IntPtr,System.IntPtr,SedgeEngine.jvalue[])"

// The function type and the signature string are written separately and have to agree: an intptr_t
// parameter stands for System.IntPtr, an int32_t for System.Int32. The string does not name the
// return type, so only the template argument states it.
sr::InternalCall<intptr_t (*)(System::String*)> s_FindClass(SEDGE_JNI("FindClass(System.String)"));
sr::InternalCall<intptr_t (*)(intptr_t)> s_FromReflectedMethod(SEDGE_JNI("FromReflectedMethod(System.IntPtr)"));
sr::InternalCall<intptr_t (*)()> s_ExceptionOccurred(SEDGE_JNI("ExceptionOccurred()"));
sr::InternalCall<void (*)()> s_ExceptionClear(SEDGE_JNI("ExceptionClear()"));
sr::InternalCall<intptr_t (*)(intptr_t)> s_NewGlobalRef(SEDGE_JNI("NewGlobalRef(System.IntPtr)"));
sr::InternalCall<void (*)(intptr_t)> s_DeleteGlobalRef(SEDGE_JNI("DeleteGlobalRef(System.IntPtr)"));
sr::InternalCall<intptr_t (*)(intptr_t)> s_NewWeakGlobalRef(SEDGE_JNI("NewWeakGlobalRef(System.IntPtr)"));
sr::InternalCall<void (*)(intptr_t)> s_DeleteWeakGlobalRef(SEDGE_JNI("DeleteWeakGlobalRef(System.IntPtr)"));
sr::InternalCall<intptr_t (*)(intptr_t)> s_NewLocalRef(SEDGE_JNI("NewLocalRef(System.IntPtr)"));
sr::InternalCall<void (*)(intptr_t)> s_DeleteLocalRef(SEDGE_JNI("DeleteLocalRef(System.IntPtr)"));
// Shares its argument list with the typed calls below: class or object, method ID, then the
// argument array.
sr::InternalCall<intptr_t (*)(intptr_t, intptr_t, JV)> s_NewObject(SEDGE_JNI("NewObject" SEDGE_CALL_ARGS));
sr::InternalCall<intptr_t (*)(intptr_t)> s_GetObjectClass(SEDGE_JNI("GetObjectClass(System.IntPtr)"));
// The two strings are the method's name and its JNI signature; overloads share a name, so both are
// needed to pick one.
sr::InternalCall<intptr_t (*)(intptr_t, System::String*, System::String*)> s_GetMethodID(
    SEDGE_JNI("GetMethodID(System.IntPtr,System.String,System.String)"));
sr::InternalCall<intptr_t (*)(intptr_t, System::String*, System::String*)> s_GetStaticMethodID(
    SEDGE_JNI("GetStaticMethodID(System.IntPtr,System.String,System.String)"));
sr::InternalCall<intptr_t (*)(System::String*)> s_NewStringFromStr(SEDGE_JNI("NewStringFromStr(System.String)"));
sr::InternalCall<System::String* (*)(intptr_t)> s_GetStringChars(SEDGE_JNI("GetStringChars(System.IntPtr)"));

// Makes an instance slot and a static slot for one kind. Int, for example, gives s_CallIntMethod
// and s_CallStaticIntMethod, whose names end in "CallIntMethod" and "CallStaticIntMethod" plus the
// shared argument list.
#define SEDGE_TYPED_CALL_SLOTS(Kind, R)                                                                          \
    sr::InternalCall<R (*)(intptr_t, intptr_t, JV)> s_Call##Kind##Method(SEDGE_JNI("Call" #Kind "Method" SEDGE_CALL_ARGS)); \
    sr::InternalCall<R (*)(intptr_t, intptr_t, JV)> s_CallStatic##Kind##Method(                                 \
        SEDGE_JNI("CallStatic" #Kind "Method" SEDGE_CALL_ARGS));
// R must be right for each kind, because the argument lists are identical and nothing in the
// signature string would reveal a wrong return type.
SEDGE_TYPED_CALL_SLOTS(String, System::String*)
SEDGE_TYPED_CALL_SLOTS(Object, intptr_t)
SEDGE_TYPED_CALL_SLOTS(Int, int32_t)
SEDGE_TYPED_CALL_SLOTS(Boolean, bool)
SEDGE_TYPED_CALL_SLOTS(Short, int16_t)
SEDGE_TYPED_CALL_SLOTS(SByte, int8_t)
SEDGE_TYPED_CALL_SLOTS(Char, char16_t)
SEDGE_TYPED_CALL_SLOTS(Float, float)
SEDGE_TYPED_CALL_SLOTS(Double, double)
SEDGE_TYPED_CALL_SLOTS(Long, int64_t)
#undef SEDGE_TYPED_CALL_SLOTS
sr::InternalCall<void (*)(intptr_t, intptr_t, JV)> s_CallStaticVoidMethod(SEDGE_JNI("CallStaticVoidMethod" SEDGE_CALL_ARGS));

// Makes the slots for both directions of one element type. Short gives s_ToShortArray with
// "ToShortArray(System.Int16[])" and s_FromShortArray with "FromShortArray(System.IntPtr)".
#define SEDGE_ARRAY_SLOTS(Kind, E, ScriptName)                                                                   \
    sr::InternalCall<intptr_t (*)(sr::Array<E>*)> s_To##Kind##Array(SEDGE_JNI("To" #Kind "Array(" ScriptName "[])")); \
    sr::InternalCall<sr::Array<E>* (*)(intptr_t)> s_From##Kind##Array(SEDGE_JNI("From" #Kind "Array(System.IntPtr)"));
// Kind, C++ type and script type name must match on each line, since the kind alone does not give
// the script name: Float goes with System.Single and Long with System.Int64.
SEDGE_ARRAY_SLOTS(Boolean, bool, "System.Boolean")
SEDGE_ARRAY_SLOTS(Byte, uint8_t, "System.Byte")
SEDGE_ARRAY_SLOTS(SByte, int8_t, "System.SByte")
SEDGE_ARRAY_SLOTS(Char, char16_t, "System.Char")
SEDGE_ARRAY_SLOTS(Short, int16_t, "System.Int16")
SEDGE_ARRAY_SLOTS(Int, int32_t, "System.Int32")
SEDGE_ARRAY_SLOTS(Long, int64_t, "System.Int64")
SEDGE_ARRAY_SLOTS(Float, float, "System.Single")
SEDGE_ARRAY_SLOTS(Double, double, "System.Double")
#undef SEDGE_ARRAY_SLOTS
sr::InternalCall<intptr_t (*)(sr::Array<void*>*, intptr_t)> s_ToObjectArray(SEDGE_JNI("ToObjectArray(System.IntPtr[],System.IntPtr)"));
sr::InternalCall<int32_t (*)(intptr_t)> s_GetArrayLength(SEDGE_JNI("GetArrayLength(System.IntPtr)"));
// The arguments are the length, the element class and the object that each element starts with.
sr::InternalCall<intptr_t (*)(int32_t, intptr_t, intptr_t)> s_NewObjectArray(SEDGE_JNI("NewObjectArray(System.Int32,System.IntPtr,System.IntPtr)"));
sr::InternalCall<intptr_t (*)(intptr_t, int32_t)> s_GetObjectArrayElement(SEDGE_JNI("GetObjectArrayElement(System.IntPtr,System.Int32)"));
sr::InternalCall<void (*)(intptr_t, int32_t, intptr_t)> s_SetObjectArrayElement(
    SEDGE_JNI("SetObjectArrayElement(System.IntPtr,System.Int32,System.IntPtr)"));
#undef SEDGE_CALL_ARGS
#undef SEDGE_JNI

// The throwable's description and the formatter of its Java stack trace.
constexpr char kThrowableClass[] = "java/lang/Throwable";
// JNI finds a method by its exact name and signature together, so each name here has to change
// along with the signature below it.
constexpr char kDescribeName[] = "toString";
// No parameters and a java.lang.String result; signatures write class names with slashes, between
// L and a semicolon.
constexpr char kDescribeSignature[] = "()Ljava/lang/String;";
constexpr char kTraceClass[] = "android/util/Log";
constexpr char kTraceName[] = "getStackTraceString";
// One Throwable in, a String out. The method is static, so the throwable travels as an argument
// and not as the receiver.
constexpr char kTraceSignature[] = "(Ljava/lang/Throwable;)Ljava/lang/String;";

// The raw call, then the pending-exception check, which also runs when the raw
// call raised (its own exception then wins).
template<class F>
auto Guarded(F call) -> decltype(call())
{
    try
    {
        // A void result cannot be stored in a variable, so void calls get their own branch; the
        // order of call and check is the same in both.
        if constexpr (std::is_void_v<decltype(call())>)
        {
            call();
            AndroidJNIGuarded::RaisePendingJavaException();
        }
        else
        {
            // The result is held back until the check has passed: if a Java exception is pending,
            // the caller gets the exception and never this value.
            auto result = call();
            AndroidJNIGuarded::RaisePendingJavaException();
            return result;
        }
    }
    catch (const sr::ScriptException&)
    {
        // Raises in place of the caught exception when a Java exception is pending; otherwise it
        // returns and the original is rethrown. An exception that came from the check above finds
        // nothing pending here, because it was cleared before the raise, so it passes through
        // unchanged.
        AndroidJNIGuarded::RaisePendingJavaException();
        throw;
    }
}
}

System::String* JavaCallException::get_StackTrace()
{
    // Puts the Java trace first and the script trace directly after it, with no separator added.
    // Either may be null and then counts as empty, so the result is a string in every case.
    const std::string java = mJavaStackTrace != nullptr ? sr::ToUtf8(mJavaStackTrace) : std::string();
    System::String* base = System::Exception::get_StackTrace();
    return sr::Str((java + (base != nullptr ? sr::ToUtf8(base) : std::string())).c_str());
}

// The first pair of parentheses fetches the function from the slot, the second calls it. The raw
// methods below follow this form and do not look for a pending Java exception; their callers have
// to.
intptr_t AndroidJNI::FindClass(System::String* name) { return s_FindClass()(name); }
intptr_t AndroidJNI::FromReflectedMethod(intptr_t refMethod) { return s_FromReflectedMethod()(refMethod); }
intptr_t AndroidJNI::ExceptionOccurred() { return s_ExceptionOccurred()(); }
void AndroidJNI::ExceptionClear() { s_ExceptionClear()(); }
// References come in three sorts, each with its own delete call: global, weak global and local. A
// handle has to go back through the call of its own sort.
intptr_t AndroidJNI::NewGlobalRef(intptr_t obj) { return s_NewGlobalRef()(obj); }
void AndroidJNI::DeleteGlobalRef(intptr_t obj) { s_DeleteGlobalRef()(obj); }
intptr_t AndroidJNI::NewWeakGlobalRef(intptr_t obj) { return s_NewWeakGlobalRef()(obj); }
void AndroidJNI::DeleteWeakGlobalRef(intptr_t obj) { s_DeleteWeakGlobalRef()(obj); }
intptr_t AndroidJNI::NewLocalRef(intptr_t obj) { return s_NewLocalRef()(obj); }
void AndroidJNI::DeleteLocalRef(intptr_t obj) { s_DeleteLocalRef()(obj); }
// The method ID has to be that of a constructor of the same class.
intptr_t AndroidJNI::NewObject(intptr_t clazz, intptr_t methodID, JV args) { return s_NewObject()(clazz, methodID, args); }
intptr_t AndroidJNI::GetObjectClass(intptr_t obj) { return s_GetObjectClass()(obj); }
intptr_t AndroidJNI::GetMethodID(intptr_t clazz, System::String* name, System::String* sig) { return s_GetMethodID()(clazz, name, sig); }
intptr_t AndroidJNI::GetStaticMethodID(intptr_t clazz, System::String* name, System::String* sig)
{
    return s_GetStaticMethodID()(clazz, name, sig);
}
intptr_t AndroidJNI::NewStringFromStr(System::String* chars) { return s_NewStringFromStr()(chars); }
System::String* AndroidJNI::GetStringChars(intptr_t str) { return s_GetStringChars()(str); }

// Writes four methods per kind: raw and guarded, each for an instance and for a class. The guarded
// body names AndroidJNI explicitly; without that the call would find the guarded method of the
// same name and recurse. Capturing by reference is fine because Guarded runs the lambda before it
// returns.
#define SEDGE_TYPED_CALLS(Kind, R)                                                                                    \
    R AndroidJNI::Call##Kind##Method(intptr_t obj, intptr_t methodID, JV args) { return s_Call##Kind##Method()(obj, methodID, args); } \
    R AndroidJNI::CallStatic##Kind##Method(intptr_t clazz, intptr_t methodID, JV args)                                 \
    {                                                                                                                  \
        return s_CallStatic##Kind##Method()(clazz, methodID, args);                                                    \
    }                                                                                                                  \
    R AndroidJNIGuarded::Call##Kind##Method(intptr_t obj, intptr_t methodID, JV args)                                  \
    {                                                                                                                  \
        return Guarded([&] { return AndroidJNI::Call##Kind##Method(obj, methodID, args); });                           \
    }                                                                                                                  \
    R AndroidJNIGuarded::CallStatic##Kind##Method(intptr_t clazz, intptr_t methodID, JV args)                          \
    {                                                                                                                  \
        return Guarded([&] { return AndroidJNI::CallStatic##Kind##Method(clazz, methodID, args); });                   \
    }
// The same kinds as in the slot list above. Void is left out because it has only a static form
// here, written by hand below.
SEDGE_TYPED_CALLS(String, System::String*)
SEDGE_TYPED_CALLS(Object, intptr_t)
SEDGE_TYPED_CALLS(Int, int32_t)
SEDGE_TYPED_CALLS(Boolean, bool)
SEDGE_TYPED_CALLS(Short, int16_t)
SEDGE_TYPED_CALLS(SByte, int8_t)
SEDGE_TYPED_CALLS(Char, char16_t)
SEDGE_TYPED_CALLS(Float, float)
SEDGE_TYPED_CALLS(Double, double)
SEDGE_TYPED_CALLS(Long, int64_t)
#undef SEDGE_TYPED_CALLS
void AndroidJNI::CallStaticVoidMethod(intptr_t clazz, intptr_t methodID, JV args) { s_CallStaticVoidMethod()(clazz, methodID, args); }

// The obsolete byte forms still work; their notice is for script authors.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#define SEDGE_ARRAY_CALLS(Kind, E)                                                                                     \
    intptr_t AndroidJNI::To##Kind##Array(sr::Array<E>* array) { return s_To##Kind##Array()(array); }                  \
    sr::Array<E>* AndroidJNI::From##Kind##Array(intptr_t array) { return s_From##Kind##Array()(array); }              \
    intptr_t AndroidJNIGuarded::To##Kind##Array(sr::Array<E>* array)                                                   \
    {                                                                                                                  \
        return Guarded([&] { return AndroidJNI::To##Kind##Array(array); });                                            \
    }                                                                                                                  \
    sr::Array<E>* AndroidJNIGuarded::From##Kind##Array(intptr_t array)                                                 \
    {                                                                                                                  \
        return Guarded([&] { return AndroidJNI::From##Kind##Array(array); });                                          \
    }
// Each line gives a raw and a guarded conversion in both directions. Byte and SByte are separate
// kinds, uint8_t and int8_t, although both are one byte wide.
SEDGE_ARRAY_CALLS(Boolean, bool)
SEDGE_ARRAY_CALLS(Byte, uint8_t)
SEDGE_ARRAY_CALLS(SByte, int8_t)
SEDGE_ARRAY_CALLS(Char, char16_t)
SEDGE_ARRAY_CALLS(Short, int16_t)
SEDGE_ARRAY_CALLS(Int, int32_t)
SEDGE_ARRAY_CALLS(Long, int64_t)
SEDGE_ARRAY_CALLS(Float, float)
SEDGE_ARRAY_CALLS(Double, double)
#undef SEDGE_ARRAY_CALLS
#pragma GCC diagnostic pop
intptr_t AndroidJNI::ToObjectArray(sr::Array<void*>* array, intptr_t arrayClass) { return s_ToObjectArray()(array, arrayClass); }
int32_t AndroidJNI::GetArrayLength(intptr_t array) { return s_GetArrayLength()(array); }
// The size comes first here, while the element calls below take the array first; the intptr_t
// arguments are interchangeable to the compiler, so a swapped pair would not be noticed.
intptr_t AndroidJNI::NewObjectArray(int32_t size, intptr_t clazz, intptr_t obj) { return s_NewObjectArray()(size, clazz, obj); }
intptr_t AndroidJNI::GetObjectArrayElement(intptr_t array, int32_t index) { return s_GetObjectArrayElement()(array, index); }
void AndroidJNI::SetObjectArrayElement(intptr_t array, int32_t index, intptr_t obj) { s_SetObjectArrayElement()(array, index, obj); }

void AndroidJNIGuarded::RaisePendingJavaException()
{
    // Raw calls only, so the check never enters itself.
    const intptr_t throwable = AndroidJNI::ExceptionOccurred();
    // With nothing pending the check costs a single raw call. This is the usual way out after a
    // guarded call.
    if (throwable == 0)
        return;
    // Has to come before the lookups: JNI allows only a few calls while an exception is pending,
    // and finding classes or calling methods is not among them. The throwable stays usable through
    // the local reference just obtained.
    AndroidJNI::ExceptionClear();
    const intptr_t throwableClass = AndroidJNI::FindClass(sr::Str(kThrowableClass));
    const intptr_t traceClass = AndroidJNI::FindClass(sr::Str(kTraceClass));
    // The catch block is the cleanup for both outcomes: the raise at the end of the try block
    // leaves through it, and so does a failure while the texts are being read.
    try
    {
        // An instance method, looked up on Throwable itself, so it works for an exception of any
        // Java class.
        const intptr_t describe = AndroidJNI::GetMethodID(throwableClass, sr::Str(kDescribeName), sr::Str(kDescribeSignature));
        const intptr_t trace = AndroidJNI::GetStaticMethodID(traceClass, sr::Str(kTraceName), sr::Str(kTraceSignature));
        // toString takes no arguments, so an array of length 0 is passed. The call still runs the
        // override of the actual exception class.
        System::String* message = AndroidJNI::CallStringMethod(throwable, describe, JValues::New(0));
        // A single slot for the one Throwable parameter; the object goes into the union's
        // reference member, l.
        JValues* args = JValues::New(1);
        (*args)[0].l = throwable;
        // Both texts arrive as script strings and method IDs are not references, so the throwable
        // and the two classes are the only handles left to delete.
        System::String* stackTrace = AndroidJNI::CallStaticStringMethod(traceClass, trace, args);
        sr::Raise(sr::New<JavaCallException>(message, stackTrace));
    }
    catch (...)
    {
        // Unqualified, so these are this class's own versions, which skip 0. A class lookup that
        // gave 0 therefore does no harm here.
        DeleteLocalRef(throwable);
        DeleteLocalRef(throwableClass);
        DeleteLocalRef(traceClass);
        throw;
    }
}

// The three deletions skip a zero handle, so cleanup code can pass one that was never set. They do
// not go through Guarded, so they do not turn a pending Java exception into a script exception in
// the middle of a cleanup.
void AndroidJNIGuarded::DeleteGlobalRef(intptr_t obj)
{
    if (obj != 0)
        AndroidJNI::DeleteGlobalRef(obj);
}
void AndroidJNIGuarded::DeleteWeakGlobalRef(intptr_t obj)
{
    if (obj != 0)
        AndroidJNI::DeleteWeakGlobalRef(obj);
}
// RaisePendingJavaException calls this from its catch block; adding the pending check here would
// make the two call each other.
void AndroidJNIGuarded::DeleteLocalRef(intptr_t obj)
{
    if (obj != 0)
        AndroidJNI::DeleteLocalRef(obj);
}

// This and the methods below add nothing but the check, so arguments and results are those of the
// raw call. AndroidJNI has to be named in the lambda, as the guarded method has the same name.
intptr_t AndroidJNIGuarded::NewStringFromStr(System::String* chars) { return Guarded([&] { return AndroidJNI::NewStringFromStr(chars); }); }
System::String* AndroidJNIGuarded::GetStringChars(intptr_t str) { return Guarded([&] { return AndroidJNI::GetStringChars(str); }); }
intptr_t AndroidJNIGuarded::GetObjectClass(intptr_t obj) { return Guarded([&] { return AndroidJNI::GetObjectClass(obj); }); }
intptr_t AndroidJNIGuarded::GetStaticMethodID(intptr_t clazz, System::String* name, System::String* sig)
{
    return Guarded([&] { return AndroidJNI::GetStaticMethodID(clazz, name, sig); });
}
// An unknown method makes JNI raise a Java exception, which the caller then receives as a
// JavaCallException instead of an ID of 0.
intptr_t AndroidJNIGuarded::GetMethodID(intptr_t clazz, System::String* name, System::String* sig)
{
    return Guarded([&] { return AndroidJNI::GetMethodID(clazz, name, sig); });
}
intptr_t AndroidJNIGuarded::FromReflectedMethod(intptr_t refMethod) { return Guarded([&] { return AndroidJNI::FromReflectedMethod(refMethod); }); }
// Takes the JNI form of the name, with slashes, as in "java/lang/Throwable". A class that is not
// found surfaces as a JavaCallException.
intptr_t AndroidJNIGuarded::FindClass(System::String* name) { return Guarded([&] { return AndroidJNI::FindClass(name); }); }
// An exception thrown by the Java constructor reaches the caller as a script exception, and no
// handle is returned.
intptr_t AndroidJNIGuarded::NewObject(intptr_t clazz, intptr_t methodID, JV args)
{
    return Guarded([&] { return AndroidJNI::NewObject(clazz, methodID, args); });
}
void AndroidJNIGuarded::CallStaticVoidMethod(intptr_t clazz, intptr_t methodID, JV args)
{
    // The lambda has no return statement, so its type is void and Guarded takes the branch that
    // stores no result.
    Guarded([&] { AndroidJNI::CallStaticVoidMethod(clazz, methodID, args); });
}
intptr_t AndroidJNIGuarded::ToObjectArray(sr::Array<void*>* array, intptr_t arrayClass)
{
    return Guarded([&] { return AndroidJNI::ToObjectArray(array, arrayClass); });
}
intptr_t AndroidJNIGuarded::GetObjectArrayElement(intptr_t array, int32_t index)
{
    // An index outside the array makes Java raise an exception, which is reported here instead of
    // a zero element.
    return Guarded([&] { return AndroidJNI::GetObjectArrayElement(array, index); });
}
int32_t AndroidJNIGuarded::GetArrayLength(intptr_t array) { return Guarded([&] { return AndroidJNI::GetArrayLength(array); }); }
}
