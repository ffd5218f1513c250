#define VIDEO_FLIP 1
#define VIDEO_SEMIPLANAR 1
#define VIDEO_ALPHA 1
#include "VideoDecode.glsl"
