#pragma once
// Conversion between the kit's sample formats and 32-bit floats.
//
//   format    bytes  read as float                 written from float
//   1 PCM8    1      signed byte x 2^-7            trunc(x x 128)
//   2 PCM16   2      signed 16-bit x 2^-15         trunc(x x 32768)
//   3 PCM24   3      signed 24-bit LE x 2^-23      trunc(x x 8388608)
//   5 float   4      copied                        copied
//
// trunc is toward zero; written values saturate at the format's range, so +1.0
// stores the largest value (32767 in PCM16), never a wrapped negative one.
#include <cstdint>

#include "Platform/SoundKit/SoundKit.h"

// Bytes per value of a format handled here, 0 for any other.
int SampleFormatBytes(SoundKit::SoundFormat format);
// Converts `count` floats into `dest`; returns the values written (0 for a format not handled).
unsigned ConvertFloatToFormat(const float* src, unsigned count, SoundKit::SoundFormat format, void* dest);
// Converts `bytes` bytes of `format` into floats; returns the floats written.
// Logs "Conversion from this format NOT supported" and writes nothing for another format.
unsigned ConvertFormatToFloat(const void* src, unsigned bytes, SoundKit::SoundFormat format, float* dest);
