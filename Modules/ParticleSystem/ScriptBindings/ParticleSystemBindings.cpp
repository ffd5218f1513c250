/*
 * Gives scripts their calls into particle systems, their renderers and their collision events.
 * Module setters go through SystemOrRaise, which syncs the system's jobs before data is changed,
 * while module getters answer with a default when there is no system. Play and Clear walk the
 * object hierarchy with one shared list of sub-emitters, so that systems driven by a parent are
 * not treated as independent ones. The registration functions at the end bind the entry points to
 * their script names.
 */
#include "Modules/ParticleSystem/ScriptBindings/ParticleSystemBindings.h"

#include <algorithm>
#include <cmath>

#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Modules/ParticleSystem/ParticleSystemCollisionEvents.h"
#include "Modules/ParticleSystem/ParticleSystemRenderer.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// The script-side module value: a reference to its particle system.
struct ScriptModule
{
    ScriptingObjectPtr system;
};

// The script records, laid out as the engine's own.
struct ScriptMinMaxCurve
{
    int32_t mode;
    float curveMultiplier;
    ScriptingObjectPtr curveMin;
    ScriptingObjectPtr curveMax;
    float constantMin;
    float constantMax;
};
// Two 4-byte fields, two 8-byte object references and two floats: 8 + 16 + 8 = 32, with no
// padding. The field order matters as much as the size.
static_assert(sizeof(ScriptMinMaxCurve) == 32, "the script curve record is 32 bytes");

struct ScriptEmitParams
{
    ParticleRecord particle;
    bool flags[11];
};
// Eleven one-byte flags and one byte of padding at the end make the 12.
static_assert(sizeof(ScriptEmitParams) == sizeof(ParticleRecord) + 12, "the script emit record");

constexpr char kOwnModuleMessage[] = "Do not create your own module instances, get them from a ParticleSystem instance";

ParticleSystem* SystemOf(const ScriptModule* module)
{
    return module != nullptr ? NativeOrNull<ParticleSystem>(module->system) : nullptr;
}

// A missing system raises here instead of being ignored, and jobs are synced before the caller
// gets a reference it can write through. The raise must not return, as the pointer is used right
// after it.
ParticleSystem& SystemOrRaise(const ScriptModule* module)
{
    ParticleSystem* system = SystemOf(module);
    if (system == nullptr)
        RaiseNullReferenceException("%s", kOwnModuleMessage);
    system->SyncJobs();
    return *system;
}

bool Listed(ParticleSystem* system, const dynamic_array<ParticleSystem*>& list)
{
    return std::find(list.begin(), list.end(), system) != list.end();
}

// Grows the list by the number of entries the module holds, then trims it to the number
// GetSubEmitters reports. With 2 systems already listed, 5 entries and 3 reported, the size goes
// from 2 to 7 to 5. Without the trim, uninitialised pointers would be left at the end.
void AppendSubEmitters(ParticleSystem& system, dynamic_array<ParticleSystem*>& list)
{
    const SubModule& sub = system.GetModules().sub;
    if (!sub.enabled)
        return;
    const size_t first = list.size();
    list.resize_uninitialized(first + sub.subEmitters.size());
    list.resize_uninitialized(first + size_t(sub.GetSubEmitters(list.data() + first, int(sub.subEmitters.size()))));
}

// Plays the object's system and, with children, those of its descendants. Systems that are
// sub-emitters of one met before join `excluded` and are only made ready: their
// parents emit them.
void PlayHierarchy(GameObject& go, bool withChildren, dynamic_array<ParticleSystem*>& excluded, int depth)
{
    // Limits the recursion: depths 0 to 256 are handled, anything deeper is left untouched.
    if (depth > 256)
        return;
    if (ParticleSystem* system = go.QueryComponent<ParticleSystem>(); system != nullptr && go.IsActiveInHierarchy())
    {
        // Must come before the lookup and before the children, so that sub-emitters placed below
        // this object are already in the list when the walk reaches them.
        AppendSubEmitters(*system, excluded);
        if (!Listed(system, excluded))
            system->Play(true);
        else
        {
            system->ComputeEmitterMatrices();
            system->SetTransformInterests(true);
        }
    }
    if (!withChildren)
        return;
    if (Transform* transform = go.QueryTransform())
        for (Transform* child : transform->GetChildren())
            PlayHierarchy(child->GetGameObject(), true, excluded, depth + 1);
}

// Clears a system's sub-emitters as soon as they are collected, even those outside the walked
// hierarchy, and then the system itself. Unlike the play walk, it does not ask whether the object
// is active.
void ClearWalk(GameObject& go, bool withChildren, dynamic_array<ParticleSystem*>& excluded, int depth)
{
    if (depth > 256)
        return;
    if (ParticleSystem* system = go.QueryComponent<ParticleSystem>())
    {
        const size_t before = excluded.size();
        AppendSubEmitters(*system, excluded);
        for (size_t i = before; i < excluded.size(); ++i)
            excluded[i]->Clear();
        // Together the two searches cover the whole list. A listed system has already been cleared
        // by the loop above, here or at an earlier object, so it is not cleared again.
        if (std::find(excluded.begin(), excluded.begin() + before, system) == excluded.begin() + before &&
            std::find(excluded.begin() + before, excluded.end(), system) == excluded.end())
            system->Clear();
    }
    if (!withChildren)
        return;
    if (Transform* transform = go.QueryTransform())
        for (Transform* child : transform->GetChildren())
            ClearWalk(child->GetGameObject(), true, excluded, depth + 1);
}

void ParticleSystem_Play(ScriptingObjectPtr self, bool withChildren)
{
    ParticleSystem& system = SelfOrRaise<ParticleSystem>(self);
    system.SyncJobs();
    if (system.GetGameObjectPtr() != nullptr)
        PlayParticleHierarchy(system.GetGameObject(), withChildren);
}

void ParticleSystem_Clear(ScriptingObjectPtr self, bool withChildren)
{
    ParticleSystem& system = SelfOrRaise<ParticleSystem>(self);
    system.SyncJobs();
    if (system.GetGameObjectPtr() != nullptr)
        ClearParticleHierarchy(system.GetGameObject(), withChildren);
}

void ParticleSystem_Emit_Internal(ScriptingObjectPtr self, int32_t count)
{
    SelfOrRaise<ParticleSystem>(self).Emit(count);
}

void ParticleSystem_Emit_Injected(ScriptingObjectPtr self, const ScriptEmitParams* params, int32_t count)
{
    ParticleSystem& system = SelfOrRaise<ParticleSystem>(self);
    NotNullOrRaise(params, "emitParams");
    ParticleEmitParams p{};
    p.particle = params->particle;
    // The order here is the contract with the script record: flags[i] sets entry i, so flags[0] is
    // the position and flags[7] the random seed. Adding or moving an entry needs the same change
    // in the script's layout and, for a new one, in the count of 11.
    bool* flags[] = {&p.positionSet, &p.velocitySet, &p.axisOfRotationSet, &p.rotationSet, &p.rotationalSpeedSet,
        &p.startSizeSet, &p.startColorSet, &p.randomSeedSet, &p.startLifetimeSet, &p.meshIndexSet, &p.applyShapeToPosition};
    for (int i = 0; i < 11; ++i)
        *flags[i] = params->flags[i];
    system.EmitParticlesExternal(p, count);
}

void ParticleSystem_EmitOld_Internal(ScriptingObjectPtr self, const ParticleRecord* particle)
{
    ParticleSystem& system = SelfOrRaise<ParticleSystem>(self);
    NotNullOrRaise(particle, "particle");
    system.EmitParticleExternal(*particle);
}

void MainModule_get_startLifetime_Injected(const ScriptModule* module, ScriptMinMaxCurve* ret)
{
    ParticleSystem* system = SystemOf(module);
    // Built once on first use and shared by later calls. It stands in when the module has no
    // system, so this getter answers with default values instead of raising.
    static const MinMaxCurve s_Default;
    if (system != nullptr)
        system->SyncJobs();
    const MinMaxCurveScriptValue v = (system != nullptr ? system->GetModules().initial.startLifetime : s_Default).ToScript();
    ret->mode = v.mode;
    ret->curveMultiplier = v.curveMultiplier;
    ret->curveMin = nullptr;
    ret->curveMax = nullptr;
    ret->constantMin = v.constantMin;
    ret->constantMax = v.constantMax;
}

// The multiplier is the curve's scalar. A missing system reads as 0, while the matching setter
// raises.
float MainModule_get_startLifetimeMultiplier_Injected(const ScriptModule* module)
{
    ParticleSystem* system = SystemOf(module);
    if (system == nullptr)
        return 0.0f;
    system->SyncJobs();
    return system->GetModules().initial.startLifetime.scalar;
}

void MainModule_set_startLifetimeMultiplier_Injected(const ScriptModule* module, float value)
{
    MinMaxCurve& curve = SystemOrRaise(module).GetModules().initial.startLifetime;
    // The scalar is written first so that the clamp covers the new value. The lower limit is 1e-4
    // rather than 0, which keeps the lifetime multiplier positive.
    curve.scalar = value;
    curve.ClampScalarsAtLeast(1e-4f);
}

void MainModule_set_startSpeed_Injected(const ScriptModule* module, const ScriptMinMaxCurve* value)
{
    ParticleSystem& system = SystemOrRaise(module);
    NotNullOrRaise(value, "value");
    MinMaxCurveScriptValue v;
    v.mode = value->mode;
    v.curveMultiplier = value->curveMultiplier;
    v.constantMin = value->constantMin;
    v.constantMax = value->constantMax;
    // Curves come as script AnimationCurve objects: their native curves sit behind them.
    v.curveMin = static_cast<const AnimationCurve*>(FirstFieldPointer(value->curveMin));
    v.curveMax = static_cast<const AnimationCurve*>(FirstFieldPointer(value->curveMax));
    MinMaxCurve& curve = system.GetModules().initial.startSpeed;
    curve.SetFromScript(v);
    // Runs after the conversion, so that the limits apply to the values the script passed. Speeds
    // may be negative, hence the symmetric range; the start size setter below uses 0 as its lower
    // limit.
    curve.ClampScalars(-100000.0f, 100000.0f);
}

float MainModule_get_startSpeedMultiplier_Injected(const ScriptModule* module)
{
    ParticleSystem* system = SystemOf(module);
    if (system == nullptr)
        return 0.0f;
    system->SyncJobs();
    return system->GetModules().initial.startSpeed.scalar;
}

void MainModule_set_startSpeedMultiplier_Injected(const ScriptModule* module, float value)
{
    MinMaxCurve& curve = SystemOrRaise(module).GetModules().initial.startSpeed;
    curve.scalar = value;
    curve.ClampScalars(-100000.0f, 100000.0f);
}

float MainModule_get_startSizeMultiplier_Injected(const ScriptModule* module)
{
    ParticleSystem* system = SystemOf(module);
    if (system == nullptr)
        return 0.0f;
    system->SyncJobs();
    return system->GetModules().initial.startSize.scalar;
}

void MainModule_set_startSizeMultiplier_Injected(const ScriptModule* module, float value)
{
    MinMaxCurve& curve = SystemOrRaise(module).GetModules().initial.startSize;
    curve.scalar = value;
    curve.ClampScalars(0.0f, 100000.0f);
}

void EmissionModule_set_enabled_Injected(const ScriptModule* module, bool value)
{
    SystemOrRaise(module).GetModules().emission.enabled = value;
}

ScriptingObjectPtr ParticleCollisionEvent_InstanceIDToColliderComponent(int32_t instanceID)
{
    return InstanceIDToManagedObject(instanceID, 0);
}

// Returns the address of an instance field inside the list object, or null when the class has no
// such field or it is static. The caller chooses the type to read it as, so the names and types
// must match the script's list class.
void* ListField(ScriptingObjectPtr list, const char* name)
{
    sr::Field* field = ManagedClassFieldByName(ManagedObjectClass(list), name);
    return field != nullptr && !field->IsStatic() ? field->Address(list) : nullptr;
}

// Fills the script list in place by writing to its fields, without calling its methods. The array
// is replaced only when absent or too small: for 5 events an array of 8 is kept, while one of 4
// gives way to a new one of 5. The list's size is set from the system's event count, whereas the
// return value is the result for the given object, so the two can differ.
int32_t ParticleSystemExtensionsImpl_GetCollisionEvents(ScriptingObjectPtr ps, ScriptingObjectPtr go, ScriptingObjectPtr list)
{
    ParticleSystem& system = ArgumentOrRaise<ParticleSystem>(ps, "ps");
    GameObject& target = ArgumentOrRaise<GameObject>(go, "go");
    NotNullOrRaise(list, "collisionEvents");
    auto** items = static_cast<System::Array**>(ListField(list, "_items"));
    auto* size = static_cast<int32_t*>(ListField(list, "_size"));
    auto* version = static_cast<int32_t*>(ListField(list, "_version"));
    if (items == nullptr || size == nullptr)
        RaiseArgumentException("Cannot unmarshal. No scripting class type for element!");
    const int count = GetCollisionEventCount(system);
    if (*items == nullptr || ScriptingArrayLength(*items) < uint32_t(count))
    {
        // The list's own element class, so the new array is of the list's type.
        const sr::Class* listClass = ManagedObjectClass(list);
        sr::Class* klass = listClass->genericArguments.size() == 1 ? listClass->genericArguments[0] : nullptr;
        // The new array is filled through a native record pointer, so its elements must have
        // exactly that record's size, or the writes would fall across element borders.
        if (klass == nullptr || ManagedClassArrayElementSize(klass) != sizeof(ScriptParticleCollisionEvent))
            RaiseArgumentException("Cannot unmarshal. No scripting class type for element!");
        *items = NewManagedArray(klass, int(sizeof(ScriptParticleCollisionEvent)), uintptr_t(count));
    }
    else
        CheckArrayElementSizeOrRaise(*items, sizeof(ScriptParticleCollisionEvent));
    *size = count;
    // Script list enumerators compare this number, so a loop running over the list notices that
    // its contents changed.
    if (version != nullptr)
        ++*version;
    auto* out = static_cast<ScriptParticleCollisionEvent*>(ManagedArrayElementAddress(*items, 0, int(sizeof(ScriptParticleCollisionEvent))));
    return GetCollisionEvents(system, target.GetInstanceID(), out, count);
}
int32_t ParticleSystemRenderer_GetMeshes(ScriptingObjectPtr self, System::Array* meshes)
{
    ParticleSystemRenderer& renderer = SelfOrRaise<ParticleSystemRenderer>(self);
    NotNullOrRaise(meshes, "meshes");
    // The elements past those written keep their objects (null once destroyed).
    OutObjectArray out(meshes);
    dynamic_array<Object*>& objects = out.Native();
    Mesh* found[kParticleRendererMeshSlots];
    const int n = renderer.GetMeshes(found, int(std::min<size_t>(objects.size(), kParticleRendererMeshSlots)));
    for (int i = 0; i < n; ++i)
        objects[size_t(i)] = found[i];
    out.CopyBack(objects.size());
    return n;
}
} // namespace

void PlayParticleHierarchy(GameObject& go, bool withChildren)
{
    // One list serves the whole recursion, which is how a child learns of the sub-emitters its
    // parents named. The 32 reserved entries are a starting size, not a limit.
    dynamic_array<ParticleSystem*> excluded(kMemTempAlloc);
    excluded.reserve(32);
    PlayHierarchy(go, withChildren, excluded, 0);
}

void ClearParticleHierarchy(GameObject& go, bool withChildren)
{
    dynamic_array<ParticleSystem*> excluded(kMemTempAlloc);
    excluded.reserve(32);
    ClearWalk(go, withChildren, excluded, 0);
}

// The strings must match the script side exactly: namespace and class, then :: before the method,
// with / before a nested class as in the module registrations below.
void RegisterBindings_SedgeEngine_ParticleSystem()
{
    AddInternalCall("SedgeEngine.ParticleSystem::Play", &ParticleSystem_Play);
    AddInternalCall("SedgeEngine.ParticleSystem::Clear", &ParticleSystem_Clear);
    AddInternalCall("SedgeEngine.ParticleSystem::Emit_Internal", &ParticleSystem_Emit_Internal);
    AddInternalCall("SedgeEngine.ParticleSystem::Emit_Injected", &ParticleSystem_Emit_Injected);
    AddInternalCall("SedgeEngine.ParticleSystem::EmitOld_Internal", &ParticleSystem_EmitOld_Internal);
}

void RegisterBindings_SedgeEngine_ParticleSystemRenderer()
{
    AddInternalCall("SedgeEngine.ParticleSystemRenderer::GetMeshes", &ParticleSystemRenderer_GetMeshes);
}

void RegisterBindings_SedgeEngine_ParticleCollisionEvent()
{
    AddInternalCall("SedgeEngine.ParticleCollisionEvent::InstanceIDToColliderComponent",
        &ParticleCollisionEvent_InstanceIDToColliderComponent);
}

void RegisterBindings_SedgeEngine_ParticleSystemExtensionsImpl()
{
    AddInternalCall("SedgeEngine.ParticleSystemExtensionsImpl::GetCollisionEvents", &ParticleSystemExtensionsImpl_GetCollisionEvents);
}

void RegisterBindings_SedgeEngine_ParticleSystem_MainModule()
{
// Joins the name to the class prefix as adjacent string literals, so name must itself be a
// literal. The args text is dropped by the expansion and only shows readers the signature.
#define SEDGE_MAIN(name, args, function) AddInternalCall("SedgeEngine.ParticleSystem/MainModule::" name, &function)
    SEDGE_MAIN("get_startLifetime_Injected", ",SedgeEngine.ParticleSystem/MinMaxCurve&", MainModule_get_startLifetime_Injected);
    SEDGE_MAIN("get_startLifetimeMultiplier_Injected", "", MainModule_get_startLifetimeMultiplier_Injected);
    SEDGE_MAIN("set_startLifetimeMultiplier_Injected", ",System.Single", MainModule_set_startLifetimeMultiplier_Injected);
    SEDGE_MAIN("set_startSpeed_Injected", ",SedgeEngine.ParticleSystem/MinMaxCurve&", MainModule_set_startSpeed_Injected);
    SEDGE_MAIN("get_startSpeedMultiplier_Injected", "", MainModule_get_startSpeedMultiplier_Injected);
    SEDGE_MAIN("set_startSpeedMultiplier_Injected", ",System.Single", MainModule_set_startSpeedMultiplier_Injected);
    SEDGE_MAIN("get_startSizeMultiplier_Injected", "", MainModule_get_startSizeMultiplier_Injected);
    SEDGE_MAIN("set_startSizeMultiplier_Injected", ",System.Single", MainModule_set_startSizeMultiplier_Injected);
#undef SEDGE_MAIN
}

void RegisterBindings_SedgeEngine_ParticleSystem_EmissionModule()
{
    AddInternalCall("SedgeEngine.ParticleSystem/EmissionModule::set_enabled_Injected", &EmissionModule_set_enabled_Injected);
}
