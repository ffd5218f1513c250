#pragma once
// One frame of a texture sheet in sprite mode: the sprite's rectangle in its
// texture, its pivot's offset from the centre and its size against the first
// sprite's width.
#include "Runtime/Math/Vector2.h"

struct SpriteUVEntry
{
    Vector2f uvMin;
    Vector2f uvMax;
    Vector2f pivotOffset;
    Vector2f sizeScale;
};
