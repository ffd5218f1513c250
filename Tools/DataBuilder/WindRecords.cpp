// Wind zones in scene sources: "WindZone mode=spherical radius=12 main=0.8
// turbulence=0.2 pulseMagnitude=0.5 pulseFrequency=0.1".
#include "Tools/DataBuilder/DataBuilder.h"

#include <cmath>

#include "Modules/Wind/WindZone.h"
#include "Tools/DataBuilder/DataText.h"

// Copies the fields present in a record onto the zone; an absent field leaves the zone's value as
// it was. Fields are applied in turn, so a failure part way returns false with the earlier ones
// already set.
bool DataBuilder::LoadWindZoneFields(const TextRecord& c, WindZone& zone)
{
    if (!CheckFields(c, {"mode", "radius", "main", "turbulence", "pulseMagnitude", "pulseFrequency", "enabled"}))
        return false;
    if (const std::string* p = c.Find("mode"))
    {
        if (*p != "directional" && *p != "spherical")
            return Fail(c.line, "mode is not directional or spherical");
        // Only the two accepted words get this far, so anything but directional means spherical.
        zone.m_Mode = *p == "directional" ? WindSource::kDirectional : WindSource::kSpherical;
    }
    const struct
    {
        const char* name;
        float* field;
        // Zero passes too: radius=0 is accepted and radius=-1 refused, while main=-1 is accepted.
        bool positive;
    } numbers[] = {{"radius", &zone.m_Radius, true}, {"main", &zone.m_WindMain, false},
        {"turbulence", &zone.m_WindTurbulence, false}, {"pulseMagnitude", &zone.m_WindPulseMagnitude, false},
        {"pulseFrequency", &zone.m_WindPulseFrequency, false}};
    for (const auto& n : numbers)
        if (const std::string* p = c.Find(n.name))
        {
            float v = 0.0f;
            // The value is parsed into a local first, so a refused one never reaches the zone. The
            // isfinite test is needed for NaN, which would pass the comparison with 0.
            if (!ParseFloatList(*p, &v, 1) || !std::isfinite(v) || (n.positive && v < 0.0f))
                return Fail(c.line, std::string(n.name) + (n.positive ? " is not a number of at least 0" : " is not a number"));
            *n.field = v;
        }
    if (const std::string* p = c.Find("enabled"))
    {
        bool enabled = true;
        if (!ParseBool(*p, enabled))
            return Fail(c.line, "enabled is not true or false");
        zone.SetEnabled(enabled);
    }
    return true;
}
