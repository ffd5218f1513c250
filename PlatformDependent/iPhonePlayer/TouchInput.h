#pragma once
// The platform layer's touch table and motion sample as the engine reads them:
// the touches published for the current frame, copied whole into the script
// record, and the latest acceleration. The application shell publishes a frame's
// touches before the frame runs; on Linux nothing publishes any until the shell
// exists, so the frame has none. Main thread only.
#include <cstddef>
#include <cstdint>

#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

enum TouchPhase : int32_t
{
    kTouchBegan = 0,
    kTouchMoved = 1,
    kTouchStationary = 2,
    kTouchEnded = 3,
    kTouchCanceled = 4,
};

enum TouchType : int32_t
{
    kTouchDirect = 0,
    kTouchIndirect = 1,
    kTouchStylus = 2,
};

// One touch of the frame, field for field the script-side touch record (68 bytes).
struct TouchRecord
{
    int32_t fingerId = 0;           // slot of the touch, 0-127
    Vector2f position;              // pixels, origin bottom left
    Vector2f rawPosition;           // points in the view, origin top left
    Vector2f deltaPosition;         // pixels moved since the previous frame
    float deltaTime = 0.0f;         // seconds since the touch's previous update
    int32_t tapCount = 0;
    int32_t phase = kTouchBegan;
    int32_t type = kTouchDirect;
    float pressure = 1.0f;
    float maximumPossiblePressure = 1.0f;
    float radius = 0.0f;
    float radiusVariance = 0.0f;
    float altitudeAngle = 0.0f;
    float azimuthAngle = 0.0f;
};
static_assert(sizeof(TouchRecord) == 68, "the script-side touch record is 68 bytes");

enum : int32_t { kMaxFrameTouches = 128 };

// Number of touches in the frame's touch list.
int32_t GetFrameTouchCount();
// Copies the index-th touch of the frame; false for an index outside the list.
bool GetFrameTouch(int32_t index, TouchRecord& out);
// Touches that drive the emulated mouse: neither ended nor cancelled, not indirect.
int32_t GetActiveTouchCountForMouse();
// The latest accelerometer sample.
Vector3f GetAcceleration();

// --- the shell's side
// Replaces the frame's touch list (at most kMaxFrameTouches are kept).
void SetFrameTouches(const TouchRecord* touches, size_t count);
void SetAcceleration(const Vector3f& acceleration);
