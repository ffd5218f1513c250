#include "Packages/UI/Layout/Fitters.h"

#include <cmath>

#include "ScriptAPI/CoreModule/Attributes.h"
#include "ScriptAPI/CoreModule/Display.h"
#include "ScriptAPI/CoreModule/Screen.h"

namespace SedgeEngine::UI
{
namespace
{
bool Live(SedgeEngine::Object* o) { return SedgeEngine::Object::op_Implicit(o); }

RectTransform* OwnRect(Component* self, RectTransform*& cache)
{
    if (cache == nullptr)
        cache = dynamic_cast<RectTransform*>(self->GetComponent(sr::TypeObjectOf(sr::ClassOf<RectTransform>())));
    return cache;
}
}  // namespace

// --- content size fitter ---------------------------------------------------------------------

RectTransform* ContentSizeFitter::get_ownRect()
{
    return OwnRect(this, m_RectCache);
}

void ContentSizeFitter::MarkDirty()
{
    if (IsOperational())
        LayoutRebuildJob::MarkForRebuild(get_ownRect());
}

void ContentSizeFitter::FitAxis(int32_t axis)
{
    const FitTarget fit = axis == 0 ? m_WidthFit : m_HeightFit;
    if (fit == FitTarget::None)
        return;
    RectTransform* rect = get_ownRect();
    if (!Live(rect))
        return;
    const float size = fit == FitTarget::Minimum ? LayoutQueries::QueryMinimum(rect, axis) : LayoutQueries::QueryPreferred(rect, axis);
    rect->SetSizeWithCurrentAnchors(RectTransform::Axis(axis), size);
}

// --- aspect ratio fitter ---------------------------------------------------------------------

RectTransform* AspectRatioFitter::get_ownRect()
{
    return OwnRect(this, m_RectCache);
}

Vector2 AspectRatioFitter::ParentSize()
{
    RectTransform* own = get_ownRect();
    RectTransform* parent = Live(own) ? AsRect(own->GetParent()) : nullptr;
    if (!Live(parent))
        return Vector2 {0, 0};
    const Rect r = parent->get_rect();
    return Vector2 {r.m_Width, r.m_Height};
}

float AspectRatioFitter::SizeDeltaFor(float size, int32_t axis)
{
    RectTransform* rect = get_ownRect();
    const Vector2 p = ParentSize();
    const float span = axis == 0 ? rect->get_anchorMax().x - rect->get_anchorMin().x : rect->get_anchorMax().y - rect->get_anchorMin().y;
    return size - (axis == 0 ? p.x : p.y) * span;
}

void AspectRatioFitter::ApplyAspect()
{
    RectTransform* rect = get_ownRect();
    if (!IsOperational() || !Live(rect))
        return;
    // A ratio of 0 is a rect of no width: a height from it would be infinite,
    // so heights are never divided out of a zero ratio.
    const bool canDivide = m_Ratio != 0;
    switch (m_Rule)
    {
    case AspectRule::HeightFromWidth:
        if (canDivide)
            rect->SetSizeWithCurrentAnchors(RectTransform::Axis::Vertical, rect->get_rect().m_Width / m_Ratio);
        break;
    case AspectRule::WidthFromHeight:
        rect->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, rect->get_rect().m_Height * m_Ratio);
        break;
    case AspectRule::FitInsideParent:
    case AspectRule::CoverParent:
    {
        rect->set_anchorMin(Vector2 {0, 0});
        rect->set_anchorMax(Vector2 {1, 1});
        rect->set_anchoredPosition(Vector2 {0, 0});
        const Vector2 p = ParentSize();
        Vector2 sizeDelta {0, 0};
        const bool heightFollows = (p.y * m_Ratio < p.x) != (m_Rule == AspectRule::FitInsideParent);
        if (heightFollows && canDivide)
            sizeDelta.y = SizeDeltaFor(p.x / m_Ratio, 1);
        else
            sizeDelta.x = SizeDeltaFor(p.y * m_Ratio, 0);
        rect->set_sizeDelta(sizeDelta);
        break;
    }
    default:
        break;
    }
}

// --- canvas scaler ---------------------------------------------------------------------------

void CanvasScaler::set_referenceResolution(Vector2 value)
{
    // A zero reference would divide the screen by zero.
    const float least = 0.00001f;
    for (float* c : {&value.x, &value.y})
        if (*c > -least && *c < least)
            *c = *c < 0 ? -least : least;
    m_ReferenceResolution = value;
}

void CanvasScaler::OnEnable()
{
    m_Canvas = dynamic_cast<Canvas*>(GetComponent(sr::TypeObjectOf(sr::ClassOf<Canvas>())));
    Evaluate();
}

void CanvasScaler::OnDisable()
{
    ApplyScaleFactor(1);
    ApplyReferencePixelsPerUnit(100);
}

void CanvasScaler::Evaluate()
{
    if (!Live(m_Canvas) || !m_Canvas->get_isRootCanvas())
        return;
    if (m_Canvas->get_renderMode() == 2)
    {
        EvaluateWorldCanvas();
        return;
    }
    switch (m_ScaleRule)
    {
    case CanvasScaleRule::FixedPixelSize: EvaluateFixedPixelSize(); break;
    case CanvasScaleRule::FollowScreenSize: EvaluateScreenSize(); break;
    case CanvasScaleRule::FixedPhysicalSize: EvaluatePhysicalSize(); break;
    default: break;
    }
}

void CanvasScaler::EvaluateWorldCanvas()
{
    ApplyScaleFactor(m_GeneratedPixelsPerUnit);
    ApplyReferencePixelsPerUnit(m_ReferencePixelsPerUnit);
}

void CanvasScaler::EvaluateFixedPixelSize()
{
    ApplyScaleFactor(m_ScaleFactor);
    ApplyReferencePixelsPerUnit(m_ReferencePixelsPerUnit);
}

void CanvasScaler::EvaluateScreenSize()
{
    Vector2 screen {float(Screen::get_width()), float(Screen::get_height())};
    const int32_t display = m_Canvas->get_targetDisplay();
    if (display > 0)
        if (sr::Array<Display*>* displays = Display::get_displays(); displays != nullptr && display < displays->get_Length())
        {
            Display* d = displays->data()[display];
            screen = Vector2 {float(d->get_renderingWidth()), float(d->get_renderingHeight())};
        }
    const float rx = screen.x / m_ReferenceResolution.x;
    const float ry = screen.y / m_ReferenceResolution.y;
    float factor = 0;
    switch (m_ScreenMatchMode)
    {
    case ScreenMatchMode::BlendWidthHeight:
    {
        const float t = std::clamp(m_WidthHeightBlend, 0.0f, 1.0f);
        const float lx = std::log2(rx);
        factor = std::pow(2.0f, lx + (std::log2(ry) - lx) * t);
        break;
    }
    case ScreenMatchMode::UseSmallerRatio: factor = std::min(rx, ry); break;
    case ScreenMatchMode::UseLargerRatio: factor = std::max(rx, ry); break;
    default: break;
    }
    ApplyScaleFactor(factor);
    ApplyReferencePixelsPerUnit(m_ReferencePixelsPerUnit);
}

float CanvasScaler::UnitsPerInch(PhysicalUnit unit)
{
    switch (unit)
    {
    case PhysicalUnit::Centimetre: return 2.54f;
    case PhysicalUnit::Millimetre: return 25.4f;
    case PhysicalUnit::Inch: return 1;
    case PhysicalUnit::Point: return 72;
    case PhysicalUnit::Pica: return 6;
    default: return 1;
    }
}

void CanvasScaler::EvaluatePhysicalSize()
{
    const float screenDpi = Screen::get_dpi();
    const float dpi = screenDpi == 0 ? m_AssumedDpi : screenDpi;
    const float unitsPerInch = UnitsPerInch(m_PhysicalUnit);
    ApplyScaleFactor(dpi / unitsPerInch);
    ApplyReferencePixelsPerUnit(m_ReferencePixelsPerUnit * unitsPerInch / m_SpriteDpi);
}

void CanvasScaler::ApplyScaleFactor(float factor)
{
    if (factor == m_LastScaleFactor)
        return;
    if (Live(m_Canvas))
        m_Canvas->set_scaleFactor(factor);
    m_LastScaleFactor = factor;
}

void CanvasScaler::ApplyReferencePixelsPerUnit(float value)
{
    if (value == m_LastReferencePixelsPerUnit)
        return;
    if (Live(m_Canvas))
        m_Canvas->set_referencePixelsPerUnit(value);
    m_LastReferencePixelsPerUnit = value;
}

void RegisterFitters(sr::Image* image)
{
    const char* ns = "SedgeEngine.UI";
    sr::DefineEnum<FitTarget>(image, ns, "FitTarget")
        .EnumValue("None", FitTarget::None)
        .EnumValue("Minimum", FitTarget::Minimum)
        .EnumValue("Preferred", FitTarget::Preferred);
    using F = ContentSizeFitter;
    sr::DefineClass<F, EventSystems::UIComponentBase>(image, ns, "ContentSizeFitter")
        .Interface<ILayoutDriver>()
        .Interface<ILayoutSelfDriver>()
        .Field("m_WidthFit", &F::m_WidthFit, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_HeightFit", &F::m_HeightFit, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_RectCache", &F::m_RectCache, sr::kFieldPrivate)
        .Method<&F::get_widthFit>("get_widthFit")
        .Method<&F::set_widthFit>("set_widthFit", {"value"})
        .Method<&F::get_heightFit>("get_heightFit")
        .Method<&F::set_heightFit>("set_heightFit", {"value"});
    sr::DefineEnum<AspectRule>(image, ns, "AspectRule")
        .EnumValue("Off", AspectRule::Off)
        .EnumValue("HeightFromWidth", AspectRule::HeightFromWidth)
        .EnumValue("WidthFromHeight", AspectRule::WidthFromHeight)
        .EnumValue("FitInsideParent", AspectRule::FitInsideParent)
        .EnumValue("CoverParent", AspectRule::CoverParent);
    using A = AspectRatioFitter;
    sr::DefineClass<A, EventSystems::UIComponentBase>(image, ns, "AspectRatioFitter")
        .Interface<ILayoutDriver>()
        .Interface<ILayoutSelfDriver>()
        .Field("m_Rule", &A::m_Rule, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_Ratio", &A::m_Ratio, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_RectCache", &A::m_RectCache, sr::kFieldPrivate)
        .Method<&A::get_rule>("get_rule")
        .Method<&A::set_rule>("set_rule", {"value"})
        .Method<&A::get_ratio>("get_ratio")
        .Method<&A::set_ratio>("set_ratio", {"value"});
    sr::DefineEnum<CanvasScaleRule>(image, ns, "CanvasScaleRule")
        .EnumValue("FixedPixelSize", CanvasScaleRule::FixedPixelSize)
        .EnumValue("FollowScreenSize", CanvasScaleRule::FollowScreenSize)
        .EnumValue("FixedPhysicalSize", CanvasScaleRule::FixedPhysicalSize);
    sr::DefineEnum<ScreenMatchMode>(image, ns, "ScreenMatchMode")
        .EnumValue("BlendWidthHeight", ScreenMatchMode::BlendWidthHeight)
        .EnumValue("UseSmallerRatio", ScreenMatchMode::UseSmallerRatio)
        .EnumValue("UseLargerRatio", ScreenMatchMode::UseLargerRatio);
    sr::DefineEnum<PhysicalUnit>(image, ns, "PhysicalUnit")
        .EnumValue("Centimetre", PhysicalUnit::Centimetre)
        .EnumValue("Millimetre", PhysicalUnit::Millimetre)
        .EnumValue("Inch", PhysicalUnit::Inch)
        .EnumValue("Point", PhysicalUnit::Point)
        .EnumValue("Pica", PhysicalUnit::Pica);
    using S = CanvasScaler;
    sr::DefineClass<S, EventSystems::UIComponentBase>(image, ns, "CanvasScaler")
        .Field("m_ScaleRule", &S::m_ScaleRule, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<TooltipAttribute>("Determines how UI elements in the Canvas are scaled.")
        .Field("m_ReferencePixelsPerUnit", &S::m_ReferencePixelsPerUnit, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<TooltipAttribute>("If a sprite has this 'Pixels Per Unit' setting, then one pixel in the sprite will cover one unit in the UI.")
        .Field("m_ScaleFactor", &S::m_ScaleFactor, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<TooltipAttribute>("Scales all UI elements in the Canvas by this factor.")
        .Field("m_ReferenceResolution", &S::m_ReferenceResolution, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<TooltipAttribute>("The resolution the UI layout is designed for. If the screen resolution is larger, the UI will be "
                                     "scaled up, and if it's smaller, the UI will be scaled down. This is done in accordance with the "
                                     "Screen Match Mode.")
        .Field("m_ScreenMatchMode", &S::m_ScreenMatchMode, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<TooltipAttribute>("A mode used to scale the canvas area if the aspect ratio of the current resolution doesn't fit "
                                     "the reference resolution.")
        .Field("m_WidthHeightBlend", &S::m_WidthHeightBlend, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<TooltipAttribute>("Determines if the scaling is using the width or height as reference, or a mix in between.")
        .Field("m_PhysicalUnit", &S::m_PhysicalUnit, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<TooltipAttribute>("The physical unit to specify positions and sizes in.")
        .Field("m_AssumedDpi", &S::m_AssumedDpi, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<TooltipAttribute>("The DPI to assume if the screen DPI is not known.")
        .Field("m_SpriteDpi", &S::m_SpriteDpi, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<TooltipAttribute>("The pixels per inch to use for sprites that have a 'Pixels Per Unit' setting that matches the "
                                     "'Reference Pixels Per Unit' setting.")
        .Field("m_GeneratedPixelsPerUnit", &S::m_GeneratedPixelsPerUnit, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<TooltipAttribute>("The amount of pixels per unit to use for dynamically created bitmaps in the UI, such as Text.")
        .Field("m_Canvas", &S::m_Canvas, sr::kFieldPrivate)
        .Field("m_LastScaleFactor", &S::m_LastScaleFactor, sr::kFieldPrivate)
        .Field("m_LastReferencePixelsPerUnit", &S::m_LastReferencePixelsPerUnit, sr::kFieldPrivate)
        .Method<&S::Update>("Update")
        .VirtualMethod<&S::Evaluate>("Evaluate")
        .VirtualMethod<&S::EvaluateWorldCanvas>("EvaluateWorldCanvas")
        .VirtualMethod<&S::EvaluateFixedPixelSize>("EvaluateFixedPixelSize")
        .VirtualMethod<&S::EvaluateScreenSize>("EvaluateScreenSize")
        .VirtualMethod<&S::EvaluatePhysicalSize>("EvaluatePhysicalSize")
        .Method<&S::get_scaleFactor>("get_scaleFactor")
        .Method<&S::set_scaleFactor>("set_scaleFactor", {"value"})
        .Method<&S::get_referenceResolution>("get_referenceResolution")
        .Method<&S::set_referenceResolution>("set_referenceResolution", {"value"});
}
}  // namespace SedgeEngine::UI
