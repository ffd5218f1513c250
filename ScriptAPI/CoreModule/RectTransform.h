#pragma once
// SedgeEngine.RectTransform: the transform of interface elements, a rectangle
// placed in its parent's through anchors, a pivot, an anchored position and a
// size delta (stored by the engine; offsets, corners and sizes are computed
// here). SedgeEngine.RectOffset: four integer margins in a native block.
#include "ScriptAPI/CoreModule/Geometry.h"
#include "ScriptAPI/CoreModule/Transform.h"

namespace SedgeEngine
{
struct RectTransform : Transform
{
    enum class Axis : int32_t
    {
        Horizontal = 0,
        Vertical = 1,
    };
    struct ReapplyDrivenProperties : sr::TypedDelegate<ReapplyDrivenProperties, void, RectTransform*>
    {
    };
    static inline ReapplyDrivenProperties* reapplyDrivenProperties;

    Rect get_rect();
    Vector2 get_anchorMin();
    void set_anchorMin(Vector2 value);
    Vector2 get_anchorMax();
    void set_anchorMax(Vector2 value);
    Vector2 get_anchoredPosition();
    void set_anchoredPosition(Vector2 value);
    Vector2 get_sizeDelta();
    void set_sizeDelta(Vector2 value);
    Vector2 get_pivot();
    void set_pivot(Vector2 value);

    Vector3 get_anchoredPosition3D();
    void set_anchoredPosition3D(Vector3 value);
    Vector2 get_offsetMin();
    void set_offsetMin(Vector2 value);
    Vector2 get_offsetMax();
    void set_offsetMax(Vector2 value);
    void GetLocalCorners(sr::Array<Vector3>* fourCornersArray);
    void GetWorldCorners(sr::Array<Vector3>* fourCornersArray);
    void SetSizeWithCurrentAnchors(Axis axis, float size);
    Vector2 GetParentSize();

    static void add_reapplyDrivenProperties(ReapplyDrivenProperties* value) { CombineIntoEvent(reapplyDrivenProperties, value); }
    static void remove_reapplyDrivenProperties(ReapplyDrivenProperties* value) { RemoveFromEvent(reapplyDrivenProperties, value); }
    // Engine-called while the scripting manager exists.
    static void SendReapplyDrivenProperties(RectTransform* driven);
};

struct RectOffset : System::Object
{
    void* nativePtr;
    // The owner of the block when it was handed out by a style; null when owned.
    System::Object* sourceStyle;

    RectOffset();
    RectOffset(int32_t left, int32_t right, int32_t top, int32_t bottom);
    RectOffset(System::Object* sourceStyle, void* source);

    int32_t get_left();
    void set_left(int32_t value);
    int32_t get_right();
    void set_right(int32_t value);
    int32_t get_top();
    void set_top(int32_t value);
    int32_t get_bottom();
    void set_bottom(int32_t value);
    int32_t get_horizontal();
    int32_t get_vertical();
    Rect Add(Rect rect);
    Rect Remove(Rect rect);
    System::String* ToString() override;
    void Destroy();
    void Finalize() override;
};

void RegisterRectTransform(sr::Image* image);
}
