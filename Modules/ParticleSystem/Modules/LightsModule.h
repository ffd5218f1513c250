#pragma once
// Real-time lights carried by a share of the particles: each frame every chosen
// particle gets its own copy of a template light's record, placed at the particle,
// tinted and scaled by it, and cameras take up to maxLights of them into their
// culled light lists. The records are pooled here; no scene object is made.
#include <cstddef>
#include <cstdint>

#include "Modules/ParticleSystem/Modules/ParticleSystemModule.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Random/Random.h"

class Light;
class ParticleSystem;
class SharedLightData;
class ParticleSystemParticles;
struct ParticleSystemUpdateData;
struct LightCullingData;
struct ActiveLights;

class LightsModule : public ParticleSystemModule
{
public:
    explicit LightsModule(MemLabelId label);
    ~LightsModule();
    LightsModule(const LightsModule&) = delete;
    LightsModule& operator=(const LightsModule&) = delete;
    // Settings to their defaults (the template light kept), the pool and the
    // template let go; the generator is not reseeded.
    void ResetToDefaults() override;
    static const char* GetTypeString() { return "LightsModule"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void Reseed(uint32_t seed);
    // Sets or clears the light bit of the particles from `first` to the end, of
    // which `newCount` are new.
    void SelectParticles(ParticleSystemParticles& ps, size_t first, size_t newCount);
    // Main thread, while an update is prepared: the template light's current record
    // (and whether the system's renderer draws meshes, whose sizes are volumes).
    void UpdateTemplate(const ParticleSystem& system);
    // After the step: one record per lit particle of [first, end).
    void Update(const ParticleSystemUpdateData& data, const ParticleSystemParticles& ps, size_t first, size_t end);
    // Records no camera holds go back to the pool, in order.
    void RecycleLights();
    // A camera's culling of `lightType`: up to maxLights records of the active
    // list, those with range, intensity and a rectangle on screen, appended to
    // `extra`; `count` grows by each one added.
    void AddVisibleLights(LightCullingData& data, ActiveLights& extra, uint32_t* count, int32_t lightType) const;
    // The template and every record let go, and the system out of the cameras'
    // list (before destruction).
    void ReleaseAll(const ParticleSystem* system = nullptr);

    size_t GetActiveLightCount() const { return m_Active.size(); }
    const SharedLightData* GetActiveLight(size_t i) const { return m_Active[i]; }
    size_t GetPooledLightCount() const { return m_Free.size() - m_FreeHead; }

    float ratio = 0.0f;
    PPtr<Light> light;
    bool randomDistribution = true;
    bool color = true;      // the light takes the particle's colour
    bool range = true;      // the particle's size scales the range
    bool intensity = true;  // the particle's alpha scales the intensity
    MinMaxCurve rangeCurve, intensityCurve;
    int32_t maxLights = 20;
    Rand random;
    float accumulator = 0.0f;

private:
    void ReleaseLists();
    SharedLightData* TakeRecord();

    // The records as pointer arrays instead of links inside them: a record a camera
    // still holds when the module lets go is destroyed by the camera's release,
    // as a plain light record.
    dynamic_array<SharedLightData*> m_Active;
    dynamic_array<SharedLightData*> m_Free;
    size_t m_FreeHead = 0;
    SharedLightData* m_Template = nullptr;
    int32_t m_TemplateOwner = 0;
    bool m_VolumeSizes = false;
    bool m_Listed = false;
};

// The camera culling's hook: the lights of every visible particle system whose
// lights module is on (the systems that prepared an update with it, main thread
// only). Registered while at least one system is listed, so that the camera
// skips its light culling in a scene with no light and no lit particles.
void CollectParticleLights(LightCullingData& data, ActiveLights& extra, uint32_t* count, int32_t lightType);
