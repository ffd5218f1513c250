// Declares the core class library into "mscorlib.dll".
#include "Platform/ScriptRuntime/Declare.h"
#include "Platform/ScriptRuntime/GCPrivate.h"
#include "Platform/ScriptRuntime/Runtime.h"

namespace sr
{
// These run at the end of RegisterCoreLibrary, by which time the root classes, primitives and
// exceptions have their records.
void RegisterCollectionsLibrary();
void RegisterDelegateLibrary();
void RegisterTextLibrary();
void RegisterIteratorLibrary();
void RegisterBaseTypesLibrary();
void RegisterIOLibrary();
void RegisterSerializationLibrary();
void RegisterServicesLibrary();

namespace
{
// Fills the record by hand instead of going through DefineValueType, because T may be void, which
// has no sizeof; the caller passes the size. ValueType must already be defined, since it is looked
// up here as the parent.
template<class T>
Class* DefinePrimitive(const char* name, TypeCode code, size_t size)
{
    Class* klass = detail::DefineClassRecord(CoreImage(), "System", name, ClassOf<System::ValueType>(), 0, typeid(T));
    klass->valueType = true;
    klass->typeCode = code;
    // A boxed value is a 16-byte header followed by the value, so Int32 gets 16 + 4 = 20 and Void
    // gets 16. ClassBuilder::Field adds the same 16 to the offsets of value type fields, so the
    // two must change together.
    klass->instanceSize = static_cast<uint32_t>(16 + size);
    klass->pointerFree = true;
    // Boolean and Char have no single native form in the class library's interop rules, so they
    // are left out although their C++ sizes are fixed.
    klass->blittable = code != TypeCode::Boolean && code != TypeCode::Char;
    klass->flags |= kClassSealed;
    // Set last, so that code going through the slot finds a record with its size, type code and
    // flags filled in.
    detail::SetClassSlot(&ClassSlot<T>::value, klass);
    return klass;
}

// Makes two C++ types share one script class by copying the class pointer, not the record. T has
// to be defined before the call, or there is no class in its slot to copy.
template<class T, class Alias>
void AliasPrimitive()
{
    ClassSlot<Alias>::value.store(ClassSlot<T>::value.load());
}
}

namespace detail
{
// The order of definitions matters: DefineClass asks for the class of its Base at the moment it
// runs, so parents are written above their children. A new class belongs below its base.
void RegisterCoreLibrary()
{
    Image* core = CoreImage();

    // DefineClass insists on a Base different from T, which the root cannot give. Its record,
    // constructor and slot are therefore set by hand, with a null parent.
    Class* object = DefineClassRecord(core, "System", "Object", nullptr, sizeof(Object), typeid(Object));
    object->construct = &ConstructInstance<Object>;
    SetClassSlot(&ClassSlot<Object>::value, object);
    // The first three are C++ virtuals too, so an invoker made from &Object::Equals still reaches
    // an override such as Delegate::Equals, even though Delegate does not declare one to scripts.
    ClassBuilder<Object>(object)
        .VirtualMethod<&Object::Equals>("Equals", {"obj"})
        .VirtualMethod<&Object::GetHashCode>("GetHashCode")
        .VirtualMethod<&Object::ToString>("ToString")
        .Method<&Object::GetType>("GetType");

    // Needed before the primitives, which take ValueType as their parent. DefineEnum likewise
    // replaces an enum's parent with Enum.
    DefineClass<System::ValueType, Object>(core, "System", "ValueType").Flags(kClassAbstract);
    DefineClass<System::Enum, System::ValueType>(core, "System", "Enum").Flags(kClassAbstract);

    DefinePrimitive<void>("Void", TypeCode::Void, 0);
    DefinePrimitive<bool>("Boolean", TypeCode::Boolean, 1);
    DefinePrimitive<char16_t>("Char", TypeCode::Char, 2);
    DefinePrimitive<int8_t>("SByte", TypeCode::I1, 1);
    DefinePrimitive<uint8_t>("Byte", TypeCode::U1, 1);
    DefinePrimitive<int16_t>("Int16", TypeCode::I2, 2);
    DefinePrimitive<uint16_t>("UInt16", TypeCode::U2, 2);
    DefinePrimitive<int32_t>("Int32", TypeCode::I4, 4);
    DefinePrimitive<uint32_t>("UInt32", TypeCode::U4, 4);
    DefinePrimitive<int64_t>("Int64", TypeCode::I8, 8);
    DefinePrimitive<uint64_t>("UInt64", TypeCode::U8, 8);
    DefinePrimitive<float>("Single", TypeCode::R4, 4);
    DefinePrimitive<double>("Double", TypeCode::R8, 8);
    DefinePrimitive<IntPtrTag>("IntPtr", TypeCode::I, sizeof(void*));
    // Where int64_t is long, as on 64-bit Linux, long long is a separate C++ type of the same
    // size. The alias lets a method or field declared with it resolve to Int64. Where the two are
    // one type, the slot is already filled.
    if constexpr (!std::is_same_v<long long, int64_t>)
        AliasPrimitive<int64_t, long long>();
    if constexpr (!std::is_same_v<unsigned long long, uint64_t>)
        AliasPrimitive<uint64_t, unsigned long long>();
    ClassSlot<void>::value.load()->valueType = true;

    Class* string = DefineClass<String, Object>(core, "System", "String")
                        .Method<&String::get_Length>("get_Length")
                        .Method<&String::get_Chars>("get_Chars", {"index"})
                        .Flags(kClassSealed)
                        .Get();
    // DefineClass knows nothing of type codes or contents, so both are set here. The characters of
    // a string hold no object references, hence pointerFree.
    string->typeCode = TypeCode::String;
    string->pointerFree = true;
    string->construct = nullptr; // strings are made by NewString

    Class* array = DefineClass<System::Array, Object>(core, "System", "Array")
                       .Method<&System::Array::get_Length>("get_Length")
                       .Method<&System::Array::get_Rank>("get_Rank")
                       .Method<&System::Array::GetLength>("GetLength", {"dimension"})
                       .Flags(kClassAbstract)
                       .Get();
    // DefineClass installs a constructor for any default constructible, non-abstract C++ class. It
    // is cleared because an array needs a length, which that constructor cannot take.
    array->construct = nullptr;

    Class* type = DefineClass<System::Type, Object>(core, "System", "Type")
                      .Method<&System::Type::get_Name>("get_Name")
                      .Method<&System::Type::get_Namespace>("get_Namespace")
                      .Method<&System::Type::get_FullName>("get_FullName")
                      .Method<&System::Type::get_IsValueType>("get_IsValueType")
                      .Method<&System::Type::IsAssignableFrom>("IsAssignableFrom", {"c"})
                      .Method<&System::Type::IsSubclassOf>("IsSubclassOf", {"c"})
                      .Get();
    // Cleared for a similar reason: a plain default construction has no way to say which class the
    // Type describes.
    type->construct = nullptr;
    DefineClass<System::Attribute, Object>(core, "System", "Attribute").Flags(kClassAbstract);

    using namespace System;
    // Field offsets are read from the member pointers, so the C++ fields can be reordered freely.
    // The name strings are independent of them and do not follow a C++ rename. Only get_Message is
    // declared virtual to scripts.
    DefineClass<Exception, Object>(core, "System", "Exception")
        .Field("_message", &Exception::_message, kFieldPrivate)
        .Field("_innerException", &Exception::_innerException, kFieldPrivate)
        .Field("_stackTraceString", &Exception::_stackTraceString, kFieldPrivate)
        .Field("_HResult", &Exception::_HResult, kFieldPrivate)
        .VirtualMethod<&Exception::get_Message>("get_Message")
        .Method<&Exception::get_InnerException>("get_InnerException")
        .Method<&Exception::get_StackTrace>("get_StackTrace");
    // DefineClass checks that Base is some C++ base of T, not the nearest one. Naming Exception as
    // the parent of OverflowException would compile, yet drop SystemException and
    // ArithmeticException from its script parent chain.
    DefineClass<SystemException, Exception>(core, "System", "SystemException");
    DefineClass<NullReferenceException, SystemException>(core, "System", "NullReferenceException");
    DefineClass<IndexOutOfRangeException, SystemException>(core, "System", "IndexOutOfRangeException");
    DefineClass<InvalidCastException, SystemException>(core, "System", "InvalidCastException");
    DefineClass<InvalidOperationException, SystemException>(core, "System", "InvalidOperationException");
    DefineClass<NotSupportedException, SystemException>(core, "System", "NotSupportedException");
    DefineClass<NotImplementedException, SystemException>(core, "System", "NotImplementedException");
    DefineClass<ArrayTypeMismatchException, SystemException>(core, "System", "ArrayTypeMismatchException");
    DefineClass<FormatException, SystemException>(core, "System", "FormatException");
    DefineClass<ArithmeticException, SystemException>(core, "System", "ArithmeticException");
    DefineClass<OverflowException, ArithmeticException>(core, "System", "OverflowException");
    DefineClass<DivideByZeroException, ArithmeticException>(core, "System", "DivideByZeroException");
    DefineClass<OutOfMemoryException, SystemException>(core, "System", "OutOfMemoryException");
    DefineClass<MemberAccessException, SystemException>(core, "System", "MemberAccessException");
    DefineClass<MissingMemberException, MemberAccessException>(core, "System", "MissingMemberException");
    // The deepest chain here: MissingMethodException, MissingMemberException,
    // MemberAccessException, SystemException, Exception, Object. Each link needs the one above it
    // to be defined first.
    DefineClass<MissingMethodException, MissingMemberException>(core, "System", "MissingMethodException");
    DefineClass<ObjectDisposedException, InvalidOperationException>(core, "System", "ObjectDisposedException");
    // The parameter name is declared once here; the two classes below add no members and have this
    // one as their parent.
    DefineClass<ArgumentException, SystemException>(core, "System", "ArgumentException")
        .Field("_paramName", &ArgumentException::_paramName, kFieldPrivate)
        .Method<&ArgumentException::get_ParamName>("get_ParamName");
    DefineClass<ArgumentNullException, ArgumentException>(core, "System", "ArgumentNullException");
    DefineClass<ArgumentOutOfRangeException, ArgumentException>(core, "System", "ArgumentOutOfRangeException");
    // The namespace is only a string on the record: this class and the next go into the same core
    // image as the System classes.
    DefineClass<IO::IOException, SystemException>(core, "System.IO", "IOException");
    DefineClass<Collections::Generic::KeyNotFoundException, SystemException>(core, "System.Collections.Generic", "KeyNotFoundException");

    // Kept after the definitions above because these libraries build on them;
    // RegisterDelegateLibrary, for one, names Object as the parent of Delegate.
    RegisterDelegateLibrary();
    RegisterIteratorLibrary();
    RegisterCollectionsLibrary();
    RegisterTextLibrary();
    RegisterBaseTypesLibrary();
    RegisterIOLibrary();
    RegisterSerializationLibrary();
    RegisterServicesLibrary();
}
}
}
