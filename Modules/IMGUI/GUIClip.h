#pragma once
// The stack of nested clipping rectangles of the immediate-mode GUI and the GUI
// matrix: converts mouse positions between screen space and the local space of
// the innermost clip, keeps the visible rectangle and, during repaint, loads the
// device's viewport and projection so local GUI coordinates land in place.
#include <cstdint>
#include <vector>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

struct GUIEvent;

struct GUIClipRecord
{
    Rectf rect;
    Rectf requestedRect;
    Vector2f scrollOffset = Vector2f(0, 0);
    Vector2f globalScrollOffset = Vector2f(0, 0);
    Vector2f renderOffset = Vector2f(0, 0);
};

// Where the device work of a repaint goes; the module sets the real one.
struct GUIClipDeviceHooks
{
    // Size of the active render target, or of the display when none is bound.
    void (*getTargetSize)(int32_t displayIndex, float& width, float& height) = nullptr;
    // Viewport (0, 0, W, H) and the GUI projection (view becomes identity).
    void (*loadProjection)(float width, float height, const Matrix4x4f& projection) = nullptr;
};
GUIClipDeviceHooks& GetGUIClipDeviceHooks();

struct GUIClipState
{
    std::vector<GUIClipRecord> clips;
    Matrix4x4f userMatrix;
    Matrix4x4f inverseUserMatrix;
    Matrix4x4f combinedMatrix;
    Matrix4x4f inverseCombinedMatrix;
    Vector2f absoluteMousePosition = Vector2f(0, 0);
    Vector2f absoluteLastMousePosition = Vector2f(0, 0);
    Rectf visibleRect;
    float scale = 1.0f;
    int32_t mouseInside = 0; // -1 inside, 0 outside

    GUIClipState();

    // pixelsPerPoint and displayIndex come from the owning state; the event may be null.
    void Push(GUIEvent* event, const Rectf& rect, const Vector2f& scrollOffset, const Vector2f& renderOffset,
        bool resetOffset, float pixelsPerPoint = 1.0f);
    void Pop(GUIEvent* event, float pixelsPerPoint = 1.0f);
    // False (and the error) for a matrix that cannot be inverted.
    bool SetMatrix(GUIEvent* event, const Matrix4x4f& matrix, float pixelsPerPoint = 1.0f);
    const Matrix4x4f& GetUserMatrix() const { return userMatrix; }
    const Rectf& GetVisibleRect() const { return visibleRect; }
    float GetScale() const { return scale; }
    Vector2f Unclip(const Vector2f& point) const;
    Vector2f Clip(const Vector2f& point) const;
    const GUIClipRecord& Top() const;

    void BeginEvent(GUIEvent& event, float pixelsPerPoint = 1.0f);
    void EndEvent(GUIEvent& event);
    void Apply(GUIEvent* event, float pixelsPerPoint = 1.0f);
};

// The projective transform of (x, y, 0, 1); (0, 0) when w is within 1e-7 of 0.
Vector2f GUIProjectPoint(const Matrix4x4f& m, const Vector2f& p);

extern const Rectf kGUIClipOuterRect;
