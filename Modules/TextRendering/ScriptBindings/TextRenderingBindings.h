#pragma once
// Registers the internal calls of SedgeEngine.TextGenerator (nine),
// SedgeEngine.Font (five), SedgeEngine.TextMesh (three) and SedgeEngine.GUIText (one).
void RegisterBindings_SedgeEngine_TextGenerator();
void RegisterBindings_SedgeEngine_Font();
void RegisterBindings_SedgeEngine_TextMesh();
void RegisterBindings_SedgeEngine_GUIText();
