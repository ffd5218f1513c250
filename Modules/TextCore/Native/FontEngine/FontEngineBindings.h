#pragma once
// Registers the twelve internal calls of SedgeEngine.TextCore.LowLevel.FontEngine.
void RegisterBindings_SedgeEngine_TextCore_LowLevel_FontEngine();
