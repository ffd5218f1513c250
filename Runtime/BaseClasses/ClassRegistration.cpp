/*
 * Gathers what the program's classes declare about themselves and combines it with a constant
 * class table into descriptors for RegisterTypeRecord. Static objects act first: class
 * registrations link themselves into one list, while callbacks and attributes wait in fixed
 * arrays. RegisterBuildClasses then walks the table, looks up each row's list entry, merges the
 * waiting data and submits the result; classes that brought their own name follow. It must
 * therefore run after static construction, since a declaration that arrives later is not seen by
 * it.
 */
#include "Runtime/BaseClasses/ClassRegistration.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Graphics/LowerResBlitTexture.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/GUILayer.h"
#include "Runtime/Camera/GUITexture.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/TagManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Player/RuntimeInitializeOnLoadManager.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Shaders/CGProgram.h"
#include "Runtime/Shaders/ComputeShader.h"
#include "Runtime/Shaders/GpuPrograms/ShaderVariantCollection.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Transform/RectTransform.h"

// EditorExtension puts nothing into the stream, so its write, read and remap bodies are empty.
// Write and read have to change together: a byte written but not read back would shift everything
// stored after it.
IMPLEMENT_OBJECT_CLASS(EditorExtension, kClassEditorExtension)
void EditorExtension::WriteBinary(SequentialBinaryWrite&) {}
void EditorExtension::ReadBinary(SequentialBinaryRead&) {}
void EditorExtension::RemapInstanceIDs(InstanceIDRemapTransfer&) {}

namespace
{
// Classes register through static objects in their own files, which a program
// links from the static libraries only when something names them. Naming their
// records here links every class of the build into every program that registers
// the build's classes, so that stored objects of any of them can be produced.
[[gnu::used]] const TypeRecord* const kLinkedClasses[] = {
    &Animation::s_TypeRecord, &AnimationClip::s_TypeRecord, &Mesh::s_TypeRecord,
    &MeshFilter::s_TypeRecord, &MeshRenderer::s_TypeRecord,
    &SkinnedMeshRenderer::s_TypeRecord, &SpriteRenderer::s_TypeRecord, &Sprite::s_TypeRecord,
    &Texture2D::s_TypeRecord, &TimeManager::s_TypeRecord, &DelayedCallManager::s_TypeRecord,
    &TagManager::s_TypeRecord, &MonoBehaviour::s_TypeRecord, &MonoManager::s_TypeRecord,
    &MonoScript::s_TypeRecord, &TextAsset::s_TypeRecord, &UI::RectTransform::s_TypeRecord,
    &PlayerSettings::s_TypeRecord, &InputManager::s_TypeRecord, &BuildSettings::s_TypeRecord,
    &RuntimeInitializeOnLoadManager::s_TypeRecord, &ResourceManager::s_TypeRecord,
    &Shader::s_TypeRecord, &Material::s_TypeRecord, &ScriptMapper::s_TypeRecord,
    &CGProgram::s_TypeRecord, &ComputeShader::s_TypeRecord, &ShaderVariantCollection::s_TypeRecord,
    &Cubemap::s_TypeRecord,
    &RenderTexture::s_TypeRecord, &Texture3D::s_TypeRecord, &Texture2DArray::s_TypeRecord,
    &LowerResBlitTexture::s_TypeRecord,
    &QualitySettings::s_TypeRecord, &LightmapSettings::s_TypeRecord, &Light::s_TypeRecord,
    &GraphicsSettings::s_TypeRecord, &RenderSettings::s_TypeRecord, &Camera::s_TypeRecord,
    &GUILayer::s_TypeRecord, &GUITexture::s_TypeRecord, &LightProbes::s_TypeRecord,
};

// These short names fill the last two columns of the class table. A row ending in "C, S" is
// concrete and sealed, so isAbstract is false and isSealed is true. Both enums convert to bool, so
// the compiler does not notice when the two columns are swapped.
enum : bool { A = true, C = false };  // abstract / concrete
enum : bool { S = true, O = false };  // sealed / open

// Each row gives the ID, name, namespace, module, base ID and the two flags. A base of -1 marks
// the root, and only Object has it. The RectTransform row, for example, names Transform as its
// base, and Transform's row names Component. IDs must be unique, because lookups stop at the first
// match. Bases stand before the classes derived from them. The row's index also selects its slot
// in s_TableRecords.
const ClassTableEntry kClassTable[] = {
    {kClassObject, "Object", "", "Core", -1, A, O},
    {kClassEditorExtension, "EditorExtension", "", "Core", kClassObject, A, O},
    {kClassGameObject, "GameObject", "", "Core", kClassEditorExtension, C, S},
    {kClassComponent, "Component", "Sedge", "Core", kClassEditorExtension, C, O},
    {kClassNamedObject, "NamedObject", "", "Core", kClassEditorExtension, A, O},
    {kClassGameManager, "GameManager", "", "Core", kClassObject, A, O},
    {kClassGlobalGameManager, "GlobalGameManager", "", "Core", kClassGameManager, A, O},
    {kClassLevelGameManager, "LevelGameManager", "", "Core", kClassGameManager, A, O},
    {kClassTransform, "Transform", "", "Core", kClassComponent, C, O},
    {kClassRectTransform, "RectTransform", "UI", "Core", kClassTransform, C, S},
    {kClassBehaviour, "Behaviour", "", "Core", kClassComponent, A, O},
    {kClassMonoBehaviour, "MonoBehaviour", "", "Core", kClassBehaviour, C, S},
    {kClassTimeManager, "TimeManager", "", "Core", kClassGlobalGameManager, C, S},
    {kClassAudioManager, "AudioManager", "", "Audio", kClassGlobalGameManager, C, S},
    {kClassInputManager, "InputManager", "", "Core", kClassGlobalGameManager, C, S},
    {kClassPhysics2DSettings, "Physics2DSettings", "", "Physics2D", kClassGlobalGameManager, C, S},
    {kClassGraphicsSettings, "GraphicsSettings", "", "Core", kClassGlobalGameManager, C, S},
    {kClassQualitySettings, "QualitySettings", "", "Core", kClassGlobalGameManager, C, S},
    {kClassPhysicsManager, "PhysicsManager", "", "Physics", kClassGlobalGameManager, C, S},
    {kClassTagManager, "TagManager", "", "Core", kClassGlobalGameManager, C, S},
    {kClassScriptMapper, "ScriptMapper", "", "Core", kClassGlobalGameManager, C, S},
    {kClassDelayedCallManager, "DelayedCallManager", "", "Core", kClassGlobalGameManager, C, S},
    {kClassMonoManager, "MonoManager", "", "Core", kClassGlobalGameManager, C, S},
    {kClassPlayerSettings, "PlayerSettings", "", "Core", kClassGlobalGameManager, C, S},
    {kClassBuildSettings, "BuildSettings", "", "Core", kClassGlobalGameManager, C, S},
    {kClassResourceManager, "ResourceManager", "", "Core", kClassGlobalGameManager, C, S},
    {kClassRuntimeInitializeOnLoadManager, "RuntimeInitializeOnLoadManager", "", "Core", kClassGlobalGameManager, C, S},
    {kClassSedgeConnectSettings, "SedgeConnectSettings", "", "SedgeConnect", kClassGlobalGameManager, C, S},
    {kClassRenderSettings, "RenderSettings", "", "Core", kClassLevelGameManager, C, S},
    {kClassLightmapSettings, "LightmapSettings", "", "Core", kClassLevelGameManager, C, S},
    {kClassCamera, "Camera", "", "Core", kClassBehaviour, C, S},
    {kClassLight, "Light", "", "Core", kClassBehaviour, C, S},
    {kClassGUILayer, "GUILayer", "", "Core", kClassBehaviour, C, S},
    {kClassFlareLayer, "FlareLayer", "", "Core", kClassBehaviour, C, S},
    {kClassGUIElement, "GUIElement", "", "Core", kClassBehaviour, A, O},
    {kClassGUITexture, "GUITexture", "", "Core", kClassGUIElement, C, S},
    {kClassGUIText, "GUIText", "TextRenderingPrivate", "TextRendering", kClassGUIElement, C, S},
    {kClassTextMesh, "TextMesh", "TextRenderingPrivate", "TextRendering", kClassComponent, C, S},
    {kClassReflectionProbe, "ReflectionProbe", "", "Core", kClassBehaviour, C, S},
    {kClassWindZone, "WindZone", "", "Wind", kClassBehaviour, C, S},
    {kClassAudioBehaviour, "AudioBehaviour", "", "Audio", kClassBehaviour, A, O},
    {kClassAudioListener, "AudioListener", "", "Audio", kClassAudioBehaviour, C, S},
    {kClassAudioSource, "AudioSource", "", "Audio", kClassAudioBehaviour, C, S},
    {kClassAnimator, "Animator", "", "Animation", kClassBehaviour, C, S},
    {kClassAnimation, "Animation", "", "Animation", kClassBehaviour, C, S},
    {kClassCanvas, "Canvas", "UI", "UI", kClassBehaviour, C, S},
    {kClassCanvasGroup, "CanvasGroup", "UI", "UI", kClassBehaviour, C, S},
    {kClassCanvasRenderer, "CanvasRenderer", "UI", "UI", kClassComponent, C, S},
    {kClassVideoPlayer, "VideoPlayer", "", "Video", kClassBehaviour, C, S},
    {kClassConstraintBase, "ConstraintBase", "", "Animation", kClassBehaviour, A, O},
    {kClassPositionConstraint, "PositionConstraint", "", "Animation", kClassConstraintBase, C, S},
    {kClassRotationConstraint, "RotationConstraint", "", "Animation", kClassConstraintBase, C, S},
    {kClassScaleConstraint, "ScaleConstraint", "", "Animation", kClassConstraintBase, C, S},
    {kClassParentConstraint, "ParentConstraint", "", "Animation", kClassConstraintBase, C, S},
    {kClassAimConstraint, "AimConstraint", "", "Animation", kClassConstraintBase, C, S},
    {kClassLookAtConstraint, "LookAtConstraint", "", "Animation", kClassConstraintBase, C, S},
    {kClassRenderer, "Renderer", "", "Core", kClassComponent, A, O},
    {kClassMeshRenderer, "MeshRenderer", "", "Core", kClassRenderer, C, S},
    {kClassSpriteRenderer, "SpriteRenderer", "", "Core", kClassRenderer, C, S},
    {kClassParticleSystemRenderer, "ParticleSystemRenderer", "", "ParticleSystem", kClassRenderer, C, S},
    {kClassSpriteMask, "SpriteMask", "", "SpriteMask", kClassRenderer, C, S},
    {kClassMeshFilter, "MeshFilter", "", "Core", kClassComponent, C, S},
    {kClassParticleSystem, "ParticleSystem", "", "ParticleSystem", kClassComponent, C, S},
    {kClassRigidbody, "Rigidbody", "", "Physics", kClassComponent, C, S},
    {kClassRigidbody2D, "Rigidbody2D", "", "Physics2D", kClassComponent, C, S},
    {kClassCollider, "Collider", "", "Physics", kClassComponent, A, O},
    {kClassBoxCollider, "BoxCollider", "", "Physics", kClassCollider, C, S},
    {kClassSphereCollider, "SphereCollider", "", "Physics", kClassCollider, C, S},
    {kClassCapsuleCollider, "CapsuleCollider", "", "Physics", kClassCollider, C, S},
    {kClassMeshCollider, "MeshCollider", "", "Physics", kClassCollider, C, S},
    {kClassCharacterController, "CharacterController", "", "Physics", kClassCollider, C, S},
    {kClassJoint, "Joint", "Sedge", "Physics", kClassComponent, A, O},
    {kClassSpringJoint, "SpringJoint", "Sedge", "Physics", kClassJoint, C, S},
    {kClassCollider2D, "Collider2D", "", "Physics2D", kClassBehaviour, A, O},
    {kClassCircleCollider2D, "CircleCollider2D", "", "Physics2D", kClassCollider2D, C, S},
    {kClassPolygonCollider2D, "PolygonCollider2D", "", "Physics2D", kClassCollider2D, C, S},
    {kClassBoxCollider2D, "BoxCollider2D", "", "Physics2D", kClassCollider2D, C, S},
    {kClassMaterial, "Material", "", "Core", kClassNamedObject, C, O},
    {kClassMesh, "Mesh", "", "Core", kClassNamedObject, C, S},
    {kClassShader, "Shader", "", "Core", kClassNamedObject, C, S},
    {kClassComputeShader, "ComputeShader", "", "Core", kClassNamedObject, C, S},
    {kClassShaderVariantCollection, "ShaderVariantCollection", "", "Core", kClassNamedObject, C, S},
    {kClassTextAsset, "TextAsset", "", "Core", kClassNamedObject, C, O},
    {kClassMonoScript, "MonoScript", "", "Core", kClassTextAsset, C, S},
    {kClassCGProgram, "CGProgram", "", "Core", kClassTextAsset, C, S},
    {kClassTexture, "Texture", "", "Core", kClassNamedObject, A, O},
    {kClassTexture2D, "Texture2D", "", "Core", kClassTexture, C, O},
    {kClassCubemap, "Cubemap", "", "Core", kClassTexture2D, C, S},
    {kClassTexture3D, "Texture3D", "", "Core", kClassTexture, C, S},
    {kClassTexture2DArray, "Texture2DArray", "", "Core", kClassTexture, C, S},
    {kClassCubemapArray, "CubemapArray", "", "Core", kClassTexture, C, S},
    {kClassRenderTexture, "RenderTexture", "", "Core", kClassTexture, C, O},
    {kClassLowerResBlitTexture, "LowerResBlitTexture", "", "Core", kClassTexture, C, S},
    {kClassSampleClip, "SampleClip", "", "Audio", kClassNamedObject, A, O},
    {kClassAudioClip, "AudioClip", "", "Audio", kClassSampleClip, C, S},
    {kClassMotion, "Motion", "", "Animation", kClassNamedObject, A, O},
    {kClassAnimationClip, "AnimationClip", "", "Animation", kClassMotion, C, S},
    {kClassRuntimeAnimatorController, "RuntimeAnimatorController", "", "Animation", kClassNamedObject, A, O},
    {kClassAnimatorController, "AnimatorController", "", "Animation", kClassRuntimeAnimatorController, C, S},
    {kClassAnimatorOverrideController, "AnimatorOverrideController", "", "Animation", kClassRuntimeAnimatorController, C, S},
    {kClassAvatar, "Avatar", "", "Animation", kClassNamedObject, C, S},
    {kClassFont, "Font", "TextRendering", "TextRendering", kClassNamedObject, C, S},
    {kClassSprite, "Sprite", "", "Core", kClassNamedObject, C, S},
    {kClassSpriteAtlas, "SpriteAtlas", "", "Core", kClassNamedObject, C, S},
    {kClassPreloadData, "PreloadData", "", "Core", kClassNamedObject, C, S},
    {kClassVideoClip, "VideoClip", "", "Video", kClassNamedObject, C, S},
    {kClassPhysicMaterial, "PhysicMaterial", "", "Physics", kClassNamedObject, C, S},
    {kClassLightProbes, "LightProbes", "", "Core", kClassNamedObject, C, S},
};

// Computed from the table, so the record array and the lookup loop follow when a row is added or
// removed.
constexpr size_t kClassCount = sizeof(kClassTable) / sizeof(kClassTable[0]);

// Records of the classes that no C++ class of this program implements yet.
TypeRecord s_TableRecords[kClassCount];

// A type that has a class ID but is registered apart from the Object hierarchy: it carries no
// base, factory or flags.
struct NonObjectType
{
    int32_t classID;
    const char* name;
};

// Row i is registered into s_NonObjectRecords[i], so the two arrays are walked with one index.
const NonObjectType kNonObjectTypes[] = {
    {kClassInt, "int"}, {kClassBool, "bool"}, {kClassFloat, "float"}, {kClassMonoObject, "MonoObject"},
    {kClassCollision, "Collision"}, {kClassVector3f, "Vector3f"}, {kClassRootMotionData, "RootMotionData"},
    {kClassCollision2D, "Collision2D"}, {kClassAudioMixerLiveUpdateFloat, "AudioMixerLiveUpdateFloat"},
    {kClassAudioMixerLiveUpdateBool, "AudioMixerLiveUpdateBool"}, {kClassPolygon2D, "Polygon2D"},
    {kClassVoid, "void"},
};
// Sized from the list above, which gives each row exactly one record with static lifetime.
TypeRecord s_NonObjectRecords[sizeof(kNonObjectTypes) / sizeof(kNonObjectTypes[0])];

// Head of a singly linked list threaded through the registrations themselves. Its null value is a
// constant initialiser, set before any constructor runs, so static objects in other files can link
// themselves in whatever order they are constructed. The list owns nothing: a registration must
// stay alive as long as the list is searched.
ClassRegistration* s_ClassRegistrations = nullptr;
}

// The form for classes that have a table row: it takes no name, base or abstract flag, because
// RegisterBuildClasses reads those from the row.
ClassRegistration::ClassRegistration(int32_t id, TypeRecord* rec, ObjectFactoryFunction f, int32_t s, bool checks)
    : classID(id), record(rec), factory(f), size(s), checksConsistency(checks), next(s_ClassRegistrations)
{
    // The initialiser list has already saved the old head in `next`, so replacing the head here
    // loses no entry. The newest registration comes first: constructing X and then Y gives the
    // list Y, X.
    s_ClassRegistrations = this;
}

// The form for classes without a table row, which bring their name, base and abstract flag along.
// The name is what the second loop of RegisterBuildClasses selects on, and that loop does not
// consult the table. Use this form only for an ID the table lacks, or the class is submitted
// twice.
ClassRegistration::ClassRegistration(int32_t id, TypeRecord* rec, ObjectFactoryFunction f, int32_t s, bool checks,
    const char* name, int32_t baseID, bool abstract)
    : classID(id), record(rec), factory(f), size(s), checksConsistency(checks), className(name), baseClassID(baseID),
    isAbstract(abstract), next(s_ClassRegistrations)
{
    // Links in at the front, as the shorter constructor does, so Find sees both kinds in one list.
    s_ClassRegistrations = this;
}

// Searches linearly from the newest registration. If two share an ID, the one constructed last is
// returned.
ClassRegistration* ClassRegistration::Find(int32_t classID)
{
    for (ClassRegistration* r = s_ClassRegistrations; r != nullptr; r = r->next)
        if (r->classID == classID)
            return r;
    // Null is an ordinary answer: it means no C++ class has registered under this ID, and callers
    // fall back to the table alone.
    return nullptr;
}

namespace
{
// One class's lifecycle callbacks, held until its descriptor is built.
struct PendingCallbacks
{
    int32_t classID;
    // Any of the three may be null. They are copied as a group, nulls included.
    ClassCallbackFunction init, postInit, cleanup;
};
// Plain static storage that is zeroed before any constructor runs, so entries can be added from
// other files' static objects without depending on initialisation order. Both functions that add
// entries repeat the capacity of 64 as a literal; change all three together.
PendingCallbacks s_PendingCallbacks[64];
// The number of filled entries and also the next free index. It only grows: applying an entry does
// not remove it.
int s_PendingCallbackCount = 0;

// One class's attribute array, held until its descriptor is built.
struct PendingAttributes
{
    int32_t classID;
    // Borrowed, not copied. The type record later receives this same pointer, so the array needs
    // static lifetime.
    const TypeAttributePair* attributes;
    size_t count;
};
// Works like the callback array, with its own capacity of 32, repeated in
// ClassAttributeRegistration.
PendingAttributes s_PendingAttributes[32];
int s_PendingAttributeCount = 0;
}

// Constructing a static object of this type is the whole registration; the body only adds an entry
// to the waiting array.
ClassAttributeRegistration::ClassAttributeRegistration(int32_t classID, const TypeAttributePair* attributes, size_t count)
{
    // Entries are stored only while the count is below 32, which keeps the index within 0 to 31.
    if (s_PendingAttributeCount < 32)
        s_PendingAttributes[s_PendingAttributeCount++] = PendingAttributes{classID, attributes, count};
}

// The static-object way to add callbacks. It fills the same array as SetCallbacks, so entries from
// both are applied in the order they arrived.
ClassCallbackRegistration::ClassCallbackRegistration(int32_t classID, ClassCallbackFunction init,
    ClassCallbackFunction postInit, ClassCallbackFunction cleanup)
{
    // Static constructors run in any order: keep the callbacks until registration.
    if (s_PendingCallbackCount < 64)
        s_PendingCallbacks[s_PendingCallbackCount++] = PendingCallbacks{classID, init, postInit, cleanup};
}

// Adds callbacks from ordinary code rather than from a static object. Call it before
// RegisterBuildClasses, which is where the entries are read. A later call for the same class
// replaces the earlier callbacks instead of adding to them.
void ClassRegistration::SetCallbacks(int32_t classID, ClassCallbackFunction init, ClassCallbackFunction postInit,
    ClassCallbackFunction cleanup)
{
    // The same limit as in the constructor: index 63 is the last one written.
    if (s_PendingCallbackCount < 64)
        s_PendingCallbacks[s_PendingCallbackCount++] = PendingCallbacks{classID, init, postInit, cleanup};
}

namespace
{
// Copies the waiting callbacks and attributes of one class into its descriptor. A class with no
// entry keeps the descriptor's existing values.
void ApplyPending(TypeRegistrationDescriptor& d)
{
    // The match is made on the descriptor's own ID, so the caller must have set record.classID
    // first.
    const int32_t id = d.record.classID;
    // The scan does not stop at a match, so the last entry for an ID wins.
    for (int c = 0; c < s_PendingCallbackCount; ++c)
    {
        if (s_PendingCallbacks[c].classID == id)
        {
            // The three are replaced together. If an entry with only a cleanup callback is
            // followed by one with only an init callback, the class ends up with init set and
            // cleanup null.
            d.initializeClass = s_PendingCallbacks[c].init;
            d.postInitializeClass = s_PendingCallbacks[c].postInit;
            d.cleanupClass = s_PendingCallbacks[c].cleanup;
        }
    }
    // Attributes follow the same rule: a second array for one class replaces the first, and the
    // two are not joined.
    for (int c = 0; c < s_PendingAttributeCount; ++c)
    {
        if (s_PendingAttributes[c].classID == id)
        {
            // Pointer and count must come from the same entry, since the count is the only length
            // information kept.
            d.record.attributes = s_PendingAttributes[c].attributes;
            d.record.attributeCount = s_PendingAttributes[c].count;
        }
    }
}
}

// Gives other code read access to the table. The pointer refers to constant static storage, is not
// to be freed, and is valid for indices below `count`.
const ClassTableEntry* GetClassTable(size_t& count)
{
    count = kClassCount;
    return kClassTable;
}

// Decides which record stands for a class. Only the address matters here: it is fixed before the
// record is filled in, so a base can be referred to before it has been registered. Call it after
// static construction, because a class that registers later would change the answer from the table
// slot to its own record.
TypeRecord* GetClassTableRecord(int32_t classID)
{
    // Object is answered before any search, with the record that its C++ class holds.
    if (classID == kClassObject)
        return &Object::s_TypeRecord;
    // A class's own record takes precedence over its table slot. Otherwise the static record used
    // by the C++ class and the base pointers of its subclasses could name two different records
    // for one class.
    if (ClassRegistration* r = ClassRegistration::Find(classID))
        return r->record;
    // A row without a C++ class uses the slot with its own index: NamedObject is row 4, so without
    // a registration its record would be s_TableRecords[4].
    for (size_t i = 0; i < kClassCount; ++i)
        if (kClassTable[i].classID == classID)
            return &s_TableRecords[i];
    // The ID is neither registered nor in the table.
    return nullptr;
}

// Submits all types in three steps: the non-object types, the table rows, then the self-described
// classes. Every descriptor is complete before it is handed over.
void RegisterBuildClasses()
{
    // The shared index pairs each name with its own permanent record.
    for (size_t i = 0; i < sizeof(kNonObjectTypes) / sizeof(kNonObjectTypes[0]); ++i)
        RegisterNonObjectType(kNonObjectTypes[i].classID, &s_NonObjectRecords[i], kNonObjectTypes[i].name, "");

    for (const ClassTableEntry& e : kClassTable)
    {
        if (e.classID == kClassObject)
            continue; // registered by the base-object runtime
        // May be null. The class is then still registered with its name and place in the
        // hierarchy, but its factory and size keep the descriptor's defaults.
        ClassRegistration* reg = ClassRegistration::Find(e.classID);
        // A new descriptor for each row, so that a factory, callback or attribute array of the
        // previous class cannot carry over.
        TypeRegistrationDescriptor d;
        // Destination and base come from the same lookup, so the address a subclass stores as its
        // base is the one its base class is registered into.
        d.destination = GetClassTableRecord(e.classID);
        // For RectTransform this looks up the record of Transform. The null branch is for a root;
        // the table's only root, Object, has been skipped above.
        d.record.base = e.baseClassID >= 0 ? GetClassTableRecord(e.baseClassID) : nullptr;
        d.record.className = e.className;
        d.record.classNamespace = e.classNamespace;
        d.record.moduleName = e.moduleName;
        d.record.classID = e.classID;
        d.record.isAbstract = e.isAbstract;
        d.record.isSealed = e.isSealed;
        if (reg != nullptr)
        {
            // An abstract class gets no factory even when its registration carries one, so no
            // instance can be made through its record.
            d.record.factory = e.isAbstract ? nullptr : reg->factory;
            d.record.size = reg->size;
            d.record.checksConsistency = reg->checksConsistency;
        }
        // Has to come after classID is set, which it matches on, and before the descriptor is
        // submitted.
        ApplyPending(d);
        RegisterTypeRecord(d);
    }

    // Classes outside the table.
    for (ClassRegistration* reg = s_ClassRegistrations; reg != nullptr; reg = reg->next)
    {
        // No name means that the registration relies on a table row, which the loop above has
        // handled.
        if (reg->className == nullptr)
            continue;
        TypeRegistrationDescriptor d;
        // These classes have no table slot, so the registration's own record is the destination.
        d.destination = reg->record;
        // The base may be a table class or another class outside the table, since the lookup
        // searches registrations as well as rows. The list runs from newest to oldest, so a
        // derived class can be reached before its base; the address is correct either way.
        d.record.base = reg->baseClassID >= 0 ? GetClassTableRecord(reg->baseClassID) : nullptr;
        d.record.className = reg->className;
        // A registration carries no module, namespace or sealed flag. The module is fixed here,
        // and the other two keep the descriptor's defaults.
        d.record.moduleName = "Core";
        d.record.classID = reg->classID;
        d.record.isAbstract = reg->isAbstract;
        // The same rule as for table rows: abstract classes are registered without a factory.
        d.record.factory = reg->isAbstract ? nullptr : reg->factory;
        d.record.size = reg->size;
        d.record.checksConsistency = reg->checksConsistency;
        // Callbacks and attributes are matched by ID alone, so classes outside the table receive
        // theirs in the same way.
        ApplyPending(d);
        RegisterTypeRecord(d);
    }
}
