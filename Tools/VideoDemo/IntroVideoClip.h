#pragma once
// The video clip asset over an intro clip written to `path` (`size` bytes), as
// the data builder describes one: the video demos play it through a player.
#include <cstddef>
#include <string>

#include "Modules/Video/Public/VideoClip.h"
#include "Tools/VideoClips/IntroClips.h"

inline void DescribeIntroVideoClip(VideoClip& clip, const std::string& path, size_t size)
{
    const VideoClipFormat format = IntroClipFormat();
    clip.SetName("intro");
    clip.m_Width = clip.m_ProxyWidth = uint32_t(format.width);
    clip.m_Height = clip.m_ProxyHeight = uint32_t(format.height);
    clip.m_FrameRate = format.framesPerSecond;
    clip.m_FrameCount = uint64_t(format.frames);
    clip.m_ExternalResources.m_Source = path.c_str();
    clip.m_ExternalResources.m_Size = size;
}
