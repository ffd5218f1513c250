/*
 * Turns lights into the shader constants, keywords and textures that forward and vertex-lit
 * drawing read. PrecalcLightShaderData fills a light's shader record, which the setup functions
 * later read, so it has to run first. BuildForwardLightsBlock sorts an object's lights into one
 * main light, pixel lights, vertex lights and spherical harmonics, and packs them into a byte
 * buffer; SetupForwardBaseLights and SetupVertexLightsFromBlock read such a block back. Constants
 * go through SetVector and SetMatrix into the device's built-in values, where they stay until
 * overwritten, so unused slots are cleared explicitly. The scissor helpers at the end are
 * independent of the rest.
 */
#include "Runtime/Camera/LightUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
const float kRenderModeBias[3] = {0.0f, 1000.0f, -1000.0f};

// The sRGB curve for 0 to 1, for example 0.5 gives about 0.735. Brighter values follow a plain
// power of 1/2.2, so 2 gives about 1.37, and negative ones become 0. Exactly 1 is returned as it
// is, free of rounding.
float ToGamma(float v)
{
    if (v <= 0.0f)
        return 0.0f;
    if (v <= 0.0031308f)
        return 12.92f * v;
    if (v < 1.0f)
        return 1.055f * std::pow(v, 0.4166667f) - 0.055f;
    if (v == 1.0f)
        return 1.0f;
    return std::pow(v, 0.45454547f);
}

Vector4f ToVector(const Vector3f& v, float w) { return Vector4f(v.x, v.y, v.z, w); }

// The direction the light shines in; callers that need the direction towards the light negate it.
Vector3f ForwardAxis(const SharedLightData& light) { return light.m_LocalToWorld.GetAxisZ(); }

float LightRange(const SharedLightData& light) { return light.GetAreaOrRange(); }

// Built-in slots looked up once by name (the tables never change).
struct BuiltinSlots
{
    int worldSpaceLightPos0 = -1, lightColor0 = -1, vertexLightParams = -1;
    int lightPosX = -1, lightPosY = -1, lightPosZ = -1, lightAtten4 = -1;
    int color[8], position[8], spotDirection[8], atten[8];
    int worldToLight = -1;

    BuiltinSlots()
    {
        GetBuiltinVectorPropertyIndex("_WorldSpaceLightPos0", worldSpaceLightPos0);
        GetBuiltinVectorPropertyIndex("_LightColor0", lightColor0);
        GetBuiltinVectorPropertyIndex("sedge_VertexLightParams", vertexLightParams);
        GetBuiltinVectorPropertyIndex("sedge_4LightPosX0", lightPosX);
        GetBuiltinVectorPropertyIndex("sedge_4LightPosY0", lightPosY);
        GetBuiltinVectorPropertyIndex("sedge_4LightPosZ0", lightPosZ);
        GetBuiltinVectorPropertyIndex("sedge_4LightAtten0", lightAtten4);
        GetBuiltinMatrixPropertyIndex("sedge_WorldToLight", worldToLight);
        char name[64];
        for (int i = 0; i < 8; ++i)
        {
            // The arrays have no default values, so each slot is set to -1 before its lookup;
            // SetVector ignores a slot that is still -1.
            color[i] = position[i] = spotDirection[i] = atten[i] = -1;
            std::snprintf(name, sizeof(name), "sedge_LightColor%d", i);
            GetBuiltinVectorPropertyIndex(name, color[i]);
            std::snprintf(name, sizeof(name), "sedge_LightPosition%d", i);
            GetBuiltinVectorPropertyIndex(name, position[i]);
            std::snprintf(name, sizeof(name), "sedge_SpotDirection%d", i);
            GetBuiltinVectorPropertyIndex(name, spotDirection[i]);
            std::snprintf(name, sizeof(name), "sedge_LightAtten%d", i);
            GetBuiltinVectorPropertyIndex(name, atten[i]);
        }
    }
};

const BuiltinSlots& Slots()
{
    // Built on the first call, so the built-in property tables have to be ready by then.
    static const BuiltinSlots slots;
    return slots;
}

// An index outside the table is ignored, so callers need not check whether a slot was found. The
// dirty mark goes with each write; SetMatrix works the same way.
void SetVector(GfxDevice& device, int index, const Vector4f& value)
{
    if (index < 0 || index >= BuiltinShaderParamValues::kVectorCount)
        return;
    BuiltinShaderParamValues& values = device.GetBuiltinParamValuesForWrite();
    values.vectors[index] = value;
    values.dirty = 1;
}

void SetMatrix(GfxDevice& device, int index, const Matrix4x4f& value)
{
    if (index < 0 || index >= BuiltinShaderParamValues::kMatrixCount)
        return;
    BuiltinShaderParamValues& values = device.GetBuiltinParamValuesForWrite();
    values.matrices[index] = value;
    values.dirty = 1;
}

void ClearLightTypeKeywords(ShaderPassContext& state)
{
    // Relies on the light-type keywords being consecutive; one added outside this span would stay
    // enabled from light to light.
    for (int k = kLightKeywordSpot; k <= kLightKeywordPointCookie; ++k)
        state.keywords.Disable(k);
}

Vector4f Scaled(const Vector4f& v, float k) { return Vector4f(v.x * k, v.y * k, v.z * k, v.w * k); }

const LightShaderData& ShaderDataOf(const ActiveLight& light) { return light.light->m_ShaderData; }
}

float GetLightRenderModeBias(int32_t renderMode)
{
    return renderMode >= 0 && renderMode < 3 ? kRenderModeBias[renderMode] : 0.0f;
}

// Falloff over x, the squared distance divided by the squared range. From 0.64 on, a linear fade
// brings the curve to exactly 0 at x = 1. At x = 0.82 the curve gives 1 / 21.5, about 0.047, and
// the fade halves it to about 0.023.
float LightAttenuationNormalized(float x)
{
    // 0.8 squared in single precision, as the falloff tables were made with.
    const float kFadeStart = 0.8f * 0.8f;
    const float kFadeLength = 1.0f - kFadeStart;
    const float a = 1.0f / (1.0f + 25.0f * x);
    if (x < kFadeStart)
        return a;
    if (x <= 1.0f)
        return a * (1.0f - (x - kFadeStart) / kFadeLength);
    return 0.0f;
}

// The same curve without the fade to zero: at the edge of the range it still gives 1/26. The
// squared ranges must be above zero.
void LightAttenuation4(const float squaredDistances[4], const float squaredRanges[4], float out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = 1.0f / (1.0f + 25.0f * squaredDistances[i] / squaredRanges[i]);
}

// The attenuation and matrix code divides by the range, so point and spot lights with a vanishing
// one are turned down here. Other types pass unchecked.
bool IsValidLight(const SharedLightData& light)
{
    if (light.m_Type == kLightPoint)
        return light.m_Range >= 1e-8f;
    if (light.m_Type == kLightSpot)
        return light.m_Range >= 0.001f && light.m_SpotAngle >= 0.001f;
    return true;
}

void PrecalcLightShaderData(const SharedLightData& light, LightShaderData& out)
{
    // The position's w tells the kinds apart: 1 for a point in space, 0 for a directional light,
    // whose position holds the axis it shines along. A spotAngle of -1 means no cone, which
    // SetupVertexLights tests for.
    out.type = light.m_Type;
    const float range = LightRange(light);
    const Vector3f position = light.m_LocalToWorld.GetPosition();
    switch (light.m_Type)
    {
        case kLightSpot:
            out.position = ToVector(position, 1.0f);
            out.spotDirection = ToVector(ForwardAxis(light), 0.0f);
            out.spotAngle = light.m_SpotAngle;
            // Makes 1 / (1 + attenuation * d^2) the curve of LightAttenuation4. With a range of 10
            // this is 0.25, so the light has 1/26 of its strength at distance 10. The directional
            // case's 0 gives full strength at any distance.
            out.attenuation = 25.0f / (range * range);
            break;
        case kLightDirectional:
            out.position = ToVector(ForwardAxis(light), 0.0f);
            out.spotDirection = Vector4f(1, 0, 0, 0);
            out.attenuation = 0.0f;
            out.spotAngle = -1.0f;
            break;
        case kLightPoint:
            out.position = ToVector(position, 1.0f);
            out.spotDirection = Vector4f(1, 0, 0, 0);
            out.spotAngle = -1.0f;
            out.attenuation = 25.0f / (range * range);
            break;
        case kLightRectangle:
        case kLightDisc:
            // Area lights leave position, spotDirection and attenuation as the caller passed them
            // in.
            out.spotAngle = -1.0f;
            break;
        default:
            // The error is only logged; type, colour and range are still written.
            ErrorStringObject("Unsupported light type", light.m_LightInstanceID);
            break;
    }
    const ColorRGBAf& c = light.m_FinalColor;
    // In colour space 1 the final colour is passed on unchanged; otherwise the three colour
    // channels go through ToGamma. Alpha is never converted.
    if (GetActiveColorSpace() != 1)
        out.color = Vector4f(ToGamma(c.r), ToGamma(c.g), ToGamma(c.b), c.a);
    else
        out.color = Vector4f(c.r, c.g, c.b, c.a);
    out.range = range;
}

// Builds the matrix that takes a world position into the light's cookie and falloff space. The
// factors apply from right to left, so the world-to-local step comes first. When it returns false,
// out is untouched.
bool CalculateWorldToLightMatrix(const SharedLightData& light, Matrix4x4f& out)
{
    const float range = LightRange(light);
    Matrix4x4f scale;
    switch (light.m_Type)
    {
        case kLightPoint:
            // Brings the light's range to length 1: a point 5 away from a light of range 10 ends
            // up at length 0.5.
            scale.SetScale(Vector3f(1.0f / range, 1.0f / range, 1.0f / range));
            out = scale;
            out *= light.m_WorldToLocal;
            return true;
        case kLightSpot:
        {
            Matrix4x4f projection = Matrix4x4f::identity;
            // Row 3 makes w equal to 2z / m_SpotCotangent, so x / w is m_SpotCotangent * x / (2z)
            // and the range scale cancels out. With a cotangent of 1, a point with x = z lands at
            // 0.5.
            projection.SetRow(3, Vector4f(0, 0, 2.0f / light.m_SpotCotangent, 0));
            scale.SetScale(Vector3f(1.0f / range, 1.0f / range, 1.0f / range));
            out = projection;
            out *= scale;
            out *= light.m_WorldToLocal;
            return true;
        }
        case kLightDirectional:
        {
            if (!light.HasCookie())
                return false;
            Matrix4x4f translate;
            // Moves the cookie's centre from 0 to 0.5. With a cookie size of 10, local x from -5
            // to 5 maps to 0 to 1; the zero z scale flattens depth, so the cookie is the same all
            // along the light.
            translate.SetTranslate(Vector3f(0.5f, 0.5f, 0.0f));
            scale.SetScale(Vector3f(1.0f / light.m_CookieSize, 1.0f / light.m_CookieSize, 0.0f));
            out = translate;
            out *= scale;
            out *= light.m_WorldToLocal;
            return true;
        }
        default:
            return false;
    }
}

namespace
{
void WriteWorldToLight(GfxDevice& device, const SharedLightData& light)
{
    Matrix4x4f m;
    // When there is no matrix the slot keeps the one written for an earlier light.
    if (CalculateWorldToLightMatrix(light, m))
        SetMatrix(device, Slots().worldToLight, m);
}
}

void SetLightKeywords(const SharedLightData& light, ShaderPassContext& state)
{
    // Clearing first leaves at most one type keyword enabled. Spots use the same keyword with or
    // without a cookie, and area lights enable none.
    ClearLightTypeKeywords(state);
    switch (light.m_Type)
    {
        case kLightSpot: state.keywords.Enable(kLightKeywordSpot); break;
        case kLightDirectional:
            state.keywords.Enable(light.HasCookie() ? kLightKeywordDirectionalCookie : kLightKeywordDirectional);
            break;
        case kLightPoint: state.keywords.Enable(light.HasCookie() ? kLightKeywordPointCookie : kLightKeywordPoint); break;
        default: break;
    }
}

void SetLightColorAndCookie(GfxDevice& device, const SharedLightData& light, ShaderPassContext& state, TextureID cookie,
    const LightDefaultTexture& defaultSpot, const LightDefaultTexture& defaultPoint, float fade)
{
    // Uses the colour stored by PrecalcLightShaderData, which is already in the active colour
    // space. The fade scales all four components, alpha included.
    SetVector(device, Slots().lightColor0, Scaled(light.m_ShaderData.color, fade));
    // The light must have a cookie and the caller must pass its texture; if either is lacking, the
    // defaults are used.
    const bool hasCookie = light.HasCookie() && cookie != 0;
    TextureID texture = 0;
    int32_t dimension = 2;
    switch (light.m_Type)
    {
        case kLightSpot:
            texture = hasCookie ? cookie : defaultSpot.id;
            dimension = hasCookie ? 2 : defaultSpot.dimension;
            // Without any cookie the cone alone shapes the light: white, not the
            // grey an unbound texture reads.
            if (texture == 0)
                if (Texture2D* white = GetWhiteTexture())
                {
                    texture = white->GetTextureID();
                    dimension = 2;
                }
            break;
        case kLightDirectional:
            texture = hasCookie ? cookie : 0;
            break;
        case kLightPoint:
            texture = hasCookie ? cookie : defaultPoint.id;
            dimension = hasCookie ? 4 : defaultPoint.dimension;
            break;
        default: break;
    }
    // A directional light without a cookie gets here with no texture, and the property is then
    // left alone.
    if (texture != 0)
    {
        static const FastPropertyName kLightTexture0("_LightTexture0");
        state.properties.SetTextureID(kLightTexture0, uint32_t(texture), dimension, 0);
    }
    // A spot's cookie and a point's cookie take the first slot: their distance
    // falloff reads the attenuation texture from the second, else it is the
    // default texture's and ignores the range.
    const bool secondSlot = light.m_Type == kLightSpot || (light.m_Type == kLightPoint && hasCookie);
    if (secondSlot && defaultPoint.id != 0)
    {
        static const FastPropertyName kLightTextureB0("_LightTextureB0");
        state.properties.SetTextureID(kLightTextureB0, uint32_t(defaultPoint.id), defaultPoint.dimension, 0);
    }
}

void SetupForwardAddLight(GfxDevice& device, const SharedLightData& light, ShaderPassContext& state, TextureID cookie,
    const LightDefaultTexture& defaultSpot, const LightDefaultTexture& defaultPoint, float fade)
{
    // This is the direction towards a directional light, with w = 0, the opposite sign of the axis
    // that PrecalcLightShaderData stores as its position.
    const Vector4f position = light.m_Type == kLightDirectional ? ToVector(-ForwardAxis(light), 0.0f)
                                                                : ToVector(light.m_LocalToWorld.GetPosition(), 1.0f);
    SetVector(device, Slots().worldSpaceLightPos0, position);
    WriteWorldToLight(device, light);
    SetLightKeywords(light, state);
    SetLightColorAndCookie(device, light, state, cookie, defaultSpot, defaultPoint, fade);
}

void SetupForwardBaseLights(GfxDevice& device, const ForwardLightsBlock& block, ShaderPassContext& state,
    const LightDefaultTexture& defaultSpot, const LightDefaultTexture& defaultPoint)
{
    const BuiltinSlots& slots = Slots();
    // The constants written here have room for four vertex lights; further ones in the block are
    // not used.
    const int32_t vertexCount = std::min(block.vertexLightCount, 4);
    if (vertexCount > 0)
    {
        // The block lists pixel lights first, so vertex lights and their fades start at
        // addLightCount.
        const ActiveLight* const* lights = block.GetLights() + block.addLightCount;
        const float* fades = block.GetLightFades() + block.addLightCount;
        float x[4] = {0, 0, 0, 0}, y[4] = {0, 0, 0, 0}, z[4] = {0, 0, 0, 0}, atten[4] = {1, 1, 1, 1};
        for (int32_t i = 0; i < 4; ++i)
        {
            if (i >= vertexCount)
            {
                // The colour slots keep their values between draws, so an unused one has to go
                // black or an earlier object's light would show.
                SetVector(device, slots.color[i], Vector4f(0, 0, 0, 0));
                continue;
            }
            float b = 1.0f;
            // BuildForwardLightsBlock may list the last pixel light again as the first vertex
            // light. Slot 0 then carries the share the pixel light gives up: a blend of 0.3 leaves
            // 0.7 here. The last slot takes lastVertexLightBlend instead.
            if (i == 0 && block.lastAddLightBlend != 1.0f)
                b = 1.0f - block.lastAddLightBlend;
            else if (i == vertexCount - 1)
                b = block.lastVertexLightBlend;
            b *= fades[i];
            const ActiveLight& light = *lights[i];
            const Vector3f p = light.light->m_LocalToWorld.GetPosition();
            x[i] = p.x;
            y[i] = p.y;
            z[i] = p.z;
            const float range = LightRange(*light.light);
            atten[i] = 25.0f / (range * range);
            SetVector(device, slots.color[i], Scaled(ShaderDataOf(light).color, b));
        }
        // The positions are stored by component, one vector each for x, y and z, with light i in
        // component i of each.
        SetVector(device, slots.lightPosX, Vector4f(x[0], x[1], x[2], x[3]));
        SetVector(device, slots.lightPosY, Vector4f(y[0], y[1], y[2], y[3]));
        SetVector(device, slots.lightPosZ, Vector4f(z[0], z[1], z[2], z[3]));
        SetVector(device, slots.lightAtten4, Vector4f(atten[0], atten[1], atten[2], atten[3]));
        state.keywords.Enable(kLightKeywordVertexLightOn);
    }
    else
        state.keywords.Disable(kLightKeywordVertexLightOn);

    if (block.mainLight != nullptr)
    {
        // The main light is treated as directional: only its axis is used, never its position.
        const SharedLightData& light = *block.mainLight->light;
        SetVector(device, slots.worldSpaceLightPos0, ToVector(-ForwardAxis(light), 0.0f));
        WriteWorldToLight(device, light);
        SetLightKeywords(light, state);
        SetLightColorAndCookie(device, light, state, block.mainLight->cookie, defaultSpot, defaultPoint,
            block.mainLightFade);
    }
    else
    {
        // Zeroed so that a draw without a main light does not reuse the previous one.
        SetVector(device, slots.worldSpaceLightPos0, Vector4f(0, 0, 0, 0));
        SetVector(device, slots.lightColor0, Vector4f(0, 0, 0, 0));
    }
}

// Adds a light to the harmonics as if it were directional, seen from the centre of the bounds. A
// light at the centre gets a zero direction, which avoids dividing by zero. It works from the
// final colour, not the converted colour in the shader record.
void AddLightToSH(const AABB& bounds, const SharedLightData& light, SphericalHarmonicsL2& sh, float weight)
{
    Vector3f direction;
    ColorRGBAf color = light.m_FinalColor;
    if (light.m_Type == kLightDirectional)
        direction = -ForwardAxis(light);
    else
    {
        const Vector3f toLight = light.m_LocalToWorld.GetPosition() - bounds.GetCenter();
        const float s = Dot(toLight, toLight);
        direction = s > 1e-30f ? toLight / std::sqrt(s) : Vector3f(0, 0, 0);
        const float range = LightRange(light);
        const float r2 = range * range;
        const Vector3f& e = bounds.GetExtent();
        const float e2 = Dot(e, e);
        // The distance is never taken as less than the bounds' half diagonal, so a light inside
        // the object does not flare up. With range 10, squared half diagonal 25 and squared
        // distance 4, the 25 is used: 1 / (1 + 0.25 * 25), about 0.138.
        float atten = 1.0f / (1.0f + 25.0f / r2 * std::max(s, e2));
        // A light whose range is shorter than the half diagonal is weakened further by the ratio
        // of the squares, as it reaches only part of the object.
        if (r2 < e2)
            atten *= r2 / e2;
        color = ColorRGBAf(color.r * atten, color.g * atten, color.b * atten, color.a * atten);
    }
    color = ColorRGBAf(color.r * weight, color.g * weight, color.b * weight, color.a * weight);
    sh.AddDirectionalLight(direction, color);
}

namespace
{
// Gives the light's baked occlusion plus shadowFade, clamped to 0 to 1; an occlusion of 0.3 and a
// shadowFade of 0.5 make 0.8. A light without an occlusion channel or index counts as unoccluded.
// The computed flag depends only on the mode, sheet and settings, never on the light, so one call
// answers it for the whole object.
float FadeFor(const ForwardLightingSettings& settings, const RenderNode& node, const ShaderPropertySheet* sheet,
    int32_t lightingMode, const ActiveLight* light, float shadowFade, bool& computed)
{
    computed = true;
    if (lightingMode == 5 && sheet != nullptr)
    {
        static const FastPropertyName kProbesOcclusion("sedge_ProbesOcclusion");
        const int index = sheet->FindPropertyIndex(kProbesOcclusion, kShaderPropVector);
        // A sheet without the property falls through to the probe occlusion below.
        if (index >= 0)
        {
            const int32_t channel = light != nullptr ? light->bakingOutput.occlusionMaskChannel : -1;
            const Vector4f occlusion = sheet->GetVector(index);
            const float value = channel >= 0 && channel < 4 ? occlusion[channel] : 1.0f;
            return std::clamp(value + shadowFade, 0.0f, 1.0f);
        }
    }
    if (lightingMode >= 2 && settings.probes != nullptr && (settings.probes->features & 2) != 0)
    {
        const int32_t index = light != nullptr ? light->bakingOutput.probeOcclusionLightIndex : -1;
        float occlusion = 1.0f;
        if (index >= 0 && settings.probes->probeOcclusion != nullptr)
            occlusion = settings.probes->probeOcclusion(settings.probes->user, node, index);
        return std::clamp(occlusion + shadowFade, 0.0f, 1.0f);
    }
    computed = false;
    return 1.0f;
}
}

// Appends one block to the buffer and returns its byte offset, not a pointer, because a later
// append may move the storage. The block keeps pointers into activeLights, which must therefore
// stay in place while the block is used. The blending expects lightList in falling order of
// importance.
size_t BuildForwardLightsBlock(dynamic_array<uint8_t>& buffer, const ObjectLightEntry* lightList, int32_t count,
    const ActiveLights& activeLights, const RenderNode& node, const ShaderPropertySheet* propertySheet,
    bool filterFading, const ForwardLightingSettings& settings, float shadowFade)
{
    const bool vertexLit = (settings.flags & kForwardVertexLit) != 0;
    const ActiveLight* all = activeLights.lights.data();

    // Lights that are fading out leave the list when the caller asks.
    dynamic_array<ObjectLightEntry> filtered(kMemTempAlloc);
    // The filtered array lives at function scope because lightList points into it until the blends
    // have been worked out.
    if (filterFading && !vertexLit)
    {
        filtered.reserve(size_t(std::max(count, 0)));
        for (int32_t i = 0; i < count; ++i)
            if (!all[lightList[i].lightIndex].isFading)
                filtered.push_back(lightList[i]);
        lightList = filtered.data();
        count = int32_t(filtered.size());
    }
    const int32_t n = std::max(count, 0);

    ForwardLightsBlock header;
    header.lightingMode = settings.LightingMode();
    // Pixel lights, then vertex lights; one spare slot for the light that is both.
    dynamic_array<const ActiveLight*> pixelLights(kMemTempAlloc);
    dynamic_array<const ActiveLight*> vertexLights(kMemTempAlloc);
    SphericalHarmonicsL2 sh;

    if (vertexLit)
    {
        // Vertex-lit objects take the first eight lights as they come, with no main light, pixel
        // lights or harmonics.
        for (int32_t i = 0; i < std::min(n, 8); ++i)
            vertexLights.push_back(&all[lightList[i].lightIndex]);
    }
    else
    {
        const int32_t layerBit = 1 << (node.layer & 31);
        // Light 0 serves as main light only if its mask includes the object's layer and it has no
        // cookie. Otherwise the loop below may promote a listed directional light.
        if (activeLights.hasMainLight && !activeLights.lights.empty() && (all[0].cullingMask & layerBit) != 0
            && !all[0].light->HasCookie())
            header.mainLight = &all[0];
        if ((header.lightingMode == 0 || header.lightingMode == 1) && settings.probes != nullptr
            && settings.probes->ambientProbe != nullptr)
            sh = *settings.probes->ambientProbe;

        const bool baked = (settings.flags & kForwardBakedLightmap) != 0;
        // List index of the light that filled the last pixel slot, or -1 if there is none to
        // blend.
        int32_t blendEntry = -1;
        if ((settings.flags & kForwardNoListedLights) == 0)
        {
            for (int32_t i = 0; i < n; ++i)
            {
                if (lightList[i].lightIndex == 0 && header.mainLight != nullptr)
                    continue;
                const ActiveLight& light = all[lightList[i].lightIndex];
                const int32_t mode = light.light->m_RenderMode;
                const bool directional = light.light->m_Type == kLightDirectional;
                if (header.mainLight == nullptr && mode != kLightRenderNotImportant && directional
                    && !light.light->HasCookie())
                {
                    header.mainLight = &light;
                    continue;
                }
                const int32_t addCount = int32_t(pixelLights.size());
                // Important lights become pixel lights even beyond the limit, but they use up
                // slots for the others. With a limit of 2 and the order automatic, important,
                // automatic, the third light is no longer a pixel light.
                if ((mode == kLightRenderImportant || (mode != kLightRenderNotImportant && addCount < settings.maxPixelLights))
                    && (settings.flags & kForwardNoPixelLights) == 0)
                {
                    pixelLights.push_back(&light);
                    // An important light that takes the last slot is not blended and keeps its
                    // full strength.
                    if (int32_t(pixelLights.size()) == settings.maxPixelLights && mode != kLightRenderImportant)
                        blendEntry = i;
                    continue;
                }
                // With a baked lightmap, lights that did not become pixel lights are dropped
                // altogether.
                if (baked)
                    continue;
                // The vertex slots hold positions, so directional lights go into the harmonics, as
                // does everything after the fourth vertex light.
                if (directional || vertexLights.size() >= 4)
                    AddLightToSH(node.worldAABB, *light.light, sh, 1.0f);
                else
                    vertexLights.push_back(&light);
            }

            // Soften the step at the pixel-light limit: the last pixel light fades out
            // as the next light's importance approaches its own.
            auto importance = [&](int32_t k) { return lightList[k].importance; };
            // Counted before the insertion below, which would otherwise shift the index of the
            // last vertex light.
            const int32_t vertexBefore = int32_t(vertexLights.size());
            const bool vertexFull = vertexBefore >= 4;
            // The blend compares the light with its neighbours on both sides, so the first and
            // last entries are left out.
            if (blendEntry > 0 && blendEntry < n - 1)
            {
                const float d = importance(blendEntry - 1) - importance(blendEntry + 1);
                if (d < 1000.0f)
                {
                    // For importances 10, 6 and 5 this gives 1 / 5.001, about 0.2, so the light
                    // keeps a fifth as a pixel light and the rest goes to a vertex slot or the
                    // harmonics. The 0.001 prevents a division by zero when all three are equal.
                    header.lastAddLightBlend =
                        std::clamp((importance(blendEntry) - importance(blendEntry + 1)) / (d + 0.001f), 0.0f, 1.0f);
                    if (!baked)
                    {
                        const ActiveLight& light = all[lightList[blendEntry].lightIndex];
                        if (light.light->m_Type == kLightDirectional)
                            AddLightToSH(node.worldAABB, *light.light, sh, 1.0f - header.lastAddLightBlend);
                        else
                        {
                            // The light goes to the front because SetupForwardBaseLights gives the
                            // complementary share to slot 0. If that makes five, the last vertex
                            // light drops out.
                            vertexLights.insert(vertexLights.begin(), pixelLights.back());
                            if (vertexLights.size() > 4)
                                vertexLights.resize_uninitialized(4);
                        }
                    }
                }
            }
            if (vertexBefore >= 1)
            {
                header.lastVertexLightBlend = 1.0f;
                // List position for the last vertex light, one earlier when the slots were already
                // full: 2 pixel and 3 vertex lights give 4, and so do 2 and 4.
                const int32_t v = int32_t(pixelLights.size()) + vertexBefore - 1 - (vertexFull ? 1 : 0);
                if (v > 0 && v < n - 1)
                {
                    const float d = importance(v - 1) - importance(v + 1);
                    if (d < 1000.0f)
                        header.lastVertexLightBlend =
                            std::clamp((importance(v) - importance(v + 1)) / (d + 0.001f), 0.0f, 1.0f);
                }
            }
        }

        // The object's own probe lighting.
        if (header.lightingMode >= 2 && header.lightingMode <= 4 && settings.probes != nullptr
            && settings.probes->objectProbeSH != nullptr)
        {
            SphericalHarmonicsL2 objectSH;
            // The callback fills objectSH only for objects it has lighting for; when it returns
            // false nothing is added.
            if (settings.probes->objectProbeSH(settings.probes->user, node, header.lightingMode, objectSH))
                sh.Add(objectSH);
        }
    }

    // Mode 5 takes the constants from the object's property sheet and not from the sum in sh.
    if (header.lightingMode == 5)
        ReadSHShaderConstants(propertySheet, header.shConstants);
    else
        sh.GetShaderConstants(header.shConstants);

    header.addLightCount = int32_t(pixelLights.size());
    header.vertexLightCount = int32_t(vertexLights.size());
    const int32_t lightCount = header.addLightCount + header.vertexLightCount;
    dynamic_array<float> fades(kMemTempAlloc);
    fades.resize_initialized(size_t(lightCount), 1.0f);
    bool computed = false;
    // The main light's fade goes into the header. This call also tells whether fades apply at all;
    // if not, the array keeps its ones and the loop is skipped.
    header.mainLightFade = FadeFor(settings, node, propertySheet, header.lightingMode, header.mainLight, shadowFade, computed);
    if (computed)
        for (int32_t i = 0; i < lightCount; ++i)
        {
            const ActiveLight* light = i < header.addLightCount ? pixelLights[size_t(i)] : vertexLights[size_t(i - header.addLightCount)];
            fades[size_t(i)] = FadeFor(settings, node, propertySheet, header.lightingMode, light, shadowFade, computed);
        }

    // Blocks start aligned for their pointers, whatever came before them.
    const size_t align = alignof(ForwardLightsBlock);
    // Rounds up to the next multiple: with an alignment of 8, a buffer of 20 bytes starts the
    // block at 24.
    const size_t offset = (buffer.size() + align - 1) / align * align;
    const size_t bytes = sizeof(ForwardLightsBlock) + size_t(lightCount) * (sizeof(const ActiveLight*) + sizeof(float));
    buffer.resize_initialized(offset + bytes, 0);
    // The address is taken only after the resize, which may have moved the buffer.
    uint8_t* out = buffer.data() + offset;
    std::memcpy(static_cast<void*>(out), &header, sizeof(header));
    // The order is header, light pointers, fades. Pointers come before floats so that both stay
    // aligned without padding, and fade i belongs to pointer i.
    const ActiveLight** pointers = reinterpret_cast<const ActiveLight**>(out + sizeof(ForwardLightsBlock));
    for (int32_t i = 0; i < header.addLightCount; ++i)
        pointers[i] = pixelLights[size_t(i)];
    for (int32_t i = 0; i < header.vertexLightCount; ++i)
        pointers[header.addLightCount + i] = vertexLights[size_t(i)];
    if (lightCount > 0)
        std::memcpy(pointers + lightCount, fades.data(), sizeof(float) * size_t(lightCount));
    return offset;
}

// Writes up to eight lights in view space, and records must hold count entries. The type keyword
// covers the whole set: a single spot selects the spot keyword, otherwise any non-directional
// light selects the point one, and purely directional sets enable neither.
void SetupVertexLights(GfxDevice& device, int32_t count, const LightShaderData* records, ShaderPassContext& state)
{
    const BuiltinSlots& slots = Slots();
    count = std::clamp(count, 0, 8);
    const Matrix4x4f& view = device.GetViewMatrix();
    bool anySpot = false, anyLocal = false;
    for (int32_t i = 0; i < count; ++i)
    {
        const LightShaderData& r = records[i];
        SetVector(device, slots.color[i], r.color);
        const Vector3f p(r.position.x, r.position.y, r.position.z);
        // A directional record holds the axis the light shines along, so it is negated to point
        // towards the light and rotated without translation.
        if (r.type == kLightDirectional)
            SetVector(device, slots.position[i], ToVector(-view.MultiplyVector3(p), 0.0f));
        else
            SetVector(device, slots.position[i], ToVector(view.MultiplyPoint3(p), 1.0f));
        if (r.spotAngle > 0.0f)
        {
            const Vector3f d(r.spotDirection.x, r.spotDirection.y, r.spotDirection.z);
            SetVector(device, slots.spotDirection[i], ToVector(-view.MultiplyVector3(d), 0.0f));
            const float theta = r.spotAngle * 3.14159265358979323846f / 180.0f;
            const float c2 = std::cos(theta * 0.5f), c4 = std::cos(theta * 0.25f);
            // With x = c2 and y = inverse, (cosine - x) * y rises from 0 at the cone's edge to 1
            // at half that angle. For a 60 degree spot c2 is 0.866, c4 is 0.966 and the inverse
            // about 10. Equal cosines, as for a tiny angle, would divide by zero.
            const float inverse = c4 != c2 ? 1.0f / (c4 - c2) : 1.0f;
            SetVector(device, slots.atten[i], Vector4f(c2, inverse, r.attenuation, r.range * r.range));
        }
        else
        {
            SetVector(device, slots.spotDirection[i], Vector4f(0, 0, 1, 0));
            // No cosine is below -1, so with this value no direction falls outside the cone.
            SetVector(device, slots.atten[i], Vector4f(-1, 1, r.attenuation, r.range * r.range));
        }
        anySpot |= r.type == kLightSpot;
        anyLocal |= r.type != kLightDirectional;
    }
    for (int32_t i = count; i < 8; ++i)
    {
        // Slots beyond count are blackened, or lights of an earlier draw would remain in them.
        SetVector(device, slots.color[i], Vector4f(0, 0, 0, 0));
        SetVector(device, slots.position[i], Vector4f(0, 0, 1, 0));
    }
    SetVector(device, slots.vertexLightParams, Vector4f(float(count), 0, 1, 0));
    ClearLightTypeKeywords(state);
    if (anySpot)
        state.keywords.Enable(kLightKeywordSpot);
    else if (anyLocal)
        state.keywords.Enable(kLightKeywordPoint);
}

void SetupVertexLightsFromBlock(GfxDevice& device, const ForwardLightsBlock& block, ShaderPassContext& state)
{
    LightShaderData records[8];
    const int32_t count = std::min(block.vertexLightCount, 8);
    // Reads from the start of the list, so the block must have no pixel lights, as is the case
    // when it was built with kForwardVertexLit.
    const ActiveLight* const* lights = block.GetLights();
    const float* fades = block.GetLightFades();
    for (int32_t i = 0; i < count; ++i)
    {
        records[i] = ShaderDataOf(*lights[i]);
        // Joins the light's own fade with the block's fade for this object. It is applied to a
        // local copy, so the shared record stays unfaded for other objects.
        const float k = lights[i]->fade * fades[i];
        records[i].color = Vector4f(records[i].color.x * k, records[i].color.y * k, records[i].color.z * k, 1.0f);
    }
    SetupVertexLights(device, count, records, state);
}

namespace
{
RectInt ToPixels(const Rectf& r, const Rectf& viewport, bool addViewportOffset)
{
    Rectf pixels(r.x * viewport.width, r.y * viewport.height, r.width * viewport.width, r.height * viewport.height);
    if (addViewportOffset)
    {
        // The offset is added before rounding, so the edges are rounded at their final place in
        // the target. An x of 0.25 in a viewport 800 wide that starts at 100 gives 300.
        pixels.x += viewport.x;
        pixels.y += viewport.y;
    }
    return RoundRectToInt(pixels);
}

bool IsEmpty(const RectInt& r) { return r.width < 1 || r.height < 1; }
}

// The eye rectangles are fractions of the viewport. Single-pass stereo draws both eyes together,
// so both get the union of the two rectangles; otherwise the active eye's rectangle is used, or
// the first one for a light that is not stereo.
void SetLightScissorRect(const Rectf eyeRects[2], bool lightIsStereo, const Rectf& viewport, bool addViewportOffset,
    int32_t targetWidth, int32_t /*targetHeight*/, GfxDevice& device)
{
    if (device.GetSinglePassStereo() != 0)
    {
        RectInt united {0, 0, 0, 0};
        bool any = false;
        for (int eye = 0; eye < 2; ++eye)
        {
            const RectInt r = ToPixels(eyeRects[eye], viewport, addViewportOffset);
            // An empty rectangle is left out, since its corner would stretch the union for
            // nothing. If both are empty the scissor stays 0 by 0.
            if (IsEmpty(r))
                continue;
            if (!any)
                united = r;
            else
            {
                // Joining x 10 width 50 with x 40 width 60 gives x 10 width 90.
                const int32_t x0 = std::min(united.x, r.x), y0 = std::min(united.y, r.y);
                const int32_t x1 = std::max(united.x + united.width, r.x + r.width);
                const int32_t y1 = std::max(united.y + united.height, r.y + r.height);
                united = RectInt {x0, y0, x1 - x0, y1 - y0};
            }
            any = true;
        }
        RectInt rects[2] = {united, united};
        // In mode 1 the second eye's rectangle is moved right by half the target: 1000 pixels for
        // a width of 2000. Other modes use the same rectangle twice.
        if (device.GetSinglePassStereo() == 1)
            rects[1].x += std::max(targetWidth, 1) / 2;
        device.SetStereoScissor(rects);
        return;
    }
    // The clamp keeps the eye number inside the two-element array.
    const int eye = lightIsStereo ? std::clamp(device.GetStereoActiveEye(), 0, 1) : 0;
    device.SetScissorRect(ToPixels(eyeRects[eye], viewport, addViewportOffset));
}

// The rectangle is used only when enabled is true; otherwise scissoring is switched off and rect
// is ignored.
void RestoreScissorRect(bool enabled, const RectInt& rect, GfxDevice& device)
{
    if (enabled)
        device.SetScissorRect(rect);
    else
        device.DisableScissor();
}
