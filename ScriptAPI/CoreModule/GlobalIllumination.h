/*
 * Lays out light data in two stages with fixed sizes. Each kind of light has a struct with just
 * the fields it needs, and LightDataGI flattens them all into one shape marked by a type code.
 * LightmapperUtils reads a Light into the first form, the matching Init overload copies that into
 * the second, and Lightmapping runs the process through whichever delegate is current. The
 * static_asserts turn a change of record size into a compile error instead of misread data.
 */
#pragma once
// SedgeEngine.Experimental.GlobalIllumination: the records that describe lights
// to the global-illumination runtime, and Lightmapping, which the engine asks
// to fill them (through a replaceable delegate).
#include "Platform/ScriptRuntime/Delegate.h"
#include "ScriptAPI/CoreModule/Bindings.h"
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/Light.h"
#include "ScriptAPI/CoreModule/LowLevel.h"
#include "ScriptAPI/CoreModule/Quaternion.h"
#include "ScriptAPI/CoreModule/Vector.h"

namespace SedgeEngine::Experimental::GlobalIllumination
{
// The real linear colour is each channel times m_intensity: (1, 0.5, 0) with 2 stands for (2, 1,
// 0).
struct LinearColor
{
    float m_red;
    float m_green;
    float m_blue;
    float m_intensity;

    static constexpr bool kPointerFree = true;
    // Red, green and blue scaled so the largest is 1; the magnitude goes to the intensity.
    static LinearColor Convert(Color color, float intensity);
    static LinearColor Black() { return LinearColor{0.0f, 0.0f, 0.0f, 0.0f}; }
};
static_assert(sizeof(LinearColor) == 16);

// Unscoped with a byte type, so the values fit the uint8_t fields without casts. Light modes and
// falloffs are separate groups that both use 3, and the compiler will not notice a value from the
// wrong group.
enum : uint8_t
{
    kLightModeRealtime = 0,
    kLightModeUnknown = 3,
    kFalloffInverseSquaredNoRangeAttenuation = 3,
    kFalloffUndefined = 4,
};

struct DirectionalLight
{
    int32_t instanceID;
    bool shadow;
    uint8_t mode;
    Vector3 direction;
    LinearColor color;
    LinearColor indirectColor;
    float penumbraWidthRadian;
    static constexpr bool kPointerFree = true;
};
// 4 + 1 + 1 bytes, 2 of padding, then 48 bytes of floats.
static_assert(sizeof(DirectionalLight) == 56);

struct PointLight
{
    int32_t instanceID;
    bool shadow;
    uint8_t mode;
    Vector3 position;
    LinearColor color;
    LinearColor indirectColor;
    float range;
    float sphereRadius;
    uint8_t falloff;
    static constexpr bool kPointerFree = true;
};
// The single falloff byte at the end is padded to 4, which takes 61 bytes to 64.
static_assert(sizeof(PointLight) == 64);

struct SpotLight
{
    int32_t instanceID;
    bool shadow;
    uint8_t mode;
    Vector3 position;
    Quaternion orientation;
    LinearColor color;
    LinearColor indirectColor;
    float range;
    float sphereRadius;
    // Full angles in radians, as filled in by the SpotLight overload of Extract.
    float coneAngle;
    float innerConeAngle;
    uint8_t falloff;
    static constexpr bool kPointerFree = true;
};
static_assert(sizeof(SpotLight) == 88);

struct RectangleLight
{
    int32_t instanceID;
    bool shadow;
    uint8_t mode;
    Vector3 position;
    Quaternion orientation;
    LinearColor color;
    LinearColor indirectColor;
    float range;
    float width;
    float height;
    uint8_t falloff;
    static constexpr bool kPointerFree = true;
};
static_assert(sizeof(RectangleLight) == 84);

struct DiscLight
{
    int32_t instanceID;
    bool shadow;
    uint8_t mode;
    Vector3 position;
    Quaternion orientation;
    LinearColor color;
    LinearColor indirectColor;
    float range;
    float radius;
    uint8_t falloff;
    static constexpr bool kPointerFree = true;
};
static_assert(sizeof(DiscLight) == 80);

// The record the engine reads, one per light.
struct LightDataGI
{
    int32_t instanceID;
    LinearColor color;
    LinearColor indirectColor;
    Quaternion orientation;
    Vector3 position;
    float range;
    float coneAngle;
    float innerConeAngle;
    // The meaning depends on type: penumbra width for directional, sphere radius for point and
    // spot, width for rectangle, radius for disc. shape1 is used for the rectangle's height and is
    // otherwise zero.
    float shape0;
    float shape1;
    // 0 directional, 1 point, 2 spot, 3 rectangle, 4 disc, as the Init overloads write it.
    uint8_t type;
    uint8_t mode;
    uint8_t shadow;
    uint8_t falloff;

    static constexpr bool kPointerFree = true;

    void Init(const DirectionalLight& light);
    void Init(const PointLight& light);
    void Init(const SpotLight& light);
    void Init(const RectangleLight& light);
    void Init(const DiscLight& light);
    void InitNoBake(int32_t lightInstanceID);
};
// 84 bytes of 4-byte fields plus the four single bytes at the end, so there is no padding; another
// byte field would grow the record to 92.
static_assert(sizeof(LightDataGI) == 88);

// Holds no state. The type of the output argument selects the Extract overload, so the caller must
// already know the light's kind.
struct LightmapperUtils
{
    static void Extract(Light* l, DirectionalLight& dir);
    static void Extract(Light* l, PointLight& point);
    static void Extract(Light* l, SpotLight& spot);
    static void Extract(Light* l, RectangleLight& rect);
    static void Extract(Light* l, DiscLight& disc);
    static LinearColor ExtractIndirect(Light* l);
    static float ExtractInnerCone(Light* l);
};

struct Lightmapping : System::Object
{
    using LightDataArray = Sedge::Collections::NativeArray<LightDataGI>;
    struct RequestLightsDelegate : sr::TypedDelegate<RequestLightsDelegate, void, sr::Array<Light*>*, LightDataArray>
    {
    };

    // Kept apart from the active slot so that ResetDelegate, or SetDelegate with null, can restore
    // it without creating a new delegate.
    static inline RequestLightsDelegate* s_DefaultDelegate;
    static inline RequestLightsDelegate* s_RequestLightsDelegate;

    static void StaticConstructor();
    static void SetDelegate(RequestLightsDelegate* del);
    static RequestLightsDelegate* GetDelegate();
    static void ResetDelegate();
    // Engine-called: `count` records at the address, one per light.
    static void RequestLights(sr::Array<Light*>* lights, void* outLightsPtr, int32_t outLightsCount);
    // The built-in conversion.
    static void DefaultRequestLights(sr::Array<Light*>* requests, LightDataArray lightsOutput);
};
}

namespace SedgeEngine
{
void RegisterGlobalIllumination(sr::Image* image);
}
