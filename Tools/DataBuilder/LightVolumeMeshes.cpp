/*
 * Builds four light volume meshes from arithmetic instead of loading them, then hands them to a
 * serialized file writer. AddLightVolumeMeshes walks the name list, and FillLightVolumeMesh picks
 * a generator by name, lets it fill a Shape and copies the result into the Mesh. For the spheres
 * the order of steps matters: Icosahedron lays down the corners, Subdivide refines them while they
 * still lie on the unit sphere, and EncloseUnitSphere comes last because it adds the normals and
 * moves the corners off that sphere.
 */
#include "Tools/DataBuilder/LightVolumeMeshes.h"

#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Serialize/SerializedFileWriter.h"

namespace
{
// Positions and normals run in parallel, one normal for each position, and every three indices
// make a triangle.
struct Shape
{
    std::vector<Vector3f> positions;
    std::vector<Vector3f> normals;
    std::vector<uint32_t> indices;
};

// The twelve corners of an icosahedron on the unit sphere, its twenty faces
// wound counter-clockwise seen from outside.
void Icosahedron(Shape& s)
{
    // The golden ratio, about 1.618. Corner (-1, t, 0) has length 1.902 and is normalized to about
    // (-0.526, 0.851, 0).
    const float t = (1.0f + std::sqrt(5.0f)) * 0.5f;
    const float corners[12][3] = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t}, {0, -1, -t},
        {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    for (const auto& c : corners)
        s.positions.push_back(Normalize(Vector3f(c[0], c[1], c[2])));
    const uint32_t faces[20][3] = {{0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
        {11, 10, 2}, {10, 7, 6}, {7, 1, 8}, {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8}, {3, 8, 9}, {4, 9, 5},
        {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1}};
    for (const auto& f : faces)
        s.indices.insert(s.indices.end(), {f[0], f[1], f[2]});
}

// Splits every face in four, the new corners pushed out to the unit sphere.
void Subdivide(Shape& s)
{
    // Maps an edge to the index of its middle corner, so the two faces beside an edge share one
    // new vertex. The first pass adds 30 corners to the 12, the second 120 more, giving 162
    // corners and 320 faces.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> middles;
    auto middle = [&](uint32_t a, uint32_t b) {
        // Neighbouring faces walk their shared edge in opposite directions; sorting the ends gives
        // both the same key.
        const std::pair<uint32_t, uint32_t> key(std::min(a, b), std::max(a, b));
        auto it = middles.find(key);
        if (it != middles.end())
            return it->second;
        // The sum needs no halving, since normalizing discards its length.
        s.positions.push_back(Normalize(s.positions[a] + s.positions[b]));
        const uint32_t index = uint32_t(s.positions.size() - 1);
        middles.emplace(key, index);
        return index;
    };
    std::vector<uint32_t> next;
    for (size_t i = 0; i + 2 < s.indices.size(); i += 3)
    {
        const uint32_t a = s.indices[i], b = s.indices[i + 1], c = s.indices[i + 2];
        const uint32_t ab = middle(a, b), bc = middle(b, c), ca = middle(c, a);
        // Three corner triangles and the central one, each keeping the winding of the face it
        // replaces.
        next.insert(next.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
    }
    s.indices.swap(next);
}

// A flat-faced polyhedron's corners are pushed out so that its faces, not only
// its corners, lie outside the unit sphere: the inscribed radius becomes 1.
void EncloseUnitSphere(Shape& s)
{
    float inner = 1.0f;
    for (size_t i = 0; i + 2 < s.indices.size(); i += 3)
    {
        const Vector3f& a = s.positions[s.indices[i]];
        const Vector3f n = Normalize(Cross(s.positions[s.indices[i + 1]] - a, s.positions[s.indices[i + 2]] - a));
        // The distance from the origin to the face's plane. For the icosahedron the smallest is
        // about 0.795, so its corners move out to about 1.258.
        inner = std::min(inner, std::fabs(Dot(n, a)));
    }
    for (Vector3f& p : s.positions)
    {
        s.normals.push_back(Normalize(p));
        p = p / inner;
    }
}

void Pyramid(Shape& s)
{
    s.positions = {Vector3f(0, 0, 0), Vector3f(-1, -1, 1), Vector3f(1, -1, 1), Vector3f(1, 1, 1), Vector3f(-1, 1, 1)};
    s.indices = {0, 2, 1, 0, 3, 2, 0, 4, 3, 0, 1, 4, 1, 2, 3, 1, 3, 4};
    // The apex lies at the origin and has no direction to normalize, so it gets -z, away from the
    // base.
    for (const Vector3f& p : s.positions)
        s.normals.push_back(p == Vector3f(0, 0, 0) ? Vector3f(0, 0, -1) : Normalize(p));
}

// Four corners per face so each face keeps its own normal.
void Cube(Shape& s)
{
    const Vector3f axes[6] = {Vector3f(1, 0, 0), Vector3f(-1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, -1, 0),
        Vector3f(0, 0, 1), Vector3f(0, 0, -1)};
    for (const Vector3f& n : axes)
    {
        // Picks an axis that is not parallel to n, or the cross product below would be zero.
        const Vector3f u = std::fabs(n.y) > 0.5f ? Vector3f(1, 0, 0) : Vector3f(0, 1, 0);
        const Vector3f v = Cross(n, u);
        const uint32_t base = uint32_t(s.positions.size());
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners)
        {
            // Halving puts the sides at -0.5 and 0.5. For n = (1, 0, 0) the first corner is (0.5,
            // -0.5, -0.5).
            s.positions.push_back((n + u * c[0] + v * c[1]) * 0.5f);
            s.normals.push_back(n);
        }
        // u x v = n, so (0, 1, 2) turns counter-clockwise seen from outside.
        s.indices.insert(s.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
}

const char* const kNames[] = {"icosahedron.fbx", "icosphere.fbx", "pyramid.fbx", "Cube.fbx"};
} // namespace

const std::vector<const char*>& LightVolumeMeshNames()
{
    static const std::vector<const char*> names(std::begin(kNames), std::end(kNames));
    return names;
}

bool FillLightVolumeMesh(const char* name, Mesh& mesh)
{
    Shape s;
    if (std::strcmp(name, "icosahedron.fbx") == 0)
    {
        Icosahedron(s);
        EncloseUnitSphere(s);
    }
    else if (std::strcmp(name, "icosphere.fbx") == 0)
    {
        Icosahedron(s);
        Subdivide(s);
        Subdivide(s);
        EncloseUnitSphere(s);
    }
    else if (std::strcmp(name, "pyramid.fbx") == 0)
        Pyramid(s);
    else if (std::strcmp(name, "Cube.fbx") == 0)
        Cube(s);
    else
        return false;
    mesh.SetName(name);
    mesh.SetVertices(s.positions.data(), s.positions.size());
    mesh.SetNormals(s.normals.data(), s.normals.size());
    return mesh.SetIndices(s.indices.data(), uint32_t(s.indices.size()), 0, kPrimitiveTriangles, true, 0);
}

bool AddLightVolumeMeshes(SerializedFileWriter& writer, std::vector<int32_t>& made, std::string& error)
{
    for (const char* name : LightVolumeMeshNames())
    {
        const int64_t localID = FindBuiltinResourceLocalID(name, kClassMesh);
        Mesh* mesh = Object::Produce<Mesh>();
        // Recorded before the check below, so the caller can destroy this mesh even when it fails.
        made.push_back(mesh->GetInstanceID());
        if (localID == 0 || !FillLightVolumeMesh(name, *mesh))
        {
            error = std::string("cannot make the built-in mesh ") + name;
            return false;
        }
        writer.AddObject(*mesh, localID);
    }
    return true;
}
