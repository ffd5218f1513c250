#pragma once
// The object model's part of the engine's start-up and shutdown order:
//   InitializeEngineNoGraphics: register and number all classes, assign message
//     IDs, look up the manager types, run the classes' initialisation callbacks;
//   InitializeEngineGraphics: the classes' post-initialisation, resolve message
//     callbacks;
//   CleanupEngine: the same steps backwards.
//   Modules register and start before the classes' initialisation and are
//   cleaned up after the classes' clean-up.
// Each step runs once; repeated calls do nothing until the engine is cleaned up.
bool InitializeEngineNoGraphics();
bool InitializeEngineGraphics();
void CleanupEngine();
bool IsEngineInitialized();
