#pragma once
// The built-in default GUI skin: a GUISkin script object (with its MonoScript)
// and its background textures, written into the built-in resources from a
// readable source folder:
//   texture <file name>                       a PNG of the folder, filed as "GameSkin/<file name>"
//   style <built-in style name> [background=<file>] [hover=<file>] [active=<file>] [focused=<file>]
//         [on=<file>] [onHover=<file>] [onActive=<file>] [textColor=r,g,b,a] [onTextColor=r,g,b,a]
//         [border=l,r,t,b] [margin=l,r,t,b] [padding=l,r,t,b] [overflow=l,r,t,b] [alignment=0-8]
//         [fixedWidth=<px>] [fixedHeight=<px>] [stretchWidth=bool] [stretchHeight=bool] [wordWrap=bool]
//         [imagePosition=0-3] [clipping=0-1] [contentOffset=x,y] [fontSize=<n>]
// Starts the script runtime with the engine modules the skin's classes live in.
#include <cstdint>
#include <string>
#include <vector>

class SerializedFileWriter;

bool AddDefaultSkinResource(SerializedFileWriter& writer, const std::string& skinFolder, std::vector<int32_t>& made,
    std::string& error);
