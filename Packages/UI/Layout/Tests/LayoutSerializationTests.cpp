// The layout components' serialized fields: what is written reads back, and
// seeded damage to the written bytes (truncation, bit flips, huge counts)
// reads without a crash through both binary readers.
#include <random>

#include "Modules/JSONSerialize/Public/JSONScriptObject.h"
#include "Packages/UI/Layout/Fitters.h"
#include "Packages/UI/Layout/LayoutGroups.h"
#include "Packages/UI/Layout/ScrollRect.h"
#include "Packages/UI/Layout/Tests/LayoutTestSupport.h"

namespace
{
// Scripting start-up calls this with the test assembly's image, which stays unused: both modules
// go into images looked up or created by their own names.
void RegisterNothing(sr::Image*)
{
    SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
    SUI::RegisterUIModule(sr::GetOrCreateImage(SUI::kUIAssembly));
}

class LayoutSerializationTest : public LayoutFixture
{
protected:
    static void SetUpTestSuite() { StartWith("UILayoutSerializationTest.dll", &RegisterNothing); }
    void SetUp() override
    {
        UseTestAssemblies({"UILayoutSerializationTest.dll", SUI::kUIAssembly, SE::kUIModuleAssembly});
        LayoutFixture::SetUp();
    }
    // Returns the serialized fields of `source` as plain bytes. They carry no field names or
    // types, so they make sense only to a reader that walks the same class in the same order.
    static std::vector<uint8_t> Write(System::Object* source)
    {
        dynamic_array<uint8_t> written(kMemTempAlloc);
        SequentialBinaryWrite writer(written, 0);
        TransferScriptObject(writer, source, source->GetClass());
        // The writer fills an array from the temporary allocator, so the bytes are copied into a
        // vector that can outlive this call.
        return std::vector<uint8_t>(written.begin(), written.end());
    }
    // Overwrites the fields of `target` in the order its class declares them to the transfer. The
    // bytes must come from an object of the same class, because nothing here checks that they do.
    static void Read(const std::vector<uint8_t>& bytes, System::Object* target)
    {
        SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
        TransferScriptObject(reader, target, target->GetClass());
    }
};

// The names serve both to create the components and to label the root of their type trees, so they
// have to match the registered class names exactly.
const char* const kSerializedClasses[] = {"LayoutElement", "HorizontalLayoutGroup", "VerticalLayoutGroup", "GridLayoutGroup",
                                          "ContentSizeFitter", "AspectRatioFitter", "CanvasScaler", "ScrollRect"};
}  // namespace

TEST_F(LayoutSerializationTest, WrittenFieldsReadBack)
{
    // Sources go on one object and copies on the other. A copy starts with its own defaults, so a
    // value set on the source can reach it only through the bytes.
    SE::RectTransform* a = MakeRect("a", nullptr, 10, 10);
    SE::RectTransform* b = MakeRect("b", nullptr, 10, 10);

    auto* element = AddElement(a, 30, 40, 2, 5);
    element->set_excludedFromLayout(true);
    auto* elementCopy = AddUI<SUI::LayoutElement>(b, "LayoutElement");
    Read(Write(element), elementCopy);
    EXPECT_TRUE(elementCopy->get_excludedFromLayout());
    EXPECT_EQ(elementCopy->get_widthMinimum(), 30);
    EXPECT_EQ(elementCopy->get_widthPreferred(), 40);
    EXPECT_EQ(elementCopy->get_widthFlexible(), 2);
    // AddElement sets widths only, so this checks that a property left unset is still unset after
    // the trip.
    EXPECT_EQ(elementCopy->get_heightPreferred(), -1);
    EXPECT_EQ(elementCopy->get_sizePriority(), 5);

    auto* grid = AddUI<SUI::GridLayoutGroup>(a, "GridLayoutGroup");
    // The inset is an object of its own, changed in place here, so its fields test that nested
    // objects are written and read along with the component.
    grid->get_inset()->set_left(7);
    grid->get_inset()->set_bottom(9);
    grid->set_childAnchor(SE::TextAnchor::LowerRight);
    grid->set_cell(SE::Vector2 {20, 30});
    grid->set_countRule(SUI::GridCountRule::FixedRows);
    grid->set_fixedCount(4);
    auto* gridCopy = AddUI<SUI::GridLayoutGroup>(b, "GridLayoutGroup");
    Read(Write(grid), gridCopy);
    EXPECT_EQ(gridCopy->get_inset()->get_left(), 7);
    EXPECT_EQ(gridCopy->get_inset()->get_bottom(), 9);
    EXPECT_EQ(gridCopy->get_childAnchor(), SE::TextAnchor::LowerRight);
    EXPECT_EQ(gridCopy->get_cell(), (SE::Vector2 {20, 30}));
    EXPECT_EQ(gridCopy->get_countRule(), SUI::GridCountRule::FixedRows);
    EXPECT_EQ(gridCopy->get_fixedCount(), 4);

    auto* scaler = AddUI<SUI::CanvasScaler>(a, "CanvasScaler");
    scaler->set_scaleRule(SUI::CanvasScaleRule::FollowScreenSize);
    scaler->set_referenceResolution(SE::Vector2 {1024, 768});
    scaler->set_widthHeightBlend(0.25f);
    auto* scalerCopy = AddUI<SUI::CanvasScaler>(b, "CanvasScaler");
    Read(Write(scaler), scalerCopy);
    EXPECT_EQ(scalerCopy->get_scaleRule(), SUI::CanvasScaleRule::FollowScreenSize);
    EXPECT_EQ(scalerCopy->get_referenceResolution(), (SE::Vector2 {1024, 768}));
    // Exact comparison is right for these floats, because binary transfer copies their bits
    // without rounding.
    EXPECT_EQ(scalerCopy->get_widthHeightBlend(), 0.25f);

    auto* scroll = AddUI<SUI::ScrollRect>(a, "ScrollRect");
    scroll->set_limitMode(SUI::ScrollLimitMode::HardStop);
    scroll->set_momentumDecay(0.5f);
    auto* scrollCopy = AddUI<SUI::ScrollRect>(b, "ScrollRect");
    Read(Write(scroll), scrollCopy);
    EXPECT_EQ(scrollCopy->get_limitMode(), SUI::ScrollLimitMode::HardStop);
    EXPECT_EQ(scrollCopy->get_momentumDecay(), 0.5f);
    // The event must exist after a read, since callers add listeners to it without a null check.
    EXPECT_NE(scrollCopy->get_onScrolled(), nullptr);
}

TEST_F(LayoutSerializationTest, DamagedFieldsReadSafely)
{
    // The fixed seed gives the same damage on each run, so a failing round can be reproduced.
    // Adding or reordering random() calls or classes changes every round after that point.
    std::mt19937 random(4321);
    for (const char* name : kSerializedClasses)
    {
        SE::RectTransform* rect = MakeRect(name, nullptr, 10, 10);
        auto* source = AddUI<SE::EventSystems::UIComponentBase>(rect, name);
        const std::vector<uint8_t> original = Write(source);
        // The tree records the layout of the undamaged fields. The second reader finds its way by
        // this description, while the first one relies on order alone.
        TypeTree tree;
        TypeTreeBuilder builder(tree, 0);
        builder.EnterField("Base", name, nullptr, 0);
        TransferScriptObject(builder, source, source->GetClass());
        builder.LeaveField();
        // One target takes all 200 rounds, so each read also starts from whatever the previous
        // damage left in it. The source is never read into, which keeps `original` intact.
        auto* target = AddUI<SE::EventSystems::UIComponentBase>(rect, name);
        for (int round = 0; round < 200; ++round)
        {
            std::vector<uint8_t> bytes = original;
            switch (random() % 3)
            {
            // The added 1 allows every length from 0 to the full size, so both an empty buffer and
            // an uncut one occur.
            case 0: bytes.resize(random() % (bytes.size() + 1)); break;
            case 1:
                // One to four bits are flipped. The emptiness test keeps the modulo below from
                // dividing by zero.
                for (int flips = 1 + int(random() % 4); flips > 0 && !bytes.empty(); --flips)
                    bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
                break;
            default:
                // Overwrites one four-byte slot at a multiple of 4: of 10 bytes, the slot at 0 or
                // at 4. Fewer than 4 bytes have no whole slot and would make the modulo divide by
                // zero.
                if (bytes.size() >= 4)
                {
                    const int32_t huge[] = {0x7FFFFFFF, -1, 0x10000000, 0x40000};
                    std::memcpy(&bytes[(random() % (bytes.size() / 4)) * 4], &huge[random() % 4], 4);
                }
                break;
            }
            SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
            TransferScriptObject(reader, target, target->GetClass());
            // However large a damaged count claims to be, the reader may not move past the end of
            // the buffer.
            EXPECT_LE(reader.GetPosition(), bytes.size()) << name;
            SafeBinaryRead safe;
            safe.Init(tree.Root(), bytes.data(), bytes.size(), 0);
            // Fields are transferred, and LeaveField called, only when the root was entered. This
            // path has no expectation of its own: it passes by returning.
            if (safe.EnterField("Base", name, nullptr, kIgnoreTypeName) > 0)
            {
                TransferScriptObject(safe, target, target->GetClass());
                safe.LeaveField();
            }
        }
    }
}
