/*
 * Keeps a style as plain fields and gives the drawing and measuring methods as const members that
 * take the GUIState from the caller, so one style can serve many controls. Drawing goes from Draw
 * or DrawWithControlID through SelectState to the background and content steps; measuring asks for
 * a text generator and reads its bounds. Both meet in GetTextGenerator, which keeps font, size and
 * wrapping the same for both. Serialisation runs through the Transfer templates, whose bodies are
 * here so that they can be instantiated for different transfer types.
 */
#pragma once
// How one kind of immediate-mode control looks: a background and text colour per
// interaction state, border/margin/padding/overflow offsets, font, alignment,
// wrapping, clipping, image placement and fixed sizes; and how a style draws,
// measures and places a control's content and text cursor. Main thread only.
#include <cstdint>
#include <string>

#include "Modules/IMGUI/RectOffset.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

struct GUIState;
class Texture;
class Texture2D;
namespace TextRendering
{
class Font;
struct TextMeshGenerator;
}

// In SelectState the background decides whether a state is used at all; the text colour then comes
// from the state that was picked.
struct GUIStyleState
{
    PPtr<Texture2D> background;
    ColorRGBAf textColor = ColorRGBAf(0, 0, 0, 1);

    Texture2D* GetBackground() const;

    static const char* GetTypeString() { return "GUIStyleState"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Text, tooltip and image of one control, borrowed from the caller.
struct GUIContentRecord
{
    std::u16string text;
    std::u16string tooltip;
    // Zero means no image. The ID is resolved on each GetImage call, so the record holds no
    // pointer that could go stale.
    int32_t image = 0; // Texture instance ID

    Texture* GetImage() const;
};

// The values are serialised through m_ImagePosition, so renumbering them would change the meaning
// of stored styles. A value outside this list places neither image nor text.
enum GUIImagePosition : int32_t
{
    kImageLeft = 0,
    kImageAbove = 1,
    kImageOnly = 2,
    kTextOnly = 3,
};

struct GUIStyle
{
    // These size the lookup tables in GetStyleState and GetRectOffset and bound their index
    // checks, so a new state or offset needs both changed together.
    enum { kStateCount = 8, kOffsetCount = 4 };

    core::string m_Name;
    GUIStyleState m_Normal, m_Hover, m_Active, m_Focused;
    // Used in place of the four above when the control is on; a missing background here can fall
    // back to m_Normal.
    GUIStyleState m_OnNormal, m_OnHover, m_OnActive, m_OnFocused;
    // Border goes with the background texture, padding separates the control's rect from its
    // content, and overflow enlarges the background beyond the rect.
    RectOffset m_Border, m_Margin, m_Padding, m_Overflow;
    // May be null; GetFont then goes on to the shared defaults.
    PPtr<TextRendering::Font> m_Font;
    // 0-8, row by row from top left to bottom right, as PlaceContent reads it.
    int32_t m_Alignment = 0;
    bool m_WordWrap = false;
    bool m_RichText = true;
    // Zero lets content overflow; any other value clips it to the content rect.
    int32_t m_TextClipping = 0;
    int32_t m_ImagePosition = 0;
    // Added after alignment, so it moves the block without changing its size or the wrap width.
    Vector2f m_ContentOffset = Vector2f(0, 0);
    // Moves the clip rect but not the drawn content. It is left out of Transfer, so it is not
    // stored with the style.
    Vector2f m_ClipOffset = Vector2f(0, 0);
    // Zero leaves the width to the caller or the content. A set value is the whole width, with
    // padding included.
    float m_FixedWidth = 0.0f;
    float m_FixedHeight = 0.0f;
    // Zero or less means the font's own size.
    int32_t m_FontSize = 0;
    int32_t m_FontStyle = 0;
    bool m_StretchWidth = true;
    bool m_StretchHeight = false;

    // State 0-7 in table order and offset 0-3 (border, margin, padding,
    // overflow); null for any other index.
    GUIStyleState* GetStyleState(int32_t index);
    RectOffset* GetRectOffset(int32_t index);

    static const char* GetTypeString() { return "GUIStyle"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // --- drawing
    void Draw(GUIState& state, const Rectf& position, const GUIContentRecord& content, bool hover, bool active, bool on,
        bool keyboardFocus) const;
    void DrawWithControlID(GUIState& state, const Rectf& position, const GUIContentRecord& content, int32_t controlID,
        bool on) const;
    // The result refers to a member of this style, so it must not outlive it.
    const GUIStyleState& SelectState(const GUIState& state, bool hover, bool active, bool on, bool focus) const;
    void DrawBackground(GUIState& state, const Rectf& rect, const GUIStyleState& styleState) const;
    void DrawContent(GUIState& state, const Rectf& rect, const GUIContentRecord& content,
        const GUIStyleState& styleState) const;

    // --- measuring, text and cursor
    TextRendering::Font* GetFont() const;
    int32_t GetFontSize() const;
    float GetLineHeight() const;
    // position includes the padding. The generator is not the caller's to delete, and the pointer
    // is null without text rendering or when word wrap meets an image-only style.
    TextRendering::TextMeshGenerator* GetTextGenerator(GUIState& state, const Rectf& position,
        const GUIContentRecord& content, const ColorRGBAf& color) const;
    // The same request with the colour of m_Normal, for callers that need just sizes or cursor
    // positions.
    TextRendering::TextMeshGenerator* GetMeasuringGenerator(GUIState& state, const Rectf& position,
        const GUIContentRecord& content) const;
    Vector2f CalcSize(GUIState& state, const GUIContentRecord& content) const;
    // A zero in either constraint means no limit on that axis.
    Vector2f CalcSizeWithConstraints(GUIState& state, const GUIContentRecord& content, const Vector2f& constraints) const;
    float CalcHeight(GUIState& state, const GUIContentRecord& content, float width) const;
    void CalcMinMaxWidth(GUIState& state, const GUIContentRecord& content, float& minWidth, float& maxWidth) const;
    Vector2f GetCursorPixelPosition(GUIState& state, const Rectf& position, const GUIContentRecord& content,
        int32_t index) const;
    int32_t GetCursorStringIndex(GUIState& state, const Rectf& position, const GUIContentRecord& content,
        const Vector2f& point) const;
    core::string GetSelectedRenderedText(GUIState& state, const Rectf& position, const GUIContentRecord& content,
        int32_t first, int32_t last) const;
    void DrawCursor(GUIState& state, const Rectf& position, const GUIContentRecord& content, int32_t index,
        const ColorRGBAf& cursorColor) const;
    void DrawWithTextSelection(GUIState& state, const Rectf& position, const GUIContentRecord& content, bool hover,
        bool active, bool on, bool keyboardFocus, bool drawAsComposition, int32_t cursorIndex, int32_t selectIndex,
        const ColorRGBAf& cursorColor, const ColorRGBAf& selectionColor) const;

    // Where the text and image of the content go inside the content rect.
    struct Placement
    {
        Rectf imageRect;
        Rectf textRect;
        // The size of image and text together after scaling. DrawContent compares it with the
        // content rect to decide on clipping.
        float blockWidth = 0.0f;
        float blockHeight = 0.0f;
        // Top-left corner of the block, with the content offset already added.
        Vector2f origin;
    };
    // imageSize is taken by value because the function scales it in place.
    static Placement PlaceContent(const Rectf& contentRect, Vector2f imageSize, const Vector2f& textSize,
        int32_t imagePosition, int32_t alignment, const Vector2f& contentOffset);
};

// The default font set by script (instance ID, 0 = none).
void SetGUIStyleDefaultFont(int32_t fontInstanceID);
int32_t GetGUIStyleDefaultFont();

// Rectangle fill with the white texture through the clip material.
void DrawGUIFill(const Rectf& rect, const ColorRGBAf& color);
void DrawTextMesh(TextRendering::TextMeshGenerator& generator, const Rectf& rect);

template<class TransferFunction>
void GUIStyleState::Transfer(TransferFunction& transfer)
{
    // The strings are the stored field names and do not follow the C++ names, so renaming a member
    // must leave them alone.
    transfer.Transfer(background, "m_Background");
    transfer.Transfer(textColor, "m_TextColor");
}

template<class TransferFunction>
void GUIStyle::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Name, "m_Name");
    transfer.Transfer(m_Normal, "m_Normal");
    transfer.Transfer(m_Hover, "m_Hover");
    transfer.Transfer(m_Active, "m_Active");
    transfer.Transfer(m_Focused, "m_Focused");
    transfer.Transfer(m_OnNormal, "m_OnNormal");
    transfer.Transfer(m_OnHover, "m_OnHover");
    transfer.Transfer(m_OnActive, "m_OnActive");
    transfer.Transfer(m_OnFocused, "m_OnFocused");
    transfer.Transfer(m_Border, "m_Border");
    transfer.Transfer(m_Margin, "m_Margin");
    transfer.Transfer(m_Padding, "m_Padding");
    transfer.Transfer(m_Overflow, "m_Overflow");
    transfer.Transfer(m_Font, "m_Font");
    transfer.Transfer(m_FontSize, "m_FontSize");
    transfer.Transfer(m_FontStyle, "m_FontStyle");
    transfer.Transfer(m_Alignment, "m_Alignment");
    transfer.Transfer(m_WordWrap, "m_WordWrap");
    transfer.Transfer(m_RichText, "m_RichText");
    transfer.Transfer(m_TextClipping, "m_TextClipping");
    transfer.Transfer(m_ImagePosition, "m_ImagePosition");
    transfer.Transfer(m_ContentOffset, "m_ContentOffset");
    transfer.Transfer(m_FixedWidth, "m_FixedWidth");
    transfer.Transfer(m_FixedHeight, "m_FixedHeight");
    transfer.Transfer(m_StretchWidth, "m_StretchWidth");
    transfer.Transfer(m_StretchHeight, "m_StretchHeight");
    // Decided at compile time: a transfer type without Align compiles and simply skips this step.
    if constexpr (requires { transfer.Align(); })
        transfer.Align();
}
