#pragma once
// Strided vertex transformation for CPU batching: positions (and normals and
// tangents when present) read every srcStride bytes are transformed by a matrix
// into a packed destination, with a run of extra bytes copied per vertex and
// optional constant data appended. Common layouts go to the math library's
// kernels, everything else to eight scalar loops chosen up front.
#include <cstdint>

class Matrix4x4f;

enum TransformVerticesFlags : uint32_t
{
    kTransformNormal = 0x1,           // source normal at byte 12, transformed
    kTransformTangent = 0x2,          // source tangent, xyz transformed, w copied
    kTransformTangentAfterNormal = 0x4, // tangent at byte 24 behind a skipped normal
    kTransformConstantNormal = 0x8,
    kTransformConstantColor = 0x10,
    kTransformZeroBytes = 0x20,       // 8 zero bytes
    kTransformConstantTangent = 0x40,
    kTransformInverseTranspose = 0x80, // normals by the inverse transpose of the upper 3 x 3
    kTransformNegateConstants = 0x100, // constant normal negated, constant tangent w = -1
    kTransformMirrorX = 0x200,
    kTransformMirrorY = 0x400,
};

// Writes count vertices: position; normal (transformed or constant); tangent
// (transformed or constant); colour; extraBytes / 4 words from extraSrc
// (advancing by extraStride; without extraSrc they follow the source's
// position, normal and tangent, advancing by srcStride); 8 zero bytes. Returns
// the end of what was written.
uint8_t* TransformVertices(void* dst, const Matrix4x4f& matrix, uint32_t count, const void* src, uint32_t srcStride,
    const void* extraSrc, uint32_t extraStride, uint32_t extraBytes, uint32_t flags, uint32_t color);
// The scalar loops only.
uint8_t* TransformVerticesGeneric(void* dst, const Matrix4x4f& matrix, uint32_t count, const void* src,
    uint32_t srcStride, const void* extraSrc, uint32_t extraStride, uint32_t extraBytes, uint32_t flags, uint32_t color);
