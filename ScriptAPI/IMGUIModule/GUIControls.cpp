// The basic controls of SedgeEngine.GUI: labels, boxes, textures, buttons,
// toggles, repeat buttons and the routine buttons and toggles share.
#include "Modules/IMGUI/IMGUIConstants.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/Graphics.h"
#include "ScriptAPI/CoreModule/Material.h"
#include "ScriptAPI/IMGUIModule/Event.h"
#include "ScriptAPI/IMGUIModule/GUIUtility.h"

namespace SedgeEngine
{
namespace
{
// Each entry is looked up by its full managed signature, so the string must match the native
// registration exactly. In the wrappers below, the first pair of parentheses yields the function
// pointer and the second calls it.
sr::InternalCall<void (*)(int32_t)> s_GrabMouseControl("SedgeEngine.GUI::GrabMouseControl(System.Int32)");
sr::InternalCall<bool (*)(int32_t)> s_HasMouseControl("SedgeEngine.GUI::HasMouseControl(System.Int32)");
sr::InternalCall<void (*)()> s_ReleaseMouseControl("SedgeEngine.GUI::ReleaseMouseControl()");
sr::InternalCall<void (*)(System::String*)> s_SetNextControlName("SedgeEngine.GUI::SetNextControlName(System.String)");
sr::InternalCall<void (*)(System::String*)> s_FocusControl("SedgeEngine.GUI::FocusControl(System.String)");
sr::InternalCall<void (*)(Rect*)> s_GetVisibleRect("SedgeEngine.GUIClip::get_visibleRect_Injected(SedgeEngine.Rect&)");

// These values index kGUIControlHintTexts through Hint, so their order must stay in step with that
// table.
enum { kBoxHint, kButtonHint, kRepeatButtonHint, kToggleHint };

// Half-open test: the left and top edges count as inside, the right and bottom ones do not, so
// adjoining controls never both claim a point. With m_XMin 10 and m_Width 20, x = 10 is inside and
// x = 30 is outside. A zero or negative size contains nothing.
bool Contains(const Rect& r, const Vector2& p)
{
    return p.x >= r.m_XMin && p.x < r.m_XMin + r.m_Width && p.y >= r.m_YMin && p.y < r.m_YMin + r.m_Height;
}

Event* Current()
{
    return Event::get_current();
}

// The low four modifier bits must all be clear for a key to activate a control; higher bits are
// ignored. Modifiers of 1 block the key, while 16 lets it through.
bool IsActivationKey(Event* e)
{
    const int32_t key = int32_t(e->get_keyCode());
    return (key == 32 || key == 13 || key == 271) && (int32_t(e->get_modifiers()) & 15) == 0;
}
}

// Hashes the eight hint texts on the first call and serves them from the table afterwards. No
// range check is made, so kind must lie between 0 and 7.
int32_t GUI::Hint(int32_t kind)
{
    static int32_t s_Hints[8] = {};
    static bool s_Made = false;
    if (!s_Made)
    {
        for (int i = 0; i < 8; ++i)
            s_Hints[i] = sr::Str(kGUIControlHintTexts[i])->GetHashCode();
        s_Made = true;
    }
    return s_Hints[kind];
}

void GUI::GrabMouseControl(int32_t id) { s_GrabMouseControl()(id); }
bool GUI::HasMouseControl(int32_t id) { return s_HasMouseControl()(id); }
void GUI::ReleaseMouseControl() { s_ReleaseMouseControl()(); }
void GUI::SetNextControlName(System::String* name) { s_SetNextControlName()(name); }
void GUI::FocusControl(System::String* name) { s_FocusControl()(name); }

void GUI::Label(Rect position, System::String* text)
{
    Label(position, GUIContent::Temp(text), currentSkin->get_label());
}

void GUI::Label(Rect position, System::String* text, GUIStyle* style)
{
    Label(position, GUIContent::Temp(text), style);
}

// Works on Repaint alone and takes no control id, so adding or removing a label does not change
// the id requests of the controls around it.
void GUI::Label(Rect position, GUIContent* content, GUIStyle* style)
{
    GUIUtility::CheckInsideGUIPass();
    Event* e = Current();
    if (e->get_type() != EventType::Repaint)
        return;
    style->Draw(position, content, false, false, false, false);
    System::String* tooltip = content->m_Tooltip;
    if (tooltip == nullptr || tooltip->get_Length() == 0)
        return;
    Rect visible{};
    s_GetVisibleRect()(&visible);
    const Vector2 mouse = e->get_mousePosition();
    // The mouse must be over both the label and the visible part of the clip; otherwise a label
    // scrolled out of view could still show its tooltip.
    if (Contains(position, mouse) && Contains(visible, mouse))
        GUIStyle::SetMouseTooltip(tooltip, position);
}

void GUI::Box(Rect position, System::String* text)
{
    Box(position, GUIContent::Temp(text), currentSkin->get_box());
}

void GUI::Box(Rect position, GUIContent* content, GUIStyle* style)
{
    GUIUtility::CheckInsideGUIPass();
    // The id is requested on every event, before the Repaint test, so that the sequence of id
    // requests stays the same from one event to the next.
    const int32_t id = GUIUtility::GetControlID(Hint(kBoxHint), FocusType::Passive, Rect{});
    if (Current()->get_type() == EventType::Repaint)
        style->Draw(position, content, id, false);
}

bool GUI::Button(Rect position, System::String* text)
{
    return Button(position, GUIContent::Temp(text), currentSkin->get_button());
}

bool GUI::Button(Rect position, GUIContent* content)
{
    return Button(position, content, currentSkin->get_button());
}

// Passes on = false to DoControl, which returns the flipped state for a click, so true means the
// button was clicked during this very event.
bool GUI::Button(Rect position, GUIContent* content, GUIStyle* style)
{
    const int32_t id = GUIUtility::GetControlID(Hint(kButtonHint), FocusType::Passive, position);
    GUIUtility::CheckInsideGUIPass();
    const bool hover = Contains(position, Current()->get_mousePosition());
    return DoControl(position, id, false, hover, content, style);
}

bool GUI::Toggle(Rect position, bool value, GUIContent* content, GUIStyle* style)
{
    GUIUtility::CheckInsideGUIPass();
    const int32_t id = GUIUtility::GetControlID(Hint(kToggleHint), FocusType::Passive, position);
    const bool hover = Contains(position, Current()->get_mousePosition());
    return DoControl(position, id, value, hover, content, style);
}

// Shared state machine of buttons and toggles. It returns `on` unchanged except when a click or
// key press completes, and then returns !on. A toggle with value true thus stays true through the
// press and the drag and turns false on release inside its rectangle.
bool GUI::DoControl(Rect position, int32_t id, bool on, bool hover, GUIContent* content, GUIStyle* style)
{
    Event* e = Current();
    switch (e->get_type())
    {
        case EventType::MouseDown:
            if (Contains(position, e->get_mousePosition()))
            {
                GrabMouseControl(id);
                e->Use();
            }
            return on;
        case EventType::MouseUp:
            // Only the control that took the mouse on MouseDown reacts. The mouse is released and
            // the event used even when the pointer has left the rectangle, which is how a press is
            // cancelled without leaving the control holding the mouse.
            if (HasMouseControl(id))
            {
                ReleaseMouseControl();
                e->Use();
                if (Contains(position, e->get_mousePosition()))
                {
                    set_changed(true);
                    return !on;
                }
            }
            return on;
        case EventType::MouseDrag:
            if (HasMouseControl(id))
                e->Use();
            return on;
        case EventType::KeyDown:
            // Keyboard activation needs this control to hold the keyboard focus, and it takes
            // effect on the key press rather than the release.
            if (IsActivationKey(e) && GUIUtility::get_keyboardControl() == id)
            {
                e->Use();
                set_changed(true);
                return !on;
            }
            return on;
        case EventType::Repaint:
            style->Draw(position, content, id, on, hover);
            return on;
        default:
            return on;
    }
}

// Reports true on each Repaint while the button is held with the pointer inside, and once more on
// the release inside. The press itself returns false. It tracks the press through hotControl,
// unlike DoControl, which uses the mouse grab calls.
bool GUI::DoRepeatButton(Rect position, GUIContent* content, GUIStyle* style, FocusType focusType)
{
    GUIUtility::CheckInsideGUIPass();
    const int32_t id = GUIUtility::GetControlID(Hint(kRepeatButtonHint), focusType, position);
    Event* e = Current();
    const bool inside = Contains(position, e->get_mousePosition());
    switch (e->GetTypeForControl(id))
    {
        case EventType::MouseDown:
            if (inside)
            {
                GUIUtility::set_hotControl(id);
                e->Use();
            }
            return false;
        case EventType::MouseUp:
            // A release that belongs to another control is left unused, so that control can still
            // handle it.
            if (GUIUtility::get_hotControl() != id)
                return false;
            GUIUtility::set_hotControl(0);
            e->Use();
            return inside;
        case EventType::Repaint:
            style->Draw(position, content, id, false, inside);
            return id == GUIUtility::get_hotControl() && inside;
        default:
            return false;
    }
}

void GUI::DrawTexture(Rect position, Texture* image) { DrawTexture(position, image, 0); }

void GUI::DrawTexture(Rect position, Texture* image, int32_t scaleMode)
{
    DrawTexture(position, image, scaleMode, true);
}

void GUI::DrawTexture(Rect position, Texture* image, int32_t scaleMode, bool alphaBlend)
{
    DrawTexture(position, image, scaleMode, alphaBlend, 0.0f);
}

// The shorter overloads lead here, where the current GUI colour and zero border values are filled
// in. Callers of the longer overloads choose the colour themselves.
void GUI::DrawTexture(Rect position, Texture* image, int32_t scaleMode, bool alphaBlend, float imageAspect)
{
    DrawTexture(position, image, scaleMode, alphaBlend, imageAspect, get_color(), 0.0f, 0.0f);
}

void GUI::DrawTexture(Rect position, Texture* image, int32_t scaleMode, bool alphaBlend, float imageAspect,
    Color color, float borderWidth, float borderRadius)
{
    const Vector4 widths{borderWidth, borderWidth, borderWidth, borderWidth};
    const Vector4 radii{borderRadius, borderRadius, borderRadius, borderRadius};
    DrawTexture(position, image, scaleMode, alphaBlend, imageAspect, color, widths, radii);
}

void GUI::DrawTexture(Rect position, Texture* image, int32_t scaleMode, bool alphaBlend, float imageAspect,
    Color color, Vector4 borderWidths, Vector4 borderRadiuses)
{
    GUIUtility::CheckInsideGUIPass();
    if (Current()->get_type() != EventType::Repaint)
        return;
    // Tested after the event type, so a missing texture is reported on Repaint and not on the
    // other events of a frame.
    if (image == nullptr)
    {
        Debug::LogWarning(sr::Str("Texture to draw is null: nothing is drawn."));
        return;
    }
    // An aspect of 0 asks for the texture's own: 256 by 128 gives 2. The casts keep the division
    // from truncating to a whole number.
    if (imageAspect == 0.0f)
        imageAspect = float(image->get_width()) / float(image->get_height());
    // Borders and rounded corners need the rounded-rectangle shader whatever the blending.
    const bool plain = borderWidths == Vector4::zeroVector && borderRadiuses == Vector4::zeroVector;
    Material* material = plain ? (alphaBlend ? get_blendMaterial() : get_blitMaterial()) : get_roundedRectMaterial();
    Internal_DrawTextureArguments args{};
    // An unknown scale mode makes this return false, and then nothing is drawn.
    if (!ComputeScaledTextureRects(position, scaleMode, imageAspect, args.screenRect, args.sourceRect))
        return;
    args.color = color;
    args.borderWidths = borderWidths;
    args.cornerRadiuses = borderRadiuses;
    args.pass = 0;
    args.texture = image;
    args.mat = material;
    Graphics::Internal_DrawTexture(&args);
}

// Turns a target rectangle and an image aspect `a` into the screen area to fill and the part of
// the texture to sample, in 0 to 1 coordinates. `d` is the target's aspect, so a < d means the
// image is relatively narrower than the target.
bool GUI::ComputeScaledTextureRects(Rect position, int32_t scaleMode, float a, Rect& screen, Rect& source)
{
    const float d = position.m_Width / position.m_Height;
    switch (scaleMode)
    {
        case 0:
            screen = position;
            source = Rect{0, 0, 1, 1};
            return true;
        // Fills the whole target and crops the texture evenly on two sides. A 200 by 100 target
        // has d = 2; with a = 1 the source is {0, 0.25, 1, 0.5}, the middle half of the height.
        case 1:
            screen = position;
            if (a < d)
                source = Rect{0, (1 - a / d) * 0.5f, 1, a / d};
            else
                source = Rect{0.5f - (d / a) * 0.5f, 0, d / a, 1};
            return true;
        // Shows the whole texture and shrinks the screen area, centred, to keep the aspect. For a
        // 200 by 100 target at 0,0 with a = 1 the screen is {50, 0, 100, 100}, leaving 50 free on
        // either side.
        case 2:
            source = Rect{0, 0, 1, 1};
            if (a < d)
                screen = Rect{position.m_XMin + (1 - a / d) * position.m_Width * 0.5f, position.m_YMin,
                    (a / d) * position.m_Width, position.m_Height};
            else
                screen = Rect{position.m_XMin, position.m_YMin + (1 - d / a) * position.m_Height * 0.5f,
                    position.m_Width, (d / a) * position.m_Height};
            return true;
        default:
            return false;
    }
}
}
