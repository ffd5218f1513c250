// The input field's caret and selection highlight (one mesh drawn by the caret
// object), its blinking, the viewport that follows the caret, and pointer input.
#include <algorithm>
#include <cmath>

#include "Packages/UI/Core/CanvasScriptAPI.h"
#include "Packages/UI/EventSystem/EventSystem.h"
#include "Packages/UI/Layout/LayoutCore.h"
#include "Packages/UI/RichText/EventHub.h"
#include "Packages/UI/RichText/InputField.h"
#include "Packages/UI/RichText/SelectionRelay.h"
#include "Packages/UI/RichText/TextHelpers.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/InputLegacyModule/Input.h"
#include "ScriptAPI/CoreModule/Mesh.h"
#include "ScriptAPI/CoreModule/Texture.h"
#include "ScriptAPI/CoreModule/Time.h"

namespace RichText
{
namespace
{
// Pointer handlers, blinking and label changes update shared state and mostly just queue a
// rebuild; the mesh is rebuilt later, when PerformRebuild reaches its late render stage. Each end
// of the selection is held twice, as an offset into the source string and as an index into the
// label's laid-out characters, and fillCaretMesh brings the two into step before it draws. Drawing
// may also shift the label inside the viewport, and the caret object copies the label's placement
// after each such shift. The two coroutines watch flags on the field and clear their own handle
// when they finish, which lets the next one start.
bool Live(SedgeEngine::Object* o) { return SedgeEngine::Object::op_Implicit(o); }

SedgeEngine::Color32 ToColor32(SedgeEngine::Color c)
{
    // Clamping comes first because converting a float outside the byte's range is undefined.
    // Adding 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, where plain truncation would give
    // 127.
    auto b = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return SedgeEngine::Color32{b(c.r), b(c.g), b(c.b), b(c.a)};
}

SedgeEngine::UIVertex Vertex(SedgeEngine::Vector3 p, SedgeEngine::Color32 c)
{
    // Value initialisation leaves the texture coordinates at zero. The caret renderer is given a
    // plain white texture in OnEnable, so the vertex colour alone decides what is seen.
    SedgeEngine::UIVertex v{};
    v.position = p;
    v.normal = SedgeEngine::Vector3{0, 0, -1};
    v.tangent = SedgeEngine::Vector4{1, 0, 0, -1};
    v.color = c;
    return v;
}

// Runs one step per frame until editing ends with no selection to keep, or the blink rate drops to
// zero. It polls the field's flags, so whoever ends the editing has no need to stop it.
SR_ITERATOR_METHOD sr::Iterator blinkCaret(Weft_InputField* field)
{
    field->caretShown = true;
    co_yield nullptr;
    while ((field->editingActive || field->keepSelectionShown) && field->caretBlinkRate > 0)
    {
        const bool visible = field->caretVisibleAt(SedgeEngine::Time::get_unscaledTime());
        if (visible != field->caretShown)
        {
            // Only a change of phase gets here, so a blinking caret costs two rebuilds per period
            // and not one per frame. With a selection the highlight is drawn in the caret's place,
            // and the phase change needs no redraw.
            field->caretShown = visible;
            if (!field->hasSelection())
                field->markCaretDirty();
        }
        co_yield nullptr;
    }
    // enableCaret starts a routine only while this handle is null; left set, it would keep the
    // caret from blinking again.
    field->blinkRoutine = nullptr;
}

// Repeats a scroll step while the pointer is held outside the viewport. OnDrag keeps dragOutside
// current, so bringing the pointer back inside ends the loop.
SR_ITERATOR_METHOD sr::Iterator autoScrollWhileDragging(Weft_InputField* field, SedgeEngine::EventSystems::PointerEventRecord* record)
{
    while (field->dragActive && field->dragOutside)
    {
        field->autoScrollStep(record);
        // Real time: unscaled frame times, so a paused game still scrolls.
        const float wait = field->get_multiLine() ? 0.1f : 0.05f;
        float waited = 0.0f;
        // The body yields before it tests, so a step is followed by at least one frame even when a
        // single long frame covers the whole wait.
        do
        {
            co_yield nullptr;
            // The small tolerance in the test absorbs rounding: six frames of 1/60 s may add up to
            // slightly less than 0.1, which would otherwise cost a seventh frame.
            waited += SedgeEngine::Time::get_unscaledDeltaTime();
        } while (waited < wait - 1e-4f);
    }
    field->dragRoutine = nullptr;
}
}  // namespace

// --- enable --------------------------------------------------------------------------------

void Weft_InputField::OnEnable()
{
    Selectable::OnEnable();
    // drawCaret asks the text for its length, so a null value is replaced before anything can be
    // drawn.
    if (textValue == nullptr)
        textValue = sr::EmptyString();
    // The caret object outlives disabling, so it is built on the first enable that finds a label
    // and reused afterwards. Without a label there is no parent to put it under.
    if (!Live(caretCanvasRenderer) && Live(textComponent))
    {
        // Creating the object with a RectTransform matters: caretRect is taken from its transform
        // below, and syncPositions does nothing without it.
        auto* types = sr::Array<System::Type*>::New(2);
        (*types)[0] = sr::TypeObjectOf(sr::ClassOf<SedgeEngine::RectTransform>());
        (*types)[1] = sr::TypeObjectOf(sr::ClassOf<SedgeEngine::CanvasRenderer>());
        auto* caret = sr::New<SedgeEngine::GameObject>(sr::Str((sr::ToUtf8(get_transform()->get_name()) + " Input Caret").c_str()), types);
        caret->set_hideFlags(static_cast<SedgeEngine::HideFlags>(52));
        auto* graphic = static_cast<Weft_CaretGraphic*>(caret->AddComponent(sr::TypeObjectOf(sr::ClassOf<Weft_CaretGraphic>())));
        // The caret covers the same area as the label, so it must let pointer hits pass to the
        // field.
        graphic->set_receivesRaycasts(false);
        // The graphic's own tint is fully transparent; the colours that are seen come from the
        // vertices built in drawCaret and drawHighlight.
        graphic->set_tint(SedgeEngine::Color{0, 0, 0, 0});
        // Sharing the label's parent lets syncPositions copy local values unchanged. As first
        // sibling the caret object is drawn before the label, which puts the highlight behind the
        // glyphs.
        caret->get_transform()->SetParent(textComponent->get_transform()->GetParent(), false);
        caret->get_transform()->SetAsFirstSibling();
        caret->set_layer(get_gameObject()->get_layer());
        caretRect = sr::As<SedgeEngine::RectTransform>(caret->get_transform());
        caretCanvasRenderer = graphic->get_canvasRenderer();
        auto* element = static_cast<SedgeEngine::UI::LayoutElement*>(caret->AddComponent(sr::TypeObjectOf(sr::ClassOf<SedgeEngine::UI::LayoutElement>())));
        // A layout group on the shared parent would otherwise give the caret a slot of its own and
        // move the label aside.
        element->set_excludedFromLayout(true);
        syncPositions();
    }
    if (Live(caretCanvasRenderer))
        caretCanvasRenderer->SetMaterial(SedgeEngine::UI::Graphic::SharedDefaultMaterial(), SedgeEngine::Texture2D::get_whiteTexture());
    // Paired with the removal in OnDisable, so a disabled field does not react to label changes.
    Weft_EventHub::textChangedEvent.add(Weft_Callback<SedgeEngine::Object*>::of<&Weft_InputField::onLabelChanged>(this));
    refreshLabel();
}

void Weft_InputField::OnDisable()
{
    // Dropping the handles lets the next enable start fresh routines, and clearing dragActive
    // makes the condition of the auto-scroll loop false.
    blinkRoutine = nullptr;
    dragRoutine = nullptr;
    dragActive = false;
    deactivate();
    // Comes after deactivate, so a rebuild requested while the edit was ending is taken out of the
    // queue as well.
    SedgeEngine::UI::CanvasRebuildRegistry::DequeueTarget(this);
    // The caret object stays in the scene, so its renderer has to be emptied or the last caret
    // would remain on screen.
    if (Live(caretCanvasRenderer))
        caretCanvasRenderer->Clear();
    if (Live(caretMeshCache))
        SedgeEngine::Object::DestroyImmediate(caretMeshCache);
    // get_caretMesh builds a new mesh at the next draw once this is null.
    caretMeshCache = nullptr;
    Weft_EventHub::textChangedEvent.remove(Weft_Callback<SedgeEngine::Object*>::of<&Weft_InputField::onLabelChanged>(this));
    Selectable::OnDisable();
}

void Weft_InputField::OnDestroy()
{
    if (eventScratch != nullptr)
        eventScratch->Finalize();
    eventScratch = nullptr;
    Selectable::OnDestroy();
}

void Weft_InputField::onLabelChanged(SedgeEngine::Object* changed)
{
    // The event is shared by all labels, so others are filtered out here. While an input method is
    // composing, the label shows text that the stored string offsets do not describe, and the
    // indexes are left alone.
    if (changed != textComponent || compositionLength() != 0)
        return;
    // The string offsets are the lasting values here: a new layout can place the same offset at
    // another character index, so both indexes are derived again.
    glyphAnchorStored = clampCaret(caretIndexOfString(textAnchor()));
    glyphFocusStored = clampCaret(caretIndexOfString(textFocus()));
}

SedgeEngine::Mesh* Weft_InputField::get_caretMesh()
{
    if (!Live(caretMeshCache))
    {
        caretMeshCache = sr::New<SedgeEngine::Mesh>(SedgeEngine::ScriptConstruct{});
        caretMeshCache->set_hideFlags(static_cast<SedgeEngine::HideFlags>(52));
    }
    return caretMeshCache;
}

// Only queues the rebuild, so several changes before the next canvas update can share one redraw.
void Weft_InputField::markCaretDirty()
{
    if (IsOperational())
        SedgeEngine::UI::CanvasRebuildRegistry::QueueGraphicRebuild(this);
}

void Weft_InputField::PerformRebuild(SedgeEngine::UI::RebuildStage stage)
{
    if (stage == SedgeEngine::UI::RebuildStage::RenderLate)
        UpdateGeometry();
}

// --- caret and highlight -------------------------------------------------------------------

void Weft_InputField::showCaret()
{
    if (!editingActive)
        return;
    caretShown = true;
    // Restarting the phase puts the caret at the beginning of its visible half, so it stays solid
    // just after it is shown.
    blinkEpoch = SedgeEngine::Time::get_unscaledTime();
    enableCaret();
}

void Weft_InputField::enableCaret()
{
    if (!editingActive)
        return;
    if (caretBlinkRate > 0)
    {
        if (blinkRoutine == nullptr)
        {
            sr::Iterator blink = blinkCaret(this);
            blinkRoutine = blink.Get();
            StartCoroutine(static_cast<System::Collections::IEnumerator*>(blink));
        }
    }
    else
        caretShown = true;
}

// The rate is in blinks per second, and the first half of each period is the visible one. With a
// rate of 2 the period is 0.5 s: 0.6 s after the epoch the remainder is 0.1, below 0.25, so the
// caret shows; at 0.3 s it is hidden.
bool Weft_InputField::caretVisibleAt(float now)
{
    // Also keeps the division below from dividing by zero.
    if (caretBlinkRate <= 0)
        return true;
    const float period = 1.0f / caretBlinkRate;
    return std::fmod(now - blinkEpoch, period) < period / 2;
}

void Weft_InputField::UpdateGeometry()
{
    if (!editsInPlace() || !Live(caretCanvasRenderer))
        return;
    auto* helper = sr::New<SedgeEngine::UI::VertexHelper>();
    // May add nothing at all. The empty mesh is still handed to the renderer, and that is how an
    // old caret or highlight disappears.
    fillCaretMesh(helper);
    helper->CopyToMesh(get_caretMesh());
    helper->Dispose();
    caretCanvasRenderer->SetMesh(get_caretMesh());
}

void Weft_InputField::fillCaretMesh(SedgeEngine::UI::VertexHelper* helper)
{
    if (!editingActive && !keepSelectionShown)
        return;
    // Whichever form was changed last is the source for the other. With both flags set, the string
    // offsets are taken from the indexes first and the indexes are then derived back, which moves
    // them to positions the string can express.
    if (glyphAnchorChanged)
    {
        textAnchorStored = clampString(stringIndexOfCaret(glyphAnchorStored));
        textFocusStored = clampString(stringIndexOfCaret(glyphFocusStored));
        glyphAnchorChanged = false;
    }
    if (textAnchorChanged)
    {
        glyphAnchorStored = clampCaret(caretIndexOfString(textAnchor()));
        glyphFocusStored = clampCaret(caretIndexOfString(textFocus()));
        textAnchorChanged = false;
    }
    // An empty label has no record to measure, and the clamps in both drawing methods need at
    // least one character to have a valid range.
    if (characterCount() == 0)
        return;
    // A read-only field takes the highlight path even without a selection. Equal ends then draw
    // nothing: with both at 5, the loop would run from 5 to 4.
    if (hasSelection() || readOnly)
    {
        drawHighlight(helper);
        raiseSelectionShown();
    }
    else
    {
        drawCaret(helper);
        raiseSelectionCleared();
    }
}

void Weft_InputField::drawCaret(SedgeEngine::UI::VertexHelper* helper)
{
    if (!caretShown)
        return;
    const int32_t c = std::clamp(glyphAnchor(), 0, characterCount() - 1);
    const int32_t line = record(c).lineIndex;
    // At the start of a line the caret stands at the character's own origin, since the character
    // before it belongs to the line above. Elsewhere it stands where the previous character ended:
    // caret 5 uses the nextPenX of character 4 and takes that character's height.
    const bool first = (*textComponent->textInfoValue->lineInfo)[line].firstCharacterIndex == c;
    const Weft_CharacterInfo& reference = first || c == 0 ? record(c) : record(c - 1);
    const float x = first || c == 0 ? reference.origin : reference.nextPenX;
    const SedgeEngine::Vector2 p{x, reference.descender};
    const float h = reference.ascender - reference.descender;
    if (screenKeyboard != nullptr)
        screenKeyboard->set_selection(SedgeEngine::RangeInt{std::clamp(textAnchor(), 0, textValue->get_Length()), 0});
    // The viewport follows only a caret that has moved or a refit that was asked for. Without this
    // test, each blink would pull back a label that the scrollbar had moved.
    if ((editingActive && (p.x != previousCaretPoint.x || p.y != previousCaretPoint.y)) || viewportRefitPending)
        fitLabelToViewport(p, h, reference.isVisible);
    previousCaretPoint = p;
    const float top = p.y + h, bottom = top - h;
    SedgeEngine::Canvas* canvas = textComponent->get_owningCanvas();
    const float scale = Live(canvas) && canvas->get_scaleFactor() > 0 ? canvas->get_scaleFactor() : 1.0f;
    // Dividing by the canvas scale keeps the width constant in pixels: a caretWidth of 1 on a
    // canvas scaled by 2 gives (1 + 1) / 2 = 1 unit, which is 2 pixels.
    const float width = static_cast<float>(caretWidth + 1) / scale;
    const SedgeEngine::Color32 colour = ToColor32(get_caretColor());
    if (caretQuad == nullptr)
        caretQuad = sr::Array<SedgeEngine::UIVertex>::New(4);
    (*caretQuad)[0] = Vertex({p.x, bottom, 0}, colour);
    (*caretQuad)[1] = Vertex({p.x, top, 0}, colour);
    (*caretQuad)[2] = Vertex({p.x + width, top, 0}, colour);
    (*caretQuad)[3] = Vertex({p.x + width, bottom, 0}, colour);
    helper->PushQuad(caretQuad);
    // An input method's candidate window opens at the caret.
    SedgeEngine::Input::set_compositionCursorPos({p.x, static_cast<float>(SedgeEngine::Screen::get_height()) - p.y});
}

void Weft_InputField::drawHighlight(SedgeEngine::UI::VertexHelper* helper)
{
    // The string offsets lead here, so the highlight matches the current layout even if neither
    // change flag was set.
    glyphAnchorStored = clampCaret(caretIndexOfString(textAnchor()));
    glyphFocusStored = clampCaret(caretIndexOfString(textFocus()));
    Weft_TextInfo* info = textComponent->textInfoValue;
    const int32_t count = info->characterCount;
    int32_t a = glyphAnchor(), f = glyphFocus();
    if (screenKeyboard != nullptr)
    {
        const int32_t start = record(std::clamp(std::min(a, f), 0, count - 1)).sourceIndex;
        // The later end minus the start, in string offsets. A negative length can arise when the
        // two forms disagree for a moment, and it is not sent to the keyboard.
        const int32_t length = (a < f ? textFocus() : textAnchor()) - start;
        if (length >= 0)
            screenKeyboard->set_selection(SedgeEngine::RangeInt{start, length});
    }
    {
        const int32_t k = std::clamp(f, 0, count - 1);
        // The viewport follows the focus, the end that moves. A focus behind the last character
        // has no record of its own and uses the right edge of the last one.
        const Weft_CharacterInfo& r = f < count ? record(k) : record(std::max(f - 1, 0));
        fitLabelToViewport({f < count ? r.origin : r.nextPenX, r.descender}, r.ascender - r.descender, true);
    }
    int32_t s = std::max(0, a), e = std::max(0, f);
    if (s > e)
        std::swap(s, e);
    // From here e is the last selected character, not the position after it. Anchor 7 and focus 3
    // become s = 3 and e = 6, so dragging backwards selects the same characters as dragging
    // forwards.
    --e;
    if (s >= count)
        return;
    int32_t line = record(s).lineIndex;
    int32_t last = (*info->lineInfo)[line].lastCharacterIndex;
    const SedgeEngine::Color32 colour = ToColor32(selectionColor);
    int32_t start = s;
    for (int32_t i = s; i <= e && i < count; ++i)
    {
        if (i != last && i != e)
            continue;
        const float left = record(start).origin;
        float right = record(i).nextPenX;
        // After a carriage return the layout puts the pen back at the line's start, so the line
        // feed that follows reports a position there. The carriage return's own edge is the true
        // right end.
        if (i > 0 && record(i).character == 10 && record(i - 1).character == 13)
            right = record(i - 1).nextPenX;
        const Weft_LineInfo& L = (*info->lineInfo)[line];
        // The count before the pushes is the index of this quad's first corner, which the two
        // triangles build on.
        const int32_t n = helper->get_vertexCount();
        helper->PushVertex(Vertex({left, L.descender, 0}, colour));
        helper->PushVertex(Vertex({right, L.descender, 0}, colour));
        helper->PushVertex(Vertex({right, L.ascender, 0}, colour));
        helper->PushVertex(Vertex({left, L.ascender, 0}, colour));
        helper->PushTriangle(n, n + 1, n + 2);
        helper->PushTriangle(n + 2, n + 3, n);
        start = i + 1;
        ++line;
        // Guards the line array when the selection runs to the end of the text.
        if (line < info->lineCount)
            last = (*info->lineInfo)[line].lastCharacterIndex;
    }
    scrollbarSyncPending = true;
}

// --- viewport ------------------------------------------------------------------------------

void Weft_InputField::syncPositions()
{
    // The caret mesh is built in the label's coordinates, so it lines up with the glyphs only
    // while both transforms are identical. Whatever moves the label has to call this afterwards.
    if (!Live(textComponent) || !Live(caretRect))
        return;
    SedgeEngine::RectTransform* l = textComponent->get_rectTransform();
    SedgeEngine::RectTransform* c = caretRect;
    c->set_localPosition(l->get_localPosition());
    c->set_localRotation(l->get_localRotation());
    c->set_localScale(l->get_localScale());
    c->set_anchorMin(l->get_anchorMin());
    c->set_anchorMax(l->get_anchorMax());
    c->set_anchoredPosition(l->get_anchoredPosition());
    c->set_sizeDelta(l->get_sizeDelta());
    c->set_pivot(l->get_pivot());
}

// Shifts the label by the smallest amount that brings the caret at p, with height h, inside the
// viewport. A label whose placement is driven by layout is left alone.
void Weft_InputField::fitLabelToViewport(SedgeEngine::Vector2 p, float h, bool visible)
{
    if (!Live(clipViewport) || layoutDriven || !Live(textComponent))
        return;
    SedgeEngine::RectTransform* label = textComponent->get_rectTransform();
    const SedgeEngine::Rect view = clipViewport->get_rect();
    const float vMin = view.m_XMin, vMax = view.m_XMin + view.m_Width;
    SedgeEngine::Vector2 anchored = label->get_anchoredPosition();
    // Updates the local copy along with the label, so each later check already sees the earlier
    // shift.
    auto move = [&](float dx, float dy) {
        anchored = SedgeEngine::Vector2{anchored.x + dx, anchored.y + dy};
        label->set_anchoredPosition(anchored);
        syncPositions();
    };
    // The room left of the viewport's right edge. With the edge at 100, a caret at 120, no offset
    // or margin and a width of 1, this is 100 - 121 = -21, and the label moves 21 to the left.
    const float r = vMax - (p.x + anchored.x + textComponent->margin.z + static_cast<float>(caretWidth));
    // In a multi-line field, a blank hanging over the right edge does not scroll the label
    // sideways.
    if (r < 0 && (lineType == Weft_InputLineType::SingleLine || visible))
        move(r, 0);
    // Checked after the right edge, so the left side wins when both cannot be met.
    const float l = (p.x + anchored.x - textComponent->margin.x) - vMin;
    if (l < 0)
        move(-l, 0);
    if (lineType != Weft_InputLineType::SingleLine)
    {
        const float t = view.m_YMin + view.m_Height - (p.y + anchored.y + h);
        if (t < -0.0001f)
        {
            move(0, t);
            scrollbarSyncPending = true;
        }
        const float b = (p.y + anchored.y) - view.m_YMin;
        if (b < 0)
        {
            move(0, -b);
            scrollbarSyncPending = true;
        }
    }
    viewportRefitPending = false;
}

// Places the label at a scroll fraction, 0 for the top and 1 for the bottom; the caret's position
// plays no part. With text 300 high in a viewport of 100, a value of 0.5 moves the label to 200 *
// 0.5 = 100.
void Weft_InputField::keepCaretInViewport(float value)
{
    if (!Live(clipViewport) || !Live(textComponent) || textComponent->textInfoValue == nullptr || textComponent->textInfoValue->lineCount == 0)
        return;
    SedgeEngine::RectTransform* label = textComponent->get_rectTransform();
    const SedgeEngine::Vector2 anchored = label->get_anchoredPosition();
    label->set_anchoredPosition({anchored.x, (textComponent->get_preferredHeight() - clipViewport->get_rect().m_Height) * value});
    syncPositions();
}

void Weft_InputField::set_verticalScrollbar(SedgeEngine::UI::Scrollbar* value)
{
    // One listener object is kept for the field's lifetime, because removing it from the old
    // scrollbar needs the same object that was added.
    if (scrollbarListener == nullptr)
        scrollbarListener = SedgeEngine::Events::EventAction<float>::FromLambda([this](float v) { scrollbarMoved(v); }, this);
    if (Live(verticalScrollbar))
        verticalScrollbar->get_onValueChanged()->RemoveListener(scrollbarListener);
    verticalScrollbar = value;
    if (Live(verticalScrollbar))
    {
        if (Live(textComponent))
            textComponent->set_skipMaskCulling(true);
        verticalScrollbar->get_onValueChanged()->AddListener(scrollbarListener);
    }
}

void Weft_InputField::syncScrollbar()
{
    if (!Live(verticalScrollbar) || !Live(textComponent) || !Live(clipViewport))
        return;
    const float preferred = textComponent->get_preferredHeight();
    const float view = clipViewport->get_rect().m_Height;
    // Raised before the value is set, so that scrollbarMoved takes the resulting notification as
    // the field's own and does not move the label again.
    syncingScrollbar = true;
    verticalScrollbar->set_thumbSize(preferred > 0 ? view / preferred : 1);
    const float range = preferred - view;
    // The inverse of keepCaretInViewport: the label's offset divided by the scrollable height.
    // Text exactly as high as the viewport has no range and gives 0 in place of a division by
    // zero.
    const float v = range != 0 ? textComponent->get_rectTransform()->get_anchoredPosition().y / range : 0;
    verticalScrollbar->set_current(v);
    scrollPosition = v;
}

void Weft_InputField::scrollbarMoved(float value)
{
    if (syncingScrollbar)
    {
        syncingScrollbar = false;
        return;
    }
    if (value < 0 || value > 1)
        return;
    keepCaretInViewport(value);
    scrollPosition = value;
}

// --- pointer -------------------------------------------------------------------------------

bool Weft_InputField::mayDrag(SedgeEngine::EventSystems::PointerEventRecord* record)
{
    // Only the left button edits. While an on-screen keyboard is in use, pointer selection is
    // refused unless that keyboard is suppressed or its text line is hidden.
    return record != nullptr && IsOperational() && IsUsable() && record->buttonKind == SedgeEngine::EventSystems::PointerButton::Left &&
           Live(textComponent) && (screenKeyboard == nullptr || suppressKeyboard || get_hideKeyboardTextLine());
}

// Returns an offset into the source string, or -1 for a label without characters; callers leave
// their positions alone on -1.
int32_t Weft_InputField::stringPositionAt(SedgeEngine::Vector2 position, SedgeEngine::Camera* camera)
{
    if (characterCount() == 0)
        return -1;
    Weft_CaretSide side = Weft_CaretSide::Left;
    const int32_t i = Weft_TextQueries::caretIndexAt(textComponent, {position.x, position.y, 0}, camera, side);
    if (side == Weft_CaretSide::Left)
    {
        if (rawTextEditing)
            return record(i).sourceIndex;
        // The end of the previous character is used, not the start of this one, so markup between
        // them stays behind the caret. In "ab<b>c", the left side of c gives 1 + 1 = 2, while raw
        // editing gives c's own offset, 5.
        return i > 0 ? record(i - 1).sourceIndex + record(i - 1).sourceLength : record(0).sourceIndex;
    }
    return record(i).sourceIndex + record(i).sourceLength;
}

void Weft_InputField::OnPointerDown(SedgeEngine::EventSystems::PointerEventRecord* record)
{
    if (!mayDrag(record))
        return;
    if (auto* system = SedgeEngine::EventSystems::EventSystem::get_ActiveInstance(); Live(system))
        system->SetSelection(get_gameObject(), record);
    const bool hadFocus = editingActive;
    Selectable::ReceivePointerDown(record);
    const bool shift = SedgeEngine::Input::GetKey(static_cast<SedgeEngine::KeyCode>(304)) || SedgeEngine::Input::GetKey(static_cast<SedgeEngine::KeyCode>(303));
    const float now = SedgeEngine::Time::get_unscaledTime();
    const float previous = lastPressTime;
    lastPressTime = now;
    // The press that brings focus to a select-all field must not place a caret, as that would undo
    // the selection. The press time is already stored, so a quick second press still counts as a
    // double click.
    if (!hadFocus && selectAllOnFocus)
    {
        refreshLabel();
        record->Consume();
        return;
    }
    // Hit tests read the label's records, which have to match the current text before a position
    // is looked up.
    layOutLabelIfStale();
    SedgeEngine::Camera* camera = record->PressCamera();
    const int32_t at = stringPositionAt(record->screenPoint, camera);
    if (at >= 0)
    {
        // With shift held the anchor stays, and the press extends the selection from it.
        if (shift)
            textFocusStored = clampString(at);
        else
            textAnchorStored = textFocusStored = clampString(at);
    }
    if (now >= previous + doubleClickWindow)
        glyphAnchorStored = glyphFocusStored = clampCaret(caretIndexOfString(textAnchor()));
    else if (characterCount() > 0)
    {
        const int32_t w = Weft_TextQueries::wordAt(textComponent, {record->screenPoint.x, record->screenPoint.y, 0}, camera);
        // No word lies under the pointer, for example on punctuation or a gap, so the double click
        // selects the single character there.
        if (w < 0)
        {
            Weft_CaretSide side = Weft_CaretSide::Left;
            const int32_t i = Weft_TextQueries::caretIndexAt(textComponent, {record->screenPoint.x, record->screenPoint.y, 0}, camera, side);
            glyphAnchorStored = i;
            glyphFocusStored = i + 1;
            textAnchorStored = this->record(i).sourceIndex;
            textFocusStored = textAnchorStored + this->record(i).sourceLength;
        }
        else
        {
            const Weft_WordInfo& word = (*textComponent->textInfoValue->wordInfo)[w];
            glyphAnchorStored = word.firstCharacterIndex;
            // The focus is the position behind the last selected character, so the word's
            // inclusive last index is raised by one. The string offset below adds that character's
            // source length for the same reason, which covers characters written with several
            // units.
            glyphFocusStored = word.lastCharacterIndex + 1;
            textAnchorStored = this->record(glyphAnchorStored).sourceIndex;
            textFocusStored = this->record(glyphFocusStored - 1).sourceIndex + this->record(glyphFocusStored - 1).sourceLength;
        }
    }
    refreshLabel();
    record->Consume();
}

void Weft_InputField::OnBeginDrag(SedgeEngine::EventSystems::PointerEventRecord* record)
{
    if (mayDrag(record))
        dragActive = true;
}

// Moves only the focus; the anchor stays where OnPointerDown put it, so dragging back across it
// reverses the selection.
void Weft_InputField::OnDrag(SedgeEngine::EventSystems::PointerEventRecord* record)
{
    if (!mayDrag(record))
        return;
    layOutLabelIfStale();
    const int32_t at = stringPositionAt(record->screenPoint, record->PressCamera());
    if (at >= 0)
        textFocusStored = clampString(at);
    glyphFocusStored = clampCaret(caretIndexOfString(textFocus()));
    markCaretDirty();
    dragOutside = Live(clipViewport) &&
                  !SedgeEngine::RectTransformUtility::RectangleContainsScreenPoint(clipViewport, record->screenPoint, record->PressCamera());
    // A running routine notices changes of dragOutside by itself, so further drag events outside
    // the viewport must not start a second one.
    if (dragOutside && dragRoutine == nullptr)
    {
        sr::Iterator scroll = autoScrollWhileDragging(this, record);
        dragRoutine = scroll.Get();
        StartCoroutine(static_cast<System::Collections::IEnumerator*>(scroll));
    }
    record->Consume();
}

// Moves the focus one line or one character towards the side the pointer has left by; the label
// follows when the highlight is redrawn and fitted to the viewport.
void Weft_InputField::autoScrollStep(SedgeEngine::EventSystems::PointerEventRecord* record)
{
    if (!Live(clipViewport))
        return;
    SedgeEngine::Vector2 local{0, 0};
    SedgeEngine::RectTransformUtility::ScreenPointToLocalPointInRectangle(clipViewport, record->screenPoint, record->PressCamera(), local);
    const SedgeEngine::Rect view = clipViewport->get_rect();
    if (get_multiLine())
    {
        if (local.y > view.m_YMin + view.m_Height)
            caretUp(true, true);
        else if (local.y < view.m_YMin)
            caretDown(true, true);
    }
    else if (local.x < view.m_XMin)
        caretLeft(true, false);
    else if (local.x > view.m_XMin + view.m_Width)
        caretRight(true, false);
    refreshLabel();
}

void Weft_InputField::OnEndDrag(SedgeEngine::EventSystems::PointerEventRecord* record)
{
    if (mayDrag(record))
        dragActive = false;
}

void Weft_InputField::OnScroll(SedgeEngine::EventSystems::PointerEventRecord* record)
{
    if (record == nullptr || !Live(textComponent) || !Live(clipViewport) || textComponent->textInfoValue == nullptr)
        return;
    // Text lower than the viewport has nothing to scroll.
    if (textComponent->get_preferredHeight() < clipViewport->get_rect().m_Height)
        return;
    const int32_t lines = std::max(textComponent->textInfoValue->lineCount, 1);
    // The wheel step is spread over the line count, so long texts move by a smaller fraction. With
    // 20 lines, a sensitivity of 1 and a wheel value of -1, the position grows by 0.05; the sign
    // is turned because the fraction grows downwards.
    scrollPosition = std::clamp(scrollPosition + scrollSensitivity * (record->wheelDelta.y * (-1.0f / static_cast<float>(lines))), 0.0f, 1.0f);
    keepCaretInViewport(scrollPosition);
    if (Live(verticalScrollbar))
    {
        // Without the flag, setting the scrollbar would come back through scrollbarMoved and place
        // the label a second time.
        syncingScrollbar = true;
        verticalScrollbar->set_current(scrollPosition);
    }
    // The edit ends as any loss of focus ends it: its end-edit event, the keyboard closed, Escape's
    // restore kept. A field that only stopped taking keys would leave its keyboard open.
    deactivate();
}
}  // namespace RichText
