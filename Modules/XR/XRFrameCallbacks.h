#pragma once
// XRFrameCallbacks: the XR module's frame events. XR services subscribe to a list
// instead of adding player-loop systems: the lists run from three player-loop
// systems of the module's own, the frame-started, frame-complete and post-present
// hooks of the post-late-update phase and the player's pause change. Main thread.
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Utilities/RuntimeStatic.h"

class XRFrameCallbacks
{
public:
    XRFrameCallbacks();

    // "Initialization/XREarlyUpdate" runs these two in this order.
    CallbackArray<> beforeEarlyUpdate;
    CallbackArray<> earlyUpdate;
    // "EarlyUpdate/XRUpdate".
    CallbackArray<> update;
    // "FixedUpdate/XRFixedUpdate", once per fixed step.
    CallbackArray<> fixedUpdate;
    // "PostLateUpdate/PlayerSendFrameStarted", on every frame.
    CallbackArray<> frameStarted;
    // "PostLateUpdate/PlayerSendFrameComplete" and "PostLateUpdate/PlayerSendFramePostPresent",
    // on frames that present.
    CallbackArray<> frameComplete;
    CallbackArray<> postPresent;
    // The player's pause change: true when it enters the paused state.
    CallbackArray<bool> pauseChanged;
    // No trigger yet.
    CallbackArray<> reserved;
    // Run before frameStarted, after the render thread has caught up; while it has
    // an entry every frame waits for the render thread.
    CallbackArray<> renderSync;
};

// The table, created when missing.
XRFrameCallbacks& GetXRFrameCallbacks();
RuntimeStatic<XRFrameCallbacks>& XRFrameCallbacksStatic();
