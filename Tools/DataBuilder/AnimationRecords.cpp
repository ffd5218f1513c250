/*
 * Turns parsed text records into animator controllers, clips, override controllers and Animator
 * settings. A controller file is parsed into records, which are then walked once in order, so a
 * state can name just the clips that stand before it. Scene records work the other way: they look
 * up objects already built in a map of assets by name. Failures are reported as a false or null
 * result with a message in `error`, and work done up to that point is not undone.
 */
#include "Tools/DataBuilder/AnimationRecords.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "Modules/Animation/Animator.h"
#include "Modules/Animation/AnimatorController.h"
#include "Modules/Animation/AnimatorOverrideController.h"
#include "Modules/Animation/Avatar.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/Object.h"

namespace
{
// The result is false in every case, so a caller can report and leave in one statement. Callers
// that return a pointer follow the call with a comma and nullptr.
bool Failed(std::string& error, int line, const std::string& what)
{
    error = "line " + std::to_string(line) + ": " + what;
    return false;
}

// Checks field names alone. Whether a field is required, and whether its value parses, is left to
// the caller.
bool Known(const TextRecord& r, std::initializer_list<const char*> keys, std::string& error)
{
    for (const auto& f : r.fields)
    {
        bool found = false;
        for (const char* k : keys)
            found = found || f.first == k;
        if (!found)
            return Failed(error, r.line, "unknown field \"" + f.first + "\" of " + r.kind);
    }
    return true;
}

// Empty pieces are kept: "a;" gives "a" and "", and an empty text gives one empty piece. The loop
// therefore runs with start equal to the size, where substr still returns an empty string. A
// trailing ";" in keys thus ends in an error and is not ignored.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size())
    {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return parts;
}

bool OneFloat(const std::string& text, float& value)
{
    // The finite test also turns away infinities and NaN, which would slip through later
    // comparisons such as "time <= previous".
    return ParseFloatList(text, &value, 1) && std::isfinite(value);
}

// "t:v;t:v..." with `components` numbers per value, times rising.
template<class T>
bool ParseKeys(const TextRecord& r, size_t components, AnimationCurveTpl<T>& curve, std::string& error)
{
    const std::string* text = r.Find("keys");
    if (text == nullptr || text->empty())
        return Failed(error, r.line, r.kind + " needs keys=<time>:<value>;...");
    dynamic_array<KeyframeTpl<T>> keys(kMemTempAlloc);
    for (const std::string& pair : Split(*text, ';'))
    {
        const size_t colon = pair.find(':');
        float time = 0.0f;
        // Room for three numbers, so `components` must not exceed 3. A float curve uses the first,
        // a vector curve all of them.
        float values[3] = {};
        if (colon == std::string::npos || !OneFloat(pair.substr(0, colon), time) ||
            !ParseFloatList(pair.substr(colon + 1), values, components))
            return Failed(error, r.line, "key \"" + pair + "\" is not <time>:<value>");
        for (size_t i = 0; i < components; ++i)
            if (!std::isfinite(values[i]))
                return Failed(error, r.line, "key \"" + pair + "\" has a value that is not a number");
        // Times must rise strictly: "0:1;0.5:2;0.5:3" fails at its third key. The first key has
        // nothing to be compared with and may have any finite time, negative too.
        if (!keys.empty() && time <= keys.back().time)
            return Failed(error, r.line, "key times must rise");
        T value;
        // Decided at compile time, since neither assignment would suit the other value type.
        if constexpr (std::is_same_v<T, float>)
            value = values[0];
        else
            value = Vector3f(values[0], values[1], values[2]);
        keys.push_back(KeyframeTpl<T>(time, value));
    }
    curve.Assign(keys.begin(), keys.end());
    // Slopes depend on neighbouring keys, so they are set once the curve holds the whole list.
    curve.SetLinearSlopes();
    return true;
}

// Fills a clip that the caller made and still owns. Curves are added as their records are read, so
// a failure can leave the clip partly filled. "loop" is admitted as a field here, but its value is
// read by LoadAnimatorControllerSource.
bool LoadClip(const TextRecord& r, AnimationClip& clip, std::string& error)
{
    // The argument count is tested twice to pick the message: when Known is what failed, it has
    // already written its own to `error`.
    if (r.arguments.size() != 1 || !Known(r, {"loop"}, error))
        return r.arguments.size() != 1 ? Failed(error, r.line, "clip takes one name") : false;
    clip.SetName(r.arguments[0].c_str());
    dynamic_array<AnimationEvent> events(kMemTempAlloc);
    for (const TextRecord& c : r.children)
    {
        if (c.kind == "position" || c.kind == "scale" || c.kind == "euler")
        {
            if (!Known(c, {"path", "keys"}, error))
                return false;
            ClipVector3Curve curve;
            if (const std::string* path = c.Find("path"))
                curve.path = path->c_str();
            if (!ParseKeys(c, 3, curve.curve, error))
                return false;
            (c.kind == "position" ? clip.GetPositionCurves() : c.kind == "scale" ? clip.GetScaleCurves() : clip.GetEulerCurves())
                .push_back(curve);
            continue;
        }
        if (c.kind == "color")
        {
            if (!Known(c, {"path", "channel", "keys"}, error))
                return false;
            const std::string* channel = c.Find("channel");
            // The size test comes first, so that reading the first character is valid and "rg" is
            // refused.
            if (channel == nullptr || channel->size() != 1 || std::string("rgba").find((*channel)[0]) == std::string::npos)
                return Failed(error, c.line, "channel is r, g, b or a");
            ClipFloatCurve curve;
            if (const std::string* path = c.Find("path"))
                curve.path = path->c_str();
            // The curve names a single colour component of the sprite renderer: channel "r"
            // becomes "m_Color.r".
            curve.attribute = ("m_Color." + *channel).c_str();
            curve.classID = kClassSpriteRenderer;
            if (!ParseKeys(c, 1, curve.curve, error))
                return false;
            clip.GetFloatCurves().push_back(curve);
            continue;
        }
        if (c.kind == "event")
        {
            if (!Known(c, {"time", "function", "data", "float", "int"}, error))
                return false;
            AnimationEvent e;
            const std::string* time = c.Find("time");
            const std::string* function = c.Find("function");
            if (time == nullptr || !OneFloat(*time, e.time) || e.time < 0.0f)
                return Failed(error, c.line, "event needs time=<seconds>, not negative");
            if (function == nullptr || function->empty())
                return Failed(error, c.line, "event needs function=<method name>");
            e.functionName = function->c_str();
            if (const std::string* v = c.Find("data"))
                e.data = v->c_str();
            if (const std::string* v = c.Find("float"); v != nullptr && !OneFloat(*v, e.floatParameter))
                return Failed(error, c.line, "float is not a number");
            int number = 0;
            if (const std::string* v = c.Find("int"); v != nullptr && !ParseInt(*v, number))
                return Failed(error, c.line, "int is not a whole number");
            e.intParameter = number;
            events.push_back(e);
            continue;
        }
        return Failed(error, c.line, "a clip holds position, scale, euler, color and event records, not \"" + c.kind + "\"");
    }
    // Events are gathered aside and handed over together, so a bad record leaves the clip's events
    // as they were.
    clip.SetEvents(events);
    return true;
}
}

// The controller joins `made` before anything can fail, and each clip does so before it is filled.
// After a failure `controller` still points at the unfinished object, which the caller destroys
// through `made` like the rest.
bool LoadAnimatorControllerSource(const std::vector<TextRecord>& records, const std::string& name, std::vector<Object*>& made,
    AnimatorController*& controller, std::string& error)
{
    controller = Object::Produce<AnimatorController>();
    made.push_back(controller);
    controller->SetName(name.c_str());
    // Clip name to its index in the controller's clip list, which is the form AddState takes.
    std::map<std::string, int32_t> clips;
    int32_t defaultState = -1;
    int32_t states = 0;
    for (const TextRecord& r : records)
    {
        if (r.kind == "clip")
        {
            AnimationClip* clip = Object::Produce<AnimationClip>();
            made.push_back(clip);
            if (!LoadClip(r, *clip, error))
                return false;
            // LoadClip has made sure there is exactly one argument, so reading arguments[0] is
            // valid from here on.
            if (clips.count(r.arguments[0]) != 0)
                return Failed(error, r.line, "two clips named \"" + r.arguments[0] + "\"");
            bool loop = false;
            if (const std::string* v = r.Find("loop"); v != nullptr && !ParseBool(*v, loop))
                return Failed(error, r.line, "loop is not true or false");
            // The wrap mode also carries the loop flag to the states: a state record compares it
            // with 2 below.
            clip->SetWrapMode(loop ? 2 : 0);
            // The index is taken before AddClip, when the list's size is the place the new clip
            // will get.
            clips[r.arguments[0]] = int32_t(controller->GetClipList().size());
            controller->AddClip(clip);
            continue;
        }
        if (r.kind == "state")
        {
            if (r.arguments.size() != 1 || !Known(r, {"clip", "trigger", "default", "speed"}, error))
                return r.arguments.size() != 1 ? Failed(error, r.line, "state takes one name") : false;
            const std::string* clipName = r.Find("clip");
            if (clipName == nullptr)
                return Failed(error, r.line, "state needs clip=<clip above> or clip=none");
            // -1 stands for a state without a clip. As "none" is tested before the lookup, a clip
            // with that name cannot be reached from a state.
            int32_t motion = -1;
            bool loop = false;
            if (*clipName != "none")
            {
                auto it = clips.find(*clipName);
                if (it == clips.end())
                    return Failed(error, r.line, "clip \"" + *clipName + "\" is not a clip above");
                motion = it->second;
                loop = controller->GetClipList()[size_t(motion)]->GetWrapMode() == 2;
            }
            float speed = 1.0f;
            if (const std::string* v = r.Find("speed"); v != nullptr && (!OneFloat(*v, speed) || speed < 0.0f))
                return Failed(error, r.line, "speed is a number, not negative");
            bool isDefault = false;
            if (const std::string* v = r.Find("default"); v != nullptr && !ParseBool(*v, isDefault))
                return Failed(error, r.line, "default is not true or false");
            if (isDefault)
            {
                if (defaultState >= 0)
                    return Failed(error, r.line, "a controller has one default state");
                // The count of states added so far is the index of the one about to be added: a
                // third state marked default gives 2.
                defaultState = states;
            }
            const std::string* trigger = r.Find("trigger");
            // Without a trigger field a null pointer is passed, not an empty name.
            controller->AddState(r.arguments[0].c_str(), motion, trigger != nullptr ? trigger->c_str() : nullptr, loop, speed);
            ++states;
            continue;
        }
        return Failed(error, r.line, "a controller source holds clip and state records, not \"" + r.kind + "\"");
    }
    if (states == 0)
        return Failed(error, 0, "a controller needs a state");
    controller->SetDefaultState(uint32_t(defaultState < 0 ? 0 : defaultState));
    return true;
}

bool LoadAnimatorControllerFile(const std::string& path, const std::string& name, std::vector<Object*>& made,
    AnimatorController*& controller, std::string& error)
{
    std::vector<TextRecord> records;
    std::string parseError;
    if (!ParseDataTextFile(path.c_str(), records, parseError))
    {
        controller = nullptr;
        error = path + ": " + parseError;
        return false;
    }
    if (!LoadAnimatorControllerSource(records, name, made, controller, error))
    {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// Each field is applied as soon as it is checked, so a later failure leaves the earlier ones set.
// For avatar and controller, "none" acts like a missing field: the animator keeps what it has.
bool LoadAnimatorFields(const TextRecord& c, Animator& animator, const std::map<std::string, Object*>& assets, std::string& error)
{
    if (!Known(c, {"controller", "enabled", "avatar"}, error))
        return false;
    if (const std::string* v = c.Find("avatar"); v != nullptr && *v != "none")
    {
        auto it = assets.find(*v);
        if (it == assets.end() || !it->second->Is<Avatar>())
            return Failed(error, c.line, "avatar \"" + *v + "\" is not an Avatar above");
        animator.SetAvatar(it->second);
    }
    if (const std::string* v = c.Find("controller"); v != nullptr && *v != "none")
    {
        auto it = assets.find(*v);
        // The test is for the base class, so an override controller is accepted as well. It also
        // makes the cast below valid.
        if (it == assets.end() || !it->second->Is<RuntimeAnimatorController>())
            return Failed(error, c.line, "controller \"" + *v + "\" is not an AnimatorController above");
        animator.SetRuntimeAnimatorController(static_cast<RuntimeAnimatorController*>(it->second));
    }
    bool enabled = true;
    if (const std::string* v = c.Find("enabled"); v != nullptr && !ParseBool(*v, enabled))
        return Failed(error, c.line, "enabled is not true or false");
    // Set even when the field is missing, which makes enabled the default whatever the animator's
    // state was.
    animator.SetEnabled(enabled);
    return true;
}

bool LoadClipRecord(const TextRecord& record, AnimationClip& clip, std::string& error)
{
    return LoadClip(record, clip, error);
}

namespace
{
// Gives the first clip with this name, passing over references that resolve to null. Null when
// none matches.
AnimationClip* ClipNamed(const AnimationClipVector& clips, const std::string& name)
{
    for (const PPtr<AnimationClip>& reference : clips)
        if (AnimationClip* clip = reference; clip != nullptr && name == clip->GetName())
            return clip;
    return nullptr;
}

// A replacement: an AnimationClip asset of that name, else a clip of a controller above.
AnimationClip* ReplacementNamed(const std::map<std::string, Object*>& assets, const std::string& name)
{
    // The map is searched by asset name, while the loop below compares the clips' own names. A
    // clip asset therefore wins over a controller's clip of the same name. Among controllers the
    // map's order decides, which is by name and not by place in the source.
    auto it = assets.find(name);
    if (it != assets.end() && it->second->Is<AnimationClip>())
        return static_cast<AnimationClip*>(it->second);
    for (const auto& entry : assets)
        if (entry.second->Is<RuntimeAnimatorController>())
            if (AnimationClip* clip = ClipNamed(static_cast<RuntimeAnimatorController*>(entry.second)->GetClipList(), name))
                return clip;
    return nullptr;
}
}

AnimatorOverrideController* LoadAnimatorOverrideControllerAsset(const TextRecord& record, const std::string& name,
    const std::map<std::string, Object*>& assets, std::string& error)
{
    if (!Known(record, {"controller", "clips"}, error))
        return nullptr;
    const std::string* base = record.Find("controller");
    // Failed runs for the message it writes; the comma then makes the returned value null.
    if (base == nullptr)
        return Failed(error, record.line, "AnimatorOverrideController needs controller=<controller above>"), nullptr;
    auto it = assets.find(*base);
    if (it == assets.end() || !it->second->Is<RuntimeAnimatorController>())
        return Failed(error, record.line, "controller \"" + *base + "\" is not an AnimatorController above"), nullptr;
    RuntimeAnimatorController* controller = static_cast<RuntimeAnimatorController*>(it->second);
    // Checked before anything is made.
    std::vector<std::pair<AnimationClip*, AnimationClip*>> pairs;
    if (const std::string* clips = record.Find("clips"))
    {
        size_t start = 0;
        while (start <= clips->size())
        {
            // The min turns "not found" into the end of the text. For "a:b,c:d" the comma is at 3
            // and the next start is 4; then it is 7, the size, and the loop ends. A trailing comma
            // or an empty value yields an empty pair, which is an error.
            const size_t comma = std::min(clips->find(',', start), clips->size());
            const std::string pair = clips->substr(start, comma - start);
            start = comma + 1;
            // The first colon divides the pair, so an original clip whose name contains a colon
            // cannot be named, nor can a clip on either side whose name contains a comma.
            const size_t colon = pair.find(':');
            if (colon == std::string::npos)
                return Failed(error, record.line, "clips takes <original>:<replacement> pairs, not \"" + pair + "\""), nullptr;
            AnimationClip* original = ClipNamed(controller->GetClipList(), pair.substr(0, colon));
            if (original == nullptr)
                return Failed(error, record.line, "\"" + pair.substr(0, colon) + "\" is no clip of " + *base), nullptr;
            AnimationClip* replacement = ReplacementNamed(assets, pair.substr(colon + 1));
            if (replacement == nullptr)
                return Failed(error, record.line, "\"" + pair.substr(colon + 1) + "\" is no clip above"), nullptr;
            pairs.push_back({original, replacement});
            if (comma == clips->size())
                break;
        }
    }
    // No check is left that could fail from here, so the error paths have no object to destroy.
    // The base is set before the overrides, as these refer to its clips.
    AnimatorOverrideController* made = Object::Produce<AnimatorOverrideController>();
    made->SetName(name.c_str());
    made->SetController(controller);
    for (const auto& pair : pairs)
        made->SetOverride(pair.first, pair.second);
    return made;
}
