#pragma once
// GPU copies between textures (whole, one element with its mips, one level, a
// region) that keep the CPU copies of readable textures in step, and format
// conversion through a temporary render texture. Main thread; failures are
// logged and return false.
#include <cstdint>

class Texture;
class RenderTexture;

// The graphics format copies and conversions compare (0 for unknown kinds).
uint32_t GetTextureGraphicsFormat(const Texture& texture);

bool CopyTexture(Texture* src, Texture* dst);
bool CopyTexture(Texture* src, int32_t srcElement, Texture* dst, int32_t dstElement);
bool CopyTexture(Texture* src, int32_t srcElement, int32_t srcMip, Texture* dst, int32_t dstElement, int32_t dstMip);
bool CopyTexture(Texture* src, int32_t srcElement, int32_t srcMip, int32_t srcX, int32_t srcY, int32_t srcWidth,
    int32_t srcHeight, Texture* dst, int32_t dstElement, int32_t dstMip, int32_t dstX, int32_t dstY);
bool ConvertTexture(Texture* src, int32_t srcElement, Texture* dst, int32_t dstElement);

// Draws element `srcElement` of the source into face `face` (-1: the whole 2D
// target) of the render texture. Conversion draws through the image filters'
// blits unless another drawer is installed here (null puts theirs back).
typedef bool (*TextureConvertBlitFunc)(Texture& source, int32_t srcElement, RenderTexture& target, int32_t face);
void SetTextureConvertBlit(TextureConvertBlitFunc func);
