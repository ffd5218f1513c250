#pragma once
// Declaring script classes. Offsets, types and invokers come from the C++
// declarations; only the script names are written by hand:
//
//   sr::DefineClass<Game::Player, System::Object>(image, "Game", "Player")
//       .Field("score", &Player::score)
//       .StaticField("s_Count", &Player::s_Count)
//       .Method<&Player::AddScore>("AddScore", {"delta"})
//       .Attribute<Game::TooltipAttribute>("how far");   // on AddScore
//
// See README.md for the rules.
#include <cstring>
#include <initializer_list>
#include <memory>
#include <tuple>

#include "Platform/ScriptRuntime/Exception.h"
#include "Platform/ScriptRuntime/Metadata.h"

namespace sr
{
namespace detail
{
template<class T>
inline constexpr bool kIsObjectPtr = std::is_pointer_v<T> && std::is_base_of_v<Object, std::remove_cv_t<std::remove_pointer_t<T>>>;

// A pointer to a C++ interface class (polymorphic, not a script object).
template<class T>
inline constexpr bool kIsInterfacePtr = std::is_pointer_v<T> && std::is_class_v<std::remove_pointer_t<T>> &&
                                        std::is_polymorphic_v<std::remove_pointer_t<T>> &&
                                        !std::is_base_of_v<Object, std::remove_cv_t<std::remove_pointer_t<T>>>;

template<class T>
Class* ResolveTypeClass()
{
    return TypeClassOf<T>();
}

template<class T>
struct IsOut : std::false_type
{
};
template<class T>
struct IsOut<Out<T>> : std::true_type
{
    using value_type = T;
};

// How a C++ parameter type is described and read from an argument slot.
template<class P>
struct ParamTraits
{
    using V = std::remove_cv_t<std::remove_reference_t<P>>;

    static TypeDesc Describe()
    {
        TypeDesc desc;
        if constexpr (IsOut<V>::value)
        {
            desc.resolve = &ResolveTypeClass<typename IsOut<V>::value_type>;
            desc.byRef = desc.isOut = true;
        }
        else
        {
            desc.resolve = &ResolveTypeClass<V>;
            desc.byRef = std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;
        }
        return desc;
    }

    static decltype(auto) Read(void* arg)
    {
        if constexpr (IsOut<V>::value)
            return V(static_cast<typename IsOut<V>::value_type*>(arg));
        else if constexpr (std::is_lvalue_reference_v<P>)
            return static_cast<P>(*static_cast<V*>(arg));
        else if constexpr (kIsObjectPtr<V>)
            return static_cast<V>(static_cast<Object*>(arg));
        else if constexpr (IsRef<V>::value)
            return V(static_cast<typename V::element_type*>(static_cast<Object*>(arg)));
        else if constexpr (kIsInterfacePtr<V>)
            return dynamic_cast<V>(static_cast<Object*>(arg));
        else
            return V(*static_cast<V*>(arg));
    }
};

// A value the caller sees as an object: references as is, values boxed.
template<class R>
Object* ToResult(R&& value)
{
    using V = std::remove_cvref_t<R>;
    if constexpr (kIsObjectPtr<V>)
        return const_cast<Object*>(static_cast<const Object*>(value));
    else if constexpr (IsRef<V>::value)
        return value.get();
    else if constexpr (kIsInterfacePtr<V>)
        return value == nullptr ? nullptr : dynamic_cast<Object*>(value);
    else
    {
        V copy = value;
        return BoxValue(TypeClassOf<V>(), &copy);
    }
}

// A result stored where the caller asked: references as is, values unboxed.
template<class R>
void StoreResult(R&& value, void* result)
{
    using V = std::remove_cvref_t<R>;
    if constexpr (kIsObjectPtr<V> || IsRef<V>::value || kIsInterfacePtr<V>)
        *static_cast<Object**>(result) = ToResult(std::forward<R>(value));
    else
    {
        V copy = value;
        std::memcpy(result, &copy, sizeof(V));
    }
}

template<class T>
T* TargetAs(void* target)
{
    if (target == nullptr)
        RaiseNullReference();
    if constexpr (std::is_base_of_v<Object, T>)
        return static_cast<T*>(static_cast<Object*>(target));
    else if constexpr (std::is_polymorphic_v<T>)
        return dynamic_cast<T*>(static_cast<Object*>(target));
    else
        return static_cast<T*>(target); // a value type: the address of the value
}

// Function shapes accepted as script methods.
template<class F>
struct FunctionTraits;
template<class R, class... A>
struct FunctionTraits<R (*)(A...)>
{
    using Result = R;
    using Args = std::tuple<A...>;
    using Owner = void;
    static constexpr bool kStatic = true;
};
template<class R, class... A>
struct FunctionTraits<R (*)(A...) noexcept> : FunctionTraits<R (*)(A...)>
{
};
template<class C, class R, class... A>
struct FunctionTraits<R (C::*)(A...)>
{
    using Result = R;
    using Args = std::tuple<A...>;
    using Owner = C;
    static constexpr bool kStatic = false;
};
template<class C, class R, class... A>
struct FunctionTraits<R (C::*)(A...) const> : FunctionTraits<R (C::*)(A...)>
{
};
template<class C, class R, class... A>
struct FunctionTraits<R (C::*)(A...) noexcept> : FunctionTraits<R (C::*)(A...)>
{
};
template<class C, class R, class... A>
struct FunctionTraits<R (C::*)(A...) const noexcept> : FunctionTraits<R (C::*)(A...)>
{
};

template<auto F, class Target, class... A, size_t... I>
Object* CallWith(void* target, void** args, std::index_sequence<I...>)
{
    using Tr = FunctionTraits<decltype(F)>;
    if constexpr (Tr::kStatic)
    {
        (void)target;
        if constexpr (std::is_void_v<typename Tr::Result>)
        {
            F(ParamTraits<A>::Read(args[I])...);
            return nullptr;
        }
        else
            return ToResult(F(ParamTraits<A>::Read(args[I])...));
    }
    else
    {
        Target* self = TargetAs<Target>(target);
        if constexpr (std::is_void_v<typename Tr::Result>)
        {
            (self->*F)(ParamTraits<A>::Read(args[I])...);
            return nullptr;
        }
        else
            return ToResult((self->*F)(ParamTraits<A>::Read(args[I])...));
    }
}

template<auto F, class Target, class... A, size_t... I>
void CallWithValue(void* target, void** args, [[maybe_unused]] void* result, std::index_sequence<I...>)
{
    using Tr = FunctionTraits<decltype(F)>;
    if constexpr (Tr::kStatic)
    {
        (void)target;
        if constexpr (std::is_void_v<typename Tr::Result>)
            F(ParamTraits<A>::Read(args[I])...);
        else
            StoreResult(F(ParamTraits<A>::Read(args[I])...), result);
    }
    else
    {
        Target* self = TargetAs<Target>(target);
        if constexpr (std::is_void_v<typename Tr::Result>)
            (self->*F)(ParamTraits<A>::Read(args[I])...);
        else
            StoreResult((self->*F)(ParamTraits<A>::Read(args[I])...), result);
    }
}

template<auto F, class Target, class Tuple>
struct InvokerFor;
template<auto F, class Target, class... A>
struct InvokerFor<F, Target, std::tuple<A...>>
{
    static Object* Invoke(const Method*, void* target, [[maybe_unused]] void** args)
    {
        return CallWith<F, Target, A...>(target, args, std::index_sequence_for<A...>{});
    }
    static void InvokeValue(const Method*, void* target, [[maybe_unused]] void** args, void* result)
    {
        CallWithValue<F, Target, A...>(target, args, result, std::index_sequence_for<A...>{});
    }
    static void Describe(Method* method)
    {
        (method->parameters.push_back(Parameter{std::string(), ParamTraits<A>::Describe()}), ...);
    }
};

// Attribute arguments: texts become script strings when the attribute is made.
template<class A>
auto AttributeArg(const A& value)
{
    if constexpr (std::is_convertible_v<A, const char*>)
        return Str(static_cast<const char*>(value));
    else
        return value;
}

template<class T>
void ConstructInstance(void* memory)
{
    ::new(memory) T;
}

Class* DefineClassRecord(Image* image, const char* nameSpace, const char* name, Class* parent, size_t cppSize,
                         const std::type_info& type);
void SetClassSlot(std::atomic<Class*>* slot, Class* klass);
Class* GenericDefinition(Image* image, const char* nameSpace, const char* name, int arity, Class* parent);
void LogDeclarationError(const Class* klass, const char* what);
}

// Builds one class record. Each call adds one member; Attribute() applies to
// the member added last, or to the class before any member.
template<class T>
class ClassBuilder
{
public:
    explicit ClassBuilder(Class* klass) : m_Class(klass) {}

    Class* Get() const { return m_Class; }
    operator Class*() const { return m_Class; }

    // An instance field: `member` is &T::field (or of a base class).
    template<class M, class C>
    ClassBuilder& Field(const char* name, M C::*member, uint32_t flags = kFieldPublic)
    {
        static_assert(std::is_base_of_v<C, T> || std::is_same_v<C, T>, "field of another class");
        static_assert(sizeof(member) == sizeof(ptrdiff_t), "data member pointer layout");
        ptrdiff_t offset;
        std::memcpy(&offset, &member, sizeof(offset));
        auto* field = new sr::Field();
        field->name = name;
        field->type = detail::ParamTraits<M>::Describe();
        field->flags = flags & ~kFieldStatic;
        field->offset = static_cast<int32_t>(offset) + (m_Class->valueType ? 16 : 0);
        AddField(m_Class, field);
        m_LastAttributes = &field->attributes;
        return *this;
    }

    // A static field kept in a C++ static (a collector root by being in the
    // program's data): `address` is &T::s_field.
    template<class V>
    ClassBuilder& StaticField(const char* name, V* address, uint32_t flags = kFieldPublic)
    {
        auto* field = new sr::Field();
        field->name = name;
        field->type = detail::ParamTraits<V>::Describe();
        field->flags = flags | kFieldStatic;
        field->offset = -1;
        field->staticAddress = const_cast<void*>(static_cast<const void*>(address));
        AddField(m_Class, field);
        m_LastAttributes = &field->attributes;
        return *this;
    }

    // A method: F is &T::Member (instance) or &T::StaticMember / a free
    // function (static). Parameter names are optional.
    template<auto F>
    ClassBuilder& Method(const char* name, std::initializer_list<const char*> parameterNames = {}, uint32_t flags = kMethodPublic)
    {
        using Tr = detail::FunctionTraits<decltype(F)>;
        using Target = std::conditional_t<Tr::kStatic, T, typename Tr::Owner>;
        if constexpr (!Tr::kStatic)
            static_assert(std::is_base_of_v<typename Tr::Owner, T> || std::is_same_v<typename Tr::Owner, T>,
                          "method of another class");
        using Inv = detail::InvokerFor<F, Target, typename Tr::Args>;
        auto* method = new sr::Method();
        method->name = name;
        method->flags = flags | (Tr::kStatic ? static_cast<uint32_t>(kMethodStatic) : 0u);
        method->invoker = &Inv::Invoke;
        method->valueInvoker = &Inv::InvokeValue;
        method->returnsVoid = std::is_void_v<typename Tr::Result>;
        method->identity = reinterpret_cast<const void*>(&Inv::Invoke);
        method->returnType.resolve = &detail::ResolveTypeClass<std::conditional_t<std::is_void_v<typename Tr::Result>, void, std::remove_cvref_t<typename Tr::Result>>>;
        Inv::Describe(method);
        size_t i = 0;
        for (const char* parameterName : parameterNames)
            if (i < method->parameters.size())
                method->parameters[i++].name = std::string(parameterName);
        if (parameterNames.size() != 0 && parameterNames.size() != method->parameters.size())
            detail::LogDeclarationError(m_Class, name);
        AddMethod(m_Class, method);
        m_LastAttributes = &method->attributes;
        return *this;
    }

    // Script virtual: the override is found on the object's class.
    template<auto F>
    ClassBuilder& VirtualMethod(const char* name, std::initializer_list<const char*> parameterNames = {})
    {
        return Method<F>(name, parameterNames, kMethodPublic | kMethodVirtual);
    }

    // A named value of an enum (a literal static field); ToString shows the name.
    ClassBuilder& EnumValue(const char* name, T value)
    {
        static_assert(std::is_enum_v<T>, "EnumValue is for enums");
        auto* field = new sr::Field();
        field->name = name;
        field->type.klass = m_Class;
        field->flags = kFieldPublic | kFieldStatic | kFieldLiteral;
        field->offset = -1;
        field->staticAddress = new T(value);
        AddField(m_Class, field);
        m_LastAttributes = &field->attributes;
        return *this;
    }

    template<class I>
    ClassBuilder& Interface()
    {
        static_assert(std::is_base_of_v<I, T>, "the class must derive from the interface");
        m_Class->interfaces.push_back(ClassOf<I>());
        // Where the interface's part lies in an instance, for references of the interface type.
        alignas(T) static char probe[sizeof(T)];
        T* object = reinterpret_cast<T*>(probe);
        m_Class->interfaceOffsets.push_back(reinterpret_cast<char*>(static_cast<I*>(object)) - probe);
        return *this;
    }

    // A custom attribute: an instance is made by sr::New<A>(args...) when asked
    // for; text arguments become script strings.
    template<class A, class... Args>
    ClassBuilder& Attribute(Args... args)
    {
        // The arguments are kept in metadata memory the collector does not
        // scan: pass texts and numbers, never script objects.
        static_assert((!std::is_base_of_v<Object, std::remove_pointer_t<Args>> && ...), "attribute arguments cannot be script objects");
        AttributeEntry entry;
        entry.resolve = &ClassOf<A>;
        using Stored = std::tuple<std::decay_t<Args>...>;
        entry.args = std::make_shared<Stored>(args...);
        entry.create = [](const void* stored) -> Object* {
            return std::apply([](const auto&... a) { return static_cast<Object*>(New<A>(detail::AttributeArg(a)...)); },
                              *static_cast<const Stored*>(stored));
        };
        m_LastAttributes->push_back(std::move(entry));
        return *this;
    }

    // Runs once, before the first use of a static through RunClassConstructor.
    template<void (*F)()>
    ClassBuilder& ClassConstructor()
    {
        m_Class->classConstructor = F;
        return *this;
    }

    template<class Outer>
    ClassBuilder& NestedIn()
    {
        Class* outer = ClassOf<Outer>();
        m_Class->declaringType = outer;
        m_Class->nameSpace.clear();
        if (outer != nullptr)
            outer->nestedTypes.push_back(m_Class);
        return *this;
    }

    ClassBuilder& Flags(uint32_t add)
    {
        m_Class->flags |= add;
        return *this;
    }

private:
    Class* m_Class;
    AttributeList* m_LastAttributes = &m_Class->attributes;
};

// A reference class T deriving from Base (its script parent).
template<class T, class Base>
ClassBuilder<T> DefineClass(Image* image, const char* nameSpace, const char* name)
{
    static_assert(std::is_base_of_v<Object, T>, "script classes derive from System::Object");
    static_assert(std::is_base_of_v<Base, T> && !std::is_same_v<Base, T>, "Base must be a base class of T");
    Class* klass = detail::DefineClassRecord(image, nameSpace, name, ClassOf<Base>(), sizeof(T), typeid(T));
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
        klass->construct = &detail::ConstructInstance<T>;
    else
        klass->flags |= std::is_abstract_v<T> ? static_cast<uint32_t>(kClassAbstract) : 0u;
    klass->hasFinalizer = klass->hasFinalizer || !std::is_same_v<decltype(&T::Finalize), void (Object::*)()>;
    detail::SetClassSlot(&ClassSlot<T>::value, klass);
    return ClassBuilder<T>(klass);
}

// A generic instance such as List<T>: registered as "List`1" with its
// argument classes, under the generic definition of that name.
template<class T, class Base>
ClassBuilder<T> DefineGenericInstance(Image* image, const char* nameSpace, const char* name, std::initializer_list<Class*> arguments)
{
    ClassBuilder<T> builder = DefineClass<T, Base>(nullptr, nameSpace, name);
    Class* klass = builder.Get();
    klass->image = image;
    klass->isInflated = true;
    klass->genericArguments.assign(arguments.begin(), arguments.end());
    klass->genericDefinition = detail::GenericDefinition(image, nameSpace, name, static_cast<int>(arguments.size()), klass->parent);
    return builder;
}

// A value type (struct) T: boxed as the header followed by the value.
template<class T>
ClassBuilder<T> DefineValueType(Image* image, const char* nameSpace, const char* name)
{
    static_assert(std::is_trivially_copyable_v<T>, "value types are copied as bytes");
    static_assert(!std::is_polymorphic_v<T>, "value types have no virtual functions");
    Class* klass = detail::DefineClassRecord(image, nameSpace, name, ClassOf<System::ValueType>(), sizeof(T), typeid(T));
    klass->valueType = true;
    klass->typeCode = TypeCode::ValueType;
    klass->instanceSize = static_cast<uint32_t>(16 + sizeof(T));
    klass->blittable = true;
    klass->flags |= kClassSealed;
    if constexpr (requires { T::kPointerFree; })
        klass->pointerFree = T::kPointerFree;
    else
        klass->pointerFree = std::is_arithmetic_v<T> || std::is_enum_v<T>;
    detail::SetClassSlot(&ClassSlot<T>::value, klass);
    return ClassBuilder<T>(klass);
}

// An enumeration; its underlying type comes from the C++ enum.
template<class E>
ClassBuilder<E> DefineEnum(Image* image, const char* nameSpace, const char* name)
{
    static_assert(std::is_enum_v<E>);
    Class* klass = DefineValueType<E>(image, nameSpace, name).Get();
    klass->isEnum = true;
    klass->parent = ClassOf<System::Enum>();
    klass->pointerFree = true;
    klass->elementClass = ClassOf<std::underlying_type_t<E>>();
    return ClassBuilder<E>(klass);
}

// An interface: a C++ class with pure virtual functions, no data.
template<class I>
ClassBuilder<I> DefineInterface(Image* image, const char* nameSpace, const char* name)
{
    static_assert(std::is_polymorphic_v<I> && !std::is_base_of_v<Object, I>, "interfaces are data-free C++ interfaces");
    Class* klass = detail::DefineClassRecord(image, nameSpace, name, nullptr, 0, typeid(I));
    klass->flags |= kClassInterface | kClassAbstract;
    detail::SetClassSlot(&ClassSlot<I>::value, klass);
    return ClassBuilder<I>(klass);
}

// The script object behind an interface pointer.
template<class I>
Object* AsObject(I* iface)
{
    return iface == nullptr ? nullptr : dynamic_cast<Object*>(iface);
}
}
