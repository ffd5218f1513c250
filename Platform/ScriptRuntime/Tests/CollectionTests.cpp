/*
 * Runs the generic collections through their C++ interface and compares contents, order and raised
 * exceptions with those of the class library. List and Dictionary are also examined as script
 * classes, by name, generic arguments, field offset and invocation through the runtime. The
 * dictionary tests move from ordinary use to entries added with a given hash and on to tables of
 * many sizes. Expected failures go through Raises, which tells the exception types apart.
 */
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/QueueStack.h"
#include "Platform/ScriptRuntime/Tests/TestSupport.h"

using namespace System::Collections::Generic;

namespace
{
// True when f raises a script exception that is an E. Raising nothing, or another script
// exception, gives false; a C++ exception of another kind passes through to the caller.
template<class E, class F>
bool Raises(F f)
{
    try
    {
        f();
    }
    catch (const sr::ScriptException& e)
    {
        return e.Is<E>();
    }
    return false;
}
}

class CollectionTest : public ScriptRuntimeTest
{
};

TEST_F(CollectionTest, ListKeepsOrderAndChecksIndexes)
{
    auto* list = sr::New<List<int32_t>>();
    for (int32_t i = 0; i < 10; ++i)
        list->Add(i * i);
    list->Insert(0, -1);
    // With -1 inserted in front, the squares have moved up by one and index 5 holds 16. Remove(81)
    // below goes by value instead.
    list->RemoveAt(5); // 16
    EXPECT_TRUE(list->Remove(81));
    EXPECT_FALSE(list->Remove(1000));
    std::vector<int32_t> seen;
    for (int32_t v : *list)
        seen.push_back(v);
    EXPECT_EQ(seen, (std::vector<int32_t>{-1, 0, 1, 4, 9, 25, 36, 49, 64}));
    EXPECT_EQ(list->IndexOf(25), 5);
    // Nine elements are left, so 9 is the first index that cannot be read. Insert is tried with
    // 10, since inserting at the count itself is an append.
    EXPECT_TRUE(Raises<System::ArgumentOutOfRangeException>([&] { list->get_Item(9); }));
    EXPECT_TRUE(Raises<System::ArgumentOutOfRangeException>([&] { list->get_Item(-1); }));
    EXPECT_TRUE(Raises<System::ArgumentOutOfRangeException>([&] { list->Insert(10, 0); }));
    // Changing a list while it is being enumerated must raise, not carry on over altered storage.
    EXPECT_TRUE(Raises<System::InvalidOperationException>([&] {
        for (int32_t v : *list)
            if (v == 4)
                list->Add(5);
    }));
    // b - a sorts in descending order; these values are small enough that the difference cannot
    // overflow.
    list->Sort(System::Comparison<int32_t>::FromLambda([](int32_t a, int32_t b) { return b - a; }));
    EXPECT_EQ((*list)[0], 64);
    EXPECT_EQ(list->ToArray()->get_Length(), list->get_Count());

    // Script-visible shape: List`1 with its element class and _items at offset 16.
    sr::Class* klass = list->GetClass();
    EXPECT_EQ(klass->name, "List`1");
    EXPECT_EQ(klass->image, sr::CoreImage());
    EXPECT_EQ(klass->genericArguments[0], sr::ClassOf<int32_t>());
    EXPECT_EQ(sr::FindField(klass, "_items")->offset, 16);
    EXPECT_EQ(klass->genericDefinition, sr::FindClass(sr::CoreImage(), "System.Collections.Generic", "List`1"));
    int32_t index = 1;
    // Invoke takes a pointer to each value argument and returns the result boxed, hence the Unbox
    // before comparing it with the direct call.
    void* args[] = {&index};
    System::Exception* exception = nullptr;
    EXPECT_EQ(sr::Unbox<int32_t>(sr::Invoke(sr::FindMethod(klass, "get_Item"), list, args, &exception)), list->get_Item(1));

    auto* strings = sr::New<List<System::String*>>();
    strings->Add(sr::Str("b"));
    strings->Add(sr::Str("a"));
    strings->Sort();
    EXPECT_EQ(sr::ToUtf8((*strings)[0]), "a");
    EXPECT_TRUE(strings->Contains(sr::Str("b"))); // by value, not identity
}

TEST_F(CollectionTest, DictionaryFindsRemovesAndRaises)
{
    auto* d = sr::New<Dictionary<System::String*, int32_t>>();
    const char* names[] = {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"};
    for (int32_t i = 0; i < 10; ++i)
        d->Add(sr::Str(names[i]), i + 1);
    EXPECT_EQ(d->get_Count(), 10);
    EXPECT_EQ(d->get_Item(sr::Str("seven")), 7);
    std::vector<std::string> order;
    for (const auto& pair : *d)
        order.push_back(sr::ToUtf8(pair.key));
    EXPECT_EQ(order.front(), "one"); // insertion order without removals
    EXPECT_EQ(order.back(), "ten");

    EXPECT_TRUE(Raises<System::Collections::Generic::KeyNotFoundException>([&] { d->get_Item(sr::Str("zero")); }));
    // Add refuses a key that is present, while set_Item below overwrites it.
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { d->Add(sr::Str("two"), 0); }));
    EXPECT_TRUE(Raises<System::ArgumentNullException>([&] { d->get_Item(nullptr); }));

    EXPECT_TRUE(d->Remove(sr::Str("three")));
    EXPECT_FALSE(d->Remove(sr::Str("three")));
    d->set_Item(sr::Str("eleven"), 11); // reuses the freed slot
    order.clear();
    for (const auto& pair : *d)
        order.push_back(sr::ToUtf8(pair.key));
    // The slot of "three" was the third, and enumeration walks the slots, so the new key turns up
    // in the middle and not at the end.
    EXPECT_EQ(order[2], "eleven");
    int32_t value = 0;
    EXPECT_TRUE(d->TryGetValue(sr::Str("eleven"), value));
    EXPECT_EQ(value, 11);
    EXPECT_FALSE(d->TryGetValue(sr::Str("three"), value));
    // A failed lookup resets the output to 0; it does not keep the 11 from the call before.
    EXPECT_EQ(value, 0);
    d->set_Item(sr::Str("one"), 100);
    EXPECT_EQ(d->get_Item(sr::Str("one")), 100);
    // One removed and one added keep the count at 10, and overwriting "one" adds nothing.
    EXPECT_EQ(d->get_Count(), 10);
    EXPECT_TRUE(Raises<System::InvalidOperationException>([&] {
        for (const auto& pair : *d)
            d->Remove(pair.key);
    }));

    // The boxes are referenced from the dictionary alone, so the collection below must trace its
    // values, or they are lost.
    auto* big = sr::New<Dictionary<int32_t, System::Object*>>();
    for (int32_t i = 0; i < 5000; ++i)
        big->Add(i * 7, sr::Box(i));
    sr::CollectGarbage();
    for (int32_t i = 0; i < 5000; i += 97)
        EXPECT_EQ(sr::Unbox<int32_t>(big->get_Item(i * 7)), i);
    EXPECT_EQ(big->GetClass()->name, "Dictionary`2");
    EXPECT_EQ(big->GetClass()->genericArguments[1], sr::ClassOf<System::Object>());
}

TEST_F(CollectionTest, DictionaryFilledWithKnownHashesIsTheDictionaryOfItsKeys)
{
    // Entries set with the key's hash given are found, overwritten and removed
    // by ordinary calls, and keep insertion order, as set_Item's are.
    auto* d = sr::New<Dictionary<System::String*, int32_t>>(3);
    const char* names[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota"};
    for (int32_t i = 0; i < 9; ++i)
    {
        System::String* key = sr::Str(names[i]);
        // The hash passed in has to be the one the dictionary would compute itself; otherwise
        // later lookups would search another bucket.
        d->SetItemWithHash(key, sr::DefaultHash(key), i);
    }
    System::String* beta = sr::Str("beta");
    d->SetItemWithHash(beta, sr::DefaultHash(beta), 100);
    // Setting "beta" again replaced its value, so there are still nine entries, in a table created
    // for three and grown since.
    EXPECT_EQ(d->get_Count(), 9);
    EXPECT_EQ(d->get_Item(sr::Str("beta")), 100);
    EXPECT_EQ(d->get_Item(sr::Str("iota")), 8);
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { d->Add(sr::Str("gamma"), 0); }));
    EXPECT_TRUE(Raises<System::ArgumentNullException>([&] { d->SetItemWithHash(nullptr, 0, 0); }));
    EXPECT_TRUE(d->Remove(sr::Str("alpha")));
    std::vector<std::string> order;
    for (const auto& pair : *d)
        order.push_back(sr::ToUtf8(pair.key));
    EXPECT_EQ(order, (std::vector<std::string>{"beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota"}));
}

TEST_F(CollectionTest, DictionaryOfAnyCapacityFindsKeysOfEveryHash)
{
    // Keys whose hashes spread over all 32 bits, the sign bit included, in
    // tables sized as asked and then grown past it: each is found, replaced and
    // removed in its own bucket, and enumeration keeps insertion order.
    for (int32_t capacity : {0, 1, 2, 6, 7, 16, 100})
    {
        auto* d = sr::New<Dictionary<int32_t, int32_t>>(capacity);
        // Always more than the capacity asked for, so the table has to grow: 40 entries for
        // capacity 0, 340 for 100.
        const int32_t n = 3 * capacity + 40;
        // Multiplying by an odd number modulo 2^32 maps different i to different keys. The product
        // is unsigned, as signed overflow would be undefined.
        auto keyOf = [](int32_t i) { return static_cast<int32_t>(static_cast<uint32_t>(i) * 0x9E3779B1u); };
        for (int32_t i = 0; i < n; ++i)
            d->Add(keyOf(i), i);
        for (int32_t i = 0; i < n; i += 3)
            d->set_Item(keyOf(i), -i);
        for (int32_t i = 1; i < n; i += 5)
            EXPECT_TRUE(d->Remove(keyOf(i)));
        int32_t expected = 0;
        for (const auto& pair : *d)
        {
            // Steps over the indexes removed above, so the walk expects 0, 2, 3, 4, 5, 7 and so
            // on, with multiples of 3 negated: 3 carries -3.
            while (expected % 5 == 1)
                ++expected;
            EXPECT_EQ(pair.key, keyOf(expected)) << capacity;
            EXPECT_EQ(pair.value, expected % 3 == 0 ? -expected : expected) << capacity;
            ++expected;
        }
        for (int32_t i = 0; i < n; ++i)
        {
            int32_t value = 0;
            EXPECT_EQ(d->TryGetValue(keyOf(i), value), i % 5 != 1) << capacity << " " << i;
        }
        // Index n is the first one not added, so its key must be absent.
        EXPECT_FALSE(d->ContainsKey(keyOf(n)));
    }
}

TEST_F(CollectionTest, HashSetQueueAndStack)
{
    auto* set = sr::New<HashSet<int32_t>>();
    EXPECT_TRUE(set->Add(3));
    EXPECT_FALSE(set->Add(3));
    EXPECT_TRUE(set->Contains(3));
    EXPECT_TRUE(set->Remove(3));
    EXPECT_EQ(set->get_Count(), 0);

    auto* queue = sr::New<Queue<int32_t>>();
    for (int32_t i = 0; i < 6; ++i)
        queue->Enqueue(i);
    EXPECT_EQ(queue->Dequeue(), 0);
    // Adding after a removal makes the queue reuse or extend its storage; the order 1 to 6 must
    // hold either way.
    queue->Enqueue(6);
    for (int32_t i = 1; i <= 6; ++i)
        EXPECT_EQ(queue->Dequeue(), i);
    EXPECT_TRUE(Raises<System::InvalidOperationException>([&] { queue->Dequeue(); }));

    auto* stack = sr::New<Stack<System::String*>>();
    stack->Push(sr::Str("a"));
    stack->Push(sr::Str("b"));
    EXPECT_EQ(sr::ToUtf8(stack->Pop()), "b");
    EXPECT_EQ(sr::ToUtf8(stack->Peek()), "a");
    stack->Pop();
    EXPECT_TRUE(Raises<System::InvalidOperationException>([&] { stack->Pop(); }));
}
