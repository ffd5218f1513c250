// Records of particle systems: the main settings, the start values, the shape
// (a mesh shape names its mesh and may take a texture's colours),
// the emission rate and up to eight bursts ("bursts=1:5,2.5:3", time:count), and
// the systems of objects above that its particles feed ("subEmitters=Sparks:death"),
// the Light above whose copies a share of the particles carry ("lights=Lamp"),
// what its particles collide with ("collision=planes collisionPlanes=Floor", or the
// 3D or 2D physics world) and the colliders above that are its triggers
// ("triggers=Zone inside=kill"), and the curl noise that pushes its particles
// ("noise=2 noiseFrequency=1.5").
// Fields left out keep the component's defaults. The renderer's records name
// its render mode, its material and, for mesh particles, its mesh.
#include "Tools/DataBuilder/DataBuilder.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <tuple>

#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Modules/ParticleSystem/ParticleSystemRenderer.h"
#include "Modules/Physics/Public/Collider.h"
#include "Modules/Physics2D/Public/Collider2D.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/Word.h"
#include "Tools/DataBuilder/DataText.h"

namespace
{
// Ties the word used in a record to the value stored in the shape module.
struct ShapeName
{
    const char* name;
    ShapeType type;
};
constexpr ShapeName kShapes[] = {{"sphere", ShapeType::Sphere}, {"hemisphere", ShapeType::Hemisphere}, {"cone", ShapeType::Cone},
    {"coneVolume", ShapeType::ConeVolume}, {"circle", ShapeType::Circle}, {"line", ShapeType::Line}, {"donut", ShapeType::Donut},
    {"rectangle", ShapeType::Rectangle}, {"box", ShapeType::Box}, {"boxFaces", ShapeType::BoxFaces},
    {"boxEdges", ShapeType::BoxEdges}, {"mesh", ShapeType::Mesh}};
// The position in this list is the number stored as placementMode, so the order must not change:
// "vertex" is 0, "edge" 1 and "triangle" 2.
constexpr const char* kMeshPlacements[] = {"vertex", "edge", "triangle"};

// The asset of that name above, when it is a T.
template<class T>
T* AssetNamed(const std::map<std::string, Object*>& assets, const std::string& name)
{
    // An unknown name and an asset of another type both give null, so callers report the two cases
    // with one message.
    auto it = assets.find(name);
    return it != assets.end() ? dynamic_cast<T*>(it->second) : nullptr;
}

// The comma-separated objects above that a list field names, each with a T; at most `most`.
template<class T>
bool ObjectsWith(const std::string& text, const std::map<std::string, GameObject*>& objects, size_t most, std::vector<T*>& out)
{
    // Results are appended in the order of the text. After a failure `out` may already hold the
    // objects found before the bad name, so callers use it only when this returns true.
    std::vector<std::string_view> names;
    SplitStringToViews(text, ',', names);
    if (names.empty() || names.size() > most)
        return false;
    for (const std::string_view name : names)
    {
        auto it = objects.find(std::string(name));
        T* found = it != objects.end() ? it->second->QueryComponent<T>() : nullptr;
        if (found == nullptr)
            return false;
        out.push_back(found);
    }
    return true;
}
} // namespace

// Reads the collision fields first and the trigger fields second. Within each group the field that
// enables the module comes first, because the fields after it are refused while the module is off.
// A failure can leave earlier fields already stored in the modules.
bool DataBuilder::LoadParticleCollisionFields(const TextRecord& c, ParticleSystemModules& m,
    const std::map<std::string, GameObject*>& objects)
{
    CollisionModule& collision = m.collision;
    if (const std::string* p = c.Find("collision"))
    {
        if (*p != "planes" && *p != "world" && *p != "world2D")
            return Fail(c.line, "collision is not planes, world or world2D");
        collision.enabled = true;
        // Both physics worlds share one type and differ only in collisionMode: "world" stores 0
        // and "world2D" stores 1.
        collision.type = *p == "planes" ? CollisionModule::kTypePlanes : CollisionModule::kTypeWorld;
        collision.collisionMode = *p == "world2D" ? 1 : 0;
    }
    const std::string* planes = c.Find("collisionPlanes");
    // The two fields need each other. This branch is entered when either one is present, and the
    // test inside then refuses a plane list without collision=planes as well as collision=planes
    // without a list.
    if (planes != nullptr || (collision.enabled && collision.type == CollisionModule::kTypePlanes))
    {
        std::vector<Transform*> found;
        // ObjectsWith runs last, once `planes` is known not to be null, and its limit of
        // kMaxPlanes bounds the index used to fill collision.planes.
        if (!collision.enabled || collision.type != CollisionModule::kTypePlanes || planes == nullptr ||
            !ObjectsWith(*planes, objects, CollisionModule::kMaxPlanes, found))
            return Fail(c.line, "collision=planes goes with collisionPlanes=<1 to 6 objects above>, comma separated");
        for (size_t i = 0; i < found.size(); ++i)
            collision.planes[i] = found[i];
    }
    // Each row holds a key, the curve it sets and its upper limit. Only bounce may go up to 2, so
    // bounce=1.5 is accepted while dampen=1.5 is refused.
    for (auto [key, curve, most] : {std::tuple<const char*, MinMaxCurve*, float>{"bounce", &collision.m_Bounce, 2.0f},
             {"dampen", &collision.m_Dampen, 1.0f}, {"lifetimeLoss", &collision.m_EnergyLossOnCollision, 1.0f}})
        if (const std::string* p = c.Find(key))
        {
            float v = 0.0f;
            // The range is written as a negated "inside" test so that NaN, for which every
            // comparison is false, is refused too.
            if (!collision.enabled || !ParseFloatList(*p, &v, 1) || !(v >= 0.0f && v <= most))
                return Fail(c.line, std::string(key) + " is a number from 0 to " + (most > 1.0f ? "2" : "1") +
                                        " of a system with collision=");
            curve->Reset(kMinMaxCurveConstant, v);
        }
    if (const std::string* p = c.Find("collisionMessages"))
        if (!collision.enabled || !ParseBool(*p, collision.collisionMessages))
            return Fail(c.line, "collisionMessages is true or false on a system with collision=");

    // The 3D or 2D colliders of objects above whose insides the particles are tested against.
    TriggerModule& trigger = m.trigger;
    if (const std::string* p = c.Find("triggers"))
    {
        std::vector<Sedge::Component*> found;
        std::vector<std::string_view> names;
        SplitStringToViews(*p, ',', names);
        bool named = !names.empty() && names.size() <= size_t(TriggerModule::kMaxShapes);
        // Stops at the first name that fails. The null shape is still pushed to the list, but the
        // check after the loop returns before the list is used.
        for (size_t i = 0; named && i < names.size(); ++i)
        {
            auto it = objects.find(std::string(names[i]));
            Sedge::Component* shape = nullptr;
            // A 3D collider wins when an object has both kinds. For an unknown name the first
            // operand is false, so the iterator is not dereferenced and shape stays null.
            if (it != objects.end() && (shape = it->second->QueryComponent<Collider>()) == nullptr)
                shape = it->second->QueryComponent<Collider2D>();
            named = shape != nullptr;
            found.push_back(shape);
        }
        if (!named)
            return Fail(c.line, "triggers names 1 to 6 objects above with a 3D or 2D collider, comma separated");
        // The list was limited to kMaxShapes above, which keeps this index in range.
        for (size_t i = 0; i < found.size(); ++i)
            trigger.collisionShapes[i] = found[i];
        trigger.enabled = true;
    }
    // The position in this list is the stored action: "ignore" is 0, "kill" 1 and "callback" 2.
    static const char* const kActions[] = {"ignore", "kill", "callback"};
    for (auto [key, action] : {std::pair<const char*, int32_t*>{"inside", &trigger.inside}, {"outside", &trigger.outside},
             {"enter", &trigger.enter}, {"exit", &trigger.exit}})
        if (const std::string* p = c.Find(key))
        {
            const auto* found = std::find(std::begin(kActions), std::end(kActions), std::string_view(*p));
            // Relies on the triggers field having been handled already, since that is what sets
            // enabled. An action without triggers= therefore fails unless the module was on
            // beforehand.
            if (!trigger.enabled || found == std::end(kActions))
                return Fail(c.line, std::string(key) + " is ignore, kill or callback on a system with triggers=");
            *action = int32_t(found - std::begin(kActions));
        }
    return true;
}

// Applies one record to a particle system, whose current values serve as the defaults. References
// resolve only through the two maps, so an object or asset must be in them before a record can
// name it. Fields are stored as they are read, so a false return can leave the system partly
// changed.
bool DataBuilder::LoadParticleSystemFields(const TextRecord& c, ParticleSystem& system,
    const std::map<std::string, GameObject*>& objects, const std::map<std::string, Object*>& assets)
{
    // The list covers the keys read here and those read by LoadParticleCollisionFields; a field
    // added to either belongs in it too.
    if (!CheckFields(c, {"duration", "looping", "prewarm", "playOnAwake", "seed", "space", "lifetime", "speed", "size",
            "maxParticles", "rate", "bursts", "shape", "radius", "angle", "colorOverLifetime", "sizeOverLifetime",
            "rotationOverLifetime", "textureSheet", "sheetSprites", "externalForces", "trails", "shapeMesh", "meshPlacement", "shapeTexture",
            "subEmitters", "lights", "lightRatio", "maxLights", "collision", "collisionPlanes", "bounce", "dampen",
            "lifetimeLoss", "collisionMessages", "triggers", "inside", "outside", "enter", "exit", "noise", "noiseFrequency"}))
        return false;
    ParticleSystemReadOnlyState& s = system.GetMainSettings();
    ParticleSystemModules& m = system.GetModules();
    // Scratch values shared by the lambdas and the blocks below. Each user parses into them before
    // reading them, so nothing carries over from one field to the next.
    float v = 0.0f;
    int number = 0;
    // A number field within [lo, hi].
    auto number_in = [&](const char* key, float lo, float hi, float& out) {
        const std::string* p = c.Find(key);
        // An absent field counts as success and leaves `out` alone, which is how defaults survive.
        if (p == nullptr)
            return true;
        if (!ParseFloatList(*p, &v, 1) || !(v >= lo && v <= hi))
            return Fail(c.line, std::string(key) + " is not a number from " + std::to_string(lo) + " to " + std::to_string(hi));
        // Written only after the range check, so a refused number does not reach the caller's
        // variable.
        out = v;
        return true;
    };
    auto flag = [&](const char* key, bool& out) {
        const std::string* p = c.Find(key);
        if (p != nullptr && !ParseBool(*p, out))
            return Fail(c.line, std::string(key) + " is not true or false");
        return true;
    };
    // These start from the component's own values, so storing them all below writes an absent
    // field's value back unchanged.
    float duration = s.lengthInSec, lifetime = m.initial.startLifetime.scalar, speed = m.initial.startSpeed.scalar;
    float size = m.initial.startSize.scalar, rate = m.emission.data.rateOverTime.scalar;
    float radius = m.shape.radius.value, angle = m.shape.angle;
    // All seven numbers are checked before any of them is stored.
    if (!number_in("duration", 0.05f, 100000.0f, duration) || !number_in("lifetime", 0.0001f, 100000.0f, lifetime) ||
        !number_in("speed", -100000.0f, 100000.0f, speed) || !number_in("size", 0.0f, 100000.0f, size) ||
        !number_in("rate", 0.0f, 100000.0f, rate) || !number_in("radius", 0.0001f, 100000.0f, radius) ||
        !number_in("angle", 0.0f, 90.0f, angle))
        return false;
    if (!flag("looping", s.looping) || !flag("prewarm", s.prewarm) || !flag("playOnAwake", s.playOnAwake))
        return false;
    s.lengthInSec = duration;
    // Reset with the constant kind makes each of these four a single number, whether or not the
    // record gave the field.
    m.initial.startLifetime.Reset(kMinMaxCurveConstant, lifetime);
    m.initial.startSpeed.Reset(kMinMaxCurveConstant, speed);
    m.initial.startSize.Reset(kMinMaxCurveConstant, size);
    m.emission.data.rateOverTime.Reset(kMinMaxCurveConstant, rate);
    m.shape.radius.value = radius;
    m.shape.angle = angle;
    if (const std::string* p = c.Find("seed"))
    {
        // Negative numbers are refused before the cast to unsigned, where -1 would turn into
        // 4294967295.
        if (!ParseInt(*p, number) || number < 0)
            return Fail(c.line, "seed is not a whole number of at least 0");
        // An explicit seed switches the automatic one off, so that the two do not compete.
        s.autoRandomSeed = false;
        s.randomSeed = uint32_t(number);
    }
    if (const std::string* p = c.Find("space"))
    {
        if (*p != "local" && *p != "world")
            return Fail(c.line, "space is not local or world");
        s.moveWithTransform = *p == "world" ? kSimulationSpaceWorld : kSimulationSpaceLocal;
    }
    // The scene's wind zones and force fields push the particles, scaled by the value.
    if (const std::string* p = c.Find("externalForces"))
    {
        // Zero is accepted and still enables the module.
        if (!ParseFloatList(*p, &v, 1) || !(v >= 0.0f && v <= 100000.0f))
            return Fail(c.line, "externalForces is not a multiplier from 0 to 100000");
        m.externalForces.enabled = true;
        m.externalForces.multiplierCurve.Reset(kMinMaxCurveConstant, v);
    }
    // Curl noise pushing the particles about: its strength, and how fine it is ("noiseFrequency").
    if (const std::string* p = c.Find("noise"))
    {
        if (!ParseFloatList(*p, &v, 1) || !(v >= 0.0f && v <= 100000.0f))
            return Fail(c.line, "noise is not a strength from 0 to 100000");
        m.noise.enabled = true;
        m.noise.strength.Reset(kMinMaxCurveConstant, v);
    }
    // Has to follow the noise block, which sets enabled. A frequency by itself is an error rather
    // than a silently ignored field.
    if (c.Find("noiseFrequency") != nullptr && !m.noise.enabled)
        return Fail(c.line, "noiseFrequency goes with noise=<strength>");
    if (!number_in("noiseFrequency", 0.0001f, 100000.0f, m.noise.frequency))
        return false;
    // Trails behind each particle, or ribbons joining them (the renderer's trailMaterial draws them).
    if (const std::string* p = c.Find("trails"))
    {
        if (*p != "particles" && *p != "ribbon")
            return Fail(c.line, "trails is not particles or ribbon");
        m.trail.enabled = true;
        m.trail.mode = *p == "particles" ? TrailModule::kModeParticles : TrailModule::kModeRibbon;
    }
    // Systems of objects above fed by this one's particles: "Sparks:death,Smoke:birth".
    if (const std::string* p = c.Find("subEmitters"))
    {
        static const char* const kTypes[] = {"birth", "collision", "death", "trigger", "manual"};
        std::vector<std::string_view> items;
        SplitStringToViews(*p, ',', items);
        for (const std::string_view item : items)
        {
            // The first colon splits the item: in "Sparks:death" it is at 6, leaving the name
            // "Sparks" and the type "death".
            const size_t colon = item.find(':');
            int type = -1;
            // The index in kTypes is the stored type, so "death" gives 2. Without a colon the loop
            // does not run, type stays -1 and the item is refused.
            for (int t = 0; colon != std::string_view::npos && t < int(std::size(kTypes)); ++t)
                if (item.substr(colon + 1) == kTypes[t])
                    type = t;
            if (type < 0)
                return Fail(c.line, "subEmitters is not name:birth|collision|death|trigger|manual, comma separated");
            const std::string name(item.substr(0, colon));
            auto it = objects.find(name);
            ParticleSystem* child = it != objects.end() ? it->second->QueryComponent<ParticleSystem>() : nullptr;
            // A system may not name itself, as it would then be fed by its own particles.
            if (child == nullptr || child == &system)
                return Fail(c.line, "subEmitters names \"" + name + "\", which is not a particle system above");
            SubEmitterData entry;
            entry.emitter = child;
            entry.type = type;
            // Entries keep the order of the text, and a name given twice is added twice, for
            // instance once for birth and once for death.
            m.sub.subEmitters.push_back(entry);
        }
        m.sub.enabled = true;
    }
    // Real-time lights copied from the Light of an object above onto a share of the particles.
    if (const std::string* p = c.Find("lights"))
    {
        auto it = objects.find(*p);
        Light* light = it != objects.end() ? it->second->QueryComponent<Light>() : nullptr;
        if (light == nullptr)
            return Fail(c.line, "lights names \"" + *p + "\", which is not an object with a Light above");
        m.lights.enabled = true;
        m.lights.light = light;
        // Set before lightRatio is read, so lights=Lamp alone gives 1, while an added
        // lightRatio=0.25 replaces it.
        m.lights.ratio = 1.0f;
    }
    // Without lights= the ratio is stored but the module is not switched on.
    if (!number_in("lightRatio", 0.0f, 1.0f, m.lights.ratio))
        return false;
    if (const std::string* p = c.Find("maxLights"))
    {
        if (!ParseInt(*p, number) || number < 0)
            return Fail(c.line, "maxLights is not a whole number of 0 or more");
        m.lights.maxLights = number;
    }
    // The helper has already reported its own error, so only the result is passed on.
    if (!LoadParticleCollisionFields(c, m, objects))
        return false;
    if (const std::string* p = c.Find("maxParticles"))
    {
        if (!ParseInt(*p, number) || number < 0)
            return Fail(c.line, "maxParticles is not a whole number of at least 0");
        m.initial.maxNumParticles = number;
    }
    if (const std::string* p = c.Find("shape"))
    {
        const ShapeName* found = nullptr;
        // The loop does not stop at a match; the names in kShapes are all different, so at most
        // one fits.
        for (const ShapeName& shape : kShapes)
            if (*p == shape.name)
                found = &shape;
        if (found == nullptr)
            return Fail(c.line, "shape is not one of sphere, hemisphere, cone, coneVolume, circle, line, donut, rectangle, "
                                "box, boxFaces, boxEdges, mesh");
        m.shape.type = int32_t(found->type);
    }
    // The mesh a shape=mesh emitter places its particles on, at its vertices, on its edges or on its triangles.
    if (const std::string* p = c.Find("shapeMesh"))
    {
        Mesh* mesh = AssetNamed<Mesh>(assets, *p);
        if (mesh == nullptr)
            return Fail(c.line, "shapeMesh \"" + *p + "\" is not a Mesh above");
        m.shape.m_Mesh = PPtr<Mesh>(mesh);
    }
    // Tests the stored type, not the text, so a system that already had the mesh shape needs
    // shapeMesh as well. The opposite case is allowed: shapeMesh with another shape is just
    // stored.
    if (m.shape.type == int32_t(ShapeType::Mesh) && c.Find("shapeMesh") == nullptr)
        return Fail(c.line, "shape=mesh needs shapeMesh=<a Mesh above>");
    if (const std::string* p = c.Find("meshPlacement"))
    {
        const auto* found = std::find(std::begin(kMeshPlacements), std::end(kMeshPlacements), std::string_view(*p));
        if (found == std::end(kMeshPlacements))
            return Fail(c.line, "meshPlacement is not one of vertex, edge, triangle");
        // The distance from the start of the list is the stored number, so "triangle" gives 2.
        m.shape.placementMode = int32_t(found - std::begin(kMeshPlacements));
    }
    // A texture whose colour at each new particle's place tints it.
    if (const std::string* p = c.Find("shapeTexture"))
    {
        Texture2D* texture = AssetNamed<Texture2D>(assets, *p);
        if (texture == nullptr)
            return Fail(c.line, "shapeTexture \"" + *p + "\" is not a Texture2D above");
        m.shape.m_Texture = PPtr<Texture2D>(texture);
    }
    if (const std::string* p = c.Find("bursts"))
    {
        std::vector<std::string_view> parts;
        SplitStringToViews(*p, ',', parts);
        // Checked before the loop because bursts[count++] below has no bound of its own.
        if (parts.size() > size_t(kMaxEmissionBursts))
            return Fail(c.line, "bursts holds more than 8 time:count pairs");
        int32_t count = 0;
        for (std::string_view part : parts)
        {
            const size_t colon = part.find(':');
            float time = 0.0f, amount = 0.0f;
            // For "2.5:3" the colon is at 3, giving the time 2.5 and the count 3. The checks run
            // left to right, so the text is cut only once a colon is known to exist.
            if (colon == std::string_view::npos || !ParseFloatList(std::string(part.substr(0, colon)), &time, 1) ||
                !ParseFloatList(std::string(part.substr(colon + 1)), &amount, 1) || !(time >= 0.0f) || !(amount >= 0.0f))
                return Fail(c.line, "bursts is not time:count,... with times and counts of at least 0");
            ParticleSystemEmissionBurst& burst = m.emission.data.bursts[count++];
            burst.time = time;
            burst.countCurve.Reset(kMinMaxCurveConstant, amount);
        }
        // Set only after every pair has parsed. Bursts are written from index 0, so the list
        // replaces earlier ones instead of adding to them.
        m.emission.data.burstCount = count;
    }
    // Over-lifetime modules: a colour blend from birth to death, a size factor
    // going linearly from birth to death, a constant turn in degrees a second.
    if (const std::string* p = c.Find("colorOverLifetime"))
    {
        // Hides the outer `v`: the first four numbers are the colour at birth, the last four the
        // colour at death.
        float v[8];
        if (!ParseFloatList(*p, v, 8))
            return Fail(c.line, "colorOverLifetime is not r,g,b,a,r,g,b,a (at birth, at death)");
        // Switches to the gradient kind before the gradient is fetched and filled.
        m.color.gradient.Reset(kMinMaxGradientGradient);
        Gradient& g = m.color.gradient.EnsureMaxGradient();
        for (int k = 0; k < 2; ++k)
        {
            g.m_Keys[k] = ColorRGBAf(v[4 * k], v[4 * k + 1], v[4 * k + 2], v[4 * k + 3]);
            // Key times are 16-bit fractions of the lifetime: birth is 0 and death is 65535, the
            // largest value that fits.
            g.m_ColorTimes[k] = g.m_AlphaTimes[k] = uint16_t(k * 65535);
        }
        // Colour and alpha have separate key counts and times, so both must be set; each m_Keys
        // entry carries the colour and its alpha together.
        g.m_NumColorKeys = g.m_NumAlphaKeys = 2;
        g.m_Mode = Gradient::kGradientModeBlend;
        m.color.enabled = true;
    }
    if (const std::string* p = c.Find("sizeOverLifetime"))
    {
        float v[2];
        if (!ParseFloatList(*p, v, 2) || !(v[0] >= 0.0f && v[0] <= 100000.0f && v[1] >= 0.0f && v[1] <= 100000.0f))
            return Fail(c.line, "sizeOverLifetime is not birth,death factors from 0 to 100000");
        AnimationCurve line;
        for (int k = 0; k < 2; ++k)
        {
            AnimationCurve::Keyframe key(float(k), v[k]);
            // The keys lie one unit of time apart, so the difference of the values is the slope of
            // the straight line between them. For "1,0.25" it is -0.75, and the curve passes 0.625
            // at half the lifetime. Other slopes would bend the curve.
            key.inSlope = key.outSlope = v[1] - v[0];
            line.AddKey(key);
        }
        // The factors themselves go into the curve's keys, so the scalar given here is 1.
        m.size.curve.Reset(kMinMaxCurveCurve, 1.0f);
        MinMaxCurve::SetCurveKeys(m.size.curve.EnsureMaxCurve(), line);
        // Comes after SetCurveKeys so that it works on the new keys.
        m.size.curve.Rebuild();
        m.size.enabled = true;
    }
    if (const std::string* p = c.Find("rotationOverLifetime"))
    {
        if (!ParseFloatList(*p, &v, 1) || !(v >= -100000.0f && v <= 100000.0f))
            return Fail(c.line, "rotationOverLifetime is not degrees a second from -100000 to 100000");
        // Records give degrees while the module holds radians: 90 is stored as about 1.571.
        m.rotation.curve.Reset(kMinMaxCurveConstant, v * kDeg2Rad);
        m.rotation.enabled = true;
    }
    // A grid of tiles across and down that each particle runs through once a life.
    if (const std::string* p = c.Find("textureSheet"))
    {
        float tiles[2];
        // The range is tested before the values are cast to int32_t, and the floor comparison
        // refuses fractions, so "4,2" passes and "2.5,2" does not.
        if (!ParseFloatList(*p, tiles, 2) || !(tiles[0] >= 1.0f && tiles[0] <= 1024.0f && tiles[1] >= 1.0f && tiles[1] <= 1024.0f) ||
            tiles[0] != std::floor(tiles[0]) || tiles[1] != std::floor(tiles[1]))
            return Fail(c.line, "textureSheet is not tilesX,tilesY (whole numbers from 1 to 1024)");
        m.uv.tilesX = int32_t(tiles[0]);
        m.uv.tilesY = int32_t(tiles[1]);
        m.uv.enabled = true;
    }
    // Sprites that each particle runs through once a life, in list order.
    if (const std::string* p = c.Find("sheetSprites"))
    {
        // Both fields configure the same uv module, one by tile counts and the other by a sprite
        // list, so a record may use only one of them.
        if (c.Find("textureSheet") != nullptr)
            return Fail(c.line, "sheetSprites and textureSheet exclude each other");
        std::vector<int32_t> sprites;
        size_t start = 0;
        // The comparison is <= so that the piece after the last comma is read too. For "A,B",
        // start goes 0, 2, 4 and the loop ends after "B". A trailing comma yields one more name,
        // an empty one, which goes through the same lookup.
        while (start <= p->size())
        {
            // find returns npos when no comma is left; min turns that into the end of the text.
            const size_t end = std::min(p->find(',', start), p->size());
            const std::string name = p->substr(start, end - start);
            start = end + 1;
            Sprite* sprite = AssetNamed<Sprite>(assets, name);
            if (sprite == nullptr)
                return Fail(c.line, "sheetSprites names \"" + name + "\", which is not a Sprite above");
            sprites.push_back(sprite->GetInstanceID());
        }
        // The IDs are gathered first, so the module's array is sized once and stays untouched if a
        // name fails.
        m.uv.sprites.resize_initialized(sprites.size());
        for (size_t i = 0; i < sprites.size(); ++i)
            m.uv.sprites[i].spriteInstanceID = sprites[i];
        // Only the sprite list changes the mode; textureSheet leaves it as it was.
        m.uv.mode = 1;
        m.uv.enabled = true;
    }
    return true;
}

namespace
{
// Ties the word used in a record to the value stored in m_RenderMode.
struct RenderModeName
{
    const char* name;
    uint16_t mode;
};
constexpr RenderModeName kRenderModes[] = {{"billboard", kParticleRenderBillboard}, {"stretch", kParticleRenderStretch},
    {"horizontal", kParticleRenderHorizontalBillboard}, {"vertical", kParticleRenderVerticalBillboard},
    {"mesh", kParticleRenderMesh}, {"none", kParticleRenderNone}};
} // namespace

// Applies one record to the renderer, with absent fields keeping their current values. Material
// slot 0 takes the particles' material and slot 1 that of the trails. As with the system's fields,
// an error part of the way through leaves the earlier ones stored.
bool DataBuilder::LoadParticleRendererFields(const TextRecord& c, ParticleSystemRenderer& renderer,
    const std::map<std::string, Object*>& assets)
{
    // castShadows is listed here but not read below; the record goes to LoadCastShadows for it,
    // and only once the field check has passed.
    if (!CheckFields(c, {"renderMode", "material", "trailMaterial", "mesh", "lengthScale", "velocityScale", "castShadows",
            "gpuInstancing"}) ||
        !LoadCastShadows(c, renderer))
        return false;
    ParticleRenderSettings& s = renderer.GetRenderSettings();
    if (const std::string* p = c.Find("renderMode"))
    {
        const RenderModeName* found = nullptr;
        for (const RenderModeName& mode : kRenderModes)
            if (*p == mode.name)
                found = &mode;
        if (found == nullptr)
            return Fail(c.line, "renderMode is not one of billboard, stretch, horizontal, vertical, mesh, none");
        s.m_RenderMode = found->mode;
    }
    // Both scales take the same range, and negative values are allowed.
    for (auto [key, out] : {std::pair<const char*, float*>{"lengthScale", &s.m_LengthScale}, {"velocityScale", &s.m_VelocityScale}})
        if (const std::string* p = c.Find(key))
        {
            float v = 0.0f;
            if (!ParseFloatList(*p, &v, 1) || !(v >= -100000.0f && v <= 100000.0f))
                return Fail(c.line, std::string(key) + " is not a number from -100000 to 100000");
            *out = v;
        }
    if (const std::string* p = c.Find("mesh"))
    {
        Mesh* mesh = AssetNamed<Mesh>(assets, *p);
        if (mesh == nullptr)
            return Fail(c.line, "mesh \"" + *p + "\" is not a Mesh above");
        // The mesh goes into the stored settings, whereas the other fields here go into the render
        // settings.
        renderer.GetStoredSettings().m_Mesh = PPtr<Mesh>(mesh);
    }
    if (const std::string* p = c.Find("gpuInstancing"))
    {
        // Takes only the digits 0 and 1, unlike the true or false fields that go through
        // ParseBool.
        if (*p != "0" && *p != "1")
            return Fail(c.line, "gpuInstancing is not 0 or 1");
        s.m_EnableGPUInstancing = *p == "1" ? 1 : 0;
    }
    // Looks at the stored mode after renderMode has been applied, so a renderer already in mesh
    // mode needs the field too. A mesh given with another mode is accepted and stored.
    if (s.m_RenderMode == kParticleRenderMesh && c.Find("mesh") == nullptr)
        return Fail(c.line, "renderMode=mesh needs mesh=<a Mesh above>");
    if (const std::string* p = c.Find("material"))
    {
        Material* material = AssetNamed<Material>(assets, *p);
        if (material == nullptr)
            return Fail(c.line, "material \"" + *p + "\" is not a Material above");
        // Makes sure slot 0 exists without dropping slots the renderer already has.
        renderer.SetMaterialCount(std::max(renderer.GetMaterialCount(), 1));
        renderer.SetMaterial(material->GetInstanceID(), 0);
    }
    // Slot 1 draws the trails.
    if (const std::string* p = c.Find("trailMaterial"))
    {
        Material* material = AssetNamed<Material>(assets, *p);
        if (material == nullptr)
            return Fail(c.line, "trailMaterial \"" + *p + "\" is not a Material above");
        // Sets the count to exactly two, so slot 1 exists even when the record gives no material.
        // In that case nothing here assigns slot 0.
        renderer.SetMaterialCount(2);
        renderer.SetMaterial(material->GetInstanceID(), 1);
    }
    return true;
}
