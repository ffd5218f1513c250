#include "Modules/ParticleSystem/Modules/ShapeModule.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/ParticleSystemReadOnlyState.h"
#include "Modules/ParticleSystem/ParticleSystemState.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Graphics/Mesh/SkinningData.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/Material.h"

using namespace particle_transfer;
using namespace particles;

namespace
{
constexpr float kTwoPi = 6.2831853f;
constexpr float kTurnsPerRadian = 0.15915494f;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;

// cos(2 pi x) as u * P(u^2), u = 0.25 - |x - nearest integer|.
float Cos2Pi(float x)
{
    const float n = std::nearbyint(x);
    const float u = 0.25f - std::fabs(x - n);
    const float v = u * u;
    return u * (6.283185f - 41.34166f * v + v * v * (81.60182f - 76.56862f * v) + 39.65703f * v * v * v * v);
}
float Sin2Pi(float x) { return Cos2Pi(x - 0.25f); }
float CosRad(float a) { return Cos2Pi(a * kTurnsPerRadian); }
float SinRad(float a) { return Sin2Pi(a * kTurnsPerRadian); }

float SafeSqrt(float v) { return v > 0.0f ? std::sqrt(v) : 0.0f; }

// The sphere shapes' cube root: log2 and exp2 by short polynomials (error below 0.6 %).
float FastCbrt(float v)
{
    if (!(v > 0.0f))
        return 0.0f;
    uint32_t b;
    std::memcpy(&b, &v, 4);
    const int e = int(b >> 23);
    const uint32_t mb = (b & 0x7FFFFFu) | 0x3F800000u;
    float mf;
    std::memcpy(&mf, &mb, 4);
    mf -= 1.0f;
    const float log2v = float(e - 127) + mf * 1.4379071f + mf * mf * (mf * 0.19438113f - 0.6322882f);
    const float y = std::max(log2v * 0.33333334f, -127.0f);
    const float fl = std::floor(y);
    const float fr = y - fl;
    const uint32_t pb = uint32_t(int(fl) + 127) << 23;
    float p;
    std::memcpy(&p, &pb, 4);
    return (1.0f + fr * 0.6822701f + fr * fr * 0.31772992f) * p;
}

// atan2 by a polynomial in the ratio (or its inverse past 1).
float FastAtan2(float n, float d)
{
    const float r = n / d;
    const float ar = std::fabs(r);
    const bool inverted = ar > 1.0f;
    const float m = inverted ? 1.0f / ar : ar;
    const float v = m * m;
    const float q = 0.99999946f - 0.33326459f * v + 0.19881524f * v * v - 0.13487266f * v * v * v +
        0.08387136f * v * v * v * v - 0.03701314f * v * v * v * v * v + 0.00786251f * v * v * v * v * v * v;
    float a = m * q;
    if (inverted)
        a = kHalfPi - a;
    if (std::signbit(d))
        a = kPi - a;
    return std::copysign(a, n);
}

// floor as truncation minus one when the truncation lies above.
float FloorOf(float x)
{
    const float t = std::trunc(x);
    return t > x ? t - 1.0f : t;
}

Vector3f Normalized(const Vector3f& v, const Vector3f& fallback)
{
    const float l = v.x * v.x + v.y * v.y + v.z * v.z;
    if (!(l > 1e-30f))
        return fallback;
    const float inv = 1.0f / std::sqrt(l);
    return Vector3f(v.x * inv, v.y * inv, v.z * inv);
}

Quaternionf ShapeRotation(const Vector3f& degrees)
{
    float s[3], c[3];
    for (int i = 0; i < 3; ++i)
    {
        const float h = degrees[i] * kDegreesToRadians * 0.5f * kTurnsPerRadian;
        c[i] = Cos2Pi(h);
        s[i] = Sin2Pi(h);
    }
    const float sx = s[0], cx = c[0], sy = s[1], cy = c[1], sz = s[2], cz = c[2];
    return Quaternionf(sx * cy * cz + cx * sy * sz, cx * sy * cz - sx * cy * sz, cx * cy * sz - sx * sy * cz,
        cx * cy * cz + sx * sy * sz);
}

void RotationColumns(const Quaternionf& q, Vector3f r[3])
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    r[0] = Vector3f(1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y));
    r[1] = Vector3f(2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x));
    r[2] = Vector3f(2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y));
}

Vector3f Mul(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x * b.x, a.y * b.y, a.z * b.z); }
Vector3f Scale(const Vector3f& a, float s) { return Vector3f(a.x * s, a.y * s, a.z * s); }
Vector3f Add(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x + b.x, a.y + b.y, a.z + b.z); }
Vector3f Sub(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x - b.x, a.y - b.y, a.z - b.z); }

// A stored MultiModeParameter with the bounds of its owning field.
struct MultiModeField
{
    MultiModeParameter* parameter;
    float lo, hi;
    static const char* GetTypeString() { return "MultiModeParameter"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { parameter->Transfer(transfer, lo, hi); }
};
} // namespace

// One batch of four: positions and directions in the shape's own space, and the
// texture coordinates of the places.
struct ShapeBatch
{
    Vector3f position[4];
    Vector3f direction[4];
    float u[4] = {0, 0, 0, 0}, v[4] = {0, 0, 0, 0};
};

namespace
{
// Texel (x, y) of the sampler's copy, the coordinates held inside the texture.
ColorRGBA32 Texel(const ShapeTextureSampler& s, int x, int y)
{
    x = std::clamp(x, 0, s.width - 1);
    y = std::clamp(y, 0, s.height - 1);
    return s.pixels[size_t(x) + size_t(s.width) * size_t(y)];
}

// Truncation to an index, never outside [0, limit - 1] (nor from a NaN).
int TexelIndex(float x, int limit)
{
    return x >= 0.0f ? std::min(int(x), limit - 1) : 0;
}

// a + (b - a) x f / 256 per channel, in 8-bit fixed point.
ColorRGBA32 BlendTexels(const ColorRGBA32& a, const ColorRGBA32& b, int f)
{
    ColorRGBA32 out;
    for (int c = 0; c < 4; ++c)
        out[c] = uint8_t(int(a[c]) + ((int(b[c]) - int(a[c])) * f >> 8));
    return out;
}

// How far along the arc (or the line) each of a batch's particles lies.
class MultiModePlacer
{
public:
    // scale: one unit of progress is a full turn (2 pi) for the arc, a unit length for the line.
    MultiModePlacer(const MultiModeParameter& p, float value, float scale, float progress, float previous, bool fullCircle,
        size_t count, const ShapeEmitTimes& times)
        : m_Mode(p.mode < 0 ? 0 : p.mode), m_Value(value), m_Step(value * p.spread), m_Scale(scale), m_P(progress),
          m_PPrev(previous), m_Times(times)
    {
        m_Divisor = fullCircle ? float(count) : (count <= 1 ? 1.0f : float(count - 1));
        m_InvDivisor = 1.0f / m_Divisor;
        m_InvValue = m_Value != 0.0f ? 1.0f / m_Value : 0.0f;
        m_SpreadCells = m_Step > 0.0f ? std::ceil(m_Value / m_Step) : 0.0f;
    }
    bool TakesDraw() const { return m_Mode == kShapeModeRandom; }
    // The position of particle i of the call; r is its draw in random mode.
    float At(size_t i, float r) const
    {
        switch (m_Mode)
        {
        case kShapeModeRandom:
            return m_Step > 0.0f ? m_Step * FloorOf((m_Step * m_SpreadCells * r) / m_Step) : m_Value * r;
        case kShapeModeLoop:
        case kShapeModePingPong:
        {
            const float f = std::clamp(m_Times.k * (m_Times.o + float(i)), 0.0f, 1.0f);
            float p = m_P * m_Scale + (m_PPrev * m_Scale - m_P * m_Scale) * f;
            if (m_Step > 0.0f)
                p = m_Step * FloorOf(p / m_Step);
            // A zero range has one place: its start (the wrap below would divide by zero).
            if (m_Value == 0.0f)
                return 0.0f;
            if (m_Mode == kShapeModeLoop)
            {
                p = p - m_Value * std::trunc(p / m_Value);
                return p < 0.0f ? p + m_Value : p;
            }
            const float x = p * m_InvValue;
            float m = std::fabs(x - 2.0f * std::trunc(x / 2.0f));
            if (m >= 1.0f)
                m = 2.0f - m - 0.000001f;
            return m_Value * (m - FloorOf(m));
        }
        default:
        {
            float result = m_Value * (m_InvDivisor * float(i));
            if (m_Step > 0.0f)
                result = m_Step * FloorOf(result / m_Step);
            return result;
        }
        }
    }

private:
    int32_t m_Mode;
    float m_Value, m_Step, m_Scale, m_P, m_PPrev;
    ShapeEmitTimes m_Times;
    float m_Divisor, m_InvDivisor, m_InvValue, m_SpreadCells;
};
} // namespace

bool ShapeTextureSampler::Setup(ShapeTextureSampler& sampler, const ShapeModule& module)
{
    if (module.m_CachedTexture == nullptr)
        return false;
    sampler.pixels = module.m_TexturePixels.data();
    const int64_t count = int64_t(module.m_TexturePixels.size());
    sampler.width = module.m_CachedTexture->GetDataWidth();
    sampler.height = module.m_CachedTexture->GetDataHeight();
    // A copy that does not hold the texture's texels (it failed) samples nothing.
    if (sampler.width <= 0 || sampler.height <= 0 || int64_t(sampler.width) * sampler.height != count)
        sampler.pixels = nullptr;
    sampler.clipChannel = std::clamp(module.m_TextureClipChannel, 0, 3);
    sampler.clipThreshold = int32_t(module.m_TextureClipThreshold * 256.0f);
    sampler.colorAffects = module.m_TextureColorAffectsParticles;
    sampler.alphaAffects = module.m_TextureAlphaAffectsParticles;
    sampler.bilinear = module.m_TextureBilinearFiltering;
    return true;
}

void ShapeTextureSampler::Sample(const float u[4], const float v[4], ColorRGBA32 out[4]) const
{
    for (int i = 0; i < 4; ++i)
    {
        float x = std::min(u[i], 0.9999f) * float(width), y = std::min(v[i], 0.9999f) * float(height);
        ColorRGBA32 c;
        if (!bilinear)
            c = Texel(*this, TexelIndex(x, width), TexelIndex(y, height));
        else
        {
            x = std::max(x - 0.5f, 0.0f);
            y = std::max(y - 0.5f, 0.0f);
            const int x0 = TexelIndex(x, width), y0 = TexelIndex(y, height);
            const int x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
            const int fx = int((x - std::floor(x)) * 255.0f), fy = int((y - std::floor(y)) * 255.0f);
            const ColorRGBA32 a = BlendTexels(Texel(*this, x0, y0), Texel(*this, x1, y0), fx);
            const ColorRGBA32 b = BlendTexels(Texel(*this, x0, y1), Texel(*this, x1, y1), fx);
            c = BlendTexels(a, b, fy);
        }
        if (int32_t(c[clipChannel]) < clipThreshold)
            c.a = 0;
        else
        {
            if (!colorAffects)
                c.r = c.g = c.b = 255;
            if (!alphaAffects)
                c.a = 255;
        }
        out[i] = c;
    }
}

void ShapeTextureSampler::SampleAndApply(ParticleSystemParticles& ps, size_t first, const float u[4], const float v[4]) const
{
    ColorRGBA32 texels[4];
    Sample(u, v, texels);
    const size_t count = ps.GetParticleCount();
    for (size_t i = 0; i < 4 && first + i < count; ++i)
    {
        ColorRGBA32 c(ps.color[first + i]);
        for (int k = 0; k < 4; ++k)
            c[k] = MultiplyColorByte(c[k], texels[i][k]);
        ps.color[first + i] = c.GetUInt32();
        if (clipThreshold >= 1 && c.a == 0)
            ps.agePercent[first + i] = kParticleDeadAge;
    }
}

template<class TransferFunction>
void MultiModeParameter::Transfer(TransferFunction& transfer, float minValue, float maxValue)
{
    if (m_HasValue)
    {
        transfer.Transfer(value, "value");
        value = ClampFloat(value, minValue, maxValue);
    }
    transfer.Transfer(mode, "mode");
    mode = ClampInt(mode, 0, 3);
    transfer.Transfer(spread, "spread");
    spread = ClampFloat(spread, 0.0f, 1.0f);
    TransferCurve(transfer, speed, "speed");
}

ShapeModule::ShapeModule(MemLabelId label)
    : ParticleSystemModule(true), radius(label, true), arc(label, true), m_MeshSpawn(label, false), m_Random(0)
{
    ShapeModule::ResetToDefaults();
}

ShapeModule::~ShapeModule()
{
    ReleaseSourceData();
}

void ShapeModule::ResetToDefaults()
{
    ParticleSystemModule::ResetToDefaults();
    type = int32_t(ShapeType::Cone);
    radius.Reset(1.0f);
    angle = 25.0f;
    length = 5.0f;
    radiusThickness = 1.0f;
    donutRadius = 0.2f;
    boxThickness = Vector3f(0, 0, 0);
    arc.Reset(360.0f);
    m_Position = Vector3f(0, 0, 0);
    m_Rotation = Vector3f(0, 0, 0);
    m_Scale = Vector3f(1, 1, 1);
    placementMode = 0;
    m_MeshMaterialIndex = 0;
    m_MeshNormalOffset = 0.0f;
    m_UseMeshMaterialIndex = false;
    m_UseMeshColors = true;
    m_MeshSpawn.Reset(0.0f);
    m_TextureClipChannel = 3;
    m_TextureClipThreshold = 0.0f;
    m_TextureColorAffectsParticles = true;
    m_TextureAlphaAffectsParticles = true;
    m_TextureBilinearFiltering = false;
    m_TextureUVChannel = 0;
    randomDirectionAmount = 0.0f;
    sphericalDirectionAmount = 0.0f;
    randomPositionAmount = 0.0f;
    alignToDirection = false;
    m_RadiusProgress = m_RadiusProgressPrevious = 0.0f;
    m_ArcProgress = m_ArcProgressPrevious = 0.0f;
    m_MeshSpawnProgress = m_MeshSpawnProgressPrevious = 0.0f;
    m_MeshSpawnCount = 0;
    // What the old settings led to goes with them: the prepared source, its tables,
    // the held geometry, the mesh's user entry and the texture's copy.
    ReleaseSourceData();
    ForgetSource();
    m_MeshUserNode.Unlink();
    m_UnreadableMeshWarned = 0;
    m_CachedUseMeshMaterialIndex = m_UseMeshMaterialIndex;
    m_CachedMaterialIndex = m_MeshMaterialIndex;
    m_CachedUseMeshColors = m_UseMeshColors;
    m_CachedTexture = nullptr;
    m_TexturePixels.clear_dealloc();
}

namespace
{
const char kUnreadableMesh[] =
    "Mesh %s requires Read/Write Enabled to be set in the importer to work on the particle system shape module";
const char kInvalidMesh[] = "Mesh used in Particle System Shape Module is not valid, possibly due to missing read/write flag";
const char kZeroArea[] = "Particle System is trying to spawn on a mesh with zero surface area";

Mesh* RendererMesh(const MeshRenderer* r)
{
    return r != nullptr ? dynamic_cast<Mesh*>(Object::IDToPointer(r->GetSharedMeshID())) : nullptr;
}

// The renderer's material slot as a colour: "_Color", else "_TintColor", else white.
ColorRGBA32 MaterialColor(Renderer* renderer, int slot)
{
    static const FastPropertyName color("_Color"), tint("_TintColor");
    Material* material = renderer != nullptr && slot < renderer->GetMaterialCount()
        ? dynamic_cast<Material*>(Object::IDToPointer(renderer->GetMaterialInstanceID(slot)))
        : nullptr;
    if (material == nullptr)
        return ColorRGBA32(255, 255, 255, 255);
    const ColorRGBAf c = material->HasProperty(color) ? material->GetColor(color)
        : material->HasProperty(tint) ? material->GetColor(tint) : ColorRGBAf(1, 1, 1, 1);
    auto byte = [](float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return ColorRGBA32(byte(c.r), byte(c.g), byte(c.b), byte(c.a));
}

// Index `i` of a sub-mesh whose indices start at `first` (bytes).
struct IndexReader
{
    const uint8_t* first;
    bool wide;
    uint32_t operator[](size_t i) const
    {
        if (wide)
        {
            uint32_t v;
            std::memcpy(&v, first + i * 4, 4);
            return v;
        }
        uint16_t v;
        std::memcpy(&v, first + i * 2, 2);
        return v;
    }
};

bool Distinct(uint32_t a, uint32_t b, uint32_t c) { return a != b && b != c && a != c; }

// The number of places a sub-mesh gives, by its topology; -1 for a topology not handled.
int64_t CountPrimitives(const SubMesh& sm, const IndexReader& idx, uint32_t vertexCount)
{
    const int64_t n = sm.indexCount;
    if (n == 0)
        return vertexCount > 0 ? int64_t(vertexCount) - 1 : 0;
    switch (sm.topology)
    {
    case kPrimitiveTriangles: return n / 3;
    case kPrimitiveTriangleStrip:
    {
        int64_t count = 0;
        for (int64_t i = 0; i + 2 < n; ++i)
            count += Distinct(idx[size_t(i)], idx[size_t(i + 1)], idx[size_t(i + 2)]) ? 1 : 0;
        return count;
    }
    case kPrimitiveLines: return n / 2;
    case kPrimitiveLineStrip:
    {
        int64_t count = 0;
        for (int64_t i = 1; i < n; ++i)
            count += idx[size_t(i)] != idx[size_t(i - 1)] ? 1 : 0;
        return count;
    }
    default: return -1;
    }
}
} // namespace

void ShapeModule::ForgetSource()
{
    m_CachedMesh = nullptr;
    m_CachedSprite = nullptr;
    m_CachedBounds = AABB();
    ClearTables();
}

void ShapeModule::ClearTables()
{
    m_Primitives.clear_dealloc();
    m_PrimitiveLookup.clear_dealloc();
    m_SubMeshColors.clear_dealloc();
    m_TotalWeight = 0.0f;
    m_CornersPerPrimitive = 0;
}

void ShapeModule::AwakeFromLoad(ParticleSystem& owner, uint32_t randomSeed)
{
    m_MeshUserNode.Unlink();
    m_Owner = &owner;
    PrepareSource();
    ResetSeed(randomSeed);
}

void ShapeModule::ClampMeshMaterialIndex()
{
    if (m_CachedMesh != nullptr)
        m_MeshMaterialIndex = std::clamp(m_MeshMaterialIndex, 0, std::max(m_CachedMesh->GetSubMeshCount() - 1, 0));
}

void ShapeModule::PrepareSource()
{
    m_CachedUseMeshMaterialIndex = m_UseMeshMaterialIndex;
    m_CachedMaterialIndex = m_MeshMaterialIndex;
    m_CachedUseMeshColors = m_UseMeshColors;
    switch (ShapeType(type))
    {
    case ShapeType::Mesh:
        m_CachedMesh = m_Mesh.Get();
        m_CachedBounds = m_CachedMesh != nullptr && m_CachedMesh->GetSubMeshCount() > 0
            ? m_CachedMesh->GetSubMesh(0).localAABB : AABB();
        break;
    case ShapeType::MeshRenderer:
    case ShapeType::SkinnedMeshRenderer:
    {
        Renderer* renderer = type == int32_t(ShapeType::MeshRenderer) ? static_cast<Renderer*>(m_MeshRenderer.Get())
                                                                      : static_cast<Renderer*>(m_SkinnedMeshRenderer.Get());
        m_CachedMesh = type == int32_t(ShapeType::MeshRenderer) ? RendererMesh(m_MeshRenderer.Get())
            : m_SkinnedMeshRenderer.Get() != nullptr ? m_SkinnedMeshRenderer->GetMesh() : nullptr;
        m_CachedBounds = renderer != nullptr ? renderer->GetLocalAABB() : AABB();
        break;
    }
    case ShapeType::Sprite:
        if (Sprite* sprite = m_Sprite.Get())
            m_CachedSprite = sprite;
        break;
    case ShapeType::SpriteRenderer:
        if (SpriteRenderer* renderer = m_SpriteRenderer.Get(); renderer != nullptr && renderer->GetSprite() != nullptr)
            m_CachedSprite = renderer->GetSprite();
        break;
    default: break;
    }
    if (m_CachedMesh != nullptr && (m_CachedMesh->GetIsReadable() || m_CachedMesh->GetKeepVertices()))
    {
        m_MeshUserNode.Unlink();
        m_CachedMesh->AddObjectUser(m_MeshUserNode);
        ClampMeshMaterialIndex();
        m_CachedMaterialIndex = m_MeshMaterialIndex;
    }
    else if (m_CachedMesh != nullptr)
    {
        // The stored reference stays (the mesh may be made readable); the warning is
        // given once per mesh.
        if (m_UnreadableMeshWarned != m_CachedMesh->GetInstanceID())
        {
            m_UnreadableMeshWarned = m_CachedMesh->GetInstanceID();
            WarningStringMsg(kUnreadableMesh, m_CachedMesh->GetName());
        }
        m_CachedMesh = nullptr;
        m_CachedBounds = AABB();
    }
    BuildPrimitives();
}

void ShapeModule::BuildPrimitives()
{
    SharedMeshData* data = m_CachedMesh != nullptr ? m_CachedMesh->AcquireSharedMeshData()
        : m_CachedSprite != nullptr ? m_CachedSprite->AcquireRenderMesh() : nullptr;
    if (data == nullptr)
    {
        ClearTables();
        return;
    }
    const Object* context = m_CachedMesh != nullptr ? static_cast<const Object*>(m_CachedMesh) : m_CachedSprite;
    const VertexData& vertices = data->m_VertexData;
    const uint32_t vertexCount = vertices.GetVertexCount();
    const StridedChannel positions = vertices.GetChannelData(kVertexChannelPosition);
    const ChannelInfo& positionInfo = vertices.GetChannel(kVertexChannelPosition);
    const bool wide = data->m_IndexFormat == kIndexFormat32;
    const uint32_t indexSize = wide ? 4u : 2u;
    const size_t bufferBytes = data->m_IndexBuffer.size();
    const int subMeshCount = int(data->m_SubMeshes.size());
    auto selected = [&](int i) { return !m_UseMeshMaterialIndex || i == m_MeshMaterialIndex; };
    // A sub-mesh's indices, or null when its range leaves the index buffer (it is skipped).
    auto indicesOf = [&](const SubMesh& sm, IndexReader& out) {
        const uint64_t end = uint64_t(sm.firstByte) + uint64_t(sm.indexCount) * indexSize;
        if (sm.indexCount != 0 && (sm.firstByte >= bufferBytes || end > bufferBytes))
            return false;
        out = IndexReader{data->m_IndexBuffer.data() + (sm.firstByte < bufferBytes ? sm.firstByte : 0), wide};
        return true;
    };
    bool valid = vertices.GetDataPtr() != nullptr && ChannelPresent(positionInfo) && positions.data != nullptr &&
        positionInfo.format == kVertexFormatFloat32 && ChannelDimension(positionInfo) >= 3;
    int64_t total = 0;
    int colorSlots = 0;
    for (int i = 0; valid && i < subMeshCount; ++i)
    {
        if (!selected(i))
            continue;
        ++colorSlots;
        const SubMesh& sm = data->m_SubMeshes[size_t(i)];
        IndexReader idx{nullptr, wide};
        if (!indicesOf(sm, idx))
            continue;
        const int64_t n = CountPrimitives(sm, idx, vertexCount);
        if (n < 0)
            valid = false;
        else
            total += n;
    }
    if (!valid)
    {
        WarningStringObject(kInvalidMesh, context);
        data->Release();
        ForgetSource();
        return;
    }
    m_Primitives.resize_uninitialized(size_t(total), true);
    m_TotalWeight = 0.0f;
    m_CornersPerPrimitive = 0;
    auto position = [&](uint32_t v) {
        float p[3];
        std::memcpy(p, positions.data + size_t(v) * positions.stride, sizeof(p));
        return Vector3f(p[0], p[1], p[2]);
    };
    size_t written = 0;
    uint32_t slot = 0;
    // Places naming a vertex past the vertex data are left out: nothing reads outside it.
    auto triangle = [&](uint32_t a, uint32_t b, uint32_t c, double& sum) {
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount || written >= m_Primitives.size())
            return;
        const Vector3f p0 = position(a), e1 = Sub(position(b), p0), e2 = Sub(position(c), p0);
        const Vector3f n(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
        const float w = 0.5f * std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        m_Primitives[written++] = ShapePrimitive{w, a, b, c, slot};
        sum += w;
    };
    auto edge = [&](uint32_t a, uint32_t b, double& sum) {
        if (a >= vertexCount || b >= vertexCount || written >= m_Primitives.size())
            return;
        const Vector3f d = Sub(position(b), position(a));
        const float w = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        m_Primitives[written++] = ShapePrimitive{w, a, b, b, slot};
        sum += w;
    };
    for (int i = 0; i < subMeshCount; ++i)
    {
        if (!selected(i))
            continue;
        const SubMesh& sm = data->m_SubMeshes[size_t(i)];
        IndexReader idx{nullptr, wide};
        if (!indicesOf(sm, idx))
        {
            WarningStringMsg("Sub-mesh %d of mesh %s lies outside its index buffer; the particle system shape module skips it",
                i, m_CachedMesh != nullptr ? m_CachedMesh->GetName() : "of the sprite");
            ++slot;
            continue;
        }
        double sum = 0.0;
        const size_t n = sm.indexCount;
        if (n == 0)
        {
            for (uint32_t k = 1; k < vertexCount && !m_Primitives.empty(); ++k)
                edge(k - 1, k, sum);
            m_CornersPerPrimitive = 2;
        }
        else if (sm.topology == kPrimitiveTriangles)
        {
            for (size_t k = 0; k + 2 < n; k += 3)
                triangle(idx[k], idx[k + 1], idx[k + 2], sum);
            m_CornersPerPrimitive = 3;
        }
        else if (sm.topology == kPrimitiveTriangleStrip)
        {
            for (size_t k = 0; k + 2 < n; ++k)
            {
                const uint32_t a = idx[k], b = idx[k + 1], c = idx[k + 2];
                if (!Distinct(a, b, c))
                    continue;
                if (k % 2 == 0)
                    triangle(a, b, c, sum);
                else
                    triangle(b, a, c, sum);
            }
            m_CornersPerPrimitive = 3;
        }
        else if (sm.topology == kPrimitiveLines)
        {
            for (size_t k = 0; k + 1 < n; k += 2)
                edge(idx[k], idx[k + 1], sum);
            m_CornersPerPrimitive = 2;
        }
        else
        {
            for (size_t k = 1; k < n; ++k)
                if (idx[k] != idx[k - 1])
                    edge(idx[k - 1], idx[k], sum);
            m_CornersPerPrimitive = 2;
        }
        m_TotalWeight += float(sum);
        ++slot;
    }
    m_Primitives.resize_uninitialized(written);
    // White until the acquisition writes the materials' colours (sprites and plain
    // meshes keep it).
    m_SubMeshColors.resize_uninitialized(size_t(colorSlots), true);
    for (ColorRGBA32& c : m_SubMeshColors)
        c = ColorRGBA32(255, 255, 255, 255);
    if (placementMode != 0)
    {
        const size_t L = std::min<size_t>(m_Primitives.size(), 50);
        m_PrimitiveLookup.resize_uninitialized(L, true);
        const float step = L > 0 ? m_TotalWeight / float(L) : 0.0f;
        float c = 0.0f;
        size_t k = 0;
        for (size_t j = 0; j < L; ++j)
        {
            while (k < m_Primitives.size() && c + m_Primitives[k].weight <= step * float(j))
                c += m_Primitives[k++].weight;
            m_PrimitiveLookup[j] = ShapePrimitiveLookupEntry{c, uint32_t(k)};
        }
    }
    data->Release();
}

void ShapeModule::BuildSubMeshColors()
{
    if (!m_UseMeshColors || m_SubMeshColors.empty())
        return;
    Renderer* renderer = type == int32_t(ShapeType::MeshRenderer) ? static_cast<Renderer*>(m_MeshRenderer.Get())
        : type == int32_t(ShapeType::SkinnedMeshRenderer) ? static_cast<Renderer*>(m_SkinnedMeshRenderer.Get())
                                                          : nullptr;
    const int subMeshCount = m_CachedMesh != nullptr ? m_CachedMesh->GetSubMeshCount() : 0;
    size_t slot = 0;
    for (int j = 0; j < subMeshCount && slot < m_SubMeshColors.size(); ++j)
        if (!m_UseMeshMaterialIndex || j == m_MeshMaterialIndex)
            m_SubMeshColors[slot++] = MaterialColor(renderer, j);
}

bool ShapeModule::IsSourceCurrent() const
{
    if (m_UseMeshMaterialIndex != m_CachedUseMeshMaterialIndex || m_MeshMaterialIndex != m_CachedMaterialIndex ||
        m_UseMeshColors != m_CachedUseMeshColors)
        return false;
    switch (ShapeType(type))
    {
    case ShapeType::Mesh: return m_Mesh.Get() == m_CachedMesh;
    case ShapeType::MeshRenderer: return m_MeshRenderer.Get() != nullptr && RendererMesh(m_MeshRenderer.Get()) == m_CachedMesh;
    case ShapeType::SkinnedMeshRenderer:
        return m_SkinnedMeshRenderer.Get() != nullptr && m_SkinnedMeshRenderer->GetMesh() == m_CachedMesh;
    case ShapeType::Sprite: return m_Sprite.Get() == m_CachedSprite;
    case ShapeType::SpriteRenderer:
        return m_SpriteRenderer.Get() != nullptr && m_SpriteRenderer->GetSprite() == m_CachedSprite;
    default: return false;
    }
}

void ShapeModule::AcquireSourceData(ParticleSystem& system)
{
    m_Owner = &system;
    if (IsMeshSource() && m_PreparedMeshData == nullptr)
    {
        if (!IsSourceCurrent())
        {
            m_CachedMesh = nullptr;
            m_CachedSprite = nullptr;
            m_CachedBounds = AABB();
            m_CachedUseMeshMaterialIndex = m_UseMeshMaterialIndex;
            m_CachedMaterialIndex = m_MeshMaterialIndex;
            m_CachedUseMeshColors = m_UseMeshColors;
        }
        if (m_CachedMesh == nullptr && m_CachedSprite == nullptr)
            PrepareSource();
        if (m_CachedMesh != nullptr)
        {
            m_PreparedMeshData = m_CachedMesh->AcquireSharedMeshData();
            BuildSubMeshColors();
        }
        else if (m_CachedSprite != nullptr)
            m_PreparedMeshData = m_CachedSprite->AcquireRenderMesh();
        if (type == int32_t(ShapeType::SkinnedMeshRenderer) && m_SkinningData == nullptr)
            if (SkinnedMeshRenderer* renderer = m_SkinnedMeshRenderer.Get())
            {
                m_SkinningData = renderer->PreparePose();
                // The skin matrices reach the root bone's space: carried on into the system's.
                Transform* root = renderer->GetRootBoneOrTransform();
                Transform* own = system.GetGameObjectPtr() != nullptr ? system.GetGameObject().QueryTransform() : nullptr;
                if (m_SkinningData != nullptr && root != nullptr && own != nullptr)
                {
                    const Matrix4x4f toSystem = own->GetWorldToLocalMatrix() * root->GetLocalToWorldMatrix();
                    for (int32_t b = 0; b < m_SkinningData->boneCount; ++b)
                        m_SkinningData->skinMatrices[b] = toSystem * m_SkinningData->skinMatrices[b];
                }
            }
        if (m_TotalWeight == 0.0f && placementMode != 0)
            WarningStringObject(kZeroArea, &system);
    }
    RefreshTexturePixels();
}

void ShapeModule::ReleaseSourceData()
{
    if (m_PreparedMeshData != nullptr)
        m_PreparedMeshData->Release();
    m_PreparedMeshData = nullptr;
    SkinningPose::Release(m_SkinningData);
    m_SkinningData = nullptr;
}

void ShapeModule::OnDidModifyMesh(Mesh&)
{
    // The steps in flight read the table: they finish first.
    if (m_Owner != nullptr)
        m_Owner->SyncJobs();
    BuildPrimitives();
}

void ShapeModule::OnDidModifyMeshDelete(Mesh&)
{
    if (m_Owner != nullptr)
        m_Owner->SyncJobs();
    m_CachedMesh = nullptr;
}

void ShapeModule::RefreshTexturePixels()
{
    Texture2D* texture = m_Texture.Get();
    if (texture == m_CachedTexture)
        return;
    m_CachedTexture = texture;
    if (texture == nullptr)
    {
        m_TexturePixels.clear_dealloc();
        return;
    }
    if (!texture->IsReadable())
        ErrorStringObject("Ensure Read/Write is enabled on the Particle System's Texture.", texture);
    const int64_t count = int64_t(std::max(texture->GetDataWidth(), 0)) * int64_t(std::max(texture->GetDataHeight(), 0));
    m_TexturePixels.resize_uninitialized(size_t(count), true);
    if (count == 0 || !texture->GetPixels32(0, m_TexturePixels.data(), m_TexturePixels.size()))
        m_TexturePixels.clear_dealloc();
}

void ShapeModule::ResetSeed(uint32_t randomSeed)
{
    m_Random.SetSeed(randomSeed);
    m_RadiusProgress = m_RadiusProgressPrevious = 0.0f;
    m_ArcProgress = m_ArcProgressPrevious = 0.0f;
    m_MeshSpawnProgress = m_MeshSpawnProgressPrevious = 0.0f;
    m_MeshSpawnCount = 0;
}

template<class TransferFunction>
void ShapeModule::Transfer(TransferFunction& transfer)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    TransferEnabled(transfer);
    DeclareVersion(transfer, 6);
    transfer.Transfer(type, "type");
    type = ClampInt(type, 0, 20);
    transfer.Transfer(angle, "angle");
    angle = ClampFloat(angle, 0.0f, 90.0f);
    transfer.Transfer(length, "length");
    length = AtLeast(length, 0.0f);
    transfer.Transfer(boxThickness, "boxThickness");
    for (int i = 0; i < 3; ++i)
        boxThickness[i] = ClampFloat(boxThickness[i], 0.0f, 1.0f);
    transfer.Transfer(radiusThickness, "radiusThickness");
    radiusThickness = ClampFloat(radiusThickness, 0.0f, 1.0f);
    transfer.Transfer(donutRadius, "donutRadius");
    donutRadius = AtLeast(donutRadius, 0.0001f);
    transfer.Transfer(m_Position, "m_Position");
    transfer.Transfer(m_Rotation, "m_Rotation");
    transfer.Transfer(m_Scale, "m_Scale");
    transfer.Transfer(placementMode, "placementMode");
    placementMode = ClampInt(placementMode, 0, 2);
    transfer.Transfer(m_MeshMaterialIndex, "m_MeshMaterialIndex");
    m_MeshMaterialIndex = std::max(m_MeshMaterialIndex, 0);
    transfer.Transfer(m_MeshNormalOffset, "m_MeshNormalOffset");
    MultiModeField meshSpawn{&m_MeshSpawn, -kInf, kInf};
    transfer.Transfer(meshSpawn, "m_MeshSpawn");
    transfer.Transfer(m_Mesh, "m_Mesh");
    transfer.Transfer(m_MeshRenderer, "m_MeshRenderer");
    transfer.Transfer(m_SkinnedMeshRenderer, "m_SkinnedMeshRenderer");
    transfer.Transfer(m_Sprite, "m_Sprite");
    transfer.Transfer(m_SpriteRenderer, "m_SpriteRenderer");
    transfer.Transfer(m_UseMeshMaterialIndex, "m_UseMeshMaterialIndex");
    transfer.Transfer(m_UseMeshColors, "m_UseMeshColors");
    transfer.Transfer(alignToDirection, "alignToDirection");
    transfer.Align();
    transfer.Transfer(m_Texture, "m_Texture");
    transfer.Transfer(m_TextureClipChannel, "m_TextureClipChannel");
    m_TextureClipChannel = ClampInt(m_TextureClipChannel, 0, 3);
    transfer.Transfer(m_TextureClipThreshold, "m_TextureClipThreshold");
    m_TextureClipThreshold = ClampFloat(m_TextureClipThreshold, 0.0f, 1.0f);
    transfer.Transfer(m_TextureUVChannel, "m_TextureUVChannel");
    m_TextureUVChannel = ClampInt(m_TextureUVChannel, 0, 7);
    transfer.Transfer(m_TextureColorAffectsParticles, "m_TextureColorAffectsParticles");
    transfer.Transfer(m_TextureAlphaAffectsParticles, "m_TextureAlphaAffectsParticles");
    transfer.Transfer(m_TextureBilinearFiltering, "m_TextureBilinearFiltering");
    transfer.Align();
    transfer.Transfer(randomDirectionAmount, "randomDirectionAmount");
    randomDirectionAmount = ClampFloat(randomDirectionAmount, 0.0f, 1.0f);
    transfer.Transfer(sphericalDirectionAmount, "sphericalDirectionAmount");
    sphericalDirectionAmount = ClampFloat(sphericalDirectionAmount, 0.0f, 1.0f);
    transfer.Transfer(randomPositionAmount, "randomPositionAmount");
    randomPositionAmount = AtLeast(randomPositionAmount, 0.0f);
    const bool v3 = StoredVersionAtMost(transfer, 3);
    if (v3)
    {
        // Plain floats then; the walks start in their defaults.
        float r = 1.0f, a = 360.0f;
        transfer.Transfer(r, "radius");
        transfer.Transfer(a, "arc");
        radius.Reset(AtLeast(r, 0.0001f));
        arc.Reset(ClampFloat(a, 0.0f, 360.0f));
    }
    else
    {
        MultiModeField radiusField{&radius, 0.0001f, kInf};
        transfer.Transfer(radiusField, "radius");
        MultiModeField arcField{&arc, 0.0f, 360.0f};
        transfer.Transfer(arcField, "arc");
    }
    if constexpr (kIsSafeRead<TransferFunction>)
    {
        const bool v4 = transfer.StoredVersionAtMost(4);
        if (v4 && type <= 16)
        {
            if (type == 6 || type == 13 || type == 14)
            {
                float meshScale = 1.0f;
                transfer.Transfer(meshScale, "m_MeshScale");
                m_Scale = Vector3f(meshScale, meshScale, meshScale);
            }
            else if (type == 5 || type == 15 || type == 16)
            {
                float bx = 1.0f, by = 1.0f, bz = 1.0f;
                transfer.Transfer(bx, "boxX");
                transfer.Transfer(by, "boxY");
                transfer.Transfer(bz, "boxZ");
                m_Scale = Vector3f(bx, by, bz);
            }
        }
        if (v4 && (type == 1 || type == 3 || type == 7 || type == 9 || type == 11))
        {
            // The old surface-only codes: the shape below them, from its surface.
            type -= 1;
            radiusThickness = 0.0f;
        }
        if (transfer.StoredVersionAtMost(5) && (type == 0 || type == 2))
            arc.Reset(360.0f);
        if (transfer.StoredVersionAtMost(2))
        {
            bool randomDirection = false;
            transfer.Transfer(randomDirection, "randomDirection");
            randomDirectionAmount = randomDirection ? 1.0f : 0.0f;
        }
    }
}
INSTANTIATE_PARTICLE_TRANSFER(ShapeModule)

void ShapeModule::BuildShapeMatrix(const Vector3f& D, Vector3f c[3], Vector3f& t) const
{
    Vector3f r[3];
    RotationColumns(ShapeRotation(m_Rotation), r);
    c[0] = Mul(D, Scale(r[0], m_Scale.x));
    c[1] = Mul(D, Scale(r[1], m_Scale.y));
    c[2] = Mul(D, Scale(r[2], m_Scale.z));
    t = Mul(D, m_Position);
}

void ShapeModule::UpdateProgress(const ParticleSystemReadOnlyState& settings, const ParticleSystemState& state, float dt)
{
    const float t = state.timeInCycle / settings.lengthInSec;
    m_RadiusProgressPrevious = m_RadiusProgress;
    m_RadiusProgress += dt * radius.speed.Evaluate(t, 1.0f);
    m_ArcProgressPrevious = m_ArcProgress;
    m_ArcProgress += dt * arc.speed.Evaluate(t, 1.0f);
    m_MeshSpawnProgressPrevious = m_MeshSpawnProgress;
    m_MeshSpawnProgress += dt * m_MeshSpawn.speed.Evaluate(t, 1.0f);
}

void ShapeModule::Emit(const ParticleSystemState& state, ParticleSystemParticles& ps, const ShapeEmitTimes& times,
    const Matrix4x4f& caller, size_t start, bool axisRequest)
{
    const size_t count = ps.GetParticleCount();
    if (start >= count)
        return;
    const ShapeType shape = ShapeType(type);
    const bool primitive = shape == ShapeType::Sphere || shape == ShapeType::Hemisphere || shape == ShapeType::Cone ||
        shape == ShapeType::ConeVolume || shape == ShapeType::Circle || shape == ShapeType::Donut ||
        shape == ShapeType::Line;
    const bool boxes = shape == ShapeType::Box || shape == ShapeType::BoxFaces || shape == ShapeType::BoxEdges;
    const bool meshSource = IsMeshSource();
    // A mesh or sprite source without its geometry emits nothing: the particles keep
    // the initial module's start values.
    if (meshSource ? m_PreparedMeshData == nullptr || m_Primitives.empty() : !primitive && !boxes && shape != ShapeType::Rectangle)
        return;

    Vector3f c[3], t;
    BuildShapeMatrix(state.hierarchyScale, c, t);
    const float R = radius.value;
    const float A = arc.value * kDegreesToRadians;
    const float T = radiusThickness;
    const float ang = angle * kDegreesToRadians;
    const float sinAng = SinRad(ang), cosAng = CosRad(ang);
    const size_t n = count - start;
    const bool lineShape = shape == ShapeType::Line;
    const MultiModePlacer placer = lineShape
        ? MultiModePlacer(radius, R, 1.0f, m_RadiusProgress, m_RadiusProgressPrevious, false, n, times)
        : MultiModePlacer(arc, A, kTwoPi, m_ArcProgress, m_ArcProgressPrevious, arc.value == 360.0f, n, times);
    const float sphereK = std::exp2(3.0f * std::log2(1.0f - T));
    const float coneQ = std::max(1.0f - T, 0.001f);
    const float circleK = (1.0f - T) * (1.0f - T);
    const float donutG = std::max(1.0f - T, 0.001f);
    const Vector3f boxB(1.0f - boxThickness.x, 1.0f - boxThickness.y, 1.0f - boxThickness.z);
    const float rdA = randomDirectionAmount;
    ShapeTextureSampler sampler;
    const bool textured = ShapeTextureSampler::Setup(sampler, *this) && sampler.HasPixels();

    for (size_t first = start; first < count; first += 4)
    {
        ShapeBatch b;
        ColorRGBA32 meshColors[4];
        float theta[4] = {0, 0, 0, 0};
        if (primitive)
        {
            float r[4] = {0, 0, 0, 0};
            if (placer.TakesDraw())
                NextLaneFractions(m_Random).Store(r);
            for (int i = 0; i < 4; ++i)
                theta[i] = placer.At(first + size_t(i) - start, r[i]);
        }
        switch (shape)
        {
        case ShapeType::Sphere:
        case ShapeType::Hemisphere:
        {
            float r1[4], r2[4];
            NextLaneFractions(m_Random).Store(r1);
            NextLaneFractions(m_Random).Store(r2);
            for (int i = 0; i < 4; ++i)
            {
                const float h = shape == ShapeType::Hemisphere ? 0.5f * r1[i] + 0.5f : r1[i];
                const float z = 2.0f * h - 1.0f;
                const float w = SafeSqrt(1.0f - z * z);
                b.direction[i] = Vector3f(w * CosRad(theta[i]), w * SinRad(theta[i]), z);
                const float g = FastCbrt(sphereK * r2[i] + (1.0f - r2[i]));
                b.position[i] = Scale(b.direction[i], R * g);
                b.u[i] = theta[i] * kTurnsPerRadian;
                b.v[i] = h;
            }
            break;
        }
        case ShapeType::Cone:
        case ShapeType::ConeVolume:
        {
            float r1[4], r2[4] = {0, 0, 0, 0}, r3[4] = {0, 0, 0, 0};
            NextLaneFractions(m_Random).Store(r1);
            const bool volume = shape == ShapeType::ConeVolume;
            if (volume || rdA > 0.0f)
                NextLaneFractions(m_Random).Store(r2);
            if (!volume && rdA > 0.0f)
                NextLaneFractions(m_Random).Store(r3);
            for (int i = 0; i < 4; ++i)
            {
                const float q = coneQ * r1[i] + (1.0f - r1[i]);
                const float rho = SafeSqrt(q);
                const float bx = rho * CosRad(theta[i]), by = rho * SinRad(theta[i]);
                float dx = bx, dy = by;
                if (!volume && rdA > 0.0f)
                {
                    const float phi = r2[i];
                    const float rho2 = SafeSqrt(0.001f * r3[i] + (1.0f - r3[i]));
                    dx = bx + (rho2 * Cos2Pi(phi) - bx) * rdA;
                    dy = by + (rho2 * Sin2Pi(phi) - by) * rdA;
                }
                b.direction[i] = Vector3f(sinAng * dx, sinAng * dy, cosAng);
                b.position[i] = Vector3f(R * bx, R * by, 0.0f);
                b.u[i] = 0.5f + 0.5f * q * CosRad(theta[i]);
                b.v[i] = 0.5f + 0.5f * q * SinRad(theta[i]);
                if (volume)
                {
                    const Vector3f unit = Normalized(b.direction[i], Vector3f(0, 0, 0));
                    b.position[i] = Add(b.position[i], Scale(unit, length * r2[i]));
                }
            }
            break;
        }
        case ShapeType::Circle:
        {
            float r1[4];
            NextLaneFractions(m_Random).Store(r1);
            for (int i = 0; i < 4; ++i)
            {
                const float rho = SafeSqrt(circleK + (1.0f - circleK) * r1[i]);
                b.position[i] = Vector3f(R * rho * CosRad(theta[i]), R * rho * SinRad(theta[i]), 0.0f);
                b.direction[i] = Vector3f(CosRad(theta[i]), SinRad(theta[i]), 0.0f);
                b.u[i] = 0.5f + 0.5f * rho * CosRad(theta[i]);
                b.v[i] = 0.5f + 0.5f * rho * SinRad(theta[i]);
            }
            break;
        }
        case ShapeType::Line:
            for (int i = 0; i < 4; ++i)
            {
                b.position[i] = Vector3f(2.0f * theta[i] - R, 0.0f, 0.0f);
                b.direction[i] = Vector3f(0.0f, 1.0f, 0.0f);
                b.u[i] = theta[i] / R;
            }
            break;
        case ShapeType::Donut:
        {
            float r1[4], r2[4];
            NextLaneFractions(m_Random).Store(r1);
            NextLaneFractions(m_Random).Store(r2);
            for (int i = 0; i < 4; ++i)
            {
                const float cp = Cos2Pi(r1[i]), sp = Sin2Pi(r1[i]);
                const float s = donutG + (1.0f - donutG) * r2[i];
                const float e = s * donutRadius;
                const float ct = CosRad(theta[i]), st = SinRad(theta[i]);
                b.direction[i] = Vector3f(ct * cp, st * cp, sp);
                b.position[i] = Vector3f((R + e * cp) * ct, (R + e * cp) * st, e * sp);
                b.u[i] = 0.5f + 0.5f * s * cp;
                b.v[i] = 0.5f + 0.5f * s * sp;
            }
            break;
        }
        case ShapeType::Rectangle:
        {
            float r1[4], r2[4];
            NextLaneFractions(m_Random).Store(r1);
            NextLaneFractions(m_Random).Store(r2);
            for (int i = 0; i < 4; ++i)
            {
                b.position[i] = Vector3f(r1[i] - 0.5f, r2[i] - 0.5f, 0.0f);
                b.direction[i] = Vector3f(0, 0, 1);
                b.u[i] = r1[i];
                b.v[i] = r2[i];
            }
            break;
        }
        case ShapeType::Box:
        {
            float r1[4], r2[4], r3[4];
            NextLaneFractions(m_Random).Store(r1);
            NextLaneFractions(m_Random).Store(r2);
            NextLaneFractions(m_Random).Store(r3);
            for (int i = 0; i < 4; ++i)
            {
                b.position[i] = Vector3f(r1[i] - 0.5f, r2[i] - 0.5f, r3[i] - 0.5f);
                b.direction[i] = Vector3f(0, 0, 1);
                b.u[i] = r1[i];
                b.v[i] = r2[i];
            }
            break;
        }
        case ShapeType::Mesh:
        case ShapeType::MeshRenderer:
        case ShapeType::SkinnedMeshRenderer:
        case ShapeType::Sprite:
        case ShapeType::SpriteRenderer:
            FillMeshBatch(b, meshColors, first, start, times, textured ? &sampler : nullptr);
            break;
        default: // box faces and edges
        {
            float r[3][4], r5[3][4];
            uint32_t axis[4];
            for (int a = 0; a < 3; ++a)
                NextLaneFractions(m_Random).Store(r[a]);
            NextLanes(m_Random).Store(axis);
            for (int a = 0; a < 3; ++a)
                NextLaneFractions(m_Random).Store(r5[a]);
            for (int i = 0; i < 4; ++i)
            {
                float cc[3] = {r[0][i], r[1][i], r[2][i]};
                const uint32_t k = axis[i] % 3u;
                for (uint32_t a = 0; a < 3; ++a)
                {
                    const bool snap = shape == ShapeType::BoxFaces ? a == k : a != k;
                    if (snap)
                        cc[a] = cc[a] >= 0.5f ? 1.0f : 0.0f;
                }
                for (int a = 0; a < 3; ++a)
                    cc[a] = cc[a] * (boxB[a] * r5[a][i] + (1.0f - r5[a][i]));
                b.position[i] = Vector3f(cc[0] - 0.5f, cc[1] - 0.5f, cc[2] - 0.5f);
                b.direction[i] = Vector3f(0, 0, 1);
                b.u[i] = cc[0];
                b.v[i] = cc[1];
            }
            break;
        }
        }
        // The common last step: direction and position blends, the shape and caller matrices.
        const float rd = shape == ShapeType::Cone ? 0.0f : rdA;
        float da[4] = {0, 0, 0, 0}, db[4] = {0, 0, 0, 0}, pa[4] = {0, 0, 0, 0}, pb[4] = {0, 0, 0, 0};
        if (rd > 0.0f)
        {
            NextLaneFractions(m_Random).Store(da);
            NextLaneFractions(m_Random).Store(db);
        }
        if (randomPositionAmount > 0.0f)
        {
            NextLaneFractions(m_Random).Store(pa);
            NextLaneFractions(m_Random).Store(pb);
        }
        for (int i = 0; i < 4; ++i)
        {
            const size_t p = first + size_t(i);
            Vector3f dir = Normalized(b.direction[i], Vector3f(0, 0, 1));
            Vector3f pos = b.position[i];
            if (rd > 0.0f)
            {
                const float z = 2.0f * db[i] - 1.0f;
                const float rho = SafeSqrt(1.0f - z * z);
                const Vector3f u(rho * Cos2Pi(da[i]), rho * Sin2Pi(da[i]), z);
                dir = Add(dir, Scale(Sub(u, dir), rd));
            }
            if (sphericalDirectionAmount > 0.0f)
            {
                const Vector3f nrm = Normalized(pos, Vector3f(0, 0, 1));
                dir = Add(dir, Scale(Sub(nrm, dir), sphericalDirectionAmount));
            }
            if (randomPositionAmount > 0.0f)
            {
                const float z = 2.0f * pb[i] - 1.0f;
                const float rho = SafeSqrt(1.0f - z * z);
                pos = Add(pos, Scale(Vector3f(rho * Cos2Pi(pa[i]), rho * Sin2Pi(pa[i]), z), randomPositionAmount));
            }
            const Vector3f pos1 = Add(Add(Add(Scale(c[0], pos.x), Scale(c[1], pos.y)), Scale(c[2], pos.z)), t);
            const Vector3f pos2 = caller.MultiplyVector3(pos1);
            const Vector3f dir1 = Normalized(Add(Add(Scale(c[0], dir.x), Scale(c[1], dir.y)), Scale(c[2], dir.z)), Vector3f(0, 0, 1));
            const Vector3f dir2 = caller.MultiplyVector3(dir1);
            ps.position[0][p] += pos2.x;
            ps.position[1][p] += pos2.y;
            ps.position[2][p] += pos2.z;
            ps.velocity[0][p] = dir2.x;
            ps.velocity[1][p] = dir2.y;
            ps.velocity[2][p] = dir2.z;
            if (alignToDirection && ps.Has(kParticleChannel3DRotation))
            {
                const float h = dir.x * dir.x + dir.z * dir.z;
                float pitch, yaw;
                if (h > 1e-30f)
                {
                    pitch = FastAtan2(-dir.y, std::sqrt(h));
                    yaw = FastAtan2(dir.x, -dir.z);
                }
                else
                    pitch = yaw = (dir.y > 0.0f ? -1.0f : (dir.y < 0.0f ? 1.0f : 0.0f)) * kHalfPi;
                ps.rotation[0][p] += pitch;
                ps.rotation[1][p] += yaw;
            }
            if (axisRequest && ps.Has(kParticleChannelAxisOfRotation))
            {
                Vector3f a(-dir.y, dir.x, 0.0f);
                if (a.x * a.x + a.y * a.y <= 0.01f)
                    a = Vector3f(-pos2.y, pos2.x, 0.0f);
                const float l = a.x * a.x + a.y * a.y;
                a = l > 0.01f ? Scale(a, 1.0f / std::sqrt(l)) : Vector3f(0, 1, 0);
                ps.axisOfRotation[0][p] = a.x;
                ps.axisOfRotation[1][p] = a.y;
                ps.axisOfRotation[2][p] = a.z;
            }
        }
        if (meshSource)
        {
            // The mesh's colour tints the particle; one left transparent dies at the next update.
            for (size_t p = first; p < std::min(first + 4, count); ++p)
            {
                ColorRGBA32 c(ps.color[p]);
                for (int k = 0; k < 4; ++k)
                    c[k] = MultiplyColorByte(c[k], meshColors[p - first][k]);
                ps.color[p] = c.GetUInt32();
                if (c.a == 0)
                    ps.agePercent[p] = kParticleDeadAge;
            }
        }
        else if (textured)
            sampler.SampleAndApply(ps, first, b.u, b.v);
    }
    if (meshSource)
        m_MeshSpawnCount += uint32_t(n);
}

namespace
{
// A vertex's attributes as emission reads them.
struct MeshVertexReader
{
    StridedChannel position, normal, color, uv;
    bool floatColors = false;
    uint32_t vertexCount = 0;

    explicit MeshVertexReader(const VertexData& data, int uvChannel, bool useColors)
    {
        vertexCount = data.GetVertexCount();
        auto channel = [&](int c, uint32_t dimension, bool floats) {
            const ChannelInfo& info = data.GetChannel(c);
            const bool usable = ChannelPresent(info) && ChannelDimension(info) >= dimension &&
                (!floats || info.format == kVertexFormatFloat32);
            return usable ? data.GetChannelData(c) : StridedChannel{};
        };
        position = channel(kVertexChannelPosition, 3, true);
        normal = channel(kVertexChannelNormal, 3, true);
        uv = channel(kVertexChannelTexCoord0 + std::clamp(uvChannel, 0, 7), 2, true);
        if (useColors)
        {
            const ChannelInfo& info = data.GetChannel(kVertexChannelColor);
            floatColors = info.format == kVertexFormatFloat32;
            // Four floats, or one 32-bit colour.
            if (ChannelPresent(info) && (floatColors ? ChannelDimension(info) >= 4 : ChannelSize(info) >= 4))
                color = data.GetChannelData(kVertexChannelColor);
        }
    }
    bool HasColors() const { return color.data != nullptr; }
    Vector3f Read3(const StridedChannel& c, uint32_t v, const Vector3f& missing) const
    {
        if (c.data == nullptr || v >= vertexCount)
            return missing;
        float f[3];
        std::memcpy(f, c.data + size_t(v) * c.stride, sizeof(f));
        return Vector3f(f[0], f[1], f[2]);
    }
    Vector2f UV(uint32_t v) const
    {
        if (uv.data == nullptr || v >= vertexCount)
            return Vector2f(0, 0);
        float f[2];
        std::memcpy(f, uv.data + size_t(v) * uv.stride, sizeof(f));
        return Vector2f(f[0], f[1]);
    }
    ColorRGBA32 Color(uint32_t v) const
    {
        if (color.data == nullptr || v >= vertexCount)
            return ColorRGBA32(255, 255, 255, 255);
        const uint8_t* at = color.data + size_t(v) * color.stride;
        if (!floatColors)
        {
            ColorRGBA32 c;
            std::memcpy(&c, at, 4);
            return c;
        }
        float f[4];
        std::memcpy(f, at, sizeof(f));
        auto byte = [](float x) { return uint8_t(std::clamp(x, 0.0f, 1.0f) * 255.0f + 0.5f); };
        return ColorRGBA32(byte(f[0]), byte(f[1]), byte(f[2]), byte(f[3]));
    }
};

// The place of weight t (0..1) among the primitives, and the fraction into it.
void WeightedSearch(const dynamic_array<ShapePrimitive>& places, const dynamic_array<ShapePrimitiveLookupEntry>& lookup,
    float total, float t, size_t& index, float& fraction)
{
    const float target = t * total;
    float c = 0.0f;
    size_t j = 0;
    if (!lookup.empty())
    {
        const size_t L = lookup.size();
        const size_t e = std::min(size_t(std::max(std::nearbyint(t * float(L)), 0.0f)), L - 1);
        c = lookup[e].cumulativeWeight;
        j = std::min<size_t>(lookup[e].primitiveIndex, places.size());
    }
    auto part = [](float x, float w) { return w > 0.0f ? x / w : 0.0f; };
    if (c <= target)
    {
        for (; j < places.size(); ++j)
        {
            c += places[j].weight;
            if (target <= c)
            {
                index = j;
                fraction = part(target - (c - places[j].weight), places[j].weight);
                return;
            }
        }
    }
    else
    {
        for (; j > 0; --j)
        {
            c -= places[j - 1].weight;
            if (c < target)
            {
                index = j - 1;
                fraction = part(target - c, places[j - 1].weight);
                return;
            }
        }
    }
    index = 0;
    fraction = 0.0f;
}

// c x the byte of weight w, added to sum with saturation per channel.
void AddWeightedColor(ColorRGBA32& sum, const ColorRGBA32& c, float w)
{
    const uint32_t k = uint32_t(std::clamp(w, 0.0f, 1.0f) * 255.0f);
    for (int i = 0; i < 4; ++i)
        sum[i] = uint8_t(std::min<uint32_t>(uint32_t(sum[i]) + MultiplyColorByte(c[i], k), 255u));
}

// The pose's skin matrix of vertex v (its influences' weighted sum); false without one.
bool SkinMatrixOf(const SkinningPose& pose, uint32_t v, Matrix4x4f& out)
{
    if (pose.boneCount <= 0 || pose.boneWeights == nullptr || pose.bonesPerVertex == 0 || v >= uint32_t(pose.vertexCount))
        return false;
    const int32_t last = pose.boneCount - 1;
    auto bone = [&](int32_t b) -> const Matrix4x4f& { return pose.skinMatrices[std::clamp(b, 0, last)]; };
    float sum[16] = {};
    auto add = [&](int32_t b, float w) {
        const Matrix4x4f& m = bone(b);
        for (int k = 0; k < 16; ++k)
            sum[k] += m.m_Data[k] * w;
    };
    switch (pose.bonesPerVertex)
    {
    case 1:
        out = bone(static_cast<const int32_t*>(pose.boneWeights)[v]);
        return true;
    case 2:
    {
        const BoneWeights2& w = static_cast<const BoneWeights2*>(pose.boneWeights)[v];
        add(w.boneIndex[0], w.weight[0]);
        add(w.boneIndex[1], w.weight[1]);
        break;
    }
    case 4:
    {
        const BoneWeights4& w = static_cast<const BoneWeights4*>(pose.boneWeights)[v];
        for (int k = 0; k < 4; ++k)
            add(w.boneIndex[k], w.weight[k]);
        break;
    }
    default:
    {
        // Per vertex: offsets into one array, then (weight << 16 | bone) entries.
        const SharedMeshData* data = pose.sharedMeshData;
        if (data == nullptr || !data->AreVariableBoneWeightsConsistent())
            return false;
        const uint32_t* words = static_cast<const uint32_t*>(pose.boneWeights);
        for (uint32_t e = words[v]; e < words[v + 1]; ++e)
            add(int32_t(words[e] & 0xFFFFu), float(words[e] >> 16) / 65535.0f);
        break;
    }
    }
    std::memcpy(out.m_Data, sum, sizeof(sum));
    return true;
}

float RepeatCoordinate(float c)
{
    c *= 0.9999f;
    return c - std::floor(c);
}
} // namespace

void ShapeModule::FillMeshBatch(ShapeBatch& b, ColorRGBA32 colors[4], size_t first, size_t start, const ShapeEmitTimes& times,
    const ShapeTextureSampler* sampler)
{
    const MeshVertexReader reader(m_PreparedMeshData->m_VertexData, m_TextureUVChannel, m_UseMeshColors && m_CachedMesh != nullptr);
    const bool constantColor = !reader.HasColors();
    const size_t places = m_Primitives.size();
    const uint32_t N = reader.vertexCount;
    const int corners = std::max(m_CornersPerPrimitive, 1);
    const bool sequential = placementMode == 0 && m_MeshSpawn.mode != kShapeModeRandom;
    uint32_t vertex[4][3] = {};
    float weight[4][3] = {};
    int used = 3;
    uint32_t slot[4] = {0, 0, 0, 0};
    if (placementMode == 2)
    {
        float t[4], a[4], c[4];
        NextLaneFractions(m_Random).Store(t);
        NextLaneFractions(m_Random).Store(a);
        NextLaneFractions(m_Random).Store(c);
        for (int i = 0; i < 4; ++i)
        {
            size_t j;
            float f;
            WeightedSearch(m_Primitives, m_PrimitiveLookup, m_TotalWeight, t[i], j, f);
            if (a[i] + c[i] > 1.0f)
            {
                a[i] = 1.0f - a[i];
                c[i] = 1.0f - c[i];
            }
            const ShapePrimitive& p = m_Primitives[j];
            vertex[i][0] = p.index0;
            vertex[i][1] = p.index1;
            vertex[i][2] = p.index2;
            weight[i][0] = a[i];
            weight[i][1] = c[i];
            weight[i][2] = 1.0f - a[i] - c[i];
            slot[i] = p.colorSlot;
        }
    }
    else if (placementMode == 1)
    {
        float t[4] = {0, 0, 0, 0};
        const float spread = m_MeshSpawn.spread;
        if (m_MeshSpawn.mode == kShapeModeRandom)
        {
            NextLaneFractions(m_Random).Store(t);
            if (spread > 0.0f)
                for (float& x : t)
                    x = spread * std::floor(x / spread);
        }
        else
            for (int i = 0; i < 4; ++i)
            {
                const float r = std::clamp(times.k * (times.o + float(first + size_t(i) - start)), 0.0f, 1.0f);
                float S = m_MeshSpawnProgress + r * (m_MeshSpawnProgressPrevious - m_MeshSpawnProgress);
                if (spread > 0.0f)
                    S = spread * std::floor(S / spread);
                if (m_MeshSpawn.mode == kShapeModeLoop)
                {
                    t[i] = S - std::trunc(S);
                    if (t[i] < 0.0f)
                        t[i] += 1.0f;
                }
                else
                {
                    const float U = std::fabs(S - 2.0f * std::trunc(S / 2.0f));
                    const float w = U < 1.0f ? U : 2.0f - U - 0.000001f;
                    t[i] = w - std::floor(w);
                }
            }
        for (int i = 0; i < 4; ++i)
        {
            size_t j;
            float f;
            WeightedSearch(m_Primitives, m_PrimitiveLookup, m_TotalWeight, t[i], j, f);
            const ShapePrimitive& p = m_Primitives[j];
            vertex[i][0] = p.index0;
            vertex[i][1] = p.index1;
            vertex[i][2] = p.index2;
            slot[i] = p.colorSlot;
            if (corners == 3)
            {
                // Round the perimeter, a third of the range a side.
                const float o = 3.0f * f;
                auto unit = [](float x) { return std::clamp(x, 0.0f, 1.0f); };
                weight[i][0] = unit(o - 2.0f) + unit(1.0f - o);
                weight[i][1] = unit(o) - unit(o - 1.0f);
                weight[i][2] = unit(o - 1.0f) - unit(o - 2.0f);
            }
            else
            {
                weight[i][0] = 1.0f - f;
                weight[i][1] = f;
            }
        }
    }
    else
    {
        used = 1;
        const uint4 first4 = NextLanes(m_Random);
        uint32_t drawn[4];
        first4.Store(drawn);
        uint32_t second[4] = {0, 0, 0, 0};
        if (!sequential)
            NextLanes(m_Random).Store(second);
        for (int i = 0; i < 4; ++i)
        {
            weight[i][0] = 1.0f;
            if (!sequential)
            {
                const ShapePrimitive& p = m_Primitives[drawn[i] % places];
                const uint32_t k = second[i] % uint32_t(corners);
                vertex[i][0] = k == 0 ? p.index0 : k == 1 ? p.index1 : p.index2;
                slot[i] = p.colorSlot;
            }
            else if (N > 0)
            {
                const uint64_t c = uint64_t(m_MeshSpawnCount) + uint64_t(first - start) + uint64_t(i);
                if (m_MeshSpawn.mode == kShapeModeLoop)
                    vertex[i][0] = uint32_t(c % N);
                else
                {
                    const uint64_t m = c % (2 * uint64_t(N));
                    vertex[i][0] = uint32_t(m < N ? m : 2 * uint64_t(N) - 1 - m);
                }
            }
        }
    }
    if (placementMode != 0)
        used = 3;
    // The corners' positions and normals, through a skinned source's blend shapes and bones.
    Vector3f cornerPosition[4][3], cornerNormal[4][3];
    for (int k = 0; k < used; ++k)
    {
        float positions[12], normals[12];
        uint32_t indices[4];
        for (int i = 0; i < 4; ++i)
        {
            indices[i] = vertex[i][k];
            const Vector3f p = reader.Read3(reader.position, indices[i], Vector3f(0, 0, 0));
            const Vector3f n = reader.Read3(reader.normal, indices[i], Vector3f(0, 0, 1));
            for (int a = 0; a < 3; ++a)
            {
                positions[4 * a + i] = p[a];
                normals[4 * a + i] = n[a];
            }
        }
        if (m_SkinningData != nullptr && m_SkinningData->activeBlendShapeCount > 0)
        {
            BlendShapeSampleContext context;
            context.shapes = m_SkinningData->blendShapes;
            context.channelWeights = m_SkinningData->blendShapeWeights;
            context.channelWeightCount = m_SkinningData->activeBlendShapeCount;
            context.wantNormals = true;
            SampleBlendShapes(context, indices, positions, normals);
        }
        for (int i = 0; i < 4; ++i)
        {
            Vector3f p(positions[i], positions[4 + i], positions[8 + i]), n(normals[i], normals[4 + i], normals[8 + i]);
            Matrix4x4f skin;
            if (m_SkinningData != nullptr && SkinMatrixOf(*m_SkinningData, indices[i], skin))
            {
                p = skin.MultiplyPoint3(p);
                n = skin.MultiplyVector3(n);
            }
            cornerPosition[i][k] = p;
            cornerNormal[i][k] = n;
        }
    }
    for (int i = 0; i < 4; ++i)
    {
        Vector3f position(0, 0, 0), normal(0, 0, 0);
        float u = 0.0f, v = 0.0f;
        ColorRGBA32 color(0, 0, 0, 0);
        for (int k = 0; k < used; ++k)
        {
            const uint32_t at = vertex[i][k];
            const float w = weight[i][k];
            position = Add(position, Scale(cornerPosition[i][k], w));
            normal = Add(normal, Scale(cornerNormal[i][k], w));
            if (sampler != nullptr)
            {
                const Vector2f uv = reader.UV(at);
                u += uv.x * w;
                v += uv.y * w;
            }
            if (!constantColor)
            {
                if (placementMode == 0)
                    color = reader.Color(at);
                else
                    AddWeightedColor(color, reader.Color(at), w);
            }
        }
        if (constantColor)
            color = sequential || slot[i] >= m_SubMeshColors.size() ? ColorRGBA32(255, 255, 255, 255) : m_SubMeshColors[slot[i]];
        if (sampler != nullptr)
        {
            const float us[4] = {RepeatCoordinate(u), 0, 0, 0}, vs[4] = {RepeatCoordinate(v), 0, 0, 0};
            ColorRGBA32 texel[4];
            sampler->Sample(us, vs, texel);
            for (int k = 0; k < 4; ++k)
                color[k] = MultiplyColorByte(color[k], texel[0][k]);
        }
        b.position[i] = Add(position, Scale(normal, m_MeshNormalOffset));
        b.direction[i] = normal;
        colors[i] = color;
    }
}

void ShapeModule::CalculateBounds(Vector3f& bmin, Vector3f& bmax, const Vector3f& shapeScale, Vector2f& travel) const
{
    const float r = radius.value, len = length, ang = angle * kDegreesToRadians, dR = donutRadius;
    const ShapeType shape = ShapeType(type);
    Vector3f lo(-0.5f, -0.5f, -0.5f), hi(0.5f, 0.5f, 0.5f);
    switch (shape)
    {
    case ShapeType::Sphere: lo = Vector3f(-r, -r, -r); hi = Vector3f(r, r, r); break;
    case ShapeType::Hemisphere: lo = Vector3f(-r, -r, 0); hi = Vector3f(r, r, r); break;
    case ShapeType::Cone: lo = Vector3f(-r, -r, 0); hi = Vector3f(r, r, 0); break;
    case ShapeType::ConeVolume:
    {
        // Particles from near the axis travel almost straight up, to a height of
        // len; the slanted rim alone would reach only len * cos(ang).
        const float e = r + len * std::sin(ang);
        lo = Vector3f(-e, -e, 0);
        hi = Vector3f(e, e, len);
        break;
    }
    case ShapeType::Circle: lo = Vector3f(-r, -r, -0.1f); hi = Vector3f(r, r, 0.1f); break;
    case ShapeType::Line: lo = Vector3f(-r, -0.1f, -0.1f); hi = Vector3f(r, 0.1f, 0.1f); break;
    case ShapeType::Donut: lo = Vector3f(-(r + dR), -(r + dR), -dR); hi = Vector3f(r + dR, r + dR, dR); break;
    case ShapeType::Rectangle: lo = Vector3f(-0.5f, -0.5f, 0); hi = Vector3f(0.5f, 0.5f, 0); break;
    case ShapeType::Box:
    case ShapeType::BoxFaces:
    case ShapeType::BoxEdges: break;
    case ShapeType::Mesh:
    case ShapeType::MeshRenderer:
    case ShapeType::SkinnedMeshRenderer:
        lo = m_CachedBounds.GetMin();
        hi = m_CachedBounds.GetMax();
        break;
    default: lo = hi = Vector3f(0, 0, 0); break; // sprites, and sources not prepared
    }
    Quaternionf q = ShapeRotation(m_Rotation);
    const float qq = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    q = qq > 1e-30f ? Quaternionf(q.x / std::sqrt(qq), q.y / std::sqrt(qq), q.z / std::sqrt(qq), q.w / std::sqrt(qq))
                    : Quaternionf(0, 0, 0, 1);
    Matrix4x4f trs;
    trs.SetTRS(m_Position, q, m_Scale);
    auto transformBox = [](const Matrix4x4f& m, Vector3f& mn, Vector3f& mx) {
        Vector3f nmin(INFINITY, INFINITY, INFINITY), nmax(-INFINITY, -INFINITY, -INFINITY);
        for (int corner = 0; corner < 8; ++corner)
        {
            const Vector3f p(corner & 1 ? mx.x : mn.x, corner & 2 ? mx.y : mn.y, corner & 4 ? mx.z : mn.z);
            const Vector3f w = m.MultiplyPoint3(p);
            for (int a = 0; a < 3; ++a)
            {
                nmin[a] = std::min(nmin[a], w[a]);
                nmax[a] = std::max(nmax[a], w[a]);
            }
        }
        mn = nmin;
        mx = nmax;
    };
    transformBox(trs, lo, hi);
    lo = Mul(lo, shapeScale);
    hi = Mul(hi, shapeScale);
    for (int a = 0; a < 3; ++a)
        if (lo[a] > hi[a])
            std::swap(lo[a], hi[a]);
    const float s = std::sin(ang);
    Vector3f emin(-1, -1, -1), emax(1, 1, 1);
    if (randomDirectionAmount > 0.0f)
    {
        if (shape == ShapeType::Cone)
        {
            emin = Vector3f(-s, -s, 0);
            emax = Vector3f(s, s, 1);
        }
        else
            travel = Vector2f(std::fabs(travel.x), std::fabs(travel.y));
    }
    else
    {
        switch (shape)
        {
        case ShapeType::Hemisphere: emin = Vector3f(-1, -1, 0); break;
        case ShapeType::Cone:
        case ShapeType::ConeVolume: emin = Vector3f(-s, -s, 0); emax = Vector3f(s, s, 1); break;
        case ShapeType::Box:
        case ShapeType::BoxFaces:
        case ShapeType::BoxEdges:
        case ShapeType::Rectangle:
        case ShapeType::Sprite:
        case ShapeType::SpriteRenderer: emin = Vector3f(0, 0, 0); emax = Vector3f(0, 0, 1); break;
        case ShapeType::Line: emin = Vector3f(0, 0, 0); emax = Vector3f(0, 1, 0); break;
        default: break;
        }
    }
    Matrix4x4f rot;
    rot.SetTRS(Vector3f(0, 0, 0), q, Vector3f(1, 1, 1));
    transformBox(rot, emin, emax);
    const float nearT = travel.x, farT = travel.y;
    for (int a = 0; a < 3; ++a)
    {
        lo[a] = std::min(lo[a], lo[a] + farT * emin[a]);
        hi[a] = std::max(hi[a], hi[a] + farT * emax[a]);
        const float l2 = std::min(nearT * emin[a], nearT * emax[a]);
        const float h2 = std::max(nearT * emin[a], nearT * emax[a]);
        lo[a] = std::min(lo[a], l2);
        hi[a] = std::max(hi[a], h2);
    }
    bmin = lo;
    bmax = hi;
}
