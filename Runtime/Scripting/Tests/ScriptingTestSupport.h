#pragma once
// Shared start-up of the script layer for the bridge's test suites: every suite
// sees the same engine script classes, in the real core-module image, whatever
// order the suites run in.
#include <initializer_list>

// Starts the engine (with the class post-registration steps) and the script
// runtime once and registers the core module once, so test classes can derive
// from the engine's script classes. False when the runtime did not start.
bool StartScriptingForTests();
// Makes the scripting manager know "SedgeEngine.dll", the core module and
// `testAssemblies` (already filled by the caller), and rebuilds its class maps.
void UseTestAssemblies(std::initializer_list<const char*> testAssemblies);
