/*
 * Exercises the binary formatter by writing script objects into memory, reading them back and
 * comparing the result, the exact bytes or the exception raised. Register describes the sample
 * classes to the runtime and has to run before an object graph is stored, which the suite set-up
 * takes care of. Store turns a graph into bytes and Load turns bytes back into a graph under the
 * full allow-list, so most tests are a Store, an optional edit of the bytes and a Load. The damage
 * tests depend on the exact field order and values of the sample objects, so changing those can
 * move the byte patterns they search for.
 */
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Platform/ScriptRuntime/System/BaseTypes.h"
#include "Platform/ScriptRuntime/System/Runtime/Serialization/Formatters/Binary/BinaryFormatter.h"
#include "Platform/ScriptRuntime/Tests/TestSupport.h"

using System::String;
using System::Collections::Generic::List;
using System::IO::MemoryStream;
using System::Runtime::Serialization::AllowListBinder;
using System::Runtime::Serialization::SerializationException;
using System::Runtime::Serialization::Formatters::Binary::BinaryFormatter;

namespace SerTest
{
// The values leave a gap between 1 and 7, and Register names only Red and Blue, so the boxed Green
// in SampleHolder is a value without a registered name.
enum class Colour : int32_t
{
    Red = 0,
    Green = 1,
    Blue = 7,
};

// Used both as a plain field and as an array element of Holder, which covers a value type stored
// inside a class and inside an array.
struct Point
{
    int32_t x;
    int32_t y;
};

struct Node : System::Object
{
    int32_t value;
    Node* next;
    String* name;
    // Counts constructor runs, so a test can compare it before and after a refused read. Register
    // does not list it as a field, so it is no part of a stored graph.
    static inline int s_Made = 0;
    Node() { ++s_Made; }
};

// Gives Holder inherited fields, so the round trip also shows that members of a base class are
// stored and restored.
struct Base : System::Object
{
    int32_t baseValue;
    String* baseName;
};

// Holds one field for each kind of value the round trip covers. The formatter walks registered
// fields, so a new field here also needs a line in Register, a value in SampleHolder and a check
// in the round-trip test.
struct Holder : Base
{
    bool flag;
    char16_t letter;
    int8_t sb;
    uint8_t b;
    int16_t s;
    uint16_t us;
    int32_t i;
    uint32_t ui;
    int64_t l;
    uint64_t ul;
    float f;
    double d;
    Colour colour;
    Point point;
    System::TimeSpan span;
    Node* first;
    Node* second;
    // SampleHolder leaves this null, which tests a null reference between members that are set.
    Node* missing;
    String* text;
    String* sameText;
    List<int32_t>* numbers;
    List<Node*>* nodes;
    sr::Array2D<Node*>* grid;
    sr::Array<System::Object*>* things;
    sr::Array<String*>* words;
    sr::Array<Colour>* colours;
    sr::Array<Point>* points;
    System::Object* boxed;
};

struct Unmarked : System::Object
{
    int32_t v;
};

// Can reach both a serializable and a non-serializable class, so one root serves the writer's
// refusal test and the reader's allow-list test.
struct Graph : System::Object
{
    Node* node;
    Unmarked* unmarked;
};

void Register()
{
    // Keeps a repeated suite set-up in one process from defining the same classes a second time.
    static bool done = false;
    if (done)
        return;
    done = true;
    sr::Image* image = sr::GetOrCreateImage("SerTest.dll");
    sr::DefineEnum<Colour>(image, "SerTest", "Colour").EnumValue("Red", Colour::Red).EnumValue("Blue", Colour::Blue);
    sr::DefineValueType<Point>(image, "SerTest", "Point").Flags(sr::kClassSerializable).Field("x", &Point::x).Field("y", &Point::y);
    // The order value, next, name matters to the damage tests: they look for the four bytes of
    // value followed directly by the null of next.
    sr::DefineClass<Node, System::Object>(image, "SerTest", "Node")
        .Flags(sr::kClassSerializable)
        .Field("value", &Node::value)
        .Field("next", &Node::next)
        .Field("name", &Node::name);
    sr::DefineClass<Base, System::Object>(image, "SerTest", "Base")
        .Flags(sr::kClassSerializable)
        .Field("baseValue", &Base::baseValue)
        .Field("baseName", &Base::baseName);
    sr::DefineClass<Holder, Base>(image, "SerTest", "Holder")
        .Flags(sr::kClassSerializable)
        .Field("flag", &Holder::flag)
        .Field("letter", &Holder::letter)
        .Field("sb", &Holder::sb)
        .Field("b", &Holder::b)
        .Field("s", &Holder::s)
        .Field("us", &Holder::us)
        .Field("i", &Holder::i)
        .Field("ui", &Holder::ui)
        .Field("l", &Holder::l)
        .Field("ul", &Holder::ul)
        .Field("f", &Holder::f)
        .Field("d", &Holder::d)
        .Field("colour", &Holder::colour)
        .Field("point", &Holder::point)
        .Field("span", &Holder::span)
        .Field("first", &Holder::first)
        .Field("second", &Holder::second)
        .Field("missing", &Holder::missing)
        .Field("text", &Holder::text)
        .Field("sameText", &Holder::sameText)
        .Field("numbers", &Holder::numbers)
        .Field("nodes", &Holder::nodes)
        .Field("grid", &Holder::grid)
        .Field("things", &Holder::things)
        .Field("words", &Holder::words)
        .Field("colours", &Holder::colours)
        .Field("points", &Holder::points)
        .Field("boxed", &Holder::boxed);
    // There is no Flags call here, and the writer's refusal test depends on that.
    sr::DefineClass<Unmarked, System::Object>(image, "SerTest", "Unmarked").Field("v", &Unmarked::v);
    sr::DefineClass<Graph, System::Object>(image, "SerTest", "Graph")
        .Flags(sr::kClassSerializable)
        .Field("node", &Graph::node)
        .Field("unmarked", &Graph::unmarked);
}

// Base and TimeSpan are not listed although Holder uses both, and the round trip still has to
// succeed. The arrays of Node, Colour and Point need no entry either, because allowing a class
// also allows arrays of it.
AllowListBinder* AllBinder()
{
    return sr::New<AllowListBinder>()
        ->Allow<Holder>()
        ->Allow<Node>()
        ->Allow<Colour>()
        ->Allow<Point>()
        ->Allow<List<int32_t>>()
        ->Allow<List<Node*>>()
        ->Allow<Graph>();
}
}

using namespace SerTest;

namespace
{
// ToArray takes the whole content whatever the current position is, so the stream need not be
// rewound after writing.
std::vector<uint8_t> Bytes(MemoryStream* stream)
{
    auto* array = stream->ToArray();
    return std::vector<uint8_t>(array->data(), array->data() + array->get_Length());
}

// Copies the bytes into a script array behind a read-only stream. An empty vector gives an empty
// stream, which the "empty" case and the truncation at length 0 rely on.
MemoryStream* StreamOf(const std::vector<uint8_t>& bytes)
{
    auto* array = sr::Array<uint8_t>::New(static_cast<intptr_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), array->data());
    return sr::New<MemoryStream>(array, false);
}

// No binder is given because it only decides what may be read.
std::vector<uint8_t> Store(System::Object* graph)
{
    auto* stream = sr::New<MemoryStream>();
    sr::New<BinaryFormatter>()->Serialize(stream, graph);
    return Bytes(stream);
}

// With expected left null the root may be of whatever class the binder allows; passing a type adds
// the root check.
System::Object* Load(const std::vector<uint8_t>& bytes, System::Type* expected = nullptr)
{
    return sr::New<BinaryFormatter>(AllBinder())->Deserialize(StreamOf(bytes), expected);
}

// Leaves next null, so a stored single node has a null record right after its value.
Node* NewNode(int32_t value, const char* name)
{
    auto* node = sr::New<Node>();
    node->value = value;
    node->name = sr::Str(name);
    return node;
}

Holder* SampleHolder()
{
    auto* h = sr::New<Holder>();
    h->baseValue = -17;
    // Lengths are stored seven bits to a byte, low bits first: 300 is 2 * 128 + 44, giving 0xAC
    // (44 with the continuation bit) and then 0x02.
    h->baseName = sr::Str(std::string(300, 'b').c_str()); // a length that takes two bytes
    h->flag = true;
    h->letter = u'\u00e9';
    h->sb = -5;
    // The unsigned values here lie above the signed maximum of their width, so a reader using the
    // signed type would show it: 250 would come back as -6 and 65000 as -536.
    h->b = 250;
    h->s = -30000;
    h->us = 65000;
    h->i = -123456789;
    h->ui = 4000000000u;
    // Needs more than 32 bits, so a value cut to its low half would come back as 0.
    h->l = -(1LL << 40);
    h->ul = ~0ull;
    h->f = 1.5f;
    h->d = -2.25e100;
    h->colour = Colour::Blue;
    h->point = Point{3, -4};
    h->span = System::TimeSpan::FromSeconds(90);
    h->first = NewNode(1, "one");
    h->second = NewNode(2, "two");
    h->first->next = h->second;
    h->second->next = h->first; // a cycle
    h->text = sr::Str("shared text \u2603");
    // The same pointer and not an equal string, so the test can tell a kept reference from a
    // second copy.
    h->sameText = h->text;
    h->numbers = sr::New<List<int32_t>>();
    // Three Add calls leave both the count and the version at 3, the pair that the shared-array
    // case searches for in the bytes.
    for (int32_t v : {5, 8, 13})
        h->numbers->Add(v);
    h->nodes = sr::New<List<Node*>>();
    h->nodes->Add(h->second);
    h->nodes->Add(h->first);
    h->nodes->Add(h->second);
    // Rows and columns differ, so swapped dimensions would be noticed. One element is shared with
    // first, and the other sits in the very last place.
    h->grid = sr::Array2D<Node*>::New(3, 4);
    (*h->grid)(1, 2) = h->first;
    (*h->grid)(2, 3) = NewNode(9, "corner");
    // Only indexes 0, 1, 2 and 399 are set, leaving 396 nulls from 3 to 398. That run is longer
    // than a one-byte count can express (255), so it needs the wider form of the null-run record.
    h->things = sr::Array<System::Object*>::New(400);
    (*h->things)[0] = sr::Box<int32_t>(42);
    (*h->things)[1] = h->text;
    (*h->things)[2] = h->first;
    (*h->things)[399] = sr::Box(Colour::Green);
    h->words = sr::Array<String*>::New(3);
    (*h->words)[0] = sr::Str("alpha");
    (*h->words)[2] = h->text;
    // Element 0 keeps its zero value, Red, so the array mixes a default and a set element.
    h->colours = sr::Array<Colour>::New(2);
    (*h->colours)[1] = Colour::Blue;
    h->points = sr::Array<Point>::New(2);
    (*h->points)[1] = Point{7, 8};
    h->boxed = sr::Box<double>(0.5);
    return h;
}
}

class BinaryFormatterTest : public ScriptRuntimeTest
{
protected:
    // This static function hides the one in ScriptRuntimeTest, so the base set-up has to be called
    // by hand.
    static void SetUpTestSuite()
    {
        ScriptRuntimeTest::SetUpTestSuite();
        Register();
    }
};

TEST_F(BinaryFormatterTest, RoundTripKeepsValuesSharingAndCycles)
{
    Holder* source = SampleHolder();
    auto* h = sr::Cast<Holder>(Load(Store(source), sr::TypeObjectOf(sr::ClassOf<Holder>())));
    ASSERT_NE(h, nullptr);
    // A different address shows that the reader built a new object and did not hand back the
    // source.
    ASSERT_NE(h, source);
    EXPECT_EQ(h->baseValue, -17);
    EXPECT_EQ(sr::ToUtf8(h->baseName), std::string(300, 'b'));
    EXPECT_TRUE(h->flag);
    EXPECT_EQ(h->letter, u'\u00e9');
    EXPECT_EQ(h->sb, -5);
    EXPECT_EQ(h->b, 250);
    EXPECT_EQ(h->s, -30000);
    EXPECT_EQ(h->us, 65000);
    EXPECT_EQ(h->i, -123456789);
    EXPECT_EQ(h->ui, 4000000000u);
    EXPECT_EQ(h->l, -(1LL << 40));
    EXPECT_EQ(h->ul, ~0ull);
    EXPECT_EQ(h->f, 1.5f);
    EXPECT_EQ(h->d, -2.25e100);
    EXPECT_EQ(h->colour, Colour::Blue);
    EXPECT_EQ(h->point.x, 3);
    EXPECT_EQ(h->point.y, -4);
    EXPECT_EQ(h->span.get_Ticks(), System::TimeSpan::FromSeconds(90).get_Ticks());
    EXPECT_EQ(h->missing, nullptr);

    // Shared objects stay shared, cycles stay cycles.
    ASSERT_NE(h->first, nullptr);
    // These compare addresses: both links have to lead back to the very objects that Holder itself
    // refers to.
    EXPECT_EQ(h->first->next, h->second);
    EXPECT_EQ(h->second->next, h->first);
    EXPECT_EQ(sr::ToUtf8(h->second->name), "two");
    EXPECT_EQ(h->sameText, h->text);
    EXPECT_EQ(sr::ToUtf8(h->text), "shared text \u2603");
    ASSERT_EQ(h->nodes->get_Count(), 3);
    EXPECT_EQ((*h->nodes)[0], h->second);
    EXPECT_EQ((*h->nodes)[1], h->first);
    EXPECT_EQ((*h->nodes)[2], h->second);
    ASSERT_EQ(h->numbers->get_Count(), 3);
    EXPECT_EQ((*h->numbers)[2], 13);

    // Rectangular array: shape, element identity, nulls in between.
    ASSERT_EQ(h->grid->get_Rank(), 2);
    EXPECT_EQ(h->grid->Rows(), 3);
    EXPECT_EQ(h->grid->Columns(), 4);
    EXPECT_EQ((*h->grid)(1, 2), h->first);
    EXPECT_EQ((*h->grid)(2, 3)->value, 9);
    EXPECT_EQ((*h->grid)(0, 0), nullptr);

    // Object array: boxed values, a shared string, an object, a long run of nulls.
    ASSERT_EQ(h->things->get_Length(), 400);
    EXPECT_EQ(sr::Unbox<int32_t>((*h->things)[0]), 42);
    EXPECT_EQ((*h->things)[1], h->text);
    EXPECT_EQ((*h->things)[2], h->first);
    // Index 398 is the last of the 396 nulls, and the boxed value right after it shows that the
    // run ended at the correct place.
    EXPECT_EQ((*h->things)[398], nullptr);
    EXPECT_EQ(sr::Unbox<Colour>((*h->things)[399]), Colour::Green);
    EXPECT_EQ(sr::ToUtf8((*h->words)[0]), "alpha");
    EXPECT_EQ((*h->words)[1], nullptr);
    EXPECT_EQ((*h->words)[2], h->text);
    EXPECT_EQ((*h->colours)[1], Colour::Blue);
    EXPECT_EQ((*h->points)[1].y, 8);
    EXPECT_EQ(sr::Unbox<double>(h->boxed), 0.5);
}

// The published byte layout, checked byte for byte on a small list.
TEST_F(BinaryFormatterTest, WritesThePublishedLayout)
{
    // Two Add calls give a size of 2 and a version of 2, which are the two numbers expected after
    // the item reference below.
    auto* list = sr::New<List<int32_t>>();
    list->Add(1);
    list->Add(2);
    std::vector<uint8_t> bytes = Store(list);

    // Seventeen header bytes, followed by the start of the class record and its object id 1.
    std::vector<uint8_t> expected = {0x00, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 1, 0, 0, 0, 0, 0, 0, 0, 0x04, 1, 0, 0, 0};
    std::string name = "System.Collections.Generic.List`1[[System.Int32, mscorlib, Version=4.0.0.0, Culture=neutral, "
                       "PublicKeyToken=b77a5c561934e089]]";
    // Below 128 the length fits in a single byte, so the push of 126 is the whole length prefix. A
    // longer name would need a second byte.
    ASSERT_EQ(name.size(), 126u);
    expected.push_back(126);
    expected.insert(expected.end(), name.begin(), name.end());
    expected.insert(expected.end(), {3, 0, 0, 0});
    for (const char* member : {"_items", "_size", "_version"})
    {
        expected.push_back(static_cast<uint8_t>(std::strlen(member)));
        expected.insert(expected.end(), member, member + std::strlen(member));
    }
    expected.insert(expected.end(), {7, 0, 0, 8, 8, 8});      // primitive array, primitive, primitive; all Int32
    expected.insert(expected.end(), {9, 2, 0, 0, 0});          // _items: reference to object 2
    expected.insert(expected.end(), {2, 0, 0, 0, 2, 0, 0, 0}); // _size, _version
    // The item array is written at its full capacity of 4 and not at the list's size: 1, 2 and
    // then two unused zeros. Another growth rule in List would change these bytes.
    expected.insert(expected.end(), {0x0f, 2, 0, 0, 0, 4, 0, 0, 0, 8, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    expected.push_back(0x0b);
    EXPECT_EQ(bytes, expected);
}

TEST_F(BinaryFormatterTest, WriterRefusesClassesNotMarkedSerializable)
{
    // The root itself is serializable, so the refusal has to come from the object its field refers
    // to.
    auto* graph = sr::New<Graph>();
    graph->unmarked = sr::New<Unmarked>();
    EXPECT_TRUE(ScriptRaises<SerializationException>([&] { Store(graph); }));
    EXPECT_TRUE(ScriptRaises<System::ArgumentNullException>([&] { Store(nullptr); }));
}

// Stored data naming a class outside the allow-list is refused before any
// object is made; so is a root of another class than asked for.
TEST_F(BinaryFormatterTest, ReaderRefusesClassesOutsideTheAllowListBeforeMakingThem)
{
    auto* graph = sr::New<Graph>();
    graph->node = NewNode(1, "n");
    std::vector<uint8_t> bytes = Store(graph);

    // Allows the inner class but not the root's class, so the read has to stop at the root
    // although Node alone would pass.
    auto* nodesOnly = sr::New<AllowListBinder>()->Allow<Node>();
    // Taken after NewNode and Store, so the node made for the source graph is not counted against
    // the reader.
    int made = Node::s_Made;
    EXPECT_TRUE(ScriptRaises<SerializationException>([&] { sr::New<BinaryFormatter>(nodesOnly)->Deserialize(StreamOf(bytes)); }));
    EXPECT_TRUE(ScriptRaises<SerializationException>([&] { sr::New<BinaryFormatter>()->Deserialize(StreamOf(bytes)); }));
    EXPECT_EQ(Node::s_Made, made);

    std::vector<uint8_t> nodeBytes = Store(NewNode(3, "root"));
    // Taken again because the NewNode call just above raised the count.
    made = Node::s_Made;
    // Node is on the full allow-list, so the only ground for refusing here is the expected root
    // class.
    EXPECT_TRUE(ScriptRaises<SerializationException>([&] { Load(nodeBytes, sr::TypeObjectOf(sr::ClassOf<Graph>())); }));
    EXPECT_EQ(Node::s_Made, made);
    // The same bytes load when the right root is asked for, which shows that the refusal above was
    // not caused by the data.
    EXPECT_EQ(sr::Cast<Node>(Load(nodeBytes, sr::TypeObjectOf(sr::ClassOf<Node>())))->value, 3);
}

// Hand-made streams that a writer of ours never makes: each must be refused
// with a SerializationException.
TEST_F(BinaryFormatterTest, ReaderRefusesInconsistentGraphs)
{
    // The node has id 1 and its name string id 3; the cases below rely on both numbers.
    std::vector<uint8_t> node = Store(NewNode(5, "x"));
    // Layout: header (17), class record id 1 ..., member "next" holds ObjectNull.
    auto find = [&](const std::vector<uint8_t>& bytes, std::vector<uint8_t> pattern) {
        // Gives the offset of the first match, or the size of the bytes when the pattern does not
        // occur.
        return static_cast<size_t>(std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end()) - bytes.begin());
    };
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;

    // "next" (declared Node) refers to the string object of "name".
    {
        std::vector<uint8_t> b = node;
        size_t at = find(b, {5, 0, 0, 0, 0x0a}); // value, then the null of "next"
        // Swaps the one-byte null at offset 4 of the match for a five-byte reference to id 3,
        // leaving the rest of the stream intact, so only the class of the target is wrong.
        b.erase(b.begin() + static_cast<long>(at) + 4);
        b.insert(b.begin() + static_cast<long>(at) + 4, {9, 3, 0, 0, 0});
        cases.push_back({"reference of the wrong class", b});
    }
    // "next" refers to an object that never comes.
    {
        std::vector<uint8_t> b = node;
        size_t at = find(b, {5, 0, 0, 0, 0x0a});
        b.erase(b.begin() + static_cast<long>(at) + 4);
        // Id 77 is defined nowhere in the stream. Since references may point forward, this can be
        // known only once the remaining records have been read.
        b.insert(b.begin() + static_cast<long>(at) + 4, {9, 77, 0, 0, 0});
        cases.push_back({"dangling reference", b});
    }
    // The string reuses the object's id.
    {
        std::vector<uint8_t> b = node;
        size_t at = find(b, {6, 3, 0, 0, 0});
        // Offset 1 is the low byte of the string's id, so 3 becomes 1, the id already held by the
        // node.
        b[at + 1] = 1;
        cases.push_back({"duplicate id", b});
    }
    // A list whose count is larger than its items.
    {
        auto* list = sr::New<List<int32_t>>();
        list->Add(1);
        std::vector<uint8_t> b = Store(list);
        size_t at = find(b, {9, 2, 0, 0, 0, 1, 0, 0, 0});
        // The pattern is the item reference (5 bytes) followed by the size, so offset 5 is the low
        // byte of the size, which goes from 1 to 9.
        b[at + 5] = 9;
        cases.push_back({"list count past its items", b});
    }
    // Two lists whose item references name one array: a change to one would
    // leave empty places inside the other's count.
    {
        Holder* h = SampleHolder();
        // This is the same list class as numbers, so an item reference taken from there still fits
        // the declared class and only the sharing is at fault. Two Add calls give it count 2 and
        // version 2.
        auto* other = sr::New<List<int32_t>>();
        other->Add(1);
        other->Add(2);
        h->boxed = other;
        std::vector<uint8_t> b = Store(h);
        // A list's members: the item array's reference, then count and version (3 and 3, 2 and 2 here).
        auto items = [&](int32_t count) {
            // A match spans 13 bytes: the reference marker, 4 bytes of id, 4 of count and 4 of
            // version. The id is not compared because it is not known here.
            for (size_t at = 0; at + 13 <= b.size(); ++at)
                if (b[at] == 9 && std::equal(b.begin() + static_cast<long>(at) + 5, b.begin() + static_cast<long>(at) + 13,
                                      std::vector<uint8_t>{uint8_t(count), 0, 0, 0, uint8_t(count), 0, 0, 0}.begin()))
                    return at;
            return b.size();
        };
        size_t first = items(3), second = items(2);
        ASSERT_LT(first, b.size());
        ASSERT_LT(second, b.size());
        // The unedited stream has to load, so the refusal later can only come from the copied id.
        EXPECT_NO_THROW(Load(b));
        // Copies just the four id bytes, skipping the marker at offset 0, so the second list names
        // the first one's array.
        std::copy(b.begin() + static_cast<long>(first) + 1, b.begin() + static_cast<long>(first) + 5, b.begin() + static_cast<long>(second) + 1);
        cases.push_back({"lists sharing one item array", b});
    }
    cases.push_back({"empty", {}});
    cases.push_back({"no header", {11}});
    cases.push_back({"no root", {0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 1, 0, 0, 0, 0, 0, 0, 0, 11}});
    // The count bytes read, low byte first, as 2147483647 with nothing behind them, so the reader
    // has to refuse before reserving room for that many members.
    cases.push_back({"huge member count", {0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 1, 0, 0, 0, 0, 0, 0, 0, 4, 1, 0, 0, 0, 1, 'X', 0xff, 0xff, 0xff, 0x7f}});
    // Four bytes of seven set bits and a last one with three make 31 bits, a length of 2147483647.
    cases.push_back({"huge string", {0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 1, 0, 0, 0, 0, 0, 0, 0, 6, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0x07}});
    cases.push_back({"huge primitive array", {0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 1, 0, 0, 0, 0, 0, 0, 0, 15, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 8}});
    // The array length and the null run are both 2147483647 and agree with each other, so a few
    // bytes would describe a valid but enormous array. Only the size is a reason to refuse.
    cases.push_back({"huge null array", {0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 1, 0, 0, 0, 0, 0, 0, 0, 16, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f,
                                         14, 0xff, 0xff, 0xff, 0x7f, 11}});
    // The array has 2 elements and the run covers 3, so filling it unchecked would write one place
    // past the end.
    cases.push_back({"nulls past the array", {0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 1, 0, 0, 0, 0, 0, 0, 0, 16, 1, 0, 0, 0, 2, 0, 0, 0, 13, 3, 11}});
    cases.push_back({"jagged array", {0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 1, 0, 0, 0, 0, 0, 0, 0, 7, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 2, 11}});
    cases.push_back({"version 2", {0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 2, 0, 0, 0, 0, 0, 0, 0, 11}});

    for (const Case& c : cases)
        EXPECT_TRUE(ScriptRaises<SerializationException>([&] { Load(c.bytes); })) << c.what;
}

// Every cut-short copy of a valid stream is refused, never read past its end.
TEST_F(BinaryFormatterTest, EveryTruncationIsRefused)
{
    std::vector<uint8_t> bytes = Store(SampleHolder());
    // The full length is left out because that stream is valid; each shorter one lacks at least
    // the final end record.
    for (size_t length = 0; length < bytes.size(); ++length)
    {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(length));
        EXPECT_TRUE(ScriptRaises<SerializationException>([&] { Load(cut); })) << "length " << length;
    }
}

// Seeded damage (bit flips, overwritten counts, cuts) over a valid stream: each
// read either succeeds or raises SerializationException.
TEST_F(BinaryFormatterTest, RandomDamageNeverCrashes)
{
    std::vector<uint8_t> bytes = Store(SampleHolder());
    // A fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 random(20240607);
    for (int round = 0; round < 3000; ++round)
    {
        std::vector<uint8_t> damaged = bytes;
        int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e)
        {
            // The size is never 0 here, since the cutting edit keeps at least one byte, so the
            // remainder is always defined.
            size_t at = random() % damaged.size();
            switch (random() % 4)
            {
            case 0:
                damaged[at] ^= static_cast<uint8_t>(1u << (random() % 8));
                break;
            case 1:
                // Writes 2147483647 low byte first, the largest count a signed 32-bit field can
                // hold. Fewer than four bytes from the end, the edit is skipped.
                if (at + 4 <= damaged.size())
                    for (int k = 0; k < 4; ++k)
                        damaged[at + static_cast<size_t>(k)] = k == 3 ? 0x7f : 0xff;
                break;
            case 2:
                damaged[at] = static_cast<uint8_t>(random());
                break;
            default:
                damaged.resize(at + 1);
                break;
            }
        }
        try
        {
            // The result is not examined, because damage that hits only a stored value still gives
            // a readable graph.
            Load(damaged);
        }
        catch (const sr::ScriptException& e)
        {
            EXPECT_TRUE(e.Is<SerializationException>()) << sr::ExceptionMessage(e.Object());
        }
    }
}

TEST_F(BinaryFormatterTest, StreamIsLeftAfterTheGraph)
{
    auto* stream = sr::New<MemoryStream>();
    auto* formatter = sr::New<BinaryFormatter>(AllBinder());
    formatter->Serialize(stream, NewNode(1, "a"));
    formatter->Serialize(stream, NewNode(2, "b"));
    // Writing left the position behind the second graph, so it goes back to the start before
    // reading.
    stream->set_Position(0);
    EXPECT_EQ(sr::Cast<Node>(formatter->Deserialize(stream))->value, 1);
    EXPECT_EQ(sr::Cast<Node>(formatter->Deserialize(stream))->value, 2);
    // Equality shows that the two reads together used up exactly what the two writes produced.
    EXPECT_EQ(stream->get_Position(), stream->get_Length());
}

// A stored list may hold any version; changing it afterwards wraps around.
TEST_F(BinaryFormatterTest, StoredListAtItsLargestVersionStillChanges)
{
    auto* list = sr::New<List<int32_t>>();
    list->Add(1);
    // Set directly, because reaching this value through Add would take about two billion calls.
    list->_version = INT32_MAX;
    auto* loaded = sr::Cast<List<int32_t>>(Load(Store(list)));
    EXPECT_EQ(loaded->_version, INT32_MAX);
    // Add moves the version from 2147483647 to -2147483648. In C++ a plain signed increment would
    // be undefined there, so the list has to wrap it explicitly.
    loaded->Add(2);
    EXPECT_EQ(loaded->_version, INT32_MIN);
    EXPECT_EQ((*loaded)[1], 2);
}
