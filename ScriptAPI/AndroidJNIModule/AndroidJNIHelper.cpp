/*
 * Converts values between script and Java, derives JNI signatures from them, and runs Java methods
 * and constructors through handles that own global references. A call out goes through InvokeCore:
 * argument and return types give a signature, the signature gives a method ID, the arguments
 * become jvalue slots, and the result is converted back before the temporary references are
 * released. A call in arrives at DispatchProxyCall, where a JavaInterfaceProxy picks a script
 * method by name and argument classes. Both directions use JavaReflectionBridge, whose static
 * constructor must run before its class reference and method IDs are read. A strong GC handle and
 * a weak Java reference tie a proxy to its Java twin without keeping both alive for good.
 */
#include "ScriptAPI/AndroidJNIModule/AndroidJNIHelper.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ScriptAPI/CoreModule/Debug.h"

namespace SedgeEngine
{
namespace
{
using G = AndroidJNIGuarded;

// Signatures and names of the Java platform the conversions use.
constexpr char kObjectSignature[] = "Ljava/lang/Object;";
constexpr char kStringSignature[] = "Ljava/lang/String;";
constexpr char kClassSignature[] = "Ljava/lang/Class;";
constexpr char kRunnableSignature[] = "Ljava/lang/Runnable;";
constexpr char kOtherPrimitiveSignature[] = "";
// JNI treats a constructor as a method that returns void, so one taking an int has the signature
// "(I)V".
constexpr char kConstructorSuffix[] = ")V";
constexpr char kConstructorName[] = "<init>";
// Class.getName reports dotted names, so the names compared with its result are dotted. FindClass
// needs the slashed forms below, and signatures wrap the slashed name in "L" and ";".
constexpr char kStringClassName[] = "java.lang.String";
constexpr char kClassClassName[] = "java.lang.Class";
constexpr char kStringClassSlashes[] = "java/lang/String";
constexpr char kObjectClassSlashes[] = "java/lang/Object";
constexpr char kRunnableInterface[] = "java.lang.Runnable";
// java.lang.reflect.Array reads arrays of any component type and boxes primitive elements, so one
// code path can serve both int[] and String[].
constexpr char kReflectiveArrayClass[] = "java.lang.reflect.Array";
constexpr char kGetClass[] = "getClass";
constexpr char kGetName[] = "getName";
constexpr char kToString[] = "toString";
constexpr char kGetComponentType[] = "getComponentType";
constexpr char kIsPrimitive[] = "isPrimitive";
constexpr char kIsArray[] = "isArray";
constexpr char kArrayLength[] = "getLength";
constexpr char kArrayElement[] = "get";
constexpr char kUnsignedByteWarning[] = "A byte (System.Byte) travels to Java as a signed byte (System.SByte).";

// The Java reflection helper of the player's Java side.
constexpr char kReflectionClass[] = "org/sedge/player/JavaReflection";
constexpr char kFindConstructor[] = "findConstructor";
constexpr char kFindConstructorSignature[] = "(Ljava/lang/Class;Ljava/lang/String;)Ljava/lang/reflect/Constructor;";
constexpr char kFindMethod[] = "findMethod";
// The parameters are the class, name, signature and static flag; MethodMember must fill its four
// slots in this order and with these types.
constexpr char kFindMethodSignature[] = "(Ljava/lang/Class;Ljava/lang/String;Ljava/lang/String;Z)Ljava/lang/reflect/Method;";
constexpr char kNewProxy[] = "newProxy";
// J is a 64-bit Java long, wide enough for the GC handle on 32-bit and 64-bit processes alike.
constexpr char kNewProxySignature[] = "(JLjava/lang/Class;)Ljava/lang/Object;";
constexpr char kReportProxyException[] = "reportProxyException";
// The three parameters are the Java proxy, the GC handle of the exception, and the
// method-not-found flag.
constexpr char kReportProxyExceptionSignature[] = "(Ljava/lang/Object;JZ)V";

// The nine primitive kinds, always tested in this order.
enum class Kind
{
    // Covers whatever is not a primitive, including enums and a null class. Callers then go on to
    // test for strings, handles, arrays and proxies.
    None,
    Int,
    Boolean,
    // Both byte kinds map to Java's signed byte. They are kept apart because the unsigned one
    // needs a cast and logs a warning.
    UByte,
    SByte,
    Short,
    Long,
    Float,
    Double,
    Char,
    // Primitives with no matching entry above, such as uint16_t or uint32_t.
    OtherPrimitive,
};

bool IsPrimitiveClass(const sr::Class* k)
{
    // An enum is a value type as well, so it has to be ruled out by its own flag.
    if (k == nullptr || !k->valueType || k->isEnum)
        return false;
    const sr::TypeCode c = k->typeCode;
    return (c >= sr::TypeCode::Boolean && c <= sr::TypeCode::R8) || c == sr::TypeCode::I || c == sr::TypeCode::U;
}

// Compares classes by identity, so an enum stored as an int is not Int. For example, uint32_t
// gives OtherPrimitive, while an enum or a string gives None.
Kind KindOf(const sr::Class* k)
{
    if (k == sr::ClassOf<int32_t>())
        return Kind::Int;
    if (k == sr::ClassOf<bool>())
        return Kind::Boolean;
    if (k == sr::ClassOf<uint8_t>())
        return Kind::UByte;
    if (k == sr::ClassOf<int8_t>())
        return Kind::SByte;
    if (k == sr::ClassOf<int16_t>())
        return Kind::Short;
    if (k == sr::ClassOf<int64_t>())
        return Kind::Long;
    if (k == sr::ClassOf<float>())
        return Kind::Float;
    if (k == sr::ClassOf<double>())
        return Kind::Double;
    if (k == sr::ClassOf<char16_t>())
        return Kind::Char;
    return IsPrimitiveClass(k) ? Kind::OtherPrimitive : Kind::None;
}

const char* PrimitiveSignature(Kind kind)
{
    switch (kind)
    {
    case Kind::Int: return "I";
    case Kind::Boolean: return "Z";
    case Kind::UByte:
    case Kind::SByte: return "B";
    case Kind::Short: return "S";
    // J stands for long because L already opens a class name; in the same way Z is boolean because
    // B is byte.
    case Kind::Long: return "J";
    case Kind::Float: return "F";
    case Kind::Double: return "D";
    case Kind::Char: return "C";
    default: return kOtherPrimitiveSignature;
    }
}

// The boxed Java class of each kind (the byte class stands for both bytes).
const char* BoxedClassName(Kind kind)
{
    switch (kind)
    {
    case Kind::Int: return "java.lang.Integer";
    case Kind::Boolean: return "java.lang.Boolean";
    case Kind::UByte:
    case Kind::SByte: return "java.lang.Byte";
    case Kind::Short: return "java.lang.Short";
    case Kind::Long: return "java.lang.Long";
    case Kind::Float: return "java.lang.Float";
    case Kind::Double: return "java.lang.Double";
    case Kind::Char: return "java.lang.Character";
    // ToJavaObject filters out None and OtherPrimitive before it uses the name, so this null does
    // not reach the string conversion there.
    default: return nullptr;
    }
}

void WarnUnsignedByte() { Debug::LogWarning(sr::Str(kUnsignedByteWarning)); }

// SZArray is the plain one-dimensional array and Array the general form. Both count here, so that
// TypeSignatureOf can turn down extra dimensions with a message of its own.
bool IsArrayClass(const sr::Class* k) { return k != nullptr && (k->typeCode == sr::TypeCode::SZArray || k->typeCode == sr::TypeCode::Array); }

std::string NameOf(const sr::Class* k) { return k != nullptr ? k->FullName() : std::string("null"); }

[[noreturn]] void RaiseException(const std::string& message) { sr::Raise<System::Exception>(message.c_str()); }
[[noreturn]] void RaiseUnknownArgument(const std::string& type) { RaiseException("JNI: Unknown argument type '" + type + "'"); }

// Returns its argument so that the check fits inside an expression, and raises the script's
// null-reference exception instead of letting native code follow a null pointer.
template<class T>
T* NotNull(T* p)
{
    if (p == nullptr)
        sr::RaiseNullReference();
    return p;
}

// Runs `body`, then `cleanup` whether or not the body raised.
template<class Body, class Cleanup>
auto Finally(Body body, Cleanup cleanup) -> decltype(body())
{
    try
    {
        // A void result cannot be kept in a variable, so that case needs a branch of its own.
        if constexpr (std::is_void_v<decltype(body())>)
        {
            body();
            cleanup();
        }
        else
        {
            // The result is complete before cleanup runs, so the body may still use references
            // that cleanup is about to delete.
            auto result = body();
            cleanup();
            return result;
        }
    }
    catch (...)
    {
        // Covers C++ exceptions as well as script ones, and the bare throw passes on the same
        // exception object. Cleanup code should not raise, since the calls above also sit inside
        // the try.
        cleanup();
        throw;
    }
}

// Turns "java.lang.String" into "java/lang/String" and leaves a name that already has slashes as
// it is. A null name raises.
System::String* Slashes(System::String* className)
{
    std::string text = sr::ToUtf8(NotNull(className));
    std::replace(text.begin(), text.end(), '.', '/');
    return sr::Str(text.c_str());
}

// The global reference placed in the out parameter keeps the class usable after the local one is
// gone. If the class is not found, FindClass raises first and the out parameter stays untouched.
intptr_t FindClassGlobal(System::String* className, JavaGlobalRef*& into)
{
    const intptr_t local = G::FindClass(Slashes(className));
    into = sr::New<JavaGlobalRef>(local);
    G::DeleteLocalRef(local);
    return local;
}

// Not the same as passing null: InvokeCore turns a null list into one null argument, which gives
// "(Ljava/lang/Object;)", while this empty list gives "()".
ObjectList* NoArguments() { return ObjectList::New(0); }
ObjectList* Arguments(std::initializer_list<System::Object*> values)
{
    ObjectList* list = ObjectList::New(intptr_t(values.size()));
    intptr_t i = 0;
    for (System::Object* v : values)
        (*list)[i++] = v;
    return list;
}

// The class name Java reports for a handle's object or class, in signature form.
std::string ObjectTypeSignature(JavaObjectHandle* classHandle)
{
    // The handle's object must be a java.lang.Class, since getName is called on it.
    // "java.util.ArrayList" comes out as "Ljava/util/ArrayList;".
    std::string name = sr::ToUtf8(NotNull(classHandle)->InvokeMethod<System::String*>(sr::Str(kGetName), NoArguments()));
    std::replace(name.begin(), name.end(), '.', '/');
    return "L" + name + ";";
}

// With valueIsType set, only the type is known: value is null or the Type object itself, so
// nothing may be asked of it. Otherwise value is a live instance, and proxies and object handles
// are asked for their actual Java class.
std::string TypeSignatureOf(sr::Class* type, System::Object* value, bool valueIsType)
{
    const Kind kind = KindOf(type);
    if (kind == Kind::UByte)
        WarnUnsignedByte();
    if (kind != Kind::None)
        return PrimitiveSignature(kind);
    if (type == sr::ClassOf<System::String>())
        return kStringSignature;
    // Matches classes derived from the proxy base as well, and uses the Java interface they stand
    // for, because Java knows nothing of the script class. A proxy for java.lang.Runnable gives
    // "Ljava/lang/Runnable;".
    if (auto* proxy = valueIsType ? nullptr : sr::As<JavaInterfaceProxy>(value))
    {
        // The interface's class reference is wrapped as an ordinary object, so that getName runs
        // on the Class object itself.
        JavaObjectHandle* interfaceClass = sr::New<JavaObjectHandle>(NotNull(proxy->javaInterface)->RawClass());
        return ObjectTypeSignature(interfaceClass);
    }
    if (type == sr::ClassOf<JavaRunnableCallback>())
        return kRunnableSignature;
    if (type == sr::ClassOf<JavaClassHandle>())
        return kClassSignature;
    if (type == sr::ClassOf<JavaObjectHandle>())
    {
        // With no instance to ask, the root class is the one answer that fits each object. Return
        // types and array elements of this type come through here.
        if (valueIsType)
            return kObjectSignature;
        // Asks the object for its runtime class, so an ArrayList is described as an ArrayList even
        // where the Java parameter is a List. The nested lookup cannot loop: it has no arguments,
        // and its return type ends in the branch above.
        JavaObjectHandle* classHandle =
            static_cast<JavaObjectHandle*>(value)->InvokeMethod<JavaObjectHandle*>(sr::Str(kGetClass), NoArguments());
        return Finally([&] { return ObjectTypeSignature(classHandle); },
            [&] {
                // Disposed here rather than left to the finalizer, so repeated signature building
                // does not pile up global references.
                if (classHandle != nullptr)
                    classHandle->Dispose();
            });
    }
    if (IsArrayClass(type))
    {
        if (type->rank != 1)
            RaiseException("JNI: System.Array in n dimensions is not allowed");
        std::string signature(1, '[');
        // Recurses on the element type alone: int[] gives "[I", an array of int[] gives "[[I", and
        // an array of object handles gives "[Ljava/lang/Object;" whatever it holds.
        signature += TypeSignatureOf(type->elementClass, nullptr, true);
        return signature;
    }
    RaiseException("JNI: Unknown signature for type '" + NameOf(type) + "' (obj = " +
        (value != nullptr ? sr::ToUtf8(value->ToString()) : std::string("null")) + ") " +
        (valueIsType ? "equal" : "instance"));
}

// Leaves the bracket open for the caller to close along with a return type. The arguments 5, "a"
// and null give "(ILjava/lang/String;Ljava/lang/Object;".
std::string ListSignature(ObjectList* args)
{
    std::string signature = "(";
    for (System::Object* arg : *NotNull(args))
        signature += sr::ToUtf8(_AndroidJNIHelper::TypeSignature(arg));
    return signature;
}

// True for a pointer to any script array type, which lets CallTyped handle array results in one
// branch.
template<class T>
constexpr bool kIsArrayPointer = std::is_pointer_v<T> && std::is_base_of_v<System::Array, std::remove_pointer_t<T>>;

// The return type selects one branch at compile time. The target must be a class handle for a
// static call and an object handle otherwise, and the ID must be of the same sort.
template<class T>
T CallTyped(bool isStatic, intptr_t target, intptr_t id, JValues* args)
{
// Pastes the kind into both method names, so Int picks between CallStaticIntMethod and
// CallIntMethod at run time.
#define SEDGE_PICK(Kind) (isStatic ? G::CallStatic##Kind##Method(target, id, args) : G::Call##Kind##Method(target, id, args))
    if constexpr (std::is_same_v<T, int32_t>)
        return SEDGE_PICK(Int);
    else if constexpr (std::is_same_v<T, bool>)
        return SEDGE_PICK(Boolean);
    else if constexpr (std::is_same_v<T, uint8_t>)
    {
        WarnUnsignedByte();
        // Keeps the bits and changes their meaning: a Java byte of -56 becomes 200.
        return uint8_t(SEDGE_PICK(SByte));
    }
    else if constexpr (std::is_same_v<T, int8_t>)
        return SEDGE_PICK(SByte);
    else if constexpr (std::is_same_v<T, int16_t>)
        return SEDGE_PICK(Short);
    else if constexpr (std::is_same_v<T, int64_t>)
        return SEDGE_PICK(Long);
    else if constexpr (std::is_same_v<T, float>)
        return SEDGE_PICK(Float);
    else if constexpr (std::is_same_v<T, double>)
        return SEDGE_PICK(Double);
    else if constexpr (std::is_same_v<T, char16_t>)
        return SEDGE_PICK(Char);
    else if constexpr (std::is_arithmetic_v<T>)
        return T();
    else if constexpr (std::is_same_v<T, System::String*>)
        return SEDGE_PICK(String);
    else if constexpr (std::is_same_v<T, JavaClassHandle*>)
    {
        const intptr_t result = SEDGE_PICK(Object);
        // A Java null has to become a script null here, because the handle constructor raises on a
        // zero reference.
        return result == 0 ? nullptr : JavaObjectHandle::WrapClassAndRelease(result);
    }
    else if constexpr (std::is_same_v<T, JavaObjectHandle*>)
    {
        const intptr_t result = SEDGE_PICK(Object);
        return result == 0 ? nullptr : JavaObjectHandle::WrapObjectAndRelease(result);
    }
    else if constexpr (kIsArrayPointer<T>)
    {
        const intptr_t result = SEDGE_PICK(Object);
        if (result == 0)
            return nullptr;
        // The elements are in a script array once this returns, so the reference to the Java array
        // can be dropped.
        T array = _AndroidJNIHelper::ArrayFromJava<T>(result);
        G::DeleteLocalRef(result);
        return array;
    }
    else
        RaiseException("JNI: Unknown return type '" + NameOf(sr::TypeClassOf<T>()) + "'");
#undef SEDGE_PICK
}

// The method ID is looked up before the arguments are converted, so a failed lookup has no
// argument references to release. From the conversion onwards the release runs even when Java
// throws.
template<class T>
T InvokeCore(JavaObjectHandle* self, System::String* name, ObjectList* args, bool isStatic)
{
    // A null list counts as one null argument, as when a caller passes a bare null for a single
    // parameter.
    if (args == nullptr)
        args = ObjectList::New(1);
    // T is part of the lookup because a JNI signature includes the return type: the same name and
    // arguments with another T ask for a different signature.
    const intptr_t id = _AndroidJNIHelper::LookupMethodID<T>(self->RawClass(), name, args, isStatic);
    JValues* jniArgs = _AndroidJNIHelper::BuildArgArray(args);
    return Finally([&] { return CallTyped<T>(isStatic, isStatic ? self->RawClass() : self->RawObject(), id, jniArgs); },
        [&] { _AndroidJNIHelper::ReleaseArgArray(args, jniArgs); });
}

// Stores a converted value into element i of a script array of `element`.
void StoreElement(System::Array* array, sr::Class* element, intptr_t i, System::Object* value)
{
    const uint32_t size = element->ArrayElementSize();
    // The slot lies i times the element size into the data, so element 3 of an int64_t array
    // starts at byte 24.
    char* slot = static_cast<char*>(array->Data()) + size_t(i) * size;
    // Value types are copied out of their box as raw bytes, and the box must be of the element
    // class for the size to fit. References are stored as pointers. A null for a value type leaves
    // the slot as it was.
    if (element->valueType)
    {
        if (value != nullptr)
            std::memcpy(slot, sr::UnboxAddress(value), size);
    }
    else
        *reinterpret_cast<System::Object**>(slot) = value;
}

// A public instance method the proxy's own class (or a class between it and
// the proxy base) declares under that name, taking those argument classes.
const sr::Method* FindProxyMethod(const sr::Class* klass, const std::string& name, const std::vector<sr::Class*>& argClasses)
{
    // The search stops short of the proxy base, so Java cannot reach the base's own methods, such
    // as Invoke, by name.
    const sr::Class* base = sr::ClassOf<JavaInterfaceProxy>();
    // Goes from the most derived class upwards and takes the first fit, so a derived method hides
    // a base one with matching parameters. Overloads are not ranked: the first one listed wins.
    for (const sr::Class* k = klass; k != nullptr && k != base; k = k->parent)
        for (const sr::Method* m : k->methods)
        {
            // Access in the method flags is a small number rather than one bit, and other levels
            // share bits with public, so all of its bits must be present.
            if (m->name != name || m->IsStatic() || (m->flags & sr::kMethodPublic) != sr::kMethodPublic ||
                m->ParameterCount() != int32_t(argClasses.size()))
                continue;
            bool fits = true;
            for (size_t p = 0; p < argClasses.size() && fits; ++p)
            {
                sr::Class* param = m->parameters[p].type.GetClass();
                // A value-type parameter needs exactly the argument's class, while a reference
                // parameter also takes derived classes: an object parameter accepts a string.
                fits = param != nullptr && (param == argClasses[p] || (!param->valueType && sr::IsAssignableFrom(param, argClasses[p])));
            }
            if (fits)
                return m;
        }
    return nullptr;
}
}

// --- handles

JavaGlobalRef::JavaGlobalRef(intptr_t jobject)
{
    disposed = false;
    // Makes a reference of its own, so the caller still owns and must release the one it passed.
    // Zero gives an empty holder, which class handles use for their object part.
    handle = jobject == 0 ? 0 : AndroidJNI::NewGlobalRef(jobject);
}

void JavaGlobalRef::Dispose()
{
    // The atomic exchange lets one caller through when an explicit Dispose and the finalizer meet.
    // A second delete of the same global reference would be a JNI error.
    if (std::atomic_ref<bool>(disposed).exchange(true))
        return;
    if (handle != 0)
        G::DeleteGlobalRef(handle);
}

// Frees the reference of a holder that was never disposed by hand.
void JavaGlobalRef::Finalize()
{
    Dispose();
    System::Object::Finalize();
}

intptr_t JavaGlobalRef::op_Implicit(JavaGlobalRef* obj) { return NotNull(obj)->handle; }

JavaObjectHandle::JavaObjectHandle(intptr_t jobject)
{
    if (jobject == 0)
        RaiseException("A Java object handle needs a non-zero reference");
    // Gives the runtime class of the object. That local reference is dropped below once classRef
    // holds a global one; the object reference stays the caller's.
    const intptr_t jclass = G::GetObjectClass(jobject);
    objectRef = sr::New<JavaGlobalRef>(jobject);
    classRef = sr::New<JavaGlobalRef>(jclass);
    G::DeleteLocalRef(jclass);
}

JavaObjectHandle::JavaObjectHandle(System::String* className, ObjectList* args)
{
    FindClassGlobal(NotNull(className), classRef);
    if (args == nullptr)
        args = ObjectList::New(1);
    // Arguments are converted before the try-like block, and the signature and constructor lookup
    // happen inside it, so a failed lookup or a throwing Java constructor still releases the
    // string and array references made here.
    JValues* jniArgs = _AndroidJNIHelper::BuildArgArray(args);
    Finally(
        [&] {
            System::String* signature = _AndroidJNIHelper::ConstructorSignature(args);
            const intptr_t constructor = _AndroidJNIHelper::LookupConstructorID(RawClass(), signature);
            const intptr_t jobject = G::NewObject(RawClass(), constructor, jniArgs);
            // The global reference must exist before the local one is deleted, or nothing would
            // hold the new object.
            objectRef = sr::New<JavaGlobalRef>(jobject);
            G::DeleteLocalRef(jobject);
        },
        [&] { _AndroidJNIHelper::ReleaseArgArray(args, jniArgs); });
}

void JavaObjectHandle::Dispose()
{
    Dispose(true);
    // The references are already gone, so the collector can skip the finalizer for this object.
    sr::SuppressFinalize(this);
}

void JavaObjectHandle::Dispose(bool)
{
    // Clearing each field makes a second Dispose do nothing, and makes later use raise instead of
    // reaching JNI.
    if (objectRef != nullptr)
    {
        objectRef->Dispose();
        objectRef = nullptr;
    }
    if (classRef != nullptr)
    {
        classRef->Dispose();
        classRef = nullptr;
    }
}

// The holders may have been finalized earlier. Their own disposed flag turns this second Dispose
// into a no-op.
void JavaObjectHandle::Finalize()
{
    Dispose(true);
    System::Object::Finalize();
}

// Once the handle is disposed both fields are null, so these two raise a null-reference exception
// rather than give out a dead handle.
intptr_t JavaObjectHandle::RawObject() { return JavaGlobalRef::op_Implicit(objectRef); }
intptr_t JavaObjectHandle::RawClass() { return JavaGlobalRef::op_Implicit(classRef); }

JavaObjectHandle* JavaObjectHandle::WrapObjectAndRelease(intptr_t jobject)
{
    // Takes over a local reference: it is deleted even when the constructor raises, so the caller
    // must not use or delete it afterwards.
    return Finally([&] { return sr::New<JavaObjectHandle>(jobject); }, [&] { G::DeleteLocalRef(jobject); });
}

JavaClassHandle* JavaObjectHandle::WrapClassAndRelease(intptr_t jclass)
{
    return Finally([&] { return sr::New<JavaClassHandle>(jclass); }, [&] { G::DeleteLocalRef(jclass); });
}

template<class T>
T JavaObjectHandle::InvokeMethodCore(System::String* methodName, ObjectList* args)
{
    return InvokeCore<T>(this, methodName, args, false);
}

template<class T>
T JavaObjectHandle::InvokeStaticMethodCore(System::String* methodName, ObjectList* args)
{
    return InvokeCore<T>(this, methodName, args, true);
}

JavaClassHandle::JavaClassHandle(System::String* className)
{
    FindClassGlobal(NotNull(className), classRef);
    // An empty holder rather than null, so RawObject on a class handle gives 0 instead of raising.
    objectRef = sr::New<JavaGlobalRef>(intptr_t(0));
}

JavaClassHandle::JavaClassHandle(intptr_t jclass)
{
    if (jclass == 0)
        RaiseException("A Java class handle needs a non-zero class reference");
    // The reference already is the class. Asking for its class, as the object constructor does,
    // would give java.lang.Class.
    classRef = sr::New<JavaGlobalRef>(jclass);
    objectRef = sr::New<JavaGlobalRef>(intptr_t(0));
}

// --- signatures and lookups

System::String* _AndroidJNIHelper::TypeSignature(System::Object* obj)
{
    // A null carries no type, so it is described as the root class.
    if (obj == nullptr)
        return sr::Str(kObjectSignature);
    // A Type passed as an argument stands for the type it names: the Type of int gives "I", just
    // as an int value does.
    auto* type = sr::As<System::Type>(obj);
    sr::Class* klass = type != nullptr ? sr::ClassFromTypeObject(type) : obj->GetClass();
    return sr::Str(TypeSignatureOf(klass, obj, type != nullptr).c_str());
}

System::String* _AndroidJNIHelper::ConstructorSignature(ObjectList* args)
{
    return sr::Str((ListSignature(args) + kConstructorSuffix).c_str());
}

// Joins the argument list and the return type: one string argument with T = int32_t gives
// "(Ljava/lang/String;)I".
template<class T>
System::String* _AndroidJNIHelper::MethodSignature(ObjectList* args)
{
    return sr::Str((ListSignature(args) + ")" + TypeSignatureOf(sr::TypeClassOf<T>(), nullptr, true)).c_str());
}

// Asks the Java helper for a Constructor object and turns it into an ID, with a plain JNI lookup
// as the second try. Both use the same class and signature.
intptr_t _AndroidJNIHelper::LookupConstructorID(intptr_t clazz, System::String* signature)
{
    // ConstructorMember reads the class reference and method ID that this static constructor fills
    // in.
    sr::RunClassConstructor(sr::ClassOf<JavaReflectionBridge>());
    // Declared outside the try so that the handler can release it. It is still 0 if the helper
    // failed before returning, and the delete skips zero.
    intptr_t member = 0;
    try
    {
        member = JavaReflectionBridge::ConstructorMember(clazz, signature);
        const intptr_t id = G::FromReflectedMethod(member);
        G::DeleteLocalRef(member);
        return id;
    }
    catch (const sr::ScriptException&)
    {
        G::DeleteLocalRef(member);
        // The reflection helper failed: ask JNI itself before giving up.
        const intptr_t id = G::GetMethodID(clazz, sr::Str(kConstructorName), signature);
        if (id != 0)
            return id;
        throw;
    }
}

intptr_t _AndroidJNIHelper::LookupConstructorID(intptr_t clazz, ObjectList* args)
{
    return LookupConstructorID(clazz, ConstructorSignature(args));
}

// Works in the same two steps as the constructor lookup, but its direct attempt reports failure as
// 0. When both attempts fail, the caller therefore sees the helper's original exception.
intptr_t _AndroidJNIHelper::LookupMethodID(intptr_t clazz, System::String* methodName, System::String* signature, bool isStatic)
{
    sr::RunClassConstructor(sr::ClassOf<JavaReflectionBridge>());
    intptr_t member = 0;
    try
    {
        member = JavaReflectionBridge::MethodMember(clazz, methodName, signature, isStatic);
        const intptr_t id = G::FromReflectedMethod(member);
        G::DeleteLocalRef(member);
        return id;
    }
    catch (const sr::ScriptException&)
    {
        G::DeleteLocalRef(member);
        const intptr_t id = LookupMethodIDDirect(clazz, methodName, signature, isStatic);
        if (id != 0)
            return id;
        throw;
    }
}

template<class T>
intptr_t _AndroidJNIHelper::LookupMethodID(intptr_t clazz, System::String* methodName, ObjectList* args, bool isStatic)
{
    return LookupMethodID(clazz, methodName, MethodSignature<T>(args), isStatic);
}

// The guarded lookups raise when a method does not exist. That is turned into 0 here, so the
// caller can rethrow its own earlier exception instead.
intptr_t _AndroidJNIHelper::LookupMethodIDDirect(intptr_t clazz, System::String* methodName, System::String* signature, bool isStatic)
{
    try
    {
        return isStatic ? G::GetStaticMethodID(clazz, methodName, signature) : G::GetMethodID(clazz, methodName, signature);
    }
    catch (const sr::ScriptException& e)
    {
        // An exception object that is not a System::Exception is passed on rather than counted as
        // "not found".
        if (!e.Is<System::Exception>())
            throw;
        return 0;
    }
}

// --- the reflection helper

void JavaReflectionBridge::StaticConstructor()
{
    // The global class reference comes first and is kept, because the IDs fetched below stay valid
    // only while the class remains loaded.
    FindClassGlobal(sr::Str(kReflectionClass), reflectionClassRef);
    System::String* name = sr::Str(kReflectionClass);
    constructorMemberID = StaticMethodIDByName(name, sr::Str(kFindConstructor), sr::Str(kFindConstructorSignature));
    methodMemberID = StaticMethodIDByName(name, sr::Str(kFindMethod), sr::Str(kFindMethodSignature));
    proxyInstanceID = StaticMethodIDByName(name, sr::Str(kNewProxy), sr::Str(kNewProxySignature));
    reportExceptionID = StaticMethodIDByName(name, sr::Str(kReportProxyException), sr::Str(kReportProxyExceptionSignature));
}

bool JavaReflectionBridge::IsPrimitive(System::Type* type) { return IsPrimitiveClass(sr::ClassFromTypeObject(NotNull(type))); }

bool JavaReflectionBridge::IsAssignableFrom(System::Type* type, System::Type* other)
{
    return sr::IsAssignableFrom(sr::ClassFromTypeObject(NotNull(type)), sr::ClassFromTypeObject(NotNull(other)));
}

intptr_t JavaReflectionBridge::StaticMethodIDByName(System::String* className, System::String* methodName, System::String* signature)
{
    const intptr_t clazz = G::FindClass(className);
    // The ID is not tied to this local reference, so the reference can be deleted whether or not
    // the lookup succeeded.
    return Finally([&] { return G::GetStaticMethodID(clazz, methodName, signature); }, [&] { G::DeleteLocalRef(clazz); });
}

// Slot 0 borrows the caller's class handle; slot 1 holds a string made here, and only that one is
// deleted. The Constructor object returned is a local reference the caller must release.
intptr_t JavaReflectionBridge::ConstructorMember(intptr_t clazz, System::String* signature)
{
    JValues* args = JValues::New(2);
    (*args)[0].l = clazz;
    (*args)[1].l = G::NewStringFromStr(signature);
    return Finally([&] { return G::CallStaticObjectMethod(JavaGlobalRef::op_Implicit(reflectionClassRef), constructorMemberID, args); },
        [&] { G::DeleteLocalRef((*args)[1].l); });
}

// The slots follow kFindMethodSignature. The two strings belong to this call and are released
// after it; the class stays the caller's and so does the returned Method object.
intptr_t JavaReflectionBridge::MethodMember(intptr_t clazz, System::String* methodName, System::String* signature, bool isStatic)
{
    JValues* args = JValues::New(4);
    (*args)[0].l = clazz;
    (*args)[1].l = G::NewStringFromStr(methodName);
    (*args)[2].l = G::NewStringFromStr(signature);
    (*args)[3].z = isStatic;
    return Finally([&] { return G::CallStaticObjectMethod(JavaGlobalRef::op_Implicit(reflectionClassRef), methodMemberID, args); },
        [&] {
            G::DeleteLocalRef((*args)[1].l);
            G::DeleteLocalRef((*args)[2].l);
        });
}

// The Java proxy keeps the GC handle as a plain number. The result is a new local reference, and
// freeing the handle on failure is left to AndroidJNIHelper::MakeJavaProxy.
intptr_t JavaReflectionBridge::NewProxyInstance(int64_t delegateHandle, intptr_t interfaze)
{
    JValues* args = JValues::New(2);
    (*args)[0].j = delegateHandle;
    (*args)[1].l = interfaze;
    return G::CallStaticObjectMethod(JavaGlobalRef::op_Implicit(reflectionClassRef), proxyInstanceID, args);
}

void JavaReflectionBridge::ReportProxyException(intptr_t proxy, System::Exception* exception, bool methodNotFound)
{
    sr::RunClassConstructor(sr::ClassOf<JavaReflectionBridge>());
    // Java can hold only a number, so a strong handle keeps the exception alive while that number
    // is on the Java side.
    const sr::GCHandle handle = sr::NewStrongHandle(exception);
    JValues* args = JValues::New(3);
    (*args)[0].l = proxy;
    (*args)[1].j = int64_t(handle);
    (*args)[2].z = methodNotFound;
    Finally([&] { G::CallStaticVoidMethod(JavaGlobalRef::op_Implicit(reflectionClassRef), reportExceptionID, args); },
        [&] {
            // With no Java side nothing takes the handle over.
            if (reportExceptionID == 0)
                sr::FreeHandle(handle);
        });
}

// --- conversions

JValues* _AndroidJNIHelper::BuildArgArray(ObjectList* args)
{
    // Slot i always belongs to argument i, which ReleaseArgArray relies on. A null argument leaves
    // its slot zeroed, and that is Java's null.
    JValues* jniArgs = JValues::New(NotNull(args)->get_Length());
    for (intptr_t i = 0; i < args->get_Length(); ++i)
    {
        System::Object* arg = (*args)[i];
        if (arg == nullptr)
            continue;
        jvalue& v = (*jniArgs)[i];
        sr::Class* klass = arg->GetClass();
        switch (KindOf(klass))
        {
        case Kind::Int: v.i = sr::Unbox<int32_t>(arg); continue;
        case Kind::Boolean: v.z = sr::Unbox<bool>(arg); continue;
        case Kind::UByte:
            WarnUnsignedByte();
            // Passes the same eight bits, so 200 reaches Java as -56.
            v.b = int8_t(sr::Unbox<uint8_t>(arg));
            continue;
        case Kind::SByte: v.b = sr::Unbox<int8_t>(arg); continue;
        case Kind::Short: v.s = sr::Unbox<int16_t>(arg); continue;
        case Kind::Long: v.j = sr::Unbox<int64_t>(arg); continue;
        case Kind::Float: v.f = sr::Unbox<float>(arg); continue;
        case Kind::Double: v.d = sr::Unbox<double>(arg); continue;
        case Kind::Char: v.c = sr::Unbox<char16_t>(arg); continue;
        case Kind::OtherPrimitive: continue;
        case Kind::None: break;
        }
        // Strings, arrays, proxies and runnables get a fresh local reference that ReleaseArgArray
        // deletes. Handles lend the reference they own. Class handles are tested before object
        // handles, because their object part is zero and the class is the value to pass.
        if (klass == sr::ClassOf<System::String>())
            v.l = G::NewStringFromStr(static_cast<System::String*>(arg));
        else if (auto* classHandle = sr::As<JavaClassHandle>(arg))
            v.l = JavaGlobalRef::op_Implicit(classHandle->classRef);
        else if (auto* handle = sr::As<JavaObjectHandle>(arg))
            v.l = JavaGlobalRef::op_Implicit(handle->objectRef);
        else if (auto* array = sr::As<System::Array>(arg))
            v.l = ArrayToJava(array);
        else if (auto* proxy = sr::As<JavaInterfaceProxy>(arg))
            v.l = proxy->RawProxy();
        else if (klass == sr::ClassOf<JavaRunnableCallback>())
            v.l = MakeJavaRunnable(static_cast<JavaRunnableCallback*>(arg));
        else
            RaiseUnknownArgument(NameOf(klass));
    }
    return jniArgs;
}

// Must name the same argument types for which BuildArgArray creates a local reference; a new such
// type has to be added in both. Handle slots are left alone because their references belong to the
// handles, and primitive slots because their bits are not references.
void _AndroidJNIHelper::ReleaseArgArray(ObjectList* args, JValues* jniArgs)
{
    for (intptr_t i = 0; i < NotNull(args)->get_Length(); ++i)
    {
        System::Object* arg = (*args)[i];
        if (arg == nullptr)
            continue;
        sr::Class* klass = arg->GetClass();
        if (klass == sr::ClassOf<System::String>() || sr::Is<System::Array>(arg) || sr::Is<JavaInterfaceProxy>(arg) ||
            klass == sr::ClassOf<JavaRunnableCallback>())
            G::DeleteLocalRef((*NotNull(jniArgs))[i].l);
    }
}

// Returns a handle for use as a Java object, boxing primitives on the way. A null gives null, and
// a type with no Java form raises.
JavaObjectHandle* _AndroidJNIHelper::ToJavaObject(System::Object* obj)
{
    if (obj == nullptr)
        return nullptr;
    sr::Class* klass = obj->GetClass();
    const Kind kind = KindOf(klass);
    if (kind == Kind::OtherPrimitive)
        RaiseUnknownArgument(NameOf(klass));
    if (kind != Kind::None)
    {
        // An unsigned byte travels as the signed byte of the same bits.
        System::Object* value = kind == Kind::UByte ? sr::Box(int8_t(sr::Unbox<uint8_t>(obj))) : obj;
        // Runs the Java constructor of the boxed class: the int 5 becomes new java.lang.Integer(5)
        // through the signature "(I)V".
        return sr::New<JavaObjectHandle>(sr::Str(BoxedClassName(kind)), Arguments({value}));
    }
    if (klass == sr::ClassOf<System::String>())
        return sr::New<JavaObjectHandle>(sr::Str(kStringClassName), Arguments({obj}));
    // Gives an object handle on the java.lang.Class itself, so the class can travel as a value.
    if (auto* classHandle = sr::As<JavaClassHandle>(obj))
        return sr::New<JavaObjectHandle>(classHandle->RawClass());
    // This is the caller's own handle, not a copy, so disposing the result disposes the argument
    // too.
    if (auto* handle = sr::As<JavaObjectHandle>(obj))
        return handle;
    if (auto* array = sr::As<System::Array>(obj))
        return JavaObjectHandle::WrapObjectAndRelease(ArrayToJava(array));
    if (auto* proxy = sr::As<JavaInterfaceProxy>(obj))
        return proxy->ProxyHandle();
    if (klass == sr::ClassOf<JavaRunnableCallback>())
        return JavaObjectHandle::WrapObjectAndRelease(MakeJavaRunnable(static_cast<JavaRunnableCallback*>(obj)));
    RaiseUnknownArgument(NameOf(klass));
}

// Decides by the name of the runtime class: boxed primitives, strings, classes and arrays become
// script values, and any other object comes back as the handle that was passed in.
System::Object* _AndroidJNIHelper::FromJavaObject(JavaObjectHandle* handle)
{
    if (handle == nullptr)
        return nullptr;
    JavaObjectHandle* classHandle = handle->InvokeMethod<JavaObjectHandle*>(sr::Str(kGetClass), NoArguments());
    return Finally(
        [&]() -> System::Object* {
            const std::string name = sr::ToUtf8(NotNull(classHandle)->InvokeMethod<System::String*>(sr::Str(kGetName), NoArguments()));
            // The unsigned byte is left out because it shares java.lang.Byte with the signed one,
            // so a Java Byte always becomes an int8_t.
            for (Kind kind : {Kind::Int, Kind::Boolean, Kind::SByte, Kind::Short, Kind::Long, Kind::Float, Kind::Double, Kind::Char})
            {
                if (name != BoxedClassName(kind))
                    continue;
                switch (kind)
                {
                case Kind::Int: return sr::Box(handle->InvokeMethod<int32_t>(sr::Str("intValue"), NoArguments()));
                case Kind::Boolean: return sr::Box(handle->InvokeMethod<bool>(sr::Str("booleanValue"), NoArguments()));
                case Kind::SByte: return sr::Box(handle->InvokeMethod<int8_t>(sr::Str("byteValue"), NoArguments()));
                case Kind::Short: return sr::Box(handle->InvokeMethod<int16_t>(sr::Str("shortValue"), NoArguments()));
                case Kind::Long: return sr::Box(handle->InvokeMethod<int64_t>(sr::Str("longValue"), NoArguments()));
                case Kind::Float: return sr::Box(handle->InvokeMethod<float>(sr::Str("floatValue"), NoArguments()));
                case Kind::Double: return sr::Box(handle->InvokeMethod<double>(sr::Str("doubleValue"), NoArguments()));
                // Char is the one kind in the list without a case of its own.
                default: return sr::Box(handle->InvokeMethod<char16_t>(sr::Str("charValue"), NoArguments()));
                }
            }
            if (name == kStringClassName)
                return handle->InvokeMethod<System::String*>(sr::Str(kToString), NoArguments());
            // The object is itself a class, so it becomes a class handle with its own global
            // reference; the original handle stays valid.
            if (name == kClassClassName)
                return sr::New<JavaClassHandle>(handle->RawObject());
            // Array class names differ for each component type, so this asks Java rather than
            // comparing names.
            if (classHandle->InvokeMethod<bool>(sr::Str(kIsArray), NoArguments()))
                return ArrayFromJavaObject(handle);
            return handle;
        },
        [&] {
            if (classHandle != nullptr)
                classHandle->Dispose();
        });
}

// Finds the component class by reflection, makes a script array of the matching element type, then
// converts the elements one at a time.
System::Array* _AndroidJNIHelper::ArrayFromJavaObject(JavaObjectHandle* handle)
{
    if (handle == nullptr)
        return nullptr;
    JavaClassHandle* arrayClass = sr::New<JavaClassHandle>(sr::Str(kReflectiveArrayClass));
    JavaObjectHandle* classHandle = handle->InvokeMethod<JavaObjectHandle*>(sr::Str(kGetClass), NoArguments());
    JavaObjectHandle* component = NotNull(classHandle)->InvokeMethod<JavaObjectHandle*>(sr::Str(kGetComponentType), NoArguments());
    const std::string componentName = sr::ToUtf8(NotNull(component)->InvokeMethod<System::String*>(sr::Str(kGetName), NoArguments()));
    const int32_t length = arrayClass->InvokeStaticMethod<int32_t>(sr::Str(kArrayLength), Arguments({handle}));
    sr::Class* element = nullptr;
    // A primitive component reports a bare name such as "int", which the table maps to a script
    // class. A Java byte maps to the signed int8_t.
    if (component->InvokeMethod<bool>(sr::Str(kIsPrimitive), NoArguments()))
    {
        static const std::pair<const char*, sr::Class* (*)()> kPrimitives[] = {
            {"int", &sr::ClassOf<int32_t>}, {"boolean", &sr::ClassOf<bool>}, {"byte", &sr::ClassOf<int8_t>},
            {"short", &sr::ClassOf<int16_t>}, {"long", &sr::ClassOf<int64_t>}, {"float", &sr::ClassOf<float>},
            {"double", &sr::ClassOf<double>}, {"char", &sr::ClassOf<char16_t>}};
        for (const auto& entry : kPrimitives)
            if (componentName == entry.first)
                element = entry.second();
        if (element == nullptr)
            RaiseUnknownArgument(componentName);
    }
    else if (componentName == kStringClassName)
        element = sr::ClassOf<System::String>();
    else if (componentName == kClassClassName)
        element = sr::ClassOf<JavaClassHandle>();
    else
        element = sr::ClassOf<JavaObjectHandle>();
    // The clamp keeps a negative length from turning into a huge unsigned one; the loop below then
    // does not run either.
    System::Array* array = sr::NewArrayOfClass(element, uintptr_t(std::max(length, 0)));
    for (int32_t i = 0; i < length; ++i)
    {
        // Array.get boxes a primitive: element 7 of an int[] comes back as an Integer,
        // FromJavaObject makes it a boxed 7, and StoreElement copies its four bytes into the slot.
        JavaObjectHandle* item = arrayClass->InvokeStaticMethod<JavaObjectHandle*>(sr::Str(kArrayElement), Arguments({handle, sr::Box(i)}));
        StoreElement(array, element, i, FromJavaObject(item));
    }
    return array;
}

// Returns a new local reference that the caller must release, as ReleaseArgArray and
// WrapObjectAndRelease do.
intptr_t _AndroidJNIHelper::ArrayToJava(System::Array* array)
{
    sr::Class* element = NotNull(array)->GetClass()->elementClass;
    switch (KindOf(element))
    {
    case Kind::Int: return G::ToIntArray(static_cast<sr::Array<int32_t>*>(array));
    case Kind::Boolean: return G::ToBooleanArray(static_cast<sr::Array<bool>*>(array));
    case Kind::UByte: WarnUnsignedByte(); return G::ToByteArray(static_cast<sr::Array<uint8_t>*>(array));
    case Kind::SByte: return G::ToSByteArray(static_cast<sr::Array<int8_t>*>(array));
    case Kind::Short: return G::ToShortArray(static_cast<sr::Array<int16_t>*>(array));
    case Kind::Long: return G::ToLongArray(static_cast<sr::Array<int64_t>*>(array));
    case Kind::Float: return G::ToFloatArray(static_cast<sr::Array<float>*>(array));
    case Kind::Double: return G::ToDoubleArray(static_cast<sr::Array<double>*>(array));
    case Kind::Char: return G::ToCharArray(static_cast<sr::Array<char16_t>*>(array));
    case Kind::OtherPrimitive: return 0;
    case Kind::None: break;
    }
    const int32_t length = int32_t(array->m_Length);
    if (element == sr::ClassOf<System::String>())
    {
        auto* strings = static_cast<sr::Array<System::String*>*>(array);
        const intptr_t stringClass = G::FindClass(sr::Str(kStringClassSlashes));
        // The slots start as null and are filled by the loop.
        const intptr_t jarray = AndroidJNI::NewObjectArray(length, stringClass, 0);
        for (int32_t i = 0; i < length; ++i)
        {
            const intptr_t jstring = G::NewStringFromStr((*strings)[i]);
            AndroidJNI::SetObjectArrayElement(jarray, i, jstring);
            // The Java array now holds the string, so its local reference goes at once. A long
            // array would otherwise use up one local reference per element.
            G::DeleteLocalRef(jstring);
        }
        G::DeleteLocalRef(stringClass);
        return jarray;
    }
    if (element == sr::ClassOf<JavaObjectHandle>())
    {
        auto* handles = static_cast<sr::Array<JavaObjectHandle*>*>(array);
        // Holds raw Java handles in pointer-sized slots, as ToObjectArray expects. A null handle
        // is skipped and stays a Java null.
        auto* refs = sr::Array<void*>::New(length);
        // An array of java.lang.Object can hold elements of differing classes.
        const intptr_t fallback = G::FindClass(sr::Str(kObjectClassSlashes));
        intptr_t elementClass = 0;
        for (int32_t i = 0; i < length; ++i)
        {
            JavaObjectHandle* h = (*handles)[i];
            if (h == nullptr)
                continue;
            (*refs)[i] = reinterpret_cast<void*>(h->RawObject());
            const intptr_t c = h->RawClass();
            if (elementClass == 0)
                elementClass = c;
            else if (elementClass != c)
                elementClass = fallback;
        }
        // The fall-back class may be the element class: released after the call.
        return Finally([&] { return G::ToObjectArray(refs, elementClass); }, [&] { G::DeleteLocalRef(fallback); });
    }
    RaiseException("JNI: Unknown array type '" + NameOf(element) + "'");
}

// The element type, with reference and const removed, selects the conversion. The Java array
// reference stays the caller's, and CallTyped deletes it after this returns.
template<class ArrayType>
ArrayType _AndroidJNIHelper::ArrayFromJava(intptr_t jarray)
{
    using E = std::remove_cvref_t<decltype(std::declval<ArrayType>()->data()[0])>;
    if constexpr (std::is_same_v<E, int32_t>)
        return G::FromIntArray(jarray);
    else if constexpr (std::is_same_v<E, bool>)
        return G::FromBooleanArray(jarray);
    else if constexpr (std::is_same_v<E, uint8_t>)
    {
        WarnUnsignedByte();
        return G::FromByteArray(jarray);
    }
    else if constexpr (std::is_same_v<E, int8_t>)
        return G::FromSByteArray(jarray);
    else if constexpr (std::is_same_v<E, int16_t>)
        return G::FromShortArray(jarray);
    else if constexpr (std::is_same_v<E, int64_t>)
        return G::FromLongArray(jarray);
    else if constexpr (std::is_same_v<E, float>)
        return G::FromFloatArray(jarray);
    else if constexpr (std::is_same_v<E, double>)
        return G::FromDoubleArray(jarray);
    else if constexpr (std::is_same_v<E, char16_t>)
        return G::FromCharArray(jarray);
    else if constexpr (std::is_arithmetic_v<E>)
        return nullptr;
    else if constexpr (std::is_same_v<E, System::String*> || std::is_same_v<E, JavaObjectHandle*>)
    {
        const int32_t length = G::GetArrayLength(jarray);
        ArrayType result = std::remove_pointer_t<ArrayType>::New(length);
        for (int32_t i = 0; i < length; ++i)
        {
            const intptr_t item = AndroidJNI::GetObjectArrayElement(jarray, i);
            // Each element's local reference is deleted as soon as its string or handle exists,
            // even if the conversion raises, so the number held does not grow with the array.
            if constexpr (std::is_same_v<E, System::String*>)
                (*result)[i] = Finally([&] { return G::GetStringChars(item); }, [&] { G::DeleteLocalRef(item); });
            else
                (*result)[i] = Finally([&] { return sr::New<JavaObjectHandle>(item); }, [&] { G::DeleteLocalRef(item); });
        }
        return result;
    }
    else
        RaiseException("JNI: Unknown generic array type '" + NameOf(sr::TypeClassOf<E>()) + "'");
}

// --- proxies

JavaInterfaceProxy::JavaInterfaceProxy(System::String* javaInterfaceName)
    : JavaInterfaceProxy(sr::New<JavaClassHandle>(javaInterfaceName))
{
}

JavaInterfaceProxy::JavaInterfaceProxy(JavaClassHandle* javaInterfaceHandle)
{
    // The Java twin does not exist yet; RawProxy makes it when it is first needed.
    proxyRef = 0;
    proxyGCHandle = sr::kInvalidHandle;
    javaInterface = javaInterfaceHandle;
}

// Releases what still ties this object to its Java twin. The weak reference may be 0 if no twin
// was ever made, and the guarded delete skips that.
void JavaInterfaceProxy::Finalize()
{
    G::DeleteWeakGlobalRef(proxyRef);
    proxyRef = 0;
    if (proxyGCHandle != sr::kInvalidHandle)
    {
        sr::FreeHandle(proxyGCHandle);
        proxyGCHandle = sr::kInvalidHandle;
    }
    System::Object::Finalize();
}

// Matches a script method by name and argument classes, runs it and converts its result for Java.
// An exception from the method is raised again inside a TargetInvocationException; a call that
// matches nothing is reported to Java and gives null.
JavaObjectHandle* JavaInterfaceProxy::Invoke(System::String* methodName, ObjectList* args)
{
    NotNull(args);
    std::vector<sr::Class*> argClasses;
    std::string typeNames;
    for (System::Object* arg : *args)
    {
        // A null has no class of its own. Treated as an object handle, it fits parameters of that
        // type or of one of its bases.
        sr::Class* k = arg != nullptr ? arg->GetClass() : sr::ClassOf<JavaObjectHandle>();
        argClasses.push_back(k);
        typeNames += (typeNames.empty() ? "" : ", ") + NameOf(k);
    }
    const std::string name = methodName != nullptr ? sr::ToUtf8(methodName) : std::string();
    // Text for the error messages, in the form Space.Listener.onDone(System.Int32).
    const std::string call = NameOf(GetClass()) + "." + name + "(" + typeNames + ")";
    System::Exception* raised = nullptr;
    if (const sr::Method* method = FindProxyMethod(GetClass(), name, argClasses))
    {
        // An exception in the script method is delivered through the last argument instead of
        // being thrown, so the code below can add the call's description. A null result goes back
        // to Java as null.
        System::Object* result = sr::InvokeConverted(method, this, args->data(), int32_t(args->get_Length()), &raised);
        if (raised == nullptr)
            return _AndroidJNIHelper::ToJavaObject(result);
    }
    if (raised != nullptr)
        sr::Raise(sr::New<System::Reflection::TargetInvocationException>(sr::Str(call.c_str()), raised));
    // Only the public instance methods the proxy declares answer Java; anything else is refused.
    auto* notFound = sr::New<System::Exception>(sr::Str(("No such proxy method: " + call).c_str()));
    // The flag tells the Java side that no method matched, as opposed to a method that ran and
    // failed.
    JavaReflectionBridge::ReportProxyException(RawProxy(), notFound, true);
    return nullptr;
}

// Turns the Java arguments into script values first, so that a method declared with int or string
// can match.
JavaObjectHandle* JavaInterfaceProxy::Invoke(System::String* methodName, sr::Array<JavaObjectHandle*>* javaArgs)
{
    ObjectList* args = ObjectList::New(NotNull(javaArgs)->get_Length());
    for (intptr_t i = 0; i < javaArgs->get_Length(); ++i)
    {
        JavaObjectHandle* source = (*javaArgs)[i];
        System::Object* value = _AndroidJNIHelper::FromJavaObject(source);
        (*args)[i] = value;
        // A source whose content was copied into a plain value is no longer needed. A value that
        // is still a handle may be the source itself, and disposing it would take the argument
        // away from the method.
        if (source != nullptr && (value == nullptr || !sr::Is<JavaObjectHandle>(value)))
            source->Dispose();
    }
    return Invoke(methodName, args);
}

// Gives a new local reference on each call, which the caller must release. The same Java proxy is
// reused for as long as it is alive.
intptr_t JavaInterfaceProxy::RawProxy()
{
    intptr_t local = 0;
    if (proxyRef != 0)
    {
        // A weak reference may be cleared at any moment. The local one either pins the proxy from
        // here on or is 0 because it is already gone.
        local = AndroidJNI::NewLocalRef(proxyRef);
        if (local == 0)
        {
            // The Java proxy was collected, and its hold on this object with it.
            AndroidJNI::DeleteWeakGlobalRef(proxyRef);
            proxyRef = 0;
            // The old handle has to be freed and cleared, because MakeJavaProxy records a new one
            // only when this field is empty.
            if (proxyGCHandle != sr::kInvalidHandle)
            {
                sr::FreeHandle(proxyGCHandle);
                proxyGCHandle = sr::kInvalidHandle;
            }
        }
    }
    if (local == 0)
    {
        local = AndroidJNIHelper::MakeJavaProxy(this);
        // Kept weak on purpose: the GC handle already lets Java hold this object strongly, and a
        // global reference back would form a cycle that neither collector could free.
        proxyRef = AndroidJNI::NewWeakGlobalRef(local);
    }
    return local;
}

// Wraps the local reference from RawProxy and releases it, so the handle's global reference is
// what remains.
JavaObjectHandle* JavaInterfaceProxy::ProxyHandle() { return JavaObjectHandle::WrapObjectAndRelease(RawProxy()); }

// Presents a script callback to Java as a java.lang.Runnable.
JavaRunnableProxy::JavaRunnableProxy(JavaRunnableCallback* runnable) : JavaInterfaceProxy(sr::Str(kRunnableInterface))
{
    callback = runnable;
}

intptr_t _AndroidJNIHelper::MakeJavaProxy(intptr_t delegateHandle, JavaInterfaceProxy* proxy)
{
    // This can be the first use of the bridge, and NewProxyInstance needs the method ID set by its
    // static constructor.
    sr::RunClassConstructor(sr::ClassOf<JavaReflectionBridge>());
    return JavaReflectionBridge::NewProxyInstance(int64_t(delegateHandle), NotNull(NotNull(proxy)->javaInterface)->RawClass());
}

intptr_t _AndroidJNIHelper::MakeJavaRunnable(JavaRunnableCallback* runnable)
{
    // Makes a new proxy on each call, so passing one callback twice gives Java two distinct
    // Runnables. The strong handle taken in MakeJavaProxy keeps the new proxy alive after this
    // returns.
    return AndroidJNIHelper::MakeJavaProxy(sr::New<JavaRunnableProxy>(runnable));
}

intptr_t AndroidJNIHelper::MakeJavaProxy(JavaInterfaceProxy* proxy)
{
    NotNull(proxy);
    // Taken before the Java call because its number is an argument of that call. It keeps the
    // script proxy alive while Java alone refers to it.
    const sr::GCHandle handle = sr::NewStrongHandle(proxy);
    intptr_t jproxy = 0;
    try
    {
        jproxy = _AndroidJNIHelper::MakeJavaProxy(intptr_t(handle), proxy);
    }
    catch (const sr::ScriptException&)
    {
        // The Java proxy was not created, so nothing else would ever free the handle.
        sr::FreeHandle(handle);
        throw;
    }
    if (jproxy == 0)
    {
        // No Java proxy took the handle: it must not keep the proxy alive.
        sr::FreeHandle(handle);
        return 0;
    }
    // Recorded so that RawProxy can free the handle once the Java proxy is collected, and so can
    // Finalize.
    if (proxy->proxyGCHandle == sr::kInvalidHandle)
        proxy->proxyGCHandle = handle;
    return jproxy;
}

// Entry point for a Java call on a proxy: the arguments are wrapped as handles, Invoke runs the
// script method, and the result goes back as a local reference. Script failures are reported to
// the Java helper and answered with 0 instead of unwinding into Java's own frames.
intptr_t _AndroidJNIHelper::DispatchProxyCall(JavaInterfaceProxy* proxy, intptr_t methodName, intptr_t args)
{
    try
    {
        NotNull(proxy);
        // Java's dynamic proxies pass null rather than an empty array when the method takes no
        // parameters.
        const int32_t count = args != 0 ? G::GetArrayLength(args) : 0;
        auto* handles = sr::Array<JavaObjectHandle*>::New(count);
        for (int32_t i = 0; i < count; ++i)
        {
            const intptr_t item = G::GetObjectArrayElement(args, i);
            (*handles)[i] = item != 0 ? sr::New<JavaObjectHandle>(item) : nullptr;
        }
        System::String* name = AndroidJNI::GetStringChars(methodName);
        JavaObjectHandle* result = proxy->Invoke(name, handles);
        if (result == nullptr)
            return 0;
        // The handle's global reference is about to be deleted, so Java gets a separate local
        // reference, made before the dispose.
        return Finally([&] { return AndroidJNI::NewLocalRef(result->RawObject()); }, [&] { result->Dispose(); });
    }
    catch (const sr::ScriptException& e)
    {
        // Without a proxy there is nothing to report against, so the exception carries on to the
        // caller.
        if (proxy == nullptr || !e.Is<System::Exception>())
            throw;
        // False marks this as a failure while handling the call, not a missing method. Invoke
        // reports the missing case by itself and returns null.
        JavaReflectionBridge::ReportProxyException(proxy->RawProxy(), e.Object(), false);
        return 0;
    }
}

void AndroidJNIHelper::set_debug(bool value)
{
    // A function-local static, so the internal call object is built once and shared by later
    // calls.
    static sr::InternalCall<void (*)(bool)> s_SetDebug("SedgeEngine.AndroidJNIHelper::set_debug(System.Boolean)");
    s_SetDebug()(value);
}

// The instances the module holds.
#define SEDGE_INSTANCES(T)                                                                                    \
    template T JavaObjectHandle::InvokeMethodCore<T>(System::String*, ObjectList*);                           \
    template T JavaObjectHandle::InvokeStaticMethodCore<T>(System::String*, ObjectList*);                     \
    template System::String* _AndroidJNIHelper::MethodSignature<T>(ObjectList*);                              \
    template intptr_t _AndroidJNIHelper::LookupMethodID<T>(intptr_t, System::String*, ObjectList*, bool);
// The template bodies live in this source file, so other files can link only against the types
// listed here. Supporting another return type takes a new line as well as a branch in CallTyped.
SEDGE_INSTANCES(bool)
SEDGE_INSTANCES(char16_t)
SEDGE_INSTANCES(double)
SEDGE_INSTANCES(int16_t)
SEDGE_INSTANCES(int32_t)
SEDGE_INSTANCES(int64_t)
SEDGE_INSTANCES(int8_t)
SEDGE_INSTANCES(uint8_t)
SEDGE_INSTANCES(float)
SEDGE_INSTANCES(System::String*)
SEDGE_INSTANCES(JavaObjectHandle*)
SEDGE_INSTANCES(JavaClassHandle*)
SEDGE_INSTANCES(sr::Array<int32_t>*)
SEDGE_INSTANCES(sr::Array<System::String*>*)
SEDGE_INSTANCES(sr::Array<JavaObjectHandle*>*)
#undef SEDGE_INSTANCES
template sr::Array<int32_t>* _AndroidJNIHelper::ArrayFromJava<sr::Array<int32_t>*>(intptr_t);
// Array conversion has its own, longer list, because it can be used with element types for which
// no method-call instance is listed above.
template sr::Array<bool>* _AndroidJNIHelper::ArrayFromJava<sr::Array<bool>*>(intptr_t);
template sr::Array<uint8_t>* _AndroidJNIHelper::ArrayFromJava<sr::Array<uint8_t>*>(intptr_t);
template sr::Array<int8_t>* _AndroidJNIHelper::ArrayFromJava<sr::Array<int8_t>*>(intptr_t);
template sr::Array<int16_t>* _AndroidJNIHelper::ArrayFromJava<sr::Array<int16_t>*>(intptr_t);
template sr::Array<int64_t>* _AndroidJNIHelper::ArrayFromJava<sr::Array<int64_t>*>(intptr_t);
template sr::Array<float>* _AndroidJNIHelper::ArrayFromJava<sr::Array<float>*>(intptr_t);
template sr::Array<double>* _AndroidJNIHelper::ArrayFromJava<sr::Array<double>*>(intptr_t);
template sr::Array<char16_t>* _AndroidJNIHelper::ArrayFromJava<sr::Array<char16_t>*>(intptr_t);
template sr::Array<System::String*>* _AndroidJNIHelper::ArrayFromJava<sr::Array<System::String*>*>(intptr_t);
template sr::Array<JavaObjectHandle*>* _AndroidJNIHelper::ArrayFromJava<sr::Array<JavaObjectHandle*>*>(intptr_t);
template sr::Array<uint16_t>* _AndroidJNIHelper::ArrayFromJava<sr::Array<uint16_t>*>(intptr_t);
template sr::Array<JavaClassHandle*>* _AndroidJNIHelper::ArrayFromJava<sr::Array<JavaClassHandle*>*>(intptr_t);
}
