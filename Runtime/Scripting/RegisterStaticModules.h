#pragma once
// The registrations of the statically linked engine modules, in their fixed
// order (Core first, then Animation, then the modules whose component-requirement
// lists the build carries). Engine start-up installs it as the static
// module list that RegisterModules runs.
void RegisterStaticModules();
