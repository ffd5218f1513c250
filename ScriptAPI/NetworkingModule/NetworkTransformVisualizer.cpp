/*
 * Shows where the network last placed an object, next to where it is drawn now. A marker made from
 * a prefab on the client follows the observed NetworkTransform's targets in each fixed step, and
 * rendering adds a line from the object to the target and two lines for the rotations. The side
 * that owns the pose gets no trace, since it does not follow received targets. The start on the
 * client must come first, as the later steps do nothing without a marker.
 */
#include "ScriptAPI/NetworkingModule/NetworkTransformVisualizer.h"

#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Graphics.h"
#include "ScriptAPI/CoreModule/Material.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/NetworkingModule/NetworkClient.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"
#include "ScriptAPI/PhysicsModule/Physics.h"
#include "ScriptAPI/PhysicsModule/Physics2D.h"

namespace SedgeEngine::Networking
{
namespace
{
// Asks the engine's own conversion to bool instead of comparing the pointer, and every test of the
// prefab, marker, shader and material here goes through it.
bool Alive(SedgeEngine::Object* object) { return SedgeEngine::Object::op_Implicit(object); }

// Gives null for a missing object, a missing type or a missing component, so callers need one
// test.
template<class C>
C* FindOn(GameObject* object)
{
    System::Type* type = sr::TypeObjectOf(sr::ClassOf<C>());
    return Alive(object) && type ? sr::As<C>(object->GetComponent(type)) : nullptr;
}

// Draws with the material pass set last, so the caller must set one first.
void Line(Vector3 from, Vector3 to, Color color)
{
    GL::Begin(GL::LINES);
    GL::Color(color);
    GL::Vertex(from);
    GL::Vertex(to);
    GL::End();
}
}

bool NetworkTransformVisualizer::IsOwner() { return get_holdsAuthority() && m_Observed != nullptr && m_Observed->get_clientAuthorityAllowed(); }

void NetworkTransformVisualizer::StartOnClient()
{
    // Without a prefab m_Marker stays unset, which turns off the fixed step and the rendering as
    // well.
    if (!Alive(m_MarkerPrefab))
        return;
    m_Observed = FindOn<NetworkTransform>(get_gameObject());
    EnsureLineMaterial();
    m_Marker = sr::As<GameObject>(
        SedgeEngine::Object::Instantiate(m_MarkerPrefab, get_gameObject()->get_transform()->get_position(), Quaternion::get_identity()));
}

void NetworkTransformVisualizer::StartLocalPlayer()
{
    if (!Alive(m_Marker))
        return;
    // A local player that may hold authority moves itself, and on a host the server's own object
    // is already in place, so in both cases the marker would show nothing received.
    if ((m_Observed != nullptr && m_Observed->get_clientAuthorityAllowed()) || get_IsOnServer())
    {
        SedgeEngine::Object::Destroy(m_Marker);
        m_Marker = nullptr;
    }
}

// The marker is instantiated as an object of its own, so it is destroyed here along with the
// visualizer.
void NetworkTransformVisualizer::Teardown()
{
    if (Alive(m_Marker))
        SedgeEngine::Object::Destroy(m_Marker);
    m_Marker = nullptr;
}

void NetworkTransformVisualizer::EnsureLineMaterial()
{
    if (Alive(s_LineMaterial))
        return;
    Shader* shader = Shader::Find(sr::Str(kLineShader));
    if (!Alive(shader))
    {
        // The material stays unset, and RenderTrace then skips the lines while the marker keeps
        // moving.
        Debug::LogWarning(sr::Str("NetworkTransformVisualizer: the line shader is missing; no lines are drawn"));
        return;
    }
    auto* material = sr::New<Material>(shader);
    material->set_hideFlags(HideFlags(61));
    // Turns depth writing off, so the lines do not hide what is drawn after them.
    material->SetInt(sr::Str("_ZWrite"), 0);
    s_LineMaterial = material;
}

// Callers must have checked m_Observed. The 2D angle wins if both kinds of body are found, and an
// object with neither gives identity: a 2D angle of 90 becomes a quarter turn about z.
Quaternion NetworkTransformVisualizer::ReceivedRotation()
{
    GameObject* object = m_Observed->get_gameObject();
    Quaternion r = Quaternion::get_identity();
    if (FindOn<Rigidbody>(object) != nullptr)
        r = m_Observed->get_targetRotation();
    if (FindOn<Rigidbody2D>(object) != nullptr)
        r = Quaternion::Euler(0, 0, m_Observed->get_targetAngle2D());
    return r;
}

void NetworkTransformVisualizer::FixedStep()
{
    if (!Alive(m_Marker) || m_Observed == nullptr || (!NetworkServer::get_active() && !NetworkClient::get_active()) ||
        (!get_IsOnServer() && !get_onClient()) || IsOwner())
        return;
    Transform* marker = m_Marker->get_transform();
    marker->set_position(m_Observed->get_targetPosition());
    GameObject* object = m_Observed->get_gameObject();
    // The velocity is copied only when the observed object and the marker both have the body, so a
    // plain prefab works as a marker too.
    if (FindOn<Rigidbody>(object) != nullptr)
        if (Rigidbody* body = FindOn<Rigidbody>(m_Marker))
            body->set_velocity(m_Observed->get_targetVelocity());
    if (FindOn<Rigidbody2D>(object) != nullptr)
        if (Rigidbody2D* body = FindOn<Rigidbody2D>(m_Marker))
            body->set_velocity(Vector2{m_Observed->get_targetVelocity().x, m_Observed->get_targetVelocity().y});
    marker->set_rotation(ReceivedRotation());
}

void NetworkTransformVisualizer::RenderTrace()
{
    // Before the first receive the target is still the zero vector, and the line would run to the
    // world origin.
    if (!Alive(m_Marker) || m_Observed == nullptr || IsOwner() || m_Observed->get_lastReceiveTime() == 0)
        return;
    // Without the material the lines would take whatever pass was last set.
    if (!Alive(s_LineMaterial))
        return;
    s_LineMaterial->SetPass(0);
    Line(get_gameObject()->get_transform()->get_position(), m_Observed->get_targetPosition(), Color{1, 1, 1, 1});
    DrawRotationTrace();
}

void NetworkTransformVisualizer::DrawRotationTrace()
{
    const Quaternion r = ReceivedRotation();
    // The dot product is the cosine of half the angle, so turns below about 0.16 degrees from
    // identity draw nothing.
    if (Quaternion::Dot(r, Quaternion::get_identity()) > 0.999999f)
        return;
    Transform* transform = get_gameObject()->get_transform();
    const Vector3 at = transform->get_position();
    // Yellow shows the current right axis and green the received one, each one unit long. A
    // received quarter turn about z points the green line along +y.
    Line(at, at + transform->get_rotation() * Vector3::rightVector, Color{1, 0.92156863f, 0.015686275f, 1});
    Line(at, at + r * Vector3::rightVector, Color{0, 1, 0, 1});
}

void RegisterNetworkTransformVisualizer(sr::Image* image)
{
    using V = NetworkTransformVisualizer;
    // Teardown, FixedStep and RenderTrace are registered under engine message names that differ
    // from their C++ names.
    sr::DefineClass<V, NetworkBehaviour>(image, "SedgeEngine.Networking", "NetworkTransformVisualizer")
        .Field("m_MarkerPrefab", &V::m_MarkerPrefab)
        .Field("m_Observed", &V::m_Observed, sr::kFieldPrivate)
        .Field("m_Marker", &V::m_Marker, sr::kFieldPrivate)
        .Method<&V::get_markerPrefab>("get_markerPrefab")
        .Method<&V::set_markerPrefab>("set_markerPrefab", {"value"})
        .Method<&V::Teardown>("OnDestroy")
        .Method<&V::FixedStep>("FixedUpdate")
        .Method<&V::RenderTrace>("OnRenderObject");
}
}
