#pragma once
// Avatars and rigs in scene sources:
//   asset Avatar <name> rig=synthetic-humanoid [humanoid=true|false]
//       the synthetic humanoid's description: its bones at rest and, for a
//       humanoid, the human bone each plays
//   object <name>
//     Rig of=synthetic-humanoid   the rig's bones as children of the object
//     Animator avatar=<Avatar above> ...
#include <string>
#include <vector>

#include "Tools/DataBuilder/DataText.h"

class Avatar;
class GameObject;

// Null (with the reason) for a malformed record; the caller keeps the avatar.
Avatar* LoadAvatarAsset(const TextRecord& record, std::string& error);
// The bones made below `root`, parents first; the caller keeps them.
bool AddRigBones(const TextRecord& record, GameObject& root, std::vector<GameObject*>& bones, std::string& error);
