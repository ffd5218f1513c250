#pragma once
// The clip-media factory: the decoder side a clip playback opens for a media kind.
#include <memory>

#include "Modules/Video/Public/Base/MediaComponent.h"

class VP8VideoMedia;

struct ClipMediaDeleter
{
    void operator()(VP8VideoMedia* media) const;
};
typedef std::unique_ptr<VP8VideoMedia, ClipMediaDeleter> ClipMediaPtr;

// A WebM/VP8 media for kind 4; none for any other kind.
ClipMediaPtr CreateClipMedia(MediaKind kind);
void DestroyClipMedia(VP8VideoMedia* media);
