#include "Modules/Physics2D/Public/WorldStep2D.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <iterator>
#include <new>
#include <optional>
#include <thread>

#include <box2d/b2_time_of_impact.h>

#include "Modules/Physics2D/Public/Physics2DSettings.h"
#include "Modules/Physics2D/Public/PhysicsContacts2D.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Jobs/BatchedJobs.h"
#include "Runtime/Jobs/JobQueue.h"

namespace
{
constexpr int kSpinsBeforeHelping = 32;
// The jobs are meant to go at once, each to whichever worker is idle: on the job
// stack, not on this thread's own queue, where thieves leave them a while to it.
constexpr int kSideBySide = JobQueue::kImmediateMode | JobQueue::kSpreadFlag;

// A two-point contact is solved as one block while its matrix's condition stays below this.
constexpr float kMaxBlockCondition = 1000.0f;

float Cross(const b2Vec2& a, const b2Vec2& b) { return a.x * b.y - a.y * b.x; }
b2Vec2 Cross(float s, const b2Vec2& v) { return b2Vec2(-s * v.y, s * v.x); }
// The body's frame from its centre of mass and angle.
b2Transform FrameOf(const WorldStep2D::SolverBody& b)
{
    b2Transform xf;
    xf.q.Set(b.a);
    xf.p = b.c - b2Mul(xf.q, b.localCenter);
    return xf;
}

// An impulse at one contact point: away from A, towards B.
void ApplyImpulse(WorldStep2D::SolverBody& A, WorldStep2D::SolverBody& B, const WorldStep2D::SolverPoint& p, const b2Vec2& P)
{
    A.v -= A.invMass * P;
    A.w -= A.invI * Cross(p.rA, P);
    B.v += B.invMass * P;
    B.w += B.invI * Cross(p.rB, P);
}


// A contact's constraint from the contact: its material, radii and points, each
// point starting from `ratio` times the impulse it kept (0 without warm starting).
void SetUpContact(WorldStep2D::SolverContact& sc, bool warm, float ratio)
{
    const b2Contact* c = sc.contact;
    const b2Manifold* manifold = c->GetManifold();
    sc.friction = c->GetFriction();
    sc.restitution = c->GetRestitution();
    sc.threshold = c->GetRestitutionThreshold();
    sc.tangentSpeed = c->GetTangentSpeed();
    sc.radiusA = c->GetFixtureA()->GetShape()->m_radius;
    sc.radiusB = c->GetFixtureB()->GetShape()->m_radius;
    sc.pointCount = manifold->pointCount;
    for (int32_t j = 0; j < sc.pointCount; ++j)
    {
        sc.points[j].normalImpulse = warm ? ratio * manifold->points[j].normalImpulse : 0.0f;
        sc.points[j].tangentImpulse = warm ? ratio * manifold->points[j].tangentImpulse : 0.0f;
    }
}

// Its velocity constraint from its world manifold at the bodies' present poses and
// velocities: the points' offsets, masses and the restitution's bias.
void SetUpVelocityConstraint(WorldStep2D::SolverContact& sc, const b2WorldManifold& world, const WorldStep2D::SolverBody* bodies)
{
    sc.normal = world.normal;
    const WorldStep2D::SolverBody& A = bodies[sc.a];
    const WorldStep2D::SolverBody& B = bodies[sc.b];
    const b2Vec2 t(sc.normal.y, -sc.normal.x);
    for (int32_t j = 0; j < sc.pointCount; ++j)
    {
        WorldStep2D::SolverPoint& p = sc.points[j];
        p.rA = world.points[j] - A.c;
        p.rB = world.points[j] - B.c;
        const float rnA = Cross(p.rA, sc.normal), rnB = Cross(p.rB, sc.normal);
        const float kNormal = A.invMass + B.invMass + A.invI * rnA * rnA + B.invI * rnB * rnB;
        p.normalMass = kNormal > 0.0f ? 1.0f / kNormal : 0.0f;
        const float rtA = Cross(p.rA, t), rtB = Cross(p.rB, t);
        const float kTangent = A.invMass + B.invMass + A.invI * rtA * rtA + B.invI * rtB * rtB;
        p.tangentMass = kTangent > 0.0f ? 1.0f / kTangent : 0.0f;
        const float vRel = b2Dot(sc.normal, B.v + Cross(B.w, p.rB) - A.v - Cross(A.w, p.rA));
        p.velocityBias = vRel < -sc.threshold ? -sc.restitution * vRel : 0.0f;
    }
    if (sc.pointCount != 2)
        return;
    // Two points are solved together, unless their rows are so alike that the
    // matrix's inverse would be unsound: then the first one alone holds the contact.
    const float rn1A = Cross(sc.points[0].rA, sc.normal), rn1B = Cross(sc.points[0].rB, sc.normal);
    const float rn2A = Cross(sc.points[1].rA, sc.normal), rn2B = Cross(sc.points[1].rB, sc.normal);
    const float m = A.invMass + B.invMass;
    const float k11 = m + A.invI * rn1A * rn1A + B.invI * rn1B * rn1B;
    const float k22 = m + A.invI * rn2A * rn2A + B.invI * rn2B * rn2B;
    const float k12 = m + A.invI * rn1A * rn2A + B.invI * rn1B * rn2B;
    if (k11 * k11 < kMaxBlockCondition * (k11 * k22 - k12 * k12))
    {
        sc.K.ex.Set(k11, k12);
        sc.K.ey.Set(k12, k22);
        sc.normalMass = sc.K.GetInverse();
    }
    else
        sc.pointCount = 1;
}

void PrepareContact(WorldStep2D::SolverContact& sc, const b2WorldManifold& world, const WorldStep2D::SolverBody* bodies, bool warm)
{
    SetUpContact(sc, warm, 1.0f);
    SetUpVelocityConstraint(sc, world, bodies);
}

// The stored impulses applied once before the velocity iterations.
void WarmStart(WorldStep2D::SolverBody* bodies, const WorldStep2D::SolverContact* contacts, int32_t count)
{
    for (int32_t k = 0; k < count; ++k)
    {
        const WorldStep2D::SolverContact& sc = contacts[k];
        WorldStep2D::SolverBody& A = bodies[sc.a];
        WorldStep2D::SolverBody& B = bodies[sc.b];
        const b2Vec2 t(sc.normal.y, -sc.normal.x);
        for (int32_t j = 0; j < sc.pointCount; ++j)
        {
            const WorldStep2D::SolverPoint& p = sc.points[j];
            ApplyImpulse(A, B, p, p.normalImpulse * sc.normal + p.tangentImpulse * t);
        }
    }
}


// Both normal impulses of a two-point contact at once: the impulses x >= 0 that
// leave both points' normal velocities vn >= 0 with x * vn = 0 for each. Of the
// four ways (both push, only the first, only the second, neither) the first that
// holds is taken; when none does, the impulses stay as they are.
void SolveNormalPair(WorldStep2D::SolverBody& A, WorldStep2D::SolverBody& B, WorldStep2D::SolverContact& sc)
{
    WorldStep2D::SolverPoint& p1 = sc.points[0];
    WorldStep2D::SolverPoint& p2 = sc.points[1];
    const b2Vec2 n = sc.normal;
    const b2Vec2 old(p1.normalImpulse, p2.normalImpulse);
    const b2Vec2 dv1 = B.v + Cross(B.w, p1.rB) - A.v - Cross(A.w, p1.rA);
    const b2Vec2 dv2 = B.v + Cross(B.w, p2.rB) - A.v - Cross(A.w, p2.rA);
    // The velocities the old impulses would leave without their own part: vn = K x + b.
    b2Vec2 b(b2Dot(dv1, n) - p1.velocityBias, b2Dot(dv2, n) - p2.velocityBias);
    b -= b2Mul(sc.K, old);
    b2Vec2 x;
    for (int way = 0;; ++way)
    {
        float vn1 = 0.0f, vn2 = 0.0f;
        if (way == 0)
            x = -b2Mul(sc.normalMass, b);
        else if (way == 1)
        {
            x.Set(-p1.normalMass * b.x, 0.0f);
            vn2 = sc.K.ex.y * x.x + b.y;
        }
        else if (way == 2)
        {
            x.Set(0.0f, -p2.normalMass * b.y);
            vn1 = sc.K.ey.x * x.y + b.x;
        }
        else if (way == 3)
        {
            x.SetZero();
            vn1 = b.x;
            vn2 = b.y;
        }
        else
            return;
        if (x.x >= 0.0f && x.y >= 0.0f && vn1 >= 0.0f && vn2 >= 0.0f)
            break;
    }
    const b2Vec2 d = x - old;
    const b2Vec2 P1 = d.x * n, P2 = d.y * n;
    A.v -= A.invMass * (P1 + P2);
    A.w -= A.invI * (Cross(p1.rA, P1) + Cross(p2.rA, P2));
    B.v += B.invMass * (P1 + P2);
    B.w += B.invI * (Cross(p1.rB, P1) + Cross(p2.rB, P2));
    p1.normalImpulse = x.x;
    p2.normalImpulse = x.y;
}

// Sequential impulses: friction within the normal impulse's cone, then no pull
// (two points together).
void SolveVelocities(WorldStep2D::SolverBody* bodies, WorldStep2D::SolverContact* contacts, int32_t count, int32_t iterations)
{
    for (int32_t it = 0; it < iterations; ++it)
        for (int32_t k = 0; k < count; ++k)
        {
            WorldStep2D::SolverContact& sc = contacts[k];
            WorldStep2D::SolverBody& A = bodies[sc.a];
            WorldStep2D::SolverBody& B = bodies[sc.b];
            const b2Vec2 n = sc.normal, t(n.y, -n.x);
            for (int32_t j = 0; j < sc.pointCount; ++j)
            {
                WorldStep2D::SolverPoint& p = sc.points[j];
                const b2Vec2 dv = B.v + Cross(B.w, p.rB) - A.v - Cross(A.w, p.rA);
                const float vt = b2Dot(dv, t) - sc.tangentSpeed;
                const float maxFriction = sc.friction * p.normalImpulse;
                const float newTangent = b2Clamp(p.tangentImpulse - p.tangentMass * vt, -maxFriction, maxFriction);
                ApplyImpulse(A, B, p, (newTangent - p.tangentImpulse) * t);
                p.tangentImpulse = newTangent;
            }
            if (sc.pointCount == 2)
            {
                SolveNormalPair(A, B, sc);
                continue;
            }
            for (int32_t j = 0; j < sc.pointCount; ++j)
            {
                WorldStep2D::SolverPoint& p = sc.points[j];
                const b2Vec2 dv = B.v + Cross(B.w, p.rB) - A.v - Cross(A.w, p.rA);
                const float vn = b2Dot(dv, n);
                const float newNormal = std::max(p.normalImpulse - p.normalMass * (vn - p.velocityBias), 0.0f);
                ApplyImpulse(A, B, p, (newNormal - p.normalImpulse) * n);
                p.normalImpulse = newNormal;
            }
        }
}

// The body's move over `h`, its translation and rotation within the per-step caps of the settings.
void IntegratePose(WorldStep2D::SolverBody& b, float h, const PhysicsTuning2D& tuning)
{
    const b2Vec2 translation = h * b.v;
    if (b2Dot(translation, translation) > tuning.maxTranslationSquared)
        b.v *= tuning.maxTranslation / translation.Length();
    const float rotation = h * b.w;
    if (rotation * rotation > tuning.maxRotationSquared)
        b.w *= tuning.maxRotation / std::fabs(rotation);
    b.c += h * b.v;
    b.a += h * b.w;
}

// One pass pushing overlap out along each contact's normal by a fraction `scale`,
// at most `maxCorrection`. With `impact` >= 0 only the bodies in slots `impact`
// and `impact` + 1 move (an impact's two), the others count as fixed. Answers the
// smallest separation found.
float SolvePositions(WorldStep2D::SolverBody* bodies, WorldStep2D::SolverContact* contacts, int32_t count, float scale,
    float maxCorrection, int32_t impact)
{
    float minSeparation = 0.0f;
    for (int32_t k = 0; k < count; ++k)
    {
        WorldStep2D::SolverContact& sc = contacts[k];
        WorldStep2D::SolverBody& A = bodies[sc.a];
        WorldStep2D::SolverBody& B = bodies[sc.b];
        const bool movesA = impact < 0 || sc.a == impact || sc.a == impact + 1;
        const bool movesB = impact < 0 || sc.b == impact || sc.b == impact + 1;
        const float mA = movesA ? A.invMass : 0.0f, iA = movesA ? A.invI : 0.0f;
        const float mB = movesB ? B.invMass : 0.0f, iB = movesB ? B.invI : 0.0f;
        const b2Manifold* manifold = sc.contact->GetManifold();
        for (int32_t j = 0; j < manifold->pointCount; ++j)
        {
            // Each point sees the bodies where the points before it left them.
            const b2Transform xfA = FrameOf(A), xfB = FrameOf(B);
            b2Vec2 normal, point;
            float separation;
            if (manifold->type == b2Manifold::e_circles)
            {
                const b2Vec2 pA = b2Mul(xfA, manifold->localPoint), pB = b2Mul(xfB, manifold->points[0].localPoint);
                normal = pB - pA;
                normal.Normalize();
                point = 0.5f * (pA + pB);
                separation = b2Dot(pB - pA, normal) - sc.radiusA - sc.radiusB;
            }
            else if (manifold->type == b2Manifold::e_faceA)
            {
                normal = b2Mul(xfA.q, manifold->localNormal);
                const b2Vec2 plane = b2Mul(xfA, manifold->localPoint);
                point = b2Mul(xfB, manifold->points[j].localPoint);
                separation = b2Dot(point - plane, normal) - sc.radiusA - sc.radiusB;
            }
            else
            {
                normal = b2Mul(xfB.q, manifold->localNormal);
                const b2Vec2 plane = b2Mul(xfB, manifold->localPoint);
                point = b2Mul(xfA, manifold->points[j].localPoint);
                separation = b2Dot(point - plane, normal) - sc.radiusA - sc.radiusB;
                normal = -normal;
            }
            const b2Vec2 rA = point - A.c, rB = point - B.c;
            minSeparation = std::min(minSeparation, separation);
            const float C = b2Clamp(scale * (separation + b2_linearSlop), -maxCorrection, 0.0f);
            const float rnA = Cross(rA, normal), rnB = Cross(rB, normal);
            const float K = mA + mB + iA * rnA * rnA + iB * rnB * rnB;
            const b2Vec2 P = (K > 0.0f ? -C / K : 0.0f) * normal;
            A.c -= mA * P;
            A.a -= iA * Cross(rA, P);
            B.c += mB * P;
            B.a += iB * Cross(rB, P);
        }
    }
    return minSeparation;
}

// A wheel joint's constraint at the bodies' present poses: its rows (across the
// axis, along it, about it), their masses, the spring's softness over `h`, and the
// kept impulses applied first when warm starting (scaled to this step by `ratio`).
void InitializeWheel(WorldStep2D::SolverJoint& j, WorldStep2D::SolverBody* bodies, float h, bool warm, float ratio)
{
    const WorldStep2D::JointExtra& e = *j.extra;
    const b2WheelJoint& joint = *e.joint;
    WorldStep2D::SolverBody& A = bodies[j.a];
    WorldStep2D::SolverBody& B = bodies[j.b];
    j.localAnchorA = e.localAnchorA;
    j.localAnchorB = e.localAnchorB;
    j.localXAxisA = e.localAxisA;
    j.localYAxisA = Cross(1.0f, e.localAxisA);
    j.localCenterA = A.localCenter;
    j.localCenterB = B.localCenter;
    j.invMassA = A.invMass;
    j.invMassB = B.invMass;
    j.invIA = A.invI;
    j.invIB = B.invI;
    const float mA = j.invMassA, mB = j.invMassB, iA = j.invIA, iB = j.invIB;
    const b2Rot qA(A.a), qB(B.a);
    const b2Vec2 rA = b2Mul(qA, j.localAnchorA - j.localCenterA);
    const b2Vec2 rB = b2Mul(qB, j.localAnchorB - j.localCenterB);
    const b2Vec2 d = B.c + rB - A.c - rA;

    j.ay = b2Mul(qA, j.localYAxisA);
    j.sAy = Cross(d + rA, j.ay);
    j.sBy = Cross(rB, j.ay);
    const float k = mA + mB + iA * j.sAy * j.sAy + iB * j.sBy * j.sBy;
    j.mass = k > 0.0f ? 1.0f / k : 0.0f;

    j.ax = b2Mul(qA, j.localXAxisA);
    j.sAx = Cross(d + rA, j.ax);
    j.sBx = Cross(rB, j.ax);
    const float kAxial = mA + mB + iA * j.sAx * j.sAx + iB * j.sBx * j.sBx;
    j.axialMass = kAxial > 0.0f ? 1.0f / kAxial : 0.0f;

    j.impulse = e.impulse;
    j.springImpulse = e.springImpulse;
    j.motorImpulse = e.motorImpulse;
    j.lowerImpulse = e.lowerImpulse;
    j.upperImpulse = e.upperImpulse;

    // The spring as a soft row: its stiffness pulls the offset along the axis back, its damping slows it.
    const float stiffness = joint.GetStiffness(), damping = joint.GetDamping();
    j.springMass = j.bias = j.gamma = 0.0f;
    if (stiffness > 0.0f && kAxial > 0.0f)
    {
        const float C = b2Dot(d, j.ax);
        const float gamma = h * (damping + h * stiffness);
        j.gamma = gamma > 0.0f ? 1.0f / gamma : 0.0f;
        j.bias = C * h * stiffness * j.gamma;
        const float soft = kAxial + j.gamma;
        j.springMass = soft > 0.0f ? 1.0f / soft : 0.0f;
    }
    else
        j.springImpulse = 0.0f;

    j.limit = joint.IsLimitEnabled();
    j.lower = joint.GetLowerLimit();
    j.upper = joint.GetUpperLimit();
    j.translation = b2Dot(j.ax, d);
    if (!j.limit)
        j.lowerImpulse = j.upperImpulse = 0.0f;

    j.motor = joint.IsMotorEnabled();
    j.motorSpeed = joint.GetMotorSpeed();
    j.maxMotorImpulse = h * joint.GetMaxMotorTorque();
    j.motorMass = 0.0f;
    if (j.motor)
        j.motorMass = iA + iB > 0.0f ? 1.0f / (iA + iB) : 0.0f;
    else
        j.motorImpulse = 0.0f;

    if (!warm)
    {
        j.impulse = j.springImpulse = j.motorImpulse = j.lowerImpulse = j.upperImpulse = 0.0f;
        return;
    }
    j.impulse *= ratio;
    j.springImpulse *= ratio;
    j.motorImpulse *= ratio;
    j.lowerImpulse *= ratio;
    j.upperImpulse *= ratio;
    const float axial = j.springImpulse + j.lowerImpulse - j.upperImpulse;
    const b2Vec2 P = j.impulse * j.ay + axial * j.ax;
    const float LA = j.impulse * j.sAy + axial * j.sAx + j.motorImpulse;
    const float LB = j.impulse * j.sBy + axial * j.sBx + j.motorImpulse;
    A.v -= mA * P;
    A.w -= iA * LA;
    B.v += mB * P;
    B.w += iB * LB;
}

// An impulse along the axis row (or across it), towards B.
void ApplyAxial(WorldStep2D::SolverJoint& j, WorldStep2D::SolverBody& A, WorldStep2D::SolverBody& B, float impulse,
    const b2Vec2& axis, float sA, float sB)
{
    const b2Vec2 P = impulse * axis;
    A.v -= j.invMassA * P;
    A.w -= j.invIA * impulse * sA;
    B.v += j.invMassB * P;
    B.w += j.invIB * impulse * sB;
}

// One velocity pass of a wheel joint: spring, motor, limit, then the line.
void SolveWheelVelocity(WorldStep2D::SolverJoint& j, WorldStep2D::SolverBody* bodies, float invH)
{
    WorldStep2D::SolverBody& A = bodies[j.a];
    WorldStep2D::SolverBody& B = bodies[j.b];
    {
        const float Cdot = b2Dot(j.ax, B.v - A.v) + j.sBx * B.w - j.sAx * A.w;
        const float impulse = -j.springMass * (Cdot + j.bias + j.gamma * j.springImpulse);
        j.springImpulse += impulse;
        ApplyAxial(j, A, B, impulse, j.ax, j.sAx, j.sBx);
    }
    {
        const float Cdot = B.w - A.w - j.motorSpeed;
        const float old = j.motorImpulse;
        j.motorImpulse = b2Clamp(old - j.motorMass * Cdot, -j.maxMotorImpulse, j.maxMotorImpulse);
        const float impulse = j.motorImpulse - old;
        A.w -= j.invIA * impulse;
        B.w += j.invIB * impulse;
    }
    if (j.limit)
    {
        // Each side lets the bodies close the gap left to it within the step, no more.
        {
            const float C = j.translation - j.lower;
            const float Cdot = b2Dot(j.ax, B.v - A.v) + j.sBx * B.w - j.sAx * A.w;
            const float old = j.lowerImpulse;
            j.lowerImpulse = std::max(old - j.axialMass * (Cdot + std::max(C, 0.0f) * invH), 0.0f);
            ApplyAxial(j, A, B, j.lowerImpulse - old, j.ax, j.sAx, j.sBx);
        }
        {
            const float C = j.upper - j.translation;
            const float Cdot = b2Dot(j.ax, A.v - B.v) + j.sAx * A.w - j.sBx * B.w;
            const float old = j.upperImpulse;
            j.upperImpulse = std::max(old - j.axialMass * (Cdot + std::max(C, 0.0f) * invH), 0.0f);
            ApplyAxial(j, A, B, old - j.upperImpulse, j.ax, j.sAx, j.sBx);
        }
    }
    const float Cdot = b2Dot(j.ay, B.v - A.v) + j.sBy * B.w - j.sAy * A.w;
    const float impulse = -j.mass * Cdot;
    j.impulse += impulse;
    ApplyAxial(j, A, B, impulse, j.ay, j.sAy, j.sBy);
}

// One position pass of a wheel joint: the limit's overrun along the axis, then the
// offset across it, each pushed out whole. True when what is left is within the slop.
bool SolveWheelPosition(const WorldStep2D::SolverJoint& j, WorldStep2D::SolverBody* bodies)
{
    WorldStep2D::SolverBody& A = bodies[j.a];
    WorldStep2D::SolverBody& B = bodies[j.b];
    const float mA = j.invMassA, mB = j.invMassB, iA = j.invIA, iB = j.invIB;
    auto push = [&](const b2Vec2& localAxis, bool along) {
        const b2Rot qA(A.a), qB(B.a);
        const b2Vec2 rA = b2Mul(qA, j.localAnchorA - j.localCenterA);
        const b2Vec2 rB = b2Mul(qB, j.localAnchorB - j.localCenterB);
        const b2Vec2 d = B.c - A.c + rB - rA;
        const b2Vec2 axis = b2Mul(qA, localAxis);
        const float sA = Cross(d + rA, axis), sB = Cross(rB, axis);
        float C = b2Dot(d, axis);
        if (along)
        {
            if (j.upper - j.lower < 2.0f * b2_linearSlop)
                C -= j.lower;
            else if (C <= j.lower)
                C = std::min(C - j.lower, 0.0f);
            else if (C >= j.upper)
                C = std::max(C - j.upper, 0.0f);
            else
                C = 0.0f;
            if (C == 0.0f)
                return 0.0f;
        }
        const float k = mA + mB + iA * sA * sA + iB * sB * sB;
        const float impulse = k != 0.0f ? -C / k : 0.0f;
        const b2Vec2 P = impulse * axis;
        A.c -= mA * P;
        A.a -= iA * impulse * sA;
        B.c += mB * P;
        B.a += iB * impulse * sB;
        return std::fabs(C);
    };
    float error = j.limit ? push(j.localXAxisA, true) : 0.0f;
    error = std::max(error, push(j.localYAxisA, false));
    return error <= b2_linearSlop;
}

// The impulses stay with the joint for the next step's warm start.
void StoreWheelImpulses(const WorldStep2D::SolverJoint& j)
{
    WorldStep2D::JointExtra& e = *j.extra;
    e.impulse = j.impulse;
    e.springImpulse = j.springImpulse;
    e.motorImpulse = j.motorImpulse;
    e.lowerImpulse = j.lowerImpulse;
    e.upperImpulse = j.upperImpulse;
}

bool IsSensorPair(const b2Contact* c) { return c->GetFixtureA()->IsSensor() || c->GetFixtureB()->IsSensor(); }

b2ContactImpulse ImpulseOf(const WorldStep2D::SolverContact& sc)
{
    b2ContactImpulse impulse;
    impulse.count = sc.pointCount;
    for (int32_t j = 0; j < sc.pointCount; ++j)
    {
        impulse.normalImpulses[j] = sc.points[j].normalImpulse;
        impulse.tangentImpulses[j] = sc.points[j].tangentImpulse;
    }
    return impulse;
}

// The library's update leaves contacts between resting or static bodies as they are.
bool EitherBodyActive(const b2Contact* c)
{
    const b2Body* a = c->GetFixtureA()->GetBody();
    const b2Body* b = c->GetFixtureB()->GetBody();
    return (a->IsAwake() && a->GetType() != b2_staticBody) || (b->IsAwake() && b->GetType() != b2_staticBody);
}

// A contact's edge in body A's contact list (kept to the library's friends).
struct ContactNodes : b2Contact
{
    static constexpr b2ContactEdge b2Contact::*kNodeA = &ContactNodes::m_nodeA;
};

// The fixture's broad-phase proxies (the library keeps them to its friends).
struct FixtureProxies : b2Fixture
{
    static constexpr b2FixtureProxy* b2Fixture::*kProxies = &FixtureProxies::m_proxies;
    static constexpr int32 b2Fixture::*kProxyCount = &FixtureProxies::m_proxyCount;
};

// The body's pose and sweep, which the library's own island solver writes
// without touching the broad phase: the island jobs write them the same way and
// the proxies that left their boxes move afterwards, on the calling thread.
// (An explicit instantiation may name the private members.)
template <typename Tag, typename Tag::Type Member>
struct LibraryMember
{
    friend typename Tag::Type MemberOf(Tag) { return Member; }
};
struct BodyPose { using Type = b2Transform b2Body::*; friend Type MemberOf(BodyPose); };
struct BodySweep { using Type = b2Sweep b2Body::*; friend Type MemberOf(BodySweep); };
template struct LibraryMember<BodyPose, &b2Body::m_xf>;
template struct LibraryMember<BodySweep, &b2Body::m_sweep>;
// The force and torque the library sums for its step.
struct BodyForce { using Type = b2Vec2 b2Body::*; friend Type MemberOf(BodyForce); };
struct BodyTorque { using Type = float b2Body::*; friend Type MemberOf(BodyTorque); };
template struct LibraryMember<BodyForce, &b2Body::m_force>;
template struct LibraryMember<BodyTorque, &b2Body::m_torque>;
// As the library's clearing after its solve (a body already clear is not written).
void ClearForcesOf(b2Body& b)
{
    b2Vec2& force = b.*MemberOf(BodyForce{});
    float& torque = b.*MemberOf(BodyTorque{});
    if (force.x != 0.0f || force.y != 0.0f || torque != 0.0f)
    {
        force.SetZero();
        torque = 0.0f;
    }
}
// The body's place in the library's island, which its step sets before each use:
// between steps our step keeps the body's place in its own table there.
struct BodyIndex { using Type = int32 b2Body::*; friend Type MemberOf(BodyIndex); };
template struct LibraryMember<BodyIndex, &b2Body::m_islandIndex>;
// The body's flag word; a bit the library leaves alone marks a body made asleep.
struct BodyFlags { using Type = uint16 b2Body::*; friend Type MemberOf(BodyFlags); };
template struct LibraryMember<BodyFlags, &b2Body::m_flags>;
constexpr uint16 kStartAsleepFlag = 0x8000;
bool StartsAsleep(const b2Body& b) { return (b.*MemberOf(BodyFlags{}) & kStartAsleepFlag) != 0; }

// Whether the broad phase's box of a proxy needs the library's move for the
// shape's new box: it left the box, or the box is far larger than it (the
// library shrinks such boxes). Called for more than it moves is harmless.
bool ProxyNeedsMove(const b2AABB& fat, const b2AABB& aabb)
{
    if (!fat.Contains(aabb))
        return true;
    const b2Vec2 r(4.0f * b2_aabbExtension, 4.0f * b2_aabbExtension);
    b2AABB large;
    large.lowerBound = aabb.lowerBound - r;
    large.upperBound = aabb.upperBound + r;
    return !large.Contains(fat);
}

// The proxy's box over the whole way from `start` to `end`.
void SweepProxyBox(const b2Fixture& f, b2FixtureProxy& proxy, const b2Transform& start, const b2Transform& end)
{
    b2AABB from, to;
    f.GetShape()->ComputeAABB(&from, start, proxy.childIndex);
    f.GetShape()->ComputeAABB(&to, end, proxy.childIndex);
    proxy.aabb.Combine(from, to);
}

// Whether the two bodies may meet (the library's own test, for worlds of our step).
bool BodiesMayCollide(const b2Body* a, const b2Body* b)
{
    if (a->GetType() != b2_dynamicBody && b->GetType() != b2_dynamicBody)
        return false;
    for (const b2JointEdge* edge = b->GetJointList(); edge != nullptr; edge = edge->next)
        if (edge->other == a && !edge->joint->GetCollideConnected())
            return false;
    return true;
}

// The worlds whose contacts are kept in arrays (contacts are made and destroyed on
// the thread that steps their world, outside the step's jobs). Never freed: a
// scene may let its world go while the program's statics are being destroyed.
std::vector<WorldStep2D::ContactArray*>& ContactArrays()
{
    static auto* arrays = new std::vector<WorldStep2D::ContactArray*>();
    return *arrays;
}

WorldStep2D::ContactArray* ArrayOf(const b2World* world)
{
    for (WorldStep2D::ContactArray* array : ContactArrays())
        if (array->world == world)
            return array;
    return nullptr;
}

// The library's contacts of circles and polygons, made here so that their manifolds
// can be worked out on the workers ahead of the library's serial contact update: the
// update then takes the manifold made for the very poses it passes, else works it
// out as the library would. The same functions give the same manifolds either way.
class PrecomputedContact2D : public b2Contact
{
public:
    using Slots = std::vector<WorldStep2D::ContactSlot>;
    PrecomputedContact2D(b2Fixture* a, b2Fixture* b) : b2Contact(a, 0, b, 0) { m_flags |= kOursFlag; }

    // Takes slot `index` of the step's table for what is worked out beside it.
    WorldStep2D::ContactSlot& TakeSlot(Slots& slots, int32_t index)
    {
        m_Slot = index;
        WorldStep2D::ContactSlot& slot = slots[size_t(index)];
        slot.contact = this;
        return slot;
    }
    // The contact's slot, when the table still holds it there.
    WorldStep2D::ContactSlot* Slot() const
    {
        Slots* slots = m_Array != nullptr ? m_Array->slots : nullptr;
        if (slots == nullptr || m_Slot < 0 || size_t(m_Slot) >= slots->size())
            return nullptr;
        WorldStep2D::ContactSlot& slot = (*slots)[size_t(m_Slot)];
        return slot.contact == this ? &slot : nullptr;
    }

    void Precompute(Slots& slots, int32_t index, const b2Transform& xfA, const b2Transform& xfB)
    {
        WorldStep2D::ContactSlot& slot = TakeSlot(slots, index);
        slot.readyA = xfA;
        slot.readyB = xfB;
        Collide(&slot.ready, xfA, xfB);
        m_HasReady = true;
        slot.world.Initialize(&slot.ready, xfA, m_fixtureA->GetShape()->m_radius, xfB, m_fixtureB->GetShape()->m_radius);
        slot.worldA = xfA;
        slot.worldB = xfB;
        m_HasWorld = false;
    }
    void Evaluate(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) override
    {
        // The world manifold made with the ready one holds only when that is taken.
        const WorldStep2D::ContactSlot* slot = m_HasReady ? Slot() : nullptr;
        m_HasWorld = slot != nullptr && SamePose(xfA, slot->readyA) && SamePose(xfB, slot->readyB);
        if (m_HasWorld)
            *manifold = slot->ready;
        else
            Collide(manifold, xfA, xfB);
        m_HasReady = false;
    }
    // The world manifold of the present manifold at the given poses, kept for the
    // listener (when this step gave the contact a slot).
    void PrecomputeWorld(const b2Transform& xfA, const b2Transform& xfB)
    {
        if (WorldStep2D::ContactSlot* slot = Slot())
            PrecomputeWorld(*slot, xfA, xfB);
    }
    void PrecomputeWorld(WorldStep2D::ContactSlot& slot, const b2Transform& xfA, const b2Transform& xfB)
    {
        slot.world.Initialize(&m_manifold, xfA, m_fixtureA->GetShape()->m_radius, xfB, m_fixtureB->GetShape()->m_radius);
        slot.worldA = xfA;
        slot.worldB = xfB;
        m_HasWorld = true;
    }
    bool TakeWorld(b2WorldManifold& out) const
    {
        const WorldStep2D::ContactSlot* slot = m_HasWorld ? Slot() : nullptr;
        if (slot == nullptr || !SamePose(m_fixtureA->GetBody()->GetTransform(), slot->worldA)
            || !SamePose(m_fixtureB->GetBody()->GetTransform(), slot->worldB))
            return false;
        out = slot->world;
        return true;
    }
    // Before any contact exists: the library's own table first, then ours over it,
    // then every kind's making wrapped to set the continuous mark.
    static bool Install();
    // Whether the contact was made between two non-sensors with a bullet body (the
    // continuous phase's contacts, chosen once at the making).
    static bool IsMarkedContinuous(const b2Contact& c) { return (c.*kFlags & kContinuousFlag) != 0; }
    // Told by a mark of its own: the contact's fixtures and shapes are not read.
    static bool IsOurs(const b2Contact* c) { return (c->*kFlags & kOursFlag) != 0; }

    // The work a job's collision update leaves to the calling thread.
    enum Deferred : uint8_t
    {
        kDeferDestroy = 1,
        kDeferWake = 2,
        kDeferBegin = 4,
        kDeferPreSolve = 8,
        kDeferEnd = 16,
        kPreSolvedInJob = 32, // the engine's own books: pre-solve ran in the job
        kDeferEnabled = 64,   // ... and the pair's enabled byte is to follow the contact
    };
    // The library's collision update of this contact, as its serial update does it,
    // but with the wake and the listener's calls handed back instead of made (the
    // filter is asked here: it only reads). The manifold before the update stays
    // in slot `index` for the listener. With the engine's own `books` as the
    // listener, a contact that was touching and still is (no begin, no end, no
    // wake) has pre-solve's own part done here.
    uint8_t UpdateInJob(Slots& slots, int32_t index, const b2BroadPhase& broadPhase, b2ContactFilter* filter, bool listener,
        PhysicsContacts2D* books)
    {
        WorldStep2D::ContactSlot& slot = TakeSlot(slots, index);
        if ((m_flags & e_filterFlag) && !PassFilter(filter))
            return kDeferDestroy;
        if (!EitherBodyActive(this))
            return 0;
        if (!broadPhase.TestOverlap((m_fixtureA->*FixtureProxies::kProxies)[m_indexA].proxyId,
                (m_fixtureB->*FixtureProxies::kProxies)[m_indexB].proxyId))
            return kDeferDestroy;
        const b2Manifold& old = slot.old = m_manifold;
        m_flags |= e_enabledFlag;
        const bool wasTouching = (m_flags & e_touchingFlag) != 0;
        const bool sensor = IsSensorPair(this);
        const b2Transform& xfA = m_fixtureA->GetBody()->GetTransform();
        const b2Transform& xfB = m_fixtureB->GetBody()->GetTransform();
        uint8_t deferred = 0;
        bool touching;
        if (sensor)
        {
            touching = b2TestOverlap(m_fixtureA->GetShape(), m_indexA, m_fixtureB->GetShape(), m_indexB, xfA, xfB);
            m_manifold.pointCount = 0;
        }
        else
        {
            Collide(&m_manifold, xfA, xfB);
            m_HasReady = false;
            PrecomputeWorld(slot, xfA, xfB);
            touching = m_manifold.pointCount > 0;
            // The stored impulses of the same features warm the solver again.
            for (int32 i = 0; i < m_manifold.pointCount; ++i)
            {
                b2ManifoldPoint& now = m_manifold.points[i];
                now.normalImpulse = 0.0f;
                now.tangentImpulse = 0.0f;
                for (int32 j = 0; j < old.pointCount; ++j)
                    if (old.points[j].id.key == now.id.key)
                    {
                        now.normalImpulse = old.points[j].normalImpulse;
                        now.tangentImpulse = old.points[j].tangentImpulse;
                        break;
                    }
            }
            if (touching != wasTouching)
                deferred |= kDeferWake;
        }
        if (touching)
            m_flags |= e_touchingFlag;
        else
            m_flags &= ~e_touchingFlag;
        if (listener)
        {
            if (touching && !wasTouching)
                deferred |= kDeferBegin;
            if (touching && !sensor)
                deferred |= kDeferPreSolve;
            if (!touching && wasTouching)
                deferred |= kDeferEnd;
        }
        if (books != nullptr && deferred == kDeferPreSolve)
        {
            const ContactPair2D* pair = books->PreSolveEntry(this);
            deferred = kPreSolvedInJob;
            if (pair != nullptr && pair->enabled != IsEnabled())
                deferred |= kDeferEnabled;
        }
        return deferred;
    }
    // The contact's place in this step's contact order, or -1 when it has none.
    int32_t SlotIndex() const { return Slot() != nullptr ? m_Slot : -1; }
    // The filter's verdict on a contact flagged for it: false destroys the contact.
    bool PassFilter(b2ContactFilter* filter)
    {
        if (!BodiesMayCollide(m_fixtureA->GetBody(), m_fixtureB->GetBody()) ||
            (filter != nullptr && !filter->ShouldCollide(m_fixtureA, m_fixtureB)))
            return false;
        m_flags &= ~e_filterFlag;
        return true;
    }
    ContactExtra2D& Extra() { return m_Extra; }

    // Joins the array of the world the contact is made in, when one keeps it.
    void Join(WorldStep2D::ContactArray* array)
    {
        m_Array = array;
        if (array == nullptr)
            return;
        // Mostly gaps (the world steps through the library): closed before it grows.
        if (array->gaps > 64 && 2 * array->gaps > array->contacts.size())
            array->Compact();
        m_ArrayIndex = int32_t(array->contacts.size());
        array->contacts.push_back(this);
    }
    void Leave()
    {
        if (m_Array == nullptr)
            return;
        m_Array->contacts[size_t(m_ArrayIndex)] = nullptr;
        ++m_Array->gaps;
        m_Array = nullptr;
    }
    void MoveInArray(WorldStep2D::ContactArray* array, int32_t index)
    {
        m_Array = array;
        m_ArrayIndex = index;
    }

protected:
    virtual void Collide(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) const = 0;
    static bool SamePose(const b2Transform& a, const b2Transform& b)
    {
        return a.p.x == b.p.x && a.p.y == b.p.y && a.q.s == b.q.s && a.q.c == b.q.c;
    }

private:
    static constexpr uint32 b2Contact::*kFlags = &PrecomputedContact2D::m_flags;
    static constexpr uint32 kContinuousFlag = 0x8000; // bits the library leaves alone
    static constexpr uint32 kOursFlag = 0x4000;
    static constexpr int kTypes = b2Shape::e_typeCount;
    template <int Kind>
    static b2Contact* CreateMarked(b2Fixture* a, int32 indexA, b2Fixture* b, int32 indexB, b2BlockAllocator* allocator)
    {
        b2Contact* c = s_Made[Kind](a, indexA, b, indexB, allocator);
        if (c != nullptr && !IsSensorPair(c) && (c->GetFixtureA()->GetBody()->IsBullet() || c->GetFixtureB()->GetBody()->IsBullet()))
            c->*kFlags |= kContinuousFlag;
        return c;
    }
    template <size_t... Kinds>
    static void WrapAll(std::index_sequence<Kinds...>)
    {
        ((Wrap(s_registers[Kinds / kTypes][Kinds % kTypes], s_Made[Kinds], &CreateMarked<int(Kinds)>)), ...);
    }
    static void Wrap(b2ContactRegister& entry, b2ContactCreateFcn*& made, b2ContactCreateFcn* create)
    {
        made = entry.createFcn;
        if (made != nullptr)
            entry.createFcn = create;
    }
    static b2ContactCreateFcn* s_Made[kTypes * kTypes]; // the functions wrapped
    // The library's update walks every contact each step: what our step works out
    // beside a contact lives in the step's table, so that contacts stay small.
    ContactExtra2D m_Extra;
    // The array of the world's step, whose table holds the slot.
    WorldStep2D::ContactArray* m_Array = nullptr;
    int32_t m_Slot = -1;
    int32_t m_ArrayIndex = -1;
    bool m_HasReady = false;
    bool m_HasWorld = false;
};

template<class ShapeA, class ShapeB, void (*CollideFn)(b2Manifold*, const ShapeA*, const b2Transform&, const ShapeB*, const b2Transform&)>
class PairContact2D final : public PrecomputedContact2D
{
public:
    PairContact2D(b2Fixture* a, b2Fixture* b) : PrecomputedContact2D(a, b) {}
    static b2Contact* Create(b2Fixture* a, int32, b2Fixture* b, int32, b2BlockAllocator* allocator)
    {
        auto* contact = new (allocator->Allocate(sizeof(PairContact2D))) PairContact2D(a, b);
        contact->Join(ArrayOf(a->GetBody()->GetWorld()));
        return contact;
    }
    static void Destroy(b2Contact* contact, b2BlockAllocator* allocator)
    {
        static_cast<PairContact2D*>(contact)->Leave();
        static_cast<PairContact2D*>(contact)->~PairContact2D();
        allocator->Free(contact, sizeof(PairContact2D));
    }

private:
    void Collide(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) const override
    {
        CollideFn(manifold, static_cast<const ShapeA*>(m_fixtureA->GetShape()), xfA, static_cast<const ShapeB*>(m_fixtureB->GetShape()), xfB);
    }
};

// A contact the size of the library's own ones, within one block size of them.
static_assert(sizeof(PairContact2D<b2PolygonShape, b2PolygonShape, &b2CollidePolygons>) <= 256);

b2ContactCreateFcn* PrecomputedContact2D::s_Made[kTypes * kTypes] = {};

bool PrecomputedContact2D::Install()
{
    if (!s_initialized)
    {
        InitializeRegisters();
        s_initialized = true;
    }
    using Circles = PairContact2D<b2CircleShape, b2CircleShape, &b2CollideCircles>;
    using PolygonCircle = PairContact2D<b2PolygonShape, b2CircleShape, &b2CollidePolygonAndCircle>;
    using Polygons = PairContact2D<b2PolygonShape, b2PolygonShape, &b2CollidePolygons>;
    AddType(&Circles::Create, &Circles::Destroy, b2Shape::e_circle, b2Shape::e_circle);
    AddType(&PolygonCircle::Create, &PolygonCircle::Destroy, b2Shape::e_polygon, b2Shape::e_circle);
    AddType(&Polygons::Create, &Polygons::Destroy, b2Shape::e_polygon, b2Shape::e_polygon);
    WrapAll(std::make_index_sequence<size_t(kTypes * kTypes)>{});
    return true;
}

// At load time, before any world can hold a contact.
const bool s_PrecomputedContactsInstalled = PrecomputedContact2D::Install();

// Hands each job a run of the contacts to work out.
struct NarrowPhaseJob
{
    b2Contact* const* contacts;
    PrecomputedContact2D::Slots* slots;
    JobRange ranges[kMaxJobRanges];

    static void Run(void* data, unsigned index)
    {
        const NarrowPhaseJob& job = *static_cast<const NarrowPhaseJob*>(data);
        const JobRange& range = job.ranges[index];
        for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
        {
            b2Contact* c = job.contacts[i];
            static_cast<PrecomputedContact2D*>(c)->Precompute(*job.slots, int32_t(i), c->GetFixtureA()->GetBody()->GetTransform(),
                c->GetFixtureB()->GetBody()->GetTransform());
        }
    }
};
} // namespace

void b2RangedTask::Execute(bool wait)
{
    m_JobCount = 0;
    const int64_t count = GetItemCount();
    if (count <= 0)
        return;
    if (m_Workers > 0 && GetJobQueue() != nullptr)
        m_JobCount = ComputeJobRangesForWorkers(m_Workers, m_Ranges, uint64_t(count), uint64_t(std::max<int32_t>(1, m_MinPerJob)));
    if (m_JobCount <= 1)
    {
        m_JobCount = 1;
        m_Ranges[0] = JobRange{0, uint64_t(count), 1};
        ExecuteRange(m_Ranges[0], 0);
        return;
    }
    // The ranges after the first go to the workers; the first is worked here at
    // once, rather than this thread waiting for a worker to wake and take it.
    ScheduleJobForEach(m_Fence, &RunRange, this, uint32_t(m_JobCount - 1), nullptr, kSideBySide);
    ExecuteRange(m_Ranges[0], 0);
    if (wait)
        Complete();
}

void b2RangedTask::RunRange(void* data, unsigned index)
{
    auto* task = static_cast<b2RangedTask*>(data);
    task->ExecuteRange(task->m_Ranges[index + 1], index + 1);
}

JobFence b2BatchTask::Schedule(const JobFence& dependency)
{
    m_Scheduled = 0;
    if (Skip())
        return dependency;
    if (m_Jobs == nullptr)
    {
        Run();
        return dependency;
    }
    m_Fence.Clear();
    m_Jobs->ScheduleJob(m_Fence, &RunJob, this, dependency);
    m_Scheduled = 1;
    return m_Fence;
}

void b2BatchTask::RunJob(void* data)
{
    static_cast<b2BatchTask*>(data)->Run();
}

int b2BatchRangedTask::Plan()
{
    m_JobCount = 0;
    const int64_t count = GetItemCount();
    if (count <= 0)
        return 0;
    if (m_Jobs != nullptr && m_Workers > 0)
        m_JobCount = ComputeJobRangesForWorkers(m_Workers, m_Ranges, uint64_t(count), uint64_t(std::max<int32_t>(1, m_MinPerJob)));
    if (m_JobCount <= 1)
    {
        m_JobCount = 1;
        m_Ranges[0] = JobRange{0, uint64_t(count), 1};
    }
    return m_JobCount;
}

void b2BatchRangedTask::RunHere()
{
    for (int r = 0; r < m_JobCount; ++r)
        ExecuteRange(m_Ranges[r], unsigned(r));
}

JobFence b2BatchRangedTask::Schedule(const JobFence& dependency)
{
    m_Scheduled = 0;
    if (Plan() == 0)
        return dependency;
    if (m_Jobs == nullptr)
    {
        ExecuteRange(m_Ranges[0], 0);
        return dependency;
    }
    m_Fence.Clear();
    m_Jobs->ScheduleJobForEach(m_Fence, &RunRange, this, uint32_t(m_JobCount), nullptr, dependency);
    m_Scheduled = m_JobCount;
    return m_Fence;
}

void b2BatchRangedTask::RunRange(void* data, unsigned index)
{
    auto* task = static_cast<b2BatchRangedTask*>(data);
    task->ExecuteRange(task->m_Ranges[index], index);
}

namespace step2d
{
namespace
{
constexpr size_t kStackAlignment = 16;
size_t RoundedUp(size_t bytes) { return (bytes + kStackAlignment - 1) & ~(kStackAlignment - 1); }
} // namespace

b2StackAllocator::~b2StackAllocator()
{
    for (const Entry& e : m_Entries)
        if (e.own)
            SEDGE_FREE(kMemPhysics2D, e.data);
    if (m_Data != nullptr)
        SEDGE_FREE(kMemPhysics2D, m_Data);
}

void b2StackAllocator::Grow(size_t bytes)
{
    if (m_Data != nullptr)
        SEDGE_FREE(kMemPhysics2D, m_Data);
    m_Capacity = RoundedUp(bytes);
    m_Data = static_cast<char*>(SEDGE_MALLOC_ALIGNED(kMemPhysics2D, m_Capacity, kStackAlignment));
}

void b2StackAllocator::Reserve(size_t bytes)
{
    if (m_Entries.empty() && bytes > m_Capacity)
        Grow(std::max(bytes, 2 * m_Capacity));
}

void* b2StackAllocator::Allocate(size_t bytes)
{
    const size_t size = RoundedUp(std::max<size_t>(bytes, 1));
    Entry e{nullptr, size, false};
    if (m_Index + size <= m_Capacity)
    {
        e.data = m_Data + m_Index;
        m_Index += size;
    }
    else
    {
        e.data = static_cast<char*>(SEDGE_MALLOC_ALIGNED(kMemPhysics2D, size, kStackAlignment));
        e.own = true;
    }
    m_Entries.push_back(e);
    m_Allocation += size;
    m_MaxAllocation = std::max(m_MaxAllocation, m_Allocation);
    return e.data;
}

bool b2StackAllocator::Free(void* block)
{
    if (m_Entries.empty() || m_Entries.back().data != block)
        return false;
    const Entry e = m_Entries.back();
    m_Entries.pop_back();
    if (e.own)
        SEDGE_FREE(kMemPhysics2D, e.data);
    else
        m_Index -= e.size;
    m_Allocation -= e.size;
    // Empty again: the buffer grows to the largest use, so that the next one fits.
    if (m_Entries.empty() && m_MaxAllocation > m_Capacity)
        Grow(m_MaxAllocation);
    return true;
}
} // namespace step2d

void WorldStep2D::ContactArray::Compact()
{
    size_t kept = 0;
    for (b2Contact* c : contacts)
        if (c != nullptr)
        {
            static_cast<PrecomputedContact2D*>(c)->MoveInArray(this, int32_t(kept));
            contacts[kept++] = c;
        }
    contacts.resize(kept);
    gaps = 0;
}

void WorldStep2D::AttachContacts(const b2World& world)
{
    DetachContacts();
    m_ContactArray.world = &world;
    m_ContactArray.slots = &m_Slots;
    // The library's list holds the newest contact first.
    for (const b2Contact* c = world.GetContactList(); c != nullptr; c = c->GetNext())
        if (PrecomputedContact2D::IsOurs(c))
            m_ContactArray.contacts.push_back(const_cast<b2Contact*>(c));
    std::reverse(m_ContactArray.contacts.begin(), m_ContactArray.contacts.end());
    for (size_t i = 0; i < m_ContactArray.contacts.size(); ++i)
        static_cast<PrecomputedContact2D*>(m_ContactArray.contacts[i])->MoveInArray(&m_ContactArray, int32_t(i));
    ContactArrays().push_back(&m_ContactArray);
}

void WorldStep2D::DetachContacts()
{
    if (m_ContactArray.world == nullptr)
        return;
    for (b2Contact* c : m_ContactArray.contacts)
        if (c != nullptr)
            static_cast<PrecomputedContact2D*>(c)->MoveInArray(nullptr, -1);
    std::vector<ContactArray*>& arrays = ContactArrays();
    arrays.erase(std::find(arrays.begin(), arrays.end(), &m_ContactArray));
    m_ContactArray.contacts.clear();
    m_ContactArray.gaps = 0;
    m_ContactArray.world = nullptr;
    m_ContactArray.slots = nullptr;
}

ContactExtra2D* WorldStep2D::ExtraOf(b2Contact* contact)
{
    return PrecomputedContact2D::IsOurs(contact) ? &static_cast<PrecomputedContact2D*>(contact)->Extra() : nullptr;
}

void WorldStep2D::GetWorldManifold(const b2Contact& contact, b2WorldManifold& out)
{
    if (!PrecomputedContact2D::IsOurs(&contact) || !static_cast<const PrecomputedContact2D&>(contact).TakeWorld(out))
        contact.GetWorldManifold(&out);
}

void WorldStep2D::MarkStartAsleep(b2Body& body)
{
    if (!body.IsAwake())
        body.*MemberOf(BodyFlags{}) |= kStartAsleepFlag;
}

bool WorldStep2D::IsStartAsleep(const b2Body& body)
{
    return StartsAsleep(body);
}

void WorldStep2D::Forget(const b2Body* body)
{
    m_Extra.erase(body);
    // Its joints go with it.
    for (const b2JointEdge* edge = body->GetJointList(); edge != nullptr; edge = edge->next)
        m_JointExtra.erase(edge->joint);
}

void WorldStep2D::ForgetJoint(const b2Joint* joint)
{
    m_JointExtra.erase(joint);
}

bool WorldStep2D::ListJoints(b2World& world)
{
    ++m_JointStamp;
    size_t count = 0;
    for (b2Joint* j = world.GetJointList(); j != nullptr; j = j->GetNext(), ++count)
    {
        // The library steps the world and keeps its own impulses: ours would be stale after.
        if (j->GetType() != e_wheelJoint)
        {
            m_JointExtra.clear();
            return false;
        }
        auto* wheel = static_cast<b2WheelJoint*>(j);
        JointExtra& e = m_JointExtra[j];
        // Books left by a joint that went without a word: they start again.
        if (e.joint != wheel || e.bodyA != j->GetBodyA() || e.bodyB != j->GetBodyB() || !(e.localAnchorA == wheel->GetLocalAnchorA())
            || !(e.localAnchorB == wheel->GetLocalAnchorB()) || !(e.localAxisA == wheel->GetLocalAxisA()))
        {
            e = JointExtra{};
            e.joint = wheel;
            e.bodyA = j->GetBodyA();
            e.bodyB = j->GetBodyB();
            e.localAnchorA = wheel->GetLocalAnchorA();
            e.localAnchorB = wheel->GetLocalAnchorB();
            e.localAxisA = wheel->GetLocalAxisA();
        }
        e.seen = m_JointStamp;
    }
    if (m_JointExtra.size() > count)
        for (auto it = m_JointExtra.begin(); it != m_JointExtra.end();)
            it = it->second.seen != m_JointStamp ? m_JointExtra.erase(it) : std::next(it);
    return true;
}


void WorldStep2D::FillSolverBody(SolverBody& s) const
{
    const b2Body* b = s.body;
    s.c = s.c0 = b->GetWorldCenter();
    s.a = s.a0 = b->GetAngle();
    s.v = b->GetLinearVelocity();
    s.w = b->GetAngularVelocity();
    s.localCenter = b->GetLocalCenter();
    s.dynamic = b->GetType() == b2_dynamicBody;
    s.moves = b->GetType() != b2_staticBody;
    s.bullet = b->IsBullet();
    const float mass = b->GetMass();
    s.invMass = s.dynamic && mass > 0.0f ? 1.0f / mass : 0.0f;
    // The inertia about the centre of mass (the library answers it about the origin).
    const float inertia = b->GetInertia() - mass * b2Dot(s.localCenter, s.localCenter);
    s.invI = s.dynamic && inertia > 0.0f ? 1.0f / inertia : 0.0f;
    // Whatever pushed the body since the last step (scripts, particles) is in the library's sums.
    s.force = b->*MemberOf(BodyForce{});
    s.torque = b->*MemberOf(BodyTorque{});
    auto extra = m_Extra.find(b);
    s.sleepTime = extra != m_Extra.end() ? extra->second.sleepTime : 0.0f;
}

void WorldStep2D::ListBodies(const b2World& world)
{
    // The moving bodies in the world's order (the island search's seeds keep the
    // library's order), the static ones after them from the end.
    int32 front = 0, back = int32(m_BodyList.size());
    for (b2Body* b = const_cast<b2World&>(world).GetBodyList(); b != nullptr; b = b->GetNext())
    {
        const int32 index = b->GetType() != b2_staticBody ? front++ : --back;
        b->*MemberOf(BodyIndex{}) = index;
        m_BodyList[size_t(index)] = b;
    }
    m_MovingBodyCount = front;
}

void WorldStep2D::ListLinks(const JobRange& range, unsigned list)
{
    std::vector<Link>& links = m_Links[list];
    links.clear();
    for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
    {
        b2Body* b = m_BodyList[size_t(i)];
        BodyState& state = m_BodyStates[size_t(i)];
        // Its first solve is over: from now on new contacts wake it.
        if (StartsAsleep(*b))
            b->*MemberOf(BodyFlags{}) &= uint16(~kStartAsleepFlag);
        const bool moves = b->GetType() != b2_staticBody;
        state = BodyState{0, -1, int32_t(list), int32_t(links.size()), 0, moves && b->IsAwake() && b->IsEnabled()};
        if (!moves)
            continue;
        for (const b2ContactEdge* edge = b->GetContactList(); edge != nullptr; edge = edge->next)
        {
            b2Contact* c = edge->contact;
            const b2Body* other = edge->other;
            if (!c->IsEnabled() || !c->IsTouching() || IsSensorPair(c)
                || (b->GetType() != b2_dynamicBody && other->GetType() != b2_dynamicBody))
                continue;
            links.push_back(Link{c, const_cast<b2Body*>(other), other->GetType() == b2_staticBody ? -1 : other->*MemberOf(BodyIndex{}),
                edge == &(c->*ContactNodes::kNodeA)});
        }
        // Then its joints (the step made their books before the jobs).
        for (const b2JointEdge* edge = b->GetJointList(); edge != nullptr; edge = edge->next)
        {
            b2Body* other = edge->other;
            if (!other->IsEnabled())
                continue;
            auto extra = m_JointExtra.find(edge->joint);
            if (extra == m_JointExtra.end())
                continue;
            links.push_back(Link{nullptr, other, other->GetType() == b2_staticBody ? -1 : other->*MemberOf(BodyIndex{}),
                edge->joint->GetBodyA() == b, &extra->second});
        }
        state.linkCount = int32_t(links.size()) - state.firstLink;
    }
}

// The island flags of the search, cleared before it: a body's search state, with
// the links the search follows from it listed at the same time.
class b2ClearFlagsTask : public b2RangedTask
{
public:
    b2ClearFlagsTask(WorldStep2D& step, b2World& world, int workers)
        : b2RangedTask(&world, workers, step.m_Tuning->jobOptions.m_ClearFlagsPerJob), m_Step(step)
    {
    }

protected:
    WorldStep2D& m_Step;
};

class b2ClearBodyIslandFlagsTask final : public b2ClearFlagsTask
{
public:
    using b2ClearFlagsTask::b2ClearFlagsTask;
    int64_t GetItemCount() const override { return int64_t(m_Step.m_BodyList.size()); }

protected:
    void ExecuteRange(const JobRange& range, unsigned index) override { m_Step.ListLinks(range, index); }
};

template <typename FoundIsland>
void WorldStep2D::BuildIslands(b2World& world, int workers, FoundIsland&& found)
{
    // The links are read from contacts and bodies just written on the workers:
    // each job lists those of a run of bodies, and the search reads the lists.
    m_BodyStates.resize(m_BodyList.size());
    // (A contact is taken from the moving body done first: it needs no flag of its own.)
    static_assert(kMaxJobRanges <= kMaxLinkLists);
    b2ClearBodyIslandFlagsTask bodies(*this, world, workers);
    bodies.Execute(true);
    // Jobs solve the islands found while the search goes on: nothing they read may
    // move. A body is in one island at most, a contact too; each static end of a
    // contact is one solver body more. All of it is given back after the solve
    // (the search stack, on top, once the search is done).
    const size_t bodyCount = size_t(world.GetBodyCount()), contactCount = size_t(world.GetContactCount());
    const size_t jointCount = size_t(world.GetJointCount());
    const size_t solverBodyCount = bodyCount + contactCount + jointCount;
    m_Scratch.Reserve(decltype(m_Islands)::BytesFor(bodyCount) + decltype(m_IslandBodies)::BytesFor(bodyCount)
        + decltype(m_IslandContactList)::BytesFor(contactCount) + decltype(m_ContactIndices)::BytesFor(contactCount)
        + decltype(m_IslandJointList)::BytesFor(jointCount) + decltype(m_JointIndices)::BytesFor(jointCount)
        + decltype(m_BatchBodies)::BytesFor(solverBodyCount) + decltype(m_Bodies)::BytesFor(solverBodyCount)
        + decltype(m_Stack)::BytesFor(bodyCount));
    m_Islands.Take(m_Scratch, bodyCount);
    m_IslandBodies.Take(m_Scratch, bodyCount);
    m_IslandContactList.Take(m_Scratch, contactCount);
    m_ContactIndices.Take(m_Scratch, contactCount);
    m_IslandJointList.Take(m_Scratch, jointCount);
    m_JointIndices.Take(m_Scratch, jointCount);
    m_BatchBodies.Take(m_Scratch, solverBodyCount);
    m_Bodies.Take(m_Scratch, solverBodyCount);
    m_Stack.Take(m_Scratch, bodyCount);

    // Only the moving bodies and the contacts are listed here: each batch's solver
    // makes its solver bodies and contacts from them.
    int32_t solverBodies = 0;
    for (size_t seed = 0; seed < size_t(m_MovingBodyCount); ++seed)
    {
        BodyState& seedState = m_BodyStates[size_t(seed)];
        if (seedState.state != 0 || !seedState.seed)
            continue;
        const int32_t islandIndex = int32_t(m_Islands.size());
        Island island{solverBodies, 0, int32_t(m_IslandContactList.size()), 0, FLT_MAX, int32_t(m_IslandBodies.size()), 0, 0,
            false, false, int32_t(m_IslandJointList.size()), 0};
        m_Stack.clear();
        m_Stack.push_back(int32_t(seed));
        seedState.state = 1;
        int32_t staticEnds = 0;
        while (!m_Stack.empty())
        {
            const int32_t b = m_Stack.back();
            m_Stack.pop_back();
            BodyState& state = m_BodyStates[size_t(b)];
            state.islandSlot = island.firstBody + int32_t(m_IslandBodies.size()) - island.firstMovingBody;
            m_IslandBodies.push_back(m_BodyList[size_t(b)]);
            state.state = 2;
            const Link* link = m_Links[state.linkList].data() + state.firstLink;
            for (const Link* end = link + state.linkCount; link != end; ++link)
            {
                // Islands do not reach across static bodies; a contact or joint
                // between two moving bodies is taken from the one done first.
                auto take = [&](auto& list, auto* item) {
                    using Entry = std::decay_t<decltype(list[0])>;
                    if (link->other < 0)
                    {
                        list.push_back(Entry{item, islandIndex, staticEnds++, b, -1, link->otherBody, link->selfIsA});
                        return;
                    }
                    BodyState& o = m_BodyStates[size_t(link->other)];
                    if (o.state == 2)
                        return;
                    list.push_back(Entry{item, islandIndex, -1, b, link->other, nullptr, link->selfIsA});
                    if (o.state == 0)
                    {
                        o.state = 1;
                        m_Stack.push_back(link->other);
                    }
                };
                if (link->joint != nullptr)
                    take(m_IslandJointList, link->joint);
                else
                    take(m_IslandContactList, link->contact);
            }
        }
        island.movingBodyCount = int32_t(m_IslandBodies.size()) - island.firstMovingBody;
        // A static body joins each of its contacts as a copy of its own: it never moves.
        island.bodyCount = island.movingBodyCount + staticEnds;
        island.contactCount = int32_t(m_IslandContactList.size()) - island.firstContact;
        island.jointCount = int32_t(m_IslandJointList.size()) - island.firstJoint;
        solverBodies += island.bodyCount;
        m_Islands.push_back(island);
        found(islandIndex);
    }
    m_Stack.Give(m_Scratch);
    m_SolverBodyCount = solverBodies;
    m_IslandCount = int(m_Islands.size());
}

void WorldStep2D::GiveBackScratch()
{
    m_Bodies.Give(m_Scratch);
    m_BatchBodies.Give(m_Scratch);
    m_JointIndices.Give(m_Scratch);
    m_IslandJointList.Give(m_Scratch);
    m_ContactIndices.Give(m_Scratch);
    m_IslandContactList.Give(m_Scratch);
    m_IslandBodies.Give(m_Scratch);
    m_Islands.Give(m_Scratch);
}

namespace step2d
{
// Our contact solver over one batch's constraints, a range of contacts at a time
// where the work of a contact is its own.
class b2ContactSolver
{
public:
    void Reset(WorldStep2D::SolverBody* bodies, WorldStep2D::SolverContact* contacts, int32_t count)
    {
        m_Bodies = bodies;
        m_Contacts = contacts;
        m_Count = count;
    }
    WorldStep2D::SolverContact& Contact(int32_t k) { return m_Contacts[k]; }
    void InitializeContact(int32_t k, bool warm, float ratio) { SetUpContact(m_Contacts[k], warm, ratio); }
    void InitializeVelocityConstraint(int32_t k, const b2WorldManifold& world)
    {
        SetUpVelocityConstraint(m_Contacts[k], world, m_Bodies);
    }
    void WarmStart() { ::WarmStart(m_Bodies, m_Contacts, m_Count); }
    void SolveVelocityConstraints(int32_t iterations) { SolveVelocities(m_Bodies, m_Contacts, m_Count, iterations); }
    // The impulses stay with the manifold for the next step's warm start.
    void StoreImpulses(int32_t k)
    {
        const WorldStep2D::SolverContact& sc = m_Contacts[k];
        b2Manifold* manifold = sc.contact->GetManifold();
        for (int32_t j = 0; j < sc.pointCount; ++j)
        {
            manifold->points[j].normalImpulse = sc.points[j].normalImpulse;
            manifold->points[j].tangentImpulse = sc.points[j].tangentImpulse;
        }
    }
    // One pass over contacts [first, first + count): true when the overlap left is within the slop.
    bool SolvePositionConstraints(int32_t first, int32_t count, const PhysicsTuning2D& tuning)
    {
        return SolvePositions(m_Bodies, m_Contacts + first, count, tuning.baumgarteScale, tuning.maxLinearCorrection, -1)
            >= -3.0f * b2_linearSlop;
    }

private:
    WorldStep2D::SolverBody* m_Bodies = nullptr;
    WorldStep2D::SolverContact* m_Contacts = nullptr;
    int32_t m_Count = 0;
};
} // namespace step2d

// The links of one island solver's chain, in the order they run.
#define SEDGE_SOLVER_RANGED_TASK(Name)                                                                                 \
    class Name final : public b2BatchRangedTask                                                                      \
    {                                                                                                                \
    public:                                                                                                          \
        b2IslandDiscreteSolver* m_Solver = nullptr;                                                                  \
        int64_t GetItemCount() const override;                                                                       \
                                                                                                                     \
    protected:                                                                                                       \
        void ExecuteRange(const JobRange& range, unsigned index) override;                                           \
    };
#define SEDGE_SOLVER_SINGLE_TASK(Name)                                                                                 \
    class Name final : public b2BatchTask                                                                            \
    {                                                                                                                \
    public:                                                                                                          \
        b2IslandDiscreteSolver* m_Solver = nullptr;                                                                  \
                                                                                                                     \
    protected:                                                                                                       \
        bool Skip() const override;                                                                                  \
        void Run() override;                                                                                         \
    };
SEDGE_SOLVER_RANGED_TASK(b2SolveDiscreteIslandVelocitiesTask)
SEDGE_SOLVER_RANGED_TASK(b2InitializeContactSolverTask)
SEDGE_SOLVER_RANGED_TASK(b2InitializeVelocityConstraintsTask)
SEDGE_SOLVER_SINGLE_TASK(b2WarmStartContactSolverTask)
SEDGE_SOLVER_SINGLE_TASK(b2InitializeVelocityJointConstraintsTask)
SEDGE_SOLVER_SINGLE_TASK(b2SolveVelocityConstraintsTask)
SEDGE_SOLVER_RANGED_TASK(b2StoreConstraintImpulsesTask)
SEDGE_SOLVER_SINGLE_TASK(b2SolveDiscreteIslandIntegratePosesTask)
SEDGE_SOLVER_SINGLE_TASK(b2SolvePositionConstraintsTask)
SEDGE_SOLVER_RANGED_TASK(b2SolveDiscreteIslandWritePosesTask)
SEDGE_SOLVER_RANGED_TASK(b2ReportPostSolveTask)
SEDGE_SOLVER_RANGED_TASK(b2SolveDiscreteIslandBodySleepTask)
#undef SEDGE_SOLVER_RANGED_TASK
#undef SEDGE_SOLVER_SINGLE_TASK

// One batch of islands: its slices of the step's arrays, its constraint memory,
// and the chain of jobs that solves it while the search goes on.
class b2IslandDiscreteSolver
{
public:
    // The batch of islands [firstIsland, firstIsland + islandCount).
    void Reset(WorldStep2D& step, b2World& world, int workers, int32_t firstIsland, int32_t islandCount);
    // Prepares the indices, then schedules the chain and hands it to the workers.
    void Schedule();
    void Complete() { CompleteJobFence(m_FinalFence); }
    // The listener's impulses, in contact order; then the constraint memory goes.
    void ReportPostSolve(b2ContactListener* listener);
    // A contact's or joint's bodies among the batch's solver bodies, A first; a static
    // body's copy is listed in the batch here.
    template <class IslandItem>
    WorldStep2D::IndexPair BatchIndexPair(const IslandItem& item)
    {
        const int32_t self = m_Step->m_BodyStates[size_t(item.self)].islandSlot - m_FirstBody;
        int32_t other;
        if (item.other >= 0)
            other = m_Step->m_BodyStates[size_t(item.other)].islandSlot - m_FirstBody;
        else
        {
            const WorldStep2D::Island& island = m_Step->m_Islands[size_t(item.island)];
            other = island.firstBody - m_FirstBody + island.movingBodyCount + item.staticCopy;
            m_BatchBodies[other] = item.staticBody;
        }
        return item.selfIsA ? WorldStep2D::IndexPair{self, other} : WorldStep2D::IndexPair{other, self};
    }

    WorldStep2D* m_Step = nullptr;
    b2World* m_World = nullptr;
    int m_Workers = 0;
    b2Vec2 m_Gravity{0.0f, 0.0f};
    float m_Dt = 0.0f;
    WorldStep2D::Island* m_Islands = nullptr;
    int32_t m_IslandCount = 0;
    int32_t m_FirstBody = 0, m_BodyCount = 0;
    WorldStep2D::SolverBody* m_Bodies = nullptr;
    b2Body** m_BatchBodies = nullptr;
    b2Body* const* m_MovingBodies = nullptr;
    int32_t m_MovingCount = 0;
    int32_t m_FirstContact = 0, m_ContactCount = 0;
    const WorldStep2D::IslandContact* m_IslandContacts = nullptr;
    WorldStep2D::IndexPair* m_ContactIndices = nullptr;
    int32_t m_FirstJoint = 0, m_JointCount = 0;
    const WorldStep2D::IslandJoint* m_IslandJoints = nullptr;
    WorldStep2D::IndexPair* m_JointIndices = nullptr;
    bool m_PositionSolved = false;
    step2d::b2StackAllocator m_Allocator;
    WorldStep2D::SolverContact* m_Contacts = nullptr;
    WorldStep2D::SolverJoint* m_Joints = nullptr;
    b2ContactImpulse* m_Reports = nullptr;
    step2d::b2ContactSolver m_ContactSolver;
    std::optional<BatchedJobs> m_Jobs;
    JobFence m_FinalFence;
    int m_ScheduledJobs = 0;
    // Runs of one-job links, each worked by one job.
    struct ChainRun
    {
        b2BatchTask** tasks;
        int count;
        static void Run(void* data)
        {
            const ChainRun& run = *static_cast<const ChainRun*>(data);
            for (int t = 0; t < run.count; ++t)
                run.tasks[t]->RunHere();
        }
    };
    ChainRun m_Runs[12];
    b2BatchTask* m_RunTasks[12];
    int m_RunCount = 0;

    b2SolveDiscreteIslandVelocitiesTask m_Velocities;
    b2InitializeContactSolverTask m_InitializeContacts;
    b2InitializeVelocityConstraintsTask m_InitializeVelocities;
    b2WarmStartContactSolverTask m_WarmStart;
    b2InitializeVelocityJointConstraintsTask m_InitializeJoints;
    b2SolveVelocityConstraintsTask m_SolveVelocities;
    b2StoreConstraintImpulsesTask m_StoreImpulses;
    b2SolveDiscreteIslandIntegratePosesTask m_IntegratePoses;
    b2SolvePositionConstraintsTask m_SolvePositions;
    b2SolveDiscreteIslandWritePosesTask m_WritePoses;
    b2ReportPostSolveTask m_ReportPostSolve;
    b2SolveDiscreteIslandBodySleepTask m_BodySleep;
};

// The indices the chain reads, set from the island search's before it runs.
class b2PrepareDiscreteIslandContactIndexTask final : public b2RangedTask
{
public:
    b2PrepareDiscreteIslandContactIndexTask(b2IslandDiscreteSolver& solver, int32_t minPerJob)
        : b2RangedTask(solver.m_World, solver.m_Workers, minPerJob), m_Solver(solver)
    {
    }
    int64_t GetItemCount() const override { return m_Solver.m_ContactCount; }

protected:
    void ExecuteRange(const JobRange& range, unsigned) override
    {
        for (uint64_t k = range.startIndex; k < range.startIndex + range.count; ++k)
            m_Solver.m_ContactIndices[k] = m_Solver.BatchIndexPair(m_Solver.m_IslandContacts[k]);
    }

private:
    b2IslandDiscreteSolver& m_Solver;
};

class b2PrepareDiscreteIslandJointIndexTask final : public b2RangedTask
{
public:
    b2PrepareDiscreteIslandJointIndexTask(b2IslandDiscreteSolver& solver, int32_t minPerJob)
        : b2RangedTask(solver.m_World, solver.m_Workers, minPerJob), m_Solver(solver)
    {
    }
    int64_t GetItemCount() const override { return m_Solver.m_JointCount; }

protected:
    void ExecuteRange(const JobRange& range, unsigned) override
    {
        for (uint64_t k = range.startIndex; k < range.startIndex + range.count; ++k)
            m_Solver.m_JointIndices[k] = m_Solver.BatchIndexPair(m_Solver.m_IslandJoints[k]);
    }

private:
    b2IslandDiscreteSolver& m_Solver;
};

// Each moving body to its solver slot; its slot in the search goes back to -1.
class b2PrepareDiscreteIslandBodyIndexTask final : public b2RangedTask
{
public:
    b2PrepareDiscreteIslandBodyIndexTask(b2IslandDiscreteSolver& solver, int32_t minPerJob)
        : b2RangedTask(solver.m_World, solver.m_Workers, minPerJob), m_Solver(solver)
    {
    }
    int64_t GetItemCount() const override { return m_Solver.m_MovingCount; }

protected:
    void ExecuteRange(const JobRange& range, unsigned) override
    {
        WorldStep2D& step = *m_Solver.m_Step;
        for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
        {
            b2Body* body = m_Solver.m_MovingBodies[i];
            WorldStep2D::BodyState& state = step.m_BodyStates[size_t(body->*MemberOf(BodyIndex{}))];
            m_Solver.m_BatchBodies[state.islandSlot - m_Solver.m_FirstBody] = body;
            state.islandSlot = -1;
        }
    }

private:
    b2IslandDiscreteSolver& m_Solver;
};

void b2IslandDiscreteSolver::Reset(WorldStep2D& step, b2World& world, int workers, int32_t firstIsland, int32_t islandCount)
{
    m_Step = &step;
    m_World = &world;
    m_Workers = workers;
    m_Gravity = step.m_Gravity;
    m_Dt = step.m_Dt;
    m_Islands = step.m_Islands.data() + firstIsland;
    m_IslandCount = islandCount;
    const WorldStep2D::Island& first = m_Islands[0];
    const WorldStep2D::Island& last = m_Islands[islandCount - 1];
    m_FirstBody = first.firstBody;
    m_BodyCount = last.firstBody + last.bodyCount - first.firstBody;
    m_Bodies = step.m_Bodies.data() + m_FirstBody;
    m_BatchBodies = step.m_BatchBodies.data() + m_FirstBody;
    m_MovingBodies = step.m_IslandBodies.data() + first.firstMovingBody;
    m_MovingCount = last.firstMovingBody + last.movingBodyCount - first.firstMovingBody;
    m_FirstContact = first.firstContact;
    m_ContactCount = last.firstContact + last.contactCount - first.firstContact;
    m_IslandContacts = step.m_IslandContactList.data() + m_FirstContact;
    m_ContactIndices = step.m_ContactIndices.data() + m_FirstContact;
    m_FirstJoint = first.firstJoint;
    m_JointCount = last.firstJoint + last.jointCount - first.firstJoint;
    m_IslandJoints = step.m_IslandJointList.data() + m_FirstJoint;
    m_JointIndices = step.m_JointIndices.data() + m_FirstJoint;
    m_PositionSolved = false;
}

void b2IslandDiscreteSolver::Schedule()
{
    const PhysicsJobOptions2D& options = m_Step->m_Tuning->jobOptions;
    b2PrepareDiscreteIslandContactIndexTask contacts(*this, options.m_ClearFlagsPerJob);
    b2PrepareDiscreteIslandJointIndexTask joints(*this, options.m_ClearFlagsPerJob);
    contacts.Execute(false);
    joints.Execute(false);
    contacts.Complete();
    joints.Complete();
    b2PrepareDiscreteIslandBodyIndexTask bodies(*this, options.m_ClearFlagsPerJob);
    bodies.Execute(true);

    // One velocity constraint and one report per contact (the position pass reads the
    // velocity constraint's), one constraint per joint.
    const size_t count = size_t(m_ContactCount), jointCount = size_t(m_JointCount);
    m_Allocator.Reserve(count * (sizeof(WorldStep2D::SolverContact) + sizeof(b2ContactImpulse)) + jointCount * sizeof(WorldStep2D::SolverJoint) + 64);
    m_Contacts = count > 0 ? static_cast<WorldStep2D::SolverContact*>(m_Allocator.Allocate(count * sizeof(WorldStep2D::SolverContact))) : nullptr;
    m_Reports = count > 0 ? static_cast<b2ContactImpulse*>(m_Allocator.Allocate(count * sizeof(b2ContactImpulse))) : nullptr;
    m_Joints = jointCount > 0 ? static_cast<WorldStep2D::SolverJoint*>(m_Allocator.Allocate(jointCount * sizeof(WorldStep2D::SolverJoint))) : nullptr;
    m_ContactSolver.Reset(m_Bodies, m_Contacts, m_ContactCount);

    BatchedJobs* jobs = nullptr;
    if (m_Workers > 0 && GetJobQueue() != nullptr)
        jobs = &m_Jobs.emplace(0, BatchedJobs::kBatchLimitOnRequest);
    const int32_t bodiesPerJob = options.m_IslandSolverBodiesPerJob, contactsPerJob = options.m_IslandSolverContactsPerJob;
    b2BatchRangedTask* perBody[] = {&m_Velocities, &m_WritePoses, &m_BodySleep};
    b2BatchRangedTask* perContact[] = {&m_InitializeContacts, &m_InitializeVelocities, &m_StoreImpulses, &m_ReportPostSolve};
    b2BatchTask* single[] = {&m_WarmStart, &m_InitializeJoints, &m_SolveVelocities, &m_IntegratePoses, &m_SolvePositions};
    for (b2BatchRangedTask* task : perBody)
        task->Bind(jobs, m_Workers, bodiesPerJob);
    for (b2BatchRangedTask* task : perContact)
        task->Bind(jobs, m_Workers, contactsPerJob);
    for (b2BatchTask* task : single)
        task->Bind(jobs);
    m_Velocities.m_Solver = m_InitializeContacts.m_Solver = m_InitializeVelocities.m_Solver = this;
    m_WarmStart.m_Solver = m_InitializeJoints.m_Solver = m_SolveVelocities.m_Solver = m_StoreImpulses.m_Solver = this;
    m_IntegratePoses.m_Solver = m_SolvePositions.m_Solver = m_WritePoses.m_Solver = m_ReportPostSolve.m_Solver = this;
    m_BodySleep.m_Solver = this;

    // The chain, in order. Links that need one job each and follow one another go
    // in one job that works them in turn: the order is the same, and a small batch
    // is not a dozen hops from worker to worker.
    b2BatchTask* chain[] = {&m_Velocities, &m_InitializeContacts, &m_InitializeVelocities, &m_WarmStart, &m_InitializeJoints,
        &m_SolveVelocities, &m_StoreImpulses, &m_IntegratePoses, &m_SolvePositions, &m_WritePoses, &m_ReportPostSolve, &m_BodySleep};
    const int links = m_World->GetAllowSleeping() ? int(std::size(chain)) : int(std::size(chain)) - 1;
    JobFence fence;
    m_ScheduledJobs = 0;
    m_RunCount = 0;
    int runTasks = 0;
    for (int i = 0; i < links;)
    {
        const int needs = chain[i]->Plan();
        if (needs == 0 || jobs == nullptr)
        {
            if (needs > 0)
                chain[i]->RunHere();
            ++i;
            continue;
        }
        if (needs > 1)
        {
            fence = chain[i]->Schedule(fence);
            m_ScheduledJobs += chain[i]->GetScheduledJobCount();
            ++i;
            continue;
        }
        ChainRun& run = m_Runs[m_RunCount++];
        run.tasks = m_RunTasks + runTasks;
        run.count = 0;
        for (; i < links; ++i)
        {
            const int n = chain[i]->Plan();
            if (n > 1)
                break;
            if (n == 1)
                run.tasks[run.count++] = chain[i];
        }
        runTasks += run.count;
        JobFence done;
        jobs->ScheduleJob(done, &ChainRun::Run, &run, fence);
        fence = done;
        ++m_ScheduledJobs;
    }
    m_FinalFence = fence;
    if (jobs != nullptr)
    {
        jobs->KickJobs();
        m_Jobs.reset();
    }
}

void b2IslandDiscreteSolver::ReportPostSolve(b2ContactListener* listener)
{
    if (listener != nullptr)
        for (int32_t k = 0; k < m_ContactCount; ++k)
            listener->PostSolve(m_Contacts[k].contact, &m_Reports[k]);
    if (m_Joints != nullptr)
        m_Allocator.Free(m_Joints);
    m_Joints = nullptr;
    if (m_Reports != nullptr)
        m_Allocator.Free(m_Reports);
    if (m_Contacts != nullptr)
        m_Allocator.Free(m_Contacts);
    m_Reports = nullptr;
    m_Contacts = nullptr;
}

// 1. Each solver body from its library body; a dynamic one's velocities take gravity, the forces told and damping.
int64_t b2SolveDiscreteIslandVelocitiesTask::GetItemCount() const { return m_Solver->m_BodyCount; }
void b2SolveDiscreteIslandVelocitiesTask::ExecuteRange(const JobRange& range, unsigned)
{
    const WorldStep2D& step = *m_Solver->m_Step;
    const float h = m_Solver->m_Dt;
    for (uint64_t n = range.startIndex; n < range.startIndex + range.count; ++n)
    {
        WorldStep2D::SolverBody& b = m_Solver->m_Bodies[n];
        b.body = m_Solver->m_BatchBodies[n];
        step.FillSolverBody(b);
        if (!b.dynamic)
            continue;
        b.v += h * (b.body->GetGravityScale() * m_Solver->m_Gravity + b.invMass * b.force);
        b.w += h * b.invI * b.torque;
        b.v *= 1.0f / (1.0f + h * b.body->GetLinearDamping());
        b.w *= 1.0f / (1.0f + h * b.body->GetAngularDamping());
    }
}

// 2. Each contact's constraint from the contact, its bodies from the prepared indices.
int64_t b2InitializeContactSolverTask::GetItemCount() const { return m_Solver->m_ContactCount; }
void b2InitializeContactSolverTask::ExecuteRange(const JobRange& range, unsigned)
{
    const WorldStep2D& step = *m_Solver->m_Step;
    for (uint64_t k = range.startIndex; k < range.startIndex + range.count; ++k)
    {
        WorldStep2D::SolverContact& sc = m_Solver->m_ContactSolver.Contact(int32_t(k));
        sc.contact = m_Solver->m_IslandContacts[k].contact;
        sc.a = m_Solver->m_ContactIndices[k].first;
        sc.b = m_Solver->m_ContactIndices[k].second;
        m_Solver->m_ContactSolver.InitializeContact(int32_t(k), step.m_WarmStarting, step.m_DtRatio);
    }
}

// 3. Each contact's velocity constraint at the bodies' present poses.
int64_t b2InitializeVelocityConstraintsTask::GetItemCount() const { return m_Solver->m_ContactCount; }
void b2InitializeVelocityConstraintsTask::ExecuteRange(const JobRange& range, unsigned)
{
    const WorldStep2D& step = *m_Solver->m_Step;
    for (uint64_t k = range.startIndex; k < range.startIndex + range.count; ++k)
    {
        b2Contact* c = m_Solver->m_ContactSolver.Contact(int32_t(k)).contact;
        b2WorldManifold world;
        // The contact update worked it out for these poses (the engine's books leave the manifold as it is).
        if (step.m_Books != nullptr)
            WorldStep2D::GetWorldManifold(*c, world);
        else
            c->GetWorldManifold(&world);
        m_Solver->m_ContactSolver.InitializeVelocityConstraint(int32_t(k), world);
    }
}

// 4. The stored impulses, once, over every contact in order.
bool b2WarmStartContactSolverTask::Skip() const { return !m_Solver->m_Step->m_WarmStarting || m_Solver->m_ContactCount == 0; }
void b2WarmStartContactSolverTask::Run() { m_Solver->m_ContactSolver.WarmStart(); }

// 5. Each joint's constraint, in batch order, its kept impulses applied when warm starting.
bool b2InitializeVelocityJointConstraintsTask::Skip() const { return m_Solver->m_JointCount == 0; }
void b2InitializeVelocityJointConstraintsTask::Run()
{
    b2IslandDiscreteSolver& s = *m_Solver;
    const WorldStep2D& step = *s.m_Step;
    for (int32_t k = 0; k < s.m_JointCount; ++k)
    {
        WorldStep2D::SolverJoint& j = s.m_Joints[k];
        j.extra = s.m_IslandJoints[k].joint;
        j.a = s.m_JointIndices[k].first;
        j.b = s.m_JointIndices[k].second;
        InitializeWheel(j, s.m_Bodies, s.m_Dt, step.m_WarmStarting, step.m_DtRatio);
    }
}

// 6. The velocity iterations in one job: each pass the joints, then every contact, in order.
bool b2SolveVelocityConstraintsTask::Skip() const { return false; }
void b2SolveVelocityConstraintsTask::Run()
{
    b2IslandDiscreteSolver& s = *m_Solver;
    const int32_t iterations = s.m_Step->m_VelocityIterations;
    if (s.m_JointCount == 0)
    {
        s.m_ContactSolver.SolveVelocityConstraints(iterations);
        return;
    }
    const float invH = s.m_Dt > 0.0f ? 1.0f / s.m_Dt : 0.0f;
    for (int32_t it = 0; it < iterations; ++it)
    {
        for (int32_t k = 0; k < s.m_JointCount; ++k)
            SolveWheelVelocity(s.m_Joints[k], s.m_Bodies, invH);
        s.m_ContactSolver.SolveVelocityConstraints(1);
    }
    for (int32_t k = 0; k < s.m_JointCount; ++k)
        StoreWheelImpulses(s.m_Joints[k]);
}

// 7. Each contact's impulses back into its manifold.
int64_t b2StoreConstraintImpulsesTask::GetItemCount() const { return m_Solver->m_ContactCount; }
void b2StoreConstraintImpulsesTask::ExecuteRange(const JobRange& range, unsigned)
{
    for (uint64_t k = range.startIndex; k < range.startIndex + range.count; ++k)
        m_Solver->m_ContactSolver.StoreImpulses(int32_t(k));
}

// 8. Positions, within the per-step caps of the settings.
bool b2SolveDiscreteIslandIntegratePosesTask::Skip() const { return m_Solver->m_BodyCount == 0; }
void b2SolveDiscreteIslandIntegratePosesTask::Run()
{
    const PhysicsTuning2D& tuning = *m_Solver->m_Step->m_Tuning;
    for (int32_t n = 0; n < m_Solver->m_BodyCount; ++n)
        if (m_Solver->m_Bodies[n].moves)
            IntegratePose(m_Solver->m_Bodies[n], m_Solver->m_Dt, tuning);
}

// 9. Overlap pushed out along each contact's normal, a fraction per pass, each
// island until its overlap is within the slop: the passes an island takes do not
// depend on the islands batched with it.
bool b2SolvePositionConstraintsTask::Skip() const { return false; }
void b2SolvePositionConstraintsTask::Run()
{
    b2IslandDiscreteSolver& s = *m_Solver;
    const PhysicsTuning2D& tuning = *s.m_Step->m_Tuning;
    bool all = true;
    for (int32_t n = 0; n < s.m_IslandCount; ++n)
    {
        WorldStep2D::Island& island = s.m_Islands[n];
        island.positionSolved = false;
        WorldStep2D::SolverJoint* joints = s.m_Joints + (island.firstJoint - s.m_FirstJoint);
        for (int32_t it = 0; it < s.m_Step->m_PositionIterations && !island.positionSolved; ++it)
        {
            const bool contacts = s.m_ContactSolver.SolvePositionConstraints(island.firstContact - s.m_FirstContact, island.contactCount, tuning);
            bool held = true;
            for (int32_t k = 0; k < island.jointCount; ++k)
                held = SolveWheelPosition(joints[k], s.m_Bodies) && held;
            island.positionSolved = contacts && held;
        }
        all = all && island.positionSolved;
    }
    s.m_PositionSolved = all;
}

// 10. Poses and velocities to the moving bodies: each belongs to this batch alone,
// and the broad phase is only read until every batch is solved.
int64_t b2SolveDiscreteIslandWritePosesTask::GetItemCount() const { return m_Solver->m_BodyCount; }
void b2SolveDiscreteIslandWritePosesTask::ExecuteRange(const JobRange& range, unsigned)
{
    for (uint64_t n = range.startIndex; n < range.startIndex + range.count; ++n)
    {
        const WorldStep2D::SolverBody& s = m_Solver->m_Bodies[n];
        if (!s.moves)
            continue;
        b2Body* body = s.body;
        if (!body->IsAwake())
            body->SetAwake(true);
        // As the library's SetTransform leaves them (a body whose centre is its origin needs no turn of it).
        b2Transform& xf = body->*MemberOf(BodyPose{});
        xf.q.Set(s.a);
        const bool centred = s.localCenter.x == 0.0f && s.localCenter.y == 0.0f;
        xf.p = centred ? s.c : s.c - b2Mul(xf.q, s.localCenter);
        b2Sweep& sweep = body->*MemberOf(BodySweep{});
        sweep.c = b2Mul(xf, sweep.localCenter);
        sweep.a = s.a;
        // The sweep keeps where the step started, for the fixtures' boxes and the continuous phase.
        sweep.c0 = s.c0;
        sweep.a0 = s.a0;
        body->SetLinearVelocity(s.v);
        body->SetAngularVelocity(s.w);
    }
}

// 11. Each contact's report; the world manifold the listener gets after the step,
// at the poses just written; the engine's books take the impulses here (each
// contact writes its own entry).
int64_t b2ReportPostSolveTask::GetItemCount() const { return m_Solver->m_ContactCount; }
void b2ReportPostSolveTask::ExecuteRange(const JobRange& range, unsigned)
{
    PhysicsContacts2D* books = m_Solver->m_Step->m_Books;
    for (uint64_t k = range.startIndex; k < range.startIndex + range.count; ++k)
    {
        const WorldStep2D::SolverContact& sc = m_Solver->m_Contacts[k];
        m_Solver->m_Reports[k] = ImpulseOf(sc);
        b2Contact* c = sc.contact;
        if (PrecomputedContact2D::IsOurs(c))
            static_cast<PrecomputedContact2D*>(c)->PrecomputeWorld(c->GetFixtureA()->GetBody()->GetTransform(),
                c->GetFixtureB()->GetBody()->GetTransform());
        if (books != nullptr)
            books->PostSolve(c, &m_Solver->m_Reports[k]);
    }
}

// 12. Sleep, decided for each island of the batch as the library's island solver
// decides it (so it does not depend on how islands are batched): an island sleeps
// when every body in it has been still long enough and its positions were solved.
int64_t b2SolveDiscreteIslandBodySleepTask::GetItemCount() const { return m_Solver->m_IslandCount; }
void b2SolveDiscreteIslandBodySleepTask::ExecuteRange(const JobRange& range, unsigned)
{
    const WorldStep2D& step = *m_Solver->m_Step;
    const PhysicsTuning2D& tuning = *step.m_Tuning;
    const float h = m_Solver->m_Dt;
    const float linear2 = tuning.linearSleepTolerance * tuning.linearSleepTolerance;
    const float angular2 = tuning.angularSleepTolerance * tuning.angularSleepTolerance;
    for (uint64_t n = range.startIndex; n < range.startIndex + range.count; ++n)
    {
        WorldStep2D::Island& island = m_Solver->m_Islands[n];
        WorldStep2D::SolverBody* bodies = m_Solver->m_Bodies + (island.firstBody - m_Solver->m_FirstBody);
        island.minSleepTime = FLT_MAX;
        for (int32_t i = 0; i < island.bodyCount; ++i)
        {
            WorldStep2D::SolverBody& b = bodies[i];
            if (!b.moves)
                continue;
            if (!b.body->IsSleepingAllowed() || b.w * b.w > angular2 || b2Dot(b.v, b.v) > linear2)
                b.sleepTime = 0.0f;
            else
                b.sleepTime += h;
            island.minSleepTime = std::min(island.minSleepTime, b.sleepTime);
        }
        const bool sleeps = island.minSleepTime >= tuning.timeToSleep && island.positionSolved;
        island.sleeps = sleeps;
        island.sleepsToKeep = 0;
        for (int32_t i = 0; i < island.bodyCount; ++i)
        {
            WorldStep2D::SolverBody& s = bodies[i];
            if (!s.moves)
                continue;
            // The sleep time goes into the body's books, when it has them.
            s.keepSleep = false;
            if (auto extra = step.m_Extra.find(s.body); extra != step.m_Extra.end())
                extra->second.sleepTime = sleeps ? 0.0f : s.sleepTime;
            else if (sleeps || s.sleepTime > 0.0f)
            {
                s.keepSleep = true;
                ++island.sleepsToKeep;
            }
            if (sleeps)
                s.body->SetAwake(false);
        }
    }
}

b2IslandDiscreteSolver& WorldStep2D::TakeSolver()
{
    if (size_t(m_SolverCount) == m_Solvers.size())
        m_Solvers.push_back(SEDGE_NEW(b2IslandDiscreteSolver, kMemPhysics2D)());
    return *m_Solvers[size_t(m_SolverCount++)];
}

WorldStep2D::~WorldStep2D()
{
    DetachContacts();
    for (b2IslandDiscreteSolver* solver : m_Solvers)
        SEDGE_DELETE(solver, kMemPhysics2D);
}

// The swept boxes of the fixtures of the bodies the islands moved; the proxies
// that left their boxes are listed for the broad phase's move.
class b2SynchronizeFixturesTask final : public b2RangedTask
{
public:
    b2SynchronizeFixturesTask(WorldStep2D& step, b2World& world, int workers)
        : b2RangedTask(&world, workers, step.m_Tuning->jobOptions.m_SyncDiscreteFixturesPerJob), m_Step(step)
    {
    }
    int64_t GetItemCount() const override { return int64_t(m_Step.m_IslandBodies.size()); }

protected:
    void ExecuteRange(const JobRange& range, unsigned index) override
    {
        std::vector<WorldStep2D::ProxyMove>& moves = m_Step.m_ProxyMoves[index];
        moves.clear();
        for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
        {
            b2Body& body = *m_Step.m_IslandBodies[size_t(i)];
            const b2Sweep& sweep = body.*MemberOf(BodySweep{});
            b2Transform start;
            start.q.Set(sweep.a0);
            start.p = sweep.c0 - b2Mul(start.q, sweep.localCenter);
            const b2Transform& end = body.GetTransform();
            for (b2Fixture* f = body.GetFixtureList(); f != nullptr; f = f->GetNext())
            {
                b2FixtureProxy* proxies = f->*FixtureProxies::kProxies;
                for (int32 p = 0; p < f->*FixtureProxies::kProxyCount; ++p)
                {
                    SweepProxyBox(*f, proxies[p], start, end);
                    if (ProxyNeedsMove(m_Step.m_BroadPhase->GetFatAABB(proxies[p].proxyId), proxies[p].aabb))
                        moves.push_back(WorldStep2D::ProxyMove{proxies[p].proxyId, proxies[p].aabb, end.p - start.p});
                }
            }
        }
    }

private:
    WorldStep2D& m_Step;
};

void WorldStep2D::SolveDiscrete(b2World& world, int workers)
{
    const PhysicsJobOptions2D& options = m_Tuning->jobOptions;
    m_SolverCount = 0;
    // Islands gathered into batches by cost; each batch is solved by its chain of
    // jobs as soon as it closes, while the search goes on. With no worker one
    // batch holds every island.
    const bool batches = workers > 0 && GetJobQueue() != nullptr;
    int32_t batchStart = 0;
    int64_t cost = 0;
    auto close = [&](int32_t end) {
        b2IslandDiscreteSolver& solver = TakeSolver();
        solver.Reset(*this, world, workers, batchStart, end - batchStart);
        solver.Schedule();
        batchStart = end;
        cost = 0;
    };
    BuildIslands(world, workers, [&](int32_t index) {
        const Island& island = m_Islands[size_t(index)];
        cost += int64_t(island.bodyCount) * options.m_IslandSolverBodyCostScale
            + int64_t(island.contactCount) * options.m_IslandSolverContactCostScale
            + int64_t(island.jointCount) * options.m_IslandSolverJointCostScale;
        if (batches && cost >= options.m_IslandSolverCostThreshold)
            close(index + 1);
    });
    if (batchStart < int32_t(m_Islands.size()))
        close(int32_t(m_Islands.size()));
    // Last first: the workers take the batches from the first on, and a batch not
    // yet started is worked here while this thread waits for it.
    for (int n = m_SolverCount; n-- > 0;)
        m_Solvers[size_t(n)]->Complete();
    b2ContactManager& manager = const_cast<b2ContactManager&>(world.GetContactManager());
    // The engine's books took the impulses in the jobs.
    b2ContactListener* listener = m_Books != nullptr ? nullptr : manager.m_contactListener;
    for (int n = 0; n < m_SolverCount; ++n)
        m_Solvers[size_t(n)]->ReportPostSolve(listener);
    m_JobCount = batches ? 0 : 1;
    for (int n = 0; batches && n < m_SolverCount; ++n)
        m_JobCount += m_Solvers[size_t(n)]->m_ScheduledJobs;
    // Books for the sleep times of bodies that had none, once every island is solved.
    for (const Island& island : m_Islands)
    {
        if (island.sleepsToKeep == 0)
            continue;
        for (int32_t i = 0; i < island.bodyCount; ++i)
        {
            const SolverBody& s = m_Bodies[size_t(island.firstBody + i)];
            if (s.moves && s.keepSleep)
                m_Extra[s.body].sleepTime = island.sleeps ? 0.0f : s.sleepTime;
        }
    }
    b2SynchronizeFixturesTask sync(*this, world, workers);
    sync.Execute(true);
    MergeProxyMoves(manager.m_broadPhase, sync.GetJobCount());
    GiveBackScratch();
    FindNewContacts(world, workers);
}

namespace
{
// The library's time-of-impact state of a contact: its flag word, impact count and
// cached impact fraction; its links, and its making (kept to the library's
// friends; a derived class may name them).
struct ContactToi : b2Contact
{
    static constexpr uint32 b2Contact::*kFlags = &ContactToi::m_flags;
    static constexpr int32 b2Contact::*kToiCount = &ContactToi::m_toiCount;
    static constexpr float b2Contact::*kToi = &ContactToi::m_toi;
    static constexpr b2Contact* b2Contact::*kPrev = &ContactToi::m_prev;
    static constexpr b2Contact* b2Contact::*kNext = &ContactToi::m_next;
    static constexpr b2ContactEdge b2Contact::*kNodeA = &ContactToi::m_nodeA;
    static constexpr b2ContactEdge b2Contact::*kNodeB = &ContactToi::m_nodeB;
    static constexpr uint32 kToiFlag = e_toiFlag;
    static constexpr uint32 kIslandFlag = e_islandFlag;
    // The library's update of one contact, with the listener.
    static void UpdateWith(b2Contact& c, b2ContactListener* listener) { (c.*(&ContactToi::Update))(listener); }
    static b2Contact* Make(b2Fixture* a, int32 indexA, b2Fixture* b, int32 indexB, b2BlockAllocator* allocator)
    {
        return Create(a, indexA, b, indexB, allocator);
    }
};

b2Sweep& SweepOf(b2Body& b) { return b.*MemberOf(BodySweep{}); }
// The body's frame from its sweep's present centre and angle.
void SynchronizeTransform(b2Body& b)
{
    const b2Sweep& sweep = SweepOf(b);
    b2Transform& xf = b.*MemberOf(BodyPose{});
    xf.q.Set(sweep.a);
    xf.p = sweep.c - b2Mul(xf.q, sweep.localCenter);
}
// The body moved to fraction `alpha` of its step, its sweep starting there.
void AdvanceBody(b2Body& b, float alpha)
{
    b2Sweep& sweep = SweepOf(b);
    sweep.Advance(alpha);
    sweep.c = sweep.c0;
    sweep.a = sweep.a0;
    SynchronizeTransform(b);
}
// A body's sweep and frame, put back to the bit when an impact comes to nothing.
struct SavedPose
{
    b2Sweep sweep;
    b2Transform xf;
    explicit SavedPose(b2Body& b) : sweep(SweepOf(b)), xf(b.GetTransform()) {}
    void Restore(b2Body& b) const
    {
        SweepOf(b) = sweep;
        b.*MemberOf(BodyPose{}) = xf;
    }
};
// The search is done once no impact comes before the end of the step.
constexpr float kLastAlpha = 1.0f - 10.0f * FLT_EPSILON;
// A contact takes part in this many impacts a step at most.
constexpr int32 kMaxImpactsPerContact = 9;
constexpr int32 kImpactPositionIterations = 20;
} // namespace


// The clearing before the first impact search of a step.
class b2ClearContinuousFlagsTask : public b2ClearFlagsTask
{
public:
    using b2ClearFlagsTask::b2ClearFlagsTask;
};

// Over the moving bodies or the static ones.
class b2ClearContinuousBodyIslandFlagsTask final : public b2ClearContinuousFlagsTask
{
public:
    b2ClearContinuousBodyIslandFlagsTask(WorldStep2D& step, b2World& world, int workers, bool moving)
        : b2ClearContinuousFlagsTask(step, world, workers)
        , m_First(moving ? 0 : size_t(step.m_MovingBodyCount))
        , m_Count(moving ? size_t(step.m_MovingBodyCount) : step.m_BodyList.size() - size_t(step.m_MovingBodyCount))
    {
    }
    int64_t GetItemCount() const override { return int64_t(m_Count); }

protected:
    void ExecuteRange(const JobRange& range, unsigned) override
    {
        for (uint64_t i = m_First + range.startIndex; i < m_First + range.startIndex + range.count; ++i)
        {
            m_Step.m_ContinuousBodies[size_t(i)] = WorldStep2D::ContinuousBody{-1, false};
            SweepOf(*m_Step.m_BodyList[size_t(i)]).alpha0 = 0.0f;
        }
    }

private:
    size_t m_First, m_Count;
};

class b2ClearContinuousContactIslandFlagsTask final : public b2ClearContinuousFlagsTask
{
public:
    using b2ClearContinuousFlagsTask::b2ClearContinuousFlagsTask;
    int64_t GetItemCount() const override { return int64_t(m_Step.m_ContinuousContacts.size()); }

protected:
    void ExecuteRange(const JobRange& range, unsigned) override
    {
        for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
        {
            b2Contact& c = *m_Step.m_ContinuousContacts[size_t(i)];
            c.*ContactToi::kFlags &= ~(ContactToi::kToiFlag | ContactToi::kIslandFlag);
            c.*ContactToi::kToiCount = 0;
            c.*ContactToi::kToi = 1.0f;
        }
    }
};

// Each job keeps the earliest impact of its range: the smallest fraction, the
// first contact in the array with it.
class b2FindMinimumContactTask final : public b2RangedTask
{
public:
    b2FindMinimumContactTask(WorldStep2D& step, b2World& world, int workers)
        : b2RangedTask(&world, workers, step.m_Tuning->jobOptions.m_FindNearestContactsPerJob), m_Step(step)
    {
    }
    int64_t GetItemCount() const override { return int64_t(m_Step.m_ContinuousContacts.size()); }
    struct Slot
    {
        float alpha;
        int32_t contact;
    } slots[kMaxJobRanges];

protected:
    void ExecuteRange(const JobRange& range, unsigned index) override
    {
        Slot slot{1.0f, -1};
        for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
        {
            const float alpha = m_Step.ImpactFraction(*m_Step.m_ContinuousContacts[size_t(i)]);
            if (alpha < slot.alpha)
                slot = Slot{alpha, int32_t(i)};
        }
        slots[index] = slot;
    }

private:
    const WorldStep2D& m_Step;
};

class b2SolveContinuousIslandIntegrationPositionsTask final : public b2RangedTask
{
public:
    b2SolveContinuousIslandIntegrationPositionsTask(WorldStep2D& step, int workers, float h)
        : b2RangedTask(step.m_World, workers, step.m_Tuning->jobOptions.m_IslandSolverBodiesPerJob), m_Step(step), m_H(h)
    {
    }
    int64_t GetItemCount() const override { return int64_t(m_Step.m_ImpactBodies.size()); }

protected:
    void ExecuteRange(const JobRange& range, unsigned) override
    {
        for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
            m_Step.IntegrateImpactBody(m_Step.m_ImpactSolverBodies[size_t(i)], m_H);
    }

private:
    WorldStep2D& m_Step;
    float m_H;
};

class b2SynchronizeContinuousFixturesTask final : public b2RangedTask
{
public:
    b2SynchronizeContinuousFixturesTask(WorldStep2D& step, b2World& world, int workers)
        : b2RangedTask(&world, workers, step.m_Tuning->jobOptions.m_SyncContinuousFixturesPerJob), m_Step(step)
    {
    }
    int64_t GetItemCount() const override { return int64_t(m_Step.m_ImpactBodies.size()); }

protected:
    void ExecuteRange(const JobRange& range, unsigned index) override
    {
        std::vector<WorldStep2D::ProxyMove>& moves = m_Step.m_ProxyMoves[index];
        moves.clear();
        for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
            m_Step.SynchronizeImpactBody(*m_Step.m_ImpactBodies[size_t(i)], moves);
    }

private:
    WorldStep2D& m_Step;
};

float WorldStep2D::ImpactFraction(b2Contact& c) const
{
    if (!c.IsEnabled() || c.*ContactToi::kToiCount >= kMaxImpactsPerContact)
        return 1.0f;
    uint32& flags = c.*ContactToi::kFlags;
    if (flags & ContactToi::kToiFlag)
        return c.*ContactToi::kToi;
    const b2Fixture* fA = c.GetFixtureA();
    const b2Fixture* fB = c.GetFixtureB();
    if (fA->IsSensor() || fB->IsSensor())
        return 1.0f;
    b2Body& bA = *const_cast<b2Fixture*>(fA)->GetBody();
    b2Body& bB = *const_cast<b2Fixture*>(fB)->GetBody();
    const bool activeA = bA.IsAwake() && bA.GetType() != b2_staticBody;
    const bool activeB = bB.IsAwake() && bB.GetType() != b2_staticBody;
    if ((!activeA && !activeB) || (!bA.IsBullet() && !bB.IsBullet()))
        return 1.0f;
    // Copies: jobs sharing a body leave its sweep as it is.
    b2TOIInput input;
    input.sweepA = SweepOf(bA);
    input.sweepB = SweepOf(bB);
    float alpha0 = input.sweepA.alpha0;
    if (input.sweepA.alpha0 < input.sweepB.alpha0)
    {
        alpha0 = input.sweepB.alpha0;
        input.sweepA.Advance(alpha0);
    }
    else if (input.sweepB.alpha0 < input.sweepA.alpha0)
        input.sweepB.Advance(alpha0);
    input.proxyA.Set(fA->GetShape(), c.GetChildIndexA());
    input.proxyB.Set(fB->GetShape(), c.GetChildIndexB());
    input.tMax = 1.0f;
    b2TOIOutput output;
    m_ImpactQueryCount.fetch_add(1, std::memory_order_relaxed);
    b2TimeOfImpact(&output, &input);
    const float alpha = output.state == b2TOIOutput::e_touching ? std::min(alpha0 + (1.0f - alpha0) * output.t, 1.0f) : 1.0f;
    c.*ContactToi::kToi = alpha;
    flags |= ContactToi::kToiFlag;
    return alpha;
}

void WorldStep2D::ListContinuousContacts(const b2World& world)
{
    m_ContinuousContacts.clear();
    // The search passes by every contact while no body is a bullet.
    bool bullets = false;
    for (const b2Body* b : m_BodyList)
        bullets = bullets || b->IsBullet();
    if (!bullets)
        return;
    auto add = [this](b2Contact* c) {
        if (c != nullptr && IsContinuous(*c))
            m_ContinuousContacts.push_back(c);
    };
    if (m_ContactArray.world == &world && m_ContactArray.contacts.size() - m_ContactArray.gaps == size_t(world.GetContactCount()))
        for (b2Contact* c : m_ContactArray.contacts)
            add(c);
    else
    {
        // The library's list holds the newest first.
        for (b2Contact* c = const_cast<b2World&>(world).GetContactList(); c != nullptr; c = c->GetNext())
            add(c);
        std::reverse(m_ContinuousContacts.begin(), m_ContinuousContacts.end());
    }
}

bool WorldStep2D::IsContinuous(const b2Contact& c)
{
    // A fixture made a sensor since is passed by, as the library's impact search does.
    return PrecomputedContact2D::IsMarkedContinuous(c) && !IsSensorPair(&c);
}

WorldStep2D::ContinuousBody& WorldStep2D::ContinuousBodyOf(const b2Body& b)
{
    return m_ContinuousBodies[size_t(b.*MemberOf(BodyIndex{}))];
}

void WorldStep2D::AddImpactBody(b2Body& b)
{
    ContinuousBody& state = ContinuousBodyOf(b);
    state.island = true;
    state.islandIndex = int32_t(m_ImpactBodies.size());
    m_ImpactBodies.push_back(&b);
}

void WorldStep2D::WakeForImpact(b2Body& b)
{
    if (b.GetType() == b2_staticBody)
        return;
    b.SetAwake(true);
    if (auto extra = m_Extra.find(&b); extra != m_Extra.end())
        extra->second.sleepTime = 0.0f;
}

void WorldStep2D::BuildImpactIsland(b2Contact& impact, float alpha, b2ContactListener* listener)
{
    b2Body& A = *impact.GetFixtureA()->GetBody();
    b2Body& B = *impact.GetFixtureB()->GetBody();
    WakeForImpact(A);
    WakeForImpact(B);
    m_ImpactBodies.clear();
    m_ImpactContacts.clear();
    AddImpactBody(A);
    AddImpactBody(B);
    impact.*ContactToi::kFlags |= ContactToi::kIslandFlag;
    m_ImpactContacts.push_back(&impact);
    for (b2Body* body : {&A, &B})
    {
        if (body->GetType() != b2_dynamicBody)
            continue;
        for (b2ContactEdge* edge = body->GetContactList(); edge != nullptr; edge = edge->next)
        {
            if (m_ImpactBodies.size() == kMaxImpactBodies || m_ImpactContacts.size() == kMaxImpactContacts)
                break;
            b2Contact& c = *edge->contact;
            b2Body& other = *edge->other;
            if ((c.*ContactToi::kFlags & ContactToi::kIslandFlag) || IsSensorPair(&c)
                || (other.GetType() == b2_dynamicBody && !body->IsBullet() && !other.IsBullet()))
                continue;
            const SavedPose saved(other);
            const bool inIsland = ContinuousBodyOf(other).island;
            if (!inIsland)
                AdvanceBody(other, alpha);
            ContactToi::UpdateWith(c, listener);
            if (!c.IsEnabled() || !c.IsTouching())
            {
                saved.Restore(other);
                continue;
            }
            c.*ContactToi::kFlags |= ContactToi::kIslandFlag;
            m_ImpactContacts.push_back(&c);
            if (inIsland)
                continue;
            WakeForImpact(other);
            AddImpactBody(other);
        }
    }
}

void WorldStep2D::IntegrateImpactBody(SolverBody& s, float h) const
{
    IntegratePose(s, h, *m_Tuning);
    if (!s.moves)
        return;
    b2Body& body = *s.body;
    b2Sweep& sweep = SweepOf(body);
    sweep.c = s.c;
    sweep.a = s.a;
    body.SetLinearVelocity(s.v);
    body.SetAngularVelocity(s.w);
    SynchronizeTransform(body);
}

void WorldStep2D::SolveImpactIsland(float h, b2ContactListener* listener, int workers)
{
    const PhysicsTuning2D& tuning = *m_Tuning;
    const int32_t bodyCount = int32_t(m_ImpactBodies.size()), contactCount = int32_t(m_ImpactContacts.size());
    // The island's positions and velocities: the sweeps' present ends.
    SolverBody* bodies = m_ImpactSolverBodies.data();
    SolverContact* contacts = m_ImpactSolverContacts.data();
    for (int32_t i = 0; i < bodyCount; ++i)
    {
        bodies[i].body = m_ImpactBodies[size_t(i)];
        FillSolverBody(bodies[i]);
    }
    for (int32_t k = 0; k < contactCount; ++k)
    {
        contacts[k].contact = m_ImpactContacts[size_t(k)];
        contacts[k].a = m_ImpactIndices[size_t(k)].first;
        contacts[k].b = m_ImpactIndices[size_t(k)].second;
        contacts[k].radiusA = contacts[k].contact->GetFixtureA()->GetShape()->m_radius;
        contacts[k].radiusB = contacts[k].contact->GetFixtureB()->GetShape()->m_radius;
        contacts[k].pointCount = contacts[k].contact->GetManifold()->pointCount;
    }
    // The impact's two bodies (slots 0 and 1) are pushed apart; the others hold.
    for (int32_t it = 0; it < kImpactPositionIterations; ++it)
        if (SolvePositions(bodies, contacts, contactCount, tuning.baumgarteTimeOfImpactScale, tuning.maxLinearCorrection, 0)
            >= -1.5f * b2_linearSlop)
            break;
    for (int32_t i = 0; i < 2; ++i)
    {
        b2Sweep& sweep = SweepOf(*bodies[i].body);
        sweep.c0 = bodies[i].c;
        sweep.a0 = bodies[i].a;
    }
    for (int32_t k = 0; k < contactCount; ++k)
    {
        SolverContact& sc = contacts[k];
        b2WorldManifold world;
        world.Initialize(sc.contact->GetManifold(), FrameOf(bodies[sc.a]), sc.radiusA, FrameOf(bodies[sc.b]), sc.radiusB);
        PrepareContact(sc, world, bodies, false);
    }
    SolveVelocities(bodies, contacts, contactCount, m_VelocityIterations);
    b2SolveContinuousIslandIntegrationPositionsTask integrate(*this, bodyCount > tuning.jobOptions.m_IslandSolverBodiesPerJob ? workers : 0, h);
    integrate.Execute(true);
    if (listener != nullptr)
        for (int32_t k = 0; k < contactCount; ++k)
        {
            const b2ContactImpulse impulse = ImpulseOf(contacts[k]);
            listener->PostSolve(contacts[k].contact, &impulse);
        }
}

void WorldStep2D::SynchronizeImpactBody(b2Body& body, std::vector<ProxyMove>& moves)
{
    ContinuousBodyOf(body).island = false;
    if (body.GetType() != b2_dynamicBody)
        return;
    const b2Sweep& sweep = SweepOf(body);
    b2Transform start;
    start.q.Set(sweep.a0);
    start.p = sweep.c0 - b2Mul(start.q, sweep.localCenter);
    const b2Transform& end = body.GetTransform();
    for (b2Fixture* f = body.GetFixtureList(); f != nullptr; f = f->GetNext())
    {
        b2FixtureProxy* proxies = f->*FixtureProxies::kProxies;
        for (int32 p = 0; p < f->*FixtureProxies::kProxyCount; ++p)
        {
            SweepProxyBox(*f, proxies[p], start, end);
            if (!m_BroadPhase->GetFatAABB(proxies[p].proxyId).Contains(proxies[p].aabb))
                moves.push_back(ProxyMove{proxies[p].proxyId, proxies[p].aabb, end.p - start.p});
        }
    }
    // A contact between two island bodies of different jobs is cleared by both.
    for (b2ContactEdge* edge = body.GetContactList(); edge != nullptr; edge = edge->next)
        std::atomic_ref<uint32>(edge->contact->*ContactToi::kFlags).fetch_and(~(ContactToi::kToiFlag | ContactToi::kIslandFlag));
}

void WorldStep2D::ContinuousPhase(b2World& world, int workers)
{
    m_ImpactQueryCount = 0;
    m_ImpactCount = 0;
    m_LargestImpactIsland = IslandSize{};
    b2ContactManager& manager = const_cast<b2ContactManager&>(world.GetContactManager());
    b2ContactListener* listener = manager.m_contactListener;
    ListContinuousContacts(world);
    m_ContinuousBodies.resize(m_BodyList.size(), ContinuousBody{-1, false});
    if (m_ContinuousContacts.empty())
    {
        m_StepComplete = true;
        return;
    }
    if (m_StepComplete)
    {
        b2ClearContinuousBodyIslandFlagsTask moving(*this, world, workers, true);
        b2ClearContinuousBodyIslandFlagsTask fixed(*this, world, workers, false);
        b2ClearContinuousContactIslandFlagsTask contacts(*this, world, workers);
        moving.Execute(false);
        fixed.Execute(false);
        contacts.Execute(false);
        moving.Complete();
        fixed.Complete();
        contacts.Complete();
    }
    for (;;)
    {
        b2FindMinimumContactTask find(*this, world, workers);
        find.Execute(true);
        // Ties go to the contact first in the array: the first slot with the smallest fraction.
        b2FindMinimumContactTask::Slot best{1.0f, -1};
        for (int r = 0; r < find.GetJobCount(); ++r)
            if (find.slots[r].contact >= 0 && find.slots[r].alpha < best.alpha)
                best = find.slots[r];
        if (best.contact < 0 || best.alpha > kLastAlpha)
        {
            m_StepComplete = true;
            return;
        }
        const float alpha = best.alpha;
        b2Contact& impact = *m_ContinuousContacts[size_t(best.contact)];
        b2Body& A = *impact.GetFixtureA()->GetBody();
        b2Body& B = *impact.GetFixtureB()->GetBody();
        const SavedPose savedA(A), savedB(B);
        AdvanceBody(A, alpha);
        AdvanceBody(B, alpha);
        ContactToi::UpdateWith(impact, listener);
        impact.*ContactToi::kFlags &= ~ContactToi::kToiFlag;
        ++(impact.*ContactToi::kToiCount);
        if (!impact.IsEnabled() || !impact.IsTouching())
        {
            // Nothing to resolve here; the search passes the contact by from now on.
            impact.SetEnabled(false);
            savedA.Restore(A);
            savedB.Restore(B);
            continue;
        }
        ++m_ImpactCount;
        BuildImpactIsland(impact, alpha, listener);
        m_LargestImpactIsland.bodies = std::max(m_LargestImpactIsland.bodies, int(m_ImpactBodies.size()));
        m_LargestImpactIsland.contacts = std::max(m_LargestImpactIsland.contacts, int(m_ImpactContacts.size()));
        // The rest of the step after the impact.
        const float h = (1.0f - alpha) * m_Dt;
        m_ImpactIndices.clear();
        for (const b2Contact* c : m_ImpactContacts)
            m_ImpactIndices.emplace_back(ContinuousBodyOf(*c->GetFixtureA()->GetBody()).islandIndex,
                ContinuousBodyOf(*c->GetFixtureB()->GetBody()).islandIndex);
        for (const b2Body* b : m_ImpactBodies)
            ContinuousBodyOf(*b).islandIndex = -1;
        SolveImpactIsland(h, listener, workers);

        b2SynchronizeContinuousFixturesTask sync(*this, world, workers);
        sync.Execute(true);
        MergeProxyMoves(manager.m_broadPhase, sync.GetJobCount());

        // New contacts join the library's list at its head; the continuous ones join the search.
        const b2Contact* head = world.GetContactList();
        if (m_LibrarySearch)
            manager.FindNewContacts();
        else
            FindNewContacts(world, workers);
        const size_t known = m_ContinuousContacts.size();
        for (b2Contact* c = world.GetContactList(); c != head; c = c->GetNext())
            if (IsContinuous(*c))
                m_ContinuousContacts.push_back(c);
        std::reverse(m_ContinuousContacts.begin() + std::ptrdiff_t(known), m_ContinuousContacts.end());

        if (world.GetSubStepping())
        {
            m_StepComplete = false;
            return;
        }
    }
}

void WorldStep2D::PrecomputeManifolds(b2World& world, int workers)
{
    // On one thread the update works each manifold out itself.
    if (workers <= 0 || GetJobQueue() == nullptr)
        return;
    m_Narrow.clear();
    for (b2Contact* c = world.GetContactList(); c != nullptr; c = c->GetNext())
        // The update tests sensors for overlap only.
        if (EitherBodyActive(c) && !IsSensorPair(c) && PrecomputedContact2D::IsOurs(c))
            m_Narrow.push_back(c);
    NarrowPhaseJob job;
    job.contacts = m_Narrow.data();
    job.slots = &m_Slots;
    const int jobs = ComputeJobRangesForWorkers(workers, job.ranges, m_Narrow.size(), 32);
    if (jobs <= 1)
        return;
    m_Slots.resize(m_Narrow.size());
    JobFence fence;
    ScheduleJobForEach(fence, &NarrowPhaseJob::Run, &job, uint32_t(jobs), nullptr, kSideBySide);
    CompleteJobFence(fence);
}

namespace
{
// The broad phase's move buffer and tree, a body's contact list and the world's
// step state (kept to the library's friends).
struct BroadPhaseMoves { using Type = int32* b2BroadPhase::*; friend Type MemberOf(BroadPhaseMoves); };
struct BroadPhaseMoveCount { using Type = int32 b2BroadPhase::*; friend Type MemberOf(BroadPhaseMoveCount); };
struct BroadPhaseTree { using Type = b2DynamicTree b2BroadPhase::*; friend Type MemberOf(BroadPhaseTree); };
struct BodyContacts { using Type = b2ContactEdge* b2Body::*; friend Type MemberOf(BodyContacts); };
struct WorldInvDt0 { using Type = float b2World::*; friend Type MemberOf(WorldInvDt0); };
struct WorldLocked { using Type = bool b2World::*; friend Type MemberOf(WorldLocked); };
struct WorldStepComplete { using Type = bool b2World::*; friend Type MemberOf(WorldStepComplete); };
template struct LibraryMember<BroadPhaseMoves, &b2BroadPhase::m_moveBuffer>;
template struct LibraryMember<BroadPhaseMoveCount, &b2BroadPhase::m_moveCount>;
template struct LibraryMember<BroadPhaseTree, &b2BroadPhase::m_tree>;
template struct LibraryMember<BodyContacts, &b2Body::m_contactList>;
template struct LibraryMember<WorldInvDt0, &b2World::m_inv_dt0>;
template struct LibraryMember<WorldLocked, &b2World::m_locked>;
template struct LibraryMember<WorldStepComplete, &b2World::m_stepComplete>;
// The world's locked flag for a scope: bodies, fixtures and joints stay as they are.
struct WorldLock
{
    bool& flag;
    explicit WorldLock(b2World& world) : flag(world.*MemberOf(WorldLocked{})) { flag = true; }
    ~WorldLock() { flag = false; }
};

// Whether the two fixtures' children already have a contact (found through body B's list).
bool ContactExists(const b2FixtureProxy& a, const b2FixtureProxy& b)
{
    const b2Body* bodyA = a.fixture->GetBody();
    for (const b2ContactEdge* edge = b.fixture->GetBody()->GetContactList(); edge != nullptr; edge = edge->next)
    {
        if (edge->other != bodyA)
            continue;
        const b2Contact* c = edge->contact;
        const b2Fixture* fA = c->GetFixtureA();
        const b2Fixture* fB = c->GetFixtureB();
        const int32 iA = c->GetChildIndexA(), iB = c->GetChildIndexB();
        if ((fA == a.fixture && fB == b.fixture && iA == a.childIndex && iB == b.childIndex)
            || (fA == b.fixture && fB == a.fixture && iA == b.childIndex && iB == a.childIndex))
            return true;
    }
    return false;
}

// A sort of a merge list in one job of the queue, completed at once.
template <typename Entry, typename Less>
void SortInJob(std::vector<Entry>& entries, Less less)
{
    struct SortJob
    {
        Entry* begin;
        Entry* end;
        size_t count;
        Less less;
        void* spare;
        static void Run(void* data)
        {
            SortJob& job = *static_cast<SortJob*>(data);
            std::sort(job.begin, job.end, job.less);
        }
    } job{entries.data(), entries.data() + entries.size(), entries.size(), less, nullptr};
    if (job.count < 2)
        return;
    if (GetJobQueue() == nullptr)
    {
        SortJob::Run(&job);
        return;
    }
    JobFence fence;
    ScheduleJobDepends(fence, &SortJob::Run, &job, JobFence());
    CompleteJobFence(fence);
}
} // namespace

namespace
{
struct BodyType { using Type = b2BodyType b2Body::*; friend Type MemberOf(BodyType); };
template struct LibraryMember<BodyType, &b2Body::m_type>;

// The library's removal of a proxy walks the whole move buffer, quadratic for thousands
// made since the last step: the going fixtures' proxies leave it in one pass, the
// other entries keeping their order (the pairs found at the next step come in it).
void UnbufferMovesOf(b2BroadPhase& broadPhase, b2Fixture* const* fixtures, size_t count)
{
    int32*& moves = broadPhase.*MemberOf(BroadPhaseMoves{});
    int32& moveCount = broadPhase.*MemberOf(BroadPhaseMoveCount{});
    constexpr int32 kShortBuffer = 64;
    if (moveCount <= kShortBuffer || count < 2)
        return;
    std::vector<int32> going;
    for (size_t i = 0; i < count; ++i)
        for (int32 p = 0; p < fixtures[i]->*FixtureProxies::kProxyCount; ++p)
            going.push_back((fixtures[i]->*FixtureProxies::kProxies)[p].proxyId);
    std::sort(going.begin(), going.end());
    int32 kept = 0;
    for (int32 i = 0; i < moveCount; ++i)
        if (moves[i] != b2BroadPhase::e_nullProxy && !std::binary_search(going.begin(), going.end(), moves[i]))
            moves[kept++] = moves[i];
    moveCount = kept;
}
} // namespace

void WorldStep2D::DestroyFixtures(b2Body& body, b2Fixture* const* fixtures, size_t count)
{
    // The library's reset after each removal returns at once for a body that is not
    // dynamic, setting only the mass and the sweep's centre: the body reads as
    // kinematic while its fixtures go, and with its sweep as it was, one reset
    // gives what the last of the library's would (from the first on they all
    // compute the mass of the fixtures that stay, moving the centre and the
    // velocity once).
    // A locked world removes nothing: the library's own calls are left to refuse.
    const bool locked = body.GetWorld()->IsLocked();
    const bool dynamic = body.GetType() == b2_dynamicBody && !locked;
    const b2Sweep sweep = body.*MemberOf(BodySweep{});
    if (dynamic)
        body.*MemberOf(BodyType{}) = b2_kinematicBody;
    if (!locked)
        UnbufferMovesOf(const_cast<b2BroadPhase&>(body.GetWorld()->GetContactManager().m_broadPhase), fixtures, count);
    for (size_t i = count; i-- > 0;)
        body.DestroyFixture(fixtures[i]);
    if (!dynamic)
        return;
    body.*MemberOf(BodyType{}) = b2_dynamicBody;
    body.*MemberOf(BodySweep{}) = sweep;
    body.ResetMassData();
}

// The library's collision update of every contact, in jobs: what changes the
// world's shared state (destruction, wakes, the listener) is left to the calling
// thread, in contact order. Each range says when it is done, so that the calling
// thread can hand the listener the earlier ranges' contacts while later ones are
// still worked on.
class b2ContactsCollideTask final : public b2RangedTask
{
public:
    b2ContactsCollideTask(WorldStep2D& step, b2World& world, int workers)
        : b2RangedTask(&world, workers, step.m_Tuning->jobOptions.m_CollideContactsPerJob), m_Step(step)
    {
        b2ContactManager& manager = const_cast<b2ContactManager&>(world.GetContactManager());
        m_BroadPhase = &manager.m_broadPhase;
        m_Filter = manager.m_contactFilter;
        m_Listener = manager.m_contactListener != nullptr;
        for (int r = 0; r < kMaxJobRanges; ++r)
        {
            m_Done[r].store(false, std::memory_order_relaxed);
            m_LeftWork[r] = false;
        }
    }
    int64_t GetItemCount() const override { return int64_t(m_Step.m_Narrow.size()); }
    bool LeftWork(int range) const { return m_LeftWork[range]; }
    // Waits for a range a short while, then (the workers being held up) helps with what is left and waits for all of it.
    void AwaitRange(int range)
    {
        for (int spins = 0; !m_Done[range].load(std::memory_order_acquire); ++spins)
        {
            if (spins == kSpinsBeforeHelping)
            {
                Complete();
                return;
            }
            std::this_thread::yield();
        }
    }

protected:
    void ExecuteRange(const JobRange& range, unsigned index) override
    {
        bool left = false;
        for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
        {
            const uint8_t deferred = static_cast<PrecomputedContact2D*>(m_Step.m_Narrow[size_t(i)])
                                         ->UpdateInJob(m_Step.m_Slots, int32_t(i), *m_BroadPhase, m_Filter, m_Listener, m_Step.m_Books);
            m_Step.m_Deferred[size_t(i)] = deferred;
            left = left || (deferred & ~PrecomputedContact2D::kPreSolvedInJob) != 0;
        }
        m_LeftWork[index] = left;
        m_Done[index].store(true, std::memory_order_release);
    }

private:
    WorldStep2D& m_Step;
    const b2BroadPhase* m_BroadPhase;
    b2ContactFilter* m_Filter;
    bool m_Listener;
    bool m_LeftWork[kMaxJobRanges];
    std::atomic<bool> m_Done[kMaxJobRanges];
};

// The pairs the moved proxies make, with the library's tests for a new contact:
// not on one body, no contact yet, the bodies may collide and the filter lets
// them (it is asked here, on the job's thread). The pairs come in the library's
// own order: moved proxy after moved proxy, each in the tree's order; a pair of
// two moved proxies comes from the higher one.
class b2FindNewContactsTask final : public b2RangedTask
{
public:
    b2FindNewContactsTask(WorldStep2D& step, b2World& world, int workers)
        : b2RangedTask(&world, workers, step.m_Tuning->jobOptions.m_NewContactsPerJob), m_Step(step),
          m_BroadPhase(const_cast<b2ContactManager&>(world.GetContactManager()).m_broadPhase),
          m_Filter(world.GetContactManager().m_contactFilter)
    {
    }
    int64_t GetItemCount() const override { return m_BroadPhase.*MemberOf(BroadPhaseMoveCount{}); }

protected:
    void ExecuteRange(const JobRange& range, unsigned index) override
    {
        std::vector<WorldStep2D::NewContact>& out = m_Step.m_NewContacts[index];
        out.clear();
        const int32* moves = m_BroadPhase.*MemberOf(BroadPhaseMoves{});
        const b2DynamicTree& tree = m_BroadPhase.*MemberOf(BroadPhaseTree{});
        struct Query
        {
            const b2DynamicTree& tree;
            b2ContactFilter* filter;
            std::vector<WorldStep2D::NewContact>& out;
            int32 proxy;
            bool QueryCallback(int32 other)
            {
                if (other == proxy || (other > proxy && tree.WasMoved(other)))
                    return true;
                auto* a = static_cast<b2FixtureProxy*>(tree.GetUserData(std::min(other, proxy)));
                auto* b = static_cast<b2FixtureProxy*>(tree.GetUserData(std::max(other, proxy)));
                const b2Body* bodyA = a->fixture->GetBody();
                const b2Body* bodyB = b->fixture->GetBody();
                if (bodyA == bodyB || ContactExists(*a, *b) || !BodiesMayCollide(bodyA, bodyB)
                    || (filter != nullptr && !filter->ShouldCollide(a->fixture, b->fixture)))
                    return true;
                out.push_back(WorldStep2D::NewContact{a, b});
                return true;
            }
        } query{tree, m_Filter, out, b2BroadPhase::e_nullProxy};
        for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
        {
            query.proxy = moves[i];
            if (query.proxy != b2BroadPhase::e_nullProxy)
                tree.Query(&query, tree.GetFatAABB(query.proxy));
        }
    }

private:
    WorldStep2D& m_Step;
    b2BroadPhase& m_BroadPhase;
    b2ContactFilter* m_Filter;
};

// The sensor contacts of the array whose bodies moved: the calling thread brings them up to date.
class b2UpdateTriggerContactsTask final : public b2RangedTask
{
public:
    b2UpdateTriggerContactsTask(WorldStep2D& step, b2World& world, int workers)
        : b2RangedTask(&world, workers, step.m_Tuning->jobOptions.m_UpdateTriggerContactsPerJob), m_Step(step)
    {
    }
    int64_t GetItemCount() const override { return int64_t(m_Step.m_ContactArray.contacts.size()); }
    static bool Selects(const b2Contact* c) { return c->IsEnabled() && IsSensorPair(c) && EitherBodyActive(c); }

protected:
    void ExecuteRange(const JobRange& range, unsigned index) override
    {
        std::vector<b2Contact*>& out = m_Step.m_Triggers[index];
        out.clear();
        for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
        {
            b2Contact* c = m_Step.m_ContactArray.contacts[size_t(i)];
            if (c != nullptr && Selects(c))
                out.push_back(c);
        }
    }

private:
    WorldStep2D& m_Step;
};

class b2ClearBodyForcesTask final : public b2RangedTask
{
public:
    // Over the moving bodies or the static ones.
    b2ClearBodyForcesTask(WorldStep2D& step, b2World& world, int workers, bool moving)
        : b2RangedTask(&world, workers, step.m_Tuning->jobOptions.m_ClearBodyForcesPerJob)
        , m_Step(step)
        , m_First(moving ? 0 : size_t(step.m_MovingBodyCount))
        , m_Count(moving ? size_t(step.m_MovingBodyCount) : step.m_BodyList.size() - size_t(step.m_MovingBodyCount))
    {
    }
    int64_t GetItemCount() const override { return int64_t(m_Count); }

protected:
    void ExecuteRange(const JobRange& range, unsigned) override
    {
        for (uint64_t i = m_First + range.startIndex; i < m_First + range.startIndex + range.count; ++i)
            ClearForcesOf(*m_Step.m_BodyList[size_t(i)]);
    }

private:
    WorldStep2D& m_Step;
    size_t m_First, m_Count;
};

void WorldStep2D::MergeProxyMoves(b2BroadPhase& broadPhase, int lists)
{
    if (m_Tuning->jobOptions.useConsistencySorting)
    {
        m_SortedMoves.clear();
        for (int r = 0; r < lists; ++r)
            m_SortedMoves.insert(m_SortedMoves.end(), m_ProxyMoves[r].begin(), m_ProxyMoves[r].end());
        SortInJob(m_SortedMoves, [](const ProxyMove& a, const ProxyMove& b) { return a.proxyId < b.proxyId; });
        for (const ProxyMove& move : m_SortedMoves)
            broadPhase.MoveProxy(move.proxyId, move.aabb, move.displacement);
        return;
    }
    for (int r = 0; r < lists; ++r)
        for (const ProxyMove& move : m_ProxyMoves[r])
            broadPhase.MoveProxy(move.proxyId, move.aabb, move.displacement);
}

void WorldStep2D::FindNewContacts(b2World& world, int workers)
{
    b2ContactManager& manager = const_cast<b2ContactManager&>(world.GetContactManager());
    b2FindNewContactsTask task(*this, world, workers);
    task.Execute(true);
    // The library's making of a contact, in the order the pairs came: a pair two
    // ranges found (a proxy in the buffer twice) is made once.
    auto make = [&manager](const NewContact& n) {
        if (ContactExists(*n.a, *n.b))
            return;
        b2Contact* c = ContactToi::Make(n.a->fixture, n.a->childIndex, n.b->fixture, n.b->childIndex, manager.m_allocator);
        if (c == nullptr)
            return;
        // The making may swap the fixtures.
        b2Fixture* fA = c->GetFixtureA();
        b2Fixture* fB = c->GetFixtureB();
        b2Body* bodyA = fA->GetBody();
        b2Body* bodyB = fB->GetBody();
        c->*ContactToi::kPrev = nullptr;
        c->*ContactToi::kNext = manager.m_contactList;
        if (manager.m_contactList != nullptr)
            manager.m_contactList->*ContactToi::kPrev = c;
        manager.m_contactList = c;
        for (b2ContactEdge b2Contact::*node : {ContactToi::kNodeA, ContactToi::kNodeB})
        {
            b2ContactEdge& edge = c->*node;
            b2Body* body = node == ContactToi::kNodeA ? bodyA : bodyB;
            edge.contact = c;
            edge.other = node == ContactToi::kNodeA ? bodyB : bodyA;
            edge.prev = nullptr;
            edge.next = body->*MemberOf(BodyContacts{});
            if (edge.next != nullptr)
                edge.next->prev = &edge;
            body->*MemberOf(BodyContacts{}) = &edge;
        }
        // A sensor wakes the bodies only when the sensor's body is static.
        const bool sensorA = fA->IsSensor(), sensorB = fB->IsSensor();
        const bool staticA = bodyA->GetType() == b2_staticBody, staticB = bodyB->GetType() == b2_staticBody;
        if ((!sensorA && !sensorB) || (sensorA && !sensorB && staticA) || (sensorB && !sensorA && staticB)
            || (sensorA && sensorB && (staticA || staticB)))
        {
            // A body made asleep sleeps on through the contacts it is made among.
            if (!StartsAsleep(*bodyA))
                bodyA->SetAwake(true);
            if (!StartsAsleep(*bodyB))
                bodyB->SetAwake(true);
        }
        ++manager.m_contactCount;
    };
    const int lists = task.GetJobCount();
    if (m_Tuning->jobOptions.useConsistencySorting)
    {
        m_SortedContacts.clear();
        for (int r = 0; r < lists; ++r)
            m_SortedContacts.insert(m_SortedContacts.end(), m_NewContacts[r].begin(), m_NewContacts[r].end());
        SortInJob(m_SortedContacts, [](const NewContact& a, const NewContact& b) {
            return a.a->proxyId < b.a->proxyId || (a.a->proxyId == b.a->proxyId && a.b->proxyId < b.b->proxyId);
        });
        for (size_t i = 0; i < m_SortedContacts.size(); ++i)
            if (i == 0 || m_SortedContacts[i].a != m_SortedContacts[i - 1].a || m_SortedContacts[i].b != m_SortedContacts[i - 1].b)
                make(m_SortedContacts[i]);
    }
    else
        for (int r = 0; r < lists; ++r)
            for (size_t i = 0; i < m_NewContacts[r].size(); ++i)
                if (i == 0 || m_NewContacts[r][i].a != m_NewContacts[r][i - 1].a || m_NewContacts[r][i].b != m_NewContacts[r][i - 1].b)
                    make(m_NewContacts[r][i]);
    // The buffer empties, also when no pair was kept.
    b2BroadPhase& broadPhase = manager.m_broadPhase;
    b2DynamicTree& tree = broadPhase.*MemberOf(BroadPhaseTree{});
    const int32* moves = broadPhase.*MemberOf(BroadPhaseMoves{});
    int32& moveCount = broadPhase.*MemberOf(BroadPhaseMoveCount{});
    for (int32 i = 0; i < moveCount; ++i)
        if (moves[i] != b2BroadPhase::e_nullProxy)
            tree.ClearMoved(moves[i]);
    moveCount = 0;
}

void WorldStep2D::UpdateTriggerContacts(b2World& world)
{
    b2ContactListener* listener = world.GetContactManager().m_contactListener;
    // Contacts of other shapes are not in the array: the library's list, walked here.
    if (m_ContactArray.world != &world || m_ContactArray.contacts.size() - m_ContactArray.gaps != size_t(world.GetContactCount()))
    {
        for (b2Contact* c = world.GetContactList(); c != nullptr; c = c->GetNext())
            if (b2UpdateTriggerContactsTask::Selects(c))
                ContactToi::UpdateWith(*c, listener);
        return;
    }
    b2UpdateTriggerContactsTask task(*this, world, m_Workers);
    task.Execute(true);
    for (int r = 0; r < task.GetJobCount(); ++r)
        for (b2Contact* c : m_Triggers[r])
            ContactToi::UpdateWith(*c, listener);
}

void WorldStep2D::CollideContacts(b2World& world, int workers)
{
    b2ContactManager& manager = const_cast<b2ContactManager&>(world.GetContactManager());
    if (m_ContactArray.world != &world)
        AttachContacts(world);
    if (m_ContactArray.gaps > 0)
        m_ContactArray.Compact();
    // Every contact is of our kinds when the array holds them all; the update goes in the library's order, newest first.
    const bool ours = m_ContactArray.contacts.size() == size_t(world.GetContactCount());
    m_Narrow.clear();
    if (ours)
        m_Narrow.assign(m_ContactArray.contacts.rbegin(), m_ContactArray.contacts.rend());
    // Contacts of other shapes: the library's serial update, its manifolds made ahead.
    if (!ours)
    {
        PrecomputeManifolds(world, workers);
        manager.Collide();
        return;
    }
    b2ContactListener* listener = manager.m_contactListener;
    m_Deferred.assign(m_Narrow.size(), 0);
    m_Slots.resize(m_Narrow.size());
    b2ContactsCollideTask task(*this, world, workers);
    task.Execute(false);
    const int count = task.GetJobCount();
    // Until every range is done nothing the jobs read may change: no wake, no
    // destruction, and with the books written in the jobs, no pair.
    bool settled = count <= 1;
    if (!settled && m_Books != nullptr)
    {
        // The jobs left this thread little: it takes ranges until all are done.
        task.Complete();
        settled = true;
    }

    // What the jobs left, in contact order: destruction, wakes, then the listener.
    constexpr uint8_t kChangesWhatJobsRead = PrecomputedContact2D::kDeferDestroy | PrecomputedContact2D::kDeferWake;
    m_EnabledPairs.clear();
    for (int run = 0; run < count; ++run)
    {
        if (!settled)
            task.AwaitRange(run);
        if (!task.LeftWork(run))
            continue;
        const JobRange& range = task.GetJobRange(run);
        for (size_t i = size_t(range.startIndex); i < size_t(range.startIndex + range.count); ++i)
        {
            const uint8_t deferred = m_Deferred[i];
            if ((deferred & ~PrecomputedContact2D::kPreSolvedInJob) == 0)
                continue;
            if (!settled && (deferred & kChangesWhatJobsRead))
            {
                task.Complete();
                settled = true;
            }
            auto* c = static_cast<PrecomputedContact2D*>(m_Narrow[i]);
            if (deferred & PrecomputedContact2D::kDeferDestroy)
            {
                manager.Destroy(c);
                continue;
            }
            if (deferred & PrecomputedContact2D::kDeferWake)
            {
                c->GetFixtureA()->GetBody()->SetAwake(true);
                c->GetFixtureB()->GetBody()->SetAwake(true);
            }
            if (deferred & PrecomputedContact2D::kDeferBegin)
                listener->BeginContact(c);
            if (deferred & PrecomputedContact2D::kDeferPreSolve)
                listener->PreSolve(c, &m_Slots[i].old);
            if (deferred & PrecomputedContact2D::kDeferEnd)
                listener->EndContact(c);
            if (m_Books == nullptr)
                continue;
            ContactPair2D* pair = m_Books->GetPairOfContact(c);
            if (pair == nullptr || !(deferred & (PrecomputedContact2D::kDeferEnabled | PrecomputedContact2D::kDeferBegin
                                                   | PrecomputedContact2D::kDeferPreSolve)))
                continue;
            if (deferred & PrecomputedContact2D::kDeferEnabled)
                pair->enabled = c->IsEnabled();
            m_EnabledPairs.push_back(pair);
        }
    }
    task.Complete();
    // A pair's enabled byte follows the last of its contacts pre-solved (in
    // contact order). Jobs left only the bytes they would change: where this
    // thread wrote a pair with more contacts, the last one is looked up.
    for (ContactPair2D* pair : m_EnabledPairs)
    {
        if (pair->liveContacts < 2)
            continue;
        int32_t last = -1;
        for (int32_t e = 0; e < pair->entryCount; ++e)
        {
            auto* c = static_cast<PrecomputedContact2D*>(pair->entries[e].contact);
            const int32_t index = c != nullptr && PrecomputedContact2D::IsOurs(c) ? c->SlotIndex() : -1;
            if (index > last && size_t(index) < m_Deferred.size()
                && (m_Deferred[size_t(index)] & (PrecomputedContact2D::kPreSolvedInJob | PrecomputedContact2D::kDeferPreSolve))
                && m_Books->GetPairOfContact(c) == pair)
            {
                last = index;
                pair->enabled = c->IsEnabled();
            }
        }
    }
}

void WorldStep2D::Step(b2World& world, float dt, int32_t velocityIterations, int32_t positionIterations, const PhysicsTuning2D& tuning,
    int workers)
{
    m_LastStepWasLibrary = !ListJoints(world);
    if (m_LastStepWasLibrary)
    {
        LibraryStep(world, dt, velocityIterations, positionIterations, tuning);
        return;
    }
    bool& worldStepComplete = world.*MemberOf(WorldStepComplete{});
    m_StepComplete = worldStepComplete;
    b2ContactManager& contacts = const_cast<b2ContactManager&>(world.GetContactManager());
    if (workers < 0)
        workers = GetJobWorkerCount();
    if (GetJobQueue() == nullptr)
        workers = 0;
    m_Workers = workers;
    m_World = &world;
    m_Tuning = &tuning;
    m_BroadPhase = &contacts.m_broadPhase;
    auto* own = dynamic_cast<WorldContactListener2D*>(contacts.m_contactListener);
    m_Books = own != nullptr ? &own->GetContacts() : nullptr;
    // New fixtures and moved proxies meet first.
    FindNewContacts(world, workers);
    // Bodies, fixtures and joints stay as they are until the step is done.
    const WorldLock locked(world);
    m_Gravity = world.GetGravity();
    m_Dt = dt;
    m_VelocityIterations = velocityIterations;
    m_PositionIterations = positionIterations;
    float& invDt0 = world.*MemberOf(WorldInvDt0{});
    m_DtRatio = invDt0 * dt;
    m_WarmStarting = world.GetWarmStarting();
    m_JobCount = 0;
    // The bodies are listed for the island search on a worker while the contacts
    // are brought up to date (the list and the indices are read by nothing else).
    struct ListJob
    {
        WorldStep2D* step;
        const b2World* world;
        static void Run(void* data)
        {
            const ListJob& job = *static_cast<const ListJob*>(data);
            job.step->ListBodies(*job.world);
        }
    } list{this, &world};
    JobFence listed;
    m_BodyList.resize(size_t(world.GetBodyCount()));
    if (workers > 0)
        ScheduleJob(listed, &ListJob::Run, &list, kSideBySide);
    else
        ListJob::Run(&list);
    CollideContacts(world, workers);
    CompleteJobFence(listed);
    // The last step's sub-step left impacts to resolve: this step goes on with them without a discrete solve.
    if (dt > 0.0f && m_StepComplete)
        SolveDiscrete(world, workers);
    m_ImpactQueryCount = 0;
    if (dt > 0.0f && world.GetContinuousPhysics())
        ContinuousPhase(world, workers);
    else if (dt > 0.0f)
        m_StepComplete = true; // nothing is left to resume
    worldStepComplete = m_StepComplete;
    if (dt > 0.0f)
        invDt0 = 1.0f / dt;
    // The forces are cleared while the trigger contacts are refreshed: neither reads what the other writes.
    b2ClearBodyForcesTask movingForces(*this, world, workers, true), staticForces(*this, world, workers, false);
    if (world.GetAutoClearForces())
    {
        movingForces.Execute(false);
        staticForces.Execute(false);
    }
    UpdateTriggerContacts(world);
    movingForces.Complete();
    staticForces.Complete();
}

void WorldStep2D::LibraryStep(b2World& world, float dt, int32_t velocityIterations, int32_t positionIterations,
    const PhysicsTuning2D& tuning)
{
    bool& worldStepComplete = world.*MemberOf(WorldStepComplete{});
    // The library's solve clears the island flags, but not the mark it does not know of.
    if (dt > 0.0f && worldStepComplete)
        for (b2Body* b = world.GetBodyList(); b != nullptr; b = b->GetNext())
            b->*MemberOf(BodyFlags{}) &= uint16(~kStartAsleepFlag);
    // The library's step up to its continuous solve, which is left to ours below.
    m_ImpactQueryCount = 0;
    m_ImpactCount = 0;
    const bool continuous = world.GetContinuousPhysics();
    world.SetContinuousPhysics(false);
    world.Step(dt, velocityIterations, positionIterations);
    world.SetContinuousPhysics(continuous);
    if (!(dt > 0.0f))
        return;
    m_StepComplete = worldStepComplete;
    if (continuous)
    {
        b2ContactManager& contacts = const_cast<b2ContactManager&>(world.GetContactManager());
        m_Workers = 0;
        m_World = &world;
        m_Tuning = &tuning;
        m_BroadPhase = &contacts.m_broadPhase;
        m_Dt = dt;
        m_VelocityIterations = velocityIterations;
        m_PositionIterations = positionIterations;
        m_BodyList.resize(size_t(world.GetBodyCount()));
        ListBodies(world);
        const WorldLock locked(world);
        m_LibrarySearch = true;
        ContinuousPhase(world, 0);
        m_LibrarySearch = false;
    }
    else
        m_StepComplete = true; // nothing is left to resume
    worldStepComplete = m_StepComplete;
}
