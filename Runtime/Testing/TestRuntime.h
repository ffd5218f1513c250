#pragma once
// Start-up and shutdown of the core runtime around a test run.
void TestRuntimeStartup(int argc, char** argv);
void TestRuntimeShutdown();
