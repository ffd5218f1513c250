/*
 * Creates and deletes the WebM/VP8 media here, where its class is complete; the header only
 * forward-declares it.
 */
#include "Modules/Video/Public/Base/VideoClipMedia.h"

#include "Modules/Video/Public/Media/VP8/WebMVP8Media.h"

void ClipMediaDeleter::operator()(VP8VideoMedia* media) const { DestroyClipMedia(media); }

ClipMediaPtr CreateClipMedia(MediaKind kind)
{
    if (kind != kMediaKindWebMVP8)
        return nullptr;
    return ClipMediaPtr(new VP8VideoMedia());
}

void DestroyClipMedia(VP8VideoMedia* media) { delete media; }
