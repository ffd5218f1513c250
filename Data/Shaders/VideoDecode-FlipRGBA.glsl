#define VIDEO_FLIP 1
#include "VideoDecode.glsl"
