#pragma once
// Small shared records: the parameterless callback list of the event hub, a
// colour setter that stores only real changes, a two-dimensional bounds
// record and its text form, and the event hub's progress arguments.
#include <string>

#include "Packages/UI/RichText/HandlerList.h"
#include "Packages/UI/Utility/PropertySetters.h"
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/Vector.h"

namespace RichText
{
// add, remove and invoke of parameterless callbacks in insertion order.
struct Weft_ActionList : Weft_HandlerList<>
{
    void invoke() { call(); }
};

// False when all four channels are exactly equal; a NaN channel never is.
inline bool setColorIfChanged(SedgeEngine::Color& stored, SedgeEngine::Color value)
{
    return SedgeEngine::UI::PropertySetters::ChangeColor(stored, value);
}

struct Weft_Bounds2D
{
    SedgeEngine::Vector2 lowerLeft;
    SedgeEngine::Vector2 upperRight;

    static constexpr bool kPointerFree = true;

    Weft_Bounds2D() = default;
    Weft_Bounds2D(SedgeEngine::Vector2 lowerLeftCorner, SedgeEngine::Vector2 upperRightCorner)
        : lowerLeft(lowerLeftCorner), upperRight(upperRightCorner)
    {
    }
    // "Min (x, y)  Max (x, y)" with two decimals.
    std::string toString() const;
};

struct Weft_ProgressEventArgs : System::Object
{
    int32_t eventKind;
    float progress;
    sr::Array<SedgeEngine::Color>* colors;

    Weft_ProgressEventArgs() = default;
    Weft_ProgressEventArgs(int32_t kind, float value) : eventKind(kind), progress(value), colors(nullptr) {}
    Weft_ProgressEventArgs(int32_t kind, sr::Array<SedgeEngine::Color>* values) : eventKind(kind), progress(0), colors(values) {}
};

void RegisterSmallRecords(sr::Image* image);
}  // namespace RichText
