// The video player's WebM reader (tracks, times and the place of each frame).
#include <vector>

#include "Classes/WebMReader.h"
#include "Fuzz/FuzzTarget.h"
#include "Fuzz/FuzzWebM.h"

SEDGE_FUZZ_TARGET(WebM)
{
    std::unique_ptr<WebMSource> source = WebMMemorySource(std::vector<uint8_t>(data, data + size));
    WebMContents contents;
    std::string error;
    if (!ReadWebM(*source, contents, error))
        return 0;
    // Every frame the reader kept must be readable from the bytes it came from.
    std::vector<uint8_t> frame;
    for (const WebMFrame& f : contents.videoFrames)
        if (f.offset + f.size > size || !source->Read(f.offset, f.size, frame))
            __builtin_trap();
    for (const WebMContents::AudioFrame& f : contents.audioFrames)
        if (f.track >= contents.tracks.size() || contents.tracks[f.track].type != 2 || f.offset + f.size > size ||
            contents.tracks[f.track].codecPrivate.size() > kMaxWebMCodecPrivate)
            __builtin_trap();
    return 0;
}

SEDGE_FUZZ_SEEDS(WebM)
{
    WriteOwnWebMClips(write);
}
