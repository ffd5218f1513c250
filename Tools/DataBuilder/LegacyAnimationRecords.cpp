// Legacy clips and the legacy Animation component in scene sources.
#include <string>

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Utilities/Word.h"
#include "Tools/DataBuilder/AnimationRecords.h"

namespace
{
bool Fails(std::string& error, int line, const std::string& what)
{
    error = "line " + std::to_string(line) + ": " + what;
    return false;
}

// Turns a misspelled field into an error instead of ignoring it. Both loaders below call it first,
// before they change their object.
bool CheckKnown(const TextRecord& r, std::initializer_list<const char*> keys, std::string& error)
{
    for (const auto& f : r.fields)
    {
        bool found = false;
        for (const char* k : keys)
            found = found || f.first == k;
        if (!found)
            return Fails(error, r.line, "unknown field \"" + f.first + "\" of " + r.kind);
    }
    return true;
}

// Names must match exactly, including case. `mode` is written only on a match, so a failed parse
// keeps the caller's value.
bool ParseWrapMode(const std::string& text, int32_t& mode)
{
    const struct
    {
        const char* name;
        int32_t mode;
    } modes[] = {{"default", kWrapDefault}, {"once", kWrapOnce}, {"loop", kWrapLoop}, {"pingpong", kWrapPingPong},
        {"clampForever", kWrapClampForever}};
    for (const auto& m : modes)
        if (text == m.name)
        {
            mode = m.mode;
            return true;
        }
    return false;
}

// A missing key is success and leaves `value` alone, so whatever the caller put there is the
// default.
bool Flag(const TextRecord& r, const char* key, bool& value, std::string& error)
{
    const std::string* v = r.Find(key);
    if (v != nullptr && !ParseBool(*v, value))
        return Fails(error, r.line, std::string(key) + " is not true or false");
    return true;
}

const char kWrapNames[] = "wrap is default, once, loop, pingpong or clampForever";
}

// Rewrites the asset record as a "clip" record, so that LoadClipRecord can read the child records
// in the usual way, and then marks the clip as legacy. An unknown wrap name is refused before the
// clip is touched.
bool LoadLegacyClipAsset(const TextRecord& record, AnimationClip& clip, std::string& error)
{
    if (!CheckKnown(record, {"wrap"}, error))
        return false;
    int32_t wrap = kWrapDefault;
    if (const std::string* v = record.Find("wrap"); v != nullptr && !ParseWrapMode(*v, wrap))
        return Fails(error, record.line, kWrapNames);
    TextRecord asClip;
    asClip.kind = "clip";
    // With exactly two arguments the second is passed on, so a record ending in "walk" gives a
    // clip record with the argument "walk". Any other count passes an empty string.
    asClip.arguments = {record.arguments.size() == 2 ? record.arguments[1] : std::string()};
    asClip.children = record.children;
    // Keeps the original line number, so errors found while loading the clip point at the source.
    asClip.line = record.line;
    if (!LoadClipRecord(asClip, clip, error))
        return false;
    // LoadAnimationFields tests this mark: a clip without it is refused in a `clips` list.
    clip.SetLegacy(true);
    clip.SetWrapMode(wrap);
    return true;
}

// Clips are found by name in `assets`, so they must have been loaded before the component. Fields
// are applied as they are read, and an error leaves the earlier ones in place.
bool LoadAnimationFields(const TextRecord& c, Animation& animation, const std::map<std::string, Object*>& assets,
    std::string& error)
{
    if (!CheckKnown(c, {"clips", "clip", "wrap", "playAutomatically", "animatePhysics", "culling", "enabled"}, error))
        return false;
    // A name that is absent and one that belongs to another kind of asset both give null. The type
    // test has to come before the static_cast.
    auto clipNamed = [&](const std::string& name) -> AnimationClip* {
        auto it = assets.find(name);
        return it != assets.end() && it->second->Is<AnimationClip>() ? static_cast<AnimationClip*>(it->second) : nullptr;
    };
    if (const std::string* v = c.Find("clips"))
    {
        // The views point into the record's own string, which outlives this loop; each is copied
        // to a std::string for the map lookup.
        std::vector<std::string_view> names;
        SplitStringToViews(*v, ',', names);
        for (std::string_view name : names)
        {
            AnimationClip* clip = clipNamed(std::string(name));
            if (clip == nullptr || !clip->IsLegacy())
                return Fails(error, c.line, "clip \"" + std::string(name) + "\" is not an AnimationClip above");
            animation.AddClip(clip);
        }
    }
    // If no clip is named, the first one the animation holds becomes its default, so
    // clips=walk,run alone picks walk on an animation that had none. With no clips at all, the
    // default is left as it is.
    if (const std::string* v = c.Find("clip"))
    {
        AnimationClip* clip = clipNamed(*v);
        if (clip == nullptr)
            return Fails(error, c.line, "clip \"" + *v + "\" is not an AnimationClip above");
        animation.SetClip(clip);
    }
    else if (animation.GetClipCount() != 0)
        animation.SetClip(animation.GetClips()[0]);
    if (const std::string* v = c.Find("wrap"))
    {
        int32_t wrap = kWrapDefault;
        if (!ParseWrapMode(*v, wrap))
            return Fails(error, c.line, kWrapNames);
        animation.SetWrapMode(wrap);
    }
    // These three are set on the component even when the record leaves them out, so the defaults
    // here replace its own. An omitted wrap or culling, by contrast, leaves the component's value
    // untouched.
    bool playAutomatically = true, animatePhysics = false, enabled = true;
    if (!Flag(c, "playAutomatically", playAutomatically, error) || !Flag(c, "animatePhysics", animatePhysics, error) ||
        !Flag(c, "enabled", enabled, error))
        return false;
    animation.SetPlayAutomatically(playAutomatically);
    animation.SetAnimatePhysics(animatePhysics);
    if (const std::string* v = c.Find("culling"))
    {
        // The text is checked first, so the choice below needs to test only one of the two names.
        if (*v != "always" && *v != "renderers")
            return Fails(error, c.line, "culling is always or renderers");
        animation.SetCullingType(*v == "always" ? Animation::kCullAlwaysAnimate : Animation::kCullBasedOnRenderers);
    }
    animation.SetEnabled(enabled);
    return true;
}
