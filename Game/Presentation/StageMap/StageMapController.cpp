/*
 * Builds the stage map and runs it until a match scene is loaded. Start reads the stage table and
 * the saved progress, BuildNodes puts a node on each anchor, and RunIntro picks the opening camera
 * move from the stored introduction step and the win marker. Stages are numbered from 0, with -2
 * for the introduction and -1 for the guided match, so arrays of nodes, labels and anchors are
 * read at stage + 2. Taps arrive through TapRelay::Tapped in OnTap; a start runs PlayStage,
 * EnterStage and StartStage in turn, linked by tween callbacks. The flag `starting` shuts out
 * further input once a start or the way to the menu has begun, and `tapGuard` holds back the
 * escape key.
 */
#include "Game/Presentation/StageMap/StageMapController.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Game/EngineServices.h"
#include "Game/GameMode.h"
#include "Game/Presentation/Camera/CameraControl.h"
#include "Game/Presentation/Effects/ScreenEffects.h"
#include "Game/Presentation/Match/HandView.h"
#include "Game/Presentation/Match/BoardAnimations.h"
#include "Game/Presentation/PresentationConstants.h"
#include "Game/Presentation/ScreenLinks.h"
#include "Game/Presentation/TransformWrite.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/Screens/ScreenPrefs.h"
#include "Game/Screens/TapRelay.h"
#include "Game/SetupModes.h"
#include "Game/TutorialMode.h"
#include "Packages/Tween/LeanTween.h"
#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Core/Graphic.h"
#include "Packages/UI/Core/Text.h"
#include "Platform/ScriptRuntime/Runtime.h"
#include "ScriptAPI/AudioModule/Audio.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/Camera.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Renderer.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Sprite.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/PhysicsModule/Physics.h"
#include "ScriptAPI/InputLegacyModule/Input.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

using Presentation::TransformWrite;

using SedgeEngine::Color;
using SedgeEngine::GameObject;
using SedgeEngine::Object;
using SedgeEngine::Vector3;

namespace
{
constexpr int32_t kEscapeKey = 27;
// Camera moves in this code go to this depth; nodes give just the x and y of the target.
constexpr float kCameraZ = -10.0f;
// The finished campaign's view: the whole path between the title bar and the buttons.
constexpr float kWholePathSize = 25.0f;
// Where a node's label sits: under the node, clear of its picture.
constexpr float kLabelDrop = 1.15f;
// A node shrunk below this scale (starting a stage) takes its label away.
constexpr float kLabelMinScale = 0.3f;
// Labels stay between the buttons at the bottom and the title bar at the top
// (shares of the screen's height).
constexpr float kLabelLowest = 0.16f;
constexpr float kLabelHighest = 0.85f;
// Room either side of a label's text (canvas units).
constexpr float kLabelPadding = 16.0f;
// A locked node's label keeps enough of its colour to stay readable.
constexpr float kLockedLabelAlpha = 0.75f;
// What a node keeps to itself on the map: its picture, and its label under it.
constexpr float kNodeHalfWidth = 0.9f;
constexpr float kNodeTop = 0.8f;
constexpr float kNodeBottom = kLabelDrop + 0.6f;

System::String* Text(System::String* key)
{
    return Presentation::ScreenLinks::Text(key);
}

void LoadScene(int32_t index)
{
    Presentation::ScreenLinks::LoadScene(index);
}

// The win marker is the progress store's new-level flag: the match screen sets it
// when a stage is won and the tutorial's panels when a special stage is done.
int32_t WinMarker()
{
    return Game::LevelProgressStore::GetNewLevelFlag();
}

void ClearWinMarker()
{
    // Zero is the resting value: Start takes anything above it as a fresh win.
    Game::LevelProgressStore::SetNewLevelFlag(0);
}

SedgeEngine::Camera* MainCamera()
{
    return &*sr::Ref<SedgeEngine::Camera>(SedgeEngine::Camera::get_main());
}

CameraPanner* Panner()
{
    // The panner has to sit on the main camera's own object, as it is looked up there on each
    // call.
    return &*sr::Ref<CameraPanner>(SedgeEngine::Typed::GetComponent<CameraPanner>(MainCamera()));
}

void SetActive(GameObject* go, bool on)
{
    sr::Ref<GameObject>(go)->SetActive(on);
}

Vector3 PositionOf(GameObject* go)
{
    return sr::Ref<GameObject>(go)->get_transform()->get_position();
}

// Finds a picture anywhere under the node, so after a look has been swapped the result must be
// fetched again, not kept. Callers test for null, since a look that failed to load leaves no
// picture from it.
SedgeEngine::SpriteRenderer* ArtOf(GameObject* node)
{
    return SedgeEngine::Typed::GetComponentInChildren<SedgeEngine::SpriteRenderer>(node, true);
}

void SetArtColour(GameObject* node, Color colour)
{
    if (auto* art = ArtOf(node))
        art->set_color(colour);
}

// The relay's enabled state is also the map's record of a locked node: PlayFocused reads it to
// refuse a start from the button. Turning it on or off therefore changes more than taps.
void SetHittable(GameObject* node, bool on)
{
    if (auto* relay = SedgeEngine::Typed::GetComponent<TapRelay>(node))
        relay->set_enabled(on);
}

void SetSorting(SedgeEngine::Transform* t, int32_t order)
{
    if (auto* renderer = SedgeEngine::Typed::GetComponent<SedgeEngine::Renderer>(t))
        renderer->set_sortingOrder(order);
}

// A missing holder or audio source means silence, not an error, so a scene may leave a sound out.
void PlaySound(GameObject* holder)
{
    if (!Object::op_Implicit(holder))
        return;
    if (auto* source = SedgeEngine::Typed::GetComponent<SedgeEngine::AudioSource>(holder))
        source->Play();
}

// A member of the screens' message box, found by name; a box that needs no
// initialising may leave that one out.
void CallMessageBox(SedgeEngine::MonoBehaviour* box, const char* method, System::String* argument, int argCount, bool optional = false)
{
    // The lookup goes by name and argument count, so renaming a member of the box or changing its
    // parameters is not caught when this is built; it shows up as the logged error below.
    const sr::Method* m = sr::FindMethod(sr::Ref<SedgeEngine::MonoBehaviour>(box)->GetClass(), method, argCount);
    if (m == nullptr)
    {
        if (!optional)
            SedgeEngine::Debug::LogError(sr::Str((std::string("The message box has no ") + method + ".").c_str()));
        return;
    }
    // Calls made here pass no argument or one, so a single slot is enough; a second parameter
    // would need a longer array.
    void* args[] = {argument};
    System::Exception* exception = nullptr;
    // An exception raised inside the box comes back through the pointer and is logged, so the
    // map's own work after the call still goes on.
    sr::Invoke(m, box, args, &exception);
    if (exception != nullptr)
        SedgeEngine::Debug::LogException(exception, box);
}

// The introduction's (-2) or the guided match's (-1) title.
System::String* SpecialTitle(int32_t index)
{
    // Any index other than -2 gives the guided match's title, so callers must come here with a
    // special index; MakeLabel and ShowSpecialInfo do so for negative stages.
    return index == -2 ? Presentation::ScreenLinks::StageTitle(sr::Str(Presentation::kIntroNodeName), sr::Str(Presentation::kIntroNodeTitle))
                       : Presentation::ScreenLinks::StageTitle(sr::Str(Presentation::kGuidedNodeName), sr::Str(Presentation::kGuidedNodeTitle));
}

System::String* FormatWith(const char* format, int32_t value)
{
    auto* args = sr::Array<System::Object*>::New(1);
    (*args)[0] = sr::Box(value);
    return System::String::Format(sr::Str(format), args);
}
}

StageMapController::StageMapController()
{
    // A table for 14 stages stands in until Start knows the real count and replaces it.
    stageFigures = FiguresFor(14);
}

// The result is the last row with text in its first column, not the number of such rows. Row 0 is
// skipped, so row 1 is stage 0. With rows 1, 2 and 4 filled and row 3 blank the count is 4, and
// the blank row keeps its place as stage 2, which keeps later stages on their own rows.
int32_t StageMapController::CountStages(StageGrid* table)
{
    sr::Ref<StageGrid> grid(table);
    int32_t count = 0;
    for (int32_t row = 1; row < grid->GetLength(1); ++row)
    {
        System::String* first = (*grid)(0, row);
        if (first != nullptr && first->get_Length() > 0)
            count = row;
    }
    return count;
}

int32_t StageMapController::ClampStage(int32_t saved, int32_t count)
{
    // The upper end is count itself, not count - 1: a current stage equal to the count means that
    // no stage is left. With 10 stages a saved 12 becomes 10 (finished) and a saved -3 becomes 0.
    // The inner max keeps the limits in order, which std::clamp requires.
    return std::clamp(saved, 0, std::max(count, 0));
}

sr::Array<int32_t>* StageMapController::FiguresFor(int32_t count)
{
    constexpr int32_t known = static_cast<int32_t>(std::size(Presentation::kStageFigures));
    // One slot more than there are stages, because ShowStageInfo reads slot stage + 1: with 10
    // stages the last one, 9, reads slot 10. Slots past the end of the known figures repeat the
    // last known one.
    auto* figures = sr::Array<int32_t>::New(std::max(count, 0) + 1);
    for (int32_t i = 0; i < figures->get_Length(); ++i)
        (*figures)[i] = Presentation::kStageFigures[std::min(i, known - 1)];
    return figures;
}

void StageMapController::OnEnable()
{
    // Paired with the removal in OnDisable, so that a disabled map is not called for taps.
    TapRelay::Tapped.Add(System::Action<GameObject*>::New<&StageMapController::OnTap>(this));
}

void StageMapController::OnDisable()
{
    TapRelay::Tapped.Remove(System::Action<GameObject*>::New<&StageMapController::OnTap>(this));
}

void StageMapController::Start()
{
    LeanTween::init(800);
    SedgeEngine::Application::set_targetFrameRate(30);
    // The step drives the whole opening: 1 and 2 have their own branches in RunIntro, and other
    // values are treated there as a first visit. The wider view set just below is where the first
    // visit's zoom to 17 starts from.
    const int32_t introStep = Game::GameModeF::GetStoredInt();
    if (introStep < 1)
        MainCamera()->set_orthographicSize(22.0f);
    if (GameObject* stale = GameObject::Find(sr::Str(Presentation::kStaleMapObjectName)))
        Object::Destroy(stale, 0.0f);

    SetActive(overlay, false);
    // The cover goes up before the slow part of the set-up and is faded out by the tween further
    // down, so the half-built map is not seen.
    SetActive(cover, true);
    CallMessageBox(messageBox, "Initialise", nullptr, 0, true);
    // These listeners are added ahead of the buttons' own actions. LeaveToMenu and PlayFocused set
    // the guard again when they go ahead, and clearing it after them would undo that.
    for (SedgeEngine::UI::Button* button : {firstButton, secondButton})
        sr::Ref<SedgeEngine::UI::Button>(button)->get_onClick()->AddListener(
            SedgeEngine::Events::EventAction<>::FromLambda([this] { ClearTapGuard(); }, this));
    firstButton->get_onClick()->AddListener(SedgeEngine::Events::EventAction<>::FromLambda([this] { LeaveToMenu(); }, this));
    secondButton->get_onClick()->AddListener(SedgeEngine::Events::EventAction<>::FromLambda([this] { PlayFocused(); }, this));
    ShowTitle(nullptr, nullptr);
    // The label in the scene serves as a template for MakeLabel's copies and is itself kept
    // hidden.
    if (Object::op_Implicit(nodeLabel))
        nodeLabel->get_gameObject()->SetActive(false);

    options = Game::OptionsStore::Load();
    if (GameObject* music = GameObject::Find(sr::Str(Presentation::kMapMusicName)))
        if (auto* source = SedgeEngine::Typed::GetComponent<SedgeEngine::AudioSource>(music))
            source->set_mute(!options->musicOn);
    if (auto* effect = SedgeEngine::Typed::GetComponent<ScreenEffectBase>(MainCamera()))
        effect->set_enabled(false);

    // Fades the cover from opaque to clear in one second, then HideCover switches it off, unless a
    // stage start has claimed it by then.
    LeanTween::value(1.0f, 0.0f, 1.0f)
        ->setEase(8)
        ->setOnUpdate(System::Action<float>::New<&StageMapController::SetCoverAlpha>(this))
        ->setOnComplete(System::Action<>::New<&StageMapController::HideCover>(this));

    // Without the table there is no stage count to size the arrays with, so the set-up stops here
    // with an error.
    std::optional<std::string> text = Game::Engine().LoadTextAsset(Game::kLevelSheetPath);
    if (!text)
        sr::Raise<Game::GameModeError>("the stage map has no stage table");
    // Progress has to be loaded before BestLevel and the win marker are read below.
    Game::LevelProgressStore::Load();
    SetActive(infoPanel, false);
    SetActive(detailPanel, false);
    stages = Game::SetupSheet::ParseGrid(sr::NewStringFromUtf8(text->data(), text->size()));

    // The count comes first: the current stage is clamped to it, and the figures, nodes and labels
    // are sized by it.
    stageCount = CountStages(stages);
    // A damaged or foreign progress file must not name a stage the map does not have.
    currentStage = ClampStage(Game::LevelProgressStore::BestLevel(), stageCount);
    stageFigures = FiguresFor(stageCount);
    // Two slots more than there are stages, for the introduction in slot 0 and the guided match in
    // slot 1; stage 0 is in slot 2.
    nodes = NodeArray::New(stageCount + 2);
    labels = sr::Array<SedgeEngine::RectTransform*>::New(stageCount + 2);
    if (introStep == 0)
        Panner()->panEnabled = false;

    // The marker is read once and handed on, since the nodes' looks and the opening must agree
    // about it. It is cleared after both have run, so that the next opening of the map does not
    // play the same win again.
    const bool won = WinMarker() > 0;
    BuildNodes(introStep, won);
    RunIntro(introStep, won);
    ClearWinMarker();
}

void StageMapController::BuildNodes(int32_t introStep, bool won)
{
    const bool stagesLeft = currentStage < stageCount;
    // With the campaign finished this is the last stage, so the comparisons below still have a
    // node to refer to.
    const int32_t working = WorkingStage();
    auto* prefab = SedgeEngine::Resources::Load<GameObject>(sr::Str(Presentation::kStageNodePrefab));
    for (int32_t index = -2; index < stageCount; ++index)
    {
        // The scene must supply an anchor for each index, in the same order as the nodes; the node
        // is created at the anchor's position.
        GameObject* anchor = (*sr::Ref<NodeArray>(nodeAnchors))[index + 2];
        auto* node = sr::Cast<GameObject>(
            Object::Instantiate(prefab, PositionOf(anchor), SedgeEngine::Quaternion::get_identity()));
        SedgeEngine::Typed::AddComponent<StageNodeRef>(node)->entry = sr::New<Game::LevelProgress>(index, index != working);
        (*nodes)[index + 2] = node;

        // A node just won is still given its open look, because UnlockAnimation swaps in the
        // completed one before the player's eyes. With current stage 3 and a win, stages 0 and 1
        // are completed, while 2 waits for the animation and 3 is open; without the win 0 to 2 are
        // completed. The special nodes follow the same idea: the introduction waits when it was
        // just done at step 1, the guided match when it was just done at step 2 and stage 0 is
        // next.
        bool completed;
        if (index >= 0)
            completed = !stagesLeft || (index < working && !(won && index == working - 1));
        else if (index == -1)
            completed = introStep == 2 && (!won || working != 0);
        else
            completed = introStep == 2 || (introStep == 1 && !won);
        std::string look = index < 0 ? Presentation::kSpecialLookPrefix : Presentation::kStageLookPrefix;
        look += completed ? Presentation::kCompletedLook : Presentation::kOpenLook;
        if (auto* art = SedgeEngine::Resources::Load<GameObject>(sr::Str(look.c_str())))
        {
            auto* made = sr::Cast<GameObject>(Object::Instantiate(art, PositionOf(node), SedgeEngine::Quaternion::get_identity()));
            made->get_transform()->SetParent(node->get_transform(), true);
        }

        // Numbered stages stay locked until step 2, and after that those beyond the working stage
        // do. The guided match is locked at step 0 alone, and the introduction is open at any
        // step. This test comes after the look has been attached, as dimming needs a picture to
        // work on.
        const bool locked = (index >= 0 && (index > working || introStep <= 1)) || (index == -1 && introStep == 0);
        if (locked)
        {
            SetArtColour(node, Color{1.0f, 1.0f, 1.0f, 0.6f});
            SetHittable(node, false);
        }
        MakeLabel(index, locked);
    }
    // Gives the new labels their places at once, without waiting for the first Update.
    PlaceLabels();
}

void StageMapController::MakeLabel(int32_t index, bool locked)
{
    if (!Object::op_Implicit(nodeLabel))
        return;
    // The copy joins the template's parent so that it shares its canvas, and has to be switched on
    // because the template was hidden in Start.
    auto* made = sr::Cast<GameObject>(Object::Instantiate(nodeLabel->get_gameObject(), Vector3{}, SedgeEngine::Quaternion::get_identity()));
    made->get_transform()->SetParent(nodeLabel->get_transform()->get_parent(), false);
    made->SetActive(true);
    auto* text = SedgeEngine::Typed::GetComponent<SedgeEngine::UI::Text>(made);
    const std::string number = std::to_string(index + 1);
    // Players see stages counted from 1, so stage 0 reads "1"; the special nodes show their
    // titles.
    text->set_content(index >= 0 ? sr::Str(number.c_str()) : SpecialTitle(index));
    // A short label takes a narrow rectangle, so that one kept inside the window stays by its node.
    auto* rect = sr::Cast<SedgeEngine::RectTransform>(made->get_transform());
    const float preferred = text->get_widthPreferred();
    const SedgeEngine::Vector2 size = rect->get_sizeDelta();
    // The rectangle may shrink but does not grow. In one 160 units wide, a text of 24 gets 40,
    // while a text of 150 would need 166 and keeps the 160. PlaceLabels uses this width to hold
    // the label inside the window.
    if (preferred > 0.0f && preferred + kLabelPadding < size.x)
        TransformWrite::SizeDelta(rect, SedgeEngine::Vector2{preferred + kLabelPadding, size.y});
    // A locked node's label is dimmed with its picture.
    if (locked)
    {
        // The factor multiplies the template's own alpha, so 0.8 becomes 0.6 instead of being set
        // to a fixed value.
        Color tint = text->get_tint();
        tint.a *= kLockedLabelAlpha;
        text->set_tint(tint);
    }
    (*labels)[index + 2] = rect;
}

// Turns each node's place in the world into a share of the screen and pins its label's anchors
// there. It runs each frame, so it has to cope with arrays that are not made yet, a missing camera
// and destroyed nodes.
void StageMapController::PlaceLabels()
{
    if (labels == nullptr || nodes == nullptr)
        return;
    SedgeEngine::Camera* camera = SedgeEngine::Camera::get_main();
    if (!Object::op_Implicit(camera))
        return;
    for (int32_t i = 0; i < labels->get_Length() && i < nodes->get_Length(); ++i)
    {
        SedgeEngine::RectTransform* label = (*labels)[i];
        GameObject* node = (*nodes)[i];
        if (!Object::op_Implicit(label))
            continue;
        // The scale test hides a label while its node shrinks for a start or an unlock, and brings
        // it back when the node has grown again.
        bool shown = Object::op_Implicit(node) && node->get_activeInHierarchy() &&
                     node->get_transform()->get_localScale().x >= kLabelMinScale;
        if (shown)
        {
            const Vector3 at = PositionOf(node);
            const Vector3 view = camera->WorldToViewportPoint(Vector3{at.x, at.y - kLabelDrop, at.z});
            // Visibility is judged at the node's own x, before the shift below, so a label does
            // not linger at the window's edge for a node that has left the view.
            shown = view.x >= 0.0f && view.x <= 1.0f && view.y >= kLabelLowest && view.y <= kLabelHighest;
            // A node near the window's side keeps its whole label inside the window.
            const float parentWidth = label->GetParentSize().x;
            // Half the label's width as a share of its parent: 200 units in a parent of 1000 gives
            // 0.1, so x stays between 0.1 and 0.9. The cap of 0.5 keeps the limits of the clamp in
            // order for a label wider than its parent, which is then centred.
            const float half = parentWidth > 0.0f ? std::min(0.5f, label->get_sizeDelta().x / 2.0f / parentWidth) : 0.0f;
            const float x = std::clamp(view.x, half, 1.0f - half);
            // Both anchors are set to one point and the offset to zero, so the label stands
            // exactly at that share of its parent; its depth is kept.
            TransformWrite::Anchors(label, SedgeEngine::Vector2{x, view.y}, SedgeEngine::Vector2{x, view.y});
            TransformWrite::AnchoredPosition(label, Vector3{0.0f, 0.0f, label->get_anchoredPosition3D().z});
        }
        // Switches the object when its state really changes, not on every frame.
        if (label->get_gameObject()->get_activeSelf() != shown)
            label->get_gameObject()->SetActive(shown);
    }
}

void StageMapController::ShowTitle(System::String* title, System::String* detail)
{
    // The two text objects are optional and tested apart, so a scene may have either one without
    // the other.
    if (Object::op_Implicit(titleText))
        titleText->set_content(title != nullptr ? title : sr::Str(""));
    if (Object::op_Implicit(detailText))
        detailText->set_content(detail != nullptr ? detail : sr::Str(""));
}

// Chooses one opening out of several; the branches return, so just one camera move is started. The
// just-won cases rely on BuildNodes having left the won node in its open look.
void StageMapController::RunIntro(int32_t introStep, bool won)
{
    const bool stagesLeft = currentStage < stageCount;
    SedgeEngine::Camera* camera = MainCamera();
    if (introStep == 1)
    {
        if (won && stagesLeft)
        {
            JumpToNode(NodeAt(-2));
            // Slot 0 is the introduction's node. The guided match takes the focus in the callback,
            // once the swap is over, so the two animations follow one another; the pulse is
            // delayed to begin after the glide and the panels' entrance.
            UnlockAnimation(0, true, System::Action<>::FromLambda([this] {
                pulsingNode = NodeAt(-1);
                StartFocusPulse(3.5f);
                FocusGuidedNode();
            }));
            return;
        }
        FocusGuidedNode();
        return;
    }
    if (introStep == 2)
    {
        if (won && stagesLeft)
        {
            camera->set_orthographicSize(17.0f);
            // This is an array slot, not a stage: the stage just won is currentStage - 1, and
            // adding 2 gives currentStage + 1. With current stage 4 it is slot 5, stage 3. With
            // current stage 0 it is slot 1, the guided match, which is why a value of 1 asks for
            // the special look.
            const int32_t justWon = currentStage + 1;
            JumpToNode((*nodes)[justWon]);
            UnlockAnimation(justWon, justWon == 1, System::Action<>::FromLambda([this] {
                GameObject* node = NodeAt(currentStage);
                pulsingNode = node;
                StartFocusPulse(2.5f);
                GlideToNode(node, 1.0f);
                ShowStageInfo(node);
                PieceAnimator::PopWithLabels(node, infoPanel, detailPanel, selectSound, 1.5f, 1.5f, PositionOf(node).z, 0.4f, 1.7f);
            }));
            return;
        }
        if (won)
        {
            // The glide to the middle and the zoom below share a length of 2.5 seconds and a delay
            // of 0.7, so they look like one move.
            Panner()->GlideTo(0.0f, 0.0f, kCameraZ, 2.5f, 0.7f);
            // The id is kept so that EndPullBack can cancel the zoom, and with it the banner that
            // its completion brings up.
            pullBackZoom = LeanTween::value(camera->get_gameObject(), camera->get_orthographicSize(), kWholePathSize, 2.5f)
                               ->setDelay(0.7f)
                               ->setOnUpdate(System::Action<float>::New<&StageMapController::SetZoom>(this))
                               ->setOnComplete(System::Action<>::New<&StageMapController::ShowOverlay>(this))
                               ->uniqueId;
            return;
        }
        if (stagesLeft)
        {
            // Nothing was won since the last visit: the view starts on the current stage without a
            // glide, its panels open and its pulse follows.
            camera->set_orthographicSize(17.0f);
            GameObject* node = NodeAt(currentStage);
            JumpToNode(node);
            ShowStageInfo(node);
            PieceAnimator::PopWithLabels(node, infoPanel, detailPanel, selectSound, 1.5f, 1.5f, PositionOf(node).z, 0.4f, 1.0f);
            pulsingNode = node;
            StartFocusPulse(1.7f);
            return;
        }
        // A finished campaign seen again opens on the whole path, as its pull-back
        // left it: the scene's own view leaves the last stages under the title bar.
        camera->set_orthographicSize(kWholePathSize);
        TransformWrite::Position(camera->get_transform(), Vector3{0.0f, 0.0f, kCameraZ});
        return;
    }
    // First visit: zoom in while gliding to the introduction node.
    LeanTween::value(camera->get_gameObject(), camera->get_orthographicSize(), 17.0f, 1.5f)
        ->setDelay(0.5f)
        ->setOnUpdate(System::Action<float>::New<&StageMapController::SetZoom>(this));
    GameObject* intro = NodeAt(-2);
    // Set here by hand because the glide below goes straight to the panner, not through
    // GlideToNode; PlayFocused needs it to know which node to start.
    focusedNode = intro;
    const Vector3 at = PositionOf(intro);
    Panner()->GlideTo(at.x, at.y, kCameraZ, 1.5f, 0.5f);
    // Two seconds are the 0.5 of delay and 1.5 of travel above, so the panel opens when the camera
    // has arrived.
    LeanTween::delayedCall(2.0f, System::Action<>::FromLambda([this, intro] {
        ShowSpecialInfo(intro);
        PieceAnimator::PopWithLabels(intro, infoPanel, nullptr, selectSound, 1.5f, 1.5f, PositionOf(intro).z, 0.4f, 0.5f);
        pulsingNode = intro;
        StartFocusPulse(0.0f);
    }));
}

// Shrinks the node to nothing, swaps its picture while there is nothing to see, grows it back and
// then runs `then`. The first argument is an array slot, not a stage number. From the call to
// `then` takes 2.9 seconds: 1.5 of delay and twice 0.7.
void StageMapController::UnlockAnimation(int32_t arrayIndex, bool special, System::Action<>* then)
{
    GameObject* node = (*nodes)[arrayIndex];
    TransformWrite::Scale(node, Vector3{}, 0.7f)
        ->setEase(26)
        ->setDelay(1.5f)
        ->setOnComplete(System::Action<>::FromLambda([node, special, then] {
            // The completed look replaces the open one.
            std::string look = special ? Presentation::kSpecialLookPrefix : Presentation::kStageLookPrefix;
            look += Presentation::kCompletedLook;
            if (auto* art = SedgeEngine::Resources::Load<GameObject>(sr::Str(look.c_str())))
            {
                // The old picture is looked up before the new one is attached, since afterwards
                // the search under the node could return either. If the completed look cannot be
                // loaded, the old picture stays and the node still grows back.
                if (auto* old = ArtOf(node))
                    Object::Destroy(old->get_gameObject(), 0.0f);
                auto* made = sr::Cast<GameObject>(Object::Instantiate(art, PositionOf(node), SedgeEngine::Quaternion::get_identity()));
                made->get_transform()->SetParent(node->get_transform(), true);
            }
            TransformWrite::Scale(node, Vector3{1.0f, 1.0f, 1.0f}, 0.7f)->setEase(27)->setOnComplete(then);
        }));
}

// Null stands in for the detail panel because special nodes have no detail line. The panels are
// timed at 1.7 seconds, shortly after the glide sets off at 1.5.
void StageMapController::FocusGuidedNode()
{
    GameObject* node = NodeAt(-1);
    GlideToNode(node, 1.5f);
    ShowSpecialInfo(node);
    PieceAnimator::PopWithLabels(node, infoPanel, nullptr, selectSound, 1.5f, 1.5f, PositionOf(node).z, 0.4f, 1.7f);
}

namespace
{
// The camera's place along one axis nearest `wanted` that keeps the extent
// [low, high] between the view's shares `from` and `to` (half the view is `half`
// long); an extent longer than that room overflows both ends alike.
float KeepExtentInView(float wanted, float low, float high, float half, float from, float to)
{
    // Here `a` is the camera place that puts the high end at share `to`, and `b` the one that puts
    // the low end at `from`. With half 25, shares 0.16 and 0.85 and an extent from -10 to 14, a is
    // -3.5 and b is 7, so a wanted 14 becomes 7. When the extent is too long a exceeds b, and min
    // and max put the limits back in order for std::clamp.
    const float a = high - (to - 0.5f) * 2.0f * half;
    const float b = low + (0.5f - from) * 2.0f * half;
    return std::clamp(wanted, std::min(a, b), std::max(a, b));
}
}

void StageMapController::GlideToNode(GameObject* node, float delay)
{
    // Focus changes at once, before the delayed glide, so PlayFocused already starts the new node
    // while the camera is still on its way.
    focusedNode = node;
    Vector3 at = PositionOf(node);
    // The finished campaign's whole-path view: a tapped node is shown without
    // gliding the rest of the path under the title bar or out of the window.
    SedgeEngine::Camera* camera = MainCamera();
    // The small margin absorbs rounding in a size that a tween has brought to 25. In closer views
    // the camera is free to centre on the node.
    if (camera->get_orthographicSize() >= kWholePathSize - 0.01f && nodes != nullptr)
    {
        // The extent starts as the tapped node's centre and grows to take in each living node with
        // its picture and label.
        float left = at.x, right = at.x, bottom = at.y, top = at.y;
        for (GameObject* each : *nodes)
            if (Object::op_Implicit(each))
            {
                const Vector3 n = PositionOf(each);
                left = std::min(left, n.x - kNodeHalfWidth);
                right = std::max(right, n.x + kNodeHalfWidth);
                bottom = std::min(bottom, n.y - kNodeBottom);
                top = std::max(top, n.y + kNodeTop);
            }
        const float half = camera->get_orthographicSize();
        const float halfWidth = half * camera->get_aspect();
        // A view of no known shape (no screen yet) leaves the glide as it is.
        if (halfWidth > 0.0f && halfWidth < 1.0e6f)
        {
            at.x = KeepExtentInView(at.x, left, right, halfWidth, 0.0f, 1.0f);
            // The vertical shares are the labels' limits, so the path stays clear of the title bar
            // and the buttons; across, the whole window may be used.
            at.y = KeepExtentInView(at.y, bottom, top, half, kLabelLowest, kLabelHighest);
        }
    }
    Panner()->GlideTo(at.x, at.y, kCameraZ, 0.7f, delay);
}

// Sets focus like GlideToNode but moves the camera in one step, for openings that begin at a node;
// the whole-path limits are not applied.
void StageMapController::JumpToNode(GameObject* node)
{
    focusedNode = node;
    const Vector3 at = PositionOf(node);
    TransformWrite::Position(MainCamera()->get_transform(), Vector3{at.x, at.y, kCameraZ});
}

void StageMapController::StartFocusPulse(float delay)
{
    // The node is read when the delay ends, not when this is called, so the pulse goes to whatever
    // pulsingNode holds by then.
    LeanTween::delayedCall(delay, System::Action<>::New<&StageMapController::PulseUp>(this));
}

void StageMapController::PulseUp()
{
    // The flag is tested at the start of a beat, so clearing it ends the cycle here. PulseDown
    // does not test it, which lets a beat under way return to full size instead of stopping
    // enlarged.
    if (!Object::op_Implicit(pulsingNode) || !pulseOn)
        return;
    TransformWrite::Scale(pulsingNode, Vector3{1.2f, 1.2f, 1.0f}, 0.5f)
        ->setEase(3)
        ->setOnComplete(System::Action<>::New<&StageMapController::PulseDown>(this));
}

void StageMapController::PulseDown()
{
    if (!Object::op_Implicit(pulsingNode))
        return;
    TransformWrite::Scale(pulsingNode, Vector3{1.0f, 1.0f, 1.0f}, 0.5f)
        ->setEase(2)
        ->setOnComplete(System::Action<>::New<&StageMapController::PulseUp>(this));
}

namespace
{
// How far a panel's parts may stand beside their node, and in what steps.
constexpr float kPanelShiftStep = 0.5f;
constexpr float kPanelShiftMost = 8.0f;

float Overlap(const StageMapController::MapBox& a, const StageMapController::MapBox& b)
{
    // A negative width or height means that the boxes are apart, and touching edges give zero.
    // Boxes from 0 to 2 and from 1 to 3 across, both one unit high, overlap by 1.
    const float w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const float h = std::min(a.top, b.top) - std::max(a.bottom, b.bottom);
    return w > 0.0f && h > 0.0f ? w * h : 0.0f;
}
}

// Tries sideways shifts from the nearest outwards and returns the one with the least covered area,
// stopping at the first that is clear. When none is clear the least bad one is used, so callers
// get a usable shift in any case. Without parts the first try already counts as clear and nothing
// moves.
float StageMapController::ShiftClearOfNodes(const std::vector<MapBox>& parts, const std::vector<MapBox>& nodes, float viewLeft,
                                            float viewRight)
{
    float best = 0.0f;
    float bestCover = -1.0f;
    // The limit is 8 / 0.5 * 2 = 32, so 33 places are tried at most: 0, then 0.5, -0.5, 1, -1 and
    // so on to 8 and -8.
    for (int32_t step = 0; step <= static_cast<int32_t>(kPanelShiftMost / kPanelShiftStep) * 2; ++step)
    {
        // 0, +1, -1, +2, -2, ... steps.
        const float shift = static_cast<float>((step + 1) / 2) * kPanelShiftStep * (step % 2 == 1 ? 1.0f : -1.0f);
        float cover = 0.0f;
        for (const MapBox& part : parts)
        {
            const MapBox moved{part.left + shift, part.bottom, part.right + shift, part.top};
            for (const MapBox& node : nodes)
                cover += Overlap(moved, node);
            // Outside the view counts as covered.
            if (viewRight > viewLeft)
                cover += (std::max(0.0f, viewLeft - moved.left) + std::max(0.0f, moved.right - viewRight)) * (moved.top - moved.bottom);
        }
        // A negative bestCover marks that nothing has been measured yet. The strict comparison
        // lets the earlier try win a tie, hence the smaller shift, and the one to the right when
        // both sides are equally good.
        if (bestCover < 0.0f || cover < bestCover)
        {
            best = shift;
            bestCover = cover;
        }
        if (cover <= 0.0f)
            break;
    }
    return best;
}

// Shifts the panel's children sideways so that they cover as little as possible of the nodes. The
// caller must already have placed the panel and set its texts, because both go into the measured
// boxes. `lift` is how far the panel will still travel up (or down, if negative), so the boxes are
// tested where it ends and not where it stands now.
void StageMapController::PlaceClearOfNodes(GameObject* panel, float lift)
{
    if (!Object::op_Implicit(panel))
        return;
    SedgeEngine::Transform* t = panel->get_transform();
    std::vector<MapBox> taken;
    if (nodes != nullptr)
        for (GameObject* node : *nodes)
            if (Object::op_Implicit(node))
            {
                const Vector3 n = PositionOf(node);
                taken.push_back({n.x - kNodeHalfWidth, n.y - kNodeBottom, n.x + kNodeHalfWidth, n.y + kNodeTop});
            }
    const Vector3 at = t->get_position();
    // The camera comes to the node: the window's width around it.
    float viewLeft = 0.0f, viewRight = 0.0f;
    if (SedgeEngine::Camera* camera = SedgeEngine::Camera::get_main())
    {
        const float half = camera->get_orthographicSize() * camera->get_aspect();
        if (half > 0.0f && half < 1.0e6f)
        {
            viewLeft = at.x - half;
            viewRight = at.x + half;
        }
    }
    // Measured at full size, the parts back on the panel's middle line where the scene puts them.
    const Vector3 scale = t->get_localScale();
    // An earlier start may have left the panel scaled, which would distort the measured boxes; the
    // saved scale is put back once they are taken.
    TransformWrite::LocalScale(t, Vector3{1.0f, 1.0f, 1.0f});
    const int32_t count = t->get_childCount();
    // Clears the shift left by the last node. Without this the old offset would be part of the new
    // measurement, and the shift found would no longer be the part's local x.
    for (int32_t i = 0; i < count; ++i)
    {
        SedgeEngine::Transform* part = t->GetChild(i);
        const Vector3 local = part->get_localPosition();
        TransformWrite::LocalPosition(part, Vector3{0.0f, local.y, local.z});
    }
    // Each part's boxes where the panel will stand: its pictures and texts
    // (a renderer with nothing to draw has an empty box) and its tap box.
    std::vector<std::vector<MapBox>> boxes(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
    {
        SedgeEngine::Transform* part = t->GetChild(i);
        for (SedgeEngine::Renderer* renderer :
             *sr::Ref<sr::Array<SedgeEngine::Renderer*>>(SedgeEngine::Typed::GetComponentsInChildren<SedgeEngine::Renderer>(part)))
        {
            const SedgeEngine::Bounds b = renderer->get_bounds();
            // Skipping empty boxes matters because they would otherwise count as parts standing
            // wherever their bounds happen to lie.
            if (b.get_size().x > 0.0f && b.get_size().y > 0.0f)
                boxes[i].push_back({b.get_min().x, b.get_min().y + lift, b.get_max().x, b.get_max().y + lift});
        }
        // The scene's tap colliders are unit boxes about their parts (a script
        // cannot read a collider's size): the part's scale gives the box.
        if (SedgeEngine::Object::op_Implicit(SedgeEngine::Typed::GetComponent<SedgeEngine::BoxCollider>(part)))
        {
            // A part scaled 3 by 1 gives a box reaching 1.5 to either side and 0.5 up and down;
            // std::abs keeps a mirrored part's box the right way round. Parent scale can be left
            // out, as the panel is at full size here.
            const Vector3 local = part->get_localPosition();
            const Vector3 size = part->get_localScale();
            const float x = at.x + local.x;
            const float y = at.y + lift + local.y;
            const float hw = std::abs(size.x) * 0.5f;
            const float hh = std::abs(size.y) * 0.5f;
            boxes[i].push_back({x - hw, y - hh, x + hw, y + hh});
        }
    }
    TransformWrite::LocalScale(t, scale);
    // Parts at one height (a picture and the control over it) move as one;
    // each height finds its own place, so a wide line need not drag the rest along.
    std::vector<bool> placed(static_cast<size_t>(count), false);
    // All boxes were taken before this loop, so moving one group does not disturb the measurement
    // of the next.
    for (int32_t i = 0; i < count; ++i)
    {
        if (placed[i])
            continue;
        const float height = t->GetChild(i)->get_localPosition().y;
        std::vector<int32_t> group;
        std::vector<MapBox> parts;
        // Heights within 0.01 of the first unplaced part count as the same line. Marking a part as
        // placed keeps it out of later groups, so it is moved once.
        for (int32_t j = i; j < count; ++j)
            if (!placed[j] && std::abs(t->GetChild(j)->get_localPosition().y - height) < 0.01f)
            {
                placed[j] = true;
                group.push_back(j);
                parts.insert(parts.end(), boxes[j].begin(), boxes[j].end());
            }
        const float shift = ShiftClearOfNodes(parts, taken, viewLeft, viewRight);
        for (int32_t j : group)
        {
            SedgeEngine::Transform* part = t->GetChild(j);
            const Vector3 local = part->get_localPosition();
            // The shift is written as the local x itself, not added to it, which works because the
            // parts were set back to 0 above.
            TransformWrite::LocalPosition(part, Vector3{shift, local.y, local.z});
        }
    }
}

void StageMapController::ShowSpecialInfo(GameObject* node)
{
    SetActive(infoPanel, true);
    const int32_t stage = StageOf(node);
    // The panel takes over the node's entry, so that OnTap, given one of the panel's controls, can
    // find the stage through the control's parent.
    sr::Ref<StageNodeRef>(SedgeEngine::Typed::GetComponent<StageNodeRef>(infoPanel))->entry =
        sr::Ref<StageNodeRef>(SedgeEngine::Typed::GetComponent<StageNodeRef>(node))->entry;
    const Vector3 at = PositionOf(AnchorOf(node));
    TransformWrite::Position(infoPanel->get_transform(), Vector3{at.x + 0.16f, at.y, 0.0f});
    auto* title = SedgeEngine::Typed::GetComponentInChildren<SedgeEngine::TextMesh>(infoPanel, true);
    System::String* name = SpecialTitle(stage);
    sr::Ref<SedgeEngine::TextMesh>(title)->set_text(name);
    SetSorting(title->get_transform(), 8);
    SetSorting(infoPanel->get_transform()->GetChild(1), -2);
    // Comes after the position and the title are set, since the title's width decides how far it
    // has to move.
    PlaceClearOfNodes(infoPanel, PieceAnimator::kLabelAboveRise);
    ShowTitle(name, nullptr);
}

// For numbered stages alone: the table row and the figure are both read at stage + 1, and special
// nodes go to ShowSpecialInfo. Both panels receive the node's entry, so a control on either leads
// back to the same stage.
void StageMapController::ShowStageInfo(GameObject* node)
{
    SetActive(infoPanel, true);
    const int32_t stage = StageOf(node);
    Game::LevelProgress* entry = sr::Ref<StageNodeRef>(SedgeEngine::Typed::GetComponent<StageNodeRef>(node))->entry;
    sr::Ref<StageNodeRef>(SedgeEngine::Typed::GetComponent<StageNodeRef>(infoPanel))->entry = entry;
    const Vector3 at = PositionOf(AnchorOf(node));
    TransformWrite::Position(infoPanel->get_transform(), Vector3{at.x + 0.16f, at.y, 0.0f});
    auto* title = SedgeEngine::Typed::GetComponentInChildren<SedgeEngine::TextMesh>(infoPanel, true);
    // Row 0 of the table holds no stage, so stage 0 is parsed from row 1.
    Game::BoardSetup* setup = Game::SetupSheet::Parse(Game::SetupSheet::GetRow(stages, stage + 1));
    System::String* name = Presentation::ScreenLinks::StageTitle(sr::Ref<Game::BoardSetup>(setup)->sceneObjectName, setup->title);
    sr::Ref<SedgeEngine::TextMesh>(title)->set_text(name);
    SetSorting(title->get_transform(), 8);
    SetSorting(infoPanel->get_transform()->GetChild(1), 2);

    SetActive(detailPanel, true);
    TransformWrite::Position(detailPanel->get_transform(), Vector3{at.x + 0.306f, at.y, 0.0f});
    SetSorting(detailPanel->get_transform()->GetChild(1), 21);
    // The figure goes where the translation has "{0}"; any other brace is shown
    // as written, never read as a format item.
    System::String* figure = sr::Str(std::to_string((*stageFigures)[stage + 1]).c_str());
    auto* detail = SedgeEngine::Typed::GetComponentInChildren<SedgeEngine::TextMesh>(detailPanel, true);
    System::String* line = sr::Ref<System::String>(Text(sr::Str(Presentation::kStageDetailKey)))->Replace(sr::Str("{0}"), figure);
    sr::Ref<SedgeEngine::TextMesh>(detail)->set_text(line);
    sr::Ref<StageNodeRef>(SedgeEngine::Typed::GetComponent<StageNodeRef>(detailPanel))->entry = entry;
    // The two panels end on opposite sides of the node, one raised and one lowered, hence the
    // opposite signs. Each is fitted on its own, after its text is in place.
    PlaceClearOfNodes(infoPanel, PieceAnimator::kLabelAboveRise);
    PlaceClearOfNodes(detailPanel, -PieceAnimator::kLabelBelowDrop);
    // The title bar: the stage's number with its name. The detail line stands
    // once, in its panel beside the node.
    const std::string heading = std::to_string(stage + 1) + ". " + sr::ToUtf8(name);
    ShowTitle(sr::Str(heading.c_str()), nullptr);
}

void StageMapController::OnTap(GameObject* tapped)
{
    // A stage is already on its way: one start is all.
    if (starting)
        return;
    // The map's taps pass under the message box: while it shows a stage's rules
    // only its OK button answers, so no node or start behind it is tapped unseen.
    if (auto* dialog = dynamic_cast<MessageDialog*>(messageBox); dialog != nullptr && dialog->IsShown())
        return;
    // From here on the tap counts as handled, even if it hits nothing of use, and the escape key
    // waits until one of the two buttons is used.
    tapGuard = true;
    ClearWinMarker();
    auto* touch = SedgeEngine::Typed::GetComponent<TouchKind>(sr::Ref<GameObject>(tapped));
    // An object without a kind gives -1, which falls to the default case below and closes the
    // panels.
    const int32_t kind = Object::op_Implicit(touch) ? static_cast<int32_t>(touch->kind) : -1;
    auto* ref = SedgeEngine::Typed::GetComponent<StageNodeRef>(tapped);
    // A panel's control is a child of the panel that holds the entry.
    if (!Object::op_Implicit(ref) && tapped->get_transform()->get_parent() != nullptr)
        ref = SedgeEngine::Typed::GetComponent<StageNodeRef>(tapped->get_transform()->get_parent()->get_gameObject());
    // Without an entry the stage falls back to 0, which the cases for nodes and controls would
    // take for the first stage; such objects therefore need an entry on themselves or their
    // parent.
    const int32_t stage = Object::op_Implicit(ref) && ref->entry != nullptr ? ref->entry->level : 0;
    // On the first visit just the start control answers, so a tap on a node or beside it leaves
    // the introduction's panel open.
    if (Game::GameModeF::GetStoredInt() == 0)
    {
        if (kind != static_cast<int32_t>(TouchKindCode::StartControl))
            return;
        StartControlTapped(tapped, stage);
        return;
    }
    switch (kind)
    {
        case static_cast<int32_t>(TouchKindCode::StageNode):
            // The finished campaign's banner would cover the chosen stage's panels.
            SetActive(overlay, false);
            // Closed in advance because a special node does not use it; ShowStageInfo opens it
            // again for a numbered stage.
            SetActive(detailPanel, false);
            // Has to come before the glide: it stops the panner's coroutines, and a glide begun
            // earlier could be stopped with them.
            EndPullBack();
            GlideToNode(tapped, 0.0f);
            if (stage < 0)
                ShowSpecialInfo(tapped);
            else
                ShowStageInfo(tapped);
            PieceAnimator::PopWithLabels(tapped, infoPanel, stage < 0 ? nullptr : detailPanel, selectSound, 1.5f, 1.5f,
                                         PositionOf(tapped).z, 0.4f, 0.0f);
            break;
        case static_cast<int32_t>(TouchKindCode::StartControl):
            PlayStage(stage);
            break;
        case static_cast<int32_t>(TouchKindCode::InfoControl):
        {
            // The keys count stages from 1, as the labels do, so stage 0 asks for the texts
            // numbered 1.
            System::String* title = Text(FormatWith(Presentation::kStageInfoTitleKeyFormat, stage + 1));
            System::String* text = Text(FormatWith(Presentation::kStageInfoTextKeyFormat, stage + 1));
            CallMessageBox(messageBox, "SetTitle", title, 1);
            if (Object::op_Implicit(messageTitle))
                messageTitle->set_content(title);
            // The game's box shows its OK button only when given its label; the
            // player closes the rules with it.
            if (auto* dialog = dynamic_cast<MessageDialog*>(messageBox))
                dialog->ShowText(text, Text(sr::Str(Screens::kOkKey)), nullptr);
            else
                CallMessageBox(messageBox, "ShowText", text, 1);
            break;
        }
        default:
            SetActive(infoPanel, false);
            SetActive(detailPanel, false);
            break;
    }
}

void StageMapController::StartControlTapped(GameObject* control, int32_t stage)
{
    // The control is switched off before the start, so it cannot be tapped again while the map
    // animates away.
    SetHittable(control, false);
    if (stage < 0 || stage == currentStage)
        PlayStage(stage);
}

// The button's way to a start. It makes the same checks as a tap on the map, because it does not
// pass through OnTap.
void StageMapController::PlayFocused()
{
    if (starting || nodes == nullptr)
        return;
    // With no node focused (the finished campaign's map) the map's current stage,
    // the last one, is played: the button never does nothing on an open map.
    GameObject* node = focusedNode;
    if (!Object::op_Implicit(node))
        node = NodeAt(WorkingStage());
    if (!Object::op_Implicit(node))
        return;
    // A locked node is not started, whichever control asks.
    auto* relay = SedgeEngine::Typed::GetComponent<TapRelay>(node);
    if (!Object::op_Implicit(relay) || !relay->get_enabled())
        return;
    const int32_t stage = StageOf(node);
    // On the first visit a numbered stage may be started just when it is the current one, the same
    // rule as in StartControlTapped.
    if (Game::GameModeF::GetStoredInt() == 0 && stage >= 0 && stage != currentStage)
        return;
    tapGuard = true;
    ClearWinMarker();
    PlayStage(stage);
}

void StageMapController::LeaveToMenu()
{
    if (starting)
        return;
    // Set before the scene is loaded, so that a tap or a button press in the meantime does not
    // start a stage as well.
    starting = true;
    tapGuard = true;
    LoadScene(7);
}

// Clears the map away around the chosen node and hands over to EnterStage. The index must name an
// existing node, from -2 to stageCount - 1, as it is used without a check. Setting `starting`
// first makes OnTap, PlayFocused and LeaveToMenu ignore what comes after, and keeps HideCover from
// removing the cover.
void StageMapController::PlayStage(int32_t index)
{
    starting = true;
    pulseOn = false;
    EndPullBack();
    GameObject* chosen = NodeAt(index);
    // The picture vanishes at once, while the node's own shrinking goes on and serves as the
    // half-second clock for what follows.
    SetArtColour(chosen, Color{1.0f, 1.0f, 1.0f, 0.0f});
    for (GameObject* node : *sr::Ref<NodeArray>(nodes))
        if (node != chosen && Object::op_Implicit(node))
            TransformWrite::Scale(node, Vector3{}, 0.4f)->setEase(26);
    const Vector3 at = PositionOf(chosen);
    Panner()->GlideTo(at.x, at.y, kCameraZ, 0.4f, 0.5f);
    TransformWrite::Scale(chosen, Vector3{}, 0.5f)->setEase(26)->setOnComplete(System::Action<>::FromLambda([this, index] {
        // If the options are not loaded the sound is played, as though effects were on.
        if (options == nullptr || options->effectsOn)
            PlaySound(startSound);
        // The panels leave in opposite directions, up and down, growing as they go, while
        // EnterStage already begins.
        TransformWrite::MoveY(infoPanel, PositionOf(infoPanel).y + 35.0f, 0.6f);
        TransformWrite::MoveY(detailPanel, PositionOf(detailPanel).y - 35.0f, 0.6f);
        TransformWrite::Scale(infoPanel, Vector3{1.5f, 1.5f, 1.0f}, 0.6f);
        TransformWrite::Scale(detailPanel, Vector3{1.5f, 1.5f, 1.0f}, 0.6f);
        EnterStage(index);
    }));
}

// Runs several tweens side by side, timed from this call: the screen effect at 0.2 seconds, the
// cover's fade from 0.4 to 0.8, StartStage at 0.8. Changing one delay means checking the others,
// or the scene may change before the cover is opaque.
void StageMapController::EnterStage(int32_t index)
{
    sr::Ref<SedgeEngine::UI::Button>(firstButton)->get_gameObject()->SetActive(false);
    SetActive(cover, true);
    LeanTween::delayedCall(0.2f, System::Action<>::FromLambda([] {
        if (auto* effect = SedgeEngine::Typed::GetComponent<ScreenEffectBase>(MainCamera()))
            effect->set_enabled(true);
    }));
    LeanTween::value(0.0f, 1.0f, 0.4f)
        ->setDelay(0.4f)
        ->setEase(3)
        ->setOnUpdate(System::Action<float>::New<&StageMapController::SetCoverAlpha>(this));
    // The tween's value is not used; it is a timer of 0.7 + 0.1 seconds that ends together with
    // the cover's fade.
    LeanTween::value(0.0f, 1.0f, 0.1f)->setDelay(0.7f)->setOnComplete(System::Action<>::FromLambda([this, index] { StartStage(index); }));
    // Starts from 17 whatever the current size, so a start from the whole-path view jumps closer
    // first. The zoom lasts a second and is still running when StartStage is called.
    LeanTween::value(MainCamera()->get_gameObject(), 17.0f, 3.01f, 1.0f)
        ->setOnUpdate(System::Action<float>::New<&StageMapController::SetZoom>(this));
}

void StageMapController::StartStage(int32_t index)
{
    // The session is told what to play before the scene is loaded, so the settings are in place
    // when the new scene comes up.
    Game::MatchSession* session = Game::MatchSession::GetInstance();
    if (index == -2)
    {
        session->StartMatch(sr::New<Game::MatchSettings>(Game::kModeTutorial));
        Game::Engine().SetInt(Presentation::kIntroSceneFlagKey, 0);
        LoadScene(9);
        return;
    }
    if (index == -1)
    {
        session->StartMatch(sr::New<Game::MatchSettings>(Game::kModeFixedSetup));
        LoadScene(8);
        return;
    }
    // The match settings count levels from 1: stage 0 is passed as level 1.
    session->StartMatch(sr::New<Game::MatchSettings>(Game::kModeLevel, index + 1));
    LoadScene(8);
}

void StageMapController::Update()
{
    // Done each frame because the camera glides and zooms and nodes shrink and grow, and the
    // labels on the canvas do not follow by themselves.
    PlaceLabels();
    // Escape is the phone's back key and the desktop's: it does what the menu button
    // does, but not after a handled tap (a stage chosen, its rules box open) until
    // one of the two buttons clears the guard.
    if (!tapGuard && SedgeEngine::Input::GetKeyUp(static_cast<SedgeEngine::KeyCode>(kEscapeKey)))
        LeaveToMenu();
}

void StageMapController::SetCoverAlpha(float alpha)
{
    // Serves both the fade-in after Start and the fade-out in EnterStage; the colour stays white
    // and just the alpha changes.
    if (Object::op_Implicit(coverGraphic))
        coverGraphic->set_tint(Color{1.0f, 1.0f, 1.0f, alpha});
}

void StageMapController::SetZoom(float size)
{
    MainCamera()->set_orthographicSize(size);
}

void StageMapController::ShowOverlay()
{
    SetActive(overlay, true);
}

void StageMapController::HideCover()
{
    // A stage started before the fade-in ended keeps the cover it just raised.
    if (Object::op_Implicit(cover) && !starting)
        cover->SetActive(false);
}

void StageMapController::EndPullBack()
{
    // A stage chosen while the finished campaign pulls back stops the pull-back
    // where it is: its glide would carry the camera off the chosen node, its zoom
    // fight the start's, and its banner come up over the chosen stage.
    if (pullBackZoom != 0 && LeanTween::isTweening(pullBackZoom))
    {
        // Cancelling a tween by id does not run its completion, so ShowOverlay is not called and
        // the banner stays away.
        LeanTween::cancel(pullBackZoom);
        Panner()->StopAllCoroutines();
    }
    // Zero stands for no pull-back, and it is set also when the zoom had already ended, so an old
    // id is not looked up again.
    pullBackZoom = 0;
}

int32_t StageMapController::WorkingStage() const
{
    // With no stage left the last one stands as the current.
    return currentStage < stageCount ? currentStage : currentStage - 1;
}

GameObject* StageMapController::NodeAt(int32_t stage)
{
    // Stage -2 is slot 0 and stage 0 is slot 2. Usable once Start has made the array; callers keep
    // the stage in range.
    return (*sr::Ref<NodeArray>(nodes))[stage + 2];
}

GameObject* StageMapController::AnchorOf(GameObject* node)
{
    return (*sr::Ref<NodeArray>(nodeAnchors))[StageOf(node) + 2];
}

int32_t StageMapController::StageOf(GameObject* node)
{
    // Works for objects that carry a StageNodeRef with its entry set, as BuildNodes gives to the
    // nodes it makes.
    auto* ref = SedgeEngine::Typed::GetComponent<StageNodeRef>(sr::Ref<GameObject>(node));
    return sr::Ref<Game::LevelProgress>(sr::Ref<StageNodeRef>(ref)->entry)->level;
}

void RegisterStageMap(sr::Image* image)
{
    using SedgeEngine::MonoBehaviour;
    using M = StageMapController;
    sr::DefineClass<StageNodeRef, MonoBehaviour>(image, "", "StageNodeRef").Field("entry", &StageNodeRef::entry);
    // The strings are the names under which the runtime knows these members. They are written
    // apart from the C++ names, so renaming a member leaves its string as it was, and a new field
    // or method is known to the runtime by name when it is added here.
    sr::DefineClass<M, MonoBehaviour>(image, "", "StageMapController")
        .Field("nodeAnchors", &M::nodeAnchors)
        .Field("nodes", &M::nodes)
        .Field("infoPanel", &M::infoPanel)
        .Field("detailPanel", &M::detailPanel)
        .Field("firstButton", &M::firstButton)
        .Field("secondButton", &M::secondButton)
        .Field("focusedNode", &M::focusedNode)
        .Field("overlay", &M::overlay)
        .Field("selectSound", &M::selectSound)
        .Field("startSound", &M::startSound)
        .Field("cover", &M::cover)
        .Field("coverGraphic", &M::coverGraphic)
        .Field("messageBox", &M::messageBox)
        .Field("stageCount", &M::stageCount)
        .Field("currentStage", &M::currentStage)
        .Field("pulsingNode", &M::pulsingNode)
        .Field("pulseOn", &M::pulseOn)
        .Field("tapGuard", &M::tapGuard)
        .Field("titleText", &M::titleText)
        .Field("detailText", &M::detailText)
        .Field("nodeLabel", &M::nodeLabel)
        .Field("messageTitle", &M::messageTitle)
        .Method<&M::Start>("Start")
        .Method<&M::Update>("Update")
        .Method<&M::OnEnable>("OnEnable")
        .Method<&M::OnDisable>("OnDisable")
        .Method<&M::OnTap>("OnTap", {"tapped"})
        .Method<&M::PlayStage>("PlayStage", {"index"})
        .Method<&M::EnterStage>("EnterStage", {"index"})
        .Method<&M::StartStage>("StartStage", {"index"})
        .Method<&M::GlideToNode>("GlideToNode", {"node", "delay"})
        .Method<&M::JumpToNode>("JumpToNode", {"node"})
        .Method<&M::ShowSpecialInfo>("ShowSpecialInfo", {"node"})
        .Method<&M::ShowStageInfo>("ShowStageInfo", {"node"})
        .Method<&M::StartFocusPulse>("StartFocusPulse", {"delay"})
        .Method<&M::SetCoverAlpha>("SetCoverAlpha", {"alpha"})
        .Method<&M::SetZoom>("SetZoom", {"size"})
        .Method<&M::ClearTapGuard>("ClearTapGuard")
        .Method<&M::LeaveToMenu>("LeaveToMenu")
        .Method<&M::PlayFocused>("PlayFocused")
        .Method<&M::ShowOverlay>("ShowOverlay")
        .Method<&M::HideCover>("HideCover");
}
