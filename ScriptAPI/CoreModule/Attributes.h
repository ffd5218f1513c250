#pragma once
// Attribute classes that script components carry and the engine reads back:
// the components a script needs on its game object, the class that allows only
// one instance per game object, and a script's default execution order.
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace SedgeEngine
{
// A type argument of an attribute declaration. Metadata may not hold script
// objects, so the type is named by its class and becomes a System.Type when
// the attribute instance is made:
//   .Attribute<RequireComponent>(TypeOf<Rigidbody>())
struct AttributeType
{
    sr::Class* (*resolve)();
    System::Type* Get() const { return resolve != nullptr ? sr::TypeObjectOf(resolve()) : nullptr; }
};
template<class T>
AttributeType TypeOf()
{
    return AttributeType{&sr::ClassOf<T>};
}

// The engine reads all three type fields; null ones are skipped.
struct RequireComponent : System::Attribute
{
    System::Type* m_Type0;
    System::Type* m_Type1;
    System::Type* m_Type2;

    explicit RequireComponent(System::Type* requiredComponent) { m_Type0 = requiredComponent; }
    RequireComponent(System::Type* requiredComponent, System::Type* requiredComponent2)
    {
        m_Type0 = requiredComponent;
        m_Type1 = requiredComponent2;
    }
    explicit RequireComponent(AttributeType requiredComponent) : RequireComponent(requiredComponent.Get()) {}
    RequireComponent(AttributeType requiredComponent, AttributeType requiredComponent2)
        : RequireComponent(requiredComponent.Get(), requiredComponent2.Get())
    {
    }
};

// Marker: a game object holds at most one component of the marked class or
// of classes derived from it.
struct DisallowMultipleComponent : System::Attribute
{
};

struct DefaultExecutionOrder : System::Attribute
{
    int32_t m_Order;

    explicit DefaultExecutionOrder(int32_t order) { m_Order = order; }
    int32_t get_order() { return m_Order; }
};

// Registers the classes above into `image`; calls after the first do nothing.
void RegisterAttributeClasses(sr::Image* image);
}
