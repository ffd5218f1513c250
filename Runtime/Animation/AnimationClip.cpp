/*
 * Keeps a clip's curves and events together with the data derived from them: the muscle clip with
 * its bindings and streamed segments, and a cached time range. The muscle clip comes from a
 * builder function installed for the whole process. After a curve edit, NotifyCurvesChanged drops
 * the derived data first and then tells the legacy states and the clip's users. Events are sorted
 * when they are set, and the event scan relies on that order to stop early. Queries such as
 * looping or average speed read the muscle clip and answer false or zero until one exists.
 */
#include "Runtime/Animation/AnimationClip.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Modules/Animation/gaitora/ClipData.h"
#include "Modules/Animation/gaitora/ClipMuscleConstant.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(AnimationClip, kClassAnimationClip)
IMPLEMENT_OBJECT_SERIALIZE(AnimationClip)

AnimationClip::AnimationClip(MemLabelId label, ObjectCreationMode mode)
    : Motion(label, mode)
    , m_RotationCurves(kMemAnimation)
    , m_EulerCurves(kMemAnimation)
    , m_PositionCurves(kMemAnimation)
    , m_ScaleCurves(kMemAnimation)
    , m_FloatCurves(kMemAnimation)
    , m_Events(kMemAnimation)
    , m_PPtrCurves(kMemAnimation)
    , m_ClipAllocator(4096, label)
    , m_TimeRangeStart(std::numeric_limits<float>::infinity())
    , m_TimeRangeStop(-std::numeric_limits<float>::infinity())
    , m_StateList(kMemAnimation)
{
}

AnimationClip::~AnimationClip()
{
    ClearMuscleClip();
}

namespace
{
// Both hooks are shared by all clips and may be null, so each use tests them first.
AnimationClip::MuscleClipBuilder s_MuscleClipBuilder = nullptr;
AnimationClip::ClipChangedCallback s_ClipChangedCallback = nullptr;
}

void AnimationClip::SetClipChangedCallback(ClipChangedCallback callback)
{
    s_ClipChangedCallback = callback;
}

void AnimationClip::AddAnimationState(AnimationState* state)
{
    // Null and duplicates are ignored, so a state is listed at most once and the single erase in
    // RemoveAnimationState is enough.
    if (state != nullptr && std::find(m_StateList.begin(), m_StateList.end(), state) == m_StateList.end())
        m_StateList.push_back(state);
}

void AnimationClip::RemoveAnimationState(AnimationState* state)
{
    auto it = std::find(m_StateList.begin(), m_StateList.end(), state);
    if (it != m_StateList.end())
        m_StateList.erase(it);
}

MessageIdentifier kDidModifyMotion("OnDidModifyMotion");
MessageIdentifier kDidDeleteMotion("OnDidDeleteMotion", MessageIdentifier::kNoOptions, AnimationClip::GetTypeStatic());

void AnimationClip::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // An inverted range (+inf, -inf) means "not computed"; GetTimeRange fills it in again on its
    // next call.
    m_TimeRangeStart = std::numeric_limits<float>::infinity();
    m_TimeRangeStop = -std::numeric_limits<float>::infinity();
    if (s_ClipChangedCallback != nullptr)
        s_ClipChangedCallback(this, m_StateList);
}

void AnimationClip::CleanupBeforeDestroy()
{
    MessageData deleted;
    deleted.SetData(this, GetTypeStatic());
    // Users are told while the clip still has its contents and its state list; the base class
    // cleanup runs last.
    NotifyUsers(kDidDeleteMotion, deleted);
    // The states forget the clip before it goes; whatever they did not drop is dropped here.
    if (s_ClipChangedCallback != nullptr)
        s_ClipChangedCallback(nullptr, m_StateList);
    m_StateList.clear();
    Super::CleanupBeforeDestroy();
}

void AnimationClip::SetAnimationClipSettings(const AnimationClipSettings& settings)
{
    // A muscle clip that already exists is left as it is, and EnsureMuscleClip will not replace
    // it; BuildMuscleClip has to run for the new settings to show.
    m_AnimationClipSettings = settings;
    m_HasClipSettings = true;
}

// Forward play fires events in (from, to], backward play those in [to, from), so consecutive
// frames that share a boundary do not fire an event twice. A forward time step with a negative
// speed fires nothing and still returns true.
bool AnimationClip::FireAnimatorEvents(const AnimatorEventScan& scan, AnimatorEventReceiver& receiver) const
{
    const float from = scan.from, to = scan.to;
    if (to == from || !std::isfinite(from) || !std::isfinite(to) || m_Events.empty())
        return true;
    const float length = GetLength();
    // A zero length is treated as not looping, which keeps passOf from dividing by zero.
    const bool looping = (scan.loop || IsLooping()) && length > 0.0f;
    // Passes from the one `from` lies in to the one `to` lies in; a clip that does not loop has one.
    auto passOf = [&](float t) { return looping && t >= length ? int64_t(std::floor(t / length)) : int64_t(0); };
    // The receiver may change the clip's events while it handles one. Events added during the scan
    // beyond this count are not visited, and the loops test the current size again before each
    // access.
    const size_t n = m_Events.size();
    if (from < to && !(scan.speed < 0.0f))
    {
        const int64_t last = passOf(to);
        // With length 2, events at 0.5 and 1.5, from 1.0 and to 4.6, the passes run from 0 to 2
        // and fire at 1.5, 2.5, 3.5 and 4.5. A negative `from` starts at pass 0.
        const int64_t first = std::min(last, std::max<int64_t>(0, from > 0.0f ? passOf(from) : 0));
        for (int64_t i = first; i <= last; ++i)
            for (size_t e = 0; e < n && e < m_Events.size(); ++e)
            {
                // The pass offset is multiplied in double and rounded to float once, which keeps
                // error small after many loops.
                const float t = float(double(length) * double(i)) + m_Events[e].time;
                // Leaves only this pass; it is valid because the events are in ascending time
                // order.
                if (t > to)
                    break;
                // At a loop boundary an event at time 0 is held back unless the scan asks for it.
                // A scan that stays within pass 0 is not affected.
                if (last > 0 && i == last && m_Events[e].time == 0.0f && !scan.fireEventsAtZeroOnLastPass)
                    continue;
                if (from < t && !receiver.FireAnimationEvent(m_Events[e], scan))
                    return false;
            }
        return true;
    }
    if (to < from)
    {
        // Backward through the same passes, newest first, each from its last event.
        const int64_t first = passOf(from);
        // With length 2, events at 0.5 and 1.5, from 2.3 and to 1.4, passes 1 and 0 are walked:
        // 3.5 and 2.5 are not yet below `from`, 1.5 fires, and 0.5 ends the pass.
        const int64_t last = std::max<int64_t>(0, passOf(to));
        for (int64_t i = first; i >= last; --i)
            for (size_t e = std::min(n, m_Events.size()); e-- > 0;)
            {
                if (e >= m_Events.size())
                    continue;
                const float t = float(double(length) * double(i)) + m_Events[e].time;
                if (t < to)
                    break;
                if (t < from && !receiver.FireAnimationEvent(m_Events[e], scan))
                    return false;
            }
    }
    return true;
}

void AnimationClip::SetMuscleClipBuilder(MuscleClipBuilder builder)
{
    s_MuscleClipBuilder = builder;
}

void AnimationClip::ClearMuscleClip()
{
    // The muscle clip and its segments live in m_ClipAllocator, so the pointers are dropped
    // together with the reset. Pointers obtained earlier from the getters must not be used after
    // this.
    m_MuscleClip = nullptr;
    m_MuscleClipSize = 0;
    m_StreamedSegments = nullptr;
    m_ClipAllocator.Reset();
    m_ClipBindingConstant.genericBindings.clear();
    m_ClipBindingConstant.pptrCurveMapping.clear();
}

void AnimationClip::BuildMuscleClip()
{
    ClearMuscleClip();
    // The old form is already gone here, so a legacy clip or a missing builder leaves the clip
    // without one.
    if (IsLegacy() || s_MuscleClipBuilder == nullptr)
        return;
    m_TimeRangeStart = std::numeric_limits<float>::infinity();
    m_TimeRangeStop = -std::numeric_limits<float>::infinity();
    uint32_t size = 0;
    m_MuscleClip = s_MuscleClipBuilder(*this, m_ClipBindingConstant, m_ClipAllocator, size);
    // The size must be set before MakeStreamedSegments, which goes through GetValidMuscleClip and
    // sees no clip while the size is 0.
    m_MuscleClipSize = m_MuscleClip != nullptr ? size : 0;
    MakeStreamedSegments();
}

void AnimationClip::EnsureMuscleClip()
{
    // If a build yields nothing the pointer stays null, and the next call tries again.
    if (m_MuscleClip == nullptr)
        BuildMuscleClip();
}

void AnimationClip::MakeStreamedSegments()
{
    // Beyond this the tables cost more memory than the players' own segments save.
    constexpr size_t kMaxSegmentBytes = 64 * 1024;
    m_StreamedSegments = nullptr;
    const gaitora::ClipMuscleConstant* muscle = GetValidMuscleClip();
    if (muscle != nullptr && !muscle->m_Clip.IsNull())
        m_StreamedSegments = gaitora::CreateStreamedClipSegments(muscle->m_Clip->m_StreamedClip, kMaxSegmentBytes, m_ClipAllocator);
}

void AnimationClip::NotifyCurvesChanged()
{
    // Stale data goes before anyone is told, so a listener that asks for the range or the muscle
    // clip gets one made from the new curves. Code that edits curves through the non-const getters
    // needs to call this afterwards.
    ClearMuscleClip();
    m_TimeRangeStart = std::numeric_limits<float>::infinity();
    m_TimeRangeStop = -std::numeric_limits<float>::infinity();
    if (s_ClipChangedCallback != nullptr)
        s_ClipChangedCallback(this, m_StateList);
    MessageData none;
    NotifyUsers(kDidModifyMotion, none);
}

void AnimationClip::ClearCurves()
{
    // Events are kept; only the curves are emptied.
    m_RotationCurves.clear();
    m_EulerCurves.clear();
    m_PositionCurves.clear();
    m_ScaleCurves.clear();
    m_FloatCurves.clear();
    m_PPtrCurves.clear();
    NotifyCurvesChanged();
}

void AnimationClip::GetTimeRange(float& start, float& stop) const
{
    const float inf = std::numeric_limits<float>::infinity();
    // Any other pair is a cached result. The method is const, but it stores its result in mutable
    // fields.
    if (!(m_TimeRangeStart == inf && m_TimeRangeStop == -inf))
    {
        start = m_TimeRangeStart;
        stop = m_TimeRangeStop;
        return;
    }
    start = inf;
    stop = -inf;
    if (!IsLegacy() && m_MuscleClip != nullptr)
    {
        start = m_MuscleClip->m_StartTime;
        stop = m_MuscleClip->m_StopTime;
    }
    auto widen = [&](const auto& curves) {
        for (const auto& c : curves)
        {
            // An empty curve has no range to contribute and would otherwise distort the result.
            if (c.curve.GetKeyCount() == 0)
                continue;
            float a, b;
            c.curve.GetRange(a, b);
            start = std::min(start, a);
            stop = std::max(stop, b);
        }
    };
    widen(m_RotationCurves);
    widen(m_EulerCurves);
    widen(m_PositionCurves);
    widen(m_ScaleCurves);
    widen(m_FloatCurves);
    for (const PPtrCurve& c : m_PPtrCurves)
        if (!c.curve.empty())
        {
            start = std::min(start, c.curve.front().time);
            // The last object reference is held for one frame: at 60 samples per second a last key
            // at 1.0 gives a stop of about 1.0167.
            stop = std::max(stop, c.curve.back().time + 1.0f / m_SampleRate);
        }
    if (!m_Events.empty())
    {
        // The events are sorted, so the first and last bound all of them.
        if (std::isfinite(m_Events.front().time))
            start = std::min(start, m_Events.front().time);
        if (std::isfinite(m_Events.back().time))
            stop = std::max(stop, m_Events.back().time);
    }
    if (start == inf && stop == -inf)
    {
        start = 0.0f;
        stop = 1.0f;
    }
    m_TimeRangeStart = start;
    m_TimeRangeStop = stop;
}

bool AnimationClip::IsLooping() const
{
    return m_MuscleClip != nullptr && m_MuscleClip->m_LoopTime;
}

Vector3f AnimationClip::GetAverageSpeed() const
{
    if (m_MuscleClip == nullptr)
        return Vector3f(0.0f, 0.0f, 0.0f);
    const gaitora::float3& v = m_MuscleClip->m_AverageSpeed;
    return Vector3f(v.x, v.y, v.z);
}

float AnimationClip::GetAverageAngularSpeed() const
{
    return m_MuscleClip != nullptr ? m_MuscleClip->m_AverageAngularSpeed : 0.0f;
}

float AnimationClip::GetApparentSpeed() const
{
    const Vector3f v = GetAverageSpeed();
    // Computed in double: an average velocity of (3, 0, 4) has speed 5, and with an angular speed
    // of 2 the turn term is 1, giving 10.
    const double speed = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    const double turn = double(GetAverageAngularSpeed()) * 0.5;
    return float(speed * (1.0 + turn * turn));
}

bool AnimationClip::IsHumanMotion() const
{
    if (m_MuscleClip == nullptr)
        return false;
    // One set entry from 14 upward is enough; -1 marks an unset one.
    for (uint32_t i = 14; i < gaitora::kClipIndexCount; ++i)
        if (m_MuscleClip->m_IndexArray[i] != -1)
            return true;
    return false;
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
    // Only raises `length`, and skips ends that are not finite so that one bad curve cannot make
    // the length infinite.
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
    // Starting at 0 keeps the length from being negative when the keys lie before time 0.
    float length = 0.0f;
    Widen(m_EulerCurves, length);
    Widen(m_PositionCurves, length);
    Widen(m_ScaleCurves, length);
    Widen(m_FloatCurves, length);
    if (!m_Events.empty())
        length = std::max(length, m_Events.back().time);
    return length;
}

void AnimationClip::CompressRotationCurves(dynamic_array<StoredCompressedCurve>& out) const
{
    out.resize_initialized(m_RotationCurves.size());
    bool reported = false;
    for (size_t i = 0; i < m_RotationCurves.size(); ++i)
    {
        const ClipQuaternionCurve& c = m_RotationCurves[i];
        // Logged at most once per call, however many curves are affected. The small tolerance lets
        // rounding just below 0 pass, and the curve is packed either way.
        if (!reported && c.curve.GetKeyCount() != 0 && c.curve.GetKey(0).time < -0.00001f)
        {
            reported = true;
            LogStringObject(FormatText("Animation Clip %s contains negative time keys. This may cause your animation to look "
                                       "wrong, as negative time keys are not supported in compressed animation clips!",
                                GetName()),
                this);
        }
        out[i].curve.CompressQuatCurve(c.curve, c.path);
    }
}

void AnimationClip::DecompressRotationCurves(const dynamic_array<StoredCompressedCurve>& list)
{
    // Replaces the whole list: each entry's curve and path are filled from the packed entry at the
    // same index.
    m_RotationCurves.resize_initialized(list.size());
    for (size_t i = 0; i < list.size(); ++i)
        list[i].curve.DecompressQuatCurve(m_RotationCurves[i].curve, m_RotationCurves[i].path);
}

void AnimationClip::RenameMotionCurvesToRoot(dynamic_array<ClipFloatCurve>& curves)
{
    // The two tables are matched by index, so they must keep the same order and the count of 7
    // used below.
    static const char* const kOld[] = {"MotionT.x", "MotionT.y", "MotionT.z", "MotionQ.x", "MotionQ.y", "MotionQ.z", "MotionQ.w"};
    static const char* const kNew[] = {"RootT.x", "RootT.y", "RootT.z", "RootQ.x", "RootQ.y", "RootQ.z", "RootQ.w"};
    for (ClipFloatCurve& c : curves)
    {
        // Another component may have a property of the same name; only the animator's curves are
        // renamed, for example "MotionQ.w" to "RootQ.w".
        if (c.classID != kClassAnimator)
            continue;
        for (int i = 0; i < 7; ++i)
            if (c.attribute == kOld[i])
            {
                c.attribute = kNew[i];
                break;
            }
    }
}
