#pragma once
// The built-in default font of the player's built-in resources: Liberation Sans,
// written as a dynamic font under the name the engine looks its default font up by,
// with its texture and the material that samples it.
#include <string>
#include <vector>

class SerializedFileWriter;
class Shader;

// Adds the font, its texture and its material (drawn with `textShader`, which may
// be null) to the writer; the IDs of the objects made are appended to `made` (the
// caller destroys them after writing).
bool AddDefaultFontResource(SerializedFileWriter& writer, Shader* textShader, std::vector<int32_t>& made, std::string& error);

// The font file the default font is made from.
const char* GetDefaultFontSourceFile();
