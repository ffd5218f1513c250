#pragma once
// The native side of the game-object, component, behaviour and engine-object
// internal calls that the object model serves directly: component lookups by
// type, adding components, name, layer, activity, transform, hide flags,
// instance IDs and cloning.
void RegisterGameObjectBindings();
