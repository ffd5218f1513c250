#pragma once
// ParticleSystemForceField: a volume (sphere, hemisphere, cylinder or box) that
// pushes the particles of systems whose external forces select it. Its settings
// live in a reference-counted block that an update holds while its job runs, so
// a change to a shared block first makes the field its own copy. While enabled
// and active the field is in the force-field manager's list.
#include <atomic>
#include <cstdint>

#include "Modules/ParticleSystem/ParticleSystemCurves.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"

class Texture3D;

struct ForceFieldParameters
{
    enum Shape { kSphere = 0, kHemisphere = 1, kCylinder = 2, kBox = 3 };

    explicit ForceFieldParameters(MemLabelId label);
    ForceFieldParameters(const ForceFieldParameters& other);
    ForceFieldParameters& operator=(const ForceFieldParameters&) = delete;

    // A new block holding one reference.
    static ForceFieldParameters* Create(MemLabelId label);
    // The block itself when nobody else holds it; else a copy holding one reference,
    // and the caller's reference to the old block is dropped.
    static ForceFieldParameters* MakeUnique(ForceFieldParameters* block);
    void Retain() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // The release that drops the last reference frees the block.
    void Release();
    void ResetSettings();

    MemLabelId label;
    std::atomic<int32_t> refCount{1};
    int32_t fieldShape = kSphere;
    float innerDistance = 0.0f;
    float outerDistance = 1.0f;
    float cylinderLength = 2.0f;
    float gravityPivot = 0.75f;
    Vector2f randomOrientation = Vector2f(0.0f, 0.0f); // turns about local x, then local z
    MinMaxCurve directionX, directionY, directionZ;
    MinMaxCurve gravityStrength;
    MinMaxCurve orbitSpeed, orbitBlend;
    MinMaxCurve dragStrength;
    bool dragScalesWithSize = true;
    bool dragScalesWithSpeed = true;
    PPtr<Texture3D> vectorTexture;
    MinMaxCurve vectorSpeed, vectorBlend;
    // The texture's level 0 as read when the texture reference last changed.
    int32_t cachedTextureID = 0;
    dynamic_array<ColorRGBAf> voxels;
    int32_t voxelWidth = 0, voxelHeight = 0, voxelDepth = 0;
};

class ParticleSystemForceField : public Behaviour
{
    DECLARE_OBJECT_CLASS(ParticleSystemForceField, Behaviour)
public:
    ParticleSystemForceField(MemLabelId label, ObjectCreationMode mode);
    ~ParticleSystemForceField() override;

    void Reset() override;
    void JoinUpdateManagers() override;
    void LeaveUpdateManagers() override;

    const ForceFieldParameters& GetParameters() const { return *m_Parameters; }
    // The block for a change: made this field's own first when an update holds it.
    ForceFieldParameters& GetWritableParameters();
    // The block as it is, shared or not (the external forces take a reference).
    ForceFieldParameters* GetParametersBlock() const { return m_Parameters; }
    void SetParametersBlock(ForceFieldParameters* block) { m_Parameters = block; }

    bool IsInForceFieldList() const { return m_Listed; }

    // Every pass holds the shape to 0-3, the distances and the length to at least 0
    // (the outer distance to at least the inner), the pivot to [0, 1] and the
    // curves' scalars within +-100000.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    ForceFieldParameters* m_Parameters;
    bool m_Listed = false;
};

// The force fields that are enabled and active, in the order they joined.
class ParticleSystemForceFieldManager
{
public:
    explicit ParticleSystemForceFieldManager(MemLabelId label) : m_Fields(label) {}
    static ParticleSystemForceFieldManager* Get();
    // Empty before start-up and after shutdown.
    static const dynamic_array<ParticleSystemForceField*>& GetForceFieldList();
    void Add(ParticleSystemForceField* field);
    void Remove(ParticleSystemForceField* field);

private:
    dynamic_array<ParticleSystemForceField*> m_Fields;
};
