#pragma once
// SedgeEngine.Transform: position, rotation and scale in world and local space,
// the parent and the children, conversions between the spaces and the motion
// helpers. Most members are one internal call; the ones composed here are
// Euler angles, directions, Translate, Rotate, RotateAround, LookAt, parent, Find
// and the enumeration of children.
#include "Platform/ScriptRuntime/Iterator.h"
#include "ScriptAPI/CoreModule/Component.h"
#include "ScriptAPI/CoreModule/Matrix4x4.h"

namespace SedgeEngine
{
enum class Space : int32_t
{
    World = 0,
    Self = 1,
};

struct Transform : Component, System::Collections::IEnumerable
{
    Vector3 get_position();
    // World position and rotation in one walk of the hierarchy.
    void GetPositionAndRotation(sr::Out<Vector3> position, sr::Out<Quaternion> rotation);
    void set_position(Vector3 value);
    Vector3 get_localPosition();
    void set_localPosition(Vector3 value);
    Vector3 get_eulerAngles() { return get_rotation().get_eulerAngles(); }
    void set_eulerAngles(Vector3 value) { set_rotation(Quaternion::Euler(value)); }
    Vector3 get_localEulerAngles() { return get_localRotation().get_eulerAngles(); }
    void set_localEulerAngles(Vector3 value) { set_localRotation(Quaternion::Euler(value)); }
    Vector3 get_right() { return get_rotation() * Vector3::rightVector; }
    Vector3 get_up() { return get_rotation() * Vector3::upVector; }
    Vector3 get_forward() { return get_rotation() * Vector3::forwardVector; }
    Quaternion get_rotation();
    void set_rotation(Quaternion value);
    Quaternion get_localRotation();
    void set_localRotation(Quaternion value);
    Vector3 get_localScale();
    void set_localScale(Vector3 value);
    Vector3 get_lossyScale();
    Matrix4x4 get_worldToLocalMatrix();
    Matrix4x4 get_localToWorldMatrix();

    Transform* get_parent() { return GetParent(); }
    void set_parent(Transform* value);
    Transform* get_internalParent() { return GetParent(); }
    void set_internalParent(Transform* value) { SetParent(value, true); }
    Transform* GetParent();
    void SetParent(Transform* p) { SetParent(p, true); }
    void SetParent(Transform* parent, bool worldPositionStays);

    void Translate(Vector3 translation, Space relativeTo);
    void Translate(Vector3 translation) { Translate(translation, Space::Self); }
    void Rotate(Vector3 eulers, Space relativeTo);
    void Rotate(Vector3 eulers) { Rotate(eulers, Space::Self); }
    void Rotate(float xAngle, float yAngle, float zAngle) { Rotate(Vector3{xAngle, yAngle, zAngle}, Space::Self); }
    void RotateAround(Vector3 point, Vector3 axis, float angle);
    void RotateAroundInternal(Vector3 axis, float angle);
    void LookAt(Transform* target);
    void LookAt(Vector3 worldPosition) { Internal_LookAt(worldPosition, Vector3::upVector); }
    void LookAt(Vector3 worldPosition, Vector3 worldUp) { Internal_LookAt(worldPosition, worldUp); }
    void Internal_LookAt(Vector3 worldPosition, Vector3 worldUp);

    Vector3 TransformDirection(Vector3 direction);
    Vector3 TransformVector(Vector3 vector);
    Vector3 TransformPoint(Vector3 position);
    Vector3 TransformPoint(float x, float y, float z) { return TransformPoint(Vector3{x, y, z}); }
    Vector3 InverseTransformPoint(Vector3 position);

    int32_t get_childCount();
    Transform* GetChild(int32_t index);
    void DetachChildren();
    void SetAsFirstSibling();
    bool IsChildOf(Transform* parent);
    bool get_hasChanged();
    void set_hasChanged(bool value);
    // The engine's change watch for networked state (not the games' hasChanged flag).
    bool Internal_ClaimSyncWatch();
    bool Internal_TakeSyncChanged();
    // The descendant reached by the path ("a/b", ".." for the parent, a leading '/'
    // from the root; "" is this transform); inactive objects match too.
    Transform* Find(System::String* n);
    static Transform* FindRelativeTransformWithPath(Transform* transform, System::String* path, bool isActiveOnly);

    System::Collections::IEnumerator* GetEnumerator() override;

    struct Enumerator : System::Object, System::Collections::IEnumerator
    {
        Transform* outer;
        int32_t currentIndex;

        explicit Enumerator(Transform* outerTransform)
        {
            outer = outerTransform;
            currentIndex = -1;
        }
        System::Object* get_Current() override { return outer->GetChild(currentIndex); }
        bool MoveNext() override;
        void Reset() override { currentIndex = -1; }
    };
};

void RegisterTransform(sr::Image* image);
}
