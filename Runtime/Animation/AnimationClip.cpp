#include "Runtime/Animation/AnimationClip.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(AnimationClip, kClassAnimationClip)
IMPLEMENT_OBJECT_SERIALIZE(AnimationClip)

AnimationClip::AnimationClip(MemLabelId label, ObjectCreationMode mode)
    : NamedObject(label, mode)
    , m_EulerCurves(kMemAnimation)
    , m_PositionCurves(kMemAnimation)
    , m_ScaleCurves(kMemAnimation)
    , m_FloatCurves(kMemAnimation)
    , m_Events(kMemAnimation)
{
}

void AnimationClip::SetEvents(const dynamic_array<AnimationEvent>& events)
{
    m_Events = events;
    SortEvents();
}

void AnimationClip::SortEvents()
{
    // Stored data may be in any order or hold times that are not numbers.
    for (AnimationEvent& e : m_Events)
        if (!std::isfinite(e.time))
            e.time = 0.0f;
    std::stable_sort(m_Events.begin(), m_Events.end(), [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
}

namespace
{
template<class Curves>
void Widen(const Curves& curves, float& length)
{
    for (const auto& c : curves)
    {
        float first = 0.0f, last = 0.0f;
        c.curve.GetRange(first, last);
        if (std::isfinite(last))
            length = std::max(length, last);
    }
}
}

float AnimationClip::GetLength() const
{
    float length = 0.0f;
    Widen(m_EulerCurves, length);
    Widen(m_PositionCurves, length);
    Widen(m_ScaleCurves, length);
    Widen(m_FloatCurves, length);
    if (!m_Events.empty())
        length = std::max(length, m_Events.back().time);
    return length;
}
