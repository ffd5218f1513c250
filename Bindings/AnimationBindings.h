#pragma once
// Internal calls of the legacy Animation component.
void RegisterBindings_SedgeEngine_Animation();
