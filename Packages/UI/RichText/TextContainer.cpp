/*
 * Pushes a container's rectangle, pivot and margins to the rect transform and text on the same
 * object. Each setter returns early on an unchanged value; otherwise it stores the value, raises
 * hasChanged and calls applyContainer, which recomputes the corners, writes the transform and
 * marks the text's vertices dirty. In the other direction, onRectChanged feeds the transform's
 * size back through set_size. Pivot and anchor describe the same thing, so the setter of either
 * updates both.
 */
#include "Packages/UI/RichText/TextContainer.h"

#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/RectTransform.h"

namespace RichText
{
namespace
{
// Uses the engine's own truth test instead of a null check, so a cached pointer that the engine no
// longer counts as live is looked up again.
bool Live(SedgeEngine::Object* o) { return SedgeEngine::Object::op_Implicit(o); }
bool Same(SedgeEngine::Vector2 a, SedgeEngine::Vector2 b) { return a.x == b.x && a.y == b.y; }
// Indexed by the anchor's numeric value, so the order must match the enum: rows run from top (y =
// 1) to bottom (y = 0), and index 5, Right, is (1, 0.5).
constexpr SedgeEngine::Vector2 kPivots[] = {{0, 1}, {0.5f, 1}, {1, 1}, {0, 0.5f}, {0.5f, 0.5f}, {1, 0.5f}, {0, 0}, {0.5f, 0}, {1, 0}};
}  // namespace

TextContainer::TextContainer()
{
    anchor = Weft_TextContainerAnchor::Middle;
    corners = sr::Array<SedgeEngine::Vector3>::New(4);
    worldCornerArray = sr::Array<SedgeEngine::Vector3>::New(4);
}

SedgeEngine::Vector2 TextContainer::pivotOfAnchor(Weft_TextContainerAnchor anchor)
{
    const int32_t i = static_cast<int32_t>(anchor);
    // Custom is 9, past the end of the table, so it maps to (0, 0), the same pivot as BottomLeft.
    return i >= 0 && i < 9 ? kPivots[i] : Vector2{0, 0};
}

Weft_TextContainerAnchor TextContainer::anchorOfPivot(Vector2 pivot)
{
    // The match is exact: (0.5, 1) gives Top, while (0.5, 0.9) matches no entry and becomes
    // Custom.
    for (int32_t i = 0; i < 9; ++i)
        if (Same(kPivots[i], pivot))
            return static_cast<Weft_TextContainerAnchor>(i);
    return Weft_TextContainerAnchor::Custom;
}

void TextContainer::set_pivot(Vector2 value)
{
    if (Same(pivot, value))
        return;
    pivot = value;
    anchor = anchorOfPivot(value);
    hasChanged = true;
    applyContainer();
}

void TextContainer::set_anchor(Weft_TextContainerAnchor value)
{
    if (anchor == value)
        return;
    anchor = value;
    pivot = pivotOfAnchor(value);
    hasChanged = true;
    applyContainer();
}

void TextContainer::set_rect(SedgeEngine::Rect value)
{
    if (SedgeEngine::Rect::op_Equality(rect, value))
        return;
    rect = value;
    hasChanged = true;
    applyContainer();
}

void TextContainer::set_size(Vector2 value)
{
    if (rect.m_Width == value.x && rect.m_Height == value.y)
        return;
    rect.m_Width = value.x;
    rect.m_Height = value.y;
    widthUnset = heightUnset = false;
    hasChanged = true;
    applyContainer();
}

void TextContainer::set_width(float value)
{
    if (rect.m_Width == value)
        return;
    rect.m_Width = value;
    widthUnset = false;
    hasChanged = true;
    applyContainer();
}

void TextContainer::set_height(float value)
{
    if (rect.m_Height == value)
        return;
    rect.m_Height = value;
    heightUnset = false;
    hasChanged = true;
    applyContainer();
}

void TextContainer::set_margins(SedgeEngine::Vector4 value)
{
    if (margins.x == value.x && margins.y == value.y && margins.z == value.z && margins.w == value.w)
        return;
    margins = value;
    hasChanged = true;
    applyContainer();
}

SedgeEngine::RectTransform* TextContainer::get_rectTransform()
{
    if (!Live(rectTransformCache))
        rectTransformCache = sr::As<SedgeEngine::RectTransform>(get_transform());
    return rectTransformCache;
}

Weft_MeshText* TextContainer::get_textComponent()
{
    if (!Live(textComponentCache))
        textComponentCache = static_cast<Weft_MeshText*>(GetComponent(sr::TypeObjectOf(sr::ClassOf<Weft_MeshText>())));
    return textComponentCache;
}

void TextContainer::Awake()
{
    SedgeEngine::Debug::LogWarning(
        sr::Str(("The text container on \"" + sr::ToUtf8(get_gameObject()->get_name()) + "\" is obsolete: use the rect transform instead.").c_str()),
        this);
}

void TextContainer::onRectChanged()
{
    SedgeEngine::RectTransform* r = get_rectTransform();
    // Without a live rect transform there is no size to read, so one is added and cached first.
    if (!Live(r))
        r = rectTransformCache = static_cast<SedgeEngine::RectTransform*>(
            get_gameObject()->AddComponent(sr::TypeObjectOf(sr::ClassOf<SedgeEngine::RectTransform>())));
    const Vector2 delta = r->get_sizeDelta();
    // A transform at exactly 100 by 100 does not overwrite the stored size; applyContainer writes
    // the stored size to the transform instead.
    if (!Same(delta, defaultSize))
        set_size(delta);
    set_pivot(r->get_pivot());
    hasChanged = true;
    applyContainer();
}

void TextContainer::applyContainer()
{
    computeCorners();
    if (SedgeEngine::RectTransform* r = get_rectTransform(); Live(r))
    {
        r->set_sizeDelta(Vector2{rect.m_Width, rect.m_Height});
        r->set_hasChanged(true);
    }
    if (Weft_MeshText* text = get_textComponent(); Live(text))
    {
        text->margin = margins;
        text->markVerticesDirty();
    }
}

// Corners are relative to the pivot, in the order bottom left, top left, top right, bottom right.
// With pivot (0.5, 0.5) and size 100 by 40 they are (-50, -20), (-50, 20), (50, 20) and (50, -20).
// The rect's own x and y play no part.
void TextContainer::computeCorners()
{
    const float px = pivot.x, py = pivot.y, w = rect.m_Width, h = rect.m_Height;
    (*corners)[0] = {-px * w, -py * h, 0};
    (*corners)[1] = {-px * w, (1 - py) * h, 0};
    (*corners)[2] = {(1 - px) * w, (1 - py) * h, 0};
    (*corners)[3] = {(1 - px) * w, -py * h, 0};
    if (SedgeEngine::RectTransform* r = get_rectTransform(); Live(r))
        r->set_pivot(pivot);
}

void RegisterTextContainer(sr::Image* image)
{
    using T = TextContainer;
    // The strings are the names registered with the runtime; onRectChanged is registered under a
    // different one, so renaming the C++ method must leave its string alone.
    sr::DefineClass<T, SedgeEngine::MonoBehaviour>(image, kNamespace, "TextContainer")
        .Field("hasChanged", &T::hasChanged)
        .Field("pivot", &T::pivot)
        .Field("anchor", &T::anchor)
        .Field("rect", &T::rect)
        .Field("widthUnset", &T::widthUnset)
        .Field("heightUnset", &T::heightUnset)
        .Field("autoFit", &T::autoFit)
        .Field("margins", &T::margins)
        .Method<&T::Awake>("Awake")
        .Method<&T::OnEnable>("OnEnable")
        .Method<&T::OnDisable>("OnDisable")
        .Method<&T::onRectChanged>("OnRectTransformDimensionsChange");
}
}  // namespace RichText
