// A serialized file loaded whole through the persistent manager: opened, every
// object read, integrated, woken, then everything destroyed and the file closed.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Fuzz/FuzzTarget.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializedFileWriter.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Path IDs of the seed scene.
enum : int64_t
{
    kParent = 1,
    kParentTransform = 2,
    kChild = 3,
    kChildTransform = 4,
    kText = 5,
    kPreload = 6,
    kOtherChild = 7,
    kOtherChildTransform = 8,
    kParentRenderer = 9,
};

struct SeedScene
{
    std::vector<uint8_t> bytes;
    std::vector<size_t> entries; // object table entries, in path ID order
};

SeedScene WriteSeedScene(const char* path, bool typeTrees, bool bigEndian)
{
    const char* transform[] = {"Transform"};
    const char* withRenderer[] = {"Transform", "SpriteRenderer"};
    GameObject& parent = CreateGameObject("Parent", withRenderer, 2);
    GameObject& child = CreateGameObject("Child", transform, 1);
    GameObject& other = CreateGameObject("Other", transform, 1);
    child.QueryComponent<Transform>()->SetParent(parent.QueryComponent<Transform>());
    other.QueryComponent<Transform>()->SetParent(parent.QueryComponent<Transform>());
    parent.QueryComponent<Transform>()->SetLocalPosition(Vector3f(1, 2, 3));
    other.SetActive(false);
    TextAsset* text = Object::Produce<TextAsset>();
    text->SetName("notes");
    text->SetScriptText(core::string("a text asset's bytes"));
    PreloadData* preload = Object::Produce<PreloadData>();
    preload->m_Assets.push_back(PPtr<Object>(text));
    preload->m_Assets.push_back(PPtr<Object>(&parent));
    preload->m_Dependencies.push_back(core::string("sharedassets0.assets"));

    SerializedFileWriter writer(path);
    writer.SetWriteTypeTrees(typeTrees);
    writer.SetBigEndian(bigEndian);
    writer.AddObject(parent, kParent);
    writer.AddObject(*parent.QueryComponent<Transform>(), kParentTransform);
    writer.AddObject(child, kChild);
    writer.AddObject(*child.QueryComponent<Transform>(), kChildTransform);
    writer.AddObject(*text, kText);
    writer.AddObject(*preload, kPreload);
    writer.AddObject(other, kOtherChild);
    writer.AddObject(*other.QueryComponent<Transform>(), kOtherChildTransform);
    if (parent.GetComponentCount() > 1)
        writer.AddObject(*parent.GetComponentPtrAtIndex(1), kParentRenderer);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SeedScene scene;
    if (writer.WriteToMemory(bytes))
    {
        scene.bytes.assign(bytes.begin(), bytes.end());
        for (size_t i = 0; i < 9; ++i)
            scene.entries.push_back(writer.GetObjectEntryOffset(i));
    }
    GetPersistentManager().MakeObjectUnpersistent(preload->GetInstanceID(), kDontDestroyFromFile);
    GetPersistentManager().MakeObjectUnpersistent(text->GetInstanceID(), kDontDestroyFromFile);
    DeleteObjectAndUnregister(preload);
    DeleteObjectAndUnregister(text);
    DestroyObjectImmediate(&parent, true);
    DestroyObjectImmediate(&other, true);
    DestroyFuzzObjectsFromFiles(&DeleteObjectAndUnregister);
    return scene;
}

// The bytes of one object of a little-endian seed scene.
std::pair<size_t, size_t> ObjectRange(const SeedScene& scene, int64_t pathID)
{
    const size_t entry = scene.entries[size_t(pathID - 1)];
    uint32_t start = 0, size = 0;
    std::memcpy(&start, &scene.bytes[entry + 8], 4);
    std::memcpy(&size, &scene.bytes[entry + 12], 4);
    const std::vector<uint8_t>& b = scene.bytes;
    const uint32_t dataOffset = (uint32_t(b[12]) << 24) | (uint32_t(b[13]) << 16) | (uint32_t(b[14]) << 8) | b[15];
    return {size_t(dataOffset) + start, size_t(size)};
}

// One stored reference {0, from} of an object pointed at {0, to}: the n-th
// occurrence in the object's data (-1: the last).
std::vector<uint8_t> Retarget(const SeedScene& scene, std::vector<uint8_t> bytes, int64_t object, int64_t from, int64_t to,
    int occurrence = 0)
{
    uint8_t a[12] = {};
    std::memcpy(a + 4, &from, 8);
    const auto [begin, size] = ObjectRange(scene, object);
    std::vector<size_t> found;
    for (size_t at = begin; at + 12 <= begin + size && at + 12 <= bytes.size(); ++at)
        if (std::memcmp(&bytes[at], a, 12) == 0)
            found.push_back(at);
    const int n = occurrence < 0 ? int(found.size()) + occurrence : occurrence;
    if (n >= 0 && size_t(n) < found.size())
        std::memcpy(&bytes[found[size_t(n)] + 4], &to, 8);
    return bytes;
}
}

SEDGE_FUZZ_TARGET(SerializedFile)
{
    const char* path = WriteFuzzScratchFile("fuzz.assets", data, size);
    GetPersistentManager().LoadFileCompletely(path);
    DestroyFuzzObjectsFromFiles(&DeleteObjectAndUnregister);
    return 0;
}

SEDGE_FUZZ_SEEDS(SerializedFile)
{
    const std::string path = std::string(WriteFuzzScratchFile("seed.assets", nullptr, 0));
    const SeedScene plain = WriteSeedScene(path.c_str(), true, false);
    write("scene", plain.bytes.data(), plain.bytes.size());
    const SeedScene noTrees = WriteSeedScene(path.c_str(), false, false);
    write("scene-without-type-trees", noTrees.bytes.data(), noTrees.bytes.size());
    const SeedScene swapped = WriteSeedScene(path.c_str(), true, true);
    write("scene-big-endian", swapped.bytes.data(), swapped.bytes.size());

    // Inputs that once crashed or hung the loader.
    auto save = [&](const char* name, const std::vector<uint8_t>& bytes) { write(name, bytes.data(), bytes.size()); };
    const std::vector<uint8_t>& b = noTrees.bytes;
    save("damaged-unresolved-child", Retarget(noTrees, b, kParentTransform, kChildTransform, 99));
    save("damaged-component-listed-twice", Retarget(noTrees, b, kParent, kParentRenderer, kParentTransform));
    save("damaged-component-names-another-game-object", Retarget(noTrees, b, kChildTransform, kChild, kParent));
    save("damaged-parent-and-children-disagree", Retarget(noTrees, b, kChildTransform, kParentTransform, kOtherChildTransform));
    save("damaged-parent-loop", Retarget(noTrees, b, kParentTransform, 0, kChildTransform, -1));
    {
        // A bool stored as 2: the game object's active flag, after its name "Parent" and tag.
        std::vector<uint8_t> flag = b;
        const auto [begin, size] = ObjectRange(noTrees, kParent);
        const char name[] = "Parent";
        for (size_t at = begin; at + 10 < begin + size; ++at)
            if (std::memcmp(&flag[at], name, 6) == 0)
            {
                flag[at + 8 + 2] = 2;
                break;
            }
        save("damaged-bool-byte", flag);
    }
    {
        std::vector<uint8_t> empty = b;
        std::memset(empty.data(), 0, 4);
        save("damaged-empty-metadata", empty);
    }
    {
        // The text asset stored as a game object: its text is skipped by name, its
        // character nodes given a negative size that steps backwards.
        TypeTree names;
        names.Root().SetTypeName("char");
        names.Root().SetName("data");
        const uint32_t typeOffset = names.Root().GetNode().m_Type;
        const uint32_t nameOffset = names.Root().GetNode().m_Name;
        TextAsset* text = Object::Produce<TextAsset>();
        text->SetScriptText(core::string("characters to skip"));
        SerializedFileWriter writer(path.c_str());
        writer.AddObject(*text, 1, int32_t(kClassGameObject));
        dynamic_array<uint8_t> written(kMemTempAlloc);
        if (writer.WriteToMemory(written))
        {
            std::vector<uint8_t> negative(written.begin(), written.end());
            const uint32_t node[3] = {typeOffset, nameOffset, 1};
            const size_t metadataEnd = std::min(negative.size(),
                20 + ((size_t(negative[0]) << 24) | (size_t(negative[1]) << 16) | (size_t(negative[2]) << 8) | negative[3]));
            for (size_t at = 20; at + 20 <= metadataEnd; ++at)
                if (std::memcmp(&negative[at], node, 12) == 0)
                {
                    // byte size -8, and the align flag in the meta flags after the node's index
                    const int32_t size = -8;
                    std::memcpy(&negative[at + 8], &size, 4);
                    negative[at + 17] |= 0x40;
                    break;
                }
            save("damaged-negative-node-size", negative);
        }
        GetPersistentManager().MakeObjectUnpersistent(text->GetInstanceID(), kDontDestroyFromFile);
        DeleteObjectAndUnregister(text);
    }
    // Two transforms on one game object, the second the first one's child.
    save("damaged-two-transforms",
        Retarget(noTrees, Retarget(noTrees, b, kChildTransform, kChild, kParent), kParent, kParentRenderer, kChildTransform));
}
