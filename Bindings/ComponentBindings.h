#pragma once
// The internal calls of SedgeEngine.Component and SedgeEngine.Behaviour: the
// owning game object and its transform, component lookups on the owner,
// messages, and the enabled state.
void RegisterBindings_SedgeEngine_Behaviour();
void RegisterBindings_SedgeEngine_Component();
