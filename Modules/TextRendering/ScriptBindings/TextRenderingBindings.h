#pragma once
// Registers the internal calls of SedgeEngine.TextGenerator (nine),
// SedgeEngine.Font (five) and SedgeEngine.TextMesh (three).
void RegisterBindings_SedgeEngine_TextGenerator();
void RegisterBindings_SedgeEngine_Font();
void RegisterBindings_SedgeEngine_TextMesh();
