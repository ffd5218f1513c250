// Sprite atlases: the stored form and lookup by render-data key, and the atlas
// manager's late binding by tag (requests to the script side, registration,
// purging of atlases that went away).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/2D/SpriteAtlas/SpriteAtlas.h"
#include "Runtime/2D/SpriteAtlas/SpriteAtlasManager.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"

namespace
{
// Checks that an atlas survives being written and read back, and that sprites which find no atlas
// wait in the manager until one with their tag is registered. The manager comes from a global
// accessor, and requests left unanswered by one test can still be there in the next. Recording
// callbacks stand in for the script side: they append to s_ScriptLog, and s_ListenForRequests
// decides the answer to a request. The fixture installs them before each test and resets them
// afterwards.
std::vector<std::string> s_ScriptLog;
// The answer RecordRequest gives. While it is false, Update stops after the first tag it asks for
// and keeps the tags in the requested list.
bool s_ListenForRequests = true;

// Logs before answering, so an unanswered request leaves an entry too. It registers nothing
// itself; a test answers by calling Register after Update.
SpriteAtlasScriptCallbacks::Result RecordRequest(const char* tag)
{
    s_ScriptLog.push_back(std::string("RequestAtlas ") + tag);
    std::printf("RequestAtlas %s\n", tag);
    return s_ListenForRequests ? SpriteAtlasScriptCallbacks::kTrue : SpriteAtlasScriptCallbacks::kFalse;
}

void RecordRegistered(SpriteAtlas& atlas)
{
    s_ScriptLog.push_back(std::string("PostRegisteredAtlas ") + atlas.GetTag().c_str());
}

// One 128x128 page serves as the texture of the atlases made here, so expected coordinates are
// divided by 128.
struct SpriteAtlasTest : texturetest::TextureDeviceTest
{
    Texture2D* page = nullptr;
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        page = Make<Texture2D>();
        page->CreatePixelStorage(128, 128, kTexFormatRGBA32, 0, 1, 1);
        // The log and the answer are globals that outlive a test. Without the reset, a test that
        // ended with s_ListenForRequests false would change how the next one's requests are
        // answered.
        s_ScriptLog.clear();
        s_ListenForRequests = true;
        SpriteAtlasScriptCallbacks callbacks;
        callbacks.requestAtlas = RecordRequest;
        callbacks.postRegisteredAtlas = RecordRegistered;
        SpriteAtlasManager::SetScriptCallbacks(callbacks);
    }
    void TearDown() override
    {
        // The recorders are detached before the base teardown runs.
        SpriteAtlasManager::SetScriptCallbacks(SpriteAtlasScriptCallbacks());
        TextureDeviceTest::TearDown();
    }
    // Sprites made here differ in the first GUID word only; the remaining words and localID are
    // the same for all. Two sprites with the same key argument therefore share a full render-data
    // key, and the duplicate-key test relies on the word 2 following the first one.
    Sprite* MakeSprite(const char* name, uint32_t key, std::initializer_list<const char*> tags)
    {
        Sprite* sprite = Make<Sprite>();
        sprite->SetName(name);
        sprite->SetRect(Rectf(0, 0, 16, 16));
        SpriteRenderDataKey k;
        k.guid = SedgeGUID(key, 2, 3, 4);
        k.localID = 21300000;
        sprite->SetRenderDataKey(k);
        for (const char* t : tags)
            sprite->GetAtlasTags().emplace_back(t);
        return sprite;
    }
    // Lays the sprites side by side in cells 16 wide: the second gets textureRect x 16 and
    // uvTransform (100, 24, 100, 8). The atlas is not registered here, so the manager does not
    // offer it until a test calls Register.
    SpriteAtlas* MakeAtlas(const char* tag, std::initializer_list<Sprite*> sprites)
    {
        SpriteAtlas* atlas = Make<SpriteAtlas>();
        atlas->SetTag(tag);
        float x = 0;
        for (Sprite* s : sprites)
        {
            SpriteAtlasData data;
            data.texture = PPtr<Texture2D>(page);
            data.textureRect = Rectf(x, 0, 16, 16);
            // Scale and offset for x, then for y, in texels. The sprite's local origin lands in
            // the middle of its cell, at (x + 8, 8).
            data.uvTransform = Vector4f(100, x + 8, 100, 8);
            data.settingsRaw = SpriteRenderData::kPacked;
            atlas->AddPackedSprite(*s, data);
            x += 16;
        }
        return atlas;
    }
    static SpriteAtlasManager& Manager() { return *GetSpriteAtlasManager(); }
};
} // namespace

// Reads the same bytes with the direct reader and with the one driven by a type tree, and expects
// the same atlas from both. The bytes are then edited to make two keys collide.
TEST_F(SpriteAtlasTest, StoredFormRoundTripsAndKeepsTheFirstOfDuplicateKeys)
{
    Sprite* a = MakeSprite("a", 10, {});
    Sprite* b = MakeSprite("b", 11, {});
    SpriteAtlas* fresh = Make<SpriteAtlas>();
    EXPECT_TRUE(fresh->GetTag().empty());
    EXPECT_FALSE(fresh->IsVariant());
    EXPECT_TRUE(fresh->GetRenderDataMap().empty());

    SpriteAtlas* source = MakeAtlas("board", {a, b});
    const dynamic_array<uint8_t> bytes = texturetest::WriteStored(*source);
    for (int reader = 0; reader < 2; ++reader)
    {
        SpriteAtlas* atlas = Make<SpriteAtlas>();
        if (reader == 0)
            texturetest::ReadStored(*atlas, bytes.data(), bytes.size());
        else
        {
            // The tolerant reader needs a description of the stored layout. The tree is built from
            // the atlas that wrote the bytes and has to outlive the reader.
            TypeTree tree;
            {
                TypeTreeBuilder builder(tree, kPerformObjectCopy);
                source->BuildTypeTree(builder);
            }
            SafeBinaryRead in;
            in.Init(tree.Root(), bytes.data(), bytes.size(), kPerformObjectCopy);
            atlas->ReadSafeBinary(in);
        }
        EXPECT_EQ(atlas->GetTag(), "board");
        ASSERT_EQ(atlas->GetPackedSprites().size(), 2u);
        EXPECT_EQ(atlas->GetPackedSprites()[1], PPtr<Sprite>(b));
        EXPECT_EQ(atlas->GetPackedSpriteNames()[0], "a");
        const SpriteAtlasData* data = atlas->FindRenderData(*b);
        ASSERT_NE(data, nullptr) << reader;
        // b was packed second, so its cell starts at 16; a's entry would show 0.
        EXPECT_EQ(data->textureRect, Rectf(16, 0, 16, 16));
        EXPECT_EQ(data->texture, PPtr<Texture2D>(page));
        EXPECT_TRUE(atlas->CanBindTo(a));
        EXPECT_FALSE(atlas->CanBindTo(nullptr));
    }

    // A key differing only in its SInt64 part finds nothing.
    Sprite* other = MakeSprite("other", 10, {});
    SpriteRenderDataKey key = other->GetRenderDataKey();
    key.localID += 1;
    other->SetRenderDataKey(key);
    EXPECT_FALSE(source->CanBindTo(other));

    // Both stored keys made equal: the first entry's data wins (entries are stored in map order).
    const float firstStoredX = source->GetRenderDataMap().begin()->second.textureRect.x;
    dynamic_array<uint8_t> twice(bytes);
    // Finds b's key by content, not by a fixed offset. Requiring 2 right after 11 singles out the
    // GUID from another word that happens to be 11.
    for (size_t i = 0; i + 4 <= twice.size(); i += 4)
    {
        uint32_t w;
        std::memcpy(&w, twice.data() + i, 4);
        if (w == 11 && i + 8 <= twice.size())
        {
            uint32_t next;
            std::memcpy(&next, twice.data() + i + 4, 4);
            if (next == 2)
            {
                // Writing 10 turns b's GUID into a's. Their localIDs already match, so the whole
                // keys are now equal.
                const uint32_t ten = 10;
                std::memcpy(twice.data() + i, &ten, 4);
            }
        }
    }
    SpriteAtlas* duplicated = Make<SpriteAtlas>();
    texturetest::ReadStored(*duplicated, twice.data(), twice.size());
    // Two entries were read and one is kept. Which of the two came first is known from
    // firstStoredX, taken from the source's map, because the order of storing need not be the
    // order of packing.
    EXPECT_EQ(duplicated->GetRenderDataMap().size(), 1u);
    ASSERT_NE(duplicated->FindRenderData(*a), nullptr);
    EXPECT_EQ(duplicated->FindRenderData(*a)->textureRect.x, firstStoredX);
}

// Follows late binding in its order: sprites wake and wait, Update sends the request, Register
// binds them, and the next render mesh uses the atlas page.
TEST_F(SpriteAtlasTest, WaitingSpritesAreBoundWhenTheirAtlasIsRegistered)
{
    Sprite* king = MakeSprite("king", 1, {"pieces"});
    Sprite* queen = MakeSprite("queen", 2, {"pieces"});
    SpriteAtlas* atlas = MakeAtlas("pieces", {king, queen});
    // Awake: no atlas registered, both wait; one request for the tag.
    king->AwakeFromLoad(kDefaultAwakeFromLoad);
    queen->AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_TRUE(Manager().HasPendingSprites("pieces"));
    ASSERT_EQ(Manager().GetRequestedTags().size(), 1u);
    // Waking only queues the tag; the callback is reached from Update. Once answered, the tag
    // leaves the requested list, which is why the second Update below adds nothing to the log.
    Manager().Update();
    ASSERT_EQ(s_ScriptLog.size(), 1u);
    EXPECT_EQ(s_ScriptLog[0], "RequestAtlas pieces");
    EXPECT_TRUE(Manager().GetRequestedTags().empty());
    Manager().Update();
    EXPECT_EQ(s_ScriptLog.size(), 1u);

    // The script side answers by registering the atlas.
    std::printf("Register %s\n", atlas->GetTag().c_str());
    Manager().Register(atlas->GetInstanceID());
    // A repeated registration must not add a second entry: the list for the tag stays at size 1.
    Manager().Register(atlas->GetInstanceID());
    EXPECT_EQ(Manager().GetAtlasesForTag("pieces")->size(), 1u);
    EXPECT_FALSE(Manager().HasPendingSprites("pieces"));
    for (Sprite* s : {king, queen})
    {
        std::printf("bound %s to %s: texture rect x %.0f\n", s->GetName(), atlas->GetTag().c_str(),
            s->GetRenderData().textureRect.x);
        EXPECT_EQ(s->GetSpriteAtlas(), PPtr<SpriteAtlas>(atlas));
        EXPECT_EQ(s->GetRenderData().texture, PPtr<Texture2D>(page));
        EXPECT_EQ(s->GetRenderData().settingsRaw, uint32_t(SpriteRenderData::kPacked));
        // Binding replaces the texture and transform but leaves the coordinates marked as out of
        // date. The mesh acquired below already carries the new ones.
        EXPECT_TRUE(s->GetRenderData().needsUVs);
    }
    EXPECT_EQ(queen->GetRenderData().textureRect.x, 16.0f);
    EXPECT_EQ(s_ScriptLog.back(), "PostRegisteredAtlas pieces");

    // Drawn from the atlas page: coordinates from the atlas's uv transform (vertex 0 at the pivot).
    SharedMeshData* mesh = queen->AcquireRenderMesh();
    const StridedChannel uv = mesh->m_VertexData.GetChannelData(kVertexChannelTexCoord0);
    float u0;
    std::memcpy(&u0, uv.data, 4);
    // queen has the second cell, so a vertex at the local origin maps to texel 16 + 8 = 24 of 128.
    EXPECT_FLOAT_EQ(u0, 24.0f / 128);
    // Acquiring the mesh handed out a reference, which the caller gives back.
    mesh->Release();
}

// The steps share one manager state: the two atlases registered at the start are the ones
// destroyed at the end.
TEST_F(SpriteAtlasTest, SeveralAtlasesUnansweredRequestsAndPurging)
{
    Sprite* card = MakeSprite("card", 5, {"a", "b"});
    SpriteAtlas* first = MakeAtlas("a", {card});
    SpriteAtlas* second = MakeAtlas("b", {card});
    // The lower instance ID wins; the warning lists the tags in that order.
    SpriteAtlas* low = first->GetInstanceID() < second->GetInstanceID() ? first : second;
    SpriteAtlas* high = low == first ? second : first;
    // The higher ID is registered first, so low cannot win merely by having arrived earlier.
    Manager().Register(high->GetInstanceID());
    Manager().Register(low->GetInstanceID());
    EXPECT_EQ(Manager().FindAtlasForSprite(card->GetInstanceID()), low);
    // Each tag is followed by a comma, the last one too: "a,b," when the atlas for a has the lower
    // ID.
    const std::string tags = std::string(low->GetTag().c_str()) + "," + high->GetTag().c_str() + ",";
    EXPECT_TRUE(console.Contains("Sprite card matches more than one atlases (" + tags + "). Default to first atlas."));

    // Nobody answers the first of two tags: it is named, the second is not asked, both stay.
    s_ListenForRequests = false;
    Sprite* token = MakeSprite("token", 6, {"x", "w"});
    // A lookup that finds no atlas also queues the sprite's tags, here both x and w.
    EXPECT_EQ(Manager().FindAtlasForSprite(token->GetInstanceID()), nullptr);
    s_ScriptLog.clear();
    Manager().Update();
    ASSERT_EQ(s_ScriptLog.size(), 1u);
    // Tags are asked in sorted order, so w goes before x although the sprite lists x first. The
    // refusal ends the round there.
    EXPECT_EQ(s_ScriptLog[0], "RequestAtlas w");
    EXPECT_TRUE(console.Contains("SpriteAtlasManager.atlasRequested wasn't listened to while w requested."));
    EXPECT_EQ(Manager().GetRequestedTags().size(), 2u);

    // A destroyed atlas is noticed by the next lookup and forgotten by the next update.
    const int32_t gone = high->GetInstanceID();
    Destroy(gone);
    EXPECT_EQ(Manager().FindAtlasForSprite(card->GetInstanceID()), low);
    Manager().Update();
    // No other atlas carries this tag, so its entry goes altogether and the result is null, not an
    // empty list.
    EXPECT_EQ(Manager().GetAtlasesForTag(high == first ? "a" : "b"), nullptr);
    Destroy(low->GetInstanceID());
    Manager().Update();
    // Registering an ID that does not resolve does nothing.
    Manager().Register(gone);
    EXPECT_EQ(Manager().GetAtlasesForTag("a"), nullptr);
}

// Takes the tags through an unanswered round, a silent one, and an answered one that a new tag
// sets off.
TEST_F(SpriteAtlasTest, PendingSpritesAndRequestedTagsUntilAnswered)
{
    // Requests other tests left unanswered go out with a first answered round.
    s_ListenForRequests = true;
    // A sprite with a new tag is needed here: tags refused earlier are not sent again until
    // another tag starts waiting.
    Sprite* first = MakeSprite("first", 9, {"opening"});
    EXPECT_EQ(Manager().FindAtlasForSprite(first->GetInstanceID()), nullptr);
    Manager().Update();
    s_ScriptLog.clear();
    ASSERT_TRUE(Manager().GetRequestedTags().empty());

    Sprite* king = MakeSprite("king", 1, {"hand", "deck"});
    Sprite* queen = MakeSprite("queen", 2, {"hand"});
    EXPECT_FALSE(Manager().AreRequestsPending());
    EXPECT_EQ(Manager().FindAtlasForSprite(king->GetInstanceID()), nullptr);
    EXPECT_EQ(Manager().FindAtlasForSprite(queen->GetInstanceID()), nullptr);
    // Each tag waits with its sprites in order and is requested once.
    ASSERT_NE(nullptr, Manager().GetPendingSprites("hand"));
    EXPECT_EQ(2u, Manager().GetPendingSprites("hand")->size());
    EXPECT_EQ(king->GetInstanceID(), (*Manager().GetPendingSprites("hand"))[0]);
    EXPECT_EQ(1u, Manager().GetPendingSprites("deck")->size());
    EXPECT_EQ(2u, Manager().GetRequestedTags().size());
    EXPECT_TRUE(Manager().AreRequestsPending());

    // Unanswered: the tags stay requested, nothing is asked again until a new tag waits.
    s_ListenForRequests = false;
    Manager().Update();
    // The two queries differ. AreRequestsPending tells whether Update has something new to send,
    // while GetRequestedTags lists what has not been answered; after a refused round they give
    // false and 2.
    EXPECT_FALSE(Manager().AreRequestsPending());
    EXPECT_EQ(2u, Manager().GetRequestedTags().size());
    s_ScriptLog.clear();
    Manager().Update();
    EXPECT_TRUE(s_ScriptLog.empty());

    // Answered: both tags are asked (sorted) and forgotten; the sprites still wait for atlases.
    s_ListenForRequests = true;
    // The new tag board starts another round, and that round carries the refused deck and hand
    // along with it.
    Sprite* rook = MakeSprite("rook", 3, {"board"});
    EXPECT_EQ(Manager().FindAtlasForSprite(rook->GetInstanceID()), nullptr);
    EXPECT_TRUE(Manager().AreRequestsPending());
    Manager().Update();
    EXPECT_EQ((std::vector<std::string>{"RequestAtlas board", "RequestAtlas deck", "RequestAtlas hand"}),
        std::vector<std::string>(s_ScriptLog.begin(), s_ScriptLog.end()));
    EXPECT_TRUE(Manager().GetRequestedTags().empty());
    EXPECT_FALSE(Manager().AreRequestsPending());
    // An answer clears the request, not the wait: no atlas for deck was registered, so king stays
    // in its list.
    EXPECT_NE(nullptr, Manager().GetPendingSprites("deck"));
}
