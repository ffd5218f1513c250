/*
 * Passes script calls for native memory, job batches, list access and vibration on to engine
 * functions named by signature strings, and adds logic of its own where a plain call is not
 * enough. That logic is mostly the blittability checks: a value-type test guards the engine query,
 * and when a type fails, a recursive walk over its fields builds a text naming the members at
 * fault. The script object stack's removal step is also here. RegisterLowLevel then publishes
 * these types and methods to the script runtime under their script names.
 */
#include "ScriptAPI/CoreModule/LowLevel.h"

#include "Platform/ScriptRuntime/System/Text.h"

namespace Sedge
{
namespace Collections::LowLevel::Unsafe
{
namespace
{
// Each handle pairs a C++ function type with an engine signature string. The compiler can't
// compare the two, so change them together. In use, the first pair of parentheses yields the
// function pointer and the second makes the call.
sr::InternalCall<void (*)(void*, Allocator)> s_Free("Sedge.Collections.LowLevel.Unsafe.UnsafeUtility::Free(System.Void*,Sedge.Collections.Allocator)");
sr::InternalCall<int32_t (*)(System::Type*)> s_SizeOf("Sedge.Collections.LowLevel.Unsafe.UnsafeUtility::SizeOf(System.Type)");
sr::InternalCall<bool (*)(System::Type*)> s_IsBlittable("Sedge.Collections.LowLevel.Unsafe.UnsafeUtility::IsBlittable(System.Type)");

// Separates built-in value types from enums and from structs, whose type code is the general
// ValueType. DescribeNonBlittableType uses it to decide whether to stop or to look at fields.
bool IsPrimitiveClass(const sr::Class* klass)
{
    return klass->valueType && !klass->isEnum && klass->typeCode != sr::TypeCode::ValueType;
}
}

void UnsafeUtility::Free(void* memory, Allocator allocator) { s_Free()(memory, allocator); }
int32_t UnsafeUtility::SizeOf(System::Type* type) { return s_SizeOf()(type); }
bool UnsafeUtility::IsBlittable(System::Type* type) { return s_IsBlittable()(type); }

bool UnsafeUtility::IsBlittableValueType(System::Type* type)
{
    if (!sr::Ref<System::Type>(type)->get_IsValueType())
        return false;
    return IsBlittable(type);
}

bool UnsafeUtility::IsArrayOfBlittableValues(System::Array* array)
{
    // Reads the element class from the array's own class, not from an element, so an empty array
    // gets a proper answer too.
    return IsBlittableValueType(sr::TypeObjectOf(sr::Ref<System::Array>(array)->GetClass()->elementClass));
}

System::String* UnsafeUtility::DescribeNonBlittableArray(System::Array* array)
{
    System::Type* element = sr::TypeObjectOf(sr::Ref<System::Array>(array)->GetClass()->elementClass);
    // The element type's name starts the path, so nested fields read like "Item.inner.label".
    return DescribeNonBlittableType(element, element->get_Name());
}

// Returns one sentence for each offending leaf, joined together. For path "Item" and a struct with
// a blittable field and a string field "label", the result is a single sentence starting
// "Item.label is not a value type". It expects a type that already failed IsBlittableValueType and
// does not test that itself.
System::String* UnsafeUtility::DescribeNonBlittableType(System::Type* type, System::String* path)
{
    if (!sr::Ref<System::Type>(type)->get_IsValueType())
        return sr::Format("{0} is not a value type ({1}). ", path, type);
    const sr::Class* klass = sr::ClassFromTypeObject(type);
    // Primitives must end the recursion here, because a primitive's own field can have that same
    // primitive type.
    if (IsPrimitiveClass(klass))
        return sr::Format("{0} is not blittable ({1}). ", path, type);
    System::String* result = sr::EmptyString();
    for (const sr::Field* field : klass->fields)
    {
        // Static fields are not part of the instance layout. A struct may also hold a static of
        // its own type, which would make the walk recurse without end.
        if (field->IsStatic())
            continue;
        System::Type* fieldType = sr::TypeObjectOf(field->type.GetClass());
        // Blittable fields add nothing, so a struct with no offending field yields the empty
        // string.
        if (IsBlittableValueType(fieldType))
            continue;
        System::String* fieldPath = sr::Format("{0}.{1}", path, sr::Str(field->name.c_str()));
        result = System::String::Concat(result, DescribeNonBlittableType(fieldType, fieldPath));
    }
    return result;
}
}

namespace Jobs
{
namespace
{
sr::InternalCall<void (*)()> s_ScheduleBatchedJobs("Sedge.Jobs.JobHandle::ScheduleBatchedJobs()");
}

void JobHandle::ScheduleBatchedJobs() { s_ScheduleBatchedJobs()(); }
}
}

namespace SedgeEngine
{
namespace
{
sr::InternalCall<System::Array* (*)(System::Object*)> s_ExtractArrayFromList("SedgeEngine.NoAllocHelpers::ExtractArrayFromList(System.Object)");
sr::InternalCall<void (*)()> s_Vibrate("SedgeEngine.Handheld::Vibrate()");
}

System::Array* NoAllocHelpers::ExtractArrayFromList(System::Object* list) { return s_ExtractArrayFromList()(list); }
void Handheld::Vibrate() { s_Vibrate()(); }

System::Object* ScriptObjectStack::Pop()
{
    // With three items this is index 2. With none it is -1, which raises below before the list is
    // read.
    const int32_t last = m_Items->get_Count() - 1;
    if (last < 0)
        sr::Raise<System::InvalidOperationException>("Stack empty.");
    System::Object* item = m_Items->get_Item(last);
    // The item is read before this call because the slot is gone afterwards. Taking the last slot
    // means no other item has to shift.
    m_Items->RemoveAt(last);
    return item;
}

// Connects the script-visible names to the C++ members. The names in braces are the script
// parameter names and may differ from the C++ ones, as "t" does for IsBlittableValueType.
void RegisterLowLevel(sr::Image* image)
{
    using namespace Sedge::Collections;
    using LowLevel::Unsafe::UnsafeUtility;
    sr::DefineEnum<Allocator>(image, "Sedge.Collections", "Allocator")
        .EnumValue("Invalid", Allocator::Invalid)
        .EnumValue("None", Allocator::None)
        .EnumValue("Temp", Allocator::Temp)
        .EnumValue("TempJob", Allocator::TempJob)
        .EnumValue("Persistent", Allocator::Persistent)
        .EnumValue("AudioKernel", Allocator::AudioKernel);
    sr::DefineClass<UnsafeUtility, System::Object>(image, "Sedge.Collections.LowLevel.Unsafe", "UnsafeUtility")
        .Method<&UnsafeUtility::Free>("Free", {"memory", "allocator"})
        .Method<&UnsafeUtility::SizeOf>("SizeOf", {"type"})
        .Method<&UnsafeUtility::IsBlittable>("IsBlittable", {"type"})
        .Method<&UnsafeUtility::IsBlittableValueType>("IsBlittableValueType", {"t"})
        .Method<&UnsafeUtility::IsArrayOfBlittableValues>("IsArrayOfBlittableValues", {"arr"})
        .Method<&UnsafeUtility::DescribeNonBlittableArray>("DescribeNonBlittableArray", {"arr"})
        .Method<&UnsafeUtility::DescribeNonBlittableType>("DescribeNonBlittableType", {"type", "path"});
    sr::DefineClass<Sedge::Jobs::JobHandle, System::Object>(image, "Sedge.Jobs", "JobHandle")
        .Method<&Sedge::Jobs::JobHandle::ScheduleBatchedJobs>("ScheduleBatchedJobs");
    sr::DefineClass<NoAllocHelpers, System::Object>(image, "SedgeEngine", "NoAllocHelpers")
        .Method<&NoAllocHelpers::ExtractArrayFromList>("ExtractArrayFromList", {"list"})
        .Method<&NoAllocHelpers::LengthOrZero>("LengthOrZero", {"array"});
    // Both op_Implicit overloads share one name, so a cast to the exact function type picks the
    // one to register.
    sr::DefineValueType<LayerMask>(image, "SedgeEngine", "LayerMask")
        .Field("m_Mask", &LayerMask::m_Mask, sr::kFieldPrivate)
        .Method<&LayerMask::get_value>("get_value")
        .Method<static_cast<int32_t (*)(LayerMask)>(&LayerMask::op_Implicit)>("op_Implicit", {"mask"})
        .Method<static_cast<LayerMask (*)(int32_t)>(&LayerMask::op_Implicit)>("op_Implicit", {"intVal"});
    // Add and Clear have empty bodies but are still registered, so scripts can bind to them.
    sr::DefineValueType<DrivenTransformTracker>(image, "SedgeEngine", "DrivenTransformTracker")
        .Method<&DrivenTransformTracker::Add>("Add", {"driver", "rectTransform", "drivenProperties"})
        .Method<&DrivenTransformTracker::Clear>("Clear");
    sr::DefineClass<PlayerLoopUpdateFunction, System::MulticastDelegate>(image, "SedgeEngine", "PlayerLoopUpdateFunction")
        .Method<&PlayerLoopUpdateFunction::Invoke>("Invoke");
    sr::DefineClass<ScriptObjectStack, System::Object>(image, "SedgeEngine", "ScriptObjectStack")
        .Field("m_Items", &ScriptObjectStack::m_Items, sr::kFieldPrivate)
        .Method<&ScriptObjectStack::Push>("Push", {"item"})
        .Method<&ScriptObjectStack::Pop>("Pop")
        .Method<&ScriptObjectStack::get_Count>("get_Count");
    sr::DefineClass<Handheld, System::Object>(image, "SedgeEngine", "Handheld").Method<&Handheld::Vibrate>("Vibrate");
}
}
