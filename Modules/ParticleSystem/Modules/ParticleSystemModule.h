#pragma once
// The interface of every group of particle-system settings and the base of the 22
// modules. A module holds settings only (per-particle data lives in the particle
// storage); the system runs a module's work only while its enabled flag is set.
//
// Adding a module's own settings: derive from ParticleSystemModule, construct every
// MinMaxCurve/MinMaxGradient with the block's label, call ResetToDefaults from the
// constructor, and give it Transfer(TransferFunction&) that calls TransferEnabled
// first and clamps each field right after transferring it (every visitor alike).
#include "Modules/ParticleSystem/ParticleSystemCurves.h"

class IParticleSystemProperties
{
public:
    virtual ~IParticleSystemProperties() = default;
    // Restores the group's defaults.
    virtual void ResetToDefaults() = 0;
};

class ParticleSystemModule : public IParticleSystemProperties
{
public:
    explicit ParticleSystemModule(bool enabledByDefault = false) : enabled(false), m_EnabledByDefault(enabledByDefault) {}

    bool GetEnabled() const { return enabled; }
    void SetEnabled(bool value) { enabled = value; }
    void ResetToDefaults() override { enabled = m_EnabledByDefault; }

    // "enabled", one byte, then align to 4 (the remap pass has nothing to do).
    template<class TransferFunction>
    void TransferEnabled(TransferFunction& transfer)
    {
        if constexpr (!TransferFunction::IsRemapPPtrTransfer())
        {
            transfer.Transfer(enabled, "enabled");
            transfer.Align();
        }
    }

    bool enabled;

protected:
    bool m_EnabledByDefault;
};

// Clamp helpers shared by the modules' transfers and setters.
inline float ClampFloat(float v, float lo, float hi)
{
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}
inline float AtLeast(float v, float lo)
{
    return v >= lo ? v : lo;
}
inline int32_t ClampInt(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}
