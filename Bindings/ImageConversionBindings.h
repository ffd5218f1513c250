#pragma once
// The internal calls of SedgeEngine.ImageConversion: PNG and JPEG bytes into a
// texture, and a readable texture's pixels as PNG bytes.
void RegisterBindings_SedgeEngine_ImageConversion();
