// The sprite pass blends premultiplied ("One OneMinusSrcAlpha"), which keeps a
// render texture's alpha a true coverage; pictures hold straight alpha, so the
// colour is multiplied by alpha here, before the blend.
#define PREMULTIPLY_ALPHA 1
#include "Textured.glsl"
