#pragma once
// The internal calls of SedgeEngine.Transform: world and local values, space
// conversions, the hierarchy, the changed flag and the search by path.
void RegisterBindings_SedgeEngine_Transform();
