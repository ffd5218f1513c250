#pragma once
// Change-only assignment: a property setter stores a value only when it really
// differs and reports whether it did, so callers mark things dirty only then.
#include <type_traits>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/Comparers.h"
#include "ScriptAPI/CoreModule/Color.h"

namespace SedgeEngine::UI
{
struct PropertySetters
{
    // Exact float equality on all four components.
    static bool ChangeColor(Color& field, Color value)
    {
        if (field.r == value.r && field.g == value.g && field.b == value.b && field.a == value.a)
            return false;
        field = value;
        return true;
    }

    // Value types: the type's default equality (a NaN float equals a NaN).
    template<class T>
    static bool ChangeValue(T& field, T value)
    {
        static_assert(!std::is_pointer_v<T>, "references go through ChangeReference");
        if (sr::DefaultEquals(field, value))
            return false;
        field = value;
        return true;
    }

    // References: both none, or the field's own equality (engine objects: a
    // destroyed one equals none) finds them equal, is no change.
    template<class T>
    static bool ChangeReference(T*& field, T* value)
    {
        if (field == nullptr && value == nullptr)
            return false;
        if (field != nullptr && (field == value || FieldEquals(field, value)))
            return false;
        field = value;
        return true;
    }

private:
    template<class T>
    static bool FieldEquals(T* field, T* value)
    {
        if constexpr (std::is_base_of_v<System::Object, T>)
            return field->Equals(value);
        else
            return false;
    }
};
}  // namespace SedgeEngine::UI
