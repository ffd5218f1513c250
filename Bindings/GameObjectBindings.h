#pragma once
// The internal calls of SedgeEngine.GameObject: creating a game object for a
// script `new`, adding components by script type, component queries, the
// transform, layer, activity, messages and the lookup by path.
void RegisterBindings_SedgeEngine_GameObject();
