/*
 * Where PLATFORM_ANDROID is 0, this gives the script-side names of the Java bridge native
 * functions that ignore their arguments and answer a fixed value. The stubs are grouped by native
 * signature and not by name, so one function often stands behind several names. The two
 * registration functions hand pairs of name and address to AddInternalCall and keep no state here.
 * When the macro is nonzero the whole body, registration included, is left out.
 */
#include "Modules/AndroidJNI/Public/AndroidJNIBindingsHelpers.h"

#include <cstdint>
#include <string>

#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"

// Set when the build targets a Java virtual machine; never on this platform.
#ifndef PLATFORM_ANDROID
#define PLATFORM_ANDROID 0
#endif

#if !PLATFORM_ANDROID
namespace
{
using Ref = intptr_t;
using Array = System::Array*;
using String = System::String*;

System::String* EmptyString() { return NewManagedStringFromUtf8(""); }

void SetDebug(bool) {}
Ref FindClass(String) { return 0; }
// The argument is dropped, not passed through: asking for a global reference to 5 gives 0, so a
// caller never holds a number that looks like a live reference.
Ref OneRef(Ref) { return 0; }
Ref NoArgumentRef() { return 0; }
void Nothing() {}
void DropRef(Ref) {}
Ref NewObject(Ref, Ref, Array) { return 0; }
Ref GetMethodID(Ref, String, String) { return 0; }
Ref NewStringFromStr(String) { return 0; }
String GetStringChars(Ref) { return EmptyString(); }

String CallString(Ref, Ref, Array) { return EmptyString(); }
// R() value-initializes, which gives 0, false, 0.0 or a zero character. R also fixes the native
// return type, so each instantiation below has to match the result its script call expects.
template<class R>
R CallValue(Ref, Ref, Array)
{
    return R();
}
void CallVoid(Ref, Ref, Array) {}

Ref ToArray(Array) { return 0; }
Ref ToObjectArray(Array, Ref) { return 0; }
// The answer is null and not an array of length zero, so one function can serve each element type.
Array FromArray(Ref) { return nullptr; }
int32_t GetArrayLength(Ref) { return 0; }
Ref NewObjectArray(int32_t, Ref, Ref) { return 0; }
Ref GetObjectArrayElement(Ref, int32_t) { return 0; }
void SetObjectArrayElement(Ref, int32_t, Ref) {}
}

void RegisterBindings_SedgeEngine_AndroidJNIHelper()
{
    AddInternalCall("SedgeEngine.AndroidJNIHelper::set_debug", &SetDebug);
}

void RegisterBindings_SedgeEngine_AndroidJNI()
{
// The prefix is joined to the name by literal concatenation, so name has to be a string literal.
// The loops below hold a const char* and build a std::string instead.
#define SEDGE_JNI(name, function) AddInternalCall("SedgeEngine.AndroidJNI::" name, function)
    SEDGE_JNI("FindClass", &FindClass);
    SEDGE_JNI("FromReflectedMethod", &OneRef);
    SEDGE_JNI("ExceptionOccurred", &NoArgumentRef);
    SEDGE_JNI("ExceptionClear", &Nothing);
    SEDGE_JNI("NewGlobalRef", &OneRef);
    SEDGE_JNI("DeleteGlobalRef", &DropRef);
    SEDGE_JNI("NewWeakGlobalRef", &OneRef);
    SEDGE_JNI("DeleteWeakGlobalRef", &DropRef);
    SEDGE_JNI("NewLocalRef", &OneRef);
    SEDGE_JNI("DeleteLocalRef", &DropRef);
    SEDGE_JNI("NewObject", &NewObject);
    SEDGE_JNI("GetObjectClass", &OneRef);
    SEDGE_JNI("GetMethodID", &GetMethodID);
    // Static and instance lookups take the same three arguments, so they share one stub.
    SEDGE_JNI("GetStaticMethodID", &GetMethodID);
    SEDGE_JNI("NewStringFromStr", &NewStringFromStr);
    SEDGE_JNI("GetStringChars", &GetStringChars);
    SEDGE_JNI("CallStringMethod", &CallString);
    SEDGE_JNI("CallObjectMethod", &CallValue<Ref>);
    SEDGE_JNI("CallIntMethod", &CallValue<int32_t>);
    SEDGE_JNI("CallBooleanMethod", &CallValue<bool>);
    SEDGE_JNI("CallShortMethod", &CallValue<int16_t>);
    SEDGE_JNI("CallSByteMethod", &CallValue<int8_t>);
    SEDGE_JNI("CallCharMethod", &CallValue<char16_t>);
    SEDGE_JNI("CallFloatMethod", &CallValue<float>);
    SEDGE_JNI("CallDoubleMethod", &CallValue<double>);
    SEDGE_JNI("CallLongMethod", &CallValue<int64_t>);
    SEDGE_JNI("CallStaticStringMethod", &CallString);
    SEDGE_JNI("CallStaticObjectMethod", &CallValue<Ref>);
    SEDGE_JNI("CallStaticIntMethod", &CallValue<int32_t>);
    SEDGE_JNI("CallStaticBooleanMethod", &CallValue<bool>);
    SEDGE_JNI("CallStaticShortMethod", &CallValue<int16_t>);
    SEDGE_JNI("CallStaticSByteMethod", &CallValue<int8_t>);
    SEDGE_JNI("CallStaticCharMethod", &CallValue<char16_t>);
    SEDGE_JNI("CallStaticFloatMethod", &CallValue<float>);
    SEDGE_JNI("CallStaticDoubleMethod", &CallValue<double>);
    SEDGE_JNI("CallStaticLongMethod", &CallValue<int64_t>);
    SEDGE_JNI("CallStaticVoidMethod", &CallVoid);
    // The joined name is a temporary that lives until the end of the AddInternalCall statement;
    // its c_str() pointer is valid for that call alone.
    for (const char* name : {"ToBooleanArray", "ToByteArray", "ToSByteArray", "ToCharArray", "ToShortArray", "ToIntArray",
             "ToLongArray", "ToFloatArray", "ToDoubleArray"})
        AddInternalCall((std::string("SedgeEngine.AndroidJNI::") + name).c_str(), &ToArray);
    SEDGE_JNI("ToObjectArray", &ToObjectArray);
    for (const char* name : {"FromBooleanArray", "FromByteArray", "FromSByteArray", "FromCharArray", "FromShortArray",
             "FromIntArray", "FromLongArray", "FromFloatArray", "FromDoubleArray"})
        AddInternalCall((std::string("SedgeEngine.AndroidJNI::") + name).c_str(), &FromArray);
    SEDGE_JNI("GetArrayLength", &GetArrayLength);
    SEDGE_JNI("NewObjectArray", &NewObjectArray);
    SEDGE_JNI("GetObjectArrayElement", &GetObjectArrayElement);
    SEDGE_JNI("SetObjectArrayElement", &SetObjectArrayElement);
#undef SEDGE_JNI
}
#endif
