#pragma once
// The internal calls of SedgeEngine.RectOffset: a script-owned offset record.
void RegisterBindings_SedgeEngine_RectOffset();
