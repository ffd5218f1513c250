#pragma once
// Tree wind: each TreeWind runs a small simulation (gusts, blended direction
// and strength, ten oscillators whose rates follow the wind strength) and
// publishes fifteen vectors tree shaders read. The manager feeds the trees
// the scene's wind once per frame from the player loop's PreUpdate/WindUpdate.
// Main thread only.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"

class ShaderPropertySheet;

enum
{
    kTreeWindCurvePoints = 10,
    kTreeWindOscillators = 10,
    kTreeWindTableSize = 15,
};

typedef float TreeWindCurve[kTreeWindCurvePoints];

struct TreeWindParameters
{
    float strengthResponse = 5.0f;
    float directionResponse = 2.5f;
    float anchorOffset = 0.0f; // upward offset of the anchor direction
    float anchorDistance = 1.0f;
    TreeWindCurve oscillatorRates[kTreeWindOscillators] = {};
    float globalDivisor = 0.0f;
    float globalValue = 0.0f;
    TreeWindCurve globalCurve = {};
    TreeWindCurve branchA = {}, branchB = {}, branchC = {}, branchD = {};
    float branchValue1 = 0.0f;
    float branchPair1[2] = {};
    TreeWindCurve branchE = {}, branchF = {}, branchG = {};
    float branchValue2 = 0.0f;
    float branchPair2[2] = {};
    TreeWindCurve leaf1H = {}, leaf1I = {}, leaf1J = {}, leaf1K = {}, leaf1L = {};
    float leaf1TwitchSharpness = 0.0f;
    float leaf1Ripple = 0.0f;
    TreeWindCurve leaf2M = {}, leaf2N = {}, leaf2O = {}, leaf2P = {}, leaf2Q = {};
    float leaf2TwitchSharpness = 0.0f;
    float leaf2Ripple = 0.0f;
    TreeWindCurve frondR = {};
    float frondPair[2] = {};
    float driftScale = 0.0f;
    float gustFrequency = 0.0f; // per cent
    float gustStrength[2] = {};
    float gustHold[2] = {};
    float gustRiseScale = 1.0f;
    float gustFallScale = 1.0f;
    Vector3f anchorOffsetVector = Vector3f::zero;
    float sizeScale = 1.0f;
    bool scaleAdherenceY = false;
    bool scaleAdherenceZ = false;
};

class TreeWind
{
public:
    enum Table
    {
        kWindVector,
        kWindGlobal,
        kWindBranch,
        kWindBranchTwitch,
        kWindBranchWhip,
        kWindBranchAnchor,
        kWindBranchAdherences,
        kWindTurbulences,
        kWindLeaf1Ripple,
        kWindLeaf1Tumble,
        kWindLeaf1Twitch,
        kWindLeaf2Ripple,
        kWindLeaf2Tumble,
        kWindLeaf2Twitch,
        kWindFrondRipple,
    };

    TreeWindParameters params;

    // direction (x, y, z) and strength (w).
    void SetWind(const Vector4f& wind);
    void Advance(double time);
    void SetTime(double time) { m_LastTime = time; }
    void EnableGusting(bool enabled) { m_Gusting = enabled; }

    const Vector4f* GetTable() const { return m_Table; }
    const Vector3f& GetDirection() const { return m_Direction; }
    const Vector3f& GetTargetDirection() const { return m_TargetDirection; }
    float GetStrength() const { return m_Strength; }
    float GetTargetStrength() const { return m_TargetStrength; }
    float GetGustStrength() const { return m_GustStrength; }
    double GetLastTime() const { return m_LastTime; }
    const float* GetPhases() const { return m_Phases; }

    Vector3f ComputeBranchAnchor() const;

private:
    void UpdateGusts(double now, double dt);

    float m_Strength = 0.0f;
    Vector3f m_Direction = Vector3f::zero;
    double m_LastTime = -1.0;
    bool m_Gusting = false;
    float m_GustStrength = 0.0f;
    double m_GustTarget = 0.0;
    double m_GustRiseEnd = 0.0, m_GustEnd = 0.0;
    double m_GustStart = 0.0, m_GustStartStrength = 0.0;
    double m_GustHoldEnd = 0.0;
    float m_TargetStrength = 0.0f;
    double m_StrengthStart = 0.0, m_StrengthEnd = 0.0;
    float m_StrengthAtStart = 0.0f;
    Vector3f m_TargetDirection = Vector3f::zero, m_MiddleDirection = Vector3f::zero;
    double m_DirectionStart = 0.0, m_DirectionEnd = 0.0;
    Vector3f m_DirectionAtStart = Vector3f::zero;
    float m_Drift[2] = {};
    float m_Increments[kTreeWindOscillators] = {};
    float m_Phases[kTreeWindOscillators] = {};
    Vector4f m_Table[kTreeWindTableSize] = {};
};

// The shared gust generator's next draw in [0, 1); ResetWindRandom restarts its sequence.
float WindRandomDraw();
void ResetWindRandom();

// The shader property names of the fifteen table vectors, in table order.
FastPropertyName GetTreeWindTableName(int index);
const char* GetTreeWindTableNameText(int index);

// Fills the sheet with zero wind: the full form (16 properties) or the lite one (4).
void BuildWindPropertySheet(ShaderPropertySheet& sheet, bool lite);

class SpeedTreeWindManager
{
public:
    struct LocalWind
    {
        AABB box;
        TreeWind wind;
        bool dirty = false;
    };

    SpeedTreeWindManager();
    ~SpeedTreeWindManager();

    // A registered wind advances on the next update after its flag is set.
    void AddTreeWind(TreeWind* wind);
    void RemoveTreeWind(TreeWind* wind);
    void MarkDirty(TreeWind* wind);
    LocalWind* AddLocalWind(const AABB& box);
    void RemoveLocalWind(LocalWind* wind);

    void Update(float time);
    Vector3f GetGlobalWind();

    uint32_t GetFullSheetHash() const { return m_FullHash; }
    uint32_t GetLiteSheetHash() const { return m_LiteHash; }

    // Null before start-up and after shutdown.
    static SpeedTreeWindManager* Get();
    // The player-loop system: Update at the game time.
    static void WindUpdate();
    static void Create();
    static void Destroy();

private:
    struct Entry
    {
        TreeWind* wind;
        bool dirty;
    };
    dynamic_array<Entry> m_TreeWinds;
    dynamic_array<LocalWind*> m_LocalWinds;
    Vector3f m_GlobalWind = Vector3f::zero;
    float m_GlobalWindTime = -1.0f;
    float m_LastUpdateTime = 0.0f;
    uint32_t m_FullHash = 0;
    uint32_t m_LiteHash = 0;
};
