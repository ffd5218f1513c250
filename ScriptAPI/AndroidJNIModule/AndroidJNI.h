/*
 * Declares two sets of static JNI calls, many with the same names, that share one handle type and
 * one argument layout. A typical Java call runs in a fixed order: find the class, get a method ID
 * from it, fill a JValues array with one slot for each Java parameter, then use the Call method
 * whose name fits the Java return type. JNI hands objects back as local references, which the
 * caller deletes or promotes to global ones. Neither set declares fields, so all the state a call
 * needs is passed in.
 */
#pragma once
// "SedgeEngine.AndroidJNIModule.dll": the Java bridge. SedgeEngine.AndroidJNI
// gives the raw JNI operations one to one over internal calls; AndroidJNIGuarded
// turns a Java exception a call left pending into a JavaCallException at once.
// Every JNI reference and method ID is a pointer-sized integer (0 = none).
#include <cstdint>

#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace SedgeEngine
{
// Inline gives all source files that include the header one shared definition.
// RegisterAndroidJNIModule expects the image that goes by this name.
inline constexpr char kAndroidJNIModuleAssembly[] = "SedgeEngine.AndroidJNIModule.dll";

// The JNI jvalue union: every member starts at offset 0 of its 8 bytes.
union jvalue
{
    // Write just the member that matches the Java parameter, because JNI reads the slot by the
    // method's signature. Writing b = -1 into a zeroed slot sets one byte, so a little-endian
    // reader of i would see 255, not -1.
    bool z;
    int8_t b;
    // A Java char is an unsigned 16-bit UTF-16 unit, so a character outside the basic plane needs
    // two of them.
    char16_t c;
    int16_t s;
    int32_t i;
    int64_t j;
    float f;
    double d;
    // Carries an object handle. In a 32-bit process it fills 4 of the 8 bytes, while the slot
    // keeps its full size.
    intptr_t l;

    // A Java handle is a plain number to the script runtime, so no member refers to a script
    // object the collector would have to trace. Adding a member that does would make this flag
    // false.
    static constexpr bool kPointerFree = true;
};
// JNI's array-style calls step through the arguments in 8-byte strides, so argument 3 is read at
// byte 24. Another size would shift each argument after the first.
static_assert(sizeof(jvalue) == 8, "a JNI argument is 8 bytes");

using JValues = sr::Array<jvalue>;

// A Java exception surfaced in script code: the throwable's description as the
// message, its Java stack trace in front of the script one.
struct JavaCallException : System::Exception
{
    // Assigned by the two-argument constructor; the default constructor does not touch it.
    System::String* mJavaStackTrace;

    JavaCallException() {}
    JavaCallException(System::String* message, System::String* javaStackTrace) : System::Exception(message)
    {
        mJavaStackTrace = javaStackTrace;
    }
    System::String* get_StackTrace();
};

// The raw calls: each forwards to its internal call unchanged.
struct AndroidJNI : System::Object
{
    // JNI wants slashes in the name, as in "java/lang/String"; the dotted form is not found. The
    // result is a local reference.
    static intptr_t FindClass(System::String* name);
    // Takes a java.lang.reflect Method or Constructor object. The resulting ID is not a reference,
    // so it is never passed to a Delete call, and it stays valid while its class is loaded.
    static intptr_t FromReflectedMethod(intptr_t refMethod);
    // Gives a local reference to the pending throwable, or 0, and leaves it pending. JNI permits
    // few other calls until ExceptionClear has run.
    static intptr_t ExceptionOccurred();
    static void ExceptionClear();
    // A global reference outlives the current native call and works on other threads, but it pins
    // the object until DeleteGlobalRef.
    static intptr_t NewGlobalRef(intptr_t obj);
    static void DeleteGlobalRef(intptr_t obj);
    // Does not keep the object alive. Turn it into a local reference with NewLocalRef before use,
    // and treat a 0 from there as "collected".
    static intptr_t NewWeakGlobalRef(intptr_t obj);
    static void DeleteWeakGlobalRef(intptr_t obj);
    // Accepts a local, global or weak reference. The new one belongs to the current thread and
    // ends when control returns to Java, unless it is deleted sooner.
    static intptr_t NewLocalRef(intptr_t obj);
    static void DeleteLocalRef(intptr_t obj);
    // The ID must come from a constructor of this same class, looked up as "<init>" with a void
    // return.
    static intptr_t NewObject(intptr_t clazz, intptr_t methodID, JValues* args);
    static intptr_t GetObjectClass(intptr_t obj);
    // The signature lists the parameter types in brackets and then the return type: boolean f(int,
    // String) is "(ILjava/lang/String;)Z".
    static intptr_t GetMethodID(intptr_t clazz, System::String* name, System::String* sig);
    // IDs of static and instance methods are not interchangeable; this one belongs with the
    // CallStatic methods.
    static intptr_t GetStaticMethodID(intptr_t clazz, System::String* name, System::String* sig);
    static intptr_t NewStringFromStr(System::String* chars);
    static intptr_t NewJavaString(System::String* chars) { return NewStringFromStr(chars); }
    // Gives a script string, so there is no buffer for the caller to release afterwards, unlike
    // with JNI's own function of that name.
    static System::String* GetStringChars(intptr_t str);

    // For this group the object must be an instance of the class the ID came from, and args must
    // hold the slots in the declared parameter order. JNI leaves the result undefined when the
    // Call method does not fit the Java return type.
    static System::String* CallStringMethod(intptr_t obj, intptr_t methodID, JValues* args);
    static intptr_t CallObjectMethod(intptr_t obj, intptr_t methodID, JValues* args);
    static int32_t CallIntMethod(intptr_t obj, intptr_t methodID, JValues* args);
    static bool CallBooleanMethod(intptr_t obj, intptr_t methodID, JValues* args);
    static int16_t CallShortMethod(intptr_t obj, intptr_t methodID, JValues* args);
    // A Java byte is signed: the bit pattern of 200 arrives as -56.
    static int8_t CallSByteMethod(intptr_t obj, intptr_t methodID, JValues* args);
    static char16_t CallCharMethod(intptr_t obj, intptr_t methodID, JValues* args);
    static float CallFloatMethod(intptr_t obj, intptr_t methodID, JValues* args);
    static double CallDoubleMethod(intptr_t obj, intptr_t methodID, JValues* args);
    static int64_t CallLongMethod(intptr_t obj, intptr_t methodID, JValues* args);

    // The static group takes the class handle where the instance group takes the object.
    static System::String* CallStaticStringMethod(intptr_t clazz, intptr_t methodID, JValues* args);
    static intptr_t CallStaticObjectMethod(intptr_t clazz, intptr_t methodID, JValues* args);
    static int32_t CallStaticIntMethod(intptr_t clazz, intptr_t methodID, JValues* args);
    static bool CallStaticBooleanMethod(intptr_t clazz, intptr_t methodID, JValues* args);
    static int16_t CallStaticShortMethod(intptr_t clazz, intptr_t methodID, JValues* args);
    static int8_t CallStaticSByteMethod(intptr_t clazz, intptr_t methodID, JValues* args);
    static char16_t CallStaticCharMethod(intptr_t clazz, intptr_t methodID, JValues* args);
    static float CallStaticFloatMethod(intptr_t clazz, intptr_t methodID, JValues* args);
    static double CallStaticDoubleMethod(intptr_t clazz, intptr_t methodID, JValues* args);
    static int64_t CallStaticLongMethod(intptr_t clazz, intptr_t methodID, JValues* args);
    // With no result to look at, a failure in Java shows up only as the pending exception.
    static void CallStaticVoidMethod(intptr_t clazz, intptr_t methodID, JValues* args);

    // Each To method gives a handle to a Java array, which the caller must release once Java has
    // it or it is no longer needed.
    static intptr_t ToBooleanArray(sr::Array<bool>* array);
    [[deprecated("AndroidJNI.ToByteArray is obsolete. Use AndroidJNI.ToSByteArray method instead")]]
    static intptr_t ToByteArray(sr::Array<uint8_t>* array);
    static intptr_t ToSByteArray(sr::Array<int8_t>* array);
    static intptr_t ToCharArray(sr::Array<char16_t>* array);
    static intptr_t ToShortArray(sr::Array<int16_t>* array);
    static intptr_t ToIntArray(sr::Array<int32_t>* array);
    static intptr_t ToLongArray(sr::Array<int64_t>* array);
    static intptr_t ToFloatArray(sr::Array<float>* array);
    static intptr_t ToDoubleArray(sr::Array<double>* array);
    // The elements are Java handles cast to pointers, not script objects, and arrayClass is the
    // class of one element rather than of the array.
    static intptr_t ToObjectArray(sr::Array<void*>* array, intptr_t arrayClass);

    static sr::Array<bool>* FromBooleanArray(intptr_t array);
    [[deprecated("AndroidJNI.FromByteArray is obsolete. Use AndroidJNI.FromSByteArray method instead")]]
    static sr::Array<uint8_t>* FromByteArray(intptr_t array);
    static sr::Array<int8_t>* FromSByteArray(intptr_t array);
    static sr::Array<char16_t>* FromCharArray(intptr_t array);
    static sr::Array<int16_t>* FromShortArray(intptr_t array);
    static sr::Array<int32_t>* FromIntArray(intptr_t array);
    static sr::Array<int64_t>* FromLongArray(intptr_t array);
    static sr::Array<float>* FromFloatArray(intptr_t array);
    static sr::Array<double>* FromDoubleArray(intptr_t array);

    static int32_t GetArrayLength(intptr_t array);
    // Each slot starts out as obj, so passing 0 gives an array of Java nulls to be filled later.
    static intptr_t NewObjectArray(int32_t size, intptr_t clazz, intptr_t obj);
    // Each call makes a new local reference, so a loop over a long array should delete each one
    // before fetching the next.
    static intptr_t GetObjectArrayElement(intptr_t array, int32_t index);
    // The array holds the element by itself from here on, so the caller may delete its own
    // reference at once.
    static void SetObjectArrayElement(intptr_t array, int32_t index, intptr_t obj);
};

// The guarded calls: the raw call, then the pending-exception check.
struct AndroidJNIGuarded : System::Object
{
    static void RaisePendingJavaException();
    // Zero handles are skipped; no exception check.
    static void DeleteGlobalRef(intptr_t obj);
    static void DeleteWeakGlobalRef(intptr_t obj);
    // Accepting zero lets cleanup code pass a reference it may never have obtained. Leaving out
    // the exception check means a delete during unwinding does not put a new exception in place of
    // the one on its way.
    static void DeleteLocalRef(intptr_t obj);

    static intptr_t NewStringFromStr(System::String* chars);
    static System::String* GetStringChars(intptr_t str);
    static intptr_t GetObjectClass(intptr_t obj);
    static intptr_t GetStaticMethodID(intptr_t clazz, System::String* name, System::String* sig);
    static intptr_t GetMethodID(intptr_t clazz, System::String* name, System::String* sig);
    static intptr_t FromReflectedMethod(intptr_t refMethod);
    static intptr_t FindClass(System::String* name);
    static intptr_t NewObject(intptr_t clazz, intptr_t methodID, JValues* args);

    static void CallStaticVoidMethod(intptr_t clazz, intptr_t methodID, JValues* args);
    // The check comes before the return, so a 0 that reaches the caller means Java returned null,
    // not that it threw.
    static intptr_t CallStaticObjectMethod(intptr_t clazz, intptr_t methodID, JValues* args);
    static System::String* CallStaticStringMethod(intptr_t clazz, intptr_t methodID, JValues* args);
    static char16_t CallStaticCharMethod(intptr_t clazz, intptr_t methodID, JValues* args);
    static double CallStaticDoubleMethod(intptr_t clazz, intptr_t methodID, JValues* args);
    static float CallStaticFloatMethod(intptr_t clazz, intptr_t methodID, JValues* args);
    static int64_t CallStaticLongMethod(intptr_t clazz, intptr_t methodID, JValues* args);
    static int16_t CallStaticShortMethod(intptr_t clazz, intptr_t methodID, JValues* args);
    static int8_t CallStaticSByteMethod(intptr_t clazz, intptr_t methodID, JValues* args);
    static bool CallStaticBooleanMethod(intptr_t clazz, intptr_t methodID, JValues* args);
    static int32_t CallStaticIntMethod(intptr_t clazz, intptr_t methodID, JValues* args);

    static intptr_t CallObjectMethod(intptr_t obj, intptr_t methodID, JValues* args);
    static System::String* CallStringMethod(intptr_t obj, intptr_t methodID, JValues* args);
    static char16_t CallCharMethod(intptr_t obj, intptr_t methodID, JValues* args);
    static double CallDoubleMethod(intptr_t obj, intptr_t methodID, JValues* args);
    static float CallFloatMethod(intptr_t obj, intptr_t methodID, JValues* args);
    static int64_t CallLongMethod(intptr_t obj, intptr_t methodID, JValues* args);
    static int16_t CallShortMethod(intptr_t obj, intptr_t methodID, JValues* args);
    static int8_t CallSByteMethod(intptr_t obj, intptr_t methodID, JValues* args);
    static bool CallBooleanMethod(intptr_t obj, intptr_t methodID, JValues* args);
    static int32_t CallIntMethod(intptr_t obj, intptr_t methodID, JValues* args);

    static sr::Array<char16_t>* FromCharArray(intptr_t array);
    static sr::Array<double>* FromDoubleArray(intptr_t array);
    static sr::Array<float>* FromFloatArray(intptr_t array);
    static sr::Array<int64_t>* FromLongArray(intptr_t array);
    static sr::Array<int16_t>* FromShortArray(intptr_t array);
    static sr::Array<uint8_t>* FromByteArray(intptr_t array);
    static sr::Array<int8_t>* FromSByteArray(intptr_t array);
    static sr::Array<bool>* FromBooleanArray(intptr_t array);
    static sr::Array<int32_t>* FromIntArray(intptr_t array);

    static intptr_t ToObjectArray(sr::Array<void*>* array, intptr_t arrayClass);
    static intptr_t ToCharArray(sr::Array<char16_t>* array);
    static intptr_t ToDoubleArray(sr::Array<double>* array);
    static intptr_t ToFloatArray(sr::Array<float>* array);
    static intptr_t ToLongArray(sr::Array<int64_t>* array);
    static intptr_t ToShortArray(sr::Array<int16_t>* array);
    static intptr_t ToByteArray(sr::Array<uint8_t>* array);
    static intptr_t ToSByteArray(sr::Array<int8_t>* array);
    static intptr_t ToBooleanArray(sr::Array<bool>* array);
    static intptr_t ToIntArray(sr::Array<int32_t>* array);

    static intptr_t GetObjectArrayElement(intptr_t array, int32_t index);
    static int32_t GetArrayLength(intptr_t array);
};

// Registers the module's classes into `image` (the image of
// kAndroidJNIModuleAssembly); calls after the first do nothing.
void RegisterAndroidJNIModule(sr::Image* image);
}
