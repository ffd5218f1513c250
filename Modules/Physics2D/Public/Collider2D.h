#pragma once
// The base of the 2D colliders: owns the library fixtures that stand for the
// collider in its scene's world, decides the body they hang on and the matrix
// from collider space into that body's space, and rebuilds the fixtures when
// something they depend on changes. Subclasses supply only the shapes.
#include "Modules/Physics2D/Public/Physics2DSettings.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

class b2Body;
class b2Fixture;
class b2Shape;
class PhysicsScene2D;
class Polygon2D;
class Rigidbody2D;

enum Collider2DShapeKind : int32_t
{
    kCircleShape2D = 0,
    kBoxShape2D = 1,
    kPolygonShape2D = 2,
};

// How fixtures are destroyed: 0 re-create (pairs carry over), 1 gone (silent),
// 2 disabled (exit messages when configured), 3 re-create after losing the rigid body.
enum Collider2DDestroyMode : int32_t
{
    kDestroyForRecreate = 0,
    kDestroyGone = 1,
    kDestroyDisabled = 2,
    kDestroyLostRigidbody = 3,
};

class Collider2D : public Behaviour
{
    DECLARE_OBJECT_CLASS(Collider2D, Behaviour)
public:
    Collider2D(MemLabelId label, ObjectCreationMode mode);
    ~Collider2D() override;
    static void InitializeClass();

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void Deactivate(int mode) override;
    void SetEnabled(bool enabled) override;
    void JoinUpdateManagers() override;
    void LeaveUpdateManagers() override;

    virtual void DestroyFixtures(int mode, bool send);
    // Rebuilds the fixtures; `excluded` is a rigid body they must leave (being removed).
    virtual void Recreate(const Rigidbody2D* excluded = nullptr);
    // A rigid body came or went at or above the collider: its pairs end without
    // messages and its fixtures go to the body it belongs to now (never to a
    // `removed` one, whose body is still there while it goes).
    void OnRigidbodyAddedOrRemoved(const Rigidbody2D* rigidbody, bool removed);
    virtual void SetOffset(const Vector2f& offset);
    virtual Collider2DShapeKind GetShapeKind() const = 0;
    // Appends library shapes built in body space (allocated with new; the caller
    // deletes them once the fixtures exist); false when no shape can be built.
    virtual bool CreateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& shapeMatrix) = 0;

    // Base colliders have no outline and take no shape from a polygon.
    virtual bool GetOutlinePaths(dynamic_array<dynamic_array<Vector2f>>& /*paths*/) const { return false; }
    virtual void SetShapeFromPolygon(const Polygon2D& /*polygon*/) {}

    bool CreateFixtures(const Rigidbody2D* excluded = nullptr);
    // The contact filter judges the fixtures' contacts again next step; the
    // contacts' mixed friction and restitution follow the fixtures.
    void RefreshFixtureFiltering();
    // Friction and bounciness into the fixtures (a rigid body's material changed).
    void ApplyMaterial();
    // Wakes the bodies touching the collider's body (a static body is put to sleep).
    void WakeContactBodies();
    void GetAttachedBody(const Rigidbody2D* excluded, b2Body*& body, Matrix4x4f& shapeMatrix);
    // After its Transform moved: whether the shape matrix or the body's scale
    // no longer match the fixtures, so that they must be built again.
    bool NeedsRecreateAfterMove();
    // Whether any of its fixtures' shapes contains the world point.
    bool OverlapPoint(const Vector2f& point);
    // The rigid body holding the fixtures; with search, the one that would when
    // there are none, other than `excluded`.
    Rigidbody2D* GetAttachedRigidbody(bool search, const Rigidbody2D* excluded = nullptr) const;
    void GetMaterialValues(float& friction, float& bounciness, const Rigidbody2D* excluded = nullptr) const;

    const Vector2f& GetOffset() const { return m_Offset; }
    float GetDensity() const { return m_Density; }
    void SetDensity(float density) { m_Density = density; }
    bool GetIsTrigger() const { return m_IsTrigger; }
    void SetIsTrigger(bool trigger);
    const dynamic_array<b2Fixture*>& GetFixtures() const { return m_Fixtures; }
    const Matrix4x4f& GetShapeMatrix() const { return m_ShapeMatrix; }
    PhysicsScene2D* GetScene() const { return m_Scene; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    PPtr<PhysicsMaterial2D> m_Material;
    Vector2f m_Offset;
    float m_Density;
    bool m_IsTrigger;
    bool m_UsedByEffector;
    bool m_UsedByComposite;

protected:
    dynamic_array<b2Fixture*> m_Fixtures;
    Matrix4x4f m_ShapeMatrix;
    Vector3f m_BodyScale;
    PhysicsScene2D* m_Scene;
};
