/*
 * Steps coroutine enumerators and calls a method by name through the runtime's reflection data.
 * InvokeMember wraps its optional argument in an array, has FindInstanceMethod search the object's
 * class chain with ArgumentFits as the type test, then passes the argument to the method's invoker
 * in the form its parameter needs. No state is kept between calls.
 */
#include "ScriptAPI/CoreModule/SetupCoroutine.h"

#include <string>

namespace SedgeEngine
{
namespace
{
// Whether `argument` can be passed to a parameter of `parameterClass`.
bool ArgumentFits(const sr::Class* parameterClass, System::Object* argument)
{
    if (parameterClass == nullptr)
        return false;
    // A null reference can stand for any reference type, but a value type has no null form.
    if (argument == nullptr)
        return !parameterClass->valueType;
    return sr::IsAssignableFrom(parameterClass, argument->GetClass());
}

// Instance methods of the object's class and its bases, public or not, by
// name and by what the arguments can be passed to; the most derived first.
const sr::Method* FindInstanceMethod(System::Object* target, const std::string& name, sr::Array<System::Object*>* arguments)
{
    // No array means no arguments, so only methods without parameters match.
    const int32_t count = arguments != nullptr ? arguments->get_Length() : 0;
    // Starting at the object's own class lets a derived method win over one of the same name and
    // fit in a base.
    for (const sr::Class* klass = target->GetClass(); klass != nullptr; klass = klass->parent)
    {
        for (const sr::Method* method : klass->methods)
        {
            if (method->IsStatic() || method->name != name || method->ParameterCount() != count)
                continue;
            bool fits = true;
            // By-reference parameters are refused, because the caller has a value to pass and no
            // variable to write back to. The loop stops at the first misfit.
            for (int32_t i = 0; i < count && fits; ++i)
                fits = !method->parameters[size_t(i)].type.byRef
                    && ArgumentFits(method->parameters[size_t(i)].type.GetClass(), (*arguments)[i]);
            // The match may be a base declaration, so the override that applies to this object is
            // looked up before returning.
            if (fits)
                return sr::VirtualMethodOf(target, method);
        }
    }
    return nullptr;
}
}

void SetupCoroutine::InvokeMoveNext(System::Collections::IEnumerator* enumerator, void* returnValueAddress)
{
    // The address is checked before the enumerator, so when both are null the ArgumentException is
    // the one raised.
    if (returnValueAddress == nullptr)
        sr::Raise<System::ArgumentException>("The address of the result must not be zero.", "returnValueAddress");
    if (enumerator == nullptr)
        sr::RaiseNullReference();
    *static_cast<uint8_t*>(returnValueAddress) = enumerator->MoveNext() ? 1 : 0;
}

System::Object* SetupCoroutine::InvokeMember(System::Object* behaviour, System::String* name, System::Object* variable)
{
    // A null variable leaves this null, and the search then looks for a method with no parameters,
    // not for one that would accept null.
    sr::Array<System::Object*>* arguments = nullptr;
    if (variable != nullptr)
    {
        arguments = sr::Array<System::Object*>::New(1);
        (*arguments)[0] = variable;
    }
    if (behaviour == nullptr)
        sr::RaiseNullReference();
    if (name == nullptr)
        sr::Raise<System::ArgumentNullException>("Value cannot be null.", "name");

    const std::string text = sr::ToUtf8(name);
    const sr::Method* method = FindInstanceMethod(behaviour, text, arguments);
    if (method == nullptr)
        sr::Raise<System::MissingMethodException>(
            ("Method '" + behaviour->GetClass()->FullName() + "." + text + "' not found.").c_str());

    void* slots[1] = {nullptr};
    if (arguments != nullptr)
    {
        System::Object* argument = (*arguments)[0];
        const sr::Class* parameterClass = method->parameters[0].type.GetClass();
        // A value type parameter gets the address of the data inside the box, a reference type the
        // object pointer itself. A boxed int32 passed to an int32 parameter is unboxed; passed to
        // an Object parameter, the box goes through unchanged.
        slots[0] = parameterClass->valueType ? sr::UnboxAddress(argument) : static_cast<void*>(argument);
    }
    return method->invoker(method, behaviour, slots);
}

void RegisterSetupCoroutine(sr::Image* image)
{
    // The class is declared once per process, whichever module registers it first.
    if (sr::ClassOf<SetupCoroutine>() != nullptr)
        return;
    sr::DefineClass<SetupCoroutine, System::Object>(image, "SedgeEngine", "SetupCoroutine")
        .Method<&SetupCoroutine::InvokeMoveNext>("InvokeMoveNext", {"enumerator", "returnValueAddress"})
        .Method<&SetupCoroutine::InvokeMember>("InvokeMember", {"behaviour", "name", "variable"});
}
}
