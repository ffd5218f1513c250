/*
 * Matches physics script operations by exact signature and keeps the matches in one shared object.
 * The first get_Instance call constructs that object, whose constructor runs Bind once per slot;
 * later calls return it without searching again. A failed lookup leaves a null method in its slot,
 * which callers can test before casting.
 */
#include "Packages/UI/EventSystem/PhysicsQueryCache.h"

#include <cstring>
#include <initializer_list>

namespace SedgeEngine::EventSystems
{
namespace
{
// The public static operation `name` of the class whose parameter types are
// exactly `parameters` (display names, "&" marking by-reference) and whose
// result is `result`; null when the module or the operation is missing.
const sr::Method* Bind(const char* assembly, const char* className, const char* name, const char* result,
    std::initializer_list<const char*> parameters)
{
    sr::Image* image = sr::FindImage(assembly);
    if (image == nullptr)
        return nullptr;
    sr::Class* klass = sr::FindClass(image, "SedgeEngine", className);
    if (klass == nullptr)
        return nullptr;
    for (const sr::Method* m : klass->methods)
    {
        // Overloads share a name, so the modifiers, parameter count and result must agree as well.
        // The count check also keeps the index in the loop below inside m->parameters.
        if (m->name != name || !m->IsStatic() || (m->flags & sr::kMethodPublic) == 0 ||
            m->parameters.size() != parameters.size() || m->returnType.Name() != result)
            continue;
        bool same = true;
        size_t i = 0;
        // Position matters: Ray, Single, Int32 does not match Ray, Int32, Single. After one
        // mismatch the short circuit skips the remaining comparisons.
        for (const char* p : parameters)
            same = same && m->parameters[i++].type.Name() == p;
        if (same)
            return m;
    }
    return nullptr;
}

}  // namespace

PhysicsQueryCache::PhysicsQueryCache()
{
    // In the order the slots are bound; the 2D cast shares the 3D cast's name.
    m_RayCast3D.method = Bind(kPhysicsModuleAssembly, "Physics", "Raycast", "System.Boolean",
        {"SedgeEngine.Ray", "SedgeEngine.RaycastHit&", "System.Single", "System.Int32"});
    m_RayCast2D.method = Bind(kPhysics2DModuleAssembly, "Physics2D", "Raycast", "SedgeEngine.RaycastHit2D",
        {"SedgeEngine.Vector2", "SedgeEngine.Vector2", "System.Single", "System.Int32"});
    m_RayCastAll3D.method = Bind(kPhysicsModuleAssembly, "Physics", "RaycastAll", "SedgeEngine.RaycastHit[]",
        {"SedgeEngine.Ray", "System.Single", "System.Int32"});
    m_RayIntersectAll2D.method = Bind(kPhysics2DModuleAssembly, "Physics2D", "GetRayIntersectionAll",
        "SedgeEngine.RaycastHit2D[]", {"SedgeEngine.Ray", "System.Single", "System.Int32"});
    // This form fills the array passed in and returns a count, hence the Int32 result; the one
    // above returns the array itself.
    m_RayIntersectBuffer2D.method = Bind(kPhysics2DModuleAssembly, "Physics2D", "GetRayIntersectionNonAlloc", "System.Int32",
        {"SedgeEngine.Ray", "SedgeEngine.RaycastHit2D[]", "System.Single", "System.Int32"});
    m_RayCastBuffer3D.method = Bind(kPhysicsModuleAssembly, "Physics", "RaycastNonAlloc", "System.Int32",
        {"SedgeEngine.Ray", "SedgeEngine.RaycastHit[]", "System.Single", "System.Int32"});
}

PhysicsQueryCache* PhysicsQueryCache::get_Instance()
{
    // An operation that cannot be found when the object is constructed stays unbound until Reset
    // clears s_Instance.
    if (s_Instance == nullptr)
        s_Instance = sr::New<PhysicsQueryCache>();
    return s_Instance;
}

void RegisterPhysicsQueryCache(sr::Image* image)
{
    sr::DefineClass<PhysicsQueryCache, System::Object>(image, "SedgeEngine.EventSystems", "PhysicsQueryCache")
        .StaticField("s_Instance", &PhysicsQueryCache::s_Instance, sr::kFieldPrivate)
        .Method<&PhysicsQueryCache::get_Instance>("get_Instance");
}
}  // namespace SedgeEngine::EventSystems
