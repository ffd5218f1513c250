/*
 * Picks the colour gamut from the player settings' ordered list and remembers the answer against
 * the frame count, so the display is asked again only when that count changes. sRGB is the answer
 * when there are no settings or no listed gamut is supported. The cache and the platform's query
 * are shared by the whole process.
 */
#include "Runtime/Graphics/ColorGamut.h"

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
struct ActiveGamutCache
{
    dynamic_array<int32_t> gamuts;
    int32_t active = kColorGamutSRGB;
    int32_t frame = -1;
};

ActiveGamutCache& Cache()
{
    static ActiveGamutCache cache;
    return cache;
}

DisplayP3Query s_DisplayP3Query = nullptr;
} // namespace

void SetDisplayP3Query(DisplayP3Query query) { s_DisplayP3Query = query; }

bool IsColorGamutSupported(int32_t gamut)
{
    if (gamut == kColorGamutSRGB)
        return true;
    if (gamut == kColorGamutDisplayP3)
        return GetGraphicsCaps().hasWideColor && s_DisplayP3Query != nullptr && s_DisplayP3Query();
    return false;
}

int32_t GetActiveColorGamut()
{
    ActiveGamutCache& cache = Cache();
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    if (cache.gamuts.empty())
    {
        if (settings != nullptr)
            cache.gamuts = settings->m_ColorGamuts;
        cache.active = cache.gamuts.empty() ? kColorGamutSRGB : cache.gamuts[0];
    }
    const TimeManager* time = GetTimeManagerPtr();
    // Without a time manager the key is -1, which equals the frame of a reset cache, so the first
    // listed gamut set above is returned as it is.
    const int32_t key = time != nullptr ? time->GetFrameCount() : -1;
    if (key == cache.frame)
        return cache.active;
    int32_t chosen = kColorGamutSRGB;
    if (settings != nullptr)
        for (int32_t gamut : settings->m_ColorGamuts)
            if (IsColorGamutSupported(gamut))
            {
                chosen = gamut;
                break;
            }
    cache.active = chosen;
    cache.frame = key;
    return chosen;
}

void ResetActiveColorGamutCache()
{
    ActiveGamutCache& cache = Cache();
    cache.gamuts.clear();
    cache.active = kColorGamutSRGB;
    cache.frame = -1;
}
