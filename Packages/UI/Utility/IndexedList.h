/*
 * Keeps a list and a dictionary in step, so that for each index i the map holds i under the item
 * at i. Each change to one side is matched on the other, and writing to either directly breaks the
 * lookups. Items serve as map keys, so an item can sit in the list once only. Lookups go through
 * the map, while reads by index, copying and sorting work on the list.
 */
#pragma once
// A list with an item-to-position map: constant-time membership, position and
// removal (the last item moves into the freed slot, so order is not kept).
// Walk it by index; inserting at a position and enumerating are refused.
#include <algorithm>

#include "Packages/UI/UIModule.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"

namespace SedgeEngine::UI
{
// Does not return, so callers can place their changes after it without an else branch.
[[noreturn]] void RaiseDuplicateItem();

template<class T>
struct IndexedList : System::Object
{
    System::Collections::Generic::List<T>* m_Items;
    System::Collections::Generic::Dictionary<T, int32_t>* m_Positions;

    IndexedList()
    {
        m_Items = sr::New<System::Collections::Generic::List<T>>();
        m_Positions = sr::New<System::Collections::Generic::Dictionary<T, int32_t>>();
    }

    int32_t get_Count() const { return m_Items->get_Count(); }
    bool get_IsReadOnly() const { return false; }
    // Null is reported as absent without asking the map.
    bool Has(T item) { return item != nullptr && m_Positions->ContainsKey(item); }
    int32_t PositionOf(T item)
    {
        int32_t index = -1;
        // The lookup's result decides, not index, so a miss gives -1 whatever the lookup leaves in
        // index.
        return item != nullptr && m_Positions->TryGetValue(item, index) ? index : -1;
    }

    // A present item is refused before the list changes.
    void Append(T item)
    {
        // The count before the add is the slot the item will take: with three items present, the
        // new one is recorded at 3. One map call both tests for a duplicate and records the
        // position.
        if (!m_Positions->TryAdd(item, m_Items->get_Count()))
            RaiseDuplicateItem();
        m_Items->Add(item);
    }
    bool AppendIfAbsent(T item)
    {
        if (Has(item))
            return false;
        Append(item);
        return true;
    }
    bool Discard(T item)
    {
        // Null and absent items both come back as -1, so discarding them changes nothing and
        // returns false.
        const int32_t index = PositionOf(item);
        if (index < 0)
            return false;
        DiscardAt(index);
        return true;
    }
    // Discarding index 1 of [A, B, C, D] drops B from the map, writes D into slot 1, records D at
    // 1 and cuts the tail, leaving [A, D, C]. Indices held by callers may name another item
    // afterwards.
    void DiscardAt(int32_t index)
    {
        T item = m_Items->get_Item(index);
        m_Positions->Remove(item);
        const int32_t last = m_Items->get_Count() - 1;
        // Skipped for the last item: recording it again would put the item just removed back into
        // the map.
        if (index != last)
        {
            T moved = m_Items->get_Item(last);
            m_Items->set_Item(index, moved);
            m_Positions->set_Item(moved, index);
        }
        m_Items->RemoveAt(last);
    }

    T get_Item(int32_t index) { return m_Items->get_Item(index); }
    // An item present at another position is refused: it would sit in the list twice.
    void set_Item(int32_t index, T item)
    {
        T old = m_Items->get_Item(index);
        if (old == item)
            return;
        const int32_t present = PositionOf(item);
        if (present >= 0 && present != index)
            RaiseDuplicateItem();
        // The old key has to go, or PositionOf would still report this slot for an item no longer
        // in it.
        m_Positions->Remove(old);
        m_Positions->set_Item(item, index);
        m_Items->set_Item(index, item);
    }

    void CopyInto(sr::Array<T>* array, int32_t start)
    {
        if (array == nullptr)
            sr::Raise<System::ArgumentNullException>("array");
        // Start is bounded first and the room is found by subtraction, so no sum can overflow.
        // With length 5 and two items, start 3 fits and start 4 raises; start 5 passes only for an
        // empty list.
        if (start < 0 || start > array->get_Length() || array->get_Length() - start < get_Count())
            sr::Raise<System::ArgumentException>("The destination array is too short.");
        // The backing array can be longer than the list, so the count sets how much is copied.
        std::copy(m_Items->_items->data(), m_Items->_items->data() + get_Count(), array->data() + start);
    }
    void Empty()
    {
        m_Items->Clear();
        m_Positions->Clear();
    }

    // Removes every item the predicate holds for; a moved-in item is tested too.
    template<class Pred>
    void DiscardWhere(Pred&& predicate)
    {
        int32_t i = 0;
        while (i < get_Count())
        {
            // The index stays put after a removal. Dropping A and D from [A, B, C, D] moves D into
            // slot 0, where it is tested and dropped in turn, leaving [C, B].
            if (predicate(m_Items->get_Item(i)))
                DiscardAt(i);
            else
                ++i;
        }
    }
    void DiscardWhere(System::Predicate<T>* predicate)
    {
        if (predicate == nullptr)
            sr::Raise<System::ArgumentNullException>("match");
        // A lambda is not a Predicate pointer, so this picks the template overload above.
        DiscardWhere([predicate](T item) { return predicate->Invoke(item); });
    }

    // Sorts (not stable) with a three-way comparison and rewrites the positions.
    template<class Compare>
    void Reorder(Compare&& compare)
    {
        T* data = m_Items->_items->data();
        // Items move in the backing array while the map still holds the old positions, so the
        // comparison must not rely on them. It must also order items consistently, as std::sort
        // requires; a result of zero counts as not less.
        std::sort(data, data + get_Count(), [&compare](const T& a, const T& b) { return compare(a, b) < 0; });
        for (int32_t i = 0; i < get_Count(); ++i)
            m_Positions->set_Item(data[i], i);
    }
    void Reorder(System::Comparison<T>* comparison)
    {
        if (comparison == nullptr)
            sr::Raise<System::ArgumentNullException>("comparison");
        Reorder([comparison](T a, T b) { return comparison->Invoke(a, b); });
    }

    // Inserting in the middle would shift each later item and make its recorded position wrong.
    void Insert(int32_t, T) { sr::Raise<System::NotSupportedException>("An indexed list does not keep positions."); }
    System::Object* GetEnumerator()
    {
        sr::Raise<System::NotImplementedException>("Walk an indexed list by index.");
    }

    static sr::Class* CreateScriptClass()
    {
        // Scripts get the single-item operations and Empty; copying, sorting and removal by
        // predicate are not declared to them here.
        return sr::DefineGenericInstance<IndexedList, System::Object>(sr::GetOrCreateImage(kUIAssembly), "SedgeEngine.UI",
            "IndexedList`1", {sr::TypeClassOf<T>()})
            .Field("m_Items", &IndexedList::m_Items, sr::kFieldPrivate)
            .Field("m_Positions", &IndexedList::m_Positions, sr::kFieldPrivate)
            .template Method<&IndexedList::get_Count>("get_Count")
            .template Method<&IndexedList::get_Item>("get_Item", {"index"})
            .template Method<&IndexedList::set_Item>("set_Item", {"index", "item"})
            .template Method<&IndexedList::Append>("Append", {"item"})
            .template Method<&IndexedList::AppendIfAbsent>("AppendIfAbsent", {"item"})
            .template Method<&IndexedList::Discard>("Discard", {"item"})
            .template Method<&IndexedList::DiscardAt>("DiscardAt", {"index"})
            .template Method<&IndexedList::Has>("Has", {"item"})
            .template Method<&IndexedList::PositionOf>("PositionOf", {"item"})
            .template Method<&IndexedList::Empty>("Empty");
    }
};
}  // namespace SedgeEngine::UI
