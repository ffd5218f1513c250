/*
 * Creates and releases a cooking object through a pointer the caller holds. The parameters are set
 * here, so callers cannot vary them.
 */
#include "Modules/Physics/FastCooker.h"

#include "Runtime/Logging/LogAssert.h"

namespace FastCooker
{
void Create(physx::PxCooking*& holder, physx::PxFoundation* foundation)
{
    // Cleared before the check, so a missing foundation leaves null. An object already held is not
    // released here; call Release first.
    holder = nullptr;
    if (foundation == nullptr)
    {
        WarningString("Could not initialize FastCooker because PxFoundation is null.");
        return;
    }
    physx::PxTolerancesScale scale;
    scale.length = 1.0f;
    scale.mass = 1000.0f;
    scale.speed = 10.0f;
    // The scale goes in through the constructor, so its three values are set beforehand.
    physx::PxCookingParams params(scale);
    params.targetPlatform = 1;
    params.skinWidth = 0.025f;
    params.areaTestEpsilon = 0.06f;
    params.planeTolerance = 0.0007f;
    params.convexMeshCookingType = 1;
    params.suppressTriangleMeshRemapTable = false;
    params.buildTriangleAdjacencies = false;
    params.buildGPUData = false;
    params.meshPreprocessParams = 0;
    params.meshCookingHint = physx::PxMeshCookingHint::eCOOKING_PERFORMANCE;
    params.meshSizePerformanceTradeOff = 0.55f;
    params.meshWeldTolerance = 0.0f;
    params.midphaseType = 2;
    params.gaussMapLimit = 32;
    holder = physx::PxCreateCooking(physx::PX_PHYSICS_VERSION, *foundation, params);
}

void Release(physx::PxCooking*& holder)
{
    if (holder != nullptr)
        holder->release();
    // With the pointer null, a second Release does nothing.
    holder = nullptr;
}
} // namespace FastCooker
