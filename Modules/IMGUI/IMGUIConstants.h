#pragma once
// The names and texts of the immediate-mode GUI that its native side, its script
// side and the skin writer share.

// Built-in resources.
inline constexpr const char kGUIBlitShaderName[] = "Hidden/Internal-GUITextureBlit";
inline constexpr const char kGUIClipShaderName[] = "Hidden/Internal-GUITextureClip";
inline constexpr const char kGUITextClipShaderName[] = "Hidden/Internal-GUITextureClipText";
inline constexpr const char kGUIRoundedRectShaderName[] = "Hidden/Internal-GUIRoundedRect";
inline constexpr const char kGUIClipTextureName[] = "SedgeGUIClip";
inline constexpr const char kGUIDefaultSkinName[] = "GameSkin/GameSkin.guiskin";

// The key names of the keyboard-event parser, lower case, in table order:
// keypad digits and operators, arrows and navigation, editing keys, function
// keys, escape, return and space. Two names each map to keypad equals, page up
// and page down.
inline constexpr const char* kGUIKeyNames[] = {
    "[0]", "[1]", "[2]", "[3]", "[4]", "[5]", "[6]", "[7]", "[8]", "[9]",
    "[.]", "[/]", "[-]", "[+]", "=", "[=]", "[enter]",
    "up", "down", "left", "right", "insert", "home", "end",
    "pgdown", "page up", "pgup", "page down",
    "backspace", "delete", "tab",
    "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12", "f13", "f14", "f15",
    "escape", "return", "space",
};
inline constexpr int kGUIKeyNameCount = int(sizeof(kGUIKeyNames) / sizeof(kGUIKeyNames[0]));
static_assert(kGUIKeyNameCount == 49, "the parser's table has 49 names");

// Script-side messages ({0}: the event type, the key text).
inline constexpr const char kGUIUseDuringRepaintWarning[] = "Event.Use() should not be called for events of type {0}";
inline constexpr const char kGUIUnknownKeyError[] = "Unable to find key name that matches '{0}'";

// The skin's twenty built-in styles, in registration order (box, button, toggle,
// label, window, text field, text area, the sliders and their thumbs, the
// scrollbars with thumbs and buttons, scroll view).
inline constexpr const char* kGUIBuiltinStyleNames[] = {
    "box", "button", "toggle", "label", "window", "textfield", "textarea",
    "horizontalslider", "horizontalsliderthumb", "verticalslider", "verticalsliderthumb",
    "horizontalscrollbar", "horizontalscrollbarthumb", "horizontalscrollbarleftbutton",
    "horizontalscrollbarrightbutton", "verticalscrollbar", "verticalscrollbarthumb",
    "verticalscrollbarupbutton", "verticalscrollbardownbutton", "scrollview",
};
static_assert(sizeof(kGUIBuiltinStyleNames) / sizeof(kGUIBuiltinStyleNames[0]) == 20, "twenty built-in styles");
// The stored names of the skin's twenty style fields, in field order (box, button,
// toggle, label, text field, text area, window, slider troughs and thumbs, the
// scrollbars with thumbs and buttons, scroll view); then its other fields.
inline constexpr const char* kGUISkinStyleFieldNames[] = {
    "m_Box", "m_Button", "m_Toggle", "m_Label", "m_TextField", "m_TextArea", "m_Window",
    "m_HorizontalSlider", "m_HorizontalSliderThumb", "m_VerticalSlider", "m_VerticalSliderThumb",
    "m_HorizontalScrollbar", "m_HorizontalScrollbarThumb", "m_HorizontalScrollbarLeftButton",
    "m_HorizontalScrollbarRightButton", "m_VerticalScrollbar", "m_VerticalScrollbarThumb",
    "m_VerticalScrollbarUpButton", "m_VerticalScrollbarDownButton", "m_ScrollView",
};
static_assert(sizeof(kGUISkinStyleFieldNames) / sizeof(kGUISkinStyleFieldNames[0]) == 20, "one per built-in style");
inline constexpr const char kGUISkinFontField[] = "m_Font";
inline constexpr const char kGUISkinCustomStylesField[] = "m_CustomStyles";
inline constexpr const char kGUISkinSettingsField[] = "m_Settings";
inline constexpr const char kGUIErrorStyleName[] = "StyleNotFoundError";
inline constexpr const char kGUISkinNoCustomStylesLog[] = "Discovered a GUISkin without custom styles";
// {0}: style name, {1}: skin name, {2}: event type.
inline constexpr const char kGUISkinMissingStyleWarning[] = "Unable to find style '{0}' in skin '{1}' {2}";
inline constexpr const char kGUINoEventText[] = "<called outside OnGUI>";
inline constexpr const char kGUIOutsidePassError[] = "You can only call GUI functions from inside OnGUI.";

// Texts whose string hashes are the control-ID hints of the basic control kinds,
// in order: box, button, repeat button, toggle, button grid, slider, begin group, scroll view.
inline constexpr const char* kGUIControlHintTexts[] = {
    "Box", "Button", "repeatButton", "Toggle", "ButtonGrid", "Slider", "BeginGroup", "scrollView",
};

// Suffixes of the derived styles that composite controls look up by name.
inline constexpr const char kGUISegmentFirstSuffix[] = " first";
inline constexpr const char kGUISegmentMiddleSuffix[] = " middle";
inline constexpr const char kGUISegmentLastSuffix[] = " last";
inline constexpr const char kGUIButtonGridCountWarning[] = "You are trying to create a button grid with zero or fewer columns.";
inline constexpr const char kGUIButtonGridEnabledError[] = "The enabled list must have one entry per content.";
inline constexpr const char kGUIScrollbarThumbSuffix[] = "thumb";
inline constexpr const char kGUIScrollbarLeftSuffix[] = "leftbutton";
inline constexpr const char kGUIScrollbarRightSuffix[] = "rightbutton";
inline constexpr const char kGUIScrollbarUpSuffix[] = "upbutton";
inline constexpr const char kGUIScrollbarDownSuffix[] = "downbutton";

// The text editor's key texts (keyboard-event parser syntax) and the editing
// operation each runs: the shared bindings, then one table per platform family.
struct GUITextEditorKey
{
    const char* key;
    int operation;
};

// Bindings every platform shares.
inline constexpr GUITextEditorKey kGUITextEditorCommonKeys[] = {
    {"left", 0}, {"right", 1}, {"up", 2}, {"down", 3},
    {"#left", 18}, {"#right", 19}, {"#up", 20}, {"#down", 21},
    {"delete", 36}, {"backspace", 37}, {"#backspace", 37},
};

// The macOS family: command moves by lines and text, alt by words and paragraphs.
inline constexpr GUITextEditorKey kGUITextEditorMacKeys[] = {
    {"%left", 10}, {"%right", 11},
    {"&left", 12}, {"&right", 13},
    {"&up", 15}, {"&down", 14},
    {"^left", 10}, {"^right", 11},
    {"%up", 6}, {"%down", 7},
    {"#home", 22}, {"#end", 23},
    {"#^left", 26}, {"#^right", 27},
    {"#^up", 34}, {"#^down", 35},
    {"#&left", 30}, {"#&right", 31},
    {"#&up", 34}, {"#&down", 35},
    {"#%left", 26}, {"#%right", 27},
    {"#%up", 22}, {"#%down", 23},
    {"%a", 44}, {"%x", 41}, {"%c", 42}, {"%v", 43},
    {"^d", 36}, {"^h", 37}, {"^b", 0}, {"^f", 1},
    {"^a", 4}, {"^e", 5},
    {"&delete", 39}, {"&backspace", 38},
    {"%backspace", 40},
};

// Every other family: control moves by words and paragraphs.
inline constexpr GUITextEditorKey kGUITextEditorOtherKeys[] = {
    {"home", 10}, {"end", 11},
    {"^left", 12}, {"^right", 13},
    {"%up", 15}, {"%down", 14},
    {"%left", 17}, {"%right", 16},
    {"^up", 15}, {"^down", 14},
    {"#^left", 32}, {"#^right", 33},
    {"#^up", 34}, {"#^down", 35},
    {"#home", 28}, {"#end", 29},
    {"^delete", 39}, {"^backspace", 38},
    {"%backspace", 40}, {"^a", 44},
    {"^x", 41}, {"^c", 42}, {"^v", 43},
    {"#delete", 41}, {"^insert", 42}, {"#insert", 43},
};
