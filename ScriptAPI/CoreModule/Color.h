/*
 * Defines both colour types as plain aggregates, with most arithmetic inline. Color borrows
 * equality, hashing and its four-component form from Vector4 by converting through op_Implicit, so
 * changes to that mapping reach all of them. The free operators at namespace level forward to the
 * static op_ functions, which are also what scripts bind to.
 */
#pragma once
// SedgeEngine.Color (four float channels, never clamped when stored) and
// SedgeEngine.Color32 (four bytes). Only the gamma-to-linear conversion crosses
// into the engine.
#include "ScriptAPI/CoreModule/Vector.h"

namespace SedgeEngine
{
// Brace initialisation throughout these files relies on the field order r, g, b, a, so the fields
// must not be reordered.
struct Color
{
    float r;
    float g;
    float b;
    float a;

    // Holds because the fields are all floats; a field that refers to a script object would make
    // it false.
    static constexpr bool kPointerFree = true;

    static Color RGB(float r, float g, float b) { return Color{r, g, b, 1.0f}; }
    static Color get_red() { return Color{1, 0, 0, 1}; }
    static Color get_green() { return Color{0, 1, 0, 1}; }
    static Color get_blue() { return Color{0, 0, 1, 1}; }
    static Color get_white() { return Color{1, 1, 1, 1}; }
    static Color get_black() { return Color{0, 0, 0, 1}; }
    // Not pure (1, 1, 0): green is about 0.92 and blue slightly above zero, so it does not match
    // RGB(1, 1, 0).
    static Color get_yellow() { return Color{1.0f, 0.921568632f, 0.0156862754f, 1.0f}; }
    static Color get_magenta() { return Color{1, 0, 1, 1}; }
    static Color get_gray() { return Color{0.5f, 0.5f, 0.5f, 1}; }
    static Color get_grey() { return Color{0.5f, 0.5f, 0.5f, 1}; }
    // Black with zero alpha, which differs from get_black only in that channel.
    static Color get_clear() { return Color{0, 0, 0, 0}; }

    Color get_linear() const;
    // Alpha is left out: (0.2, 0.9, 0.4, 1) gives 0.9.
    float get_maxColorComponent() const { return Mathf::Max(Mathf::Max(r, g), b); }
    static Color Lerp(Color a, Color b, float t);
    static Color op_Multiply(Color a, Color b) { return Color{a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }
    // Scales alpha along with the colour, so white times 0.5 is half grey with alpha 0.5.
    static Color op_Multiply(Color a, float d) { return Color{a.r * d, a.g * d, a.b * d, a.a * d}; }
    static Color op_Multiply(float d, Color a) { return op_Multiply(a, d); }
    // Goes by Vector4's equality operator, whereas Equals below compares channel by channel with
    // SingleEquals; a change to one does not affect the other.
    static bool op_Equality(Color lhs, Color rhs) { return Vector4::op_Equality(op_Implicit(lhs), op_Implicit(rhs)); }
    static bool op_Inequality(Color lhs, Color rhs) { return !op_Equality(lhs, rhs); }
    static Vector4 op_Implicit(Color c) { return Vector4{c.r, c.g, c.b, c.a}; }
    static Color op_Implicit(Vector4 v) { return Color{v.x, v.y, v.z, v.w}; }

    bool Equals(Color other) const
    {
        return SingleEquals(r, other.r) && SingleEquals(g, other.g) && SingleEquals(b, other.b) && SingleEquals(a, other.a);
    }
    bool Equals(System::Object* other) const { return BoxedEquals(*this, other); }
    // Hashes the Vector4 form, so a colour and the vector with the same components get the same
    // hash.
    int32_t GetHashCode() const { return op_Implicit(*this).GetHashCode(); }
    System::String* ToString() const;
};

inline Color operator*(Color a, Color b) { return Color::op_Multiply(a, b); }
inline Color operator*(Color a, float d) { return Color::op_Multiply(a, d); }
// Passes the operands in swapped order, since the colour comes first in the overload it uses.
inline Color operator*(float d, Color a) { return Color::op_Multiply(a, d); }
inline bool operator==(Color a, Color b) { return Color::op_Equality(a, b); }
inline bool operator!=(Color a, Color b) { return !Color::op_Equality(a, b); }

struct Color32
{
    uint8_t r;
    uint8_t g;
    uint8_t b;
    uint8_t a;

    static constexpr bool kPointerFree = true;

    // Each channel clamped to [0, 1], times 255, truncated (no rounding).
    static Color32 op_Implicit(Color c);
    // Dividing by 255.0f keeps the arithmetic in floats; 255 gives 1 and 51 gives 0.2. Integer
    // division would turn every value below 255 into 0.
    static Color op_Implicit(Color32 c) { return Color{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; }
    bool Equals(Color32 other) const { return r == other.r && g == other.g && b == other.b && a == other.a; }
    System::String* ToString() const;
};

void RegisterColors(sr::Image* image);
}
