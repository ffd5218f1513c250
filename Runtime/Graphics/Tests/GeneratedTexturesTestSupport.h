#pragma once
// Destroys the generated textures a test made and forgets them, so the next test
// builds its own and none outlives the test's device.
#include "Runtime/Graphics/GeneratedTextures.h"

namespace texturetest
{
using ::DestroyGeneratedTextures;
}
