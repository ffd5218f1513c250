#pragma once
// The built-in default font of the player's built-in resources: Liberation Sans,
// written as a dynamic font under the name the engine looks its default font up by.
#include <string>
#include <vector>

class SerializedFileWriter;

// Adds the font and its texture to the writer; the IDs of the objects made are
// appended to `made` (the caller destroys them after writing).
bool AddDefaultFontResource(SerializedFileWriter& writer, std::vector<int32_t>& made, std::string& error);

// The font file the default font is made from.
const char* GetDefaultFontSourceFile();
