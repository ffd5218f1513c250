/*
 * Fades, collects and draws lens flares for cameras that have a FlareLayer. The manager keeps one
 * record per flare and, for each registered camera, a parallel array of fade values. The camera's
 * draw hook leads to RenderFlares, which first moves the fades towards their visibility targets,
 * then gathers draw data for flares that still show and groups neighbours with the same texture.
 * Each group becomes one chunk of dynamic geometry whose quads are written by jobs from private
 * copies. Asset lookup and raycasts come in through installed function pointers.
 */
#include "Runtime/Camera/Flares.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/GfxDevice/GeometryJob.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/RenderingHelpers.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
FlareManager* s_FlareManager = nullptr;
FlareRaycastFunction s_Raycast = nullptr;

void DrawLensFlares(Camera& camera, const Matrix4x4f& worldToCamera)
{
    if (s_FlareManager != nullptr)
        s_FlareManager->RenderFlares(camera, worldToCamera);
}

// Creates the manager before the camera hook is installed; cleanup runs in the reverse order, so
// the hook is gone before the manager is deleted.
void InitializeFlareManager(void*)
{
    if (s_FlareManager == nullptr)
        s_FlareManager = SEDGE_NEW(FlareManager, kMemRenderer)();
    Camera::SetLensFlareDrawFunction(&DrawLensFlares);
}

void CleanupFlareManager(void*)
{
    Camera::SetLensFlareDrawFunction(nullptr);
    if (s_FlareManager != nullptr)
        SEDGE_DELETE(s_FlareManager, kMemRenderer);
    s_FlareManager = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_FlareManagerInitializer(InitializeFlareManager, CleanupFlareManager, 0);

FlareAssetResolveFunction s_ResolveAsset = nullptr;

// ID 0, or no installed resolver, gives null, and RenderFlares then skips the flare.
const FlareAsset* ResolveFlareAsset(int32_t instanceID)
{
    return s_ResolveAsset != nullptr && instanceID != 0 ? s_ResolveAsset(instanceID) : nullptr;
}

// An instance ID can name any kind of object, so the type is checked before the cast.
Texture* ResolveTexture(int32_t instanceID)
{
    Object* object = Object::IDToPointer(instanceID);
    return object != nullptr && object->Is<Texture>() ? static_cast<Texture*>(object) : nullptr;
}

// The sRGB curve, for example 0.5 to about 0.214. From 1 upwards a plain 2.2 power takes over,
// which still maps 1 to 1.
float GammaToLinear(float value)
{
    if (value <= 0.04045f)
        return value / 12.92f;
    if (value < 1.0f)
        return std::pow((value + 0.055f) / 1.055f, 2.4f);
    return std::pow(value, 2.2f);
}

// The geometry of one texture batch: its flares' draw data, freed when the chunk is written.
struct FlareBatchHeader
{
    // Owned by the batch and released by FreeFlareBatch. With 8-byte pointers the padding brings
    // the header to 16 bytes, so the items behind it keep the block's 16-byte alignment.
    FlareDrawData* flares;
    uint32_t count;
    uint32_t padding[1];
};

// The items sit directly behind the header in one block, so stepping back by the header's size
// finds it. This holds only for the first item's address, not for a later one.
FlareBatchHeader& HeaderOf(GeometryJobItem* items)
{
    return *reinterpret_cast<FlareBatchHeader*>(reinterpret_cast<uint8_t*>(items) - sizeof(FlareBatchHeader));
}

// Writes one flare. Items and flare copies share the same index, and an item that was given no
// memory is skipped.
void WriteFlareJob(GeometryJobItem* items, uint32_t index)
{
    const GeometryJobItem& item = items[index];
    if (item.vertexWrite == nullptr || item.indexWrite == nullptr)
        return;
    BuildFlareGeometry(HeaderOf(items).flares[index], static_cast<FlareVertex*>(item.vertexWrite),
        static_cast<uint16_t*>(item.indexWrite));
}

// The copies go first, because their pointer is stored in the block that the second call frees.
void FreeFlareBatch(GeometryJobItem* items, uint32_t)
{
    FlareBatchHeader& header = HeaderOf(items);
    SEDGE_FREE(kMemTempJobAlloc, header.flares);
    SEDGE_FREE(kMemTempJobAlloc, &header);
}

// Has to match what BuildFlareGeometry writes to a FlareVertex: 12 bytes of position, 4 of colour,
// then two floats of texture coordinates.
VertexChannelsInfo FlareVertexChannels()
{
    VertexChannelsInfo info;
    info.channels[kShaderChannelVertex] = {0, 0, VertexFormat::Float32, 3};
    info.channels[kShaderChannelColor] = {0, 12, VertexFormat::UNorm8, 4};
    info.channels[kShaderChannelTexCoord0] = {0, 16, VertexFormat::Float32, 2};
    return info;
}

// Draws one run of flares sharing a texture as one chunk of the dynamic buffer.
bool DrawFlareBatch(GfxDevice& device, Material& material, Texture& texture, const FlareDrawData* flares, uint32_t count)
{
    // The jobs can outlive this call while the caller clears and refills its run, so they work on
    // copies.
    FlareDrawData* copies = static_cast<FlareDrawData*>(SEDGE_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(FlareDrawData) * count, 16));
    uint8_t* block = static_cast<uint8_t*>(
        SEDGE_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(FlareBatchHeader) + sizeof(GeometryJobItem) * count, 16));
    new (block) FlareBatchHeader{copies, count, {0}};
    GeometryJobItem* items = reinterpret_cast<GeometryJobItem*>(block + sizeof(FlareBatchHeader));
    for (uint32_t i = 0; i < count; ++i)
    {
        new (&copies[i]) FlareDrawData(flares[i]);
        GeometryJobItem& item = *new (&items[i]) GeometryJobItem();
        // Four vertices and six indices per quad: a flare with 3 elements asks for 12 vertices and
        // 18 indices.
        item.vertexCount = uint32_t(flares[i].elementCount) * 4u;
        item.indexCount = uint32_t(flares[i].elementCount) * 6u;
        item.vertexStride = sizeof(FlareVertex);
        item.indexStride = 2;
    }
    DynamicVBOGeometryJobs jobs;
    jobs.jobIndex = GetGeometryJobSet().NextJobIndex(device);
    // Nothing has been scheduled, so no combine function will run and the batch must be freed
    // here.
    if (jobs.jobIndex < 0)
    {
        FreeFlareBatch(items, 0);
        return false;
    }
    jobs.topology = kPrimitiveTriangles;
    jobs.itemFunction = WriteFlareJob;
    jobs.combineFunction = FreeFlareBatch;
    jobs.items = items;
    jobs.itemCount = count;
    jobs.vertexStride = sizeof(FlareVertex);
    jobs.indexStride = 2;
    // From here the batch belongs to the jobs and may already be freed by FreeFlareBatch; neither
    // items nor copies may be used below.
    device.ScheduleDynamicGeometryJobs(jobs);
    ShaderPassContext& context = *GlobalShaderPassContext;
    // The texture must be in the context before SetPass receives it.
    context.properties.SetTextureID(FastPropertyName("_FlareTexture"), texture.GetTextureID(), texture.GetDimension(), 0);
    material.SetPass(0, context, device);
    device.DrawDynamicGeometry(jobs.jobIndex, device.GetVertexDeclaration(FlareVertexChannels()));
    return true;
}
}

void FlareManager::SetAssetResolveFunction(FlareAssetResolveFunction function) { s_ResolveAsset = function; }

float FlareLinearToGamma(float value)
{
    return LinearToGammaSpaceChannel(value);
}

// Writes one quad per element, strung along the line from the flare through the middle of the
// view. All placement happens in view space; stereo then takes the result back to world space. The
// buffers must hold 4 vertices and 6 indices for each element.
void BuildFlareGeometry(const FlareDrawData& data, FlareVertex* vertices, uint16_t* indices)
{
    Vector3f p;
    // A directional flare has no position, so it is put at twice the near distance, opposite to
    // the light's direction and clear of the near plane.
    if (data.directional)
        p = data.viewMatrix.MultiplyVector3(-data.positionOrDirection * data.twiceNear);
    else
        p = data.viewMatrix.MultiplyPoint3(data.positionOrDirection);
    const float z = p.z;
    Vector2f d(p.x, p.y);
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    // Unit direction from the view's middle to the flare, used by rotating elements. A flare in
    // the very middle has none, so the x axis stands in and the division by zero is avoided.
    d = length > 0.00001f ? Vector2f(d.x / length, d.y / length) : Vector2f(1.0f, 0.0f);
    float b = data.brightness;
    // Squared exponential fog; the square makes the sign of z irrelevant. Density 0.1 at z = -10
    // gives exp(-1), about 0.37.
    if (data.useFog)
        b *= std::exp(-(data.fogDensity * z) * (data.fogDensity * z));
    const float g = FlareLinearToGamma(b);

    Vector3f right(1.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
    // Stereo rendering keeps the camera's view matrix, so these vertices must be in world space.
    // Otherwise RenderFlares sets an identity view and they stay in view space.
    if (data.stereo)
    {
        // Camera-facing axes taken from the camera's own frame.
        right = data.inverseViewMatrix.MultiplyVector3(Vector3f(1.0f, 0.0f, 0.0f));
        up = data.inverseViewMatrix.MultiplyVector3(Vector3f(0.0f, 1.0f, 0.0f));
    }
    for (int32_t k = 0; k < data.elementCount; ++k)
    {
        const FlareElement& e = data.elements[k];
        const uint16_t base = uint16_t(4 * k);
        const uint16_t order[6] = {0, 1, 2, 0, 2, 3};
        for (int i = 0; i < 6; ++i)
            indices[6 * k + i] = uint16_t(base + order[i]);

        // Position 0 lies on the flare, 1 in the middle of the view and 2 mirrored on the far
        // side. With p.x = 4 and position 1.5 the centre is at x = -2.
        const Vector3f centre(p.x * (1.0f - e.position), p.y * (1.0f - e.position), z);
        // Scaling by z cancels the perspective division, so the size on screen does not change
        // with distance. Size 5 at z = -10 gives h = -0.5: a quad one unit wide. Zooming elements
        // also grow with the brightness after fog.
        float h = z * e.size * (e.zoom ? b * 0.01f : 0.01f);
        float ax = h, ay = h;
        if (e.rotate)
        {
            // An upright quad's corner offset (h, h) is about 1.41 h long, but a unit direction
            // times h only h. The factor makes both kinds of quad nearly the same size.
            h *= 1.4f;
            ax = d.x * h;
            ay = d.y * h;
        }
        ColorRGBAf c = e.color;
        // An element using the light's colour dims with brightness only when fade is set; any
        // other element always dims.
        if (e.useLightColor)
        {
            c = c * data.color;
            if (e.fade)
                c = c * g;
        }
        else
            c = c * g;
        ColorRGBA32 bytes(c);
        // Converted after rounding to bytes, and for the colour channels only; alpha passes
        // through.
        if (data.linearColorSpace)
            bytes = ColorRGBA32(ColorRGBAf(GammaToLinear(bytes.r / 255.0f), GammaToLinear(bytes.g / 255.0f),
                GammaToLinear(bytes.b / 255.0f), bytes.a / 255.0f));
        const Rectf r = FlareImageRect(data.textureLayout, e.imageIndex, data.halfTexel);
        // Image rectangles count y from the top of the texture, so v is turned over: r.y = 0
        // becomes v = 1.
        const float ul = r.x, ur = r.x + r.width, vl = 1.0f - r.y, vu = 1.0f - (r.y + r.height);
        // The corner (ax, ay) turned in steps of 90 degrees. With ax = ay = 1 this is the upright
        // square (-1,-1), (1,-1), (1,1), (-1,1); with a rotated axis the quad's diagonal follows
        // the flare's direction.
        const float offsets[4][2] = {{-ax, -ay}, {ay, -ax}, {ax, ay}, {-ay, ax}};
        float uvs[4][2] = {{ur, vl}, {ul, vl}, {ul, vu}, {ur, vu}};
        Vector3f origin = centre;
        if (data.stereo)
        {
            origin = data.inverseViewMatrix.MultiplyPoint3(centre);
            const float flipped[4][2] = {{ul, vl}, {ur, vl}, {ur, vu}, {ul, vu}};
            std::memcpy(uvs, flipped, sizeof(uvs));
        }
        for (int v = 0; v < 4; ++v)
        {
            FlareVertex& out = vertices[4 * k + v];
            out.position = data.stereo ? origin + right * offsets[v][0] + up * offsets[v][1]
                                       : Vector3f(centre.x + offsets[v][0], centre.y + offsets[v][1], centre.z);
            for (int ch = 0; ch < 4; ++ch)
                out.color[ch] = bytes[ch];
            out.u = uvs[v][0];
            out.v = uvs[v][1];
        }
    }
}

FlareManager* GetFlareManagerPtr() { return s_FlareManager; }

// While no raycast function is installed, nothing blocks a flare.
void FlareManager::SetRaycastFunction(FlareRaycastFunction function) { s_Raycast = function; }

FlareManager::FlareManager() = default;

FlareManager::~FlareManager()
{
    for (FlareRecord& record : m_Records)
        record.transform = nullptr;
}

// Returns an index that stays valid until ReleaseFlare, since records are never moved or erased.
// Every camera's fade array must stay as long as the record array, so both are extended together.
int32_t FlareManager::AddFlare(int32_t hierarchySlot)
{
    for (size_t i = 0; i < m_Records.size(); ++i)
        if (!m_Records[i].used)
        {
            m_Records[i].used = true;
            // A reused slot starts dark in every camera instead of inheriting the fade of the
            // flare that held it before.
            for (auto& state : m_CameraStates)
                state.second[i] = 0.0f;
            return int32_t(i);
        }
    FlareRecord record;
    record.hierarchySlot = hierarchySlot;
    m_Records.push_back(record);
    for (auto& state : m_CameraStates)
        state.second.push_back(0.0f);
    return int32_t(m_Records.size() - 1);
}

// Ignores an index out of range. It also marks the slot as used, so an index must not be updated
// after its release, when another flare may hold it.
void FlareManager::UpdateFlare(int32_t index, int32_t flareAsset, Transform* transform, bool directional,
    const ColorRGBAf& color, int32_t layerMask, int32_t ignoredLayers, float brightness, float fadeSpeed)
{
    if (index < 0 || size_t(index) >= m_Records.size())
        return;
    FlareRecord& record = m_Records[size_t(index)];
    record.used = true;
    SetTransform(record, transform);
    record.flareAsset = flareAsset;
    record.directional = directional;
    record.brightness = brightness;
    record.color = color;
    record.fadeSpeed = fadeSpeed;
    record.layerMask = layerMask;
    record.ignoredLayers = ignoredLayers;
}

void FlareManager::SetTransform(FlareRecord& record, Transform* transform)
{
    // The record reads its transform's world position each frame, so no
    // change tracking is needed beyond the pointer.
    record.transform = transform;
}

// Keeps the slot so that other flares' indices stay valid; AddFlare hands it out again. The
// transform pointer is dropped, since nothing reads it for an unused record.
void FlareManager::ReleaseFlare(int32_t index)
{
    if (index < 0 || size_t(index) >= m_Records.size())
        return;
    SetTransform(m_Records[size_t(index)], nullptr);
    m_Records[size_t(index)].used = false;
}

void FlareManager::AddCamera(Camera& camera)
{
    // Adding a camera again sets all its fades back to zero.
    m_CameraStates[&camera].assign(m_Records.size(), 0.0f);
}

void FlareManager::RemoveCamera(Camera& camera)
{
    // The camera's address is the key, so it has to be removed before the camera goes away.
    m_CameraStates.erase(&camera);
}

const std::vector<float>* FlareManager::GetCameraState(const Camera& camera) const
{
    auto it = m_CameraStates.find(&camera);
    return it != m_CameraStates.end() ? &it->second : nullptr;
}

// Rises by speed times time and falls at half that rate. With speed 3 and 0.1 seconds, 0 rises to
// 0.3 while 1 falls to 0.85. The clamps are at 1 and 0, not at the target, which suits targets of
// exactly 0 or 1.
float FadeFlareVisibility(float current, float target, float speed, float deltaTime)
{
    const float step = speed * deltaTime;
    if (target > current)
        return std::min(current + step, 1.0f);
    if (target < current)
        return std::max(current - 0.5f * step, 0.0f);
    return current;
}

// The screen edges count as outside. Directional flares ignore the far plane, while a positional
// one must be strictly nearer than it.
float FlareTargetVisibility(const Vector3f& viewportPoint, bool directional, float farClip, bool blocked)
{
    const bool onScreen = viewportPoint.x > 0.0f && viewportPoint.x < 1.0f && viewportPoint.y > 0.0f && viewportPoint.y < 1.0f;
    if (!onScreen || (!directional && !(viewportPoint.z < farClip)))
        return 0.0f;
    return blocked ? 0.0f : 1.0f;
}

// Does nothing for a camera that was not added. Fades advance once per call, and unused records
// keep their value.
void FlareManager::UpdateVisibility(Camera& camera, float deltaTime)
{
    auto it = m_CameraStates.find(&camera);
    if (it == m_CameraStates.end())
        return;
    std::vector<float>& visibility = it->second;
    visibility.resize(m_Records.size(), 0.0f);
    const Vector3f cameraPosition = camera.GetPosition();
    const float farClip = camera.GetFar();
    for (size_t i = 0; i < m_Records.size(); ++i)
    {
        FlareRecord& record = m_Records[i];
        if (!record.used)
            continue;
        Vector3f point;
        if (record.directional)
        {
            const Quaternionf rotation = record.transform != nullptr ? record.transform->GetRotation() : Quaternionf::identity();
            record.positionOrDirection = RotateVectorByQuat(rotation, Vector3f(0.0f, 0.0f, 1.0f));
            point = cameraPosition + record.positionOrDirection;
        }
        else
        {
            // Without a transform the last known position stays in use.
            if (record.transform != nullptr)
                record.positionOrDirection = record.transform->GetPosition();
            point = record.positionOrDirection;
        }
        const Vector3f viewport = camera.WorldToViewportPoint(point);
        bool blocked = false;
        // Asked first as if unblocked, so a ray is cast only for flares that would otherwise show.
        float target = FlareTargetVisibility(viewport, record.directional, farClip, false);
        if (target > 0.0f && s_Raycast != nullptr)
        {
            // The ray runs against the light's direction for a fixed 10000 units, or from the
            // camera exactly as far as a positional flare.
            Vector3f direction = record.directional ? -record.positionOrDirection : point - cameraPosition;
            const float length = record.directional ? 10000.0f : Magnitude(direction);
            // A flare at the camera's own position has no direction to normalise.
            if (length > 0.0f)
                direction = direction / Magnitude(direction);
            blocked = s_Raycast(cameraPosition, direction, length, ~record.ignoredLayers);
            target = blocked ? 0.0f : target;
        }
        visibility[i] = FadeFlareVisibility(visibility[i], target, record.fadeSpeed, deltaTime);
    }
}

// Draws the flares of one camera. The counters are cleared before any early return, so they always
// describe this call.
void FlareManager::RenderFlares(Camera& camera, const Matrix4x4f& viewMatrix)
{
    m_LastDrawnFlares = 0;
    m_LastBatches = 0;
    Material* material = nullptr;
    if (GraphicsSettings* settings = GetGraphicsSettingsPtr())
    {
        // The material is remembered by instance ID, so one that was destroyed is found as null
        // instead of through a dangling pointer.
        Object* cachedObject = Object::IDToPointer(m_Material);
        Material* cached = cachedObject != nullptr && cachedObject->Is<Material>() ? static_cast<Material*>(cachedObject) : nullptr;
        if (settings->EnsureBuiltinShaderMaterial(settings->GetBuiltinShaderSettings(kBuiltinShaderLensFlare), cached, 1)
            != nullptr)
            material = cached;
        m_Material = cached != nullptr ? cached->GetInstanceID() : 0;
    }
    // Returns before UpdateVisibility, so fades stand still while nothing can be drawn.
    if (material == nullptr || !HasMainGfxDevice())
        return;
    Matrix4x4f inverseView;
    viewMatrix.InvertGeneral(inverseView);
    const RenderSettings* renderSettings = GetRenderSettings();
    // Density 0 makes the fog factor exp(0) = 1, which turns fog off for every flare.
    const float fogDensity = renderSettings != nullptr && renderSettings->m_Fog ? renderSettings->m_FogDensity : 0.0f;
    const float nearClip = camera.GetNear();

    TimeManager* time = GetTimeManagerPtr();
    // Must come before the state is read: it moves the fades and fixes the array's length.
    UpdateVisibility(camera, time != nullptr ? time->GetDeltaTime() : 1.0f);
    const std::vector<float>* state = GetCameraState(camera);
    if (state == nullptr || m_Records.empty())
        return;

    struct Drawn
    {
        FlareDrawData data;
        Texture* texture;
    };
    std::vector<Drawn> drawn;
    const bool stereo = camera.GetStereoEnabled();
    const bool linear = GetActiveColorSpace() == 1;
    for (size_t i = 0; i < m_Records.size(); ++i)
    {
        const FlareRecord& record = m_Records[i];
        const float visibility = i < state->size() ? (*state)[i] : 0.0f;
        if (!record.used || !(visibility > 0.0f))
            continue;
        const FlareAsset* asset = ResolveFlareAsset(record.flareAsset);
        Texture* texture = asset != nullptr ? ResolveTexture(asset->texture) : nullptr;
        if (texture == nullptr || asset->elements.empty())
            continue;
        FlareDrawData data;
        data.viewMatrix = viewMatrix;
        data.inverseViewMatrix = inverseView;
        data.brightness = record.brightness * visibility;
        data.color = record.color;
        data.textureLayout = asset->textureLayout;
        data.fogDensity = fogDensity;
        data.twiceNear = 2.0f * nearClip;
        data.directional = record.directional;
        data.useFog = asset->useFog;
        data.stereo = stereo;
        data.linearColorSpace = linear;
        data.positionOrDirection = record.positionOrDirection;
        data.halfTexel = Vector2f(0.5f * texture->GetTexelSize().x, 0.5f * texture->GetTexelSize().y);
        // Points into the asset, and the batch copies keep this pointer, so the element array must
        // not change until the geometry jobs are done.
        data.elements = asset->elements.data();
        // Indices have 16 bits: at most 16383 elements make 65532 vertices, so the highest index
        // is 65531.
        data.elementCount = int32_t(std::min<size_t>(asset->elements.size(), 65535 / 4));
        drawn.push_back(Drawn{data, texture});
    }
    if (drawn.empty())
        return;

    GfxDevice& device = MainGfxDevice();
    const Matrix4x4f savedView = device.GetViewMatrix();
    const Matrix4x4f savedWorld = device.GetWorldMatrix();
    // Must agree with BuildFlareGeometry, which writes view-space vertices unless stereo is on.
    if (!stereo)
        device.SetViewMatrix(Matrix4x4f::identity);
    device.SetWorldMatrix(Matrix4x4f::identity);
    std::vector<FlareDrawData> run;
    for (size_t i = 0; i < drawn.size(); ++i)
    {
        run.push_back(drawn[i].data);
        // A run ends where the next flare's texture differs.
        if (i + 1 == drawn.size() || drawn[i + 1].texture != drawn[i].texture)
        {
            if (DrawFlareBatch(device, *material, *drawn[i].texture, run.data(), uint32_t(run.size())))
            {
                m_LastDrawnFlares += int32_t(run.size());
                ++m_LastBatches;
            }
            run.clear();
        }
    }
    // Setting the view resets the world matrix: the view goes back first.
    if (!stereo)
        device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
}

// Returns an image's part of the texture in 0 to 1 units, y counted from the top, shrunk by half a
// texel so that filtering does not pull in the neighbouring image.
Rectf FlareImageRect(int32_t layout, int32_t image, const Vector2f& halfTexel)
{
    Rectf r(0.0f, 0.0f, 1.0f, 1.0f);
    bool keepLowerLeft = false;
    if (layout == 0)
    {
        // Image 0 fills the first half; the others form two columns of quarter-height cells. Image
        // 4 lands at x = 0.5, y = 0.75.
        if (image == 0)
            r = Rectf(0.0f, 0.0f, 1.0f, 0.5f);
        else
            r = Rectf(0.5f * float((image - 1) % 2), 0.5f + 0.25f * float((image - 1) / 2), 0.5f, 0.25f);
    }
    else if (layout == 1)
    {
        // Images 0 to 2 are inset on their right and far y edges only. From image 3 on, small
        // cells fill the remaining quarter: image 6 starts at x = 0.75, y = 0.625.
        keepLowerLeft = image <= 2;
        if (image == 0)
            r = Rectf(0.0f, 0.0f, 1.0f, 0.5f);
        else if (image == 1)
            r = Rectf(0.0f, 0.5f, 0.5f, 0.25f);
        else if (image == 2)
            r = Rectf(0.0f, 0.75f, 0.5f, 0.25f);
        else
            r = Rectf(0.5f + 0.25f * float((image - 3) % 2), 0.5f + 0.125f * float((image - 3) / 2), 0.25f, 0.125f);
    }
    else
    {
        // Other layouts are square grids with layout - 1 cells per side, and never fewer than one.
        // Layout 4 has 3 cells per side, so image 5 starts at x = 2/3, y = 1/3.
        const int32_t cells = std::max(layout - 1, 1);
        const float size = 1.0f / float(cells);
        r = Rectf(size * float(image % cells), size * float(image / cells), size, size);
    }
    float left = r.x, bottom = r.y, right = r.x + r.width, top = r.y + r.height;
    if (!keepLowerLeft)
    {
        left += halfTexel.x;
        bottom += halfTexel.y;
    }
    right -= halfTexel.x;
    top -= halfTexel.y;
    return Rectf(left, bottom, right - left, top - bottom);
}

FlareLayer::FlareLayer(MemLabelId label, ObjectCreationMode mode)
    : Behaviour(label, mode)
{
}

// Registers the camera on the same game object. A camera without this component has no fade state,
// so RenderFlares draws nothing for it.
void FlareLayer::JoinUpdateManagers()
{
    if (FlareManager* manager = GetFlareManagerPtr())
        if (Camera* camera = GetGameObject().QueryComponent<Camera>())
            manager->AddCamera(*camera);
}

// Finds the camera through the game object again, so the entry is removed only while both still
// exist.
void FlareLayer::LeaveUpdateManagers()
{
    if (FlareManager* manager = GetFlareManagerPtr())
        if (GameObject* go = GetGameObjectPtr())
            if (Camera* camera = go->QueryComponent<Camera>())
                manager->RemoveCamera(*camera);
}

IMPLEMENT_OBJECT_CLASS(FlareLayer, kClassFlareLayer)
IMPLEMENT_OBJECT_SERIALIZE(FlareLayer)
