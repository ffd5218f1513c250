#pragma once
// Where a new particle starts and in which direction it first moves: on or inside
// a primitive shape (sphere, hemisphere, cone, cone volume, circle, line, donut,
// rectangle, box and its faces and edges), placed by a random, looping, ping-pong
// or evenly spaced walk along the arc (the line: along its radius), turned, scaled
// and offset by the shape's own transform. A texture tints the new particles and
// clips those on transparent texels. The mesh, renderer and sprite sources keep a
// prepared table of the weighted triangles or edges of the chosen sub-meshes, and
// each step holds one reference to the geometry they read.
#include <cstdint>

#include "Modules/ParticleSystem/Modules/ParticleSystemModule.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Random/Random.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

class MeshRenderer;
class SkinnedMeshRenderer;
class Sprite;
class SpriteRenderer;
class Texture2D;
class ParticleSystemParticles;
class ParticleSystemReadOnlyState;
struct ParticleSystemState;

enum class ShapeType : int32_t
{
    Sphere = 0,
    Hemisphere = 2,
    Cone = 4,
    Box = 5,
    Mesh = 6,
    ConeVolume = 8,
    Circle = 10,
    Line = 12,
    MeshRenderer = 13,
    SkinnedMeshRenderer = 14,
    BoxFaces = 15,
    BoxEdges = 16,
    Donut = 17,
    Rectangle = 18,
    Sprite = 19,
    SpriteRenderer = 20,
};

enum ShapeMultiMode : int32_t { kShapeModeRandom = 0, kShapeModeLoop = 1, kShapeModePingPong = 2, kShapeModeEvenlySpaced = 3 };

// Radius, arc and mesh-spawn: a value walked by one of the four modes.
struct MultiModeParameter
{
    explicit MultiModeParameter(MemLabelId label, bool hasValue) : speed(label), m_HasValue(hasValue) {}
    void Reset(float defaultValue)
    {
        value = defaultValue;
        mode = kShapeModeRandom;
        spread = 0.0f;
        speed.Reset(kMinMaxCurveConstant, 1.0f);
    }
    static const char* GetTypeString() { return "MultiModeParameter"; }
    // minValue / maxValue bound "value" (no bound: -inf / +inf).
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer, float minValue, float maxValue);

    float value = 0.0f;
    int32_t mode = 0;
    float spread = 0.0f;
    MinMaxCurve speed;
    bool m_HasValue;
};

// The emission fraction of the i-th new particle of a call: clamp(k * (o + i), 0, 1),
// 0 the end of the step and 1 its start.
struct ShapeEmitTimes
{
    float k = 0.0f;
    float o = 0.0f;
};

class ShapeModule;
class ParticleSystem;
struct SkinningPose;

// The shape's texture as new particles read it: the module's CPU copy of the
// texels (x + width * y), the clip rule and which parts of a texel tint.
struct ShapeTextureSampler
{
    const ColorRGBA32* pixels = nullptr;
    int32_t width = 0, height = 0;
    int32_t clipChannel = 3;
    int32_t clipThreshold = 0; // the stored threshold x 256, truncated
    bool colorAffects = true, alphaAffects = true, bilinear = false;

    // Fills the sampler while the module holds a texture; false (untouched) otherwise.
    static bool Setup(ShapeTextureSampler& sampler, const ShapeModule& module);
    bool HasPixels() const { return pixels != nullptr && width > 0 && height > 0; }
    // The texels at four (u, v) after the clip and tint rules.
    void Sample(const float u[4], const float v[4], ColorRGBA32 out[4]) const;
    // Tints particles first .. first + 3 by their texels; with a threshold, those
    // left transparent die at the next update.
    void SampleAndApply(ParticleSystemParticles& particles, size_t first, const float u[4], const float v[4]) const;
};

// A byte product a x b / 255, rounded.
inline uint8_t MultiplyColorByte(uint32_t a, uint32_t b)
{
    const uint32_t t = a * b + 128u;
    return uint8_t((t + (t >> 8)) >> 8);
}

// One weighted place of a mesh source: a triangle (its area) or an edge (its
// length; index2 repeats index1), from the sub-mesh whose colour slot it names.
struct ShapePrimitive
{
    float weight;
    uint32_t index0, index1, index2;
    uint32_t colorSlot;
};

// A coarse entry into the primitives: the weights of those before primitiveIndex.
struct ShapePrimitiveLookupEntry
{
    float cumulativeWeight;
    uint32_t primitiveIndex;
};

class ShapeModule : public ParticleSystemModule, public MeshUser
{
public:
    explicit ShapeModule(MemLabelId label = MemLabelId(kMemParticles));
    ~ShapeModule() override;
    void ResetToDefaults() override;

    // Reseeds the stream from the system's seed and zeroes every progress.
    void ResetSeed(uint32_t randomSeed);
    // Places the new particles start .. count - 1 (count = the particle count) and
    // sets their directions; the caller matrix's 3x3 part is applied last.
    void Emit(const ParticleSystemState& state, ParticleSystemParticles& particles, const ShapeEmitTimes& times,
        const Matrix4x4f& callerMatrix, size_t start, bool axisRequest);
    void UpdateProgress(const ParticleSystemReadOnlyState& settings, const ParticleSystemState& state, float dt);
    // Before the system's steps, on the main thread: makes the mesh or sprite source
    // current and holds its geometry for the steps, and refreshes the texture's copy.
    void AcquireSourceData(ParticleSystem& system);
    // After the steps: lets the held geometry go.
    void ReleaseSourceData();
    // On the system's load: forgets the prepared mesh, prepares again for `owner`,
    // reseeds and zeroes the walks.
    void AwakeFromLoad(ParticleSystem& owner, uint32_t randomSeed);
    void ClampMeshMaterialIndex();
    void UnlinkMeshUser() { m_MeshUserNode.Unlink(); }
    // The source objects of the type into m_CachedMesh / m_CachedSprite, then the tables.
    void PrepareSource();
    void BuildPrimitives();
    void BuildSubMeshColors();
    bool IsMeshSource() const
    {
        const ShapeType t = ShapeType(type);
        return t == ShapeType::Mesh || t == ShapeType::MeshRenderer || t == ShapeType::SkinnedMeshRenderer ||
            t == ShapeType::Sprite || t == ShapeType::SpriteRenderer;
    }
    void OnDidModifyMesh(Mesh&) override;
    void OnDidModifyMeshDelete(Mesh&) override;
    // Overwrites the box with what the shape and a travel of (near, far) cover.
    void CalculateBounds(Vector3f& boundsMin, Vector3f& boundsMax, const Vector3f& emitterShapeScale, Vector2f& travel) const;
    // Settings the type says the emission takes its frame from another renderer.
    bool UsesRendererSource() const
    {
        return type == int32_t(ShapeType::MeshRenderer) || type == int32_t(ShapeType::SkinnedMeshRenderer) ||
            type == int32_t(ShapeType::SpriteRenderer);
    }
    bool AlignsToDirection() const { return enabled && alignToDirection; }
    // The shape matrix: diag(shape scale) * translate(m_Position) * rotate(m_Rotation) * scale(m_Scale).
    void BuildShapeMatrix(const Vector3f& emitterShapeScale, Vector3f columns[3], Vector3f& translation) const;

    static const char* GetTypeString() { return "ShapeModule"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    int32_t type;
    MultiModeParameter radius;
    float angle;
    float length;
    float radiusThickness;
    float donutRadius;
    Vector3f boxThickness;
    MultiModeParameter arc;
    Vector3f m_Position;
    Vector3f m_Rotation;
    Vector3f m_Scale;
    int32_t placementMode;
    int32_t m_MeshMaterialIndex;
    float m_MeshNormalOffset;
    bool m_UseMeshMaterialIndex;
    bool m_UseMeshColors;
    MultiModeParameter m_MeshSpawn;
    PPtr<Mesh> m_Mesh;
    PPtr<MeshRenderer> m_MeshRenderer;
    PPtr<SkinnedMeshRenderer> m_SkinnedMeshRenderer;
    PPtr<Sprite> m_Sprite;
    PPtr<SpriteRenderer> m_SpriteRenderer;
    PPtr<Texture2D> m_Texture;
    int32_t m_TextureClipChannel;
    float m_TextureClipThreshold;
    bool m_TextureColorAffectsParticles;
    bool m_TextureAlphaAffectsParticles;
    bool m_TextureBilinearFiltering;
    int32_t m_TextureUVChannel;
    float randomDirectionAmount;
    float sphericalDirectionAmount;
    float randomPositionAmount;
    bool alignToDirection;

    // Run-time state (never stored).
    Rand4 m_Random;
    float m_RadiusProgress = 0.0f, m_RadiusProgressPrevious = 0.0f;
    float m_ArcProgress = 0.0f, m_ArcProgressPrevious = 0.0f;
    float m_MeshSpawnProgress = 0.0f, m_MeshSpawnProgressPrevious = 0.0f;
    uint32_t m_MeshSpawnCount = 0;
    // The prepared source: what the type's reference led to, the selection it was
    // built for, its tables; the geometry held from acquisition to release.
    Mesh* m_CachedMesh = nullptr;
    Sprite* m_CachedSprite = nullptr;
    AABB m_CachedBounds;
    bool m_CachedUseMeshMaterialIndex = false, m_CachedUseMeshColors = true;
    int32_t m_CachedMaterialIndex = 0;
    dynamic_array<ShapePrimitive> m_Primitives;
    dynamic_array<ShapePrimitiveLookupEntry> m_PrimitiveLookup;
    dynamic_array<ColorRGBA32> m_SubMeshColors;
    float m_TotalWeight = 0.0f;
    int32_t m_CornersPerPrimitive = 0;
    SharedMeshData* m_PreparedMeshData = nullptr;
    // A skinned source's pose for the steps: skin matrices in the system's space.
    SkinningPose* m_SkinningData = nullptr;
    ParticleSystem* m_Owner = nullptr;
    MeshUserLink m_MeshUserNode{this};
    int32_t m_UnreadableMeshWarned = 0; // the mesh the read/write warning was given for
    Texture2D* m_CachedTexture = nullptr; // the texture m_TexturePixels holds (not owned)
    dynamic_array<ColorRGBA32> m_TexturePixels;

    // The texture's CPU copy, read again only when m_Texture names another object.
    void RefreshTexturePixels();

private:
    // Places group `first` .. first + 3 of a call on the prepared geometry and gives
    // each its colour (the mesh's, its sub-mesh's or white, times the texel).
    void FillMeshBatch(struct ShapeBatch& b, ColorRGBA32 colors[4], size_t first, size_t start, const ShapeEmitTimes& times,
        const ShapeTextureSampler* sampler);
    bool IsSourceCurrent() const;
    void ApplyShapeBatch(struct ShapeBatch& b, ParticleSystemParticles& particles, size_t first, const Vector3f c[3],
        const Vector3f& t, const Matrix4x4f& caller, float randomDirection, bool axisRequest);
    void ClearTables();
    void ForgetSource();
};
