#pragma once
// The sequential stored form of a clip's compressed rotation curves, and the
// engine messages the clip module declares for clips that change or go away.
#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Graphics/Mesh/CompressedMesh.h"

extern MessageIdentifier kDidModifyMotion;
extern MessageIdentifier kDidDeleteMotion;
extern MessageIdentifier kDidChangeMotionEvents;

void WriteCompressedAnimationCurve(const CompressedAnimationCurve& curve, std::vector<uint8_t>& stream);
// Reads one curve at the start of the bytes; false when the bytes end early or the
// packed arrays disagree with their counts (the curve is then left empty).
bool ReadCompressedAnimationCurve(const uint8_t* data, size_t size, size_t& consumed, CompressedAnimationCurve& curve);
