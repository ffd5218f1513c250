#pragma once
// The particle module's entry in the engine's module table: its creation hook
// publishes the module interface (and the animation binding once the animation
// module is up), its destruction hook withdraws the interface.
struct ModuleCallbackTable;

void RegisterParticleSystemModule(ModuleCallbackTable& table);
bool IsParticleSystemModuleInitialized();
