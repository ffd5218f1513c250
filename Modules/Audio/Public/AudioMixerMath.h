#pragma once
// The mixer's fast math: decibel levels to gains and the smoothing
// coefficients, through one power-of-two approximation that every mixer
// computation shares, so levels match wherever they are computed.
namespace AudioMixerMath
{
// 2^y for y >= -127 (smaller y count as -127).
float FastPow2(float y);
// 10^z.
float FastPow10(float z);
// log2 of a positive v.
float FastLog2(float v);
// The gain of a level in decibels: 0 at -80 dB or below.
float LevelToGain(float decibels);
// 1 - (1 - a)^(1 / b); 1 when b <= 0.
float Coefficient(float a, float b);
}
