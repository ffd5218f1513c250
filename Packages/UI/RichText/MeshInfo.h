#pragma once
// The vertex and index storage of one material of one text component: every
// layout pass writes the quads of its characters here and hands the arrays to
// an engine mesh. The arrays are kept between passes; only resize changes
// their length, and a shorter pass zeroes the tail instead.
#include <cstdint>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/Geometry.h"
#include "ScriptAPI/CoreModule/Mesh.h"
#include "ScriptAPI/CoreModule/Vector.h"

namespace RichText
{
enum class Weft_GeometryOrder : int32_t
{
    Normal = 0,
    Reverse = 1,
};

struct Weft_MeshInfo
{
    SedgeEngine::Mesh* mesh;
    int32_t usedVertexCount;
    sr::Array<SedgeEngine::Vector3>* positions;
    sr::Array<SedgeEngine::Vector3>* vertexNormals;
    sr::Array<SedgeEngine::Vector4>* vertexTangents;
    sr::Array<SedgeEngine::Vector2>* texCoords0;
    sr::Array<SedgeEngine::Vector2>* texCoords1;
    sr::Array<SedgeEngine::Color32>* vertexColors;
    sr::Array<int32_t>* indices;

    static constexpr bool kPointerFree = false;

    static constexpr SedgeEngine::Color32 freshColor{255, 255, 255, 255};
    static constexpr SedgeEngine::Vector3 fixedNormal{0, 0, -1};
    static constexpr SedgeEngine::Vector4 fixedTangent{-1, 0, 0, 1};
    static constexpr SedgeEngine::Bounds emptyBounds{{0, 0, 0}, {0, 0, 0}};
    // The largest vertex count of one buffer, and the quads it holds.
    static constexpr int32_t kMaxVertices = 65532;
    static constexpr int32_t kMaxQuads = kMaxVertices / 4;

    Weft_MeshInfo() = default;
    Weft_MeshInfo(SedgeEngine::Mesh* target, int32_t size);
    Weft_MeshInfo(SedgeEngine::Mesh* target, int32_t size, bool volumetric);

    void resize(int32_t size);
    void resize(int32_t size, bool volumetric);
    void clear();
    void clear(bool uploadVertices);
    void clearUnusedTail();
    void clearUnusedTail(int32_t start);
    void clearUnusedTail(int32_t start, bool upload);
    void sortQuads(Weft_GeometryOrder order);
    void sortQuads(System::Collections::Generic::List<int32_t>* orderList);
    void swapQuads(int32_t src, int32_t dst);

private:
    void build(SedgeEngine::Mesh* target, int32_t size, int32_t perCharacter);
    void resizeTo(int32_t size, int32_t perCharacter);
    void uploadPositions();
    void uploadIndices();
};

struct Weft_NumericLimits
{
    static constexpr SedgeEngine::Vector2 largeVector{32767, 32767};
    static constexpr SedgeEngine::Vector2 negativeLargeVector{-32767, -32767};
    static bool isApproximately(float a, float b) { return b - 0.0001f < a && a < b + 0.0001f; }
};

void RegisterMeshInfo(sr::Image* image);
}  // namespace RichText
