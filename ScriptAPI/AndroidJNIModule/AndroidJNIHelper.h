#pragma once
// The Java bridge above the raw calls: handles that own JNI global references,
// JNI signatures and member lookups, typed calls, the conversion of script
// values to Java values and back, and script objects that implement a Java
// interface (proxies).
#include <atomic>
#include <cstdint>

#include "Platform/ScriptRuntime/Delegate.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "ScriptAPI/AndroidJNIModule/AndroidJNI.h"

namespace System::Reflection
{
// Wraps what a reflectively invoked method raised.
struct TargetInvocationException : Exception
{
    TargetInvocationException() {}
    TargetInvocationException(String* message, Exception* inner) : Exception(message, inner) {}
};
}

namespace SedgeEngine
{
using ObjectList = sr::Array<System::Object*>;

// One JNI global reference, released once.
struct JavaGlobalRef : System::Object
{
    bool disposed;
    intptr_t handle;

    explicit JavaGlobalRef(intptr_t jobject);
    // A finalizer and Dispose may race: the flag is exchanged, so only one releases.
    void Dispose();
    void Finalize() override;
    static intptr_t op_Implicit(JavaGlobalRef* obj);
};

struct JavaObjectHandle;
struct JavaClassHandle;

// A Java object (and its class) held for script code.
struct JavaObjectHandle : System::Object
{
    JavaGlobalRef* objectRef;
    JavaGlobalRef* classRef;

    // A new Java object of the class, constructed with the arguments (null: one Java null).
    JavaObjectHandle(System::String* className, ObjectList* args);
    explicit JavaObjectHandle(intptr_t jobject);

    void Dispose();
    virtual void Dispose(bool disposing);
    void Finalize() override;
    intptr_t RawObject();
    intptr_t RawClass();

    static JavaObjectHandle* WrapObjectAndRelease(intptr_t jobject);
    static JavaClassHandle* WrapClassAndRelease(intptr_t jclass);

    // The typed calls; T picks the JNI call and the conversion of its answer.
    template<class T>
    T InvokeMethod(System::String* methodName, ObjectList* args)
    {
        return InvokeMethodCore<T>(methodName, args);
    }
    template<class T>
    T InvokeStaticMethod(System::String* methodName, ObjectList* args)
    {
        return InvokeStaticMethodCore<T>(methodName, args);
    }
    template<class T>
    T InvokeMethodCore(System::String* methodName, ObjectList* args);
    template<class T>
    T InvokeStaticMethodCore(System::String* methodName, ObjectList* args);

protected:
    JavaObjectHandle() {}
};

// A Java class alone: its object reference is an empty holder.
struct JavaClassHandle : JavaObjectHandle
{
    explicit JavaClassHandle(System::String* className);
    explicit JavaClassHandle(intptr_t jclass);
};

struct JavaRunnableCallback : sr::TypedDelegate<JavaRunnableCallback, void>
{
};

// A script object that implements a Java interface: Java calls on its Java
// proxy come back to its public instance methods of the same name.
struct JavaInterfaceProxy : System::Object
{
    JavaClassHandle* javaInterface;
    intptr_t proxyRef;
    // The collector handle the live Java proxy holds on this object (none: kInvalidHandle).
    uint32_t proxyGCHandle;

    explicit JavaInterfaceProxy(System::String* javaInterfaceName);
    explicit JavaInterfaceProxy(JavaClassHandle* javaInterfaceHandle);
    void Finalize() override;

    virtual JavaObjectHandle* Invoke(System::String* methodName, ObjectList* args);
    virtual JavaObjectHandle* Invoke(System::String* methodName, sr::Array<JavaObjectHandle*>* javaArgs);
    intptr_t RawProxy();
    JavaObjectHandle* ProxyHandle();

protected:
    JavaInterfaceProxy() {}
};

struct JavaRunnableProxy : JavaInterfaceProxy
{
    JavaRunnableCallback* callback;
    explicit JavaRunnableProxy(JavaRunnableCallback* runnable);
};

// The Java reflection class the lookups and proxies go through.
struct JavaReflectionBridge : System::Object
{
    static inline JavaGlobalRef* reflectionClassRef;
    static inline intptr_t constructorMemberID;
    static inline intptr_t methodMemberID;
    static inline intptr_t proxyInstanceID;
    static inline intptr_t reportExceptionID;

    static void StaticConstructor();
    static bool IsPrimitive(System::Type* type);
    static bool IsAssignableFrom(System::Type* type, System::Type* other);
    static intptr_t StaticMethodIDByName(System::String* className, System::String* methodName, System::String* signature);
    static intptr_t ConstructorMember(intptr_t clazz, System::String* signature);
    static intptr_t MethodMember(intptr_t clazz, System::String* methodName, System::String* signature, bool isStatic);
    static intptr_t NewProxyInstance(int64_t delegateHandle, intptr_t interfaze);
    static void ReportProxyException(intptr_t proxy, System::Exception* exception, bool methodNotFound);
};

// The bridge's own helpers (signatures, lookups, conversions, proxies).
struct _AndroidJNIHelper : System::Object
{
    static System::String* TypeSignature(System::Object* obj);
    static System::String* ConstructorSignature(ObjectList* args);
    template<class T>
    static System::String* MethodSignature(ObjectList* args);

    static intptr_t LookupConstructorID(intptr_t clazz, System::String* signature);
    static intptr_t LookupConstructorID(intptr_t clazz, ObjectList* args);
    static intptr_t LookupMethodID(intptr_t clazz, System::String* methodName, System::String* signature, bool isStatic);
    template<class T>
    static intptr_t LookupMethodID(intptr_t clazz, System::String* methodName, ObjectList* args, bool isStatic);
    static intptr_t LookupMethodIDDirect(intptr_t clazz, System::String* methodName, System::String* signature, bool isStatic);

    static JValues* BuildArgArray(ObjectList* args);
    static void ReleaseArgArray(ObjectList* args, JValues* jniArgs);
    static JavaObjectHandle* ToJavaObject(System::Object* obj);
    static System::Object* FromJavaObject(JavaObjectHandle* handle);
    static System::Array* ArrayFromJavaObject(JavaObjectHandle* handle);
    static intptr_t ArrayToJava(System::Array* array);
    template<class ArrayType>
    static ArrayType ArrayFromJava(intptr_t array);

    static intptr_t MakeJavaProxy(intptr_t delegateHandle, JavaInterfaceProxy* proxy);
    static intptr_t MakeJavaRunnable(JavaRunnableCallback* runnable);
    // The entry of calls arriving from the Java side on a script proxy.
    static intptr_t DispatchProxyCall(JavaInterfaceProxy* proxy, intptr_t methodName, intptr_t args);
};

// The public face of the helpers.
struct AndroidJNIHelper : System::Object
{
    static void set_debug(bool value);
    static intptr_t LookupConstructorID(intptr_t clazz, System::String* signature)
    {
        return _AndroidJNIHelper::LookupConstructorID(clazz, signature);
    }
    static intptr_t LookupConstructorID(intptr_t clazz, ObjectList* args) { return _AndroidJNIHelper::LookupConstructorID(clazz, args); }
    static intptr_t LookupMethodID(intptr_t clazz, System::String* methodName, System::String* signature, bool isStatic)
    {
        return _AndroidJNIHelper::LookupMethodID(clazz, methodName, signature, isStatic);
    }
    template<class T>
    static intptr_t LookupMethodID(intptr_t clazz, System::String* methodName, ObjectList* args, bool isStatic)
    {
        return _AndroidJNIHelper::LookupMethodID<T>(clazz, methodName, args, isStatic);
    }
    static JValues* BuildArgArray(ObjectList* args) { return _AndroidJNIHelper::BuildArgArray(args); }
    static void ReleaseArgArray(ObjectList* args, JValues* jniArgs) { _AndroidJNIHelper::ReleaseArgArray(args, jniArgs); }
    template<class ArrayType>
    static ArrayType ArrayFromJava(intptr_t array)
    {
        return _AndroidJNIHelper::ArrayFromJava<ArrayType>(array);
    }
    // A collector handle on the proxy goes to the Java proxy made for it.
    static intptr_t MakeJavaProxy(JavaInterfaceProxy* proxy);
    static intptr_t MakeJavaRunnable(JavaRunnableCallback* runnable) { return _AndroidJNIHelper::MakeJavaRunnable(runnable); }
};

void RegisterAndroidJNIHelpers(sr::Image* image);
}
