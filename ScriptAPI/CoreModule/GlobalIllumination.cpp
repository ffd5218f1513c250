/*
 * Turns script lights into the flat records that the global-illumination runtime reads.
 * RequestLights wraps the engine's buffer in an array and invokes the current delegate; the
 * built-in one walks the lights, extracts each into a struct for its kind, repacks that through
 * the matching Init overload and stores the result. Direct and indirect colours both go through
 * LinearColor::Convert. The two static delegate slots are shared state set up by the class
 * constructor, so the entry points that use them run that constructor first.
 */
#include "ScriptAPI/CoreModule/GlobalIllumination.h"

#include <algorithm>
#include <cmath>

#include "ScriptAPI/CoreModule/RenderPipeline.h"
#include "ScriptAPI/CoreModule/Transform.h"

namespace SedgeEngine::Experimental::GlobalIllumination
{
namespace
{
// Pi divided by 180: a 90 degree angle becomes about 1.5708 radians.
constexpr float kDegreesToRadians = 0.017453292f;

// The numbering that Light::get_type is matched against. It differs from the codes the Init
// overloads write to LightDataGI::type, where directional is 0, point 1 and spot 2, so a value
// must not be copied from one to the other.
enum LightType : int32_t
{
    kSpot = 0,
    kDirectional = 1,
    kPoint = 2,
    kRectangle = 3,
    kDisc = 4,
};

// Turns a null light into a script-level null reference error. The dereference at the end counts
// on the raise not returning.
Light& Checked(Light* l)
{
    if (l == nullptr)
        sr::RaiseNullReference();
    return *l;
}

// A template because the per-kind records share these field names but no base type. The mode is
// realtime for every light extracted, and any non-zero shadow setting becomes true.
template<class Record>
void ExtractCommon(Light& light, Record& record)
{
    record.instanceID = light.GetInstanceID();
    record.mode = kLightModeRealtime;
    record.shadow = light.get_shadows() != 0;
}
}

// Splits a scaled colour into a hue whose largest channel is 1 and a separate intensity. The
// graphics setting decides whether the intensity is applied before or after the conversion to
// linear space, and the two orders give different results because that conversion is a curve.
LinearColor LinearColor::Convert(Color color, float intensity)
{
    Color linear;
    if (Rendering::GraphicsSettings::get_lightsUseLinearIntensity())
    {
        // Converted first, then scaled, so doubling the intensity exactly doubles the linear
        // result. Alpha is left unscaled in both branches.
        linear = color.get_linear();
        linear.r *= intensity;
        linear.g *= intensity;
        linear.b *= intensity;
    }
    else
    {
        // Scaled first, so the intensity passes through the conversion curve together with the
        // colour.
        linear = Color{color.r * intensity, color.g * intensity, color.b * intensity, color.a}.get_linear();
    }
    const float largest = std::max({linear.r, linear.g, linear.b});
    // Written as a negated comparison so that a NaN maximum is caught along with zero and negative
    // ones; all of them would spoil the division below.
    if (!(largest > 0.0f))
        return Black();
    const float scale = 1.0f / largest;
    // A linear (2, 1, 0) is stored as (1, 0.5, 0) with intensity 2; multiplying back restores it.
    return LinearColor{linear.r * scale, linear.g * scale, linear.b * scale, largest};
}

// Writes every field, so nothing from an earlier use of the record survives. This kind has no
// place, reach or cone, hence the zeros and the undefined falloff.
void LightDataGI::Init(const DirectionalLight& light)
{
    instanceID = light.instanceID;
    color = light.color;
    indirectColor = light.indirectColor;
    // The source has a direction but no rotation; the fixed up vector settles the roll around that
    // direction.
    orientation = Quaternion::LookRotation(light.direction, Vector3{0.0f, 1.0f, 0.0f});
    position = Vector3{0.0f, 0.0f, 0.0f};
    range = 0.0f;
    coneAngle = 0.0f;
    innerConeAngle = 0.0f;
    shape0 = light.penumbraWidthRadian;
    shape1 = 0.0f;
    type = 0;
    mode = light.mode;
    shadow = light.shadow ? 1 : 0;
    falloff = kFalloffUndefined;
}

// PointLight carries no rotation, so the identity is stored; shape0 holds the sphere radius.
void LightDataGI::Init(const PointLight& light)
{
    instanceID = light.instanceID;
    color = light.color;
    indirectColor = light.indirectColor;
    orientation = Quaternion::get_identity();
    position = light.position;
    range = light.range;
    coneAngle = 0.0f;
    innerConeAngle = 0.0f;
    shape0 = light.sphereRadius;
    shape1 = 0.0f;
    type = 1;
    mode = light.mode;
    shadow = light.shadow ? 1 : 0;
    falloff = light.falloff;
}

// The one overload that takes its cone angles from the source; the others zero them. Both angles
// are already in radians here.
void LightDataGI::Init(const SpotLight& light)
{
    instanceID = light.instanceID;
    color = light.color;
    indirectColor = light.indirectColor;
    orientation = light.orientation;
    position = light.position;
    range = light.range;
    coneAngle = light.coneAngle;
    innerConeAngle = light.innerConeAngle;
    shape0 = light.sphereRadius;
    shape1 = 0.0f;
    type = 2;
    mode = light.mode;
    shadow = light.shadow ? 1 : 0;
    falloff = light.falloff;
}

// The one overload that fills both shape slots: width in shape0, height in shape1.
void LightDataGI::Init(const RectangleLight& light)
{
    instanceID = light.instanceID;
    color = light.color;
    indirectColor = light.indirectColor;
    orientation = light.orientation;
    position = light.position;
    range = light.range;
    coneAngle = 0.0f;
    innerConeAngle = 0.0f;
    shape0 = light.width;
    shape1 = light.height;
    type = 3;
    mode = light.mode;
    shadow = light.shadow ? 1 : 0;
    falloff = light.falloff;
}

// Only the radius is needed to describe the shape, so shape1 is zeroed.
void LightDataGI::Init(const DiscLight& light)
{
    instanceID = light.instanceID;
    color = light.color;
    indirectColor = light.indirectColor;
    orientation = light.orientation;
    position = light.position;
    range = light.range;
    coneAngle = 0.0f;
    innerConeAngle = 0.0f;
    shape0 = light.radius;
    shape1 = 0.0f;
    type = 4;
    mode = light.mode;
    shadow = light.shadow ? 1 : 0;
    falloff = light.falloff;
}

// Sets just the id and the mode, so the caller must start from a zeroed record. The type then
// stays 0, which is also the directional code; the unknown mode is what tells the two apart.
void LightDataGI::InitNoBake(int32_t lightInstanceID)
{
    instanceID = lightInstanceID;
    mode = kLightModeUnknown;
}

// Same colour as the direct term, with the intensity multiplied by the bounce factor: intensity 2
// with bounce 0.5 converts at 1, and a bounce of 0 comes out black.
LinearColor LightmapperUtils::ExtractIndirect(Light* l)
{
    Light& light = Checked(l);
    return LinearColor::Convert(light.get_color(), light.get_intensity() * light.get_bounceIntensity());
}

// Scales the tangent of the half angle by 46/64, not the angle itself, so the inner cone stays
// narrower than the outer. For 90 degrees the half angle has tangent 1, atan(0.71875) is about
// 0.623, and the full inner angle is about 1.246 radians, or 71.4 degrees.
float LightmapperUtils::ExtractInnerCone(Light* l)
{
    const float half = Checked(l).get_spotAngle() * 0.5f * kDegreesToRadians;
    return 2.0f * std::atan(std::tan(half) * 46.0f * 0.015625f);
}

// Assigns every field of its output, as the other Extract overloads do; that lets
// DefaultRequestLights reuse one struct for many lights.
void LightmapperUtils::Extract(Light* l, DirectionalLight& dir)
{
    Light& light = Checked(l);
    ExtractCommon(light, dir);
    dir.direction = light.get_transform()->get_forward();
    dir.color = LinearColor::Convert(light.get_color(), light.get_intensity());
    dir.indirectColor = ExtractIndirect(l);
    dir.penumbraWidthRadian = 0.0f;
}

void LightmapperUtils::Extract(Light* l, PointLight& point)
{
    Light& light = Checked(l);
    ExtractCommon(light, point);
    point.position = light.get_transform()->get_position();
    point.color = LinearColor::Convert(light.get_color(), light.get_intensity());
    point.indirectColor = ExtractIndirect(l);
    point.range = light.get_range();
    point.sphereRadius = 0.0f;
    point.falloff = kFalloffInverseSquaredNoRangeAttenuation;
}

void LightmapperUtils::Extract(Light* l, SpotLight& spot)
{
    Light& light = Checked(l);
    ExtractCommon(light, spot);
    Transform* transform = light.get_transform();
    spot.position = transform->get_position();
    spot.orientation = transform->get_rotation();
    spot.color = LinearColor::Convert(light.get_color(), light.get_intensity());
    spot.indirectColor = ExtractIndirect(l);
    spot.range = light.get_range();
    spot.sphereRadius = 0.0f;
    // The full cone angle, not the half angle; ExtractInnerCone also returns a full angle, so the
    // two can be compared directly.
    spot.coneAngle = light.get_spotAngle() * kDegreesToRadians;
    spot.innerConeAngle = ExtractInnerCone(l);
    spot.falloff = kFalloffInverseSquaredNoRangeAttenuation;
}

void LightmapperUtils::Extract(Light* l, RectangleLight& rect)
{
    Light& light = Checked(l);
    ExtractCommon(light, rect);
    Transform* transform = light.get_transform();
    rect.position = transform->get_position();
    rect.orientation = transform->get_rotation();
    rect.color = LinearColor::Convert(light.get_color(), light.get_intensity());
    rect.indirectColor = ExtractIndirect(l);
    rect.range = light.get_range();
    rect.width = 0.0f;
    rect.height = 0.0f;
    rect.falloff = kFalloffInverseSquaredNoRangeAttenuation;
}

void LightmapperUtils::Extract(Light* l, DiscLight& disc)
{
    Light& light = Checked(l);
    ExtractCommon(light, disc);
    Transform* transform = light.get_transform();
    disc.position = transform->get_position();
    disc.orientation = transform->get_rotation();
    disc.color = LinearColor::Convert(light.get_color(), light.get_intensity());
    disc.indirectColor = ExtractIndirect(l);
    disc.range = light.get_range();
    disc.radius = 0.0f;
    disc.falloff = kFalloffInverseSquaredNoRangeAttenuation;
}

// The default must be created first, because the second line copies it into the active slot.
void Lightmapping::StaticConstructor()
{
    s_DefaultDelegate = RequestLightsDelegate::New<&Lightmapping::DefaultRequestLights>();
    s_RequestLightsDelegate = s_DefaultDelegate;
}

// Null selects the default, so the active slot is not emptied this way. The class constructor has
// to run before the assignment: run later, it would overwrite the caller's delegate with the
// default.
void Lightmapping::SetDelegate(RequestLightsDelegate* del)
{
    sr::RunClassConstructor(sr::ClassOf<Lightmapping>());
    s_RequestLightsDelegate = del != nullptr ? del : s_DefaultDelegate;
}

Lightmapping::RequestLightsDelegate* Lightmapping::GetDelegate()
{
    sr::RunClassConstructor(sr::ClassOf<Lightmapping>());
    return s_RequestLightsDelegate;
}

void Lightmapping::ResetDelegate()
{
    sr::RunClassConstructor(sr::ClassOf<Lightmapping>());
    s_RequestLightsDelegate = s_DefaultDelegate;
}

// Writes made through the array land in the engine's own memory, and Allocator::None goes with a
// buffer this code did not allocate. A negative count is treated as zero.
void Lightmapping::RequestLights(sr::Array<Light*>* lights, void* outLightsPtr, int32_t outLightsCount)
{
    sr::RunClassConstructor(sr::ClassOf<Lightmapping>());
    const LightDataArray output = Sedge::Collections::LowLevel::Unsafe::NativeArrayUtility::WrapExistingData<LightDataGI>(
        outLightsPtr, outLightsCount < 0 ? 0 : outLightsCount, Sedge::Collections::Allocator::None);
    // Read once into a local, so the pointer tested is the pointer invoked even if the slot
    // changes in between.
    RequestLightsDelegate* current = s_RequestLightsDelegate;
    if (current == nullptr)
        sr::RaiseNullReference();
    current->Invoke(lights, output);
}

// With 5 lights and room for 3, the first 3 are converted; with room to spare, the surplus records
// are left untouched. The per-kind structs live outside the loop as scratch space.
void Lightmapping::DefaultRequestLights(sr::Array<Light*>* requests, LightDataArray lightsOutput)
{
    sr::Ref<sr::Array<Light*>> lights = requests;
    DirectionalLight dir{};
    PointLight point{};
    SpotLight spot{};
    RectangleLight rect{};
    DiscLight disc{};
    // Only as many records as the engine supplied room for.
    const int32_t count = std::min(lights->get_Length(), lightsOutput.get_Length());
    for (int32_t i = 0; i < count; ++i)
    {
        Light* light = (*lights)[i];
        // Each record starts empty: a light of an unknown type never carries
        // the previous light's values.
        LightDataGI ld{};
        // A null entry raises here and ends the whole call; records stored for earlier lights stay
        // written.
        switch (Checked(light).get_type())
        {
            case kSpot: LightmapperUtils::Extract(light, spot); ld.Init(spot); break;
            case kDirectional: LightmapperUtils::Extract(light, dir); ld.Init(dir); break;
            case kPoint: LightmapperUtils::Extract(light, point); ld.Init(point); break;
            case kRectangle: LightmapperUtils::Extract(light, rect); ld.Init(rect); break;
            case kDisc: LightmapperUtils::Extract(light, disc); ld.Init(disc); break;
            default: ld.InitNoBake(light->GetInstanceID()); break;
        }
        // The record is a local copy, so it reaches the output only through this store.
        lightsOutput.set_Item(i, ld);
    }
}
}

namespace SedgeEngine
{
// Publishes the records and Lightmapping under their script names. The parameter names listed for
// a method follow the order of its C++ parameters and have to be kept in step by hand.
void RegisterGlobalIllumination(sr::Image* image)
{
    using namespace Experimental::GlobalIllumination;
    const char* ns = "SedgeEngine.Experimental.GlobalIllumination";
    sr::DefineValueType<LinearColor>(image, ns, "LinearColor");
    sr::DefineValueType<DirectionalLight>(image, ns, "DirectionalLight");
    sr::DefineValueType<PointLight>(image, ns, "PointLight");
    sr::DefineValueType<SpotLight>(image, ns, "SpotLight");
    sr::DefineValueType<RectangleLight>(image, ns, "RectangleLight");
    sr::DefineValueType<DiscLight>(image, ns, "DiscLight");
    sr::DefineValueType<LightDataGI>(image, ns, "LightDataGI");
    using L = Lightmapping;
    // StaticConstructor is attached as the class constructor, which is what the
    // RunClassConstructor calls in the methods above trigger.
    sr::DefineClass<L, System::Object>(image, ns, "Lightmapping")
        .StaticField("s_DefaultDelegate", &L::s_DefaultDelegate, sr::kFieldPrivate)
        .StaticField("s_RequestLightsDelegate", &L::s_RequestLightsDelegate, sr::kFieldPrivate)
        .Method<&L::SetDelegate>("SetDelegate", {"del"})
        .Method<&L::GetDelegate>("GetDelegate")
        .Method<&L::ResetDelegate>("ResetDelegate")
        .Method<&L::RequestLights>("RequestLights", {"lights", "outLightsPtr", "outLightsCount"}, sr::kMethodPrivate)
        .Method<&L::DefaultRequestLights>("DefaultRequestLights", {"requests", "lightsOutput"}, sr::kMethodPrivate)
        .ClassConstructor<&L::StaticConstructor>();
    sr::DefineClass<L::RequestLightsDelegate, System::MulticastDelegate>(image, ns, "RequestLightsDelegate")
        .NestedIn<L>()
        .Method<&L::RequestLightsDelegate::Invoke>("Invoke", {"requests", "lightsOutput"});
}
}
