#pragma once
// Per-frame player state that the object model consults.
class Object;

// The play-mode flag sampled at the start of the frame (always set in the player).
bool IsPlayModeActiveThisFrame();
// False, with "Destroying object "<name>" is not allowed at this time.", for an
// object whose hide flags carry the value 64; true otherwise.
bool CanDestroyNow(const Object* object);
