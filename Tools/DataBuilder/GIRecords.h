#pragma once
// Real-time GI of a scene's static renderers (MeshRenderer realtimeGI=true):
// their meshes in world space become one GI system (layout, clusters and form
// factors), its six data files go to the scene's GI folder under the data
// folder, and the scene's lightmap settings get the mapping that places the
// system in an atlas and each renderer in the system, while each renderer gets
// its realtime lightmap index and scale-offset in that atlas. The scene's
// light probes (a lightProbes record) become one probe set lit by that system:
// its two files go to the same folder, its hash to the mapping, and the probes
// to the light probes object the settings name.
#include <string>
#include <vector>

#include "Runtime/Math/Vector3.h"

class LightmapSettings;
class LightProbes;
class MeshRenderer;

// False with the reason in `error` (a renderer without a mesh of positions and
// a first UV set inside [0, 1], a layout too large, probes that cannot be
// precomputed, files that cannot be written). Without probes `lightProbes`
// may be null and is not touched.
bool BuildSceneGI(const std::vector<MeshRenderer*>& renderers, const std::vector<Vector3f>& probes,
                  const std::string& scenePath, const std::string& outputFolder, LightmapSettings& settings,
                  LightProbes* lightProbes, std::string& error);
