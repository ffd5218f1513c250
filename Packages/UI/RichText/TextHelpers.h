#pragma once
// Small stateless helpers of the package: the name hashes of assets and
// materials, hex digits of markup colours, table case mapping, exact and
// tolerant comparisons, unit arrays to strings, and the nesting counters of
// the font-style tags; and the hit tests of laid-out texts.
#include <cstdint>
#include <string_view>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/Quaternion.h"
#include "ScriptAPI/CoreModule/Vector.h"

namespace SedgeEngine
{
struct Camera;
struct RectTransform;
struct Transform;
}  // namespace SedgeEngine

namespace RichText
{
struct Weft_Text;

// The side of the character the caret goes to.
enum class Weft_CaretSide : int32_t
{
    Left = 1,
    Right = 2,
};
struct Weft_TextQueries
{
    // Shared with the character utilities: one pair of case tables.
    static const char16_t* lowerCaseTable();
    static const char16_t* upperCaseTable();
    static int32_t tableLength();

    static int32_t simpleHash(std::u16string_view s);
    static int32_t simpleHash(const System::String* s);
    static uint32_t simpleHashLowercase(std::u16string_view s);
    static uint32_t simpleHashLowercase(const System::String* s);
    static char16_t lowerViaTable(char16_t c);
    static char16_t upperViaTable(char16_t c);
    static int32_t hexDigitValue(char16_t c);
    static int32_t hexStringValue(std::u16string_view s);
    static int32_t hexStringValue(const System::String* s);

    // Which character, word, line or link of a laid-out text lies under a screen point, or
    // nearest to it, and where the caret goes for it. They read the text info of the last
    // layout and never lay the text out; a camera of null is an overlay canvas's.
    using Vector3 = SedgeEngine::Vector3;
    using Camera = SedgeEngine::Camera;
    static bool pointInRectangleOf(SedgeEngine::RectTransform* rectTransform, Vector3 position, Camera* camera);
    static int32_t characterAt(Weft_Text* text, Vector3 position, Camera* camera, bool visibleOnly);
    static int32_t nearestCharacter(Weft_Text* text, Vector3 position, Camera* camera, bool visibleOnly);
    static int32_t nearestCharacterOnLine(Weft_Text* text, Vector3 position, int32_t line, Camera* camera, bool visibleOnly);
    static int32_t caretIndexAt(Weft_Text* text, Vector3 position, Camera* camera);
    static int32_t caretIndexAt(Weft_Text* text, Vector3 position, Camera* camera, Weft_CaretSide& cursor);
    static int32_t wordAt(Weft_Text* text, Vector3 position, Camera* camera);
    static int32_t nearestWord(Weft_Text* text, Vector3 position, Camera* camera);
    static int32_t lineAt(Weft_Text* text, Vector3 position, Camera* camera);
    static int32_t nearestLine(Weft_Text* text, Vector3 position, Camera* camera);
    static int32_t linkAt(Weft_Text* text, Vector3 position, Camera* camera);
    static int32_t nearestLink(Weft_Text* text, Vector3 position, Camera* camera);
    static bool projectScreenPoint(SedgeEngine::Transform* transform, Vector3 screenPoint, Camera* camera, Vector3& worldPoint);
    static bool pointInQuad(Vector3 m, Vector3 a, Vector3 b, Vector3 c, Vector3 d);
    // Squared: the callers only compare distances.
    static float squaredDistanceToSegment(Vector3 a, Vector3 b, Vector3 point);
    static bool segmentPlaneIntersection(Vector3 segmentStart, Vector3 segmentEnd, Vector3 point, Vector3 normal, Vector3& intersection);
};

struct Weft_Extensions
{
    static System::String* unitsToString(const sr::Array<char16_t>* units);
    static System::String* codesToString(const sr::Array<int32_t>* codes);
    static System::String* codesToString(const sr::Array<int32_t>* codes, int32_t start, int32_t length);

    static bool sameColor(SedgeEngine::Color32 a, SedgeEngine::Color32 b);
    static bool sameRgb(SedgeEngine::Color32 a, SedgeEngine::Color32 b);
    static bool sameColor(SedgeEngine::Color a, SedgeEngine::Color b);
    static bool sameRgb(SedgeEngine::Color a, SedgeEngine::Color b);
    static SedgeEngine::Color32 multiplyColors(SedgeEngine::Color32 a, SedgeEngine::Color32 b);
    static SedgeEngine::Color32 tintColor(SedgeEngine::Color32 a, SedgeEngine::Color32 b) { return multiplyColors(a, b); }
    static SedgeEngine::Color32 tintColor(SedgeEngine::Color32 c, float factor);
    static bool sameVector(SedgeEngine::Vector3 a, SedgeEngine::Vector3 b, int32_t accuracy);
    static bool sameRotation(SedgeEngine::Quaternion a, SedgeEngine::Quaternion b, int32_t accuracy);
};

// Font-style flags of the style tags.
enum Weft_FontStyle : int32_t
{
    kStyleNormal = 0,
    kStyleBold = 1,
    kStyleItalic = 2,
    kStyleUnderline = 4,
    kStyleLowerCase = 8,
    kStyleUpperCase = 16,
    kStyleSmallCaps = 32,
    kStyleStrikethrough = 64,
    kStyleSuperscript = 128,
    kStyleSubscript = 256,
    kStyleHighlight = 512,
};

// How deeply each style tag is open; closing never goes below zero.
struct Weft_StyleCounters
{
    uint8_t bold;
    uint8_t italic;
    uint8_t underline;
    uint8_t strikethrough;
    uint8_t highlight;
    uint8_t superscript;
    uint8_t subscript;
    uint8_t uppercase;
    uint8_t lowercase;
    uint8_t smallcaps;

    static constexpr bool kPointerFree = true;

    void clear() { *this = Weft_StyleCounters{}; }
    uint8_t push(int32_t style);
    uint8_t pop(int32_t style);

private:
    uint8_t* counterOf(int32_t style);
};
}  // namespace RichText
