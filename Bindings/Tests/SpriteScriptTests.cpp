// Sprites, sprite renderers and atlases as script code reaches them: the
// sprite's measures and mesh as script values and arrays, the renderer's sprite
// and colour, and the atlas manager's requests answered by a script handler that
// loads and registers the atlas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Bindings/ScriptingClasses/CoreScriptingClasses.h"
#include "Platform/ScriptRuntime/Delegate.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/2D/Common/SpriteDataAccess.h"
#include "Runtime/2D/SpriteAtlas/SpriteAtlas.h"
#include "Runtime/2D/SpriteAtlas/SpriteAtlasManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/Sprite.h"
#include "ScriptAPI/CoreModule/SpriteAtlas.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace
{
using Self = ScriptingObjectPtr;
namespace S2D = SedgeEngine::S2D;

// Values made of several floats come back through a trailing pointer, while numbers, objects and
// arrays are returned directly. As the names carry no types, each signature must match its
// binding.
struct Calls
{
    sr::InternalCall<void (*)(Self, Rectf*)> rect{"SedgeEngine.Sprite::get_rect_Injected"};
    sr::InternalCall<void (*)(Self, Rectf*)> textureRect{"SedgeEngine.Sprite::GetTextureRect_Injected"};
    sr::InternalCall<void (*)(Self, Vector4f*)> border{"SedgeEngine.Sprite::get_border_Injected"};
    sr::InternalCall<void (*)(Self, Vector2f*)> pivot{"SedgeEngine.Sprite::get_pivot_Injected"};
    sr::InternalCall<float (*)(Self)> pixelsPerUnit{"SedgeEngine.Sprite::get_pixelsPerUnit"};
    sr::InternalCall<void (*)(Self, AABB*)> bounds{"SedgeEngine.Sprite::get_bounds_Injected"};
    sr::InternalCall<void (*)(Self, Vector4f*)> padding{"SedgeEngine.Sprite::GetPadding_Injected"};
    sr::InternalCall<void (*)(Self, Vector4f*)> outerUVs{"SedgeEngine.Sprite::GetOuterUVs_Injected"};
    sr::InternalCall<void (*)(Self, Vector4f*)> innerUVs{"SedgeEngine.Sprite::GetInnerUVs_Injected"};
    sr::InternalCall<int32_t (*)(Self)> packed{"SedgeEngine.Sprite::GetPacked"};
    sr::InternalCall<int32_t (*)(Self)> packingMode{"SedgeEngine.Sprite::GetPackingMode"};
    sr::InternalCall<Self (*)(Self)> texture{"SedgeEngine.Sprite::get_texture"};
    sr::InternalCall<Self (*)(Self)> alphaTexture{"SedgeEngine.Sprite::get_associatedAlphaSplitTexture"};
    sr::InternalCall<System::Array* (*)(Self)> vertices{"SedgeEngine.Sprite::get_vertices"};
    sr::InternalCall<System::Array* (*)(Self)> uv{"SedgeEngine.Sprite::get_uv"};
    sr::InternalCall<System::Array* (*)(Self)> triangles{"SedgeEngine.Sprite::get_triangles"};
    sr::InternalCall<Self (*)(Self)> getSprite{"SedgeEngine.SpriteRenderer::get_sprite"};
    sr::InternalCall<void (*)(Self, Self)> setSprite{"SedgeEngine.SpriteRenderer::set_sprite"};
    sr::InternalCall<void (*)(Self, ColorRGBAf*)> getColor{"SedgeEngine.SpriteRenderer::get_color_Injected"};
    sr::InternalCall<void (*)(Self, const ColorRGBAf*)> setColor{"SedgeEngine.SpriteRenderer::set_color_Injected"};
};

// Copies the elements byte for byte into a vector. T must have exactly the layout of the managed
// element, because only the element count is read from the array and not its element size.
template<class T>
std::vector<T> Elements(System::Array* array)
{
    const uint32_t n = ScriptingArrayLength(array);
    std::vector<T> out(n);
    // An empty array is never asked for the address of its elements, and the result is an empty
    // vector.
    if (n != 0)
        std::memcpy(out.data(), MarshalledArray(array).ElementAddress(), n * sizeof(T));
    return out;
}

// Keeps the native objects of a test in the order they were made, and calls the bindings on their
// script wrappers.
class SpriteScriptTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
        UseTestAssemblies({});
    }
    void TearDown() override
    {
        // Newest first, so a sprite goes before the texture it refers to. A test that destroys an
        // object itself has to take it off the list, or it would be destroyed twice here.
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectImmediate(*it);
        // The hooks are static and outlive a test; left set, they would call one test's handlers
        // during the next.
        S2D::SpriteAtlasManager::atlasRequested = nullptr;
        S2D::SpriteAtlasManager::onAtlasRegistered = nullptr;
    }
    // Creates the object and hands its lifetime to TearDown.
    template<class T>
    T* Make()
    {
        T* object = ::Object::Produce<T>();
        m_Objects.push_back(object);
        return object;
    }
    // The size matters to the tests: UV extents are pixel positions divided by the width and
    // height given here.
    Texture2D* MakeTexture(int width, int height)
    {
        Texture2D* texture = Make<Texture2D>();
        texture->CreatePixelStorage(width, height, kTexFormatRGBA32, 0, 1, 1);
        return texture;
    }
    // A 100 x 50 pixel sprite at 100 pixels per unit.
    Sprite* MakeSprite(Texture2D* texture)
    {
        Sprite* sprite = Make<Sprite>();
        sprite->SetName("stone");
        sprite->SetRect(Rectf(0, 0, 100, 50));
        // The pivot is a fraction of the rectangle: 0.5 and 0.5 of 100 x 50 pixels read back as
        // (50, 25).
        sprite->SetPivot(Vector2f(0.5f, 0.5f));
        sprite->SetPixelsToUnits(100.0f);
        // Written straight into the render data. A null texture is allowed and gives a sprite
        // without one, as the atlas test needs.
        sprite->GetRenderData().texture = PPtr<Texture2D>(texture);
        return sprite;
    }

    Calls call;
    // In order of creation; objects made by other helpers are added by hand.
    std::vector<::Object*> m_Objects;
};
} // namespace

TEST_F(SpriteScriptTest, MeasuresOfAPackedSpriteAndOfOneWithoutTexture)
{
    // Twice the sprite's size in each direction, so that pixel values and UV fractions cannot be
    // mistaken for each other.
    Texture2D* texture = MakeTexture(200, 100);
    Sprite* sprite = MakeSprite(texture);
    sprite->SetBorder(Vector4f(10, 10, 10, 10));
    SpriteRenderData& rd = sprite->GetRenderData();
    rd.textureRect = Rectf(50, 25, 80, 40);
    // The 80 x 40 texture area sits at (10, 5) inside the 100 x 50 rectangle. That leaves 10
    // pixels on the left, 100 - 10 - 80 = 10 on the right, 5 at the bottom and 50 - 5 - 40 = 5 at
    // the top, which is the padding expected below.
    rd.textureRectOffset = Vector2f(10, 5);
    // With the packing mode bit set, a packed sprite still reports its texture rectangle; without
    // it the script class reads zero, as the next test shows.
    rd.settingsRaw = SpriteRenderData::kPacked | SpriteRenderData::kPackingModeBit;
    Self self = ScriptingWrapperFor(sprite);

    Rectf r;
    call.rect()(self, &r);
    EXPECT_EQ(r, Rectf(0, 0, 100, 50));
    call.textureRect()(self, &r);
    EXPECT_EQ(r, Rectf(50, 25, 80, 40));
    Vector2f pivot;
    call.pivot()(self, &pivot);
    EXPECT_EQ(pivot, Vector2f(50, 25));
    EXPECT_EQ(call.pixelsPerUnit()(self), 100.0f);
    EXPECT_EQ(call.packed()(self), 1);
    EXPECT_EQ(call.packingMode()(self), 1);
    AABB bounds;
    call.bounds()(self, &bounds);
    // 100 pixels at 100 per unit are 1 unit, and the extent is half of that; the height gives 50 /
    // 100 / 2 = 0.25.
    EXPECT_FLOAT_EQ(bounds.GetExtent().x, 0.5f);
    EXPECT_FLOAT_EQ(bounds.GetExtent().y, 0.25f);

    // (left, bottom, right, top) vectors: padding in pixels, UV extents in the 200 x 100 texture.
    struct Case
    {
        // Refers to the fixture's call object, so the four calls of the same signature can share
        // one loop.
        sr::InternalCall<void (*)(Self, Vector4f*)>& call;
        Vector4f expected;
    } cases[] = {
        {call.border, Vector4f(10, 10, 10, 10)},
        {call.padding, Vector4f(10, 5, 10, 5)},
        {call.outerUVs, Vector4f(0.25f, 0.25f, 0.65f, 0.65f)},
        {call.innerUVs, Vector4f(0.25f, 0.3f, 0.65f, 0.6f)},
    };
    // Outer UVs: 50 / 200 and 25 / 100 give 0.25 each, 130 / 200 and 65 / 100 give 0.65 each. The
    // inner ones move in by the border less the padding: 10 - 10 = 0 pixels across, so x stays,
    // and 10 - 5 = 5 pixels up and down, giving 30 / 100 = 0.3 and 60 / 100 = 0.6.
    for (const Case& c : cases)
    {
        Vector4f v;
        c.call()(self, &v);
        EXPECT_FLOAT_EQ(v.x, c.expected.x);
        EXPECT_FLOAT_EQ(v.y, c.expected.y);
        EXPECT_FLOAT_EQ(v.z, c.expected.z);
        EXPECT_FLOAT_EQ(v.w, c.expected.w);
    }
    // The wrapper is turned back into its native object, which proves that the very same texture
    // came through.
    EXPECT_EQ(NativeOrNull<Texture2D>(call.texture()(self)), texture);
    EXPECT_EQ(call.alphaTexture()(self), nullptr);

    // Without a texture the UV extents cover everything.
    rd.texture = PPtr<Texture2D>();
    for (auto* uvCall : {&call.outerUVs, &call.innerUVs})
    {
        Vector4f v;
        (*uvCall)()(self, &v);
        EXPECT_EQ(v, Vector4f(0, 0, 1, 1));
    }
    EXPECT_EQ(call.texture()(self), nullptr);

    // A sprite that went away raises in every call.
    DestroyObjectImmediate(sprite);
    // The sprite is already destroyed, so TearDown must not find it in the list.
    m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), sprite));
    // The managed wrapper outlives its native sprite. Calls through it have to raise a script
    // exception instead of reaching the dead object.
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { call.rect()(self, &r); }));
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { call.vertices()(self); }));
}

// The script class: the texture rectangle of a packed sprite reads as zero
// unless its packing mode is 1; the minimum size adds opposite borders.
TEST_F(SpriteScriptTest, ScriptSpriteTextureRectAndMinimumSize)
{
    Sprite* sprite = MakeSprite(MakeTexture(200, 100));
    sprite->SetBorder(Vector4f(1, 2, 3, 4));
    SpriteRenderData& rd = sprite->GetRenderData();
    rd.textureRect = Rectf(50, 25, 80, 40);
    auto* scripted = static_cast<SedgeEngine::Sprite*>(ScriptingWrapperFor(sprite));
    struct Case { uint32_t settings; float width; };
    // The third case has neither bit set: a sprite that is not packed reports its real width of 80
    // whatever the mode bit says.
    for (const Case& c : {Case{SpriteRenderData::kPacked, 0.0f},
             Case{SpriteRenderData::kPacked | SpriteRenderData::kPackingModeBit, 80.0f}, Case{0, 80.0f}})
    {
        // rd refers to the sprite's own data, so the getter on the next line already sees the new
        // settings.
        rd.settingsRaw = c.settings;
        EXPECT_EQ(scripted->get_textureRect().m_Width, c.width) << c.settings;
    }
    // The border is (left 1, bottom 2, right 3, top 4): the width is 1 + 3 = 4 and the height 2 +
    // 4 = 6.
    const SedgeEngine::Vector2 minimum = SedgeEngine::SpriteDataUtility::GetMinSize(scripted);
    EXPECT_EQ(minimum.x, 4.0f);
    EXPECT_EQ(minimum.y, 6.0f);
    // Compared as references: the getter must return the one wrapper that belongs to the texture,
    // not a new one.
    EXPECT_EQ(scripted->get_texture(), static_cast<SedgeEngine::Texture2D*>(ScriptingWrapperFor(rd.texture)));
    EXPECT_TRUE(Raises<System::NullReferenceException>([] { SedgeEngine::SpriteDataUtility::GetMinSize(nullptr); }));
    EXPECT_TRUE(Raises<System::NullReferenceException>([] { SedgeEngine::SpriteDataUtility::GetPadding(nullptr); }));
}

TEST_F(SpriteScriptTest, ASpriteMadeFromATextureReadsItsMeasures)
{
    Texture2D* texture = MakeTexture(32, 16);
    auto* scriptTexture = static_cast<SedgeEngine::Texture2D*>(ScriptingWrapperFor(texture));
    // Scripts read a sprite made from a texture (the shipped scripts make none).
    auto* made = static_cast<SedgeEngine::Sprite*>(MakeSpriteForTests(scriptTexture, 16, 0, 16, 16, 0.5f, 0.5f, 16.0f));
    ASSERT_NE(made, nullptr);
    Sprite* native = NativeOrNull<Sprite>(made);
    ASSERT_NE(native, nullptr);
    // The helper does not record the sprite it makes. Added after the texture, it is destroyed
    // before it.
    m_Objects.push_back(native);
    EXPECT_EQ(made->get_rect().m_XMin, 16.0f);
    EXPECT_EQ(made->get_rect().m_Width, 16.0f);
    EXPECT_EQ(made->get_pixelsPerUnit(), 16.0f);
    EXPECT_EQ(made->get_texture(), scriptTexture);
    // One unit across, centred on its pivot.
    EXPECT_FLOAT_EQ(made->get_bounds().m_Extents.x, 0.5f);
    EXPECT_FLOAT_EQ(made->get_bounds().m_Center.x, 0.0f);
    // The right half of the texture.
    EXPECT_FLOAT_EQ(made->GetOuterUVs().x, 0.5f);
    // The rectangle starts at pixel 16 and is 16 wide in a texture of 32, so u runs from 16 / 32 =
    // 0.5 to 32 / 32 = 1.
    EXPECT_FLOAT_EQ(made->GetOuterUVs().z, 1.0f);

}

TEST_F(SpriteScriptTest, MeshAsScriptArrays)
{
    // Exactly the size of the sprite's rectangle, so the corners of the mesh land on the corners
    // of the texture.
    Texture2D* texture = MakeTexture(100, 50);
    Sprite* sprite = MakeSprite(texture);
    Self self = ScriptingWrapperFor(sprite);
    const CoreScriptingClasses* core = GetCoreScriptingClasses();
    ASSERT_NE(core->Vector2, nullptr);

    // The full-rectangle mesh: four corners at +-0.5, +-0.25 around the pivot.
    System::Array* uvArray = call.uv()(self);
    // Checked before Elements copies the raw bytes as Vector2f; a different element size would
    // make that copy wrong.
    EXPECT_EQ(ScriptingArrayElementSize(uvArray), sizeof(Vector2f));
    const std::vector<Vector2f> uvs = Elements<Vector2f>(uvArray);
    const std::vector<Vector2f> positions = Elements<Vector2f>(call.vertices()(self));
    const std::vector<uint16_t> indices = Elements<uint16_t>(call.triangles()(self));
    ASSERT_EQ(positions.size(), 4u);
    ASSERT_EQ(uvs.size(), 4u);
    // Two triangles over the four shared corners.
    ASSERT_EQ(indices.size(), 6u);
    for (size_t i = 0; i < 4; ++i)
    {
        // Absolute values, because the test does not fix the order in which the corners are
        // stored.
        EXPECT_FLOAT_EQ(std::abs(positions[i].x), 0.5f) << i;
        EXPECT_FLOAT_EQ(std::abs(positions[i].y), 0.25f) << i;
        // The sprite covers the whole texture: u and v follow the corner.
        EXPECT_NEAR(uvs[i].x, positions[i].x + 0.5f, 1e-5f) << i;
        // y runs from -0.25 to 0.25, so it is doubled before the shift: -0.25 gives v = 0 and 0.25
        // gives v = 1. The wider x needs only the shift.
        EXPECT_NEAR(uvs[i].y, positions[i].y * 2 + 0.5f, 1e-5f) << i;
    }
    for (uint16_t index : indices)
        EXPECT_LT(index, 4u);

    // Positions are read as stored and not prepared first: a mesh emptied by a
    // failed load reads as empty arrays.
    Sprite* empty = Make<Sprite>();
    // This sprite was given neither rectangle nor texture, so there is no stored mesh. The calls
    // return arrays of length 0, not null.
    EXPECT_EQ(ScriptingArrayLength(call.vertices()(ScriptingWrapperFor(empty))), 0u);
    EXPECT_EQ(ScriptingArrayLength(call.triangles()(ScriptingWrapperFor(empty))), 0u);
}

TEST_F(SpriteScriptTest, RendererSpriteAndColour)
{
    const char* components[] = {"Transform", "SpriteRenderer"};
    GameObject* object = &CreateGameObject("Card", components, 2);
    // Only the game object is recorded; its transform and renderer are destroyed along with it.
    m_Objects.push_back(object);
    SpriteRenderer* renderer = object->QueryComponent<SpriteRenderer>();
    Self self = ScriptingWrapperFor(renderer);
    Texture2D* texture = MakeTexture(256, 256);
    Sprite* first = MakeSprite(texture);
    // At 100 pixels per unit this sprite measures 2 x 1 units and the second one 1 x 0.5. The
    // sizes have to differ for the size check after the second assignment to mean anything.
    first->SetRect(Rectf(0, 0, 200, 100));
    Sprite* second = MakeSprite(texture);

    EXPECT_EQ(call.getSprite()(self), nullptr);
    call.setSprite()(self, ScriptingWrapperFor(first));
    EXPECT_EQ(renderer->GetSprite(), first);
    // Assigning a sprite to a renderer that had none takes over the sprite's size: 200 / 100 = 2
    // and 100 / 100 = 1.
    EXPECT_EQ(renderer->GetSize(), Vector2f(2, 1));
    EXPECT_EQ(call.getSprite()(self), ScriptingWrapperFor(first));
    // A second sprite keeps the size; null clears the sprite.
    call.setSprite()(self, ScriptingWrapperFor(second));
    EXPECT_EQ(renderer->GetSprite(), second);
    // Would be (1, 0.5) if the second sprite had set the size again.
    EXPECT_EQ(renderer->GetSize(), Vector2f(2, 1));
    call.setSprite()(self, nullptr);
    EXPECT_EQ(renderer->GetSprite(), nullptr);

    // All four values are exact in binary, so the round trip can be compared without a tolerance.
    const ColorRGBAf tint(0.25f, 0.5f, 0.75f, 0.5f);
    call.setColor()(self, &tint);
    ColorRGBAf back;
    call.getColor()(self, &back);
    EXPECT_EQ(back, tint);
    EXPECT_EQ(renderer->GetColor(), tint);
}

TEST_F(SpriteScriptTest, AtlasRequestedByTagIsLoadedAndRegisteredByScript)
{
    Texture2D* page = MakeTexture(128, 128);
    Sprite* waiting = MakeSprite(nullptr);
    SpriteRenderDataKey key;
    key.guid = SedgeGUID(7, 2, 3, 4);
    // The key is set before AddPackedSprite is given the sprite. The outsider gets neither a key
    // nor a tag, and the atlas refuses it below.
    key.localID = 21300000;
    waiting->SetRenderDataKey(key);
    // The tag has to equal the atlas's tag: it is the string the request handler receives.
    waiting->GetAtlasTags().emplace_back("pieces");
    Sprite* outsider = MakeSprite(nullptr);
    SpriteAtlas* atlas = Make<SpriteAtlas>();
    atlas->SetTag("pieces");
    SpriteAtlasData data;
    // What the sprite should take over once it is bound; its own render data has no texture until
    // then.
    data.texture = PPtr<Texture2D>(page);
    data.textureRect = Rectf(32, 0, 100, 50);
    atlas->AddPackedSprite(*waiting, data);

    S2D::SpriteAtlas* atlasWrapper = static_cast<S2D::SpriteAtlas*>(ScriptingWrapperFor(atlas));
    EXPECT_TRUE(atlasWrapper->CanBindTo(static_cast<SedgeEngine::Object*>(ScriptingWrapperFor(waiting))));
    EXPECT_FALSE(atlasWrapper->CanBindTo(static_cast<SedgeEngine::Object*>(ScriptingWrapperFor(outsider))));
    // Null is answered with false and does not raise.
    EXPECT_FALSE(atlasWrapper->CanBindTo(nullptr));

    SpriteAtlasManager& manager = *GetSpriteAtlasManager();
    // A script handler loads the atlas and hands it to the callback, which registers it.
    static int s_Requests, s_Registered;
    static S2D::SpriteAtlas* s_Loaded;
    // The handlers capture nothing, so they reach the counters and the atlas through statics.
    // Those keep their values between runs of the test and are set afresh here.
    s_Requests = s_Registered = 0;
    s_Loaded = atlasWrapper;
    S2D::SpriteAtlasManager::add_atlasRequested(
        System::Action<System::String*, System::Action<S2D::SpriteAtlas*>*>::FromLambda(
            [](System::String* tag, System::Action<S2D::SpriteAtlas*>* done) {
                EXPECT_EQ(sr::ToUtf8(tag), "pieces");
                ++s_Requests;
                // Answers at once, inside the request, so the registration and its listener have
                // run by the time the handler returns.
                done->Invoke(s_Loaded);
            }));
    S2D::SpriteAtlasManager::add_onAtlasRegistered(System::Action<S2D::SpriteAtlas*>::FromLambda(
        [](S2D::SpriteAtlas* registered) {
            EXPECT_EQ(registered, s_Loaded);
            ++s_Registered;
        }));
    // Starts the chain: the sprite asks for its atlas, the request handler hands the atlas to the
    // callback, the manager registers it, the listener is told, and the sprite is bound. All of it
    // must be done when Update returns.
    waiting->BindToAtlas(true);
    manager.Update();
    EXPECT_EQ(s_Requests, 1);
    EXPECT_EQ(s_Registered, 1);
    EXPECT_EQ(waiting->GetSpriteAtlas(), PPtr<SpriteAtlas>(atlas));
    EXPECT_EQ(waiting->GetRenderData().textureRect, Rectf(32, 0, 100, 50));
    // An answered tag is no longer pending, and so the second Update below must not ask for it
    // again.
    EXPECT_TRUE(manager.GetRequestedTags().empty());
    manager.Update();
    EXPECT_EQ(s_Requests, 1);

    // Script exceptions in either hook are logged with their prefixes; the registration stands.
    S2D::SpriteAtlasManager::onAtlasRegistered = System::Action<S2D::SpriteAtlas*>::FromLambda(
        [](S2D::SpriteAtlas*) { sr::Raise<System::InvalidOperationException>("listener failed"); });
    {
        LogEntryCapture log;
        // Registers the same atlas again, this time directly, to make the failing listener run.
        // The exception must stay inside the call and show up only in the log.
        SedgeEngine::S2D::SpriteAtlasManager::Register(atlasWrapper);
        EXPECT_TRUE(log.Has("Sprite Atlas : Exception triggering SpriteAtlasManager.onAtlasRegistered callback."));
    }
    // Assigned, not added, so this handler replaces the one that loads the atlas.
    S2D::SpriteAtlasManager::atlasRequested =
        System::Action<System::String*, System::Action<S2D::SpriteAtlas*>*>::FromLambda(
            [](System::String*, System::Action<S2D::SpriteAtlas*>*) {
                sr::Raise<System::InvalidOperationException>("loader failed");
            });
    Sprite* late = MakeSprite(nullptr);
    // A new tag is needed because the atlas for the first one is already registered.
    late->GetAtlasTags().emplace_back("cards");
    {
        LogEntryCapture log;
        late->BindToAtlas(true);
        manager.Update();
        EXPECT_TRUE(log.Has("Sprite Atlas : Exception triggering SpriteAtlasManager.atlasRequested callback."));
    }
    // A loader that raised has not answered, so the tag stays pending. The size is asserted before
    // element 0 is read.
    ASSERT_EQ(manager.GetRequestedTags().size(), 1u);
    EXPECT_EQ(manager.GetRequestedTags()[0], "cards");

    // Nobody listens: the first tag is answered false and warned about; both tags stay requested.
    S2D::SpriteAtlasManager::atlasRequested = nullptr;
    Sprite* another = MakeSprite(nullptr);
    another->GetAtlasTags().emplace_back("board");
    {
        LogEntryCapture log;
        another->BindToAtlas(true);
        manager.Update();
        // Only the newly requested tag is warned about. The tag already handed to the failing
        // loader in the earlier Update gets no warning now.
        EXPECT_TRUE(log.Has("SpriteAtlasManager.atlasRequested wasn't listened to while board requested."));
        EXPECT_FALSE(log.Has("while cards requested"));
    }
    // The two unanswered tags: cards from the failed loader and board from the request without a
    // listener.
    EXPECT_EQ(manager.GetRequestedTags().size(), 2u);
}
