#include "Runtime/Camera/RenderLoops/RenderLoopBatching.h"

namespace
{
SHCoefficients s_DefaultSH = {};
}

const SHCoefficients& GetDefaultSHCoefficients() { return s_DefaultSH; }

void SetDefaultSHCoefficients(const SHCoefficients& coefficients) { s_DefaultSH = coefficients; }
