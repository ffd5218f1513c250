#pragma once
#include "Runtime/Core/Containers/String.h"

// Whether path lies under the folder prefix (ASCII letters compared without case,
// one trailing '/' on either side ignored). The build settings ask it of "Assets/".
bool IsPathPrefixOf(const core::string& path, const char* prefix);
