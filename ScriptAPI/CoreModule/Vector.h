/*
 * Gives the program its 2-, 3- and 4-component float vectors, with the member names that script
 * code uses (get_x, op_Equality) beside ordinary C++ operators. Most operations take their
 * arguments by value and return a new vector; members such as Set, set_Item and operator[] work on
 * the vector in place. The named constants are declared inside the structs and defined further
 * down, once the types are complete. Comparison has two paths: the C++ == and != go through
 * op_Equality, while boxed values go through BoxedEquals to the typed Equals.
 */
#pragma once
// SedgeEngine.Vector2, Vector3 and Vector4: plain value types computed in script
// code (only Vector3.Slerp crosses into the engine). The operators == and != are
// approximate (squared distance below 9.9999994e-11); Equals and the hash are
// exact, so keyed containers tell apart vectors that == calls equal.
#include "ScriptAPI/CoreModule/Mathf.h"

namespace SedgeEngine
{
// The single-precision square of the single-precision 1e-5.
inline constexpr float kVectorEqualityThreshold = 9.9999994e-11f;
inline constexpr float kNormalizeCutoff = 1e-5f;

// Declared ahead because Vector2's op_Implicit overloads name Vector3. An incomplete type is
// enough for a declaration, but a body that builds or reads a Vector3 has to come after that
// struct.
struct Vector3;

struct Vector2
{
    float x;
    float y;

    // Declared const here and defined constexpr below the structs: a class is still incomplete
    // inside its own body, so it cannot hold an initialised constexpr member of its own type.
    static const Vector2 zeroVector, oneVector, upVector, downVector, leftVector, rightVector, positiveInfinityVector,
        negativeInfinityVector;
    // Holds because the struct contains nothing but floats. Adding a field that refers to a script
    // object would make this flag untrue.
    static constexpr bool kPointerFree = true;

    float get_Item(int32_t index) const;
    void set_Item(int32_t index, float value);
    // Returns a reference into the vector, so v[0] = 2 changes v itself. The reference is valid
    // only as long as that vector lives.
    float& operator[](int32_t index);

    static Vector2 Scale(Vector2 a, Vector2 b) { return Vector2{a.x * b.x, a.y * b.y}; }
    // Changes this vector, whereas get_normalized is const and returns its result as a new value.
    void Normalize();
    Vector2 get_normalized() const;
    // Square root of the sum of squares: (3, 4) gives 5. The squares are formed first, so in
    // single precision a component of 1e20 already overflows to infinity although the true length
    // would fit.
    float get_magnitude() const { return Mathf::Sqrt(x * x + y * y); }
    // Saves the square root. Compare it with a squared limit: (3, 4) gives 25, which is tested
    // against 5 * 5.
    float get_sqrMagnitude() const { return x * x + y * y; }
    static float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }

    static Vector2 get_zero() { return zeroVector; }
    static Vector2 get_one() { return oneVector; }
    static Vector2 get_up() { return upVector; }
    static Vector2 get_right() { return rightVector; }

    // Uses the float ==, so 0 and -0 match, and a vector with a NaN component does not equal even
    // itself.
    bool Equals(Vector2 other) const { return x == other.x && y == other.y; }
    bool Equals(System::Object* other) const;
    int32_t GetHashCode() const { return CombineHashes(SingleHash(x), SingleHash(y)); }
    System::String* ToString() const;

    static bool op_Equality(Vector2 a, Vector2 b);
    static bool op_Inequality(Vector2 a, Vector2 b) { return !op_Equality(a, b); }
    // The two conversions differ by parameter type, since C++ cannot overload on the return type
    // alone.
    static Vector2 op_Implicit(Vector3 v);
    static Vector3 op_Implicit(Vector2 v);
};

struct Vector3
{
    float x;
    float y;
    float z;

    static const Vector3 zeroVector, oneVector, upVector, downVector, leftVector, rightVector, forwardVector, backVector,
        positiveInfinityVector, negativeInfinityVector;
    static constexpr bool kPointerFree = true;

    void Set(float newX, float newY, float newZ)
    {
        x = newX;
        y = newY;
        z = newZ;
    }
    float get_Item(int32_t index) const;
    void set_Item(int32_t index, float value);
    float& operator[](int32_t index);

    static Vector3 Slerp(Vector3 a, Vector3 b, float t);
    // Form of Slerp with an injected result: the vectors go by reference and the answer comes back
    // through ret instead of as a returned struct.
    static void Slerp_Injected(Vector3& a, Vector3& b, float t, sr::Out<Vector3> ret);
    static Vector3 Lerp(Vector3 a, Vector3 b, float t);
    static Vector3 MoveTowards(Vector3 current, Vector3 target, float maxDistanceDelta);
    // currentVelocity is taken by reference, so the state carried from one call to the next
    // belongs to the caller. Keep one variable for each value being smoothed.
    static Vector3 SmoothDamp(Vector3 current, Vector3 target, Vector3& currentVelocity, float smoothTime);
    static Vector3 SmoothDamp(Vector3 current, Vector3 target, Vector3& currentVelocity, float smoothTime, float maxSpeed,
        float deltaTime);
    static Vector3 Normalize(Vector3 value);
    // Normalize takes its argument by value, so passing *this leaves this vector unchanged.
    Vector3 get_normalized() const { return Normalize(*this); }
    static float Magnitude(Vector3 v) { return Mathf::Sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
    float get_magnitude() const { return Magnitude(*this); }
    float get_sqrMagnitude() const { return x * x + y * y + z * z; }
    // Sum of the component products: (1, 2, 3) and (4, 5, 6) give 4 + 10 + 18 = 32. Perpendicular
    // vectors give 0 and opposed ones a negative result.
    static float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    static Vector3 Project(Vector3 vector, Vector3 onNormal);
    static float Angle(Vector3 from, Vector3 to);
    static float Distance(Vector3 a, Vector3 b);
    static Vector3 Min(Vector3 a, Vector3 b);
    static Vector3 Max(Vector3 a, Vector3 b);

    static Vector3 get_zero() { return zeroVector; }
    static Vector3 get_one() { return oneVector; }
    static Vector3 get_forward() { return forwardVector; }
    static Vector3 get_back() { return backVector; }
    static Vector3 get_up() { return upVector; }
    static Vector3 get_down() { return downVector; }
    static Vector3 get_left() { return leftVector; }
    static Vector3 get_right() { return rightVector; }

    bool Equals(Vector3 other) const { return x == other.x && y == other.y && z == other.z; }
    bool Equals(System::Object* other) const;
    int32_t GetHashCode() const { return CombineHashes(SingleHash(x), SingleHash(y), SingleHash(z)); }
    System::String* ToString() const;

    static bool op_Equality(Vector3 a, Vector3 b);
    static bool op_Inequality(Vector3 a, Vector3 b) { return !op_Equality(a, b); }
};

struct Vector4
{
    float x;
    float y;
    float z;
    float w;

    static const Vector4 zeroVector, oneVector, positiveInfinityVector, negativeInfinityVector;
    static constexpr bool kPointerFree = true;

    float get_Item(int32_t index) const;
    void set_Item(int32_t index, float value);
    float& operator[](int32_t index);

    static float Dot(Vector4 a, Vector4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
    float get_sqrMagnitude() const { return x * x + y * y + z * z + w * w; }
    static Vector4 get_zero() { return zeroVector; }
    static Vector4 get_one() { return oneVector; }

    bool Equals(Vector4 other) const { return x == other.x && y == other.y && z == other.z && w == other.w; }
    bool Equals(System::Object* other) const;
    int32_t GetHashCode() const { return CombineHashes(SingleHash(x), SingleHash(y), SingleHash(z), SingleHash(w)); }
    System::String* ToString() const;

    static bool op_Equality(Vector4 a, Vector4 b);
    static bool op_Inequality(Vector4 a, Vector4 b) { return !op_Equality(a, b); }
    // w is filled with 0, not 1. Code that needs a homogeneous point has to set w itself.
    static Vector4 op_Implicit(Vector3 v) { return Vector4{v.x, v.y, v.z, 0.0f}; }
    // Drops w without dividing by it: (2, 4, 6, 2) becomes (2, 4, 6), not (1, 2, 3).
    static Vector3 op_Implicit(Vector4 v) { return Vector3{v.x, v.y, v.z}; }
    static Vector4 op_Implicit(Vector2 v) { return Vector4{v.x, v.y, 0.0f, 0.0f}; }
};

// inline allows these definitions to sit in a header included by many sources, and constexpr fixes
// the values at compile time, so static initialisers elsewhere can read them whatever order they
// run in.
inline constexpr Vector2 Vector2::zeroVector{0.0f, 0.0f};
inline constexpr Vector2 Vector2::oneVector{1.0f, 1.0f};
inline constexpr Vector2 Vector2::upVector{0.0f, 1.0f};
inline constexpr Vector2 Vector2::downVector{0.0f, -1.0f};
inline constexpr Vector2 Vector2::leftVector{-1.0f, 0.0f};
inline constexpr Vector2 Vector2::rightVector{1.0f, 0.0f};
inline constexpr Vector2 Vector2::positiveInfinityVector{Mathf::Infinity, Mathf::Infinity};
inline constexpr Vector2 Vector2::negativeInfinityVector{Mathf::NegativeInfinity, Mathf::NegativeInfinity};
inline constexpr Vector3 Vector3::zeroVector{0.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::oneVector{1.0f, 1.0f, 1.0f};
inline constexpr Vector3 Vector3::upVector{0.0f, 1.0f, 0.0f};
inline constexpr Vector3 Vector3::downVector{0.0f, -1.0f, 0.0f};
inline constexpr Vector3 Vector3::leftVector{-1.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::rightVector{1.0f, 0.0f, 0.0f};
// Forward is +z and back is -z, with up on +y and right on +x.
inline constexpr Vector3 Vector3::forwardVector{0.0f, 0.0f, 1.0f};
inline constexpr Vector3 Vector3::backVector{0.0f, 0.0f, -1.0f};
inline constexpr Vector3 Vector3::positiveInfinityVector{Mathf::Infinity, Mathf::Infinity, Mathf::Infinity};
inline constexpr Vector3 Vector3::negativeInfinityVector{Mathf::NegativeInfinity, Mathf::NegativeInfinity, Mathf::NegativeInfinity};
inline constexpr Vector4 Vector4::zeroVector{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Vector4 Vector4::oneVector{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Vector4 Vector4::positiveInfinityVector{Mathf::Infinity, Mathf::Infinity, Mathf::Infinity, Mathf::Infinity};
inline constexpr Vector4 Vector4::negativeInfinityVector{Mathf::NegativeInfinity, Mathf::NegativeInfinity, Mathf::NegativeInfinity,
    Mathf::NegativeInfinity};

// Component-wise arithmetic, as the script operators define it.
inline Vector2 operator+(Vector2 a, Vector2 b) { return Vector2{a.x + b.x, a.y + b.y}; }
inline Vector2 operator-(Vector2 a, Vector2 b) { return Vector2{a.x - b.x, a.y - b.y}; }
// Multiplies component by component, as Vector2::Scale does; it is not a dot product. (2, 3) * (4,
// 5) gives (8, 15).
inline Vector2 operator*(Vector2 a, Vector2 b) { return Vector2{a.x * b.x, a.y * b.y}; }
inline Vector2 operator/(Vector2 a, Vector2 b) { return Vector2{a.x / b.x, a.y / b.y}; }
inline Vector2 operator-(Vector2 a) { return Vector2{-a.x, -a.y}; }
inline Vector2 operator*(Vector2 a, float d) { return Vector2{a.x * d, a.y * d}; }
inline Vector2 operator*(float d, Vector2 a) { return Vector2{a.x * d, a.y * d}; }
// There is no check for zero. Under IEEE rules (1, 0) / 0 gives infinity for x and NaN for y.
inline Vector2 operator/(Vector2 a, float d) { return Vector2{a.x / d, a.y / d}; }
// Forwards to op_Equality, so C++ code and script code share one definition of ==. Call Equals
// where an exact match is needed.
inline bool operator==(Vector2 a, Vector2 b) { return Vector2::op_Equality(a, b); }
inline bool operator!=(Vector2 a, Vector2 b) { return !Vector2::op_Equality(a, b); }

inline Vector3 operator+(Vector3 a, Vector3 b) { return Vector3{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector3 operator-(Vector3 a, Vector3 b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector3 operator-(Vector3 a) { return Vector3{-a.x, -a.y, -a.z}; }
inline Vector3 operator*(Vector3 a, float d) { return Vector3{a.x * d, a.y * d, a.z * d}; }
inline Vector3 operator*(float d, Vector3 a) { return Vector3{a.x * d, a.y * d, a.z * d}; }
inline Vector3 operator/(Vector3 a, float d) { return Vector3{a.x / d, a.y / d, a.z / d}; }
inline bool operator==(Vector3 a, Vector3 b) { return Vector3::op_Equality(a, b); }
inline bool operator!=(Vector3 a, Vector3 b) { return !Vector3::op_Equality(a, b); }

inline Vector4 operator*(Vector4 a, float d) { return Vector4{a.x * d, a.y * d, a.z * d, a.w * d}; }
inline Vector4 operator*(float d, Vector4 a) { return a * d; }
inline Vector4 operator/(Vector4 a, float d) { return Vector4{a.x / d, a.y / d, a.z / d, a.w / d}; }
inline Vector4 operator+(Vector4 a, Vector4 b) { return Vector4{a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
inline Vector4 operator-(Vector4 a, Vector4 b) { return Vector4{a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
inline bool operator==(Vector4 a, Vector4 b) { return Vector4::op_Equality(a, b); }
inline bool operator!=(Vector4 a, Vector4 b) { return !Vector4::op_Equality(a, b); }

// The script conversions between the three.
inline Vector3 ToVector3(Vector2 v) { return Vector3{v.x, v.y, 0.0f}; }
// Drops z: (1, 2, 3) becomes (1, 2), and converting back yields (1, 2, 0).
inline Vector2 ToVector2(Vector3 v) { return Vector2{v.x, v.y}; }
inline Vector4 ToVector4(Vector3 v) { return Vector4{v.x, v.y, v.z, 0.0f}; }
inline Vector3 ToVector3(Vector4 v) { return Vector3{v.x, v.y, v.z}; }

// InvariantText formatting of a value type's components; `format` uses {0}..{3}.
System::String* FormatFloats(const char* format, std::initializer_list<float> values);
// True when `other` is a boxed T whose bytes compare equal with T::Equals.
template<class T>
bool BoxedEquals(const T& self, System::Object* other)
{
    // The order matters: null is ruled out before GetClass is called, and the class is matched
    // before the cast below reads the box. The match is on the exact class, so a boxed Vector3 (1,
    // 2, 0) does not equal a Vector2 (1, 2).
    if (other == nullptr || other->GetClass() != sr::ClassOf<T>())
        return false;
    // The argument is a T and not an Object pointer, so this picks the typed Equals and cannot
    // loop back through the boxed overload.
    return self.Equals(*static_cast<const T*>(sr::UnboxAddress(other)));
}

void RegisterVectors(sr::Image* image);
}
