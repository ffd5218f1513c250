#pragma once
// RectTransform: the transform of user-interface objects. Besides the
// Transform's values it places a rectangle relative to the parent's rectangle
// through two anchors, a pivot, an anchored position and a size delta. Local
// position and anchored position are kept in step both ways: rect setters move
// the transform; transform moves mark a change bit and the anchored position is
// caught up lazily on the next rect read.
#include <cstdint>
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Transform/Transform.h"

namespace UI
{
using ::Rectf;

class RectTransform : public Transform
{
    DECLARE_OBJECT_CLASS(RectTransform, Transform)
public:
    RectTransform(MemLabelId label, ObjectCreationMode mode);
    ~RectTransform() override;

    void Reset() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void Deactivate(int mode) override;
    void ResetFromContext() override;
    void ResetLayoutToDefaults() override;

    // Rect reads catch up pending transform moves first.
    Rectf GetRect();
    Vector2f GetAnchoredPosition();
    const Vector2f& GetAnchorMin() const { return m_AnchorMin; }
    const Vector2f& GetAnchorMax() const { return m_AnchorMax; }
    const Vector2f& GetSizeDelta() const { return m_SizeDelta; }
    const Vector2f& GetPivot() const { return m_Pivot; }
    bool IsRectDirty() const { return m_RectDirty != 0; }

    // Each returns false when the value is within a few ULPs of the current one.
    bool SetAnchorMin(const Vector2f& v);
    bool SetAnchorMax(const Vector2f& v);
    bool SetAnchoredPosition(const Vector2f& v);
    bool SetSizeDelta(const Vector2f& v);
    bool SetPivot(const Vector2f& v);
    // Stores without any update (taking over a plain Transform's local x, y).
    void SetAnchoredPositionDirect(const Vector2f& v) { m_AnchoredPosition = v; }

    void UpdateRect(bool sendMessages);
    void UpdateRect(bool sendMessages, const Rectf& explicitRect);
    void CatchUpTransformChanges(bool sendMessages);
    void SyncAnchoredPositionFromTransform(bool sendMessages);
    static void UpdateAllChangedRectTransforms();

    // Reparenting with world position kept: the rect size and world position survive.
    void KeepWorldRectBeforeReparent(Vector3f& worldPosition, Vector2f& rectSize);
    void RestoreWorldRectAfterReparent(const Vector3f& worldPosition, const Vector2f& rectSize, bool sendMessages);

    // Driven-property bookkeeping: nothing is recorded yet.
    void SetDrivingObject(Object*) {}
    void SetDrivenPropertyMask(uint32_t) {}
    Object* GetDrivingObject() const { return nullptr; }

    // Lets the script side re-apply the properties that layouts drive. Nothing when
    // scripting is not running or the script class does not define the method.
    void SendReapplyDrivenProperties();

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    static uint64_t GetChangeSystemMask();
    static void InitializeClass();
    static void CleanupClass();

private:
    enum { kLocalPositionChanged = 1, kRectChanged = 2 };

    template<class TransferFunction>
    void TransferRectFields(TransferFunction& transfer);

    void GetParentAnchorPoints(Vector2f& a, Vector2f& b);
    Rectf ComputeRectInParentSpace(const Vector2f& a, const Vector2f& b) const;
    Vector3f ComputeLocalPosition(const Vector2f& a, const Vector2f& b);
    void SetLocalPositionExcludingSelfSystem(const Vector3f& p);
    int UpdateRectAndPosition();
    void SendRemovedToSubtree();

    Rectf m_CachedRect;
    Vector2f m_AnchorMin;
    Vector2f m_AnchorMax;
    Vector2f m_AnchoredPosition;
    Vector2f m_SizeDelta;
    Vector2f m_Pivot;
    uint8_t m_ApplyAnchoredPositionFirst;
    uint8_t m_RectDirty;
};
} // namespace UI
