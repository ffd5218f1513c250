#pragma once
// "SedgeEngine.TextCoreModule.dll": SedgeEngine.TextCore.FaceInfo, the metrics of
// one font face at one point size. The two names come first, then the
// seventeen numbers in one contiguous 68-byte block (the font engine copies it
// whole).
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace SedgeEngine
{
inline constexpr char kTextCoreModuleAssembly[] = "SedgeEngine.TextCoreModule.dll";

namespace TextCore
{
struct FaceInfo
{
    System::String* m_FamilyName;
    System::String* m_StyleName;
    int32_t m_PointSize;
    float m_Scale;
    float m_LineHeight;
    float m_AscentLine;
    float m_CapLine;
    float m_MeanLine;
    float m_Baseline;
    float m_DescentLine;
    float m_SuperscriptOffset;
    float m_SuperscriptSize;
    float m_SubscriptOffset;
    float m_SubscriptSize;
    float m_UnderlineOffset;
    float m_UnderlineThickness;
    float m_StrikethroughOffset;
    float m_StrikethroughThickness;
    float m_TabWidth;

    static constexpr bool kPointerFree = false;

    void set_familyName(System::String* value) { m_FamilyName = value; }
    void set_styleName(System::String* value) { m_StyleName = value; }
    int32_t get_pointSize() const { return m_PointSize; }
    void set_pointSize(int32_t value) { m_PointSize = value; }
    float get_scale() const { return m_Scale; }
    void set_scale(float value) { m_Scale = value; }
    float get_lineHeight() const { return m_LineHeight; }
    void set_lineHeight(float value) { m_LineHeight = value; }
    float get_ascentLine() const { return m_AscentLine; }
    void set_ascentLine(float value) { m_AscentLine = value; }
    float get_capLine() const { return m_CapLine; }
    void set_capLine(float value) { m_CapLine = value; }
    void set_meanLine(float value) { m_MeanLine = value; }
    float get_baseline() const { return m_Baseline; }
    void set_baseline(float value) { m_Baseline = value; }
    float get_descentLine() const { return m_DescentLine; }
    void set_descentLine(float value) { m_DescentLine = value; }
    float get_superscriptOffset() const { return m_SuperscriptOffset; }
    void set_superscriptOffset(float value) { m_SuperscriptOffset = value; }
    float get_superscriptSize() const { return m_SuperscriptSize; }
    void set_superscriptSize(float value) { m_SuperscriptSize = value; }
    float get_subscriptOffset() const { return m_SubscriptOffset; }
    void set_subscriptOffset(float value) { m_SubscriptOffset = value; }
    float get_subscriptSize() const { return m_SubscriptSize; }
    void set_subscriptSize(float value) { m_SubscriptSize = value; }
    float get_underlineOffset() const { return m_UnderlineOffset; }
    void set_underlineOffset(float value) { m_UnderlineOffset = value; }
    float get_underlineThickness() const { return m_UnderlineThickness; }
    void set_underlineThickness(float value) { m_UnderlineThickness = value; }
    float get_strikethroughOffset() const { return m_StrikethroughOffset; }
    void set_strikethroughOffset(float value) { m_StrikethroughOffset = value; }
    void set_strikethroughThickness(float value) { m_StrikethroughThickness = value; }
    float get_tabWidth() const { return m_TabWidth; }
    void set_tabWidth(float value) { m_TabWidth = value; }
};

static_assert(offsetof(FaceInfo, m_TabWidth) - offsetof(FaceInfo, m_PointSize) == 64, "seventeen contiguous numbers");
}

void RegisterTextCoreModule(sr::Image* image);
}
