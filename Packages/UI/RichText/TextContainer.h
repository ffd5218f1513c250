/*
 * Declares the component with its fields and setters, where going through the setters rather than
 * writing fields directly keeps pivot, anchor, corners and the transform in step.
 */
#pragma once
// The obsolete text container: a rectangle for a world-space text on the same
// object, mirrored into the object's rect transform, its margins handed to the
// text. It warns when it wakes.
#include "Packages/UI/RichText/MeshText.h"
#include "ScriptAPI/CoreModule/Geometry.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace RichText
{
// The values 0 to 8 index the pivot table in TextContainer.cpp, so neither can be reordered alone;
// anchorOfPivot returns Custom for a pivot that matches none of the nine.
enum class Weft_TextContainerAnchor : int32_t
{
    TopLeft = 0,
    Top = 1,
    TopRight = 2,
    Left = 3,
    Middle = 4,
    Right = 5,
    BottomLeft = 6,
    Bottom = 7,
    BottomRight = 8,
    Custom = 9,
};

struct TextContainer : SedgeEngine::MonoBehaviour
{
    using Vector2 = SedgeEngine::Vector2;
    // Raised by the setters and onRectChanged; no method of this class lowers it.
    bool hasChanged;
    Vector2 pivot;
    Weft_TextContainerAnchor anchor;
    SedgeEngine::Rect rect;
    bool widthUnset;
    bool heightUnset;
    bool autoFit;
    sr::Array<SedgeEngine::Vector3>* corners;
    sr::Array<SedgeEngine::Vector3>* worldCornerArray;
    SedgeEngine::Vector4 margins;
    // Filled on first use by get_rectTransform and looked up again once it is no longer live, so
    // read it through the getter.
    SedgeEngine::RectTransform* rectTransformCache;
    Weft_MeshText* textComponentCache;

    static constexpr Vector2 defaultSize{100, 100};

    TextContainer();
    static Vector2 pivotOfAnchor(Weft_TextContainerAnchor anchor);
    static Weft_TextContainerAnchor anchorOfPivot(Vector2 pivot);

    void set_pivot(Vector2 value);
    void set_anchor(Weft_TextContainerAnchor value);
    void set_rect(SedgeEngine::Rect value);
    void set_size(Vector2 value);
    void set_width(float value);
    void set_height(float value);
    void set_margins(SedgeEngine::Vector4 value);
    SedgeEngine::RectTransform* get_rectTransform();
    Weft_MeshText* get_textComponent();

    void Awake();
    void OnEnable() { applyContainer(); }
    void OnDisable() {}
    void onRectChanged();
    void applyContainer();
    void computeCorners();
};

void RegisterTextContainer(sr::Image* image);
}  // namespace RichText
