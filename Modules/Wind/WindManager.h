#pragma once
// The engine's wind service: the list of wind sources (wind zones) and the sums
// trees and particles ask of it. Users reach it through GetWindInterface and
// must cope with null (no service). Main thread only; the list must not change
// while a query walks it.
#include <cstdint>

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

class GameObject;
class Transform;
class WindSource;

class IWind
{
public:
    virtual Vector4f ComputeWindForce(const AABB& box) = 0;
    virtual Vector3f ComputeWindVector(const AABB& box, int32_t kind) = 0;
    virtual const struct WindSourceNode& GetWindSources() = 0;
    virtual WindSource* GetWindSourceOf(GameObject& go) = 0;
};

// One element of the circular source list; the head holds no source.
struct WindSourceNode
{
    WindSourceNode* previous = nullptr;
    WindSourceNode* next = nullptr;
    WindSource* source = nullptr;

    bool IsLinked() const { return next != nullptr; }
    void Unlink();
};

// What the manager reads of a wind-zone component.
class WindSource
{
public:
    enum Mode
    {
        kDirectional = 0,
        kSpherical = 1,
    };

    int32_t m_Mode = kDirectional; // any value but 0 is spherical
    float m_Radius = 20.0f;
    float m_WindMain = 1.0f;
    float m_WindTurbulence = 1.0f;
    float m_WindPulseMagnitude = 0.5f;
    float m_WindPulseFrequency = 0.01f;

    // 0 for directional sources, 1 for spherical ones.
    virtual int32_t GetWindKind() const = 0;
    // The owner's Transform, or null when the source has no owner.
    virtual Transform* GetWindTransform() const = 0;

    // Direction (unit) of this source at the box; false when a spherical source does not reach it.
    bool ComputeDirection(const AABB& box, Vector3f& direction, float& strength) const;
    Vector4f ComputeForce(const AABB& box, float time) const;

protected:
    ~WindSource() = default;
};

class WindManager : public IWind
{
public:
    WindManager();
    ~WindManager();
    WindManager(const WindManager&) = delete;
    WindManager& operator=(const WindManager&) = delete;

    Vector4f ComputeWindForce(const AABB& box) override;
    Vector3f ComputeWindVector(const AABB& box, int32_t kind) override;
    const WindSourceNode& GetWindSources() override { return m_Sources; }
    WindSource* GetWindSourceOf(GameObject& go) override;

    // Links the node (holding its source) at the list's end; a linked node moves there.
    void AddSource(WindSourceNode& node);

    // Null before start-up and after shutdown.
    static WindManager* Get();

private:
    WindSourceNode m_Sources;
};
