// Per-material mesh buffers over engine meshes: capacity limits, the index
// patterns, the upload order when growing and shrinking (the mesh never holds
// an index past its vertices), clearing, quad sorting; and the text info that
// owns them: its counts, line reset, array growth and vertex snapshot.
#include <gtest/gtest.h>

#include <vector>

#include "Packages/UI/RichText/MeshInfo.h"
#include "Packages/UI/RichText/RichTextComponent.h"
#include "Packages/UI/RichText/TextInfo.h"
#include "Packages/UI/RichText/Tests/RichTextTestSupport.h"
#include "Packages/UI/UIModule.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"

namespace SE = SedgeEngine;
using namespace RichText;

namespace
{
// Exercises the vertex and index buffers kept for each material, together with the engine mesh
// they are uploaded to, and the text info record that holds them. A buffer is handled in quads of
// four vertices and six indices, or boxes of eight vertices and 36 indices. Tests tag a quad
// through its x position and read the tags back to see what moved, survived or was zeroed. The
// last test builds a real component, since words and links take their characters from the owner's
// text info.
class RichTextMeshes : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("RichTextMeshesTest.dll", &RegisterRichTextForTests)); }
    static SE::Mesh* NewMesh() { return sr::New<SE::Mesh>(SE::ScriptConstruct{}); }
    // Marks quad q by its first position's x.
    static void Mark(Weft_MeshInfo& m, int32_t q, float x)
    {
        // Each corner gets the same x and its own number as y, so a corner can be told from its
        // neighbours.
        for (int32_t k = 0; k < 4; ++k)
            (*m.positions)[4 * q + k] = SE::Vector3{x, float(k), 0};
    }
    static std::vector<float> Marks(Weft_MeshInfo& m, int32_t quads)
    {
        std::vector<float> marks;
        for (int32_t q = 0; q < quads; ++q)
            marks.push_back((*m.positions)[4 * q].x);
        return marks;
    }
};

// A request for 20000 is cut so that vertices stay below 65536, the range of a 16-bit index.
// Quads: 16383 * 4 = 65532 vertices and 16383 * 6 = 98298 indices. Boxes: 8191 * 8 = 65528 and
// 8191 * 36 = 294876. The mesh may be null; the arrays are built all the same.
TEST_F(RichTextMeshes, CapacityAndIndexPatterns)
{
    Weft_MeshInfo flat(nullptr, 20000);
    EXPECT_EQ(flat.positions->get_Length(), 65532);
    EXPECT_EQ(flat.indices->get_Length(), 98298);
    Weft_MeshInfo boxes(nullptr, 20000, true);
    EXPECT_EQ(boxes.positions->get_Length(), 65528);
    EXPECT_EQ(boxes.indices->get_Length(), 294876);

    Weft_MeshInfo two(NewMesh(), 2);
    // Quad 1 starts at vertex 4 and is made of two triangles that share the edge between vertices
    // 4 and 6.
    const int32_t quad1[] = {4, 5, 6, 6, 7, 4};
    for (int32_t k = 0; k < 6; ++k)
        EXPECT_EQ((*two.indices)[6 + k], quad1[k]);
    EXPECT_EQ((*two.vertexColors)[7].r, 255) << "a fresh buffer is white";
    EXPECT_EQ((*two.vertexNormals)[3].z, -1.0f);
    EXPECT_EQ((*two.vertexTangents)[3].x, -1.0f);
    Weft_MeshInfo box(NewMesh(), 2, true);
    // Box 1 starts at index 36 and vertex 8. The first six indices are a face on vertices 8 to 11,
    // the next six a side joining it to the other four vertices.
    const int32_t second[] = {8, 9, 10, 10, 11, 8, 12, 13, 9, 9, 8, 12};
    for (int32_t k = 0; k < 12; ++k)
        EXPECT_EQ((*box.indices)[36 + k], second[k]);
    // The last index of the buffer names its last vertex, 2 * 8 - 1.
    EXPECT_EQ((*box.indices)[71], 15);
}

// Grows from 2 to 3 quads and then shrinks to 1. Growing has to upload vertices first, since the
// new indices reach vertex 11 while the mesh still has 8. Shrinking has to upload indices first,
// since the old ones would point past the 4 vertices left.
TEST_F(RichTextMeshes, ResizeKeepsTheMeshConsistent)
{
    // Collects what is logged during both resizes, so a complaint from the mesh about a bad index
    // fails the test.
    TestLogCapture log;
    Weft_MeshInfo m(NewMesh(), 2);
    Mark(m, 1, 7.0f);
    m.resize(3);
    const int32_t added[] = {8, 9, 10, 10, 11, 8};
    for (int32_t k = 0; k < 6; ++k)
        EXPECT_EQ((*m.indices)[12 + k], added[k]);
    EXPECT_EQ((*m.positions)[4].x, 7.0f) << "the kept part keeps its contents";
    EXPECT_EQ((*m.vertexColors)[9].a, 0) << "new quads are not white until written";
    EXPECT_EQ((*m.vertexNormals)[9].z, -1.0f);
    EXPECT_EQ(m.mesh->get_vertices()->get_Length(), 12);
    EXPECT_EQ(m.mesh->GetTriangles(0)->get_Length(), 18) << "positions went up before the indices";

    m.resize(1);
    EXPECT_EQ(m.mesh->get_vertices()->get_Length(), 4);
    EXPECT_EQ(m.mesh->GetTriangles(0)->get_Length(), 6) << "indices went down before the positions";
    // front() is evaluated only when the check fails, and then the list is not empty.
    EXPECT_TRUE(log.messages.empty()) << log.messages.front();

    // Switching to boxes: eight vertices and 36 indices per character.
    m.resize(2, true);
    // Two boxes: 2 * 8 vertices and 2 * 36 indices.
    EXPECT_EQ(m.positions->get_Length(), 16);
    EXPECT_EQ(m.indices->get_Length(), 72);
}

TEST_F(RichTextMeshes, ClearingZeroesPositionsOnly)
{
    Weft_MeshInfo m(NewMesh(), 3);
    Mark(m, 0, 1);
    Mark(m, 1, 2);
    Mark(m, 2, 3);
    (*m.vertexColors)[8] = SE::Color32{1, 2, 3, 4};
    // Four used vertices cover quad 0, so the tail starts at quad 1. Vertex 8, coloured above,
    // belongs to quad 2 and lies inside the tail.
    m.usedVertexCount = 4;
    m.clearUnusedTail();
    EXPECT_EQ(Marks(m, 3), (std::vector<float>{1, 0, 0}));
    EXPECT_EQ((*m.vertexColors)[8].r, 1) << "the tail's colours stay";

    // Without upload the mesh keeps its vertices but loses its bounds.
    m.mesh->set_vertices(m.positions);
    m.mesh->set_bounds(SE::Bounds{{1, 1, 1}, {2, 2, 2}});
    // With false the positions are zeroed in the array but not sent to the mesh, which still shows
    // the old x of 1. The plain clear() further down does upload.
    m.clear(false);
    EXPECT_EQ(m.usedVertexCount, 0);
    EXPECT_EQ(m.mesh->get_vertices()->data()[0].x, 1.0f);
    EXPECT_EQ(m.mesh->get_bounds().m_Extents.x, 0.0f);
    m.clear();
    EXPECT_EQ(m.mesh->get_vertices()->data()[0].x, 0.0f);

    Weft_MeshInfo empty{};
    // A default record has no arrays. Both forms of clear accept that, but clearing the tail
    // throws.
    empty.clear();
    empty.clear(true);
    EXPECT_THROW(empty.clearUnusedTail(), sr::ScriptException);
}

// Reverse order works on the used vertices only, while an explicit list decides by itself which
// quads take part.
TEST_F(RichTextMeshes, SortingQuads)
{
    Weft_MeshInfo m(NewMesh(), 4);
    for (int32_t q = 0; q < 4; ++q)
        Mark(m, q, float(q));
    // Twelve vertices are three quads, so quad 3 is outside the range and keeps its place.
    m.usedVertexCount = 12;
    m.sortQuads(Weft_GeometryOrder::Reverse);
    EXPECT_EQ(Marks(m, 4), (std::vector<float>{2, 1, 0, 3})) << "quad 0 and quad 2 swap; the middle stays";
    // Three vertices are less than one quad, so there is nothing to sort and the earlier order
    // stays.
    m.usedVertexCount = 3;
    m.sortQuads(Weft_GeometryOrder::Reverse);
    EXPECT_EQ(Marks(m, 4), (std::vector<float>{2, 1, 0, 3}));

    for (int32_t q = 0; q < 4; ++q)
        Mark(m, q, float(q));
    auto* order = sr::New<System::Collections::Generic::List<int32_t>>();
    // Slot i receives the quad named at position i, giving 2, 0, 1. The used count is still 3
    // vertices here, so the sort goes by the list alone.
    for (int32_t q : {2, 0, 1})
        order->Add(q);
    m.sortQuads(order);
    EXPECT_EQ(Marks(m, 4), (std::vector<float>{2, 0, 1, 3}));

    // A list that names a quad twice, or one outside the list, ends its chains instead of looping.
    auto* bad = sr::New<System::Collections::Generic::List<int32_t>>();
    for (int32_t q : {0, 0, 9})
        bad->Add(q);
    m.sortQuads(bad);
    auto* tooLong = sr::New<System::Collections::Generic::List<int32_t>>();
    for (int32_t q = 0; q < 5; ++q)
        tooLong->Add(4 - q);
    m.sortQuads(tooLong);
    EXPECT_EQ(Marks(m, 4), (std::vector<float>{2, 0, 1, 3})) << "a list longer than the buffer is ignored";

    EXPECT_FALSE(Weft_NumericLimits::isApproximately(1.0f, 1.001f));
    EXPECT_TRUE(Weft_NumericLimits::isApproximately(1.0f, 1.00005f));
}

// Checks the starting sizes of a text info without an owner, then what each kind of reset keeps
// and what it drops.
TEST_F(RichTextMeshes, TextInfoRecordsAndCounts)
{
    auto* info = sr::New<Weft_TextInfo>();
    EXPECT_EQ(info->characterInfo->get_Length(), 8);
    EXPECT_EQ(info->wordInfo->get_Length(), 16);
    EXPECT_EQ(info->linkInfo->get_Length(), 0);
    EXPECT_EQ(info->materialCount, 0);
    EXPECT_EQ((*info->meshInfo)[0].mesh, nullptr);

    (*info->meshInfo)[0] = Weft_MeshInfo(NewMesh(), 2);
    (*info->meshInfo)[0].usedVertexCount = 4;
    info->characterCount = 3;
    info->lineCount = 2;
    info->materialCount = 1;
    // Character and line counts and the used vertices go back to zero, but the material count
    // stays, as the buffers remain assigned.
    info->clear();
    EXPECT_EQ(info->characterCount, 0);
    EXPECT_EQ(info->lineCount, 0);
    EXPECT_EQ(info->materialCount, 1);
    EXPECT_EQ((*info->meshInfo)[0].usedVertexCount, 0);

    (*info->lineInfo)[1].width = 5;
    info->resetLines();
    EXPECT_EQ((*info->lineInfo)[1].width, 0);
    // The extremes are starting points for a running maximum and minimum: the first real value
    // replaces them.
    EXPECT_EQ((*info->lineInfo)[1].ascender, -32767);
    EXPECT_EQ((*info->lineInfo)[1].bounds.min.x, 32767);

    // With true the size is rounded up to a power of two, 5 to 8. A large request gets 256 spare
    // records instead, 1500 to 1756, and false gives the exact size, also when that shrinks the
    // array.
    Weft_TextInfo::resize(info->pageInfo, 5, true);
    EXPECT_EQ(info->pageInfo->get_Length(), 8);
    Weft_TextInfo::resize(info->pageInfo, 1500);
    EXPECT_EQ(info->pageInfo->get_Length(), 1756);
    Weft_TextInfo::resize(info->pageInfo, 3, false);
    EXPECT_EQ(info->pageInfo->get_Length(), 3);

    Mark((*info->meshInfo)[0], 1, 9.0f);
    // The copy needs arrays of its own; with shared ones, the later change of the mark to 4 would
    // show up in the snapshot too.
    info->snapshotVertices();
    ASSERT_NE(info->meshInfoCopy, nullptr);
    EXPECT_EQ((*(*info->meshInfoCopy)[0].positions)[4].x, 9.0f);
    Mark((*info->meshInfo)[0], 1, 4.0f);
    EXPECT_EQ((*(*info->meshInfoCopy)[0].positions)[4].x, 9.0f) << "a copy, not the same arrays";

    info->relayVertices(true);
    EXPECT_EQ((*info->meshInfo)[0].positions->get_Length(), 0);
}

TEST_F(RichTextMeshes, WordsAndLinksReadTheOwnersCharacters)
{
    GameObject* go = NewGameObject("Label");
    auto* owner = AddScriptForTests<RichTextComponent>(*go, SE::UI::kUIAssembly, kNamespace, "RichTextComponent");
    ASSERT_NE(owner, nullptr);
    // The component's own text info starts smaller, with 4 words instead of 16, and its first
    // buffer uses the component's mesh rather than a second one.
    Weft_TextInfo* info = owner->textInfo();
    EXPECT_EQ(info->wordInfo->get_Length(), 4);
    EXPECT_EQ(info->materialCount, 1);
    EXPECT_EQ((*info->meshInfo)[0].mesh, owner->mesh());
    const char16_t text[] = u"go home";
    // Characters are written straight into the records, so the test needs no text layout.
    for (int32_t i = 0; i < 7; ++i)
        (*info->characterInfo)[i].character = text[i];
    // First character 3, last character 6, length 4: both ends are included, which makes \"home\".
    Weft_WordInfo word{owner, 3, 6, 4};
    EXPECT_EQ(sr::ToUtf8(word.wordText()), "home");

    Weft_LinkInfo link{};
    link.textComponent = owner;
    link.textStart = 0;
    link.textLength = 2;
    auto* units = sr::Array<char16_t>::New(6);
    for (int32_t i = 0; i < 6; ++i)
        (*units)[i] = u"id=abc"[i];
    // Copies three units from offset 3 of \"id=abc\". The id is then kept in the link itself,
    // whereas the link text is read from the owner's characters 0 and 1.
    link.storeLinkId(units, 3, 3);
    link.idLength = 3;
    EXPECT_EQ(sr::ToUtf8(link.linkIdText()), "abc");
    EXPECT_EQ(sr::ToUtf8(link.linkText()), "go");
    // Without an owner even the stored id reads as empty, and nothing is thrown.
    link.textComponent = nullptr;
    EXPECT_EQ(sr::ToUtf8(link.linkIdText()), "");

    // Fetched before the object is destroyed, because the owner cannot be asked for it afterwards.
    SE::Mesh* mesh = owner->mesh();
    DestroyObjectHighLevel(go);
    EXPECT_FALSE(SE::Object::op_Implicit(mesh)) << "the component's mesh goes with it";
}
}  // namespace
