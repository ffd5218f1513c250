#pragma once
// SedgeEngine.Display: the screens the application renders to, rebuilt by the
// engine when the platform reports its displays; SedgeEngine.CullingGroup: the
// engine-called dispatch of visibility events to a group's callback.
#include "ScriptAPI/CoreModule/Bindings.h"
#include "ScriptAPI/CoreModule/Vector.h"

namespace SedgeEngine
{
struct Display : System::Object
{
    struct DisplaysUpdatedDelegate : sr::TypedDelegate<DisplaysUpdatedDelegate, void>
    {
    };

    void* nativePtr;

    // The list the engine reported last (one placeholder display before it
    // reports any), its first element and the event raised after a rebuild.
    static inline sr::Array<Display*>* displays;
    static inline Display* _mainDisplay;
    static inline DisplaysUpdatedDelegate* onDisplaysUpdated;

    Display() : nativePtr(nullptr) {}
    explicit Display(void* handle) : nativePtr(handle) {}

    static void StaticConstructor();
    static Display* get_main();
    static sr::Array<Display*>* get_displays();

    int32_t get_renderingWidth();
    int32_t get_renderingHeight();
    int32_t get_systemWidth();
    int32_t get_systemHeight();
    // (x, y) relative to the display under the position, z the display's index.
    static Vector3 RelativeMouseAt(Vector3 inputMouseCoordinates);

    static void add_onDisplaysUpdated(DisplaysUpdatedDelegate* handler) { CombineIntoEvent(onDisplaysUpdated, handler); }
    static void remove_onDisplaysUpdated(DisplaysUpdatedDelegate* handler) { RemoveFromEvent(onDisplaysUpdated, handler); }

    // Engine-called.
    static void RecreateDisplayList(sr::Array<void*>* nativeDisplay);
    static void FireDisplaysUpdated();
};

// One visibility change of one bounding sphere, as the engine records it.
struct CullingGroupEvent
{
    int32_t m_Index;
    uint8_t m_PrevState;
    uint8_t m_ThisState;

    static constexpr bool kPointerFree = true;

    int32_t get_index() const { return m_Index; }
};
static_assert(sizeof(CullingGroupEvent) == 8, "the engine's record is 8 bytes");

struct CullingGroup : System::Object
{
    struct StateChanged : sr::TypedDelegate<StateChanged, void, CullingGroupEvent>
    {
    };

    void* nativePtr;
    StateChanged* m_OnStateChanged;

    void FinalizerFailure();
    void Finalize() override;

    // Engine-called: the events at the address, one callback each.
    static void SendEvents(CullingGroup* cullingGroup, void* eventsPtr, int32_t count);
};

void RegisterDisplay(sr::Image* image);
}
