#include "ScriptAPI/AndroidJNIModule/AndroidJNI.h"
#include "ScriptAPI/AndroidJNIModule/AndroidJNIHelper.h"

namespace SedgeEngine
{
void RegisterAndroidJNIModule(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;
    const char* ns = "SedgeEngine";
    // GCC 12 at -O3 sees a string copy of unbounded size in these member
    // registrations of a union, where there is none.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    sr::DefineValueType<jvalue>(image, ns, "jvalue")
        .Field("z", &jvalue::z)
        .Field("b", &jvalue::b)
        .Field("c", &jvalue::c)
        .Field("s", &jvalue::s)
        .Field("i", &jvalue::i)
        .Field("j", &jvalue::j)
        .Field("f", &jvalue::f)
        .Field("d", &jvalue::d)
        .Field("l", &jvalue::l);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    sr::DefineClass<JavaCallException, System::Exception>(image, ns, "JavaCallException")
        .Field("mJavaStackTrace", &JavaCallException::mJavaStackTrace, sr::kFieldPrivate)
        .Method<&JavaCallException::get_StackTrace>("get_StackTrace");
    sr::DefineClass<AndroidJNI, System::Object>(image, ns, "AndroidJNI")
        .Method<&AndroidJNI::FindClass>("FindClass", {"name"})
        .Method<&AndroidJNI::ExceptionOccurred>("ExceptionOccurred")
        .Method<&AndroidJNI::ExceptionClear>("ExceptionClear")
        .Method<&AndroidJNI::NewJavaString>("NewJavaString", {"chars"})
        .Method<&AndroidJNI::GetStringChars>("GetStringChars", {"str"})
        .Method<&AndroidJNI::GetArrayLength>("GetArrayLength", {"array"});
    sr::DefineClass<AndroidJNIGuarded, System::Object>(image, ns, "AndroidJNIGuarded")
        .Method<&AndroidJNIGuarded::RaisePendingJavaException>("RaisePendingJavaException")
        .Method<&AndroidJNIGuarded::DeleteLocalRef>("DeleteLocalRef", {"localref"});
    RegisterAndroidJNIHelpers(image);
}

void RegisterAndroidJNIHelpers(sr::Image* image)
{
    const char* ns = "SedgeEngine";
    sr::DefineClass<System::Reflection::TargetInvocationException, System::Exception>(image, "System.Reflection",
        "TargetInvocationException");
    sr::DefineClass<JavaGlobalRef, System::Object>(image, ns, "JavaGlobalRef")
        .Field("disposed", &JavaGlobalRef::disposed, sr::kFieldPrivate)
        .Field("handle", &JavaGlobalRef::handle, sr::kFieldPrivate)
        .Method<&JavaGlobalRef::Dispose>("Dispose");
    using H = JavaObjectHandle;
    sr::DefineClass<H, System::Object>(image, ns, "JavaObjectHandle")
        .Field("objectRef", &H::objectRef, sr::kFieldPrivate)
        .Field("classRef", &H::classRef, sr::kFieldPrivate)
        .Method<static_cast<void (H::*)()>(&H::Dispose)>("Dispose")
        .VirtualMethod<static_cast<void (H::*)(bool)>(&H::Dispose)>("Dispose", {"disposing"})
        .Method<&H::RawObject>("RawObject")
        .Method<&H::RawClass>("RawClass")
        .Method<&H::WrapObjectAndRelease>("WrapObjectAndRelease", {"jobject"})
        .Method<&H::WrapClassAndRelease>("WrapClassAndRelease", {"jclass"});
    sr::DefineClass<JavaClassHandle, H>(image, ns, "JavaClassHandle");
    sr::DefineClass<JavaRunnableCallback, System::MulticastDelegate>(image, ns, "JavaRunnableCallback")
        .Method<&JavaRunnableCallback::Invoke>("Invoke");
    using P = JavaInterfaceProxy;
    sr::DefineClass<P, System::Object>(image, ns, "JavaInterfaceProxy")
        .Field("javaInterface", &P::javaInterface)
        .Field("proxyRef", &P::proxyRef, sr::kFieldPrivate)
        .Field("proxyGCHandle", &P::proxyGCHandle, sr::kFieldPrivate)
        .VirtualMethod<static_cast<JavaObjectHandle* (P::*)(System::String*, ObjectList*)>(&P::Invoke)>("Invoke", {"methodName", "args"})
        .VirtualMethod<static_cast<JavaObjectHandle* (P::*)(System::String*, sr::Array<JavaObjectHandle*>*)>(&P::Invoke)>(
            "Invoke", {"methodName", "javaArgs"})
        .Method<&P::RawProxy>("RawProxy")
        .Method<&P::ProxyHandle>("ProxyHandle");
    sr::DefineClass<JavaRunnableProxy, P>(image, ns, "JavaRunnableProxy")
        .Field("callback", &JavaRunnableProxy::callback, sr::kFieldPrivate);
    using B = JavaReflectionBridge;
    sr::DefineClass<B, System::Object>(image, ns, "JavaReflectionBridge")
        .StaticField("reflectionClassRef", &B::reflectionClassRef, sr::kFieldPrivate)
        .StaticField("constructorMemberID", &B::constructorMemberID, sr::kFieldPrivate)
        .StaticField("methodMemberID", &B::methodMemberID, sr::kFieldPrivate)
        .StaticField("proxyInstanceID", &B::proxyInstanceID, sr::kFieldPrivate)
        .StaticField("reportExceptionID", &B::reportExceptionID, sr::kFieldPrivate)
        .ClassConstructor<&B::StaticConstructor>();
    using I = _AndroidJNIHelper;
    sr::DefineClass<I, System::Object>(image, ns, "_AndroidJNIHelper")
        .Method<&I::TypeSignature>("TypeSignature", {"obj"})
        .Method<&I::ConstructorSignature>("ConstructorSignature", {"args"})
        .Method<&I::DispatchProxyCall>("DispatchProxyCall", {"proxy", "methodName", "args"})
        .Method<&I::ToJavaObject>("ToJavaObject", {"obj"})
        .Method<&I::FromJavaObject>("FromJavaObject", {"handle"});
    sr::DefineClass<AndroidJNIHelper, System::Object>(image, ns, "AndroidJNIHelper")
        .Method<&AndroidJNIHelper::set_debug>("set_debug", {"value"});
}
}
