/*
 * Turns the scene's wind into the shader vectors of each tree. On every update the manager takes
 * the global wind, adds the wind of a local entry's box, and passes the result to SetWind, which
 * sets new blend targets, then calls Advance, which moves gusts, direction, strength and phases on
 * and rewrites the table. Only winds marked dirty take this path; the others just have their clock
 * moved. Create must run before local winds are added, since they live in a pool it makes, and
 * Destroy deletes the manager before that pool.
 */
#include "Modules/Terrain/Public/SpeedTreeWind.h"

#include <algorithm>
#include <cmath>

#include "Modules/Wind/WindManager.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Random/Random.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Utilities/MemoryPool.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// The order must match TreeWind::Table, because one index picks both the name here and the vector
// in a wind's table: 5 is _ST_WindBranchAnchor and kWindBranchAnchor.
const char* const kTableNames[kTreeWindTableSize] = {"_ST_WindVector", "_ST_WindGlobal", "_ST_WindBranch",
    "_ST_WindBranchTwitch", "_ST_WindBranchWhip", "_ST_WindBranchAnchor", "_ST_WindBranchAdherences",
    "_ST_WindTurbulences", "_ST_WindLeaf1Ripple", "_ST_WindLeaf1Tumble", "_ST_WindLeaf1Twitch", "_ST_WindLeaf2Ripple",
    "_ST_WindLeaf2Tumble", "_ST_WindLeaf2Twitch", "_ST_WindFrondRipple"};
const char* const kOtherNames[] = {"_ST_WindAnimation", "_WindEnabled", "_MainTex", "_Cutoff", "_maxDistanceSqr",
    "_CameraPosition", "_WaveAndDistance", "_WavingTint", "_CameraRight", "_CameraUp"};

FastPropertyName s_TableIds[kTreeWindTableSize];
FastPropertyName s_OtherIds[sizeof(kOtherNames) / sizeof(kOtherNames[0])];
bool s_NamesBound = false;

void BindNames()
{
    if (s_NamesBound)
        return;
    s_NamesBound = true;
    for (int i = 0; i < kTreeWindTableSize; ++i)
        s_TableIds[i].SetName(kTableNames[i]);
    for (size_t i = 0; i < sizeof(kOtherNames) / sizeof(kOtherNames[0]); ++i)
        s_OtherIds[i].SetName(kOtherNames[i]);
}

// One generator for every tree wind, seeded 0 at load.
Rand s_Random(0);

float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

double Progress(double now, double start, double end)
{
    // Equal start and end would divide by zero, so Advance compares them before it calls this.
    return std::clamp((now - start) / (end - start), 0.0, 1.0);
}

// Samples a curve at e in [0, 1] between its ten points.
struct CurveSampler
{
    int i = 0, j = 0;
    float fraction = 0.0f;
    explicit CurveSampler(float e)
    {
        const float f = 9.0f * e;
        i = static_cast<int>(f);
        // e = 0.5 gives f = 4.5, halfway between points 4 and 5. e = 1 gives 9, where j = 10 would
        // read past the curve, so both indices stay at 9 and the fraction at 0.
        if (i >= 9)
            i = j = 9;
        else if (i < 0)
            i = j = 0;
        else
        {
            j = i + 1;
            fraction = f - static_cast<float>(i);
        }
    }
    float operator()(const TreeWindCurve& c) const { return c[i] * (1.0f - fraction) + c[j] * fraction; }
};

Vector4f WithXY(Vector4f v, float x, float y)
{
    v.x = x;
    v.y = y;
    return v;
}
Vector4f WithXYZ(Vector4f v, float x, float y, float z)
{
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}

// The wind for a vector: its direction and length, or the last target direction and no strength.
Vector4f WindFor(const Vector3f& v, const TreeWind& wind)
{
    const float length = Magnitude(v);
    // A vector this short has no usable direction. Returning the present target direction makes
    // SetWind see a strength change only, so a tree calms down without turning.
    if (length > 1e-6f)
        return Vector4f(v / length, length);
    return Vector4f(wind.GetTargetDirection(), 0.0f);
}

SpeedTreeWindManager* s_Manager = nullptr;
MemoryPool* s_LocalWindPool = nullptr;
RuntimeInitializerNode s_Node;
[[gnu::used]] const int s_Registered =
    (RegisterRuntimeInitializer(s_Node, [](void*) { SpeedTreeWindManager::Create(); },
         [](void*) { SpeedTreeWindManager::Destroy(); }, 1, nullptr),
        0);
}

float WindRandomDraw()
{
    return s_Random.GetFloat();
}

void ResetWindRandom()
{
    s_Random.SetSeed(0);
}

// Binds the names itself, so it does not depend on Create having run. The index is not checked and
// must be 0 to 14.
FastPropertyName GetTreeWindTableName(int index)
{
    BindNames();
    return s_TableIds[index];
}

const char* GetTreeWindTableNameText(int index)
{
    return kTableNames[index];
}

void BuildWindPropertySheet(ShaderPropertySheet& sheet, bool lite)
{
    BindNames();
    sheet.Clear(true);
    const FastPropertyName enabled = s_OtherIds[1];
    if (lite)
    {
        // The count is the one float plus the vectors: 1 + 3 here, 1 + 15 in the full form. It has
        // to follow when a property is added.
        sheet.ReserveProperties(4);
        sheet.SetFloat(enabled, 0, 0.0f);
        for (int i : {TreeWind::kWindVector, TreeWind::kWindGlobal, TreeWind::kWindBranchAdherences})
            sheet.SetVector(s_TableIds[i], Vector4f(), 0);
        return;
    }
    sheet.ReserveProperties(16);
    sheet.SetFloat(enabled, 0, 0.0f);
    for (int i = 0; i < kTreeWindTableSize; ++i)
        sheet.SetVector(s_TableIds[i], Vector4f(), 0);
}

void TreeWind::SetWind(const Vector4f& wind)
{
    const Vector3f d(wind.x, wind.y, wind.z);
    if (d.x != m_TargetDirection.x || d.y != m_TargetDirection.y || d.z != m_TargetDirection.z)
    {
        // For unit vectors e runs from 0 for no turn to 1 for a reversal, so larger turns take
        // longer. With a directionResponse of 2.5, a right angle gives e = 0.5 and a blend of 2.5
        // * 0.75 = 1.875.
        const float e = 1.0f - (Dot(m_Direction, d) + 1.0f) * 0.5f;
        m_DirectionStart = m_LastTime;
        m_DirectionEnd = m_DirectionStart + params.directionResponse * (0.5f + 0.5f * e);
        // Blending restarts from the direction reached so far, so a new target in the middle of a
        // turn causes no jump.
        m_DirectionAtStart = m_Direction;
        m_TargetDirection = d;
        m_MiddleDirection = NormalizeSafe((m_Direction + d) * 0.5f);
    }
    if (wind.w != m_TargetStrength)
    {
        m_StrengthStart = m_LastTime;
        m_StrengthEnd = m_StrengthStart + params.strengthResponse * (0.5f + 0.5f * std::fabs(wind.w - m_Strength));
        m_StrengthAtStart = m_Strength;
        m_TargetStrength = wind.w;
    }
}

void TreeWind::Advance(double t)
{
    // -1 marks a wind that was never given a time. Its first step has length 0, so drift and
    // phases do not leap by the whole game time.
    const double dt = m_LastTime == -1.0 ? 0.0 : t - m_LastTime;
    m_LastTime = t;
    // Gusts go first and therefore work with the strength left by the previous step.
    if (m_Gusting)
        UpdateGusts(t, dt);

    const float p = m_DirectionStart == m_DirectionEnd ? 1.0f : static_cast<float>(Progress(t, m_DirectionStart, m_DirectionEnd));
    // Averages a linear ramp with a smoothstep. p = 0.25 gives 0.125 + 0.078 = 0.203, which is
    // below 0.5 and so lies about 41% of the way from the start to the middle direction.
    const float f = 0.5f * p + 0.5f * p * p * (3.0f - 2.0f * p);
    const Vector3f blended = f < 0.5f ? Lerp(m_DirectionAtStart, m_MiddleDirection, 2.0f * f)
                                      : Lerp(m_MiddleDirection, m_TargetDirection, 2.0f * (f - 0.5f));
    m_Direction = NormalizeSafe(blended);

    const float q = m_StrengthStart == m_StrengthEnd ? 0.0f : static_cast<float>(Progress(t, m_StrengthStart, m_StrengthEnd));
    const float c = q * q * (3.0f - 2.0f * q);
    m_Strength = m_TargetStrength * c + m_StrengthAtStart * (1.0f - c);

    // The clamp keeps the curve sampler within its ten points when gust and strength add up to
    // more than 1.
    const float E = Clamp01(m_GustStrength + m_Strength);
    const float fdt = static_cast<float>(dt);
    m_Drift[0] += fdt * params.driftScale * m_Direction.x * E;
    m_Drift[1] += fdt * params.driftScale * m_Direction.y * E;

    const CurveSampler sample(E);
    for (int m = 0; m < kTreeWindOscillators; ++m)
    {
        // Phases add up rate times step instead of multiplying rate by time, so a change of
        // strength alters an oscillator's speed but never makes its phase jump.
        m_Increments[m] = fdt * sample(params.oscillatorRates[m]);
        m_Phases[m] += m_Increments[m];
    }

    const TreeWindParameters& k = params;
    Vector4f* table = m_Table;
    table[kWindVector] = Vector4f(m_Direction, E);
    table[kWindGlobal] = Vector4f(m_Phases[0], sample(k.globalCurve), k.globalDivisor == 0.0f ? 1.0f : 1.0f / k.globalDivisor, k.globalValue);
    table[kWindBranch] = Vector4f(m_Phases[1], sample(k.branchB), m_Phases[2], sample(k.branchE));
    table[kWindBranchTwitch] = Vector4f(k.branchPair1[0], k.branchPair1[1], k.branchPair2[0], k.branchPair2[1]);
    // WithXY and WithXYZ replace the leading components and carry the rest of the old vector over.
    table[kWindBranchWhip] = WithXY(table[kWindBranchWhip], sample(k.branchD), sample(k.branchG));
    // Reads m_Direction, so it has to come after the direction blend above.
    const Vector3f anchor = ComputeBranchAnchor();
    const float anchorLength = Magnitude(anchor);
    table[kWindBranchAnchor] = anchorLength > 0.0f ? Vector4f(anchor / anchorLength, anchorLength) : Vector4f();
    table[kWindBranchAdherences] = WithXYZ(table[kWindBranchAdherences], sample(k.branchA),
        sample(k.branchC) * (k.scaleAdherenceY ? k.sizeScale : 1.0f), sample(k.branchF) * (k.scaleAdherenceZ ? k.sizeScale : 1.0f));
    table[kWindTurbulences] = WithXY(table[kWindTurbulences], k.branchValue1, k.branchValue2);
    table[kWindLeaf1Ripple] = WithXYZ(table[kWindLeaf1Ripple], m_Phases[3], sample(k.leaf1H), k.leaf1Ripple);
    table[kWindLeaf1Tumble] = Vector4f(m_Phases[4], sample(k.leaf1I), sample(k.leaf1J), sample(k.leaf1K));
    // The twitch value divides by the sampled rate itself, not by the increment, so it does not
    // depend on the step length. A sharpness of 2 at rate 4 gives 10 * 2 / 4 = 5, and a rate near
    // zero gives 0 instead of a huge quotient.
    const float rate5 = sample(k.oscillatorRates[5]);
    table[kWindLeaf1Twitch] = WithXYZ(table[kWindLeaf1Twitch], sample(k.leaf1L),
        rate5 < 1.1920929e-7f ? 0.0f : 10.0f * k.leaf1TwitchSharpness / rate5, m_Phases[5]);
    table[kWindLeaf2Ripple] = WithXYZ(table[kWindLeaf2Ripple], m_Phases[6], sample(k.leaf2M), k.leaf2Ripple);
    table[kWindLeaf2Tumble] = Vector4f(m_Phases[7], sample(k.leaf2N), sample(k.leaf2O), sample(k.leaf2P));
    const float rate8 = sample(k.oscillatorRates[8]);
    table[kWindLeaf2Twitch] = WithXYZ(table[kWindLeaf2Twitch], sample(k.leaf2Q),
        rate8 < 1.1920929e-7f ? 0.0f : 10.0f * k.leaf2TwitchSharpness / rate8, m_Phases[8]);
    table[kWindFrondRipple] = Vector4f(m_Phases[9], sample(k.frondR), k.frondPair[0], k.frondPair[1]);
}

Vector3f TreeWind::ComputeBranchAnchor() const
{
    // The offset tilts the direction upwards and normalising removes the added length, so the
    // distance depends on sizeScale and anchorDistance alone. Direction (1, 0, 0) with an offset
    // of 1 points to about (0.71, 0.71, 0).
    const Vector3f up(m_Direction.x, m_Direction.y + params.anchorOffset, m_Direction.z);
    return params.anchorOffsetVector + NormalizeSafe(up) * (params.sizeScale * params.anchorDistance);
}

// A gust rises until m_GustRiseEnd, holds its strength until m_GustHoldEnd, then falls. A new one
// can start after m_GustEnd or during the hold, and then rises or sinks from the current strength.
// The random draws come from one generator shared by all winds, so adding or reordering a draw
// changes the gusts of other trees too.
void TreeWind::UpdateGusts(double now, double dt)
{
    if (now > m_GustEnd || (m_GustRiseEnd < now && now < m_GustHoldEnd))
    {
        const float r = WindRandomDraw();
        // With dt = 0 this compares 0 with 0 and starts nothing. Otherwise dt cancels out: a
        // gustFrequency of 20 needs a draw above 0.8.
        if (params.gustFrequency * dt * 0.01 > (1.0 - r) * dt)
        {
            m_GustStart = now;
            m_GustStartStrength = m_GustStrength;
            const float m = WindRandomDraw();
            // The cap leaves room for the steady strength: at m_Strength 0.7 a drawn gust of 0.5
            // becomes 0.3.
            m_GustTarget = std::min(params.gustStrength[0] * m + params.gustStrength[1] * (1.0f - m), 1.0f - m_Strength);
            // b is the base duration. A strengthResponse of 5 and a difference of 0.4 give 3.5, so
            // at scale 1 the rise lasts 3.5 to 7 and the fall 7 to 10.5.
            const double b = params.strengthResponse * (0.5 + 0.5 * std::fabs(m_GustTarget - m_Strength));
            const double u = m_GustTarget > m_GustStrength ? params.gustRiseScale : params.gustFallScale;
            const float c = WindRandomDraw();
            m_GustRiseEnd = now + u * (b * c + 2.0 * b * (1.0 - c));
            const float h = WindRandomDraw();
            m_GustHoldEnd = m_GustRiseEnd + params.gustHold[0] * h + params.gustHold[1] * (1.0f - h);
            const float n = WindRandomDraw();
            m_GustEnd = m_GustHoldEnd + params.gustFallScale * (2.0 * b * n + 3.0 * b * (1.0 - n));
        }
    }
    if (now < m_GustRiseEnd)
    {
        const double g = (now - m_GustStart) / (m_GustRiseEnd - m_GustStart);
        // A logistic curve running from about 0.002 at g = 0 through 0.5 halfway to about 0.998 at
        // g = 1.
        const double s = 1.0 / (1.0 + std::exp(-(12.0 * g - 6.0)));
        m_GustStrength = static_cast<float>(m_GustTarget * s + m_GustStartStrength * (1.0 - s));
    }
    else if (now > m_GustHoldEnd && m_GustEnd > 0.0 && m_GustHoldEnd != m_GustEnd && m_GustHoldEnd <= m_GustEnd)
    {
        const double g = (now - m_GustHoldEnd) / (m_GustEnd - m_GustHoldEnd);
        const double s = 0.5 * g + 0.5 / (1.0 + std::exp(-(12.0 * g - 6.0)));
        m_GustStrength = static_cast<float>(m_GustTarget * (1.0 - s));
    }
    // The fall is still evaluated after m_GustEnd, where s passes 1 and the strength turns
    // negative; the clamp is what brings it to exactly 0.
    m_GustStrength = Clamp01(m_GustStrength);
}

SpeedTreeWindManager::SpeedTreeWindManager() : m_TreeWinds(kMemTerrain), m_LocalWinds(kMemTerrain)
{
    ShaderPropertySheet sheet(kMemTempAlloc);
    BuildWindPropertySheet(sheet, false);
    sheet.ComputeHash();
    m_FullHash = sheet.GetContentHash();
    // The builder clears the sheet first, so one temporary sheet serves for both hashes.
    BuildWindPropertySheet(sheet, true);
    sheet.ComputeHash();
    m_LiteHash = sheet.GetContentHash();
}

SpeedTreeWindManager::~SpeedTreeWindManager()
{
    // Local winds were built in place in pool memory, so each needs an explicit destructor call
    // before its block goes back. Tree winds belong to their callers and are left alone.
    for (LocalWind* local : m_LocalWinds)
    {
        local->~LocalWind();
        s_LocalWindPool->Deallocate(local);
    }
}

void SpeedTreeWindManager::AddTreeWind(TreeWind* wind)
{
    // Stores the bare pointer, so the caller must remove the wind before destroying it. Until
    // MarkDirty is called, updates only move its clock.
    m_TreeWinds.push_back(Entry{wind, false});
}

void SpeedTreeWindManager::RemoveTreeWind(TreeWind* wind)
{
    for (size_t i = 0; i < m_TreeWinds.size(); ++i)
        if (m_TreeWinds[i].wind == wind)
        {
            m_TreeWinds.erase(m_TreeWinds.begin() + i);
            return;
        }
}

void SpeedTreeWindManager::MarkDirty(TreeWind* wind)
{
    for (Entry& e : m_TreeWinds)
        if (e.wind == wind)
            e.dirty = true;
    for (LocalWind* local : m_LocalWinds)
        if (&local->wind == wind)
            local->dirty = true;
}

SpeedTreeWindManager::LocalWind* SpeedTreeWindManager::AddLocalWind(const AABB& box)
{
    // The array holds pointers, so the returned address stays valid as the array grows, until
    // RemoveLocalWind or the manager's destruction.
    LocalWind* local = new (s_LocalWindPool->Allocate()) LocalWind();
    local->box = box;
    m_LocalWinds.push_back(local);
    return local;
}

void SpeedTreeWindManager::RemoveLocalWind(LocalWind* wind)
{
    for (size_t i = 0; i < m_LocalWinds.size(); ++i)
        if (m_LocalWinds[i] == wind)
        {
            m_LocalWinds.erase(m_LocalWinds.begin() + i);
            wind->~LocalWind();
            s_LocalWindPool->Deallocate(wind);
            return;
        }
}

Vector3f SpeedTreeWindManager::GetGlobalWind()
{
    // Caches the vector under the time of the last finished update, so further calls before the
    // next update ends ask the wind service only once. The initial -1 differs from the initial 0,
    // which forces the first query.
    if (m_GlobalWindTime != m_LastUpdateTime)
    {
        IWind* wind = GetWindInterface();
        m_GlobalWind = wind != nullptr ? wind->ComputeWindVector(AABB(), 0) : Vector3f::zero;
        m_GlobalWindTime = m_LastUpdateTime;
    }
    return m_GlobalWind;
}

void SpeedTreeWindManager::Update(float time)
{
    const Vector3f global = GetGlobalWind();
    for (Entry& e : m_TreeWinds)
    {
        // The flag covers a single update and must be set again for the next. SetTime on the clean
        // path keeps the next Advance from seeing one huge step.
        if (e.dirty)
        {
            e.wind->SetWind(WindFor(global, *e.wind));
            e.wind->Advance(time);
            e.dirty = false;
        }
        else
            e.wind->SetTime(time);
    }
    IWind* service = GetWindInterface();
    for (LocalWind* local : m_LocalWinds)
    {
        if (!local->dirty)
        {
            local->wind.SetTime(time);
            continue;
        }
        const Vector3f v = global + (service != nullptr ? service->ComputeWindVector(local->box, 1) : Vector3f::zero);
        local->wind.SetWind(WindFor(v, local->wind));
        local->wind.Advance(time);
        local->dirty = false;
    }
    // Set last, because GetGlobalWind compares against it and a new value makes the cached wind
    // stale.
    m_LastUpdateTime = time;
}

SpeedTreeWindManager* SpeedTreeWindManager::Get()
{
    return s_Manager;
}

void SpeedTreeWindManager::WindUpdate()
{
    // Destroy leaves the player-loop slot pointing here, so the call can arrive with no manager.
    if (s_Manager != nullptr)
        s_Manager->Update(static_cast<float>(GetTimeManager().GetCurTime()));
}

void SpeedTreeWindManager::Create()
{
    if (s_Manager != nullptr)
        return;
    BindNames();
    s_LocalWindPool = SEDGE_NEW(MemoryPool, kMemTerrain)(kMemTerrain, false, "SpeedTreeLocalWind",
        static_cast<int>(sizeof(LocalWind)), static_cast<int>(sizeof(LocalWind)) * 20, 16);
    s_Manager = SEDGE_NEW(SpeedTreeWindManager, kMemTerrain)();
    if (PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot("PreUpdate/WindUpdate"))
        *slot = &SpeedTreeWindManager::WindUpdate;
}

void SpeedTreeWindManager::Destroy()
{
    if (s_Manager == nullptr)
        return;
    // The manager's destructor returns its local winds to the pool, so the pool has to outlive it.
    SEDGE_DELETE(s_Manager, kMemTerrain);
    s_Manager = nullptr;
    SEDGE_DELETE(s_LocalWindPool, kMemTerrain);
    s_LocalWindPool = nullptr;
}
