#pragma once
// Gradient noise for the noise module: the analytic partial derivatives of one,
// two and three-dimensional lattice noise along a sample point's first two
// coordinates (the curl of a potential needs no other), and their sum over
// octaves. The lattice is Perlin's permutation, doubled so that a cell's upper
// neighbour needs no second mask.
#include <cstdint>

struct NoiseDerivatives
{
    float d1 = 0.0f, d2 = 0.0f;
};

// Entry i (0-511) of the doubled permutation.
uint32_t NoisePermutation(int i);

NoiseDerivatives NoiseDerivatives1D(const float p[3], float frequency);
NoiseDerivatives NoiseDerivatives2D(const float p[3], float frequency);
NoiseDerivatives NoiseDerivatives3D(const float p[3], float frequency);
// `dimensions` 1-3; each further octave multiplies the frequency by octaveScale and
// the weight by octaveMultiplier; the weighted sum divided by the weights' sum.
NoiseDerivatives FractalNoiseDerivatives(int dimensions, const float p[3], float frequency, int octaves, float octaveScale,
    float octaveMultiplier);

// The lattice cell of a coordinate at a frequency: index (0-255) and fraction.
void NoiseLatticeCell(float a, float frequency, int& index, float& fraction);
inline float NoiseFade(float d) { return d * d * d * (d * (6.0f * d - 15.0f) + 10.0f); }
inline float NoiseFadeDerivative(float d) { return 30.0f * d * d * (d * (d - 2.0f) + 1.0f); }
// Gradient tables: 1D by the lowest bit, 2D by the entry AND 7, 3D by the entry AND 15.
float NoiseGradient1D(uint32_t entry);
void NoiseGradient2D(uint32_t entry, float out[2]);
void NoiseGradient3D(uint32_t entry, float out[3]);
