#pragma once
// Animator controllers from their text source (a file of its own, in the text
// form of DataText.h), one record per line:
//   clip <name> [loop=true]
//     position|scale|euler path=<transform path> keys=<time>:<x>,<y>,<z>;...
//     color path=<transform path> channel=r|g|b|a keys=<time>:<value>;...
//                                                a sprite renderer's colour channel
//     event time=<s> function=<method name> [data=<text>] [float=<x>] [int=<n>]
//   state <name> clip=<clip name>|none [trigger=<name>] [default=true] [speed=<x>]
// Paths are "/"-joined child names below the animated object (empty: the object
// itself). Keys are linear between their times; a state with a trigger is
// entered from any state when the trigger is set; the first state is the
// default unless one says default=true. The states that play a clip with
// loop=true loop it; the others hold its last values.
#include <map>
#include <string>
#include <vector>

#include "Tools/DataBuilder/DataText.h"

class Animation;
class AnimationClip;
class Animator;
class AnimatorController;
class Object;

// The controller named `name` and its clips, made with the engine's classes and
// appended to `made` (also on failure: the caller destroys them). False with a
// message naming the line when the source is malformed.
bool LoadAnimatorControllerSource(const std::vector<TextRecord>& records, const std::string& name, std::vector<Object*>& made,
    AnimatorController*& controller, std::string& error);
bool LoadAnimatorControllerFile(const std::string& path, const std::string& name, std::vector<Object*>& made,
    AnimatorController*& controller, std::string& error);
// An Animator component record of a scene: Animator [controller=<AnimatorController above>|none]
// [avatar=<Avatar above>|none] [enabled=false].
bool LoadAnimatorFields(const TextRecord& record, Animator& animator, const std::map<std::string, Object*>& assets,
    std::string& error);

// One "clip" record of a controller source (above) into `clip`.
bool LoadClipRecord(const TextRecord& record, AnimationClip& clip, std::string& error);
// Legacy animation in a scene source (LegacyAnimationRecords.cpp):
//   asset AnimationClip <name> [wrap=default|once|loop|pingpong|clampForever]
//     position|scale|euler|color|event ...      the children of a controller's clip
// makes a legacy clip, and on objects
//   Animation clips=<AnimationClip above>,... [clip=<default clip>] [wrap=...] [playAutomatically=true|false]
//             [animatePhysics=true|false] [culling=always|renderers] [enabled=false]
// the legacy Animation component playing them.
bool LoadLegacyClipAsset(const TextRecord& record, AnimationClip& clip, std::string& error);
bool LoadAnimationFields(const TextRecord& record, Animation& animation, const std::map<std::string, Object*>& assets,
    std::string& error);

class AnimatorOverrideController;
// An override controller playing a controller above (itself possibly an
// override) with some of its clips replaced:
//   asset AnimatorOverrideController <name> controller=<controller above>
//     [clips=<original clip>:<replacement clip>,...]
// An original is named among the base's clips; a replacement among the clips
// of the controllers above and the AnimationClip assets. Null with a message
// naming the line when a name is not found; the caller owns the result.
AnimatorOverrideController* LoadAnimatorOverrideControllerAsset(const TextRecord& record, const std::string& name,
    const std::map<std::string, Object*>& assets, std::string& error);
