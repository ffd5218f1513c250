/*
 * Builds the match screen's objects in code and steps them with a fixed clock, so a match can run
 * without the player loop. FixedFrames puts its own delayed-call manager and clocks in place of
 * the current ones, and each Frame moves time on by one step. MatchScene swaps in its own resource
 * manager, fills it with card and hero prefabs, and Open then wires up the play scene controller
 * and runs frames until its board is built. Both classes replace global manager slots while they
 * live and put the earlier managers back in their destructors. MatchScene also removes the objects
 * that the match spawned in the meantime.
 */
#include "Tools/MatchDemo/MatchScene.h"

#include <algorithm>
#include <string>

#include "Game/Presentation/Match/CardHolder.h"
#include "Modules/Animation/Animator.h"
#include "Modules/Animation/AnimatorController.h"
#include "Game/Presentation/Match/GameSoundPlayer.h"
#include "Game/Presentation/Match/HandView.h"
#include "Game/Presentation/Match/PlaySceneController.h"
#include "Game/Presentation/Match/TurnIndicator.h"
#include "Game/Presentation/PresentationConstants.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/Screens/TapRelay.h"
#include "Packages/Tween/LeanTween.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Transform/Transform.h"
#include "ScriptAPI/AudioModule/Audio.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"
#include "Runtime/Logging/LogAssert.h"
#include "Tools/DataBuilder/AnimationRecords.h"

namespace MatchDemo
{
namespace
{
namespace S = SedgeEngine;

// Gives the scripting-side object for a native one, the form that the typed AddComponent calls and
// the controller's fields take. The cast is unchecked and relies on the argument being a
// GameObject.
S::GameObject* Wrap(GameObject* go)
{
    return static_cast<S::GameObject*>(ManagedWrapperForObject(go));
}

using SourceField = S::AudioSource* GameSoundPlayer::*;
// Pointers to members, so Open can fill all 17 source fields with one loop instead of 17
// assignments.
constexpr SourceField kSources[] = {
    &GameSoundPlayer::source0,  &GameSoundPlayer::source1,  &GameSoundPlayer::source2,  &GameSoundPlayer::source3,
    &GameSoundPlayer::source4,  &GameSoundPlayer::source5,  &GameSoundPlayer::source6,  &GameSoundPlayer::source7,
    &GameSoundPlayer::source8,  &GameSoundPlayer::source9,  &GameSoundPlayer::source10, &GameSoundPlayer::source11,
    &GameSoundPlayer::source12, &GameSoundPlayer::source13, &GameSoundPlayer::source14, &GameSoundPlayer::source15,
    &GameSoundPlayer::source16,
};
}

// Stops at the first controller that fails, so `error` describes that one. Whatever was made
// before the failure stays in `made`, and the caller must destroy it in that case too.
// `heroTokens` is null unless both controllers loaded.
bool AddMatchControllers(const std::string& dataFolder, ResourceManager& resources, std::vector<Object*>& made,
    Object*& heroTokens, std::string& error)
{
    heroTokens = nullptr;
    AnimatorController* card = nullptr;
    AnimatorController* hero = nullptr;
    if (!LoadAnimatorControllerFile(dataFolder + "/Animation/Card.controller", "Card", made, card, error) ||
        !LoadAnimatorControllerFile(dataFolder + "/Animation/HeroToken.controller", "HeroToken", made, hero, error))
        return false;
    // One controller serves both sides and both colours.
    for (const char* side : {"", Presentation::kSecondColourSuffix})
        for (const char* colour : {"", Presentation::kSecondColourSuffix})
            resources.AddResource(core::string((std::string(Presentation::kCardControllerPrefix) + side + Presentation::kCardControllerName + colour).c_str()),
                *card);
    heroTokens = hero;
    return true;
}

FixedFrames::FixedFrames()
{
    // The manager in the slot is remembered before it is replaced, because the destructor has to
    // put it back. Instances that overlap must therefore be destroyed in reverse order of
    // creation.
    m_Previous = ManagerInstanceAt(kDelayedCallManager);
    m_Calls = Object::Produce<DelayedCallManager>();
    SetManagerInstance(kDelayedCallManager, m_Calls);
    // Hands out the address of a member, so this object must stay where it is while the override
    // is set; copying is deleted in the class.
    SetDelayedCallClocksOverride(&m_Clocks);
}

FixedFrames::~FixedFrames()
{
    // The override points into this object, so it is cleared before the clocks go. The slot is
    // then given its old manager before m_Calls is destroyed, and so never holds a destroyed one.
    SetDelayedCallClocksOverride(nullptr);
    SetManagerInstance(kDelayedCallManager, m_Previous);
    DestroyObjectHighLevel(m_Calls);
}

// Advances everything by 1/30 s: after three calls the count is 3 and the time is 0.1 s. The
// clocks move first, so the physics step, delayed calls, tweens and animators all run at the new
// time.
void FixedFrames::Frame()
{
    ++m_Clocks.frameCount;
    m_Clocks.frameTime += kFrame;
    m_Clocks.scriptTime = m_Clocks.fixedTime = m_Clocks.frameTime;
    // Set again on each frame because the destructor of another FixedFrames clears the override;
    // the next Frame here then puts these clocks back in force.
    SetDelayedCallClocksOverride(&m_Clocks);
    // The player loop's physics step: what moved reaches the physics scene the taps cast into.
    if (PlayerLoopUpdateFunction* physics = GetPlayerLoopSlot("FixedUpdate/PhysicsFixedUpdate"); physics != nullptr && *physics != nullptr)
        (*physics)();
    m_Calls->Update(kRunDynamicFrameRate);
    LeanTween::update(static_cast<float>(kFrame));
    UpdateAnimators(static_cast<float>(kFrame));
}

MatchScene::MatchScene()
{
    dynamic_array<int32_t> live;
    Object::CollectInstanceIDsOfType(GameObject::GetTypeStatic(), live, true);
    // Taken before anything is made, so objects made from here on count as the scene's own.
    // DestroySpawnedRoots looks ids up with a binary search, which needs this list in ascending
    // order.
    m_LiveBefore.assign(live.begin(), live.end());
    m_PreviousResources = ManagerInstanceAt(kResourceManager);
    m_Resources = Object::Produce<ResourceManager>();
    SetManagerInstance(kResourceManager, m_Resources);
    auto add = [this](const std::string& path, GameObject* asset) { m_Resources->AddResource(core::string(path.c_str()), *asset); };
    std::string error;
    std::vector<Object*> assets;
    Object* heroController = nullptr;
    // A failure is logged and construction goes on. heroController is then null, and the hero
    // prefabs below are given a null controller.
    if (!AddMatchControllers(SEDGE_MATCH_DATA_DIR, *m_Resources, assets, heroController, error))
        ErrorString(("the match's animator controllers: " + error).c_str());
    for (Object* o : assets)
        m_Assets.push_back(o->GetInstanceID());
    add(std::string(Presentation::kCardPrefabPrefix) + Presentation::kCardPrefabName, MakeCardObject(false));
    add(std::string(Presentation::kCardPrefabPrefix) + Presentation::kSecondColourSuffix + Presentation::kCardPrefabName, MakeCardObject(true));
    for (const char* colour : Presentation::kHeroColourNames)
    {
        // Made without a parent, so the prefab is listed in m_Objects and destroyed with the
        // scene's other roots.
        GameObject* hero = Make("Hero", true, nullptr, "Animator");
        hero->QueryComponent<Animator>()->SetRuntimeAnimatorController(static_cast<RuntimeAnimatorController*>(heroController));
        add(std::string(Presentation::kHeroTokenPrefix) + colour + Presentation::kHeroTokenSuffix, hero);
    }
}

MatchScene::~MatchScene()
{
    // The screen is switched off first, while the objects it refers to still exist. The second
    // test asks the engine whether the object is still alive, which the pointer alone can't tell.
    if (controller != nullptr && S::Object::op_Implicit(controller))
        controller->set_enabled(false);
    // Newest first. These are plain pointers, so a root made by Make has to stay alive until this
    // loop.
    for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
        DestroyObjectHighLevel(*it);
    DestroySpawnedRoots();
    SetManagerInstance(kResourceManager, m_PreviousResources);
    DestroyObjectHighLevel(m_Resources);
    // The controllers go after the objects whose animators use them.
    for (auto it = m_Assets.rbegin(); it != m_Assets.rend(); ++it)
        if (Object* o = Object::IDToPointer(*it))
            DestroyObjectHighLevel(o);
    // The clip is not a game object, so neither the m_Objects loop nor DestroySpawnedRoots reaches
    // it. The id stays 0 until Open has run.
    if (Object* clip = Object::IDToPointer(m_StrikeClipID))
        DestroyObjectHighLevel(clip);
}

// Finds spawned objects by difference: every game object alive now whose id is not in
// m_LiveBefore. Only those without a parent are destroyed directly.
void MatchScene::DestroySpawnedRoots()
{
    dynamic_array<int32_t> live;
    Object::CollectInstanceIDsOfType(GameObject::GetTypeStatic(), live, true);
    for (int32_t id : live)
    {
        if (std::binary_search(m_LiveBefore.begin(), m_LiveBefore.end(), id))
            continue;
        // A root takes its children along: they are gone by the time the loop reaches them.
        auto* go = static_cast<GameObject*>(Object::IDToPointer(id));
        if (go == nullptr)
            continue;
        Transform* transform = go->QueryComponent<Transform>();
        if (transform == nullptr || transform->GetParent() == nullptr)
            DestroyObjectHighLevel(go);
    }
}

// Creates a game object with a Transform, then a SpriteRenderer if `sprite` is set, then the one
// component named by `extra`. Only objects without a parent go into m_Objects: a child is
// destroyed along with its parent, and listing it too would destroy it twice.
GameObject* MatchScene::Make(const char* name, bool sprite, GameObject* parent, const char* extra)
{
    std::vector<const char*> components = {"Transform"};
    if (sprite)
        components.push_back("SpriteRenderer");
    if (extra != nullptr)
        components.push_back(extra);
    GameObject& go = CreateGameObject(name, components.data(), static_cast<int>(components.size()));
    if (parent != nullptr)
        go.QueryComponent<Transform>()->SetParent(parent->QueryComponent<Transform>(), Transform::kLocalPositionStays);
    else
        m_Objects.push_back(&go);
    return &go;
}

// Builds the prefab tree: Distance holds Frame and Holder/DistanceArt, Direction holds Frame and
// DirectionArt/Emblem, and OverlayHolder holds Overlay. In a nested Make call the inner one runs
// first, as it supplies the parent.
GameObject* MatchScene::MakeCardObject(bool secondSide)
{
    GameObject* root = Make("Card", true, nullptr, "Animator");
    GameObject* distance = Make("Distance", false, root);
    Make("Frame", false, distance);
    Make("DistanceArt", true, Make("Holder", false, distance));
    GameObject* direction = Make("Direction", false, root);
    Make("Frame", false, direction);
    GameObject* art = Make("DirectionArt", true, direction);
    Make("Emblem", true, art);
    // As the data's second-side card: dealt turned half round, its arrow turned back.
    if (secondSide)
        art->QueryComponent<Transform>()->SetLocalRotation(Quaternionf(0.0f, 0.0f, 1.0f, 0.0f));
    Make("Overlay", true, Make("OverlayHolder", false, root));
    S::GameObject* w = Wrap(root);
    S::Typed::AddComponent<CardHolder>(w);
    S::Typed::AddComponent<TapRelay>(w);
    S::Typed::AddComponent<TouchKind>(w)->kind = TouchKindCode::Card;
    return root;
}

// Meant for one call per scene, since controller, indicator and m_StrikeClipID each hold a single
// object. All references are assigned before the controller is enabled again and the first frame
// runs.
PlaySceneController* MatchScene::Open(FixedFrames& frames)
{
    // Places n objects one unit apart along x. On the board of cells 0 to 8, the hand anchors take
    // x 1 to 5 at y -2 and y 10, below and above it; the hero anchors take x -3 to 0 at y 0 and x
    // 9 to 12 at y 8, on either side.
    auto row = [this](int32_t n, const char* name, float x, float y) {
        ObjectRow* objects = ObjectRow::New(n);
        for (int32_t i = 0; i < n; ++i)
        {
            GameObject* go = Make(name);
            go->QueryComponent<Transform>()->SetPosition(Vector3f(x + static_cast<float>(i), y, 0));
            (*objects)[i] = Wrap(go);
        }
        return objects;
    };
    auto text = [this](const char* name) {
        GameObject* go = Make(name, false, nullptr, "MeshRenderer");
        return S::Typed::AddComponent<S::TextMesh>(Wrap(go));
    };
    auto plain = [this](const char* name) -> S::Component* { return Wrap(Make(name))->get_transform(); };
    // `tag` is a null pointer that is never read; only its type counts, as it selects the
    // component to add.
    auto panel = [this](auto* tag, const char* name) {
        using T = std::remove_pointer_t<decltype(tag)>;
        return S::Typed::AddComponent<T>(Wrap(Make(name)));
    };

    PlaySceneController* p = S::Typed::AddComponent<PlaySceneController>(Wrap(Make("PlayScene")));
    controller = p;
    p->handAnchorOne = row(5, "HandAnchorA", 1, -2);
    p->handAnchorTwo = row(5, "HandAnchorB", 1, 10);
    p->heroAnchorsOne = row(4, "HeroAnchorA", -3, 0);
    p->heroAnchorsTwo = row(4, "HeroAnchorB", 9, 8);
    p->scoreTextOne = text("ScoreA");
    p->scoreTextTwo = text("ScoreB");
    p->scoreBarOne = Wrap(Make("BarA", true));
    p->scoreBarTwo = Wrap(Make("BarB", true));
    p->turnMarkOne = Wrap(Make("MarkA"));
    p->turnMarkTwo = Wrap(Make("MarkB"));
    GameObject* board = Make("Board");
    Make("BoardPicture", true, board);
    p->boardRoot = Wrap(board);
    S::Typed::AddComponent<TapRelay>(p->boardRoot);
    p->turnFrameOne = Wrap(Make("FrameA"));
    p->turnFrameTwo = Wrap(Make("FrameB"));
    p->resultDimmer = Wrap(Make("Dimmer", true));
    p->heroBadgeOne = Wrap(Make("HeroBadgeA", true));
    p->heroBadgeTwo = Wrap(Make("HeroBadgeB", true));
    float nameX = 0.0f;
    // Builds the two name plates alike: five sprite parts, with Inner/Icon and then Name under
    // part 1. The name's local x is 0 on the first plate and 1 on the second.
    for (S::GameObject** badge : {&p->badgeOne, &p->badgeTwo})
    {
        GameObject* root = Make("Badge");
        std::vector<GameObject*> parts;
        for (int i = 0; i < 5; ++i)
            parts.push_back(Make("Part", true, root));
        Make("Icon", true, Make("Inner", false, parts[1]));
        GameObject* name = Make("Name", false, parts[1], "MeshRenderer");
        S::Typed::AddComponent<S::TextMesh>(Wrap(name));
        // The two plates hold their names at different places.
        name->QueryComponent<Transform>()->SetLocalPosition(Vector3f(nameX, 0, 0));
        nameX += 1.0f;
        *badge = Wrap(root);
        S::Typed::AddComponent<NamePlateToggle>(*badge);
        S::Typed::AddComponent<TapRelay>(*badge);
        S::Typed::AddComponent<TouchKind>(*badge)->kind = TouchKindCode::NamePlate;
    }
    p->badgeSpotOne = Wrap(Make("SpotA"));
    p->badgeSpotTwo = Wrap(Make("SpotB"));
    p->crown = Wrap(Make("Crown", true));
    p->menuPanel = panel(static_cast<GameMenuOverlay*>(nullptr), "Menu");
    p->stageResultPanel = plain("StageResult");
    p->pagesPanel = panel(static_cast<InstructionsPager*>(nullptr), "Pages");
    p->duelResultPanel = plain("DuelResult");
    p->aiResultPanel = plain("AiResult");
    p->onlineResultPanel = panel(static_cast<OnlineResultScreen*>(nullptr), "OnlineResult");
    p->guidedResultPanel = plain("GuidedResult");
    p->confirmPanel = plain("Confirm");
    p->sparePanel = plain("Spare");
    p->messageBox = panel(static_cast<MessageDialog*>(nullptr), "Message");
    p->disconnectPanel = panel(static_cast<DisconnectPanel*>(nullptr), "Disconnect");
    p->timeoutPanel = panel(static_cast<TimeoutPanel*>(nullptr), "Timeout");
    p->noticePanel = panel(static_cast<NoticePanel*>(nullptr), "Notice");
    p->cellAnchors = sr::Array<S::Transform*>::New(81);
    for (int32_t i = 0; i < 81; ++i)
    {
        GameObject* anchor = Make("CellAnchor");
        // Cells run left to right from the top row down: 0 is at (0, 8), 8 at (8, 8), 9 at (0, 7)
        // and 80 at (8, 0).
        anchor->QueryComponent<Transform>()->SetPosition(Vector3f(static_cast<float>(i % 9), static_cast<float>(8 - i / 9), 0));
        (*p->cellAnchors)[i] = Wrap(anchor)->get_transform();
    }
    p->tokensLeftText = text("TokensLeft");
    p->scoreFloatOne = text("FloatA");
    p->scoreFloatTwo = text("FloatB");
    p->heroCountOne = text("HeroCountA");
    p->heroCountTwo = text("HeroCountB");
    p->nameTextOne = text("NameA");
    p->nameTextTwo = text("NameB");
    p->fadeRoot = Wrap(Make("Fade"));
    p->fadeImage = Wrap(Make("FadeImage", true));
    p->sound = S::Typed::AddComponent<GameSoundPlayer>(Wrap(Make("Sound")));
    // Make has already created the AudioSource as a native component, so it is fetched here, not
    // added.
    for (SourceField field : kSources)
        p->sound->*field = S::Typed::GetComponent<S::AudioSource>(Wrap(Make("Source", false, nullptr, "AudioSource")));
    // The strike sound that finishes a hero use lasts 0.5 s.
    S::AudioClip* strike = S::AudioClip::Create(sr::Str("Strike"), 22050, 1, 44100, false);
    // 22050 samples at 44100 per second give the half second, on one channel.
    p->sound->source6->set_clip(strike);
    m_StrikeClipID = strike->GetInstanceID();
    p->tokenView = S::Typed::AddComponent<CellTokenView>(Wrap(Make("Tokens")));
    p->boardView = S::Typed::AddComponent<HandView>(Wrap(Make("Hands")));
    // No field receives this object; it can be found only by its name, which is why that comes
    // from a shared constant.
    Make(Presentation::kTargetMarkerName, true);
    // The turn markers: part 1 is the plate, with its glow two levels under it.
    auto marker = [this]() {
        GameObject* root = Make("TurnMarker");
        for (int i = 0; i < 5; ++i)
        {
            GameObject* part = Make("Part", i == 1, root);
            if (i == 1)
                Make("Glow", true, Make("GlowHolder", false, part));
        }
        return Wrap(root);
    };
    indicator = S::Typed::AddComponent<TurnIndicator>(Wrap(Make("TurnIndicator")));
    indicator->p1Marker = marker();
    indicator->p2Marker = marker();
    // The scene enables the screen with its references set.
    p->set_enabled(false);
    p->set_enabled(true);
    // Stops as soon as the board is built, and after five frames at the latest. The controller is
    // returned either way, so a caller that depends on the board can check boardBuilt.
    for (int i = 0; i < 5 && !p->boardBuilt; ++i)
        frames.Frame();
    return p;
}
}
