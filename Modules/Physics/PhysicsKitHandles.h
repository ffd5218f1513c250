#pragma once
// The engine objects the physics kit is given at start-up: all kit memory goes
// through the engine allocator under the Physics label, kit reports become log
// entries, and the kit's tasks run as jobs of the main job queue.
#include "Modules/Physics/Kit/PxKit.h"

class NovodexAllocator : public physx::PxAllocatorCallback
{
public:
    ~NovodexAllocator() override = default;
    void* allocate(size_t size, const char* typeName, const char* filename, int line) override;
    void deallocate(void* ptr) override;
};

class ErrorStream : public physx::PxErrorCallback
{
public:
    ~ErrorStream() override = default;
    void reportError(physx::PxErrorCode code, const char* message, const char* file, int line) override;
};

class PhysxJobDispatcher : public physx::PxCpuDispatcher
{
public:
    void submitTask(physx::PxBaseTask& task) override;
    physx::PxU32 getWorkerCount() const override;
    ~PhysxJobDispatcher() override = default;
};

// A kit task's job body: run it, then release it (which hands its completion on).
void RunKitTask(void* task);

// The three live for the whole program run.
struct PhysicsKitHandles
{
    NovodexAllocator allocator;
    ErrorStream errors;
    PhysxJobDispatcher dispatcher;
    // Null until the kit is started.
    physx::PxFoundation* foundation = nullptr;
    physx::PxPhysics* physics = nullptr;
    // The cooking object of run-time and baked meshes, and the fast cooker's.
    physx::PxCooking* cooking = nullptr;
    physx::PxCooking* fastCooker = nullptr;
};
PhysicsKitHandles& GetPhysicsKitHandles();

// Once the physics runtime is initialised, kit reports reach the log only while
// the manager's report-kit-errors flag is set; reports made before that always do.
void SetPhysicsRuntimeInitialized(bool initialized);
bool IsPhysicsRuntimeInitialized();
void SetReportKitErrors(bool report);
bool GetReportKitErrors();

// The longest text a kit report becomes, with its terminator.
constexpr size_t kKitErrorBufferSize = 10240;
