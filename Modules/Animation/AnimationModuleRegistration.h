#pragma once
// The animation module's entry into the engine: its registration among the
// statically linked modules, its start and clean-up hooks, and the
// classification of script classes as state machine behaviours.
struct ModuleCallbackTable;
struct ScriptCache;

// Adds the module's descriptor and hooks (a no-op to list 1, start to list 0,
// clean-up to list 2).
void RegisterAnimationModule(ModuleCallbackTable& table);
// Start: installs the skin-matrix hook, publishes the module interface and
// classifies script classes from then on; a second call does nothing.
void InitializeAnimationModule();
// Undoes the start in reverse; nothing unless started.
void CleanupAnimationModule();
bool IsAnimationModuleInitialized();
// Stored names older controller assets use for state machine fields.
void RegisterStateMachineRenames();
// Stored names older clips use.
void RegisterAnimationClipRenames();
// Marks a script class's cache entry as a state machine behaviour and as shared
// between animators (from its base class and its attribute).
void ClassifyAnimationScriptClass(ScriptCache* cache);
