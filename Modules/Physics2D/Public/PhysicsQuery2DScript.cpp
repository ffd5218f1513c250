// The scene queries that write straight into script arrays and lists.
#include <cstring>

#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Modules/Physics2D/Public/PhysicsQuery2D.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// Without a manager the scene is null, which the queries answer with no hits.
PhysicsScene2D* SceneOf(PhysicsSceneHandle2D handle)
{
    PhysicsManager2D* manager = GetPhysicsManager2D();
    return manager != nullptr ? manager->GetPhysicsScene(handle) : nullptr;
}

// Address of an instance field inside the managed list, so callers can write through it. Gives
// null when the class has no such field or it is static.
void* ListField(ScriptingObjectPtr list, const char* name)
{
    sr::Field* field = ManagedClassFieldByName(ManagedObjectClass(list), name);
    return field != nullptr && !field->IsStatic() ? field->Address(list) : nullptr;
}
} // namespace

namespace PhysicsQuery2D
{
int RaycastArray(PhysicsSceneHandle2D handle, const Vector2f& origin, const Vector2f& direction, float distance,
    const ContactFilter& filter, System::Array* results)
{
    if (results == nullptr)
        return 0;
    // The native elements are filled first and reach the script array through CopyBack, which
    // therefore has to follow the query. The array's length is the capacity, so a one-element
    // array gets the closest-hit cast.
    OutValueArray<RaycastHit2D> out(results);
    const int count = RaycastNonAlloc(SceneOf(handle), origin, direction, distance, filter, out.Native().data(),
        int(out.Native().size()));
    out.CopyBack();
    return count;
}

int RaycastList(PhysicsSceneHandle2D handle, const Vector2f& origin, const Vector2f& direction, float distance,
    const ContactFilter& filter, System::Object* results)
{
    if (results == nullptr)
        return 0;
    dynamic_array<RaycastHit2D> hits(kMemTempAlloc);
    const int count = RaycastAll(SceneOf(handle), origin, direction, distance, filter, hits);
    auto** itemsSlot = static_cast<System::Array**>(ListField(results, "_items"));
    auto* size = static_cast<int32_t*>(ListField(results, "_size"));
    auto* version = static_cast<int32_t*>(ListField(results, "_version"));
    // Items and size are both needed to fill the list, so without either it stays unchanged. The
    // version field is optional.
    if (itemsSlot == nullptr || size == nullptr)
        return 0;
    // An array that is long enough is reused: length 4 with 2 hits stays at 4 and the size becomes
    // 2. With 6 hits a new array of 6 replaces it, and old elements aren't carried over because
    // the result replaces the contents.
    if (*itemsSlot == nullptr || ScriptingArrayLength(*itemsSlot) < uint32_t(count))
    {
        sr::Class* klass = FindManagedClassOrLogError("SedgeEngine.Physics2DModule.dll", "SedgeEngine", "RaycastHit2D");
        if (klass == nullptr)
            RaiseArgumentException("Cannot unmarshal. No scripting class type for element!");
        *itemsSlot = NewManagedArray(klass, int(sizeof(RaycastHit2D)), uintptr_t(count));
    }
    // Raw copy, so the script struct must have exactly the layout of RaycastHit2D.
    if (count > 0)
        std::memcpy(MarshalledArray(*itemsSlot).ElementAddress(), hits.data(), size_t(count) * sizeof(RaycastHit2D));
    *size = count;
    // Managed list enumerators compare this number to notice that the list changed while they were
    // running.
    if (version != nullptr)
        ++*version;
    return count;
}

int GetRayIntersectionArray(PhysicsSceneHandle2D handle, const Vector3f& origin, const Vector3f& direction,
    int32_t layerMask, System::Array* results, float distance)
{
    if (results == nullptr)
        return 0;
    OutValueArray<RaycastHit2D> out(results);
    // Hits arrive in the order the ray meets them, so a short array receives the first ones
    // crossed.
    const int count = GetRayIntersectionNonAlloc(SceneOf(handle), origin, direction, layerMask, out.Native().data(),
        int(out.Native().size()), distance);
    out.CopyBack();
    return count;
}
} // namespace PhysicsQuery2D
