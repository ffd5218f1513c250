#pragma once
// Sizing from outside the groups: a fitter that sizes its rect to what the
// size sources on it ask for, a fitter that keeps its rect at a width-to-height
// ratio, and the scaler that sets a root canvas's scale every frame.
#include "Packages/UI/Core/CanvasScriptAPI.h"
#include "Packages/UI/Layout/LayoutCore.h"

namespace SedgeEngine::UI
{
enum class FitTarget : int32_t
{
    None = 0,
    Minimum = 1,
    Preferred = 2,
};

struct ContentSizeFitter : EventSystems::UIComponentBase, ILayoutSelfDriver
{
    FitTarget m_WidthFit = FitTarget::None;
    FitTarget m_HeightFit = FitTarget::None;
    RectTransform* m_RectCache;

    FitTarget get_widthFit() { return m_WidthFit; }
    void set_widthFit(FitTarget value)
    {
        if (StoreIfChanged(m_WidthFit, value))
            MarkDirty();
    }
    FitTarget get_heightFit() { return m_HeightFit; }
    void set_heightFit(FitTarget value)
    {
        if (StoreIfChanged(m_HeightFit, value))
            MarkDirty();
    }
    RectTransform* get_ownRect();
    void MarkDirty();
    void OnEnable() override { MarkDirty(); }
    void OnDisable() override { LayoutRebuildJob::MarkForRebuild(get_ownRect()); }
    void OnRectTransformDimensionsChange() override { MarkDirty(); }
    void ApplyWidthLayout() override { FitAxis(0); }
    void ApplyHeightLayout() override { FitAxis(1); }
    void FitAxis(int32_t axis);
};

enum class AspectRule : int32_t
{
    Off = 0,
    HeightFromWidth = 1,
    WidthFromHeight = 2,
    FitInsideParent = 3,
    CoverParent = 4,
};

struct AspectRatioFitter : EventSystems::UIComponentBase, ILayoutSelfDriver
{
    AspectRule m_Rule = AspectRule::Off;
    float m_Ratio = 1;
    RectTransform* m_RectCache;

    AspectRule get_rule() { return m_Rule; }
    void set_rule(AspectRule value)
    {
        if (StoreIfChanged(m_Rule, value))
            ApplyAspect();
    }
    float get_ratio() { return m_Ratio; }
    void set_ratio(float value)
    {
        if (StoreIfChanged(m_Ratio, value))
            ApplyAspect();
    }
    RectTransform* get_ownRect();
    void OnEnable() override { ApplyAspect(); }
    void OnDisable() override { LayoutRebuildJob::MarkForRebuild(get_ownRect()); }
    void OnRectTransformDimensionsChange() override { ApplyAspect(); }
    // The work is done outside the layout passes.
    void ApplyWidthLayout() override {}
    void ApplyHeightLayout() override {}
    void ApplyAspect();
    Vector2 ParentSize();
    float SizeDeltaFor(float size, int32_t axis);
};

enum class CanvasScaleRule : int32_t
{
    FixedPixelSize = 0,
    FollowScreenSize = 1,
    FixedPhysicalSize = 2,
};

enum class ScreenMatchMode : int32_t
{
    BlendWidthHeight = 0,
    UseSmallerRatio = 1,
    UseLargerRatio = 2,
};

enum class PhysicalUnit : int32_t
{
    Centimetre = 0,
    Millimetre = 1,
    Inch = 2,
    Point = 3,
    Pica = 4,
};

struct CanvasScaler : EventSystems::UIComponentBase
{
    CanvasScaleRule m_ScaleRule = CanvasScaleRule::FixedPixelSize;
    float m_ReferencePixelsPerUnit = 100;
    float m_ScaleFactor = 1;
    Vector2 m_ReferenceResolution {800, 600};
    ScreenMatchMode m_ScreenMatchMode = ScreenMatchMode::BlendWidthHeight;
    float m_WidthHeightBlend = 0;
    PhysicalUnit m_PhysicalUnit = PhysicalUnit::Point;
    float m_AssumedDpi = 96;
    float m_SpriteDpi = 96;
    float m_GeneratedPixelsPerUnit = 1;

    Canvas* m_Canvas;
    float m_LastScaleFactor = 1;
    float m_LastReferencePixelsPerUnit = 100;

    CanvasScaleRule get_scaleRule() { return m_ScaleRule; }
    void set_scaleRule(CanvasScaleRule value) { m_ScaleRule = value; }
    float get_referencePixelsPerUnit() { return m_ReferencePixelsPerUnit; }
    void set_referencePixelsPerUnit(float value) { m_ReferencePixelsPerUnit = value; }
    float get_scaleFactor() { return m_ScaleFactor; }
    void set_scaleFactor(float value) { m_ScaleFactor = std::max(0.01f, value); }
    Vector2 get_referenceResolution() { return m_ReferenceResolution; }
    void set_referenceResolution(Vector2 value);
    ScreenMatchMode get_screenMatchMode() { return m_ScreenMatchMode; }
    void set_screenMatchMode(ScreenMatchMode value) { m_ScreenMatchMode = value; }
    float get_widthHeightBlend() { return m_WidthHeightBlend; }
    void set_widthHeightBlend(float value) { m_WidthHeightBlend = value; }
    PhysicalUnit get_physicalUnit() { return m_PhysicalUnit; }
    void set_physicalUnit(PhysicalUnit value) { m_PhysicalUnit = value; }
    float get_assumedDpi() { return m_AssumedDpi; }
    void set_assumedDpi(float value) { m_AssumedDpi = value; }
    float get_spriteDpi() { return m_SpriteDpi; }
    void set_spriteDpi(float value) { m_SpriteDpi = std::max(1.0f, value); }
    float get_generatedPixelsPerUnit() { return m_GeneratedPixelsPerUnit; }
    void set_generatedPixelsPerUnit(float value) { m_GeneratedPixelsPerUnit = value; }

    void OnEnable() override;
    void OnDisable() override;
    void Update() { Evaluate(); }

    virtual void Evaluate();
    virtual void EvaluateWorldCanvas();
    virtual void EvaluateFixedPixelSize();
    virtual void EvaluateScreenSize();
    virtual void EvaluatePhysicalSize();
    void ApplyScaleFactor(float factor);
    void ApplyReferencePixelsPerUnit(float value);
    static float UnitsPerInch(PhysicalUnit unit);
};

void RegisterFitters(sr::Image* image);
}  // namespace SedgeEngine::UI
