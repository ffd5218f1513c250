/*
 * Plays sprite animations by rewriting the four vertices of a character's quad in the text's own
 * mesh arrays. startSpriteAnimation checks the request and starts animateSprite, a routine that
 * waits a frame, captures the character and its buffers, and then loops until it is stopped. The
 * running table, keyed by character index, keeps a second routine from writing the same quad.
 * Awake has to find the text component first, as a routine without one ends at once.
 */
#include "Packages/UI/RichText/SpriteAnimator.h"

#include <cmath>
#include <limits>

#include "Packages/UI/RichText/Assets.h"
#include "Packages/UI/RichText/FontAsset.h"
#include "Packages/UI/RichText/MeshInfo.h"
#include "Packages/UI/RichText/SpriteAsset.h"
#include "Packages/UI/RichText/TextComponent.h"
#include "ScriptAPI/CoreModule/Texture.h"
#include "ScriptAPI/CoreModule/Time.h"

namespace RichText
{
namespace
{
float EngineFrameDelta() { return SedgeEngine::Time::get_deltaTime(); }
}  // namespace

Weft_SpriteAnimator::Weft_SpriteAnimator() { runningAnimations = sr::New<System::Collections::Generic::Dictionary<int32_t, bool>>(16); }

void Weft_SpriteAnimator::Awake()
{
    targetText = dynamic_cast<Weft_Text*>(GetComponent(sr::TypeObjectOf(sr::ClassOf<Weft_Text>())));
}

void Weft_SpriteAnimator::stopAllSpriteAnimations()
{
    StopAllCoroutines();
    // The table must be emptied together with the routines, or startSpriteAnimation would refuse
    // these characters from then on. A routine that ends by itself leaves its entry in place until
    // this call.
    runningAnimations->Clear();
}

void Weft_SpriteAnimator::startSpriteAnimation(int32_t characterIndex, Weft_SpriteAsset* spriteAsset, int32_t first, int32_t last, int32_t frameRate)
{
    if (runningAnimations->ContainsKey(characterIndex))
        return;
    // The range has to start at one of the asset's sprites; its end is clamped to the last one.
    if (spriteAsset == nullptr || first < 0 || first >= spriteAsset->characters()->get_Count() || !get_isActiveAndEnabled())
        return;
    StartCoroutine(static_cast<System::Collections::IEnumerator*>(
        animateSprite(this, characterIndex, spriteAsset, first, last, frameRate, &EngineFrameDelta)));
    runningAnimations->set_Item(characterIndex, true);
}

SR_ITERATOR_METHOD sr::Iterator Weft_SpriteAnimator::animateSprite(Weft_SpriteAnimator* self, int32_t characterIndex, Weft_SpriteAsset* spriteAsset,
    int32_t first, int32_t last, int32_t frameRate, float (*frameDelta)())
{
    Weft_Text* text = self->targetText;
    if (text == nullptr || text->textInfoValue == nullptr)
        co_return;
    co_yield nullptr;

    // A frame has passed since the start, so the indices are checked again against what the asset
    // and the text hold now.
    const int32_t count = spriteAsset->characters()->get_Count();
    if (first < 0 || first >= count || characterIndex < 0 || characterIndex >= text->textInfoValue->characterInfo->get_Length())
        co_return;
    int32_t current = first;
    if (last >= count)
        last = count - 1;
    // An end before the start becomes a range of one sprite.
    if (last < first)
        last = first;
    // The character record is a copy, so a later layout does not move a running animation. The
    // mesh record below is a copy too, but its array pointers are shared, and writes reach the
    // text's own geometry.
    const Weft_CharacterInfo c = (*text->textInfoValue->characterInfo)[characterIndex];
    const int32_t materialIndex = c.materialIndex;
    const int32_t vertex = c.firstVertex;
    if (materialIndex < 0 || materialIndex >= text->textInfoValue->meshInfo->get_Length())
        co_return;
    const Weft_MeshInfo buffer = (*text->textInfoValue->meshInfo)[materialIndex];
    if (buffer.positions == nullptr || vertex < 0 || vertex + 4 > buffer.positions->get_Length())
        co_return;
    float elapsed = 0;
    // The sign of the rate sets the direction, its size the pace: 10 and -10 both wait 0.1
    // seconds. Rate 0 waits forever, so the quad keeps its first look.
    const float interval = frameRate != 0 ? 1.0f / static_cast<float>(std::abs(frameRate)) : std::numeric_limits<float>::infinity();
    auto* sheet = dynamic_cast<SedgeEngine::Texture*>(spriteAsset->sheetTexture);
    const float W = sheet != nullptr ? static_cast<float>(std::max(sheet->get_width(), 1)) : 1.0f;
    const float H = sheet != nullptr ? static_cast<float>(std::max(sheet->get_height(), 1)) : 1.0f;
    const float faceAscent = c.fontAsset != nullptr ? ascent(c.fontAsset->faceInfo) : 0.0f;
    for (;;)
    {
        // The wait must be exceeded, and the remainder is dropped. At an interval of 0.1 and
        // frames of 0.04 the sum goes 0.04, 0.08, 0.12, so a step takes three frames.
        if (!(interval < elapsed))
        {
            elapsed += frameDelta();
            co_yield nullptr;
            continue;
        }
        elapsed = 0;
        Weft_SpriteElement* e = spriteAsset->characters()->get_Item(current);
        const SedgeEngine::TextCore::Glyph* g = e != nullptr ? e->glyph : nullptr;
        // An empty slot or a glyph without height is not drawn, which also avoids dividing by zero
        // below, but the animation still moves on.
        if (g != nullptr && g->get_metrics().get_height() > 0)
        {
            const SedgeEngine::TextCore::GlyphMetrics m = g->get_metrics();
            // Fits the sprite's height to the font's ascent: ascent 30 and height 60 give 0.5
            // before the two scales apply.
            const float s = faceAscent / m.get_height() * e->scale * c.scale;
            const float x0 = c.origin, y0 = c.baseline;
            // The corners run bottom left, top left, top right, bottom right; the texture
            // coordinates must keep the same order.
            const SedgeEngine::Vector3 bl{x0 + s * bearingX(m), y0 + s * (bearingY(m) - m.get_height()), 0};
            const SedgeEngine::Vector3 tl{bl.x, y0 + s * bearingY(m), 0};
            const SedgeEngine::Vector3 tr{x0 + s * (bearingX(m) + m.get_width()), tl.y, 0};
            const SedgeEngine::Vector3 br{tr.x, bl.y, 0};
            (*buffer.positions)[vertex + 0] = bl;
            (*buffer.positions)[vertex + 1] = tl;
            (*buffer.positions)[vertex + 2] = tr;
            (*buffer.positions)[vertex + 3] = br;
            const SedgeEngine::TextCore::GlyphRect r = atlasRect(*g);
            const int32_t x = r.get_x(), y = r.get_y(), w = r.get_width(), h = r.get_height();
            (*buffer.texCoords0)[vertex + 0] = {x / W, y / H};
            (*buffer.texCoords0)[vertex + 1] = {x / W, (y + h) / H};
            (*buffer.texCoords0)[vertex + 2] = {(x + w) / W, (y + h) / H};
            (*buffer.texCoords0)[vertex + 3] = {(x + w) / W, y / H};
            if (SedgeEngine::Object::op_Implicit(buffer.mesh))
            {
                buffer.mesh->set_vertices(buffer.positions);
                buffer.mesh->set_uv(buffer.texCoords0);
                text->uploadMesh(buffer.mesh, materialIndex);
            }
        }
        // Both directions wrap. For the range 2 to 4 a positive rate shows 2, 3, 4, 2 and a
        // negative one 2, 4, 3, 2.
        if (frameRate > 0)
            current = current < last ? current + 1 : first;
        else
            current = current > first ? current - 1 : last;
        elapsed += frameDelta();
        co_yield nullptr;
    }
}

void RegisterSpriteAnimator(sr::Image* image)
{
    using T = Weft_SpriteAnimator;
    sr::DefineClass<T, SedgeEngine::MonoBehaviour>(image, kNamespace, "Weft_SpriteAnimator")
        .Field("runningAnimations", &T::runningAnimations, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Field("targetText", &T::targetText, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Method<&T::Awake>("Awake");
}
}  // namespace RichText
