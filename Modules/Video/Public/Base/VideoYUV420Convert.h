#pragma once
// The video system's colour conversions: planar YUV 4:2:0 to RGBA bytes on the
// CPU, the GPU decode passes of "Hidden/VideoDecode" (planes and pixel buffers
// blitted into render textures) and the composite pass of
// "Hidden/VideoComposite" (a video texture drawn as a quad). The materials are
// made on first use and go with ReleaseVideoDecodeMaterials. Main thread,
// except ConvertYUV420ToRGBA.
#include <cstdint>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/Image/Image.h"

class Material;
class RenderTexture;
class Texture;

struct YUV420Frame
{
    const uint8_t* y = nullptr;
    const uint8_t* cb = nullptr;
    const uint8_t* cr = nullptr;
    // Read only when the alpha has a plane of its own.
    const uint8_t* a = nullptr;
    // Taken from the target image when the conversion starts.
    uint8_t* targetPixels = nullptr;
    int32_t targetStride = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t yStride = 0;
    int32_t cbStride = 0;
    int32_t crStride = 0;
    int32_t aStride = 0;
    bool hasAlpha = false;
    // Without it an alpha frame carries its alpha as the luma of the right half
    // of a Y plane twice the target's width.
    bool alphaInSeparatePlane = false;
};

// BT.601 limited range in 6-bit fixed point; the target's pixels are R, G, B, A
// bytes, row 0 first in memory.
void ConvertYUV420ToRGBA(YUV420Frame& frame, const ImageReference& target);

// One hidden shader and the material made for it.
struct VideoShaderMaterial
{
    int32_t shaderID = 0;
    // By reference: the engine's last sweep may destroy it before the clean-up.
    PPtr<Material> material;
};

struct VideoDecodePassEntry
{
    int32_t pass = -1;
    Material* material = nullptr;
};

enum VideoDecodePass : int32_t
{
    kVideoDecodeYCbCrToRGB1 = 0,
    kVideoDecodeYCbCrAToRGBAFull = 1,
    kVideoDecodeYCbCrAToRGBA = 2,
    kVideoDecodeFlipRGBAToRGBA = 3,
    kVideoDecodeFlipRGBASplitToRGBA = 4,
    kVideoDecodeFlipSemiPlanarYCbCrToRGB1 = 5,
    kVideoDecodeFlipSemiPlanarYCbCrAToRGBA = 6,
    kVideoDecodePassTableSize = 15,
};

void PrepareVideoDecodeMaterials();
bool IsVideoDecodeAvailable();
// The table entry (the table built first when needed); {-1, none} out of range.
VideoDecodePassEntry GetVideoDecodePass(int32_t index);
bool VideoDecodeBlit(int32_t index, Texture* source, RenderTexture* target, bool adjustToLinear, const float scale[2],
    const float offset[2]);
bool VideoDecodeBlitTwoPlanes(int32_t index, Texture* main, Texture* second, RenderTexture* target, bool adjustToLinear);
bool VideoDecodeBlitThreePlanes(int32_t index, Texture* main, Texture* second, Texture* third, RenderTexture* target,
    bool adjustToLinear);
// Draws the source over (x0, y0)-(x1, y1) at depth z in the current matrices.
bool VideoCompositeDraw(Texture* source, float x0, float y0, float x1, float y1, float z, float tu0, float tv0,
    float tu1, float tv1);
Material* GetVideoCompositeMaterial();
// Destroys both materials; a later use builds everything again.
void ReleaseVideoDecodeMaterials();
void InitializeVideoDecodeModule();
void CleanupVideoDecodeModule();
