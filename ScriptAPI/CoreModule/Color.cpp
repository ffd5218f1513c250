/*
 * Holds the colour operations that are more than one-line arithmetic: conversion to linear space,
 * interpolation, narrowing to bytes and text output. Narrowing runs each channel through one
 * file-local helper, so the four bytes follow the same rule. RegisterColors then describes both
 * value types to the script runtime, including the operators defined inline in the header.
 */
#include "ScriptAPI/CoreModule/Color.h"

#include "Platform/ScriptRuntime/System/Text.h"

namespace SedgeEngine
{
namespace
{
// Turns a float channel into a byte. The clamp must come before the cast, since converting a float
// outside the byte range is undefined in C++. So 1.7 gives 255 and -0.2 gives 0, while 0.5 becomes
// 127.5 and is cut to 127.
uint8_t ToByte(float channel)
{
    return static_cast<uint8_t>(Mathf::Clamp01(channel) * 255.0f);
}
}

Color Color::get_linear() const
{
    // Alpha is copied unchanged; the gamma curve is applied to the three colour channels alone.
    return Color{Mathf::GammaToLinearSpace(r), Mathf::GammaToLinearSpace(g), Mathf::GammaToLinearSpace(b), a};
}

Color Color::Lerp(Color a, Color b, float t)
{
    // Keeps the result between a and b: t = 2 gives b, and t = -1 gives a. Within the range, 0.2
    // to 0.6 at t = 0.25 gives 0.2 + 0.4 * 0.25 = 0.3.
    t = Mathf::Clamp01(t);
    return Color{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

System::String* Color::ToString() const
{
    // F3 prints three decimals, so nearby colours can give the same text.
    return FormatFloats("RGBA({0:F3}, {1:F3}, {2:F3}, {3:F3})", {r, g, b, a});
}

Color32 Color32::op_Implicit(Color c)
{
    return Color32{ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)};
}

System::String* Color32::ToString() const
{
    return sr::Format("RGBA({0}, {1}, {2}, {3})", r, g, b, a);
}

void RegisterColors(sr::Image* image)
{
    using C = Color;
    // The parameter names given here are separate from the C++ ones: the float-first
    // multiplication is listed as b, a although the header calls its parameters d and a. The casts
    // pick one overload each.
    sr::DefineValueType<C>(image, "SedgeEngine", "Color")
        .Field("r", &C::r)
        .Field("g", &C::g)
        .Field("b", &C::b)
        .Field("a", &C::a)
        .Method<&C::get_red>("get_red")
        .Method<&C::get_green>("get_green")
        .Method<&C::get_blue>("get_blue")
        .Method<&C::get_white>("get_white")
        .Method<&C::get_black>("get_black")
        .Method<&C::get_yellow>("get_yellow")
        .Method<&C::get_magenta>("get_magenta")
        .Method<&C::get_gray>("get_gray")
        .Method<&C::get_grey>("get_grey")
        .Method<&C::get_clear>("get_clear")
        .Method<&C::get_linear>("get_linear")
        .Method<&C::get_maxColorComponent>("get_maxColorComponent")
        .Method<&C::Lerp>("Lerp", {"a", "b", "t"})
        .Method<static_cast<C (*)(C, C)>(&C::op_Multiply)>("op_Multiply", {"a", "b"})
        .Method<static_cast<C (*)(C, float)>(&C::op_Multiply)>("op_Multiply", {"a", "b"})
        .Method<static_cast<C (*)(float, C)>(&C::op_Multiply)>("op_Multiply", {"b", "a"})
        .Method<&C::op_Equality>("op_Equality", {"lhs", "rhs"})
        .Method<&C::op_Inequality>("op_Inequality", {"lhs", "rhs"})
        .Method<static_cast<Vector4 (*)(C)>(&C::op_Implicit)>("op_Implicit", {"c"})
        .Method<static_cast<C (*)(Vector4)>(&C::op_Implicit)>("op_Implicit", {"v"})
        .Method<static_cast<bool (C::*)(System::Object*) const>(&C::Equals)>("Equals", {"other"})
        .Method<static_cast<bool (C::*)(C) const>(&C::Equals)>("Equals", {"other"})
        .Method<&C::GetHashCode>("GetHashCode")
        .Method<&C::ToString>("ToString");
    // The two op_Implicit entries differ in direction, and their casts tell them apart by
    // parameter and return type.
    sr::DefineValueType<Color32>(image, "SedgeEngine", "Color32")
        .Field("r", &Color32::r)
        .Field("g", &Color32::g)
        .Field("b", &Color32::b)
        .Field("a", &Color32::a)
        .Method<static_cast<Color32 (*)(Color)>(&Color32::op_Implicit)>("op_Implicit", {"c"})
        .Method<static_cast<Color (*)(Color32)>(&Color32::op_Implicit)>("op_Implicit", {"c"})
        .Method<&Color32::ToString>("ToString");
}
}
