#pragma once
// The package's editable text widget: one string edited through a canvas text
// (the label) inside a clipping viewport, a selectable of the UI framework.
// Here: its record, content-type presets, properties and events, the two
// position systems (string and caret positions) and the validation of every
// character that enters it.
#include <initializer_list>

#include "Packages/UI/Controls/Selectable.h"
#include "Packages/UI/Controls/Slider.h"
#include "Packages/UI/Core/CanvasRebuildRegistry.h"
#include "Packages/UI/Core/Graphic.h"
#include "Packages/UI/Core/VertexHelper.h"
#include "Packages/UI/RichText/TextComponent.h"
#include "Packages/UI/RichText/TextInfo.h"
#include "ScriptAPI/CoreModule/Events.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/Screen.h"
#include "ScriptAPI/IMGUIModule/Event.h"

namespace RichText
{
enum class Weft_InputContentType : int32_t
{
    Standard = 0,
    Autocorrected = 1,
    Integer = 2,
    Decimal = 3,
    Alphanumeric = 4,
    PersonName = 5,
    Email = 6,
    Password = 7,
    DigitPin = 8,
    Custom = 9,
};

enum class Weft_InputLineType : int32_t
{
    SingleLine = 0,
    MultiLineSubmit = 1,
    MultiLineNewline = 2,
};

enum class Weft_InputKind : int32_t
{
    Standard = 0,
    AutoCorrect = 1,
    Password = 2,
};

enum class Weft_CharacterValidation : int32_t
{
    None = 0,
    Digit = 1,
    Integer = 2,
    Decimal = 3,
    Alphanumeric = 4,
    PersonName = 5,
    Regex = 6,
    Email = 7,
    ValidatorObject = 8,
};

enum class Weft_EditResult : int32_t
{
    Continue = 0,
    Finish = 1,
};

struct Weft_SubmitEvent : SedgeEngine::Events::SedgeEvent<System::String*>
{
};
struct Weft_ValueChangedEvent : SedgeEngine::Events::SedgeEvent<System::String*>
{
};
struct Weft_FocusEvent : SedgeEngine::Events::SedgeEvent<System::String*>
{
};
struct Weft_TextSelectionEvent : SedgeEngine::Events::SedgeEvent<System::String*, int32_t, int32_t>
{
};
struct Weft_KeyboardStatusEvent : SedgeEngine::Events::SedgeEvent<int32_t>
{
};

// (text, insertion index, added character) -> the character to insert, 0 to refuse it.
using Weft_ValidateInputHandler = char16_t (*)(System::String* text, int32_t index, char16_t added);

// A validator asset: it may rewrite the text and the position, and inserts the accepted character itself.
struct Weft_InputValidator : SedgeEngine::ScriptableObject
{
    virtual char16_t validateCharacter(System::String*& text, int32_t& pos, char16_t ch) = 0;
};

struct Weft_CaretGraphic;

struct Weft_InputField : SedgeEngine::UI::Selectable,
                         SedgeEngine::EventSystems::IClickReceiver,
                         SedgeEngine::EventSystems::ISubmitReceiver,
                         SedgeEngine::EventSystems::ISelectedTickReceiver,
                         SedgeEngine::EventSystems::IDragStartReceiver,
                         SedgeEngine::EventSystems::IDragReceiver,
                         SedgeEngine::EventSystems::IDragEndReceiver,
                         SedgeEngine::EventSystems::IScrollReceiver,
                         SedgeEngine::UI::IRebuildTarget
{
    using Graphic = SedgeEngine::UI::Graphic;

    SedgeEngine::RectTransform* clipViewport;
    Weft_Text* textComponent;
    Graphic* placeholder;
    bool layoutDriven;
    float scrollPosition;
    float scrollSensitivity;
    Weft_InputContentType contentType;
    Weft_InputKind inputKind;
    char16_t maskCharacter;
    int32_t keyboardType;
    Weft_InputLineType lineType;
    bool hideKeyboardTextLine;
    bool suppressKeyboard;
    Weft_CharacterValidation characterValidation;
    System::String* regexPattern;
    float sharedPointSize;
    Weft_FontAsset* sharedFontAsset;
    int32_t characterLimit;
    Weft_SubmitEvent* onEndEdit;
    Weft_SubmitEvent* onSubmit;
    Weft_FocusEvent* onSelect;
    Weft_FocusEvent* onDeselect;
    Weft_TextSelectionEvent* onSelectionShown;
    Weft_TextSelectionEvent* onSelectionCleared;
    Weft_ValueChangedEvent* onValueChanged;
    Weft_KeyboardStatusEvent* onKeyboardStatusChanged;
    Weft_ValidateInputHandler onValidateInput;
    SedgeEngine::Color caretColorValue;
    bool useCaretColor;
    SedgeEngine::Color selectionColor;
    System::String* textValue;
    float caretBlinkRate;
    int32_t caretWidth;
    bool readOnly;
    bool richText;
    int32_t textAnchorStored;
    int32_t textFocusStored;
    int32_t glyphAnchorStored;
    int32_t glyphFocusStored;
    bool editingActive;
    bool editCanceled;
    bool selectAllOnFocus;
    bool resetWhenDeactivated;
    bool restoreTextOnEscape;
    bool rawTextEditing;
    int32_t lineLimit;
    Weft_InputValidator* inputValidator;
    bool textSelectionReported;
    bool glyphAnchorChanged;
    bool textAnchorChanged;
    bool viewportRefitPending;
    bool labelRefreshPending;
    SedgeEngine::TouchScreenKeyboard* screenKeyboard;
    // The composition of an input method under way; its length shifts every position.
    System::String* compositionValue;
    bool activationPending;
    bool focusTransitionDone;
    bool keepSelectionShown;
    bool selectionReleasePending;
    bool wholeTextSelected;
    bool previousKeyWasBackspace;
    System::String* textAtActivation;
    SedgeEngine::Event* eventScratch;
    // The label's text changed since its last layout: edits that read its records lay it out first.
    bool labelLayoutStale;
    // The caret and the selection highlight: one mesh drawn by the caret object's canvas renderer.
    SedgeEngine::RectTransform* caretRect;
    SedgeEngine::CanvasRenderer* caretCanvasRenderer;
    SedgeEngine::Mesh* caretMeshCache;
    sr::Array<SedgeEngine::UIVertex>* caretQuad;
    SedgeEngine::Vector2 previousCaretPoint;
    bool caretShown;
    float blinkEpoch;
    System::Object* blinkRoutine;
    bool suppressLabelCallback;
    bool dragActive;
    bool dragOutside;
    // The auto-scroll of a drag held outside the viewport.
    System::Object* dragRoutine;
    float lastPressTime;
    // While the selection stays drawn after the focus went: the last press and the last
    // foreign selection seen, either of which releases it.
    float keyHoldStart;
    SedgeEngine::GameObject* priorSelection;
    bool keyboardAllowsInPlaceEditing;
    float doubleClickWindow;
    bool scrollbarSyncPending;
    SedgeEngine::UI::Scrollbar* verticalScrollbar;
    SedgeEngine::Events::EventAction<float>* scrollbarListener;
    bool syncingScrollbar;

    // The label ends with this invisible character, so the last caret position stands after the text.
    static constexpr char16_t kTerminator = 0x200B;
    static constexpr char16_t kDecimalPoint = u'.';
    static constexpr char16_t kApostrophe = u'\'';
    static constexpr const char16_t* kEmailSpecials = u"!#$%&'*+-/=?^_`{|}~";

    Weft_InputField();

    // Properties.
    System::String* get_text() { return textValue; }
    void set_text(System::String* value) { assignValue(value, true); }
    bool get_isFocused() { return editingActive; }
    bool get_multiLine() { return lineType != Weft_InputLineType::SingleLine; }
    Weft_InputContentType get_contentType() { return contentType; }
    void set_contentType(Weft_InputContentType value);
    Weft_InputLineType get_lineType() { return lineType; }
    void set_lineType(Weft_InputLineType value);
    int32_t get_lineLimit() { return lineLimit; }
    void set_lineLimit(int32_t value);
    int32_t get_characterLimit() { return characterLimit; }
    void set_characterLimit(int32_t value);
    void set_inputKind(Weft_InputKind value);
    void set_keyboardType(int32_t value);
    void set_characterValidation(Weft_CharacterValidation value);
    void set_inputValidator(Weft_InputValidator* value);
    void set_richText(bool value);
    void set_maskCharacter(char16_t value);
    void set_textComponent(Weft_Text* value);
    float get_pointSize() { return sharedPointSize; }
    void set_pointSize(float value);
    Weft_FontAsset* get_fontAsset() { return sharedFontAsset; }
    void set_fontAsset(Weft_FontAsset* value);
    SedgeEngine::Color get_caretColor();
    int32_t compositionLength() { return compositionValue == nullptr ? 0 : compositionValue->get_Length(); }

    // String positions (UTF-16 units of the text) and caret positions (the label's character records).
    int32_t textAnchor() { return textAnchorStored + compositionLength(); }
    int32_t textFocus() { return textFocusStored + compositionLength(); }
    int32_t glyphAnchor() { return glyphAnchorStored + compositionLength(); }
    int32_t glyphFocus() { return glyphFocusStored + compositionLength(); }
    void set_selectionTextAnchor(int32_t value);
    void set_selectionTextFocus(int32_t value);
    void set_selectionTextCaret(int32_t value);
    void set_selectionGlyphAnchor(int32_t value);
    void set_selectionGlyphFocus(int32_t value);
    void set_selectionGlyphCaret(int32_t value);
    int32_t caretIndexOfString(int32_t stringIndex);
    int32_t minCaretIndexOfString(int32_t stringIndex);
    int32_t maxCaretIndexOfString(int32_t stringIndex) { return caretIndexOfString(stringIndex); }
    int32_t stringIndexOfCaret(int32_t caretIndex);

    void assignValue(System::String* value, bool notify);
    void assignValueSilently(System::String* value) { assignValue(value, false); }

    // Events.
    void raiseValueChanged();
    void raiseEndEdit();
    void raiseSubmit();
    void raiseFocusGained();
    void raiseFocusLost();
    void raiseSelectionShown();
    void raiseSelectionCleared();
    void raiseValueChangedAndRefreshLabel();
    void refreshLabelNow() { refreshLabel(); }

    void applyLineMode();
    void applyMarkupMode();
    void applyContentTypePreset();
    void switchToCustomWhen(std::initializer_list<Weft_InputContentType> kept);
    void switchToCustom();
    void applySharedPointSize(float size);
    void applySharedFontAsset(Weft_FontAsset* font);

    // The built-in check of one added character: the character to insert, or 0.
    char16_t validateCharacter(System::String* text, int32_t pos, char16_t ch);
    // What the label shows: the text, masked in password mode, and the terminator; the
    // placeholder while the text is empty.
    void refreshLabel();

    // Enable builds the caret object; the label's layouts re-place the caret positions.
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void onLabelChanged(SedgeEngine::Object* changed);
    SedgeEngine::Mesh* get_caretMesh();
    void markCaretDirty();
    void PerformRebuild(SedgeEngine::UI::RebuildStage stage) override;
    SedgeEngine::Transform* get_targetTransform() override { return get_transform(); }
    void OnLayoutStagesDone() override {}
    void OnGraphicStagesDone() override {}
    bool HasBeenDestroyed() override { return Selectable::HasBeenDestroyed(); }
    void UpdateGeometry();
    void fillCaretMesh(SedgeEngine::UI::VertexHelper* helper);
    void drawCaret(SedgeEngine::UI::VertexHelper* helper);
    void drawHighlight(SedgeEngine::UI::VertexHelper* helper);
    void showCaret();
    void enableCaret();
    // Visible for the first half of each blink period after the last edit or move.
    bool caretVisibleAt(float now);
    void syncPositions();
    void fitLabelToViewport(SedgeEngine::Vector2 p, float h, bool visible);
    void keepCaretInViewport(float value);
    // The optional vertical scrollbar mirrors the label's scroll position and moves it.
    void set_verticalScrollbar(SedgeEngine::UI::Scrollbar* value);
    void syncScrollbar();
    void scrollbarMoved(float value);
    // Pointer input: placing the caret, double-click words, drag selection, the wheel.
    void OnPointerDown(SedgeEngine::EventSystems::PointerEventRecord* record);
    void ReceivePointerDown(SedgeEngine::EventSystems::PointerEventRecord* record) override { OnPointerDown(record); }
    void OnBeginDrag(SedgeEngine::EventSystems::PointerEventRecord* record);
    void ReceiveDragStart(SedgeEngine::EventSystems::PointerEventRecord* record) override { OnBeginDrag(record); }
    void OnDrag(SedgeEngine::EventSystems::PointerEventRecord* record);
    void ReceiveDrag(SedgeEngine::EventSystems::PointerEventRecord* record) override { OnDrag(record); }
    void OnEndDrag(SedgeEngine::EventSystems::PointerEventRecord* record);
    void ReceiveDragEnd(SedgeEngine::EventSystems::PointerEventRecord* record) override { OnEndDrag(record); }
    void OnScroll(SedgeEngine::EventSystems::PointerEventRecord* record);
    void ReceiveScroll(SedgeEngine::EventSystems::PointerEventRecord* record) override { OnScroll(record); }
    bool mayDrag(SedgeEngine::EventSystems::PointerEventRecord* record);
    // While a drag stays outside the viewport: one caret step each 0.05 s (one line) or 0.1 s (several).
    void autoScrollStep(SedgeEngine::EventSystems::PointerEventRecord* record);
    // The string position under a screen point, or -1.
    int32_t stringPositionAt(SedgeEngine::Vector2 position, SedgeEngine::Camera* camera);

    // Focus (hardware keys: the platform's keys reach the field as GUI events).
    void OnSelect(SedgeEngine::EventSystems::EventRecordBase* record);
    void ReceiveSelect(SedgeEngine::EventSystems::EventRecordBase* record) override { OnSelect(record); }
    void OnDeselect(SedgeEngine::EventSystems::EventRecordBase* record);
    void ReceiveDeselect(SedgeEngine::EventSystems::EventRecordBase* record) override { OnDeselect(record); }
    void OnPointerClick(SedgeEngine::EventSystems::PointerEventRecord* record);
    void ReceiveClick(SedgeEngine::EventSystems::PointerEventRecord* record) override { OnPointerClick(record); }
    void OnSubmit(SedgeEngine::EventSystems::EventRecordBase* record);
    void ReceiveSubmit(SedgeEngine::EventSystems::EventRecordBase* record) override { OnSubmit(record); }
    void OnUpdateSelected(SedgeEngine::EventSystems::EventRecordBase* record);
    void ReceiveSelectedTick(SedgeEngine::EventSystems::EventRecordBase* record) override { OnUpdateSelected(record); }
    void DoStateTransition(SedgeEngine::UI::InteractionState state, bool instant);
    void ApplyState(SedgeEngine::UI::InteractionState state, bool instant) override { DoStateTransition(state, instant); }
    void LateUpdate();
    void releaseSelectionNow();
    // The current input module's reader (none without event system or module), and the
    // input method's composition read through it, else from the engine's input.
    SedgeEngine::EventSystems::InputSource* get_inputSystem();
    System::String* get_compositionString();
    void handleControlClick() {}
    // The selection kept drawn after the focus went is dropped when another field takes the
    // focus or on a second press within the double-click window.
    void releaseShownSelectionIfLeft();
    void activate();
    void activateNow();
    void deactivate();
    bool editsInPlace();
    bool get_hideKeyboardTextLine();

    // Keys and edits.
    Weft_EditResult handleKey(SedgeEngine::Event* event);
    Weft_EditResult handleEvent(SedgeEngine::Event* event) { return handleKey(event); }
    virtual bool acceptsCharacter(char16_t c) { return c != 127; }
    virtual void appendInput(System::String* s);
    virtual void appendInput(char16_t c);
    void insertCharacter(char16_t c);
    void deleteSelection();
    void backspace();
    void forwardDelete();
    void selectAll();
    System::String* selectedText();
    bool hasSelection() { return textAnchor() != textFocus(); }
    void pushTextToKeyboard();
    void keyboardSelectionReadBack();
    void raiseKeyboardStatus();
    // While the on-screen keyboard is open it owns the text; the field takes it back every frame.
    void followKeyboard();
    int32_t nextWordStart();
    int32_t previousWordStart();
    void caretLeft(bool shift, bool ctrl);
    void caretRight(bool shift, bool ctrl);
    void caretUp(bool shift, bool goToFirst = true);
    void caretDown(bool shift, bool goToLast = true);
    void caretPageUp(bool shift, bool goToFirst = true);
    void caretPageDown(bool shift, bool goToLast = true);
    void caretToLineStart(bool shift, bool ctrl);
    void caretToLineEnd(bool shift, bool ctrl);
    void caretToTextStart(bool shift);
    void caretToTextEnd(bool shift);
    int32_t columnSearch(int32_t index, bool down, bool page, bool goToEdge);
    int32_t positionOneLineUp(int32_t index, bool goToFirst);
    int32_t positionOneLineDown(int32_t index, bool goToLast);
    int32_t positionOnePageUp(int32_t index, bool goToFirst);
    int32_t positionOnePageDown(int32_t index, bool goToLast);
    void scrollLabelOnePage(bool down);
    int32_t columnOnLine(int32_t o, int32_t b, int32_t e);
    void caretVertical(bool shift, bool down, bool goToEdge, bool page);
    void layOutLabelIfStale();
    static constexpr const char16_t* kSeparators = u" .,\t\r\n";

private:
    int32_t clampCaret(int32_t value);
    const Weft_CharacterInfo& record(int32_t i);
    int32_t characterCount();
    void removeUnits(int32_t start, int32_t count);
    int32_t clampString(int32_t value);
};

void RegisterInputField(sr::Image* image);
}  // namespace RichText
