#define VIDEO_FLIP 1
#define VIDEO_RGBA_SPLIT 1
#include "VideoDecode.glsl"
