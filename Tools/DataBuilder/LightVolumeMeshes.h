#pragma once
// The built-in meshes the deferred light passes draw light volumes with: a
// coarse sphere ("icosahedron.fbx"), a fine one ("icosphere.fbx"), the spot cone
// ("pyramid.fbx"), and the unit cube reflection probe boxes use ("Cube.fbx").
// Each sphere encloses the unit sphere, so a light's range scales it over the
// whole lit volume; the pyramid's apex is at the origin, its base the square
// -1..1 at z = 1.
#include <string>
#include <vector>

class Mesh;
class SerializedFileWriter;

// Fills one of the meshes by its built-in name; false for other names.
bool FillLightVolumeMesh(const char* name, Mesh& mesh);

// The names of the meshes written.
const std::vector<const char*>& LightVolumeMeshNames();

// Adds every mesh to the writer under its built-in table entry; the IDs of the
// meshes made are appended to `made` (the caller destroys them after writing).
bool AddLightVolumeMeshes(SerializedFileWriter& writer, std::vector<int32_t>& made, std::string& error);
