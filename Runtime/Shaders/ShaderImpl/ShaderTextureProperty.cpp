#include "Runtime/Shaders/ShaderImpl/ShaderTextureProperty.h"

#include "Runtime/Logging/LogAssert.h"

const char* GetShaderTextureDimensionName(int32_t dimension)
{
    static const char* const kNames[] = {"any", "any", "2D", "3D", "CUBE", "2DArray", "CubeArray"};
    return dimension >= 0 && dimension < int32_t(sizeof(kNames) / sizeof(kNames[0])) ? kNames[dimension] : "unknown";
}

void AssignTexture(ShaderTextureProperty& property, uint32_t textureID, int32_t dimension, uint32_t extra,
    int multisampled, FastPropertyName propertyName)
{
    // A texture of the wrong shape is refused: a shader sampling it as the declared
    // shape would read garbage or fail on the device.
    if ((textureID != 0 || dimension != 0) && property.declaredDimension != kShaderTexDimAny &&
        dimension != property.declaredDimension)
    {
        ErrorStringMsg("Error assigning %s texture to %s texture property '%s': Dimensions must match",
            GetShaderTextureDimensionName(dimension), GetShaderTextureDimensionName(property.declaredDimension),
            propertyName.GetName());
        return;
    }
    property.textureID = textureID;
    property.dimension = dimension;
    property.textureExtra = extra;
    property.multisampled = multisampled == 1 ? 1u : 0u;
}
