#pragma once
// Per-frame player state that the object model consults.
class Object;

// The play-mode flag sampled at the start of the frame (always set in the player).
bool IsPlayModeActiveThisFrame();
// The player loop samples the flag once per frame; systems read the sample.
void SamplePlayModeForThisFrame();
// False, with "Destroying object "<name>" is not allowed at this time.", for an
// object whose hide flags carry the value 64; true otherwise.
bool IsObjectDestroyAllowed(const Object* object);
