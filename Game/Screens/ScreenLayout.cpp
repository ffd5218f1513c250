/*
 * Writes the visible UI out as tab-separated text, one line for each element. Describe gathers the
 * graphics that DescribeGraphic accepts, sorts them by drawing order and numbers them. Controls
 * are added after that, because they borrow rank and colour from the graphic that shows their
 * state. Write stores the result in a file and turns a script exception into a returned message.
 */
#include "Game/Screens/ScreenLayout.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <tuple>
#include <vector>

#include "Packages/UI/Controls/InputField.h"
#include "Packages/UI/Controls/Selectable.h"
#include "Packages/UI/Core/Graphic.h"
#include "Packages/UI/Core/Image.h"
#include "Packages/UI/Core/RawImage.h"
#include "Packages/UI/Core/Text.h"
#include "ScriptAPI/CoreModule/Camera.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Screen.h"
#include "ScriptAPI/CoreModule/Transform.h"

// The lines, tab-separated:
//   window <width> <height>
//   <kind> <rank> <x0> <y0> <x1> <y1> <r> <g> <b> <a> <flags> <ids> <path> <text>
// kind is text, image or control; rank orders the drawing (later ranks draw
// over earlier ones); x0 y0 is the top-left corner in window pixels; r g b a
// the drawn colour (tint, state colour and the canvas groups' alpha); flags
// holds p when an image has a picture to show and i when it is an input
// field's own graphic; ids are the instance IDs from the root object down to
// the element's own, so a check can tell what lies inside what.
namespace Screens
{
namespace
{
namespace S = SedgeEngine;
namespace SUI = SedgeEngine::UI;

bool Live(S::Object* o)
{
    return S::Object::op_Implicit(o);
}

struct Element
{
    std::string kind;
    // Compared left to right: the root canvas's sorting order, then the canvas's own when it
    // overrides sorting, then the graphic's draw depth.
    std::tuple<int32_t, int32_t, int32_t> order;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    S::Color colour{};
    std::string flags, ids, path, text;
    SUI::Graphic* graphic = nullptr;
    int32_t rank = 0;
};

// Tabs and line breaks become spaces, since one inside a name or text would split the element's
// line or shift its columns.
std::string Flat(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return out;
}

void Lineage(S::Transform* t, std::string& ids, std::string& path)
{
    std::vector<S::Transform*> chain;
    for (; Live(t); t = t->get_parent())
        chain.push_back(t);
    // The chain was gathered from the element upwards, so it is read backwards to put the root
    // first, as in 12/40/7 for an element with ID 7.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    {
        ids += (ids.empty() ? "" : "/") + std::to_string((*it)->get_gameObject()->GetInstanceID());
        path += (path.empty() ? "" : "/") + Flat(sr::ToUtf8((*it)->get_gameObject()->get_name()));
    }
}

// The canvas groups' alpha above the object, up to one that ignores its parents.
float GroupAlpha(S::Transform* t)
{
    float alpha = 1.0f;
    for (; Live(t); t = t->get_parent())
    {
        auto* group = S::Typed::GetComponent<S::CanvasGroup>(t->get_gameObject());
        // A disabled group is skipped together with its ignore flag. An enabled one counts before
        // that flag ends the walk: 0.5 on the object and 0.8 above it give 0.4, but 0.5 if the
        // lower group ignores its parents.
        if (!Live(group) || !group->get_enabled())
            continue;
        alpha *= group->get_alpha();
        if (group->get_ignoreParentGroups())
            break;
    }
    return alpha;
}

// The rectangle's corners in window pixels, top row 0.
bool WindowRect(S::RectTransform* rect, S::Canvas* canvas, float height, Element& e)
{
    auto* corners = sr::Array<S::Vector3>::New(4);
    rect->GetWorldCorners(corners);
    S::Camera* camera = nullptr;
    // With render mode 0 on the root canvas the corners are used as they come. In other modes a
    // camera has to project them, and without one the element is left out.
    if (canvas->get_rootCanvas()->get_renderMode() != 0)
    {
        camera = canvas->get_rootCanvas()->get_worldCamera();
        if (!Live(camera))
            camera = S::Camera::get_main();
        if (!Live(camera))
            return false;
    }
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (int i = 0; i < 4; ++i)
    {
        S::Vector3 p = (*corners)[i];
        if (camera != nullptr)
            p = camera->WorldToScreenPoint(p);
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        // Screen y grows upwards while rows count down from the top, so y is flipped: at height
        // 1080 a corner at y 1000 lands on row 80.
        y0 = std::min(y0, height - p.y);
        y1 = std::max(y1, height - p.y);
    }
    e.x0 = x0, e.y0 = y0, e.x1 = x1, e.y1 = y1;
    return true;
}

bool DescribeGraphic(SUI::Graphic* g, float height, Element& e)
{
    if (!Live(g) || !g->get_isActiveAndEnabled())
        return false;
    S::CanvasRenderer* renderer = g->get_canvasRenderer();
    S::Canvas* canvas = g->get_owningCanvas();
    if (!Live(renderer) || !Live(canvas) || !canvas->get_isActiveAndEnabled() || renderer->get_cull())
        return false;
    if (!WindowRect(g->get_rectTransform(), canvas, height, e))
        return false;
    const S::Color tint = g->get_tint();
    const S::Color state = renderer->GetColor();
    const float groups = GroupAlpha(g->get_transform());
    // Canvas groups act on alpha alone: a tint alpha of 0.8, a state alpha of 0.5 and groups of
    // 0.5 give 0.2, while red, green and blue are just tint times state.
    e.colour = S::Color{tint.r * state.r, tint.g * state.g, tint.b * state.b, tint.a * state.a * groups};
    S::Canvas* root = canvas->get_rootCanvas();
    e.order = {root->get_sortingOrder(), canvas->get_overrideSorting() ? canvas->get_sortingOrder() : root->get_sortingOrder(),
        g->get_drawDepth()};
    Lineage(g->get_transform(), e.ids, e.path);
    e.graphic = g;
    // A text returns from this branch, so the flags below go to the other graphics, which are
    // reported as images whatever their class.
    if (auto* text = sr::As<SUI::Text>(g))
    {
        e.kind = "text";
        System::String* content = text->get_content();
        e.text = content != nullptr ? Flat(sr::ToUtf8(content)) : std::string();
        return true;
    }
    e.kind = "image";
    if (auto* image = sr::As<SUI::Image>(g))
    {
        if (Live(image->get_drawnSprite()))
            e.flags += "p";
    }
    else if (auto* raw = sr::As<SUI::RawImage>(g))
    {
        if (Live(raw->get_drawTexture()) && Live(raw->get_sourceTexture()))
            e.flags += "p";
    }
    // The field has to sit on the same object and use this graphic for its state; graphics on the
    // field's child objects get no flag.
    if (auto* field = S::Typed::GetComponent<SUI::InputField>(g->get_gameObject());
        Live(field) && S::Object::op_Equality(field->get_stateGraphic(), g))
        e.flags += "i";
    return true;
}
}

std::string ScreenLayout::Describe()
{
    const float width = static_cast<float>(S::Screen::get_width());
    const float height = static_cast<float>(S::Screen::get_height());
    std::vector<Element> elements;
    if (auto* graphics = S::Typed::FindObjectsOfType<SUI::Graphic>())
        for (SUI::Graphic* g : *graphics)
        {
            Element e;
            if (DescribeGraphic(g, height, e))
                elements.push_back(std::move(e));
        }
    // Elements with equal order keep the sequence in which they were found, and the ranks are the
    // positions after this sort.
    std::stable_sort(elements.begin(), elements.end(), [](const Element& a, const Element& b) { return a.order < b.order; });
    for (size_t i = 0; i < elements.size(); ++i)
        elements[i].rank = static_cast<int32_t>(i);
    // A control is seen through its state graphic, and drawn where that is.
    std::vector<Element> controls;
    if (auto* selectables = S::Typed::FindObjectsOfType<SUI::Selectable>())
        for (SUI::Selectable* s : *selectables)
        {
            if (!Live(s) || !s->get_isActiveAndEnabled() || !Live(s->get_stateGraphic()))
                continue;
            // A control whose state graphic is not among the elements, for instance because it is
            // culled, gets no line.
            for (const Element& shown : elements)
                if (S::Object::op_Equality(shown.graphic, s->get_stateGraphic()))
                {
                    Element c;
                    c.kind = "control";
                    c.rank = shown.rank;
                    c.colour = shown.colour;
                    S::Canvas* canvas = shown.graphic->get_owningCanvas();
                    if (!WindowRect(sr::As<S::RectTransform>(s->get_transform()), canvas, height, c))
                        break;
                    Lineage(s->get_transform(), c.ids, c.path);
                    controls.push_back(std::move(c));
                    break;
                }
        }
    std::string out = "window\t" + std::to_string(static_cast<int>(width)) + "\t" + std::to_string(static_cast<int>(height)) + "\n";
    char numbers[160];
    for (const std::vector<Element>* list : {&elements, &controls})
        for (const Element& e : *list)
        {
            std::snprintf(numbers, sizeof(numbers), "%d\t%.1f\t%.1f\t%.1f\t%.1f\t%.3f\t%.3f\t%.3f\t%.3f", e.rank, e.x0, e.y0, e.x1, e.y1,
                e.colour.r, e.colour.g, e.colour.b, e.colour.a);
            // A dash stands in for empty flags, so that column is never blank. Controls carry
            // neither flags nor text, and their last column is empty.
            out += e.kind + "\t" + numbers + "\t" + (e.flags.empty() ? "-" : e.flags) + "\t" + e.ids + "\t" + e.path + "\t" + e.text + "\n";
        }
    return out;
}

std::string ScreenLayout::Write(const std::string& path)
{
    std::string text;
    try
    {
        // The text is complete before the file is opened, so an exception leaves an existing file
        // as it was.
        text = Describe();
    }
    catch (const sr::ScriptException& exception)
    {
        return sr::ExceptionMessage(exception.Object());
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Closing flushes the buffered text, so the stream state tested next covers a failed write as
    // well as a failed open.
    file.close();
    return file ? std::string() : "cannot write " + path;
}
}
