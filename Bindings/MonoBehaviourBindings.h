#pragma once
// Internal calls of the script component base and scriptable objects.
void RegisterMonoBehaviourBindings();
