// Input of the text components: every form of input becomes the code-point
// buffer, terminated by code point 0. Escapes and surrogate pairs are decoded,
// the line-break marker becomes a line feed and named styles expand in place;
// markup tags stay for the tag parser.
#include <algorithm>
#include <cmath>

#include "Packages/UI/RichText/FrameworkAdapters.h"
#include "Packages/UI/RichText/StyleSheet.h"
#include "Packages/UI/RichText/TextComponent.h"

namespace RichText
{
namespace
{
// Markers are compared with the input upper-cased.
constexpr char kLineBreakMarker[] = "<BR>";
constexpr char kStyleOpenMarker[] = "<STYLE=";
constexpr char kStyleCloseMarker[] = "</STYLE>";
// Lengths without the terminating zero. The scanners skip a matched marker by these numbers, so
// each must agree with its string above.
constexpr int32_t kLineBreakLength = 4;
constexpr int32_t kStyleOpenLength = 7;
constexpr int32_t kStyleCloseLength = 8;
// A style whose markup opens itself again would expand forever.
constexpr int32_t kMaxStyleDepth = 16;

// Never fails: a character that is no hex digit counts as 15, so callers need no error path.
int32_t HexDigit(int32_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 15;
}

// Reads exactly the given number of digits, so the caller checks first that they are there. 0041
// gives 0, 0, 4 and then 4 * 16 + 1 = 65. The sum is unsigned because eight digits fill all 32
// bits; FFFFFFFF comes back as -1.
template<class Unit>
int32_t DecodeHex(const Unit* input, int32_t index, int32_t digits)
{
    uint32_t value = 0;
    for (int32_t k = 0; k < digits; ++k)
        value = value * 16 + static_cast<uint32_t>(HexDigit(static_cast<int32_t>(input[index + k])));
    return static_cast<int32_t>(value);
}

template<class Unit>
int32_t decodeHex4(const Unit* input, int32_t index) { return DecodeHex(input, index, 4); }
template<class Unit>
int32_t decodeHex8(const Unit* input, int32_t index) { return DecodeHex(input, index, 8); }

// Without a style sheet a style marker is plain text.
Weft_NamedStyle* FindStyle(int32_t hash)
{
    // The sheet is checked first, so findStyle is not called without an active one. Null here
    // makes openStyle() refuse the marker.
    return Weft_StyleSheet::getActiveSheet() == nullptr ? nullptr : Weft_StyleSheet::findStyle(hash);
}

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
}  // namespace

// Inline: the fills of this file are its only callers, and they call it for every code point.
inline void Weft_Text::put(int32_t& w, int32_t codePoint)
{
    // The buffer is created on first use and kept for later fills. This form sets the code point
    // alone; the source fields of the slot keep whatever they held.
    if (codePointBuffer == nullptr)
        codePointBuffer = sr::Array<Weft_SourceCodePoint>::New(8);
    if (w >= codePointBuffer->get_Length())
        growByOne(codePointBuffer);
    (*codePointBuffer)[w].codePoint = codePoint;
    ++w;
}

inline void Weft_Text::put(int32_t& w, int32_t codePoint, int32_t sourceIndex, int32_t sourceLength)
{
    if (codePointBuffer == nullptr)
        codePointBuffer = sr::Array<Weft_SourceCodePoint>::New(8);
    if (w >= codePointBuffer->get_Length())
        growByOne(codePointBuffer);
    // Taken after the growth, because growing can replace the array and would leave an earlier
    // reference on the old one.
    Weft_SourceCodePoint& point = (*codePointBuffer)[w++];
    point.codePoint = codePoint;
    point.sourceIndex = sourceIndex;
    point.sourceLength = sourceLength;
}

// Compares without regard to case, so <br> and <BR> both match. The marker itself must be upper
// case, as only the input is converted.
template<class Unit>
bool Weft_Text::markerAt(const Unit* input, int32_t count, int32_t i, const char* marker) const
{
    const int32_t length = static_cast<int32_t>(std::char_traits<char>::length(marker));
    // Checked before any unit is read, so a marker cut off by the end of the input is no match.
    if (i + length > count)
        return false;
    for (int32_t k = 0; k < length; ++k)
    {
        const int32_t c = static_cast<int32_t>(input[i + k]);
        // The case table takes 16-bit units, so larger code points are compared unchanged.
        // Narrowing would turn 0x1003C into 0x3C, which is '<'.
        const int32_t upper = c >= 0 && c <= 0xFFFF ? Weft_TextQueries::upperViaTable(static_cast<char16_t>(c)) : c;
        if (upper != marker[k])
            return false;
    }
    return true;
}

// The value hash of a style's name, quotes skipped, up to the '>' (its position goes to end, 0 without one).
template<class Unit>
int32_t styleNameHash(const Unit* input, int32_t count, int32_t index, int32_t& end)
{
    // Starts at 0 and takes hash * 33 xor the character, in unsigned arithmetic so that overflow
    // wraps. H1 gives 72, then 2376 xor 49 = 2425. Letters are not case-mapped, so h1 hashes
    // differently although the marker ignores case.
    int32_t hash = 0;
    end = 0;
    for (int32_t k = index; k < count; ++k)
    {
        const int32_t c = static_cast<int32_t>(input[k]);
        if (c == '"')
            continue;
        if (c == '>')
        {
            // Zero can stand for a missing '>' because the name always starts behind the opening
            // marker, so a real position is never 0.
            end = k;
            break;
        }
        hash = static_cast<int32_t>((static_cast<uint32_t>(hash) * 33u) ^ static_cast<uint32_t>(c));
    }
    return hash;
}

// On success the opening markup is already in the buffer and end is the index of the '>', from
// which the caller resumes one further. On false nothing was written or pushed, and the caller
// copies the '<' as an ordinary character.
template<class Unit>
bool Weft_Text::openStyle(const Unit* input, int32_t count, int32_t index, int32_t& end, int32_t depth)
{
    const int32_t hash = styleNameHash(input, count, index + kStyleOpenLength, end);
    // The fills call with depth 0 and each expansion adds one, so markup is expanded at depths 1
    // to 16. A marker met at depth 16 stays plain text, which ends a style that contains itself.
    if (end == 0 || depth >= kMaxStyleDepth)
        return false;
    Weft_NamedStyle* style = FindStyle(hash);
    if (style == nullptr)
        return false;
    // Remembered because the closing marker carries no name. It is pushed before the expansion, so
    // markers inside the opening markup already see this style as the current one.
    styleStack.addIfRoom(style->nameHash());
    expandCodes(style->openingCodes(), depth + 1);
    return true;
}

bool Weft_Text::closeStyle(int32_t depth)
{
    // Read before the pop, as the top of the stack is the only record of which style is being
    // closed.
    const int32_t hash = styleStack.currentValue();
    styleStack.removeTop();
    Weft_NamedStyle* style = FindStyle(hash);
    // The pop above has already happened, so the stack stays in step with the markers even when no
    // closing markup is written.
    if (style == nullptr || depth >= kMaxStyleDepth)
        return false;
    expandCodes(style->closingCodes(), depth + 1);
    return true;
}

// Appends style markup at the shared writeIndex and may recurse through openStyle() and
// closeStyle(). It writes no terminator, since the fill that started the expansion goes on after
// it. Escapes are not decoded here.
void Weft_Text::expandCodes(sr::Array<int32_t>* codes, int32_t depth)
{
    if (codes == nullptr)
        return;
    const int32_t* input = codes->data();
    const int32_t count = codes->get_Length();
    for (int32_t k = 0; k < count;)
    {
        if (input[k] == '<')
        {
            int32_t end = 0;
            if (markerAt(input, count, k, kLineBreakMarker))
            {
                put(writeIndex, 10);
                k += kLineBreakLength;
                continue;
            }
            // When openStyle() refuses, control falls through to the plain copy below, so an
            // unknown style stays visible as typed.
            if (markerAt(input, count, k, kStyleOpenMarker) && openStyle(input, count, k, end, depth))
            {
                k = end + 1;
                continue;
            }
            if (markerAt(input, count, k, kStyleCloseMarker))
            {
                // The result is ignored: the closing marker is consumed whether or not there was
                // markup to write.
                closeStyle(depth);
                k += kStyleCloseLength;
                continue;
            }
        }
        put(writeIndex, input[k]);
        ++k;
    }
}

// positions: the text string form records where each code point came from.
// escapesAlways: the string-builder form decodes every escape whenever escapes are on.
void Weft_Text::fillFromText(System::String* value, bool positions, bool escapesAlways, bool markersAlways)
{
    // Null counts as empty text: a terminator in slot 0 is enough, because readers stop at the
    // first 0.
    if (value == nullptr)
    {
        if (codePointBuffer == nullptr)
            codePointBuffer = sr::Array<Weft_SourceCodePoint>::New(8);
        (*codePointBuffer)[0].codePoint = 0;
        return;
    }
    if (codePointBuffer == nullptr)
        codePointBuffer = sr::Array<Weft_SourceCodePoint>::New(8);
    // Drops styles left open by the previous text, so they cannot be closed by markers of this
    // one.
    styleStack.setBase(0);
    writeIndex = 0;
    const char16_t* s = value->Chars();
    const int32_t n = value->get_Length();
    const bool escapes = escapesAlways ? escapesEnabled : textSource == Weft_TextSource::InitialText;
    const bool plainEscapes = escapesEnabled;
    const bool markers = markersAlways || markupEnabled;
    // Chooses the overload once for all cases below, so the source fields are written only when
    // positions are wanted.
    auto emit = [&](int32_t cp, int32_t index, int32_t length) {
        if (positions)
            put(writeIndex, cp, index, length);
        else
            put(writeIndex, cp);
    };
    for (int32_t i = 0; i < n;)
    {
        if (escapes && s[i] == u'\\' && i + 1 < n)
        {
            const char16_t c = s[i + 1];
            // The last of the eight digits is at i + 9 and must exist. \U0001F600 is ten units
            // long and becomes the one code point 0x1F600. If units are missing, the backslash is
            // copied as text.
            if (c == u'U' && i + 9 < n)
            {
                emit(decodeHex8(s, i + 2), i, 10);
                i += 10;
                continue;
            }
            if (c == u'u' && i + 5 < n)
            {
                emit(decodeHex4(s, i + 2), i, 6);
                i += 6;
                continue;
            }
            // Copies the second backslash and the character after it in one step, so that \\n
            // yields a backslash and the letter n. Left to the next round, that pair would be read
            // as a line feed.
            if (plainEscapes && c == u'\\' && i + 2 < n)
            {
                put(writeIndex, s[i + 1]);
                put(writeIndex, s[i + 2]);
                i += 3;
                continue;
            }
            if (plainEscapes && (c == u'n' || c == u'r' || c == u't'))
            {
                emit(c == u'n' ? 10 : c == u'r' ? 13 : 9, i, 1);
                i += 2;
                continue;
            }
        }
        // Joins a high and a low surrogate: D83D DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 =
        // 0x1F600. A surrogate without its partner goes through unchanged.
        if (IsHigh(s[i]) && i + 1 < n && IsLow(s[i + 1]))
        {
            emit(0x10000 + (s[i] - 0xD800) * 0x400 + (s[i + 1] - 0xDC00), i, 2);
            i += 2;
            continue;
        }
        if (s[i] == u'<' && markers)
        {
            int32_t end = 0;
            if (markerAt(s, n, i, kLineBreakMarker))
            {
                emit(10, i, 1);
                i += kLineBreakLength;
                continue;
            }
            // Depth 0 marks the outermost text. The expansion moves writeIndex on, while i
            // continues behind the '>' of the marker.
            if (markerAt(s, n, i, kStyleOpenMarker) && openStyle(s, n, i, end, 0))
            {
                i = end + 1;
                continue;
            }
            if (markerAt(s, n, i, kStyleCloseMarker))
            {
                closeStyle(0);
                i += kStyleCloseLength;
                continue;
            }
        }
        emit(s[i], i, 1);
        ++i;
    }
    // Goes through put like any other entry, so the buffer grows if the text filled it exactly.
    put(writeIndex, 0);
}

// The character buffer: markers always, no escapes, no positions.
void Weft_Text::fillFromCharacterBuffer(const char16_t* s, int32_t n)
{
    if (codePointBuffer == nullptr)
        codePointBuffer = sr::Array<Weft_SourceCodePoint>::New(8);
    // The same reset as in the string form: both the style stack and the write position start
    // over, and old entries are overwritten.
    styleStack.setBase(0);
    writeIndex = 0;
    for (int32_t i = 0; i < n;)
    {
        if (IsHigh(s[i]) && i + 1 < n && IsLow(s[i + 1]))
        {
            put(writeIndex, 0x10000 + (s[i] - 0xD800) * 0x400 + (s[i + 1] - 0xDC00));
            i += 2;
            continue;
        }
        if (s[i] == u'<')
        {
            int32_t end = 0;
            if (markerAt(s, n, i, kLineBreakMarker))
            {
                put(writeIndex, 10);
                i += kLineBreakLength;
                continue;
            }
            // Tested whatever markupEnabled says, unlike in the string form.
            if (markerAt(s, n, i, kStyleOpenMarker) && openStyle(s, n, i, end, 0))
            {
                i = end + 1;
                continue;
            }
            if (markerAt(s, n, i, kStyleCloseMarker))
            {
                closeStyle(0);
                i += kStyleCloseLength;
                continue;
            }
        }
        put(writeIndex, s[i]);
        ++i;
    }
    // Ends the text here; entries of a longer earlier text may follow in the buffer.
    put(writeIndex, 0);
}

// Unit and code-point arrays: markers always, only \n \r \t, no surrogate joining.
void Weft_Text::fillFromCodes(const int32_t* s, int32_t n)
{
    if (codePointBuffer == nullptr)
        codePointBuffer = sr::Array<Weft_SourceCodePoint>::New(8);
    styleStack.setBase(0);
    writeIndex = 0;
    for (int32_t i = 0; i < n;)
    {
        if (s[i] == '<')
        {
            int32_t end = 0;
            if (markerAt(s, n, i, kLineBreakMarker))
            {
                put(writeIndex, 10);
                i += kLineBreakLength;
                continue;
            }
            if (markerAt(s, n, i, kStyleOpenMarker) && openStyle(s, n, i, end, 0))
            {
                i = end + 1;
                continue;
            }
            if (markerAt(s, n, i, kStyleCloseMarker))
            {
                closeStyle(0);
                i += kStyleCloseLength;
                continue;
            }
        }
        // Decoded whatever escapesEnabled says. A backslash before any other character, or at the
        // very end, is copied as it is.
        if (s[i] == '\\' && i + 1 < n && (s[i + 1] == 'n' || s[i + 1] == 'r' || s[i + 1] == 't'))
        {
            put(writeIndex, s[i + 1] == 'n' ? 10 : s[i + 1] == 'r' ? 13 : 9);
            i += 2;
            continue;
        }
        // Values are copied unchanged, so a surrogate pair stays two entries. A 0 in the input is
        // copied too, and parsedLength() then stops at it.
        put(writeIndex, s[i]);
        ++i;
    }
    put(writeIndex, 0);
}

// The assign forms here end with this call, when the new input and its source are in place. The
// flags request parsing, rebuilding and measuring; the two calls after them report geometry and
// layout as out of date.
void Weft_Text::markInputChanged()
{
    reparsePending = rebuildPending = sizeRecalcPending = true;
    MarkGeometryDirty();
    MarkLayoutDirty();
}

void Weft_Text::assignText(System::String* value)
{
    // Set first: the string form then decodes no escapes for it.
    textSource = Weft_TextSource::CodePointBuffer;
    // The buffer is filled at once, and the source set above keeps rebuildCodePoints() from
    // filling it again from the text field. Style and line-break markers are honoured only with
    // markupEnabled.
    fillFromText(value, true, false, false);
    markInputChanged();
}

void Weft_Text::assignTextFromBuilder(System::String* builderText)
{
    textSource = Weft_TextSource::CodePointBuffer;
    fillFromBuilder(builderText);
    markInputChanged();
}

void Weft_Text::assignCharacters(sr::Array<char16_t>* units)
{
    if (units == nullptr)
        sr::RaiseNullReference();
    assignCharacters(units, 0, units->get_Length());
}

void Weft_Text::assignCharacters(sr::Array<char16_t>* units, int32_t start, int32_t length)
{
    if (units == nullptr)
        sr::RaiseNullReference();
    // A range outside the array is the caller's error, never a read past it.
    if (start < 0 || length < 0 || start > units->get_Length() - length)
        sr::RaiseIndexOutOfRange();
    // Widened to 32 bits because fillFromCodes() reads code points; surrogate halves stay separate
    // entries.
    std::vector<int32_t> codes(units->data() + start, units->data() + start + length);
    fillFromCodes(codes.data(), length);
    textSource = Weft_TextSource::CodePointBuffer;
    markInputChanged();
}

void Weft_Text::assignCharacters(sr::Array<int32_t>* codePoints, int32_t start, int32_t length)
{
    if (codePoints == nullptr)
        sr::RaiseNullReference();
    // Written as a subtraction because start + length could overflow. With 10 entries and a length
    // of 4, start 6 is accepted and 7 is refused. The error is raised before anything changes, so
    // the old text stays.
    if (start < 0 || length < 0 || start > codePoints->get_Length() - length)
        sr::RaiseIndexOutOfRange();
    fillFromCodes(codePoints->data() + start, length);
    textSource = Weft_TextSource::CodePointBuffer;
    markInputChanged();
}

// Arguments that are not given become 255, so {1} in a format with one argument stands for 255.
void Weft_Text::assignText(System::String* format, float arg0) { assignText(format, arg0, 255, 255); }
void Weft_Text::assignText(System::String* format, float arg0, float arg1) { assignText(format, arg0, arg1, 255); }

// Only formats into the character buffer; the code points are made later by rebuildCodePoints(),
// which reads that buffer because of the source set here.
void Weft_Text::assignText(System::String* format, float arg0, float arg1, float arg2)
{
    formatInto(format, arg0, arg1, arg2);
    textSource = Weft_TextSource::CharacterBuffer;
    markInputChanged();
}

// One unit is always kept for the terminator; what does not fit is dropped.
bool Weft_Text::appendUnit(int32_t& w, char16_t unit)
{
    // The result tells the digit loops to stop once the buffer is full; w does not move then.
    if (w >= kInputCharacterLength - 1)
        return false;
    (*inputCharacters)[w++] = unit;
    return true;
}

// Copies the format into the fixed character buffer, replacing {0}, {1} and {2} by the arguments.
// In {0:2} the digit after the colon gives the number of decimals.
void Weft_Text::formatInto(System::String* format, float arg0, float arg1, float arg2)
{
    if (format == nullptr)
        sr::RaiseNullReference();
    const char16_t* f = format->Chars();
    const int32_t n = format->get_Length();
    int32_t w = 0;
    int32_t decimals = 0;
    for (int32_t i = 0; i < n;)
    {
        // A placeholder is {d} or {d:n}; a '{' too near the end for either is an ordinary character.
        if (f[i] == u'{' && i + 2 < n)
        {
            const bool withDecimals = f[i + 2] == u':';
            if (!withDecimals || i + 4 < n)
            {
                if (withDecimals)
                    decimals = f[i + 3] - u'0';
                const char16_t selector = f[i + 1];
                if (selector == u'0' || selector == u'1' || selector == u'2')
                    appendNumber(selector == u'0' ? arg0 : selector == u'1' ? arg1 : arg2, w, decimals);
                // Skips the whole placeholder: {0} has three units and {0:2} has five.
                i += withDecimals ? 5 : 3;
                continue;
            }
        }
        appendUnit(w, f[i]);
        ++i;
    }
    (*inputCharacters)[w] = 0;
    // Counts without the terminator. appendUnit() keeps w below the last slot, which leaves room
    // for the 0 written above.
    inputCharacterCount = w;
}

void Weft_Text::appendNumber(double value, int32_t& w, int32_t decimals)
{
    // NaN and infinities print as 0, since no digits could be taken from them.
    if (!std::isfinite(value))
        value = 0;
    // The sign is written first, so rounding and digit extraction deal with the magnitude alone.
    if (value < 0)
    {
        appendUnit(w, u'-');
        value = -value;
    }
    // Added before the digits are cut off, so that cutting rounds. The index is clamped to the ten
    // entries used, 0 to 9.
    value += roundingAddends[std::clamp(decimals, 0, 9)];
    appendInteger(std::floor(value), w);
    if (decimals > 0)
    {
        appendUnit(w, u'.');
        double fraction = value - std::floor(value);
        for (int32_t k = 0; k < decimals; ++k)
        {
            // Takes one decimal per round: 0.25 gives 2 and leaves 0.5, which gives 5.
            const int32_t digit = static_cast<int32_t>(fraction * 10);
            if (!appendUnit(w, static_cast<char16_t>(u'0' + digit)))
                break;
            fraction = fraction * 10 - digit;
        }
    }
}

void Weft_Text::appendInteger(double value, int32_t& w)
{
    if (!std::isfinite(value))
        value = 0;
    if (value < 0)
    {
        appendUnit(w, u'-');
        value = -value;
    }
    // Digits come out lowest first, so their start is remembered for the reversal: 123 is written
    // as 321 and then turned round.
    const int32_t first = w;
    // The body runs before the test, so a value of 0 still writes one digit.
    do
    {
        if (!appendUnit(w, static_cast<char16_t>(std::fmod(value, 10) + 48)))
            break;
        value /= 10;
    } while (value > 0.999);
    // Reverses only the digits of this number; a minus sign and earlier text lie before first and
    // stay in place.
    std::reverse(inputCharacters->data() + first, inputCharacters->data() + w);
}

// Brings the code-point buffer up to date with the current source. Text that was assigned directly
// is in the buffer already, so for CodePointBuffer nothing is read again and only the character
// arrays are prepared.
void Weft_Text::rebuildCodePoints()
{
    reparsePending = false;
    if (textSource == Weft_TextSource::InitialText || textSource == Weft_TextSource::TextProperty)
        fillFromText(text, true, false, false);
    else if (textSource == Weft_TextSource::CharacterBuffer && inputCharacterCount > 0)
        fillFromCharacterBuffer(inputCharacters->data(), inputCharacterCount);
    prepareCharacterArrays(codePointBuffer);
}

// Counts up to the terminator, because the buffer's length is capacity. With 72, 105, 0 at the
// start of eight slots the result is 2.
int32_t Weft_Text::parsedLength() const
{
    if (codePointBuffer == nullptr)
        return 0;
    int32_t n = 0;
    // The length test comes first, so a buffer without a terminator ends the scan at its last
    // entry.
    while (n < codePointBuffer->get_Length() && (*codePointBuffer)[n].codePoint != 0)
        ++n;
    return n;
}
}  // namespace RichText
