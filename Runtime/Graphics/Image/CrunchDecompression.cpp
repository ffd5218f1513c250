/*
 * Refuses Crunch data: a call ignores its nine arguments, logs one fixed error and returns null,
 * so the caller receives no buffer to free.
 */
#include "Runtime/Graphics/Image/CrunchDecompression.h"

#include "Runtime/Logging/LogAssert.h"

uint8_t* DecompressCrunchedTexture(const uint8_t*, size_t&, int32_t&, int32_t, int32_t, int32_t, int32_t, MemLabelId, int32_t)
{
    ErrorString("The texture could not be loaded because it has been encoded with an older version of Crunch. This can "
                "happen when loading AssetBundles containing Crunch-compressed textures built with Sedge version prior to "
                "6.3");
    return nullptr;
}
