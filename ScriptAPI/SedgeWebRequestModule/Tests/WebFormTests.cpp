// Form bodies and the URL and Q encodings, byte for byte, over a stand-in for
// the engine's random range.
#include <random>
#include <string>

#include "ScriptAPI/CoreModule/Tests/CoreModuleTestSupport.h"
#include "ScriptAPI/SedgeWebRequestModule/SedgeWebRequestModule.h"
#include "ScriptAPI/SedgeWebRequestModule/WebForm.h"

namespace WebFormTests
{
namespace
{
using Bytes = sr::Array<uint8_t>;
using SedgeEngine::WebForm;
using SedgeEngineInternal::UrlTranscoder;

// The fixed seed makes runs repeatable; tests share the generator, so the boundaries a test gets
// depend on which draws came before it.
std::mt19937 s_Random(7);
// The distribution includes both its ends, so max - 1 keeps max itself out; min must be below max.
int32_t FakeRangeInt(int32_t min, int32_t max) { return std::uniform_int_distribution<int32_t>(min, max - 1)(s_Random); }

Bytes* B(const std::string& text)
{
    Bytes* bytes = Bytes::New(intptr_t(text.size()));
    std::copy(text.begin(), text.end(), bytes->data());
    return bytes;
}

// Goes by the array's length, not a terminator, so zero bytes in a body survive the comparison.
std::string S(Bytes* bytes) { return std::string(reinterpret_cast<const char*>(bytes->data()), size_t(bytes->get_Length())); }

// Also checks that the form yields exactly one header.
std::string ContentType(WebForm* form)
{
    auto* headers = form->BuildHeaders();
    EXPECT_EQ(1, headers->get_Count());
    return sr::ToUtf8(headers->get_Item(sr::Str("Content-Type")));
}

class WebFormTest : public CoreModuleTests::CoreModuleTest
{
protected:
    static void SetUpTestSuite()
    {
        // This method hides the base one, so the base setup runs only through this explicit call.
        CoreModuleTest::SetUpTestSuite();
        SedgeEngine::RegisterSedgeWebRequestModule(sr::GetOrCreateImage(SedgeEngine::kSedgeWebRequestModuleAssembly));
        // Must be in place before a test creates a form, whose boundary is already filled when New
        // returns.
        sr::RegisterInternalCall("SedgeEngine.Random::RandomRangeInt", reinterpret_cast<const void*>(&FakeRangeInt));
    }
};

TEST_F(WebFormTest, FieldsAloneMakeAUrlEncodedBody)
{
    WebForm* form = sr::New<WebForm>();
    form->AppendField(sr::Str("name"), sr::Str("a b&c=d/\xc3\xa9~*"));
    form->AppendField(sr::Str("n m"), 42);
    EXPECT_EQ("name=a+b%26c%3dd%2f%c3%a9%7e*&n+m=42", S(form->BuildBody()));
    EXPECT_EQ("application/x-www-form-urlencoded", ContentType(form));
    EXPECT_EQ("", S(sr::New<WebForm>()->BuildBody()));
}

TEST_F(WebFormTest, OneFileMakesTheWholeFormMultipart)
{
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8);
    // With no name or type given, both come from the contents: nine bytes starting with the PNG
    // signature give "pic.png", but the eight signature bytes alone fall back to "pic.dat". Given
    // values are used unchanged.
    const struct { std::string contents; const char* fileName; const char* type; const char* wantName; const char* wantType; } files[] = {
        {png + "x", nullptr, nullptr, "pic.png", "image/png"},
        {png, nullptr, nullptr, "pic.dat", "application/octet-stream"},
        {"raw", "given.bin", "text/x-mine", "given.bin", "text/x-mine"},
    };
    for (const auto& f : files)
    {
        WebForm* form = sr::New<WebForm>();
        form->AppendField(sr::Str("title"), sr::Str("hi"));
        form->AddBinary(sr::Str("pic"), B(f.contents), f.fileName ? sr::Str(f.fileName) : nullptr, f.type ? sr::Str(f.type) : nullptr);
        const std::string boundary = S(form->boundary);
        EXPECT_EQ("multipart/form-data; boundary=" + boundary, ContentType(form));
        // Every part opens with a line break, even the first, and the last boundary gains a
        // trailing "--". The plain field gets its own part and content type too.
        const std::string expected = "\r\n--" + boundary + "\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Disposition: form-data; name=\"title\"\r\n\r\nhi"
            "\r\n--" + boundary + "\r\nContent-Type: " + f.wantType + "\r\n"
            "Content-Disposition: form-data; name=\"pic\"; filename=\"" + f.wantName + "\"\r\n\r\n" + f.contents +
            "\r\n--" + boundary + "--\r\n";
        EXPECT_EQ(expected, S(form->BuildBody())) << f.wantName;
    }
}

TEST_F(WebFormTest, BoundariesAreFortyLettersOrDigitsAndDiffer)
{
    const std::string a = S(sr::New<WebForm>()->boundary);
    const std::string b = S(sr::New<WebForm>()->boundary);
    EXPECT_EQ(40u, a.size());
    EXPECT_NE(a, b);
    for (char c : a + b)
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << int(c);
}

TEST_F(WebFormTest, NamesOutsidePrintableAsciiBecomeQEncodedWords)
{
    WebForm* form = sr::New<WebForm>();
    form->AddBinary(sr::Str("caf\xc3\xa9 au_lait"), B("x"), sr::Str("=?odd.txt"));
    const std::string body = S(form->BuildBody());
    // A space becomes "_", so a real underscore has to be written =5F. "=?odd.txt" is plain ASCII
    // but is still encoded, since a leading "=?" would read as an encoded word.
    EXPECT_NE(std::string::npos, body.find("name=\"=?utf-8?Q?caf=C3=A9_au=5Flait?=\"; filename=\"=?utf-8?Q?=3D=3Fodd=2Etxt?=\"")) << body;
    EXPECT_EQ("a_b=3F=C3=A9", sr::ToUtf8(UrlTranscoder::QEncode(sr::Str("a b?\xc3\xa9"), System::Text::Encoding::get_UTF8())));
}

TEST_F(WebFormTest, DecodingTakesEscapesAndPlusAndKeepsWhatItCannotRead)
{
    // "%zz" has two characters after the percent sign, so it is consumed whole and gives "?"; "%4"
    // and "x%" have too few and stay as they are.
    const struct { const char* in; const char* out; } cases[] = {
        {"%41%zz", "A?"}, {"a+b", "a b"}, {"%4", "%4"}, {"%", "%"}, {"x%", "x%"}, {"%2B%2b", "++"}, {"%c3%A9", "\xc3\xa9"},
        {"100%", "100%"}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.out, S(UrlTranscoder::PercentDecode(B(c.in)))) << c.in;
    EXPECT_EQ(uint8_t('?'), UrlTranscoder::HexToByte(B("g0"), 0));
    EXPECT_EQ(uint8_t(0xAB), UrlTranscoder::HexToByte(B("xaB"), 1));
    EXPECT_TRUE(Raises<System::IndexOutOfRangeException>([] { UrlTranscoder::HexToByte(B("a"), 0); }));
    // The explicit length of 4 keeps the leading zero byte, which would otherwise end the string
    // at once.
    EXPECT_EQ("%00%ff%0d%0a", S(UrlTranscoder::FormDataEncode(B(std::string("\0\xff\r\n", 4)))));
    EXPECT_TRUE(UrlTranscoder::IsSevenBitClean(B(" ~")));
    // Tab is below 128 yet refused, so control characters count as not clean.
    EXPECT_FALSE(UrlTranscoder::IsSevenBitClean(B("\t")));
    // Only one byte is left at offset 1 for a two-byte pattern, so the answer is false rather than
    // an exception.
    EXPECT_FALSE(UrlTranscoder::MatchesAt(B("ab"), 1, B("bc")));
    EXPECT_TRUE(UrlTranscoder::MatchesAt(B("abc"), 1, B("bc")));
}
}
}
