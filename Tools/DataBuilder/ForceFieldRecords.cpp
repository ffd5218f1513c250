// Particle force fields in scene sources: "ParticleSystemForceField shape=box
// inner=0 outer=2 length=4 pivot=0.5 direction=1,0,0 gravity=2 orbit=1
// orbitBlend=0.5 drag=0.1 orientation=0,0.25 enabled=false". Fields left out keep
// the component's defaults; every value is a constant.
#include "Tools/DataBuilder/DataBuilder.h"

#include <cmath>

#include "Modules/ParticleSystem/ParticleSystemForceField.h"
#include "Tools/DataBuilder/DataText.h"

// Unknown field names are refused before anything is written. After that each value goes straight
// into the component, so a failure further down leaves the earlier fields changed.
bool DataBuilder::LoadForceFieldFields(const TextRecord& c, ParticleSystemForceField& field)
{
    if (!CheckFields(c, {"shape", "inner", "outer", "length", "pivot", "direction", "gravity", "orbit", "orbitBlend", "drag",
            "orientation", "enabled"}))
        return false;
    ForceFieldParameters& p = field.GetWritableParameters();
    if (const std::string* s = c.Find("shape"))
    {
        const char* const names[] = {"sphere", "hemisphere", "cylinder", "box"};
        // The position in `names` is the stored value, so cylinder becomes 2; reordering the list
        // would change what scenes mean.
        int shape = -1;
        for (int k = 0; k < 4; ++k)
            if (*s == names[k])
                shape = k;
        if (shape < 0)
            return Fail(c.line, "shape is not sphere, hemisphere, cylinder or box");
        p.fieldShape = shape;
    }
    // Each row has exactly one target, either a plain float or a curve, and the other pointer is
    // null; the loop relies on this to choose how to store the value.
    const struct
    {
        const char* name;
        float lo, hi;
        float* distance;
        MinMaxCurve* curve;
    } numbers[] = {{"inner", 0.0f, 100000.0f, &p.innerDistance, nullptr}, {"outer", 0.0f, 100000.0f, &p.outerDistance, nullptr},
        {"length", 0.0f, 100000.0f, &p.cylinderLength, nullptr}, {"pivot", 0.0f, 1.0f, &p.gravityPivot, nullptr},
        {"gravity", -100000.0f, 100000.0f, nullptr, &p.gravityStrength},
        {"orbit", -100000.0f, 100000.0f, nullptr, &p.orbitSpeed},
        {"orbitBlend", -100000.0f, 100000.0f, nullptr, &p.orbitBlend},
        {"drag", -100000.0f, 100000.0f, nullptr, &p.dragStrength}};
    for (const auto& n : numbers)
        if (const std::string* s = c.Find(n.name))
        {
            float v = 0.0f;
            // The range test is written as a negated "inside" test so that NaN, which fails every
            // comparison, is refused too. pivot=1.5 fails because its upper limit is 1.
            if (!ParseFloatList(*s, &v, 1) || !(v >= n.lo && v <= n.hi))
                return Fail(c.line, std::string(n.name) + " is not a number from " + std::to_string(n.lo) + " to " +
                    std::to_string(n.hi));
            if (n.distance != nullptr)
                *n.distance = v;
            else
                n.curve->Reset(kMinMaxCurveConstant, v);
        }
    // Checked after the whole table is read, so the order of the fields does not matter. If only
    // inner is given, it is compared with the outer distance the component already has; equal
    // distances pass.
    if (p.outerDistance < p.innerDistance)
        return Fail(c.line, "outer is less than inner");
    if (const std::string* s = c.Find("direction"))
    {
        float v[3];
        // Each axis is limited by itself, and NaN is refused as above. The vector is stored as
        // given, without normalizing it.
        if (!ParseFloatList(*s, v, 3) || !(std::fabs(v[0]) <= 100000.0f && std::fabs(v[1]) <= 100000.0f && std::fabs(v[2]) <= 100000.0f))
            return Fail(c.line, "direction is not x,y,z");
        p.directionX.Reset(kMinMaxCurveConstant, v[0]);
        p.directionY.Reset(kMinMaxCurveConstant, v[1]);
        p.directionZ.Reset(kMinMaxCurveConstant, v[2]);
    }
    if (const std::string* s = c.Find("orientation"))
    {
        float v[2];
        // Both values are fractions of a turn, x first and then z: 0,0.25 means none about x and a
        // quarter turn about z.
        if (!ParseFloatList(*s, v, 2) || !(v[0] >= 0.0f && v[0] <= 1.0f && v[1] >= 0.0f && v[1] <= 1.0f))
            return Fail(c.line, "orientation is not x,z turns from 0 to 1");
        p.randomOrientation = Vector2f(v[0], v[1]);
    }
    if (const std::string* s = c.Find("enabled"))
    {
        bool enabled = true;
        if (!ParseBool(*s, enabled))
            return Fail(c.line, "enabled is not true or false");
        field.SetEnabled(enabled);
    }
    return true;
}
