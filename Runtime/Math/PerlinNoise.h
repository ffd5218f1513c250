#pragma once
// Two-dimensional gradient noise (Ken Perlin's improved noise with z = 0),
// roughly in [-1, 1], mirrored about both axes; 0 at integer coordinates.
float PerlinNoise2D(float x, float y);
