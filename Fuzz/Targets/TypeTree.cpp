// Stored type trees as the file reader meets them: read in the format and byte
// order the first two bytes pick, walked with the cursors, and, when the reader
// would accept the tree, used by the tolerant reader to fill a game object from
// the bytes that follow the tree.
#include <vector>

#include "Fuzz/FuzzTarget.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeCache.h"

namespace
{
const int32_t kFormats[] = {2, 3, 9, 10, 11, 12, 17, 19, 20};

void Walk(const TypeTreeCursor& node, int depth, size_t& visited)
{
    if (depth > 64 || ++visited > 100000)
        return;
    (void)node.GetName();
    (void)node.GetTypeName();
    (void)node.GetByteOffset();
    (void)node.Parent();
    (void)node.FindByPath("m_Name.Array");
    for (TypeTreeCursor c = node.FirstChild(); !c.IsNull(); c = c.NextSibling())
        Walk(c, depth + 1, visited);
    (void)node.FirstChild().LastSibling();
}
}

SEDGE_FUZZ_TARGET(TypeTree)
{
    if (size < 2)
        return 0;
    const int32_t format = kFormats[data[0] % (sizeof(kFormats) / sizeof(kFormats[0]))];
    const bool swap = (data[1] & 1) != 0;
    const uint8_t* cursor = data + 2;
    const uint8_t* end = data + size;
    TypeTree tree;
    if (!TypeTree::ReadTypeTree(tree, cursor, end, format, swap))
        return 0;
    size_t visited = 0;
    Walk(tree.Root(), 0, visited);
    (void)TypeTree::IsEqual(tree.Root(), tree.Root());
    if (!IsWellFormedStoredTree(tree))
        return 0;
    GameObject* go = Object::Produce<GameObject>();
    SafeBinaryRead reader;
    reader.Init(tree.Root(), cursor, size_t(end - cursor), swap ? uint32_t(kSwapEndianess) : 0u);
    go->ReadSafeBinary(reader);
    DeleteObjectAndUnregister(go);
    return 0;
}

SEDGE_FUZZ_SEEDS(TypeTree)
{
    // A game object's own tree in the flat format of 19 and 17, followed by a
    // game object's bytes the tree describes (sequential layout).
    GameObject* go = Object::Produce<GameObject>();
    go->SetName("seed");
    TypeTree tree;
    GenerateTypeTree(go, 0, tree);
    const TypeTreeNode* nodes = tree.Nodes();
    const uint32_t count = uint32_t(tree.NodeCount());
    for (int32_t format : {19, 17})
    {
        std::vector<uint8_t> out;
        out.push_back(uint8_t(format == 19 ? 7 : 6));
        out.push_back(0);
        auto put = [&](const void* p, size_t n) { out.insert(out.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); };
        const dynamic_array<char>& buffer = tree.GetData()->m_StringBuffer;
        const uint32_t strings = uint32_t(buffer.size());
        put(&count, 4);
        put(&strings, 4);
        for (uint32_t i = 0; i < count; ++i)
            put(&nodes[i], format >= 18 ? 32 : 24);
        put(buffer.data(), strings);
        write(format == 19 ? "game-object-tree-19" : "game-object-tree-17", out.data(), out.size());
    }
    DeleteObjectAndUnregister(go);
}
