#pragma once
// The value logic shared by sliders and scrollbars: thumb placement, dragging,
// trough paging with its repeat timing, and drawing; and the per-control drag state.
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "ScriptAPI/CoreModule/Geometry.h"
#include "ScriptAPI/IMGUIModule/GUIStyle.h"

namespace SedgeEngine
{
struct SliderState : System::Object
{
    float dragStartMouse = 0.0f;
    float dragStartValue = 0.0f;
    bool dragging = false;
};

struct SliderHandler
{
    Rect position;
    float currentValue;
    float size;
    float start;
    float end;
    GUIStyle* sliderStyle;
    GUIStyle* thumbStyle;
    bool horizontal;
    int32_t id;

    float Run();
    float OnPress();
    float OnDrag();
    float OnRelease();
    float OnPaint();
    Rect ThumbRect();
    Rect ThumbHitRect();
    float ClampValue(float value);
    float MinValue() const;
    float MaxValue() const;
    float ClampedValue() { return ClampValue(currentValue); }
    bool IsEmpty() const { return start == end; }
    float MouseOffset();
    float ThumbExtent();
    float ValuePerPixel();
    bool PagesOnTroughClick();
    // The drag state kept for id in the state-object cache.
    SliderState* State();

private:
    float PageStep();
    int32_t TroughSide();
    void BeginDrag(float value);
};

void RegisterGUISlider(sr::Image* image);
}
