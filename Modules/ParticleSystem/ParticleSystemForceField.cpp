/*
 * Keeps a force field's settings in a counted block and lists the active fields in one manager.
 * Code that changes settings goes through GetWritableParameters, which swaps in a private copy
 * when someone else holds the block, so a running update keeps the values it started with. The
 * field owns one reference from construction to destruction, and the last holder to let go frees
 * the block. Joining and leaving the update managers puts the field in the list or takes it out,
 * and the destructor takes it out as well.
 */
#include "Modules/ParticleSystem/ParticleSystemForceField.h"

#include <algorithm>

#include "Modules/ParticleSystem/Modules/ParticleSystemModule.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Utilities/RuntimeStatic.h"

IMPLEMENT_OBJECT_CLASS_WITH_BASE(ParticleSystemForceField, kClassParticleSystemForceField, kClassBehaviour, false)

namespace
{
// Get() can give null outside the runtime's life, so the users below test the pointer before they
// touch the list.
RuntimeStatic<ParticleSystemForceFieldManager> s_ForceFields(kMemParticles, 16, "", "", 0);
constexpr float kMaxScalar = 100000.0f;
} // namespace

ForceFieldParameters::ForceFieldParameters(MemLabelId l)
    : label(l), directionX(l), directionY(l), directionZ(l), gravityStrength(l), orbitSpeed(l), orbitBlend(l),
      dragStrength(l), vectorSpeed(l), vectorBlend(l), voxels(l)
{
    ResetSettings();
}

// The reference count is left out on purpose: its initialiser gives the copy a count of 1,
// whatever the source's count is. The voxels and their sizes are copied along with the texture
// reference, so they stay matched. A new member must be added here by hand, or copies silently get
// its default.
ForceFieldParameters::ForceFieldParameters(const ForceFieldParameters& o)
    : label(o.label), fieldShape(o.fieldShape), innerDistance(o.innerDistance), outerDistance(o.outerDistance),
      cylinderLength(o.cylinderLength), gravityPivot(o.gravityPivot), randomOrientation(o.randomOrientation),
      directionX(o.directionX), directionY(o.directionY), directionZ(o.directionZ), gravityStrength(o.gravityStrength),
      orbitSpeed(o.orbitSpeed), orbitBlend(o.orbitBlend), dragStrength(o.dragStrength),
      dragScalesWithSize(o.dragScalesWithSize), dragScalesWithSpeed(o.dragScalesWithSpeed),
      vectorTexture(o.vectorTexture), vectorSpeed(o.vectorSpeed), vectorBlend(o.vectorBlend),
      cachedTextureID(o.cachedTextureID), voxels(o.voxels), voxelWidth(o.voxelWidth), voxelHeight(o.voxelHeight),
      voxelDepth(o.voxelDepth)
{
}

ForceFieldParameters* ForceFieldParameters::Create(MemLabelId label)
{
    return SEDGE_NEW(ForceFieldParameters, label)(label);
}

// A count of 1 means the caller is the sole holder and may write in place. The acquire load pairs
// with the decrement in Release, so another holder's last use of the block comes before those
// writes.
ForceFieldParameters* ForceFieldParameters::MakeUnique(ForceFieldParameters* block)
{
    if (block->refCount.load(std::memory_order_acquire) == 1)
        return block;
    // Copied before the reference is dropped: the other holder may let go in the meantime, and
    // then this Release frees the old block.
    ForceFieldParameters* copy = SEDGE_NEW(ForceFieldParameters, block->label)(*block);
    block->Release();
    return copy;
}

void ForceFieldParameters::Release()
{
    // fetch_sub returns the count before the decrement. With two holders the first call sees 2 and
    // returns, and the second sees 1 and frees the block.
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    ForceFieldParameters* self = this;
    // The label is a member of the block, so it is copied out before the delete that needs it.
    const MemLabelId l = label;
    SEDGE_DELETE(self, l);
}

// Leaves label and refCount alone, so it can run on a block in use by its one owner as well as
// from the constructor.
void ForceFieldParameters::ResetSettings()
{
    fieldShape = kSphere;
    innerDistance = 0.0f;
    outerDistance = 1.0f;
    cylinderLength = 2.0f;
    gravityPivot = 0.75f;
    randomOrientation = Vector2f(0.0f, 0.0f);
    for (MinMaxCurve* c : {&directionX, &directionY, &directionZ, &gravityStrength, &orbitSpeed, &orbitBlend, &dragStrength})
        c->Reset(kMinMaxCurveConstant, 0.0f);
    dragScalesWithSize = dragScalesWithSpeed = true;
    vectorTexture = PPtr<Texture3D>();
    vectorSpeed.Reset(kMinMaxCurveConstant, 1.0f);
    vectorBlend.Reset(kMinMaxCurveConstant, 1.0f);
    // The cached ID, voxels and sizes are cleared together with the texture reference, so no
    // voxels of the former texture remain.
    cachedTextureID = 0;
    voxels.clear();
    voxelWidth = voxelHeight = voxelDepth = 0;
}

ParticleSystemForceField::ParticleSystemForceField(MemLabelId label, ObjectCreationMode mode)
    : Behaviour(label, mode), m_Parameters(ForceFieldParameters::Create(MemLabelId(kMemParticles)))
{
}

// Removal does nothing for a field that is not listed, so it is tried in any case; a pointer left
// in the list would dangle. The block is released, not deleted, because an update may still hold
// it.
ParticleSystemForceField::~ParticleSystemForceField()
{
    if (ParticleSystemForceFieldManager* manager = ParticleSystemForceFieldManager::Get())
        manager->Remove(this);
    m_Parameters->Release();
}

void ParticleSystemForceField::Reset()
{
    Super::Reset();
    GetWritableParameters().ResetSettings();
}

// May replace the block, and the old one can be freed then, so references taken earlier from
// GetParameters must not be used after this call.
ForceFieldParameters& ParticleSystemForceField::GetWritableParameters()
{
    m_Parameters = ForceFieldParameters::MakeUnique(m_Parameters);
    return *m_Parameters;
}

// m_Listed is set just when a manager took the field. Joining twice is harmless, as Add skips a
// field it already has.
void ParticleSystemForceField::JoinUpdateManagers()
{
    if (ParticleSystemForceFieldManager* manager = ParticleSystemForceFieldManager::Get())
    {
        manager->Add(this);
        m_Listed = true;
    }
}

void ParticleSystemForceField::LeaveUpdateManagers()
{
    if (ParticleSystemForceFieldManager* manager = ParticleSystemForceFieldManager::Get())
        manager->Remove(this);
    m_Listed = false;
}

template<class TransferFunction>
void ParticleSystemForceField::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Readers change the block; an update may still hold the old one.
    ForceFieldParameters& p = TransferFunction::IsReading() ? GetWritableParameters() : *m_Parameters;
    // The clamp follows each transfer directly, so scalars just read are within range before
    // anything else uses them.
    auto curve = [&](MinMaxCurve& c, const char* name) {
        transfer.Transfer(c, name);
        c.ClampScalars(-kMaxScalar, kMaxScalar);
    };
    // A remap pass deals with object references, so the plain values are skipped; the curves and
    // the texture reference are still visited.
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(p.fieldShape, "fieldShape");
        transfer.Transfer(p.innerDistance, "innerDistance");
        transfer.Transfer(p.outerDistance, "outerDistance");
        transfer.Transfer(p.cylinderLength, "cylinderLength");
        transfer.Transfer(p.gravityPivot, "gravityPivot");
        transfer.Transfer(p.randomOrientation, "randomOrientation");
    }
    p.fieldShape = ClampInt(p.fieldShape, 0, 3);
    p.innerDistance = ClampFloat(p.innerDistance, 0.0f, kMaxScalar);
    // The inner distance must be clamped first, as it is the lower bound here: inner 5 with outer
    // 3 gives outer 5.
    p.outerDistance = ClampFloat(p.outerDistance, p.innerDistance, kMaxScalar);
    p.cylinderLength = ClampFloat(p.cylinderLength, 0.0f, kMaxScalar);
    p.gravityPivot = ClampFloat(p.gravityPivot, 0.0f, 1.0f);
    p.randomOrientation = Vector2f(ClampFloat(p.randomOrientation.x, 0.0f, 1.0f), ClampFloat(p.randomOrientation.y, 0.0f, 1.0f));
    curve(p.directionX, "directionX");
    curve(p.directionY, "directionY");
    curve(p.directionZ, "directionZ");
    curve(p.gravityStrength, "gravityStrength");
    curve(p.orbitSpeed, "orbitSpeed");
    curve(p.orbitBlend, "orbitBlend");
    curve(p.dragStrength, "dragStrength");
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(p.dragScalesWithSize, "dragScalesWithSize");
        transfer.Transfer(p.dragScalesWithSpeed, "dragScalesWithSpeed");
        transfer.Align();
    }
    // The reference alone is transferred; cachedTextureID and the voxels are not part of the
    // stored data.
    transfer.Transfer(p.vectorTexture, "vectorTexture");
    curve(p.vectorSpeed, "vectorSpeed");
    curve(p.vectorBlend, "vectorBlend");
}

IMPLEMENT_OBJECT_SERIALIZE(ParticleSystemForceField)
INSTANTIATE_OBJECT_TRANSFER(ParticleSystemForceField)

ParticleSystemForceFieldManager* ParticleSystemForceFieldManager::Get()
{
    return s_ForceFields.Get();
}

// Returns the live list, not a copy, so a field that joins or leaves changes it under a caller's
// loop. The static empty list gives callers a valid reference when there is no manager.
const dynamic_array<ParticleSystemForceField*>& ParticleSystemForceFieldManager::GetForceFieldList()
{
    static const dynamic_array<ParticleSystemForceField*> none(kMemParticles);
    const ParticleSystemForceFieldManager* manager = Get();
    return manager != nullptr ? manager->m_Fields : none;
}

void ParticleSystemForceFieldManager::Add(ParticleSystemForceField* field)
{
    if (std::find(m_Fields.begin(), m_Fields.end(), field) == m_Fields.end())
        m_Fields.push_back(field);
}

// Searches from the front, so the cost grows with the number of fields; a field that is not found
// is ignored.
void ParticleSystemForceFieldManager::Remove(ParticleSystemForceField* field)
{
    auto it = std::find(m_Fields.begin(), m_Fields.end(), field);
    if (it != m_Fields.end())
        m_Fields.erase(it);
}
