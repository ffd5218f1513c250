/*
 * Holds the parts of the field executors that need no visitor: copying animation curves to and
 * from their serialized value, finding the class of a field kind and finding the layout of the
 * generic list. A class that is missing or laid out differently is answered with null, an unknown
 * list layout with offsets of -1.
 */
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/BuildScriptFieldTraits.h"

#include "Runtime/Scripting/CommonScriptingClasses.h"

void ScriptAnimationCurve::CopyFrom(const AnimationCurve& curve)
{
    const AnimationCurve::KeyframeContainer& source = curve.GetKeys();
    keys.resize_uninitialized(source.size());
    // An empty container may have no data pointer, which memcpy must not be given.
    if (!source.empty())
        std::memcpy(static_cast<void*>(keys.data()), source.data(), source.size() * sizeof(ScriptKeyframe));
    preInfinity = curve.GetPreInfinity();
    postInfinity = curve.GetPostInfinity();
    rotationOrder = int32_t(curve.GetRotationOrder());
}

void ScriptAnimationCurve::CopyTo(AnimationCurve& curve) const
{
    AnimationCurve::KeyframeContainer& target = curve.GetKeys();
    target.resize_uninitialized(keys.size());
    if (!keys.empty())
        std::memcpy(static_cast<void*>(target.data()), keys.data(), keys.size() * sizeof(ScriptKeyframe));
    curve.SetPreInfinity(preInfinity);
    curve.SetPostInfinity(postInfinity);
    curve.SetRotationOrder(RotationOrder(rotationOrder));
    // The keys were written straight into the container, so whatever the curve cached from the old
    // ones is stale.
    curve.InvalidateCache();
}

sr::Class* FindScriptFieldKindClass(const char* nameSpace, const char* name, size_t valueSize, const char* assembly)
{
    sr::Class* klass = nullptr;
    if (std::strcmp(nameSpace, "System") == 0)
        klass = FindCoreLibraryClass(nameSpace, name);
    else if (const sr::Image* image = sr::FindImage(assembly))
        klass = sr::FindClass(image, nameSpace, name);
    // A valueSize of 0 skips the size check, as for strings and wrapper kinds; with 12 bytes
    // expected and 16 found the answer is null.
    if (klass == nullptr || valueSize == 0)
        return klass;
    // The executors copy values by their own layout; a differing script layout must not be touched.
    if (ManagedClassArrayElementSize(klass) != valueSize)
    {
        ErrorStringMsg("The script type %s.%s takes %u bytes, not the %u its serialized form has; its fields are not serialized.",
            nameSpace, name, unsigned(ManagedClassArrayElementSize(klass)), unsigned(valueSize));
        return nullptr;
    }
    return klass;
}

namespace script_executors
{
ListLayout GetListLayout(sr::Class* listClass)
{
    // Every generic list shares one layout: found once.
    static ListLayout s_Layout;
    static std::atomic<bool> s_Found {false};
    if (s_Found.load(std::memory_order_acquire))
        return s_Layout;
    ListLayout layout;
    sr::Field* items = ManagedListItemsField(listClass);
    sr::Field* size = listClass != nullptr ? ManagedClassFieldByName(listClass, "_size") : nullptr;
    // A failed lookup is not remembered: the answer keeps both offsets at -1 and the next call
    // searches again.
    if (items == nullptr || size == nullptr)
        return layout;
    layout.itemsOffset = ManagedFieldOffset(items);
    layout.sizeOffset = ManagedFieldOffset(size);
    s_Layout = layout;
    s_Found.store(true, std::memory_order_release);
    return layout;
}
}
