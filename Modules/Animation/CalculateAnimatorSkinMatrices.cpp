#include "Modules/Animation/CalculateAnimatorSkinMatrices.h"

#include "Runtime/Transform/Transform.h"
#include "Runtime/Graphics/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Logging/LogAssert.h"

void CalculateAnimatorSkinMatrices(const SkinMatricesJobData& request)
{
    // Animators keep no global skeleton pose yet (they all write transforms), so
    // no request finds a pose: the renderer still gets defined matrices.
    if (request.count == 0 || request.output == nullptr)
        return;
    ErrorString("no animated pose. thread failure.");
    for (uint32_t i = 0; i < request.count; ++i)
        request.output[i] = Matrix4x4f::identity;
}
