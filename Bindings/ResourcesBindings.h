#pragma once
// The internal calls of SedgeEngine.Resources and SedgeEngine.TextAsset.
void RegisterBindings_SedgeEngine_Resources();
void RegisterBindings_SedgeEngine_TextAsset();
