#define VIDEO_PLANAR 1
#define VIDEO_ALPHA 1
#define VIDEO_ALPHA_LIMITED 1
#include "VideoDecode.glsl"
