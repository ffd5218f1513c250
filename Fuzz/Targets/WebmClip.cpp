// The video module's WebM/VP8 clip media: the container, then every frame through
// the decoder into RGBA pictures.
#include <vector>

#include "Fuzz/FuzzTarget.h"
#include "Fuzz/FuzzWebM.h"

SEDGE_FUZZ_TARGET(WebmClip)
{
    DecodeEveryWebMFrame(std::vector<uint8_t>(data, data + size));
    return 0;
}

SEDGE_FUZZ_SEEDS(WebmClip)
{
    WriteOwnWebMClips(write);
}
