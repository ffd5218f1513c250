/*
 * Holds a reflection probe's settings, keeps them in range and decides which texture the probe
 * shows. Loading reads the fields and converts old intensities, the consistency check mends bad
 * values, and waking or enabling asks the probe manager for a render when the probe is realtime.
 * Enabling also registers the probe with that manager; disabling takes it out and destroys the
 * realtime texture, which the probe owns. The manager may be absent, so each use of it here checks
 * for null.
 */
#include "Runtime/Camera/ReflectionProbe.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/ReflectionProbes.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Transform/Transform.h"

namespace
{
const int32_t kReflectionProbeVersion = 2;
const uint32_t kEnumMeta = 0x800000;

// A 32-bit layer mask as stored.
struct ProbeBitField
{
    uint32_t m_Bits = 0;
    static const char* GetTypeString() { return "BitField"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.Transfer(m_Bits, "m_Bits"); }
};

// Transfer types that cannot report a stored version count as current, so their data is never
// converted.
template<class TransferFunction>
bool StoredAtVersionOne(TransferFunction& transfer)
{
    if constexpr (requires { transfer.StoredVersionAtMost(1); })
        return transfer.StoredVersionAtMost(1);
    return false;
}
}

// Follows the sRGB curve up to 1 and a plain 1/2.2 power above it, so intensities over 1 are not
// cut off: 0.5 gives about 0.735 and 2 gives about 1.37. Zero, negative values and NaN all give 0,
// as none of them passes the first test.
float ReflectionProbeLinearToGamma(float x)
{
    if (!(x > 0.0f))
        return 0.0f;
    if (x <= 0.0031308f)
        return 12.92f * x;
    if (x < 1.0f)
        return 1.055f * std::pow(x, 0.4166667f) - 0.055f;
    if (x == 1.0f)
        return 1.0f;
    return std::pow(x, 0.45454547f);
}

ReflectionProbe::ReflectionProbe(MemLabelId label, ObjectCreationMode mode)
    : Behaviour(label, mode)
{
    ResetSettings();
}

ReflectionProbe::~ReflectionProbe()
{
    // A probe destroyed without the object system's disable step (tests, failed
    // loads) still leaves no manager entry or texture behind.
    if (ReflectionProbes* manager = GetReflectionProbesPtr())
        if (manager->IsEnabled(*this))
            manager->RemoveProbe(*this, false);
    ResetRealtimeState();
}

void ReflectionProbe::Reset()
{
    Super::Reset();
    ResetSettings();
}

// Shared by the constructor and Reset. The baked and custom texture references are not touched
// here, nor is the realtime texture.
void ReflectionProbe::ResetSettings()
{
    m_Type = 0;
    m_Mode = kReflectionProbeBaked;
    m_RefreshMode = kReflectionProbeRefreshOnAwake;
    m_TimeSlicingMode = kReflectionProbeAllFacesAtOnce;
    m_Resolution = 128;
    m_UpdateFrequency = 0;
    m_Importance = 1;
    m_BoxSize = Vector3f(10.0f, 10.0f, 10.0f);
    m_BoxOffset = Vector3f(0.0f, 0.0f, 0.0f);
    m_NearClip = 0.3f;
    m_FarClip = 1000.0f;
    m_ShadowDistance = 100.0f;
    m_CullingMask = 0xFFFFFFFFu;
    m_ClearFlags = 1;
    m_BackGroundColor = ColorRGBAf(0.19215687f, 0.3019608f, 0.4745098f, 0.0f);
    m_IntensityMultiplier = 1.0f;
    m_BlendDistance = 1.0f;
    m_HDR = true;
    m_BoxProjection = false;
    m_RenderDynamicObjects = false;
    m_UseOcclusionCulling = true;
    renderId = -1;
}

// The order of the calls is the stored layout, so fields cannot be reordered without breaking data
// that is read in sequence.
template<class TransferFunction>
void ReflectionProbe::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (requires { transfer.DeclareVersion(kReflectionProbeVersion); })
        transfer.DeclareVersion(kReflectionProbeVersion);
    // A remapping transfer is only interested in object references, so it visits the two textures
    // and skips the plain values.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(m_CustomBakedTexture, "m_CustomBakedTexture");
        transfer.Transfer(m_BakedTexture, "m_BakedTexture");
        return;
    }
    transfer.Transfer(m_Type, "m_Type", kEnumMeta);
    transfer.Transfer(m_Mode, "m_Mode", kEnumMeta);
    transfer.Transfer(m_RefreshMode, "m_RefreshMode", kEnumMeta);
    transfer.Transfer(m_TimeSlicingMode, "m_TimeSlicingMode", kEnumMeta);
    transfer.Transfer(m_Resolution, "m_Resolution");
    transfer.Transfer(m_UpdateFrequency, "m_UpdateFrequency", kEnumMeta);
    transfer.Transfer(m_BoxSize, "m_BoxSize", 0x200000);
    transfer.Transfer(m_BoxOffset, "m_BoxOffset", 0x200000);
    transfer.Transfer(m_NearClip, "m_NearClip");
    transfer.Transfer(m_FarClip, "m_FarClip");
    transfer.Transfer(m_ShadowDistance, "m_ShadowDistance");
    transfer.Transfer(m_ClearFlags, "m_ClearFlags");
    transfer.Transfer(m_BackGroundColor, "m_BackGroundColor");
    // The mask goes through a wrapper so that it is stored under the type name BitField. Copying
    // it back afterwards matters when reading and changes nothing when writing.
    ProbeBitField mask;
    mask.m_Bits = m_CullingMask;
    transfer.Transfer(mask, "m_CullingMask");
    m_CullingMask = mask.m_Bits;
    transfer.Transfer(m_IntensityMultiplier, "m_IntensityMultiplier");
    transfer.Transfer(m_BlendDistance, "m_BlendDistance");
    transfer.Transfer(m_HDR, "m_HDR");
    transfer.Transfer(m_BoxProjection, "m_BoxProjection");
    transfer.Transfer(m_RenderDynamicObjects, "m_RenderDynamicObjects");
    transfer.Transfer(m_UseOcclusionCulling, "m_UseOcclusionCulling");
    transfer.Transfer(m_Importance, "m_Importance");
    // The bools and the 16-bit importance can leave the position unaligned, so it is realigned
    // before the references.
    transfer.Align();
    transfer.Transfer(m_CustomBakedTexture, "m_CustomBakedTexture");
    transfer.Transfer(m_BakedTexture, "m_BakedTexture");
    // Version 1 data holds a linear intensity, which is converted once on reading: 0.5 becomes
    // about 0.735, while 1 stays 1. This must come after the field itself has been read.
    if constexpr (TransferFunction::IsReading())
        if (StoredAtVersionOne(transfer))
            m_IntensityMultiplier = ReflectionProbeLinearToGamma(m_IntensityMultiplier);
}

namespace
{
// Ties the manager's lifetime to the class: it is set up and torn down with the class registration
// below.
void InitializeReflectionProbeClass() { ReflectionProbes::Initialize(); }
void CleanupReflectionProbeClass() { ReflectionProbes::Cleanup(); }
}

IMPLEMENT_OBJECT_CLASS(ReflectionProbe, kClassReflectionProbe)
IMPLEMENT_OBJECT_SERIALIZE(ReflectionProbe)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassReflectionProbe, &InitializeReflectionProbeClass, nullptr,
    &CleanupReflectionProbeClass)

const char* ReflectionProbe::GetProbeName() const
{
    GameObject* go = GetGameObjectPtr();
    return go != nullptr ? go->GetName() : "";
}

void ReflectionProbe::CheckConsistency()
{
    Super::CheckConsistency();
    m_Resolution = std::max(m_Resolution, 2);
    m_UpdateFrequency = std::max(m_UpdateFrequency, 0);
    // The near plane is settled before the far plane, which is measured against it: near 0.3 with
    // far 0.2 moves far to 0.30001. Both tests are written so that NaN takes the replacement
    // value.
    m_NearClip = m_NearClip > 0.01f ? m_NearClip : 0.01f;
    m_ShadowDistance = std::max(m_ShadowDistance, 0.0f);
    if (!(m_FarClip > m_NearClip + 0.00001f))
        m_FarClip = m_NearClip + 0.00001f;
    // NaN fails every comparison and becomes 0.
    m_IntensityMultiplier = m_IntensityMultiplier >= 0.0f ? m_IntensityMultiplier : 0.0f;
    m_BlendDistance = m_BlendDistance >= 0.0f ? m_BlendDistance : 0.0f;
    m_Importance = std::max<int16_t>(m_Importance, 0);
    // One component that is not finite replaces the whole vector, not just that component.
    if (!std::isfinite(m_BoxSize.x) || !std::isfinite(m_BoxSize.y) || !std::isfinite(m_BoxSize.z))
        m_BoxSize = Vector3f(10.0f, 10.0f, 10.0f);
    if (!std::isfinite(m_BoxOffset.x) || !std::isfinite(m_BoxOffset.y) || !std::isfinite(m_BoxOffset.z))
        m_BoxOffset = Vector3f(0.0f, 0.0f, 0.0f);
    // Only custom mode checks the texture's shape. A texture that is not a cube is dropped with an
    // error, leaving the probe without a custom texture.
    if (m_Mode == kReflectionProbeCustom)
    {
        Texture* custom = m_CustomBakedTexture;
        if (custom != nullptr && custom->GetDimension() != kTexDimCube)
        {
            LogMessageOnce(FormatText("Cannot assign a custom reflection texture to Reflection Probe \"%s\". The Texture "
                "Shape of the source texture must be \"Cube\".", GetProbeName()), kError, GetInstanceID());
            m_CustomBakedTexture = PPtr<Texture>();
        }
    }
}

// True only when the setting is on and the device's default HDR format is really a float format; a
// format of 0 counts as unsupported.
bool ReflectionProbe::IsHDR() const
{
    if (!m_HDR)
        return false;
    const int32_t format = GetGraphicsCaps().GetDefaultGraphicsFormat(1);
    return format != 0 && IsFloatFormat(uint32_t(format));
}

void ReflectionProbe::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    dataDirty = 1;
    if (m_Mode != kReflectionProbeRealtime)
        return;
    // Covers probes that refresh on awake; those refreshing every frame make their request when
    // they are enabled.
    if (m_RefreshMode == kReflectionProbeRefreshOnAwake)
        if (ReflectionProbes* manager = GetReflectionProbesPtr())
            manager->ScheduleRequest(ReflectionProbeRequest::kAllSteps, *this, 63);
    if (m_HDR && !IsHDR())
    {
        WarningStringObject("HDR Render Texture not supported, disabling HDR on reflection probe.", this);
        // Turning the setting off also means that the next awake does not warn again unless
        // something has switched it back on.
        m_HDR = false;
    }
}

// Returns an instance ID, which can belong to no loaded object. A realtime probe prefers an
// assigned target texture, then its own texture once that is marked valid, and falls back to the
// baked one until then. An unknown mode logs an error and gives 0.
int32_t ReflectionProbe::GetTexture() const
{
    switch (m_Mode)
    {
        case kReflectionProbeBaked:
            return m_BakedTexture.GetInstanceID();
        case kReflectionProbeCustom:
            return m_CustomBakedTexture.GetInstanceID();
        case kReflectionProbeRealtime:
            if (Texture* target = targetTexture)
                return target->GetInstanceID();
            if (realtimeTexture != nullptr && realtimeTextureValid)
                return realtimeTexture->GetInstanceID();
            return m_BakedTexture.GetInstanceID();
        default:
            ErrorStringObject(FormatText("Unknown probe mode: %d", int(m_Mode)), this);
            return 0;
    }
}

// The offset is added in world axes, so the object's rotation and scale do not affect it: position
// (1, 2, 3) with offset (0, 1, 0) gives (1, 3, 3). Without a transform the offset alone is the
// centre.
Vector3f ReflectionProbe::GetProbeCenter() const
{
    GameObject* go = GetGameObjectPtr();
    Transform* t = go != nullptr ? go->QueryTransform() : nullptr;
    const Vector3f position = t != nullptr ? t->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    return position + m_BoxOffset;
}

// Half the box size with the sign removed, so a size of -10 still gives an extent of 5 and the
// bounds never turn inside out.
Vector3f ReflectionProbe::GetBoxExtents() const
{
    return Vector3f(std::fabs(m_BoxSize.x * 0.5f), std::fabs(m_BoxSize.y * 0.5f), std::fabs(m_BoxSize.z * 0.5f));
}

AABB ReflectionProbe::GetWorldBounds() const
{
    return AABB(GetProbeCenter(), GetBoxExtents());
}

// The intensity is folded into the x multiplier, so a shader applies it while decoding: x of 5 at
// intensity 0.5 becomes 2.5. Without a loaded texture, usage mode 0 and colour space 0 are used.
// The stored colour space counts only when the active one is 1.
Vector4f ReflectionProbe::GetTextureHDRDecode() const
{
    Object* object = Object::IDToPointer(GetTexture());
    Texture* texture = object != nullptr && object->Is<Texture>() ? static_cast<Texture*>(object) : nullptr;
    const int32_t colorSpace = GetActiveColorSpace() == 1 && texture != nullptr ? texture->GetStoredColorSpace() : 0;
    Vector4f decode = GetTextureHDRDecodeValues(texture != nullptr ? texture->GetUsageMode() : 0, colorSpace);
    decode.x *= m_IntensityMultiplier;
    return decode;
}

void ReflectionProbe::JoinUpdateManagers()
{
    ReflectionProbes* manager = GetReflectionProbesPtr();
    // Checked first so that enabling a probe twice does not register it twice.
    if (manager != nullptr && !manager->IsEnabled(*this))
        manager->AddProbe(*this);
    dataDirty = 1;
    // The request follows registration, so the manager already knows the probe when it is asked to
    // render it.
    if (manager != nullptr && m_Mode == kReflectionProbeRealtime && m_RefreshMode == kReflectionProbeRefreshEveryFrame)
        manager->ScheduleRequest(ReflectionProbeRequest::kAllSteps, *this, 63);
}

void ReflectionProbe::LeaveUpdateManagers()
{
    if (ReflectionProbes* manager = GetReflectionProbesPtr())
        if (manager->IsEnabled(*this))
            manager->RemoveProbe(*this);
    // The index into the manager's data means nothing once the probe has left, so it is reset even
    // when no manager exists.
    dataIndex = -1;
    ResetRealtimeState();
}

// Can be called repeatedly, as happens when a disabled probe is later destroyed. An assigned
// target texture is left alone, because only the realtime texture belongs to the probe.
void ReflectionProbe::ResetRealtimeState()
{
    if (realtimeTexture != nullptr)
    {
        RenderTexture* texture = realtimeTexture;
        // Cleared before the destroy call, so nothing that runs during destruction can reach the
        // dying texture through the probe.
        realtimeTexture = nullptr;
        DestroyObjectImmediate(texture);
    }
    realtimeTextureValid = 0;
    renderData = nullptr;
}
