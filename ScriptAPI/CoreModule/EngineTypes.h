#pragma once
// Core-module classes the engine looks up by name and recognises by their
// presence: the player loop's phase and system types (empty value types nested
// in their phase), the native-container marker attributes, the serialization
// markers, the screen resolution record, the placeholder of a script that
// failed to load and the record of an asset load request.
#include <cstddef>

#include "ScriptAPI/CoreModule/Object.h"
#include "ScriptAPI/CoreModule/YieldInstructions.h"

namespace Sedge
{
namespace Collections
{
// One marker attribute per entry of the native-container family; its presence
// is all the engine reads. `N` indexes the name table in EngineTypes.cpp.
template<size_t N>
struct NativeContainerMarker : System::Attribute
{
};

using DeallocateOnJobCompletionAttribute = NativeContainerMarker<0>;
using NativeDisableParallelForRestrictionAttribute = NativeContainerMarker<1>;
using NativeFixedLengthAttribute = NativeContainerMarker<2>;
using NativeMatchesParallelForLengthAttribute = NativeContainerMarker<3>;
using ReadOnlyAttribute = NativeContainerMarker<4>;
using WriteOnlyAttribute = NativeContainerMarker<5>;
namespace LowLevel::Unsafe
{
using NativeContainerAttribute = NativeContainerMarker<6>;
using NativeContainerIsAtomicWriteOnlyAttribute = NativeContainerMarker<7>;
using NativeContainerIsReadOnlyAttribute = NativeContainerMarker<8>;
using NativeContainerNeedsThreadIndexAttribute = NativeContainerMarker<9>;
using NativeContainerSupportsDeallocateOnJobCompletionAttribute = NativeContainerMarker<10>;
using NativeContainerSupportsDeferredConvertListToArray = NativeContainerMarker<11>;
using NativeContainerSupportsMinMaxWriteRestrictionAttribute = NativeContainerMarker<12>;
using NativeDisableContainerSafetyRestrictionAttribute = NativeContainerMarker<13>;
using NativeDisableUnsafePtrRestrictionAttribute = NativeContainerMarker<14>;
using NativeSetClassTypeToNullOnScheduleAttribute = NativeContainerMarker<15>;
using NativeSetThreadIndexAttribute = NativeContainerMarker<16>;
}
}
}

namespace SedgeEngine
{
// Serialization markers read by the engine's field filter.
struct SerializeReference : System::Attribute
{
};
struct SerializePrivateVariables : System::Attribute
{
};
struct PreferBinarySerialization : System::Attribute
{
};
struct AssemblyIsEditorAssembly : System::Attribute
{
};

// A method offered in the editor's context menu; the player only keeps the record.
struct ContextMenu : System::Attribute
{
    System::String* menuItem;
    bool validate;
    int32_t priority;

    explicit ContextMenu(System::String* itemName) : ContextMenu(itemName, false, 1000000) {}
    ContextMenu(System::String* itemName, bool isValidateFunction, int32_t itemPriority)
    {
        menuItem = itemName;
        validate = isValidateFunction;
        priority = itemPriority;
    }
};

// Width, height and refresh rate of a screen mode.
struct Resolution
{
    int32_t m_Width;
    int32_t m_Height;
    int32_t m_RefreshRate;

    static constexpr bool kPointerFree = true;

    int32_t get_width() const { return m_Width; }
    void set_width(int32_t value) { m_Width = value; }
    int32_t get_height() const { return m_Height; }
    void set_height(int32_t value) { m_Height = value; }
    int32_t get_refreshRate() const { return m_RefreshRate; }
    void set_refreshRate(int32_t value) { m_RefreshRate = value; }
    System::String* ToString() const;
};

// Stands in for a script component or asset whose script class could not be loaded.
struct FailedToLoadScriptObject : Object
{
};

// An asset load by path: the path and type asked for, and the asset they name.
struct ResourceRequest : AsyncOperation
{
    System::String* m_Path;
    System::Type* m_Type;

    SedgeEngine::Object* get_asset();
};

namespace Experimental
{
namespace LowLevel
{
// One node of the engine's player loop as the script side sees it.
struct PlayerLoopSystemInternal
{
    System::Type* type;
    System::Object* updateDelegate;
    void* updateFunction;
    void* loopConditionFunction;
    int32_t numSubSystems;

    static constexpr bool kPointerFree = false;
};
}

namespace PlayerLoop
{
// The phase and system types are empty value types told apart by their class;
// `N` indexes the phase or system table in EngineTypes.cpp.
template<size_t N>
struct PhaseType
{
    static constexpr bool kPointerFree = true;
};
template<size_t N>
struct SystemType
{
    static constexpr bool kPointerFree = true;
};
}
}

void RegisterEngineTypes(sr::Image* image);
}
