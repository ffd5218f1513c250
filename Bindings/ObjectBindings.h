#pragma once
// The internal calls of SedgeEngine.Object, the base of every engine-object
// wrapper: destroying, finding, cloning and instantiating, names, hide flags,
// the text form and the lookup by instance ID.
void RegisterBindings_SedgeEngine_Object();
