#pragma once
// Fonts installed on the machine, found through fontconfig: every font with its
// names, file and style, and the installed font of a family and style.
#include <vector>

#include "Runtime/Core/Containers/String.h"

struct SystemFontRecord
{
    core::string name;
    core::string family;
    core::string styleName;
    core::string path;
    bool bold = false;
    bool italic = false;
};

std::vector<SystemFontRecord> EnumerateSystemFonts();
// The installed face fontconfig matches for the family and style, when its family
// is the one asked for; a substitute family gives the empty record (empty path).
SystemFontRecord FindSystemFont(const char* family, bool bold, bool italic);
