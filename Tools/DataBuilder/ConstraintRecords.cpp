// Records of the animation constraints: the sources name objects above in the
// scene, each with its weight ("sources=Hand:1,Target:0.5").
#include "Tools/DataBuilder/DataBuilder.h"

#include <algorithm>
#include <string_view>

#include "Modules/Animation/Constraints/ConstraintComponents.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/Word.h"
#include "Tools/DataBuilder/DataText.h"

namespace
{
// Collects the letters x, y and z, in any order, into a bit set, so "xz" gives kConstraintAxisX |
// kConstraintAxisZ. An unknown letter or a repeated one, as in "xx", fails, and so does empty
// text; no axes at all has to be written as "none".
bool ParseAxes(const std::string& text, int32_t& axes)
{
    if (text == "none")
    {
        axes = kConstraintAxisNone;
        return true;
    }
    int32_t bits = 0;
    for (char c : text)
    {
        const int32_t bit = c == 'x' ? kConstraintAxisX : c == 'y' ? kConstraintAxisY : c == 'z' ? kConstraintAxisZ : 0;
        if (bit == 0 || (bits & bit) != 0)
            return false;
        bits |= bit;
    }
    axes = bits;
    return !text.empty();
}

// Copies each piece out of the views into its own string, so callers can cut it further and hand
// it to the parsers.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string_view> views;
    SplitStringToViews(text, separator, views);
    return std::vector<std::string>(views.begin(), views.end());
}
} // namespace

// Fills a constraint that the caller has produced and reset. The allowed keys are worked out from
// the constraint's class, then the shared fields are applied, then one branch per class writes the
// rest. Values are stored as they are read, so after a false result the constraint may be half
// filled; BuildSceneObjects destroys it in that case.
bool DataBuilder::LoadConstraintFields(const TextRecord& c, ConstraintBase& constraint,
    const std::map<std::string, GameObject*>& objects)
{
    std::vector<const char*> known = {"weight", "active", "offsets", "sources"};
    const bool position = constraint.Is<PositionConstraint>(), rotation = constraint.Is<RotationConstraint>();
    const bool scale = constraint.Is<ScaleConstraint>(), parent = constraint.Is<ParentConstraint>();
    const bool aim = constraint.Is<AimConstraint>(), lookAt = constraint.Is<LookAtConstraint>();
    if (parent)
        known.insert(known.end(), {"translationAtRest", "rotationAtRest", "translationOffsets", "rotationOffsets",
            "translationAxes", "rotationAxes"});
    else
        known.insert(known.end(), {"atRest", "offset"});
    if (position || rotation || scale || aim)
        known.push_back("axes");
    if (aim)
        known.insert(known.end(), {"aim", "up", "worldUp", "worldUpObject", "upType"});
    if (lookAt)
        known.insert(known.end(), {"up", "worldUpObject", "useUpObject"});
    for (const auto& field : c.fields)
    {
        const std::string& key = field.first;
        if (std::find_if(known.begin(), known.end(), [&](const char* k) { return key == k; }) == known.end())
            return Fail(c.line, "unknown field \"" + key + "\" of " + c.kind);
    }

    float number = 0.0f;
    bool flag = false;
    if (const std::string* v = c.Find("weight"))
    {
        if (!ParseFloatList(*v, &number, 1))
            return Fail(c.line, "weight is not a number");
        constraint.SetWeight(number);
    }
    if (const std::string* v = c.Find("active"))
    {
        if (!ParseBool(*v, flag))
            return Fail(c.line, "active is not 0 or 1");
        constraint.SetActive(flag);
    }
    if (const std::string* v = c.Find("offsets"))
    {
        if (!ParseBool(*v, flag))
            return Fail(c.line, "offsets is not 0 or 1");
        constraint.SetHasOffsets(flag);
    }
    // Finds only objects already in the map. BuildSceneObjects passes the map it is still filling,
    // so a source must be the constraint's own object or one whose record stands earlier in the
    // scene.
    auto transformOf = [&](const std::string& name) -> Transform* {
        auto it = objects.find(name);
        return it != objects.end() ? it->second->QueryTransform() : nullptr;
    };
    if (const std::string* v = c.Find("sources"))
        for (const std::string& entry : Split(*v, ','))
        {
            // The last colon starts the weight, so a name may hold colons itself: "a:b:0.5" gives
            // the name "a:b" and weight 0.5. With no colon, substr(0, npos) takes the whole entry
            // and the weight stays 1.
            const size_t colon = entry.rfind(':');
            const std::string name = entry.substr(0, colon);
            float weight = 1.0f;
            if (colon != std::string::npos && !ParseFloatList(entry.substr(colon + 1), &weight, 1))
                return Fail(c.line, "source \"" + entry + "\" is not name:weight");
            Transform* t = transformOf(name);
            if (t == nullptr)
                return Fail(c.line, "source \"" + name + "\" is not an object above");
            constraint.AddSource(t, weight);
        }

    // This helper and the ones after it return true for an absent key and leave the target
    // untouched, so the class's default stands. That lets the branches chain them with &&: the
    // first bad field ends the chain with m_Error already set.
    auto vector = [&](const char* key, Vector3f& out) {
        const std::string* v = c.Find(key);
        if (v == nullptr)
            return true;
        float xyz[3];
        if (!ParseFloatList(*v, xyz, 3))
            return Fail(c.line, std::string(key) + " is not x,y,z");
        out = Vector3f(xyz[0], xyz[1], xyz[2]);
        return true;
    };
    auto axes = [&](const char* key, int32_t& out) {
        const std::string* v = c.Find(key);
        if (v != nullptr && !ParseAxes(*v, out))
            return Fail(c.line, std::string(key) + " is not a set of x, y and z or none");
        return true;
    };
    auto upObject = [&](PPtr<Transform>& out) {
        const std::string* v = c.Find("worldUpObject");
        if (v == nullptr)
            return true;
        Transform* t = transformOf(*v);
        if (t == nullptr)
            return Fail(c.line, "worldUpObject \"" + *v + "\" is not an object above");
        out = PPtr<Transform>(t);
        return true;
    };
    auto vectorList = [&](const char* key, dynamic_array<Vector3f>& out) {
        const std::string* v = c.Find(key);
        if (v == nullptr)
            return true;
        for (const std::string& entry : Split(*v, ';'))
        {
            float xyz[3];
            if (!ParseFloatList(entry, xyz, 3))
                return Fail(c.line, std::string(key) + " is not x,y,z;x,y,z...");
            out.push_back(Vector3f(xyz[0], xyz[1], xyz[2]));
        }
        return true;
    };

    if (position)
    {
        auto& p = static_cast<PositionConstraint&>(constraint);
        return vector("atRest", p.m_TranslationAtRest) && vector("offset", p.m_TranslationOffset) &&
            axes("axes", p.m_TranslationAxis);
    }
    if (rotation)
    {
        auto& r = static_cast<RotationConstraint&>(constraint);
        return vector("atRest", r.m_RotationAtRest) && vector("offset", r.m_RotationOffset) && axes("axes", r.m_RotationAxis);
    }
    if (scale)
    {
        auto& s = static_cast<ScaleConstraint&>(constraint);
        return vector("atRest", s.m_ScaleAtRest) && vector("offset", s.m_ScaleOffset) && axes("axes", s.m_ScalingAxis);
    }
    if (parent)
    {
        auto& p = static_cast<ParentConstraint&>(constraint);
        // The low three bits hold the translation axes and the next three the rotation axes. Both
        // are unpacked first, so a record that gives one of them keeps the other. Translation 5
        // with rotation 2 packs to 5 | (2 << 3) = 21.
        int32_t translation = p.m_AffectAxes & 7, rotationBits = (p.m_AffectAxes >> 3) & 7;
        if (!vector("translationAtRest", p.m_TranslationAtRest) || !vector("rotationAtRest", p.m_RotationAtRest) ||
            !vectorList("translationOffsets", p.m_TranslationOffsets) || !vectorList("rotationOffsets", p.m_RotationOffsets) ||
            !axes("translationAxes", translation) || !axes("rotationAxes", rotationBits))
            return false;
        p.m_AffectAxes = translation | (rotationBits << 3);
        return true;
    }
    if (aim)
    {
        auto& a = static_cast<AimConstraint&>(constraint);
        if (!vector("atRest", a.m_RotationAtRest) || !vector("offset", a.m_RotationOffset) || !axes("axes", a.m_AffectRotation) ||
            !vector("aim", a.m_AimVector) || !vector("up", a.m_UpVector) || !vector("worldUp", a.m_WorldUpVector) ||
            !upObject(a.m_WorldUpObject))
            return false;
        if (const std::string* v = c.Find("upType"))
        {
            // The place in this list is the value stored, so "vector" sets m_UpType to 3.
            // Reordering the names would change the meaning of the data written.
            const char* const kinds[] = {"scene", "object", "objectRotation", "vector", "none"};
            auto it = std::find_if(std::begin(kinds), std::end(kinds), [&](const char* k) { return *v == k; });
            if (it == std::end(kinds))
                return Fail(c.line, "upType is not scene, object, objectRotation, vector or none");
            a.m_UpType = int32_t(it - std::begin(kinds));
        }
        return true;
    }
    // NewConstraint makes six classes and the branches above have returned for five of them, which
    // leaves LookAtConstraint for this cast. A further class would need its own branch before this
    // line.
    auto& l = static_cast<LookAtConstraint&>(constraint);
    if (!vector("atRest", l.m_RotationAtRest) || !vector("offset", l.m_RotationOffset) || !vector("up", l.m_UpAxis) ||
        !upObject(l.m_WorldUpObject))
        return false;
    if (const std::string* v = c.Find("useUpObject"))
    {
        if (!ParseBool(*v, l.m_UseUpObject))
            return Fail(c.line, "useUpObject is not 0 or 1");
    }
    return true;
}

// Returns null for a name that is no constraint, which BuildSceneObjects uses to go on to its
// other component kinds. The new object is neither reset nor attached here; the caller does both,
// or destroys it.
ConstraintBase* DataBuilder::NewConstraint(const std::string& kind)
{
    if (kind == "PositionConstraint")
        return Object::Produce<PositionConstraint>();
    if (kind == "RotationConstraint")
        return Object::Produce<RotationConstraint>();
    if (kind == "ScaleConstraint")
        return Object::Produce<ScaleConstraint>();
    if (kind == "ParentConstraint")
        return Object::Produce<ParentConstraint>();
    if (kind == "AimConstraint")
        return Object::Produce<AimConstraint>();
    if (kind == "LookAtConstraint")
        return Object::Produce<LookAtConstraint>();
    return nullptr;
}
