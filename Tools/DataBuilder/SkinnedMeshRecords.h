#pragma once
// A mesh record's lists may go on over indented lines ("vertices 1,2,3,..."),
// as a skinned character's do: one line of the text form is bounded.
#include <string>

#include "Tools/DataBuilder/DataText.h"

bool IsMeshListField(const std::string& name);
// The record's field `key` followed by its indented lines of that name, joined
// by commas; false when there is neither.
bool FindMeshList(const TextRecord& record, const char* key, std::string& list);
