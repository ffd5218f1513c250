#pragma once
// The engine's splash logo among the built-in resources ("SedgeSplash-cube.png",
// a texture and its sprite): a shaded cube drawn here, so the splash screen
// finds its logo in every build.
#include <string>
#include <vector>

class SerializedFileWriter;
class Texture2D;

// Draws the logo into the texture (made with its pixel storage).
bool DrawSplashLogoTexture(Texture2D& texture);

// Adds the texture and the sprite under their built-in table entries; the IDs of
// the objects made are appended to `made` (the caller destroys them after writing).
bool AddSplashLogoResource(SerializedFileWriter& writer, std::vector<int32_t>& made, std::string& error);
