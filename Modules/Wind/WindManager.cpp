/*
 * Keeps the wind sources in a circular list and sums what they do at a box. The nodes live inside
 * the sources, so joining and leaving allocates nothing, and a node can unlink itself without
 * knowing the manager. Both sums walk the list from the head and ask each source, which works out
 * its reach and direction from its current fields and Transform. The manager registers itself as
 * the wind interface when it is built and withdraws when it is destroyed.
 */
#include "Modules/Wind/WindManager.h"

#include <cmath>

#include "Modules/Wind/WindZone.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/RuntimeStatic.h"

namespace
{
RuntimeStatic<WindManager> s_WindManager(kMemWind, 16, "", "", 0);

// Clamps the point into the box and measures to the result: for x from -1 to 1 a point at x = 4
// gives 3 * 3 = 9, and a point inside gives 0.
float SqrDistanceToBox(const Vector3f& p, const AABB& box)
{
    const Vector3f nearest = Min(Max(p, box.GetMin()), box.GetMax());
    return SqrMagnitude(p - nearest);
}

Vector3f Position(const WindSource& source)
{
    Transform* t = source.GetWindTransform();
    return t != nullptr ? t->GetPosition() : Vector3f::zero;
}

// The point of the box a spherical source blows at: a quarter of its height above the centre.
Vector3f ReferencePoint(const AABB& box)
{
    const Vector3f& c = box.GetCenter();
    const Vector3f& e = box.GetExtent();
    return Vector3f(c.x, c.y + ((c.y + e.y) - (c.y - e.y)) * 0.25f, c.z);
}

// 1 - d^2/r^2: the reach of a spherical source at the box, <= 0 outside it.
float Reach(const WindSource& source, const Vector3f& position, const AABB& box)
{
    const float r2 = source.m_Radius * source.m_Radius;
    // The negated test also catches a NaN radius. Zero reach counts as outside, so such a source
    // adds nothing and there is no division by zero.
    if (!(r2 > 0.0f))
        return 0.0f;
    return 1.0f - SqrDistanceToBox(position, box) / r2;
}

Vector3f Forward(const WindSource& source)
{
    Transform* t = source.GetWindTransform();
    return t != nullptr ? NormalizeSafe(t->TransformDirection(Vector3f::zAxis)) : Vector3f::zAxis;
}
}

void WindSourceNode::Unlink()
{
    // An unlinked node has null links, so a second call does nothing. The head is a node too,
    // which spares the first and last elements a special case.
    if (next == nullptr)
        return;
    previous->next = next;
    next->previous = previous;
    previous = next = nullptr;
}

// The strength is the plain main wind, without pulse or fall-off. When the result is false,
// neither output has been written.
bool WindSource::ComputeDirection(const AABB& box, Vector3f& direction, float& strength) const
{
    if (m_Mode != kDirectional)
    {
        const Vector3f p = Position(*this);
        if (Reach(*this, p, box) <= 0.0f)
            return false;
        direction = NormalizeSafe(ReferencePoint(box) - p);
    }
    else
        direction = Forward(*this);
    strength = m_WindMain;
    return true;
}

Vector4f WindSource::ComputeForce(const AABB& box, float time) const
{
    const float phase = time * 3.1415927f * m_WindPulseFrequency + 0.1f * box.GetCenter().x + 0.1f * box.GetCenter().z;
    // The cosines add up to 3 at most, so the factor stays at or below 1 + 0.999 * magnitude; the
    // box position in the phase makes distant boxes sway out of step.
    const float pulse = 1.0f + m_WindPulseMagnitude * (std::cos(phase) + std::cos(0.375f * phase) + std::cos(0.05f * phase)) * 0.333f;
    float s = pulse;
    Vector3f direction;
    if (m_Mode != kDirectional)
    {
        const Vector3f p = Position(*this);
        const float a = Reach(*this, p, box);
        if (a <= 0.0f)
            return Vector4f();
        s = pulse * a;
        direction = NormalizeSafe(ReferencePoint(box) - p);
    }
    else
        direction = Forward(*this);
    // One factor scales wind and turbulence alike: pulse 1.4995 at reach 0.75 gives 1.125 of both.
    return Vector4f(direction * (m_WindMain * s), m_WindTurbulence * s);
}

WindManager::WindManager()
{
    m_Sources.previous = m_Sources.next = &m_Sources;
    SetWindInterface(this);
}

WindManager::~WindManager()
{
    // The nodes belong to sources that may outlive the manager. Clearing their links keeps a later
    // Unlink from writing into the destroyed head.
    WindSourceNode* node = m_Sources.next;
    while (node != &m_Sources)
    {
        WindSourceNode* next = node->next;
        node->previous = node->next = nullptr;
        node = next;
    }
    m_Sources.previous = m_Sources.next = &m_Sources;
    // Nothing may reach a destroyed manager through the accessor.
    if (GetWindInterface() == this)
        SetWindInterface(nullptr);
}

void WindManager::AddSource(WindSourceNode& node)
{
    // Without this a node already in the list would leave its old neighbours pointing at it. Its
    // source must be set, since the queries use it unchecked.
    node.Unlink();
    node.previous = m_Sources.previous;
    node.next = &m_Sources;
    m_Sources.previous->next = &node;
    m_Sources.previous = &node;
}

Vector4f WindManager::ComputeWindForce(const AABB& box)
{
    const TimeManager* time = GetTimeManagerPtr();
    const float t = time != nullptr ? static_cast<float>(time->GetTimeSinceLevelLoad()) : 0.0f;
    Vector4f sum;
    for (const WindSourceNode* node = m_Sources.next; node != &m_Sources; node = node->next)
    {
        const Vector4f f = node->source->ComputeForce(box, t);
        sum = Vector4f(sum.x + f.x, sum.y + f.y, sum.z + f.z, sum.w + f.w);
    }
    return sum;
}

Vector3f WindManager::ComputeWindVector(const AABB& box, int32_t kind)
{
    Vector3f sum = Vector3f::zero;
    for (const WindSourceNode* node = m_Sources.next; node != &m_Sources; node = node->next)
    {
        Vector3f direction;
        float strength = 0.0f;
        if (node->source->GetWindKind() == kind && node->source->ComputeDirection(box, direction, strength))
            sum = sum + direction * node->source->m_WindMain;
    }
    return sum;
}

WindSource* WindManager::GetWindSourceOf(GameObject& go)
{
    // Asks the object, not the list, so a disabled zone is found as well.
    WindZone* zone = go.QueryComponent<WindZone>();
    return zone != nullptr ? static_cast<WindSource*>(zone) : nullptr;
}

WindManager* WindManager::Get()
{
    return s_WindManager.Get();
}

RuntimeStatic<WindManager>& WindManagerStatic()
{
    return s_WindManager;
}
