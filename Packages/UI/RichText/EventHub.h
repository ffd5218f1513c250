/*
 * Holds a set of static event lists and, for each, a raise function that passes its arguments on
 * to the list's call. Code that wants to be told subscribes to the list itself, while code that
 * has news calls the raise function, so neither needs to know the other. The lists are
 * process-wide state: a subscription lasts until it is removed or resetForTests replaces the list.
 */
#pragma once
// Events through which the package's parts notify each other without holding
// references. The text-changed event carries the traffic: both layout passes
// raise it with the component at the end of every pass, and the input field
// observes it while enabled.
#include "Packages/UI/RichText/HandlerList.h"
#include "Packages/UI/RichText/SmallRecords.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Object.h"

namespace SedgeEngine
{
// A forward declaration is enough, because this header handles materials by pointer and never
// looks inside one.
struct Material;
}

namespace RichText
{
struct Weft_EventHub
{
    using Material = SedgeEngine::Material;
    using EngineObject = SedgeEngine::Object;

    // The inline statics give one shared list to all source files that include this header, so a
    // handler added in one file is reached by a raise in another.
    static inline Weft_HandlerList<System::Object*, Weft_ProgressEventArgs*> senderProgressEvent;
    static inline Weft_HandlerList<bool, Material*> materialChangedEvent;
    static inline Weft_HandlerList<bool, EngineObject*> objectFlagEventA;
    static inline Weft_HandlerList<bool, EngineObject*> objectFlagEventB;
    static inline Weft_HandlerList<bool, EngineObject*> objectFlagEventC;
    static inline Weft_HandlerList<SedgeEngine::GameObject*, Material*, Material*> materialSwapEvent;
    static inline Weft_HandlerList<bool> flagEvent;
    static inline Weft_HandlerList<EngineObject*> objectEvent;
    // Signals carry no arguments, so a handler learns just that the event took place.
    static inline Weft_ActionList signalEventA;
    static inline Weft_ActionList signalEventB;
    static inline Weft_HandlerList<bool, EngineObject*> objectFlagEventD;
    static inline Weft_ActionList signalEventC;
    static inline Weft_HandlerList<EngineObject*> textChangedEvent;

    static void raiseSenderProgress(System::Object* sender, Weft_ProgressEventArgs* args) { senderProgressEvent.call(sender, args); }
    static void raiseMaterialChanged(bool flag, Material* material) { materialChangedEvent.call(flag, material); }
    static void raiseObjectFlagA(bool flag, EngineObject* object) { objectFlagEventA.call(flag, object); }
    static void raiseObjectFlagB(bool flag, EngineObject* object) { objectFlagEventB.call(flag, object); }
    static void raiseObjectFlagC(bool flag, EngineObject* object) { objectFlagEventC.call(flag, object); }
    static void raiseMaterialSwap(SedgeEngine::GameObject* gameObject, Material* from, Material* to)
    {
        materialSwapEvent.call(gameObject, from, to);
    }
    static void raiseFlag(bool flag) { flagEvent.call(flag); }
    static void raiseObject(EngineObject* object) { objectEvent.call(object); }
    static void raiseSignalA() { signalEventA.call(); }
    static void raiseSignalB() { signalEventB.call(); }
    static void raiseObjectFlagD(bool flag, EngineObject* object) { objectFlagEventD.call(flag, object); }
    static void raiseSignalC() { signalEventC.call(); }
    // Passes the object as the plain engine type; a handler interested in one component has to
    // compare the pointer it receives.
    static void raiseTextChanged(EngineObject* object) { textChangedEvent.call(object); }

    // Tests start from no subscribers.
    static void resetForTests();
};
}  // namespace RichText
