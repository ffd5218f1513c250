#pragma once
// Internal calls of the scripting services: messages by name, Destroy,
// FindObjectsOfType and the Invoke family.
void RegisterScriptingServicesBindings();
