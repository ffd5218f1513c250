#define VIDEO_PLANAR 1
#include "VideoDecode.glsl"
