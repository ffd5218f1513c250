#pragma once
// Registers the internal calls of SedgeEngine.TextGenerator (nine) and of
// SedgeEngine.Font (five).
void RegisterBindings_SedgeEngine_TextGenerator();
void RegisterBindings_SedgeEngine_Font();
