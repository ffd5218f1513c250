/*
 * Reads the skin of a mesh and the renderer that uses it. LoadMeshSkin turns three number lists
 * into bind poses and four bone influences per vertex; LoadSkinnedMeshRendererFields then ties a
 * skinned mesh to the scene objects that act as its bones. The order matters: the mesh needs its
 * vertices before its skin is loaded, and the skin before a renderer refers to it. Bone numbers,
 * bind poses and the renderer's bones all share one numbering.
 */
#include "Tools/DataBuilder/SkinnedMeshRecords.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Transform/Transform.h"
#include "Tools/DataBuilder/DataBuilder.h"

namespace
{
const char* const kMeshLists[] = {"vertices", "normals", "uv", "indices", "boneIndices", "boneWeights", "bindposes"};

// The commas decide how many numbers are expected: "1,2,3" must parse as three. Empty text and
// values that are not finite are refused.
bool Numbers(const std::string& text, std::vector<float>& out)
{
    out.assign(size_t(std::count(text.begin(), text.end(), ',')) + 1, 0.0f);
    return !text.empty() && ParseFloatList(text, out.data(), out.size()) &&
           std::all_of(out.begin(), out.end(), [](float x) { return std::isfinite(x); });
}

// Empty names are kept, also at the end: "a,b," gives "a", "b" and "". The renderer then looks up
// the empty name like any other bone.
std::vector<std::string> Names(const std::string& list)
{
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= list.size())
    {
        // When no comma is left, find returns npos, and min turns that into the end of the text.
        // The next start then lies past the end and stops the loop.
        const size_t end = std::min(list.find(',', start), list.size());
        names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return names;
}
}

bool IsMeshListField(const std::string& name)
{
    return std::find(std::begin(kMeshLists), std::end(kMeshLists), name) != std::end(kMeshLists);
}

// Joins a list that may be split over the field and child records of the same name, in their
// order. The field "1,2" with a child "3,4" gives "1,2,3,4".
bool FindMeshList(const TextRecord& r, const char* key, std::string& list)
{
    const std::string* field = r.Find(key);
    bool found = field != nullptr;
    list = found ? *field : std::string();
    for (const TextRecord& c : r.children)
        if (c.kind == key && c.arguments.size() == 1)
        {
            // The comma goes in only when something came before, so a list made of children alone
            // does not start with an empty number.
            list += found ? "," + c.arguments[0] : c.arguments[0];
            found = true;
        }
    return found;
}

// A mesh with none of the three lists is a plain mesh and succeeds. The mesh is changed only after
// every check has passed, so a refused record leaves it as it was.
bool DataBuilder::LoadMeshSkin(const TextRecord& r, Mesh& mesh)
{
    std::string bonesText, weightsText, posesText;
    const bool hasBones = FindMeshList(r, "boneIndices", bonesText);
    const bool hasWeights = FindMeshList(r, "boneWeights", weightsText);
    const bool hasPoses = FindMeshList(r, "bindposes", posesText);
    if (!hasBones && !hasWeights && !hasPoses)
        return true;
    if (!hasBones || !hasWeights || !hasPoses)
        return Fail(r.line, "a skinned mesh needs boneIndices=, boneWeights= and bindposes= together");
    std::vector<float> poses, bones, weights;
    if (!Numbers(posesText, poses) || poses.empty() || poses.size() % 16 != 0)
        return Fail(r.line, "bindposes needs 16 numbers a bone");
    // The count comes from the mesh itself, so its vertices must be set by now.
    const size_t vertexCount = mesh.GetVertexCount();
    if (!Numbers(bonesText, bones) || bones.size() != vertexCount * 4)
        return Fail(r.line, "boneIndices needs four bone numbers a vertex");
    if (!Numbers(weightsText, weights) || weights.size() != vertexCount * 4)
        return Fail(r.line, "boneWeights needs four weights a vertex");
    const size_t boneCount = poses.size() / 16;
    std::vector<Matrix4x4f> matrices(boneCount);
    for (size_t b = 0; b < boneCount; ++b)
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                matrices[b].Get(row, column) = poses[b * 16 + size_t(row) * 4 + size_t(column)];
    std::vector<BoneWeights4> influences(vertexCount);
    for (size_t v = 0; v < vertexCount; ++v)
    {
        // Three weights of 0.3333 add up to 0.9999 and pass the tolerance of 0.001; three of 0.33
        // give 0.99 and do not.
        float total = 0.0f;
        for (size_t k = 0; k < 4; ++k)
        {
            const float bone = bones[v * 4 + k], weight = weights[v * 4 + k];
            // Indices arrive as floats, so fractions must be ruled out before the cast below. With
            // two bind poses, 0 and 1 are accepted, while 1.5 and 2 are refused.
            if (bone < 0.0f || bone != std::floor(bone) || bone >= float(boneCount))
                return Fail(r.line, "vertex " + std::to_string(v) + " names a bone without a bind pose");
            if (weight < 0.0f)
                return Fail(r.line, "vertex " + std::to_string(v) + " has a negative bone weight");
            influences[v].boneIndex[k] = int32_t(bone);
            influences[v].weight[k] = weight;
            total += weight;
        }
        // Skinning sums the influences as given: weights that do not add up to one scale the vertex.
        if (std::fabs(total - 1.0f) > 1e-3f)
            return Fail(r.line, "the bone weights of vertex " + std::to_string(v) + " do not add up to 1");
    }
    mesh.SetBindPoses(matrices.data(), int(boneCount));
    mesh.SetBoneWeights(influences.data(), influences.size());
    return true;
}

// Fills the renderer from assets and objects that were loaded before it; the mesh must already
// have its bind poses.
bool DataBuilder::LoadSkinnedMeshRendererFields(const TextRecord& c, SkinnedMeshRenderer& renderer,
    const std::map<std::string, GameObject*>& objects, const std::map<std::string, Object*>& assets)
{
    if (!CheckFields(c, {"mesh", "bones", "rootBone", "materials", "castShadows", "receiveShadows"}) ||
        !LoadRendererMaterials(c, renderer, assets))
        return false;
    const std::string* name = c.Find("mesh");
    // A missing field, an unknown name and an asset that is not a mesh all end as a null mesh.
    // Past the check below, name is therefore not null either.
    auto found = name != nullptr ? assets.find(*name) : assets.end();
    Mesh* mesh = found != assets.end() ? dynamic_cast<Mesh*>(found->second) : nullptr;
    if (mesh == nullptr)
        return Fail(c.line, "SkinnedMeshRenderer needs mesh=<a Mesh above>");
    if (mesh->GetBindPoseCount() == 0)
        return Fail(c.line, "mesh \"" + *name + "\" has no bind poses: it is not skinned");
    const auto transformOf = [&objects](const std::string& object) -> Transform* {
        auto it = objects.find(object);
        return it != objects.end() ? it->second->QueryTransform() : nullptr;
    };
    const std::string* list = c.Find("bones");
    if (list == nullptr)
        return Fail(c.line, "SkinnedMeshRenderer needs bones=<object above>,...");
    std::vector<PPtr<Transform>> bones;
    // The order is kept, because bone i of the renderer goes with bind pose i of the mesh.
    for (const std::string& bone : Names(*list))
    {
        Transform* t = transformOf(bone);
        if (t == nullptr)
            return Fail(c.line, "bone \"" + bone + "\" is not an object above");
        bones.push_back(PPtr<Transform>(t));
    }
    // With fewer bones than bind poses, some vertex influences could point past the end of the
    // bones.
    if (bones.size() != size_t(mesh->GetBindPoseCount()))
        return Fail(c.line, std::to_string(bones.size()) + " bones for the mesh's " + std::to_string(mesh->GetBindPoseCount()) +
                                " bind poses");
    // The root bone is optional and need not be one of the listed bones.
    if (const std::string* root = c.Find("rootBone"))
    {
        Transform* t = transformOf(*root);
        if (t == nullptr)
            return Fail(c.line, "rootBone \"" + *root + "\" is not an object above");
        renderer.SetRootBone(t);
    }
    renderer.SetMesh(mesh);
    renderer.SetBones(bones.data(), uint32_t(bones.size()));
    // Bounds of the rest pose, in the root bone's space the mesh is written in.
    renderer.SetStoredLocalBounds(mesh->GetBounds());
    return true;
}
