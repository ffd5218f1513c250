#pragma once
// The live touch table of the input layer: 128 slots the shell's touch events
// update at any time between frames, published once per frame as the frame's
// touch list (TouchInput.h) that the input manager and the scripts read. A
// touch's id is the slot it occupies; a touch that ends is published once with
// its ended or cancelled phase, then its slot is free. Main thread only.
#include <cstddef>
#include <cstdint>

#include "PlatformDependent/iPhonePlayer/TouchInput.h"

// One touch as the window layer reports it.
struct ShellTouch
{
    uint64_t key = 0;          // identity of the finger (stable from began to ended)
    int32_t phase = kTouchBegan;
    int32_t type = kTouchDirect;
    Vector2f location;         // points in the view, origin top left
    Vector2f previousLocation; // points, the location of the previous event
    double timestamp = 0.0;    // seconds
    int32_t tapCount = 1;
    float radius = 0.0f;
    float radiusTolerance = 0.0f;
    float force = 1.0f;
    float maximumPossibleForce = 1.0f;
    int32_t view = 0;          // 0: the root view; other numbers: views over it
    float altitudeAngle = 0.0f; // stylus only, radians
    float azimuthAngle = 0.0f;  // stylus only, radians
};

// All four do the same: the phase comes from each touch. `all` lists every touch
// the window layer still knows; a live touch missing from it is cancelled.
void SedgeSendTouchesBegin(const ShellTouch* changed, size_t count, const uint64_t* all, size_t allCount);
void SedgeSendTouchesMoved(const ShellTouch* changed, size_t count, const uint64_t* all, size_t allCount);
void SedgeSendTouchesEnded(const ShellTouch* changed, size_t count, const uint64_t* all, size_t allCount);
void SedgeSendTouchesCancelled(const ShellTouch* changed, size_t count, const uint64_t* all, size_t allCount);

// Mode 0: the view's touches are ignored; 1: taken in the root view's space;
// any other mode only removes the view from both sets.
void SedgeSetViewTouchProcessing(int32_t view, int32_t mode);

// The root view's bounds in points; touch locations are scaled from them to the
// screen manager's pixels.
void SetTouchViewBounds(float width, float height);
// Points in the root view (origin top left) to screen pixels (origin bottom left).
Vector2f ConvertTouchLocationToScreen(const Vector2f& point);

// Engine side. InitInput turns the table on unless the player settings
// disable the old input manager.
void InitInput();
void ShutdownInput();
void ResetInputState();
// Publishes the table for the frame, then lets the input manager derive the
// simulated mouse from it. Nothing while the table is off.
void UpdateTouchesForFrame();
int32_t GetTouchCount();
// The input frame the table is in: 1 after a reset, one more per published frame.
int32_t GetCurrentInputFrame();
bool GetTouchRecord(int32_t index, TouchRecord& out);
int32_t GetActiveTouchCount();
bool IsMousePresent();
// The legacy touch table is on (InitInput, unless the player settings turn it off).
bool IsTouchTableEnabled();
void SetTouchTableEnabled(bool enabled);
