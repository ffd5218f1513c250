#pragma once
// Animated inline sprites: a behaviour beside a text component that, for each
// sprite whose markup asks for it, steps the sprite's quad through a range of
// the asset's sprites at a frame rate, one frame routine per character.
#include <cstdint>

#include "Platform/ScriptRuntime/Iterator.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace RichText
{
struct Weft_Text;
struct Weft_SpriteAsset;

struct Weft_SpriteAnimator : SedgeEngine::MonoBehaviour
{
    System::Collections::Generic::Dictionary<int32_t, bool>* runningAnimations;
    Weft_Text* targetText;

    Weft_SpriteAnimator();
    void Awake();
    void stopAllSpriteAnimations();
    // Nothing for a character already animated, or for a range that starts outside the asset.
    void startSpriteAnimation(int32_t characterIndex, Weft_SpriteAsset* spriteAsset, int32_t first, int32_t last, int32_t frameRate);
    // The frame routine; `frameDelta` reads the seconds of the frame that passed.
    static sr::Iterator animateSprite(Weft_SpriteAnimator* self, int32_t characterIndex, Weft_SpriteAsset* spriteAsset, int32_t first,
        int32_t last, int32_t frameRate, float (*frameDelta)());
};

void RegisterSpriteAnimator(sr::Image* image);
}  // namespace RichText
