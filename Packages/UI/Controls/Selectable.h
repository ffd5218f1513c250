/*
 * Declares the interaction states, the per-state looks, the navigation settings and the control
 * type that combines them. A control keeps its saved settings beside run-time flags, and its
 * setters and event handlers lead to ApplyState through two protected helpers. Derived controls
 * can change usability, drawing, neighbours and focusing by overriding the virtual methods. The
 * registry is static, so all controls share it.
 */
#pragma once
// The base of every interactive control: five interaction states shown by a
// colour tint, a sprite swap or an animator trigger; input permission from its
// own flag and the canvas groups above it; and navigation by explicit
// neighbours or a directional search over every enabled selectable.
#include "Packages/UI/Core/Graphic.h"
#include "Packages/UI/Core/Image.h"
#include "Packages/UI/EventSystem/EventSystem.h"
#include "ScriptAPI/CoreModule/Sprite.h"

namespace SedgeEngine::UI
{
struct Selectable;

// The numbers do not give the priority between states. CurrentState tests Disabled first, then
// Pressed, Focused, Highlighted and finally Normal.
enum class InteractionState : int32_t
{
    Normal = 0,
    Highlighted = 1,
    Pressed = 2,
    Focused = 3,
    Disabled = 4,
};

enum class StateTransitionKind : int32_t
{
    None = 0,
    Tint = 1,
    SpriteChange = 2,
    AnimatorTrigger = 3,
};

// Bit 1 searches left and right, bit 2 up and down.
enum class NavigationMode : int32_t
{
    None = 0,
    LeftRight = 1,
    UpDown = 2,
    // The two direction bits together: 1 | 2 = 3.
    AllDirections = 3,
    // Shares no bit with the directional modes, so a bit test alone would find no direction; the
    // mode is checked by equality first.
    ExplicitTargets = 4,
};

// Says how a move event finds the next control. The four targets matter only in ExplicitTargets
// mode and are kept, unused, in the others.
struct Navigation
{
    NavigationMode m_NavMode;
    Selectable* m_SelectOnUp;
    Selectable* m_SelectOnDown;
    Selectable* m_SelectOnLeft;
    Selectable* m_SelectOnRight;

    // False here and in SpriteState, which hold object pointers, and true in StateColors, which
    // holds plain numbers. Adding a reference to a struct marked true means changing its flag as
    // well.
    static constexpr bool kPointerFree = false;

    static Navigation get_defaultNavigation() { return Navigation{NavigationMode::AllDirections, nullptr, nullptr, nullptr, nullptr}; }
    NavigationMode get_mode() const { return m_NavMode; }
    void set_mode(NavigationMode value) { m_NavMode = value; }
    Selectable* get_selectOnUp() const { return m_SelectOnUp; }
    void set_selectOnUp(Selectable* value) { m_SelectOnUp = value; }
    Selectable* get_selectOnDown() const { return m_SelectOnDown; }
    void set_selectOnDown(Selectable* value) { m_SelectOnDown = value; }
    Selectable* get_selectOnLeft() const { return m_SelectOnLeft; }
    void set_selectOnLeft(Selectable* value) { m_SelectOnLeft = value; }
    Selectable* get_selectOnRight() const { return m_SelectOnRight; }
    void set_selectOnRight(Selectable* value) { m_SelectOnRight = value; }
    // Equal modes and targets equal under the engine-object equality.
    bool Equals(const Navigation& other) const;

    static sr::Class* CreateScriptClass();
};

struct StateColors
{
    Color m_Normal;
    Color m_Highlighted;
    Color m_Pressed;
    Color m_Focused;
    Color m_Disabled;
    // Scales the state's colour just before it is passed on as a tint; 1 leaves it unchanged.
    float m_Multiplier;
    // Length of a tint fade. Instant changes use zero instead.
    float m_FadeSeconds;

    static constexpr bool kPointerFree = true;

    static StateColors get_defaultColors();
    bool Equals(const StateColors& other) const;

    static sr::Class* CreateScriptClass();
};

// Holds no sprite for the normal state: there the substitute is cleared and the image shows its
// own sprite.
struct SpriteState
{
    Sprite* m_HighlightedSprite;
    Sprite* m_PressedSprite;
    Sprite* m_FocusedSprite;
    Sprite* m_DisabledSprite;

    static constexpr bool kPointerFree = false;

    bool Equals(const SpriteState& other) const;

    static sr::Class* CreateScriptClass();
};

// Names of the animator triggers, one for each state. FireTrigger resets all five before setting
// one, so names shared between states do no harm.
struct StateAnimationTriggers : System::Object
{
    System::String* m_NormalName;
    System::String* m_HighlightedName;
    System::String* m_PressedName;
    System::String* m_FocusedName;
    System::String* m_DisabledName;

    StateAnimationTriggers();
};

struct Selectable : EventSystems::UIComponentBase,
                    EventSystems::IMoveReceiver,
                    EventSystems::IPointerDownReceiver,
                    EventSystems::IPointerUpReceiver,
                    EventSystems::IPointerEnterReceiver,
                    EventSystems::IPointerExitReceiver,
                    EventSystems::ISelectReceiver,
                    EventSystems::IDeselectReceiver
{
    Navigation m_Nav;
    StateTransitionKind m_TransitionKind;
    StateColors m_StateColors;
    SpriteState m_StateSprites;
    // ApplyState and ResetVisualState read the names whatever the transition kind, so this must
    // not be null even for a tinted control.
    StateAnimationTriggers* m_StateTriggers;
    bool m_AcceptsInput;
    Graphic* m_StateGraphic;

    // The result of the last walk over the canvas groups. IsUsable needs both this and the
    // control's own m_AcceptsInput.
    bool m_GroupsAllowInput;
    // Marks a registry entry for the next purge. OnDisable sets it and Enlist clears it.
    bool m_PendingRemoval;
    bool m_PointerInside;
    bool m_PointerHeld;
    // Follows the select and deselect events, and is also cleared by ResetVisualState when the
    // control is disabled.
    bool m_HasFocus;
    List<Component*>* m_GroupScratch;

    // Created by the first control to be enabled, so it is null before that. Entries fill the
    // front without gaps, and the array may be longer than the count.
    static inline sr::Array<Selectable*>* s_Registry;
    static inline int32_t s_RegistryCount;
    // Set when an entry is marked for removal and cleared by a purge.
    static inline bool s_RegistryDirty;

    Selectable();

    Navigation get_nav() { return m_Nav; }
    void set_nav(Navigation value);
    StateTransitionKind get_transitionKind() { return m_TransitionKind; }
    void set_transitionKind(StateTransitionKind value);
    StateColors get_stateColors() { return m_StateColors; }
    void set_stateColors(StateColors value);
    SpriteState get_stateSprites() { return m_StateSprites; }
    void set_stateSprites(SpriteState value);
    StateAnimationTriggers* get_stateTriggers() { return m_StateTriggers; }
    void set_stateTriggers(StateAnimationTriggers* value);
    Graphic* get_stateGraphic() { return m_StateGraphic; }
    void set_stateGraphic(Graphic* value);
    bool get_acceptsInput() { return m_AcceptsInput; }
    void set_acceptsInput(bool value);
    // The state graphic when it is an image, else none.
    Image* get_stateImage();
    void set_stateImage(Image* value) { m_StateGraphic = value; }
    Behaviour* get_stateAnimator();

    InteractionState CurrentState();
    // An override changes the Disabled state, the directional search and the pointer handling
    // together, since they all ask this method.
    virtual bool IsUsable() { return m_GroupsAllowInput && m_AcceptsInput; }
    bool IsHovered();
    bool IsHeld();
    virtual void ResetVisualState();
    // With instant set a tint is applied without a fade; sprites and triggers ignore the flag.
    virtual void ApplyState(InteractionState state, bool instant);
    virtual Selectable* NeighbourLeft();
    virtual Selectable* NeighbourRight();
    virtual Selectable* NeighbourUp();
    virtual Selectable* NeighbourDown();
    Selectable* FindByDirection(Vector3 direction);
    void ReceiveMove(EventSystems::AxisEventRecord* record) override;
    void ReceivePointerDown(EventSystems::PointerEventRecord* record) override;
    void ReceivePointerUp(EventSystems::PointerEventRecord* record) override;
    void ReceivePointerEnter(EventSystems::PointerEventRecord* record) override;
    void ReceivePointerExit(EventSystems::PointerEventRecord* record) override;
    void ReceiveSelect(EventSystems::EventRecordBase* record) override;
    void ReceiveDeselect(EventSystems::EventRecordBase* record) override;
    virtual void Focus();

    static sr::Array<Selectable*>* get_allSelectablesArray();
    static List<Selectable*>* get_allSelectablesList();
    static int32_t CopyAllInto(sr::Array<Selectable*>* array);
    static int32_t get_LiveCount() { return s_RegistryCount; }

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnTransformParentChanged() override;
    void OnCanvasGroupChanged() override;
    // Shows the state again after animation has written to the properties, since such writes need
    // not pass through the setters.
    void OnDidApplyAnimationProperties() override { ReapplyState(); }

protected:
    // For pointer and focus events: redraws only while the control is operational and usable.
    void Reevaluate();
    // For changed settings or permission: redraws in every case, Disabled included.
    void ReapplyState();
    void TintTo(Color colour, bool instant);
    void ShowSprite(Sprite* sprite);
    void FireTrigger(System::String* name);
    // The selection moves to the target when it is live and operational.
    static void MoveSelectionTo(EventSystems::AxisEventRecord* record, Selectable* target);
    static void PurgeRegistry();

private:
    void Enlist();
};

// Press-state posting shared by the controls: a marker naming the change.
void PostValueMarker(const char* what, SedgeEngine::Object* context);

void RegisterSelectable(sr::Image* image);
}  // namespace SedgeEngine::UI
