#pragma once
// Real-time GI of a scene's static renderers (MeshRenderer realtimeGI=true):
// their meshes in world space become one GI system (layout, clusters and form
// factors), its six data files go to the scene's GI folder under the data
// folder, and the scene's lightmap settings get the mapping that places the
// system in an atlas and each renderer in the system, while each renderer gets
// its realtime lightmap index and scale-offset in that atlas.
#include <string>
#include <vector>

class LightmapSettings;
class MeshRenderer;

// False with the reason in `error` (a renderer without a mesh of positions and
// a first UV set inside [0, 1], a layout too large, files that cannot be written).
bool BuildSceneGI(const std::vector<MeshRenderer*>& renderers, const std::string& scenePath,
                  const std::string& outputFolder, LightmapSettings& settings, std::string& error);
