/*
 * Declares the boxes that a layout pass measures and places. A layout event adds entries to nested
 * groups, and each entry starts out with only its size limits. The passes must run in the order
 * CalcWidth, SetHorizontal, CalcHeight, SetVertical, because a wrapped text's height is known only
 * once its width is set. Later events then read the finished rect of each entry in the order they
 * were added. Groups are entries themselves, so the same four virtual calls serve a single control
 * and a whole tree.
 */
#pragma once
// The automatic layout's boxes: SedgeEngine.GUILayoutOption, the entry every
// layout request leaves, the word-wrapped entry whose height follows its width,
// the nesting group with its two-pass width/height layout, and the scroll group.
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/CoreModule/Geometry.h"
#include "ScriptAPI/IMGUIModule/GUIContent.h"
#include "ScriptAPI/IMGUIModule/GUIStyle.h"

namespace SedgeEngine
{
struct GUILayoutOption : System::Object
{
    enum Kind : int32_t
    {
        fixedWidth = 0,
        fixedHeight = 1,
        minWidth = 2,
        maxWidth = 3,
        minHeight = 4,
        maxHeight = 5,
        stretchWidth = 6,
        stretchHeight = 7,
        // Kinds 8 to 12 are accepted and ignored.
        spacing = 13,
    };
    int32_t kind = 0;
    // Boxed, since the type depends on the kind. RequestRect unboxes a float for maxWidth and
    // maxHeight, so those two must carry one.
    System::Object* value = nullptr;

    GUILayoutOption(int32_t kind, System::Object* value) : kind(kind), value(value) {}
};

using LayoutOptions = sr::Array<GUILayoutOption*>;

struct GUILayoutEntry : System::Object
{
    // Limits in the layout's own units; the rect below gets its final place only from
    // SetHorizontal and SetVertical.
    float minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0;
    Rect rect{0, 0, 0, 0};
    int32_t stretchWidth = 0, stretchHeight = 0;
    bool consideredForMargin = true;
    GUIStyle* m_Style = nullptr;

    // Indentation depth of the text description only.
    static inline int32_t indent = 0;

    GUILayoutEntry(float minW, float maxW, float minH, float maxH, GUIStyle* style);
    GUILayoutEntry(float minW, float maxW, float minH, float maxH, GUIStyle* style, LayoutOptions* options);

    virtual int32_t get_marginLeft();
    virtual int32_t get_marginRight();
    virtual int32_t get_marginTop();
    virtual int32_t get_marginBottom();
    // Empty because a plain entry gets its limits at construction; entries that depend on text or
    // children override both.
    virtual void CalcWidth() {}
    virtual void CalcHeight() {}
    virtual void SetHorizontal(float x, float width);
    virtual void SetVertical(float y, float height);
    virtual void ApplyStyleSettings(GUIStyle* style);
    virtual void ApplyOptions(LayoutOptions* options);

    GUIStyle* get_style() { return m_Style; }
    void set_style(GUIStyle* value);
    int32_t get_marginHorizontal() { return get_marginLeft() + get_marginRight(); }
    int32_t get_marginVertical() { return get_marginBottom() + get_marginTop(); }
    System::String* ToString() override;

protected:
    std::string DescribeLine();
};

struct GUIWordWrapEntry : GUILayoutEntry
{
    GUIContent* content = nullptr;
    float forcedMinHeight = 0, forcedMaxHeight = 0;

    // Takes no sizes: RequestRect uses this entry when the style's height depends on its width, so
    // measuring has to wait for the layout passes.
    GUIWordWrapEntry(GUIStyle* style, GUIContent* source, LayoutOptions* options);
    void CalcWidth() override;
    void CalcHeight() override;
};

struct GUILayoutGroup : GUILayoutEntry
{
    System::Collections::Generic::List<GUILayoutEntry*>* entries = nullptr;
    bool isVertical = true;
    bool resetCoords = false;
    float spacing = 0;
    bool isWindow = false;
    // -1 means no window. LayoutTopLevel tests this value to decide whether the top level is sized
    // from the screen.
    int32_t windowID = -1;
    // Index of the entry to hand out next. It has to return to 0 before each event that walks the
    // group again.
    int32_t cursor = 0;
    int32_t stretchableCountX = 100, stretchableCountY = 100;
    bool widthFlagFromHeightOptions = false, heightFlagFromWidthOptions = false;
    float childMinWidth = 100, childMaxWidth = 100, childMinHeight = 100, childMaxHeight = 100;
    int32_t groupMarginLeft = 0, groupMarginRight = 0, groupMarginTop = 0, groupMarginBottom = 0;

    GUILayoutGroup();

    // A group reports margins from its own fields, so a parent can treat it like any other entry.
    int32_t get_marginLeft() override { return groupMarginLeft; }
    int32_t get_marginRight() override { return groupMarginRight; }
    int32_t get_marginTop() override { return groupMarginTop; }
    int32_t get_marginBottom() override { return groupMarginBottom; }
    void ApplyStyleSettings(GUIStyle* style) override;
    void ApplyOptions(LayoutOptions* options) override;
    void CalcWidth() override;
    void CalcHeight() override;
    void SetHorizontal(float x, float width) override;
    void SetVertical(float y, float height) override;

    // Leaves the cursor alone, so recording entries does not disturb reading them.
    void Add(GUILayoutEntry* entry) { entries->Add(entry); }
    void ResetCursor() { cursor = 0; }
    GUILayoutEntry* GetNext();
    System::String* ToString() override;
};

struct GUIScrollGroup : GUILayoutGroup
{
    float calcMinWidth = 0, calcMaxWidth = 0, calcMinHeight = 0, calcMaxHeight = 0;
    float clientWidth = 0, clientHeight = 0;
    bool allowHorizontalScroll = true, allowVerticalScroll = true;
    bool needsHorizontalScrollbar = false, needsVerticalScrollbar = false;
    GUIStyle* horizontalScrollbar = nullptr;
    GUIStyle* verticalScrollbar = nullptr;

    void CalcWidth() override;
    void CalcHeight() override;
    void SetHorizontal(float x, float width) override;
    void SetVertical(float y, float height) override;
};

// Nearest whole number, halves to even, in double precision as placement needs.
float LayoutRound(float value);

void RegisterLayoutEntries(sr::Image* image);
}
