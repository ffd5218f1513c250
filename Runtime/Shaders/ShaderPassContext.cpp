/*
 * Defines the one global pass context, under the shader memory label.
 */
#include "Runtime/Shaders/ShaderPassContext.h"

RuntimeStatic<ShaderPassContext> GlobalShaderPassContext(kMemShader, 16, "Shaders", "GlobalShaderPassContext");
