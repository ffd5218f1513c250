/*
 * Serves display queries and visibility callbacks between scripts and the engine. Size and mouse
 * queries go out through internal calls, while the engine calls back in to rebuild the display
 * list, raise the update event and deliver batches of culling events. The list, its first element
 * and the event are static state shared by the whole script domain, so the display entry points
 * that use them run the class constructor first. Rebuilding the list and raising the event are
 * separate calls, and handlers see the new list only if the rebuild came first.
 */
#include "ScriptAPI/CoreModule/Display.h"

#include "ScriptAPI/CoreModule/Mathf.h"

namespace SedgeEngine
{
namespace
{
using SizeCall = sr::InternalCall<void (*)(void*, int32_t*, int32_t*)>;
SizeCall s_GetRenderingExt("SedgeEngine.Display::GetRenderingExtImpl(System.IntPtr,System.Int32&,System.Int32&)");
SizeCall s_GetSystemExt("SedgeEngine.Display::GetSystemExtImpl(System.IntPtr,System.Int32&,System.Int32&)");
sr::InternalCall<int32_t (*)(int32_t, int32_t, int32_t*, int32_t*)> s_RelativeMouseAt(
    "SedgeEngine.Display::RelativeMouseAtImpl(System.Int32,System.Int32,System.Int32&,System.Int32&)");
sr::InternalCall<void (*)(ScriptObjectPtr)> s_FinalizerFailure("SedgeEngine.CullingGroup::FinalizerFailure()");

// First or second value of a size call; the engine writes nothing for a display
// it does not know, which reads as 0.
int32_t SizePart(SizeCall& call, void* display, bool second)
{
    // The instance getters reach the engine through here, so this one call covers the class
    // constructor for all four of them.
    sr::RunClassConstructor(sr::ClassOf<Display>());
    int32_t width = 0;
    int32_t height = 0;
    call()(display, &width, &height);
    // The engine fills both values on each call and one is dropped, so reading width and height of
    // one display costs two engine calls.
    return second ? height : width;
}
}

void Display::StaticConstructor()
{
    // One placeholder with a null handle keeps the main display and element 0 usable before any
    // rebuild. Both refer to the same object, not to copies.
    displays = sr::Array<Display*>::New(1);
    (*displays)[0] = sr::New<Display>();
    _mainDisplay = (*displays)[0];
    onDisplaysUpdated = nullptr;
}

Display* Display::get_main()
{
    sr::RunClassConstructor(sr::ClassOf<Display>());
    return _mainDisplay;
}

sr::Array<Display*>* Display::get_displays()
{
    sr::RunClassConstructor(sr::ClassOf<Display>());
    return displays;
}

int32_t Display::get_renderingWidth() { return SizePart(s_GetRenderingExt, nativePtr, false); }
int32_t Display::get_renderingHeight() { return SizePart(s_GetRenderingExt, nativePtr, true); }
int32_t Display::get_systemWidth() { return SizePart(s_GetSystemExt, nativePtr, false); }
int32_t Display::get_systemHeight() { return SizePart(s_GetSystemExt, nativePtr, true); }

Vector3 Display::RelativeMouseAt(Vector3 inputMouseCoordinates)
{
    sr::RunClassConstructor(sr::ClassOf<Display>());
    int32_t x = 0;
    int32_t y = 0;
    // Truncated toward zero; NaN and out-of-range values convert as the runtime's casts do.
    const int32_t display = s_RelativeMouseAt()(DoubleToInt32(inputMouseCoordinates.x), DoubleToInt32(inputMouseCoordinates.y), &x, &y);
    // The display index travels back in z as a float: x = 100, y = 50 on display 1 returns (100,
    // 50, 1).
    return Vector3{static_cast<float>(x), static_cast<float>(y), static_cast<float>(display)};
}

void Display::RecreateDisplayList(sr::Array<void*>* nativeDisplay)
{
    sr::RunClassConstructor(sr::ClassOf<Display>());
    const int32_t count = sr::Ref<sr::Array<void*>>(nativeDisplay)->get_Length();
    // An empty report keeps the previous list, which also guarantees that element 0 exists when
    // the main display is set below.
    if (count == 0)
        return;
    // A fresh array is filled completely before it is published. A script still holding the old
    // array keeps it unchanged, but its Display objects are not the ones in the new list, even for
    // the same handle.
    auto* list = sr::Array<Display*>::New(count);
    for (int32_t i = 0; i < count; ++i)
        (*list)[i] = sr::New<Display>((*nativeDisplay)[i]);
    displays = list;
    _mainDisplay = (*list)[0];
}

void Display::FireDisplaysUpdated()
{
    sr::RunClassConstructor(sr::ClassOf<Display>());
    // The local copy makes the test and the call use the same delegate; with no subscribers it is
    // null and nothing is raised.
    if (DisplaysUpdatedDelegate* handler = onDisplaysUpdated)
        handler->Invoke();
}

void CullingGroup::FinalizerFailure()
{
    s_FinalizerFailure()(this);
}

void CullingGroup::Finalize()
{
    // A group must be disposed on the main thread; the engine reports one that
    // reaches the collector undisposed and frees it.
    if (nativePtr != nullptr)
    {
        try
        {
            FinalizerFailure();
        }
        catch (...)
        {
            // The base finalizer has to run on both paths, so it is called here before the
            // exception continues, and at the end otherwise.
            System::Object::Finalize();
            throw;
        }
    }
    System::Object::Finalize();
}

void CullingGroup::SendEvents(CullingGroup* cullingGroup, void* eventsPtr, int32_t count)
{
    if (cullingGroup == nullptr)
        sr::RaiseNullReference();
    // Without a callback or with a count of zero or less, the event address is never read.
    if (cullingGroup->m_OnStateChanged == nullptr || count <= 0)
        return;
    // The address is walked as packed 8-byte records, so event 2 starts at byte 16. The engine
    // must supply at least count of them and keep them alive until the last callback returns.
    const auto* events = static_cast<const CullingGroupEvent*>(eventsPtr);
    for (int32_t i = 0; i < count; ++i)
    {
        // Read again each time: a callback may clear it.
        StateChanged* callback = cullingGroup->m_OnStateChanged;
        // Clearing the callback midway ends the batch with an exception: with count 3, clearing it
        // during event 0 raises before event 1, and events 1 and 2 are not delivered.
        if (callback == nullptr)
            sr::RaiseNullReference();
        callback->Invoke(events[i]);
    }
}

void RegisterDisplay(sr::Image* image)
{
    using D = Display;
    // The two engine-called methods are registered as private; scripts get the same information
    // through the getters and the event accessors.
    sr::DefineClass<D, System::Object>(image, "SedgeEngine", "Display")
        .Field("nativePtr", &D::nativePtr, sr::kFieldPrivate)
        .StaticField("displays", &D::displays)
        .StaticField("_mainDisplay", &D::_mainDisplay, sr::kFieldPrivate)
        .StaticField("onDisplaysUpdated", &D::onDisplaysUpdated, sr::kFieldPrivate)
        .Method<&D::get_main>("get_main")
        .Method<&D::get_displays>("get_displays")
        .Method<&D::get_renderingWidth>("get_renderingWidth")
        .Method<&D::get_renderingHeight>("get_renderingHeight")
        .Method<&D::get_systemWidth>("get_systemWidth")
        .Method<&D::get_systemHeight>("get_systemHeight")
        .Method<&D::RelativeMouseAt>("RelativeMouseAt", {"inputMouseCoordinates"})
        .Method<&D::add_onDisplaysUpdated>("add_onDisplaysUpdated", {"value"})
        .Method<&D::remove_onDisplaysUpdated>("remove_onDisplaysUpdated", {"value"})
        .Method<&D::RecreateDisplayList>("RecreateDisplayList", {"nativeDisplay"}, sr::kMethodPrivate)
        .Method<&D::FireDisplaysUpdated>("FireDisplaysUpdated", {}, sr::kMethodPrivate)
        .ClassConstructor<&D::StaticConstructor>();
    sr::DefineClass<D::DisplaysUpdatedDelegate, System::MulticastDelegate>(image, "SedgeEngine", "DisplaysUpdatedDelegate")
        .NestedIn<D>()
        .Method<&D::DisplaysUpdatedDelegate::Invoke>("Invoke");

    sr::DefineValueType<CullingGroupEvent>(image, "SedgeEngine", "CullingGroupEvent")
        .Field("m_Index", &CullingGroupEvent::m_Index, sr::kFieldPrivate)
        .Field("m_PrevState", &CullingGroupEvent::m_PrevState, sr::kFieldPrivate)
        .Field("m_ThisState", &CullingGroupEvent::m_ThisState, sr::kFieldPrivate)
        .Method<&CullingGroupEvent::get_index>("get_index");

    using G = CullingGroup;
    sr::DefineClass<G, System::Object>(image, "SedgeEngine", "CullingGroup")
        .Field("nativePtr", &G::nativePtr, sr::kFieldPrivate)
        .Field("m_OnStateChanged", &G::m_OnStateChanged, sr::kFieldPrivate)
        .Method<&G::FinalizerFailure>("FinalizerFailure", {}, sr::kMethodPrivate)
        .Method<&G::SendEvents>("SendEvents", {"cullingGroup", "eventsPtr", "count"}, sr::kMethodPrivate);
    sr::DefineClass<G::StateChanged, System::MulticastDelegate>(image, "SedgeEngine", "StateChanged")
        .NestedIn<G>()
        .Method<&G::StateChanged::Invoke>("Invoke", {"sphere"});
}
}
