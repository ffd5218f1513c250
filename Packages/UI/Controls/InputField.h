#pragma once
// The editable text control: content presets, per-character filters, the
// anchor/focus selection, the key table, the clipboard and the focus
// lifecycle. The content is shown through a separate text component.
#include "Packages/UI/Controls/Selectable.h"
#include "Packages/UI/Core/Text.h"
#include "Packages/UI/Layout/LayoutCore.h"
#include "ScriptAPI/CoreModule/Screen.h"
#include "ScriptAPI/IMGUIModule/Event.h"

namespace SedgeEngine::UI
{
enum class FieldPreset : int32_t
{
    Plain = 0,
    AutoCorrected = 1,
    WholeNumber = 2,
    DecimalNumber = 3,
    LettersAndDigits = 4,
    PersonName = 5,
    MailAddress = 6,
    Secret = 7,
    PinCode = 8,
    Manual = 9,
};

enum class EntryMode : int32_t
{
    Direct = 0,
    Corrected = 1,
    Masked = 2,
};

enum class CharFilter : int32_t
{
    Off = 0,
    WholeNumber = 1,
    DecimalNumber = 2,
    LettersAndDigits = 3,
    PersonName = 4,
    MailAddress = 5,
};

enum class LineMode : int32_t
{
    OneLine = 0,
    MultiLineSubmits = 1,
    MultiLineBreaks = 2,
};

enum class KeyOutcome : int32_t
{
    KeepEditing = 0,
    StopEditing = 1,
};

// (content so far, insertion index, added character) -> the character to insert, 0 to drop it.
using CharFilterHook = System::Func<System::String*, int32_t, char16_t, char16_t>;

struct EditEndedEvent : Events::SedgeEvent<System::String*>
{
};

struct TextChangedEvent : Events::SedgeEvent<System::String*>
{
};

struct InputField : Selectable,
                    EventSystems::ISelectedTickReceiver,
                    EventSystems::IClickReceiver,
                    EventSystems::ISubmitReceiver,
                    EventSystems::IDragStartReceiver,
                    EventSystems::IDragReceiver,
                    EventSystems::IDragEndReceiver,
                    ILayoutSizeSource,
                    IRebuildTarget
{
    TouchScreenKeyboard* m_ScreenKeyboard;
    Text* m_TextView;
    Graphic* m_EmptyHint;
    FieldPreset m_Preset;
    EntryMode m_EntryMode;
    char16_t m_MaskCharacter;
    int32_t m_KeyboardKind;
    LineMode m_LineMode;
    bool m_HideNativeInputLine;
    CharFilter m_CharFilter;
    int32_t m_MaxLength;
    EditEndedEvent* m_OnEditEnded;
    TextChangedEvent* m_OnTextChanged;
    CharFilterHook* m_CharFilterHook;
    Color m_CursorColor;
    bool m_UseCursorColor;
    Color m_HighlightColor;
    System::String* m_Content;
    float m_BlinkRate;
    int32_t m_CursorWidth;
    bool m_ViewOnly;

    int32_t m_AnchorIndex;
    int32_t m_FocusIndex;
    RectTransform* m_CursorRect;
    sr::Array<UIVertex>* m_CursorQuad;
    TextGenerator* m_WorkGenerator;
    CanvasRenderer* m_OverlayRenderer;
    bool m_InLabelUpdate;
    Mesh* m_OverlayMesh;
    bool m_Editing;
    bool m_ActivatePending;
    bool m_DragActive;
    bool m_DragOutside;
    bool m_CursorShown;
    Coroutine* m_BlinkRoutine;
    float m_BlinkEpoch;
    Coroutine* m_DragRoutine;
    int32_t m_WindowStart;
    int32_t m_WindowEnd;
    System::String* m_TextBeforeEdit;
    bool m_Cancelled;
    bool m_FocusTransitionDone;
    bool m_KeyboardEditsInPlace;
    Event* m_EventBuffer;
    // The label refresh as registered on the text view, kept so it can be removed again.
    System::Action<>* m_LabelCallback;

    // Word moves stop after these.
    static inline sr::Array<char16_t>* s_WordSeparators;

    // Typing stops once the content holds this many characters.
    static constexpr int32_t kHardLengthLimit = 16382;

    InputField();

    Text* get_textView() { return m_TextView; }
    void set_textView(Text* value);
    Graphic* get_emptyHint() { return m_EmptyHint; }
    void set_emptyHint(Graphic* value);
    Color get_cursorColor();
    void set_cursorColor(Color value);
    bool get_useCursorColor() { return m_UseCursorColor; }
    void set_useCursorColor(bool value)
    {
        if (m_UseCursorColor == value)
            return;
        m_UseCursorColor = value;
        MarkGeometryDirty();
    }
    Color get_highlightColor() { return m_HighlightColor; }
    void set_highlightColor(Color value);
    float get_blinkRate() { return m_BlinkRate; }
    void set_blinkRate(float value);
    int32_t get_cursorWidth() { return m_CursorWidth; }
    void set_cursorWidth(int32_t value);
    EditEndedEvent* get_onEditEnded() { return m_OnEditEnded; }
    void set_onEditEnded(EditEndedEvent* value);
    TextChangedEvent* get_onValueChanged() { return m_OnTextChanged; }
    void set_onValueChanged(TextChangedEvent* value);
    CharFilterHook* get_charFilterHook() { return m_CharFilterHook; }
    void set_charFilterHook(CharFilterHook* value);
    int32_t get_maxLength() { return m_MaxLength; }
    void set_maxLength(int32_t value);
    FieldPreset get_preset() { return m_Preset; }
    void set_preset(FieldPreset value);
    LineMode get_lineMode() { return m_LineMode; }
    void set_lineMode(LineMode value);
    EntryMode get_entryMode() { return m_EntryMode; }
    void set_entryMode(EntryMode value);
    int32_t get_keyboardKind() { return m_KeyboardKind; }
    void set_keyboardKind(int32_t value);
    CharFilter get_charFilter() { return m_CharFilter; }
    void set_charFilter(CharFilter value);
    char16_t get_maskCharacter() { return m_MaskCharacter; }
    void set_maskCharacter(char16_t value);
    bool get_hidesNativeInputLine();
    void set_hidesNativeInputLine(bool value);
    bool get_viewOnly() { return m_ViewOnly; }
    void set_viewOnly(bool value) { m_ViewOnly = value; }
    System::String* get_content() { return m_Content; }
    void set_content(System::String* value) { SetContent(value, true); }
    bool get_editing() { return m_Editing; }
    bool get_cancelled() { return m_Cancelled; }
    bool get_spansLines() { return m_LineMode != LineMode::OneLine; }
    bool get_selectionExists() { return EffectiveAnchor() != EffectiveFocus(); }
    int32_t get_cursorIndex() { return EffectiveFocus(); }
    void set_cursorIndex(int32_t value);
    int32_t get_anchorIndex() { return EffectiveAnchor(); }
    void set_anchorIndex(int32_t value);
    int32_t get_focusIndex() { return EffectiveFocus(); }
    void set_focusIndex(int32_t value);
    bool get_activatesOnSelect() { return PlatformCode() != 31; }

    // The caret and the selection highlight are drawn on an overlay object beside the text view.
    void MarkGeometryDirty();
    void ShowCursor();
    void StartBlinking();
    void UpdateOverlay();
    void FillOverlayMesh(Mesh* mesh);
    void BuildCursorQuad(VertexHelper* builder, Vector2 roundingOffset);
    void BuildHighlight(VertexHelper* builder, Vector2 roundingOffset);
    void RefreshOverlayMaterial();
    void AlignOverlay();
    void PerformRebuild(RebuildStage stage) override;
    Transform* get_targetTransform() override { return get_transform(); }
    void OnLayoutStagesDone() override {}
    void OnGraphicStagesDone() override {}
    bool HasBeenDestroyed() override { return UIComponentBase::HasBeenDestroyed(); }

    void SetContent(System::String* value, bool notify);
    void SetContentSilently(System::String* value) { SetContent(value, false); }
    void ApplyPreset();
    void ApplyOverflowMode();
    char16_t FilterChar(System::String* text, int32_t index, char16_t ch);
    virtual void InsertChar(char16_t ch);
    virtual void InsertText(System::String* text);
    void InsertAtCursor(char16_t ch);
    void DeleteSelection();
    void DeleteBackward();
    void DeleteForward();
    void SelectEverything();
    System::String* SelectedText();
    void MoveToStart(bool extend);
    void MoveToEnd(bool extend);
    void MoveLeftward(bool extend, bool byWord);
    void MoveRightward(bool extend, bool byWord);
    int32_t NextWordStart();
    int32_t PreviousWordStart();
    bool IsAcceptedChar(char16_t ch);
    KeyOutcome HandleKey(Event* event);
    void ProcessEvent(Event* event) { HandleKey(event); }
    void BeginEditing();
    void BeginEditingNow();
    void EndEditing();
    void RaiseTextChanged();
    void RaiseEditEnded();
    void RefreshLabel();
    void RefreshLabelNow() { RefreshLabel(); }
    // Moves the visible window of the shown text the least that keeps `pos` inside it.
    void FitWindowToCursor(int32_t pos);
    static int32_t LineOfIndex(int32_t index, TextGenerator* generator);
    static int32_t LineStartIndex(TextGenerator* generator, int32_t line);
    static int32_t LineEndIndex(TextGenerator* generator, int32_t line);
    int32_t IndexOneLineUp(int32_t index, bool toFirst);
    int32_t IndexOneLineDown(int32_t index, bool toLast);
    void MoveUpward(bool extend, bool toFirst);
    void MoveDownward(bool extend, bool toLast);

    // The pending composition of the platform's input method (empty when none).
    virtual System::String* PendingComposition();
    // The engine's code of the platform the field acts for.
    virtual int32_t PlatformCode();
    virtual bool OnScreenKeyboardSupported();

    void ReceiveSelect(EventSystems::EventRecordBase* record) override;
    void ReceiveDeselect(EventSystems::EventRecordBase* record) override;
    void ReceiveClick(EventSystems::PointerEventRecord* record) override;
    void ReceivePointerDown(EventSystems::PointerEventRecord* record) override;
    void ReceiveDragStart(EventSystems::PointerEventRecord* record) override;
    void ReceiveDrag(EventSystems::PointerEventRecord* record) override;
    void ReceiveDragEnd(EventSystems::PointerEventRecord* record) override;
    bool AcceptsPointer(EventSystems::PointerEventRecord* record);
    // The line under a point of the text view (generator pixels from the view's units).
    int32_t LineAtPoint(Vector2 point, TextGenerator* generator);
    // The character index nearest a point of the text view, within the visible window.
    int32_t IndexAtPoint(Vector2 point);
    void ReceiveSubmit(EventSystems::EventRecordBase* record) override;
    void ReceiveSelectedTick(EventSystems::EventRecordBase* record) override;
    void ApplyState(InteractionState state, bool instant) override;
    // Layout sizes: the preferred size of the content (not the masked text) in the text view's style.
    void ComputeWidthInputs() override {}
    void ComputeHeightInputs() override {}
    float get_widthMinimum() override { return 0.0f; }
    float get_widthPreferred() override;
    float get_widthFlexible() override { return -1.0f; }
    float get_heightMinimum() override { return 0.0f; }
    float get_heightPreferred() override;
    float get_heightFlexible() override { return -1.0f; }
    int32_t get_sizePriority() override { return 1; }

    void OnEnable() override;
    void OnDisable() override;
    // Turns a pending activation into editing, one frame after it was asked for.
    void LateUpdate();

private:
    int32_t CompositionLength();
    int32_t EffectiveAnchor() { return m_AnchorIndex + CompositionLength(); }
    int32_t EffectiveFocus() { return m_FocusIndex + CompositionLength(); }
    // Stores the given value itself, clamped to the content: callers hand back
    // indices that already include the composition length.
    void SetEffectiveAnchor(int32_t value);
    void SetEffectiveFocus(int32_t value);
    int32_t ContentLength() { return m_Content != nullptr ? m_Content->get_Length() : 0; }
    void PushToKeyboard();
    void ReplaceContent(const std::u16string& text);
    std::u16string ContentText();
    bool CommandHeld(Event* event);
    void SetPresetQuietly(FieldPreset value);
    void WatchTextView(bool watch);
    static sr::Iterator Blink(InputField* field);
    static sr::Iterator ScrollWhileDragging(InputField* field, EventSystems::PointerEventRecord* record);
    // Takes what the on-screen keyboard holds while it owns the text.
    void SyncWithKeyboard();
    void UpdateCursorFromKeyboard();
};

void RegisterInputField(sr::Image* image);
}  // namespace SedgeEngine::UI
