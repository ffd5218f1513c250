#pragma once
// Destroys the generated textures a test made and forgets them, so the next test
// builds its own and none outlives the test's device.
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/GameObjectUtility.h"

namespace texturetest
{
inline void DestroyGeneratedTextures()
{
    for (Texture* t : {(Texture*)GetWhiteTexture(), (Texture*)GetBlackTexture(), (Texture*)GetRedTexture(),
             (Texture*)GetGreyTexture(), (Texture*)GetLinearGreyTexture(), (Texture*)GetGrayscaleRampTexture(),
             (Texture*)GetNormalMapTexture(), (Texture*)GetAttenuationTexture(), (Texture*)GetHaloTexture(),
             (Texture*)GetRandomRotationTexture(), (Texture*)GetDitherMaskTexture(), (Texture*)GetDitherMask2DTexture(),
             (Texture*)GetNHxRoughnessTexture(), GetDefaultTexture(kTexDim2D), GetDefaultTexture(kTexDim3D),
             GetDefaultTexture(kTexDimCube), GetDefaultTexture(kTexDim2DArray), GetDefaultTexture(kTexDimCubeArray),
             (Texture*)GetBlackCubeTexture(), (Texture*)GetDitherMask3DTexture()})
        if (t != nullptr)
            DestroyObjectImmediate(t);
    ClearGeneratedTextures();
}
}
