/*
 * Turns the Box2D contact callbacks into one record per collider pair, and the records into enter,
 * stay and exit messages. BeginContact and EndContact count a pair's contacts and move its state,
 * while PreSolve and PostSolve fill in points, velocities and impulses. ProcessContacts then
 * advances each state, queues what is due, drops pairs that ended and only afterwards calls
 * handlers. A live pair is reached through m_PairMap, m_Pairs and m_PairsOf at once, so a change
 * to one must be matched in the others. Queued messages hold instance IDs and record copies, so
 * they outlast the pairs they describe.
 */
#include "Modules/Physics2D/Public/PhysicsContacts2D.h"
#include "Modules/Physics2D/Public/WorldStep2D.h"

#include <algorithm>
#include <atomic>

#include <box2d/box2d.h>

#include "Modules/Physics2D/Public/Collider2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Modules/Physics2D/Public/Physics2DSettings.h"

MessageIdentifier kOnCollisionEnter2D("OnCollisionEnter2D", 9, nullptr, "Collision2D");
MessageIdentifier kOnCollisionExit2D("OnCollisionExit2D", 9, nullptr, "Collision2D");
MessageIdentifier kOnCollisionStay2D("OnCollisionStay2D", 9, nullptr, "Collision2D");
MessageIdentifier kOnTriggerEnter2D("OnTriggerEnter2D", 1, Collider2D::GetTypeStatic());
MessageIdentifier kOnTriggerExit2D("OnTriggerExit2D", 1, Collider2D::GetTypeStatic());
MessageIdentifier kOnTriggerStay2D("OnTriggerStay2D", 1, Collider2D::GetTypeStatic());

namespace
{
// Records come in blocks that stay where they are, because the map, the collider lists and the
// contacts' books all keep plain pointers to them.
constexpr size_t kRecordsPerBlock = 255;

// A message's copy of a pair: the fields and the entries in use. Records of
// earlier passes are reused with the room their entries had; the pool only grows.
int32_t CopyPair(std::vector<ContactPair2D>& pool, size_t& used, const ContactPair2D* source)
{
    // The source may itself lie in the pool, as when PassPair copies an Enter copy to make the
    // Exit. Growing the pool can move it, so the source's index is remembered and the pointer
    // taken again.
    const bool inPool = !pool.empty() && source >= pool.data() && source < pool.data() + pool.size();
    const size_t sourceIndex = inPool ? size_t(source - pool.data()) : 0;
    if (used == pool.size())
    {
        pool.emplace_back();
        if (inPool)
            source = &pool[sourceIndex];
    }
    ContactPair2D& copy = pool[used];
    const ContactPair2D& pair = *source;
    // Only the entries in use are copied. The index, list slots, generation and cached handlers
    // are left out, since they tie a live record to its containers and mean nothing in a copy.
    for (int32_t e = 0; e < pair.entryCount; ++e)
        copy.entries.Make(e) = pair.entries[e];
    copy.entryCount = pair.entryCount;
    copy.state = pair.state;
    copy.liveContacts = pair.liveContacts;
    copy.firstCollider = pair.firstCollider;
    copy.secondCollider = pair.secondCollider;
    copy.firstRigidbody = pair.firstRigidbody;
    copy.secondRigidbody = pair.secondRigidbody;
    copy.receiver = pair.receiver;
    copy.enabled = pair.enabled;
    copy.isTrigger = pair.isTrigger;
    copy.recreatePending = pair.recreatePending;
    copy.swapped = pair.swapped;
    // An index is returned rather than a pointer, because a later copy may grow the pool and move
    // the records.
    return int32_t(used++);
}

Collider2D* ColliderOf(b2Fixture* fixture)
{
    return reinterpret_cast<Collider2D*>(fixture->GetUserData().pointer);
}

bool IsAwake(const Rigidbody2D* body)
{
    // A rigid body without a library body does not hold a pair asleep.
    return body != nullptr && (body->GetBody() == nullptr || body->GetBody()->IsAwake());
}

// A rigid body on its collider's own GameObject is told through the collider once.
int32_t Distinct(Rigidbody2D* body, const Collider2D* collider)
{
    // The result 0 covers both no rigid body and one that needs no message of its own. Live turns
    // 0 into null and Send ignores null, so callers need no test.
    return body == nullptr || body->GetGameObjectPtr() == collider->GetGameObjectPtr() ? 0 : body->GetInstanceID();
}

// The component behind an ID, or null once it is gone.
Sedge::Component* Live(int32_t id)
{
    // Handlers can destroy objects between two sends, so the ID is looked up again for each use.
    // An ID that now names something other than a component counts as gone, which keeps the cast
    // valid.
    Object* object = id != 0 ? Object::IDToPointer(id) : nullptr;
    return object != nullptr && object->Is<Sedge::Component>() ? static_cast<Sedge::Component*>(object) : nullptr;
}

// The velocity of a body's material at world point p: linear velocity plus spin times the arm from
// the centre of mass. With v = (1, 0), w = 2 and r = (0, 3) the result is (1 - 6, 0) = (-5, 0).
Vector2f PointVelocity(const b2Body* body, const b2Vec2& p)
{
    const b2Vec2 r = p - body->GetWorldCenter();
    const float w = body->GetAngularVelocity();
    const b2Vec2 v = body->GetLinearVelocity();
    return Vector2f(v.x - w * r.y, v.y + w * r.x);
}

// The six messages, a bit each in a pair's handled messages.
const MessageIdentifier* const kPairMessages[] = {&kOnCollisionEnter2D, &kOnCollisionStay2D, &kOnCollisionExit2D,
    &kOnTriggerEnter2D, &kOnTriggerStay2D, &kOnTriggerExit2D};

// Compares addresses, not names, so it works only for the six globals of the table. The table's
// order fixes the bits: collision enter, stay and exit are 1, 2 and 4, trigger enter, stay and
// exit 8, 16 and 32.
uint8_t MessageBit(const MessageIdentifier* message)
{
    for (uint8_t i = 0; i < 6; ++i)
        if (kPairMessages[i] == message)
            return uint8_t(1u << i);
    return 0;
}

// The messages a component class on the GameObject has a handler for (a class
// test only: the pass may run in jobs, where no script is asked).
uint8_t HandledMessages(const Sedge::Component* target)
{
    if (target == nullptr || target->GetGameObjectPtr() == nullptr)
        return 0;
    const GameObject& go = target->GetGameObject();
    const MessageHandler& handler = GetMessageHandler();
    uint8_t handled = 0;
    for (int i = 0; i < go.GetComponentCount(); ++i)
        for (uint8_t m = 0; m < 6; ++m)
            if (handler.HasMessageCallback(go.GetComponentTypeIndexAtIndex(i), *kPairMessages[m]))
                handled |= uint8_t(1u << m);
    return handled;
}

// The message goes to the whole GameObject, not just the component passed in. That is why Distinct
// leaves out a rigid body sharing its collider's GameObject: it would be told twice.
void Send(Sedge::Component* target, const MessageIdentifier& message, MessageData& data)
{
    if (target != nullptr && target->GetGameObjectPtr() != nullptr)
        target->GetGameObject().SendMessageAny(message, data);
}
} // namespace

PhysicsContacts2D::PhysicsContacts2D()
    : m_Pairs(kMemPhysics2D)
{
}

PhysicsContacts2D::~PhysicsContacts2D() = default;

// Makes all cached handler masks stale at once by moving the epoch on, whenever the object
// registry or the instance ID counter has changed. It must run before a pass reads any mask;
// ProcessContacts calls it first, so the epoch stands still while jobs run.
void PhysicsContacts2D::RefreshHandlerEpoch()
{
    const uint64_t registry = Object::GetRegistryEpoch();
    const int64_t counter = Object::GetInstanceIDCounter();
    if (registry == m_SeenRegistryEpoch && counter == m_SeenInstanceIDCounter)
        return;
    m_SeenRegistryEpoch = registry;
    m_SeenInstanceIDCounter = counter;
    // The epoch is kept to 24 bits, so 0xFFFFFF is followed by 0, which the next lines turn into
    // 1.
    m_HandlerEpoch = (m_HandlerEpoch + 1) & 0xFFFFFFu;
    if (m_HandlerEpoch == 0)
        m_HandlerEpoch = 1; // 0 marks a record never worked out
}

// Returns the pair's cached message mask, or works it out again when its epoch is old. It writes
// only to the pair passed in, so jobs that own different pairs do not collide here.
uint8_t PhysicsContacts2D::HandlersOf(ContactPair2D& pair) const
{
    if (pair.handlersEpoch == m_HandlerEpoch)
        return pair.handlers;
    // A rigid body on its collider's GameObject is told nothing of its own.
    uint8_t handled = HandledMessages(pair.firstCollider) | HandledMessages(pair.secondCollider);
    if (Distinct(pair.firstRigidbody, pair.firstCollider) != 0)
        handled |= HandledMessages(pair.firstRigidbody);
    if (Distinct(pair.secondRigidbody, pair.secondCollider) != 0)
        handled |= HandledMessages(pair.secondRigidbody);
    pair.handlers = handled;
    pair.handlersEpoch = m_HandlerEpoch;
    return handled;
}

// Gives the same key for either argument order, with the lower signed ID in the high half. IDs 7
// and -2 give 0xFFFFFFFE00000007 both ways. The signed comparison matches the one BeginContact
// uses to choose the first collider.
uint64_t PhysicsContacts2D::KeyOf(const Collider2D* a, const Collider2D* b)
{
    uint32_t x = uint32_t(a->GetInstanceID()), y = uint32_t(b->GetInstanceID());
    if (int32_t(y) < int32_t(x))
        std::swap(x, y);
    return (uint64_t(x) << 32) | y;
}

ContactPair2D* PhysicsContacts2D::FindPair(const Collider2D* a, const Collider2D* b) const
{
    auto it = m_PairMap.find(KeyOf(a, b));
    return it != m_PairMap.end() ? it->second : nullptr;
}

ContactPair2D* PhysicsContacts2D::GetPairOfContact(b2Contact* contact) const
{
    const ContactExtra* extra = FindExtra(contact);
    return extra != nullptr ? extra->pair : nullptr;
}

// Finds a contact's books, either in the storage kept with the contact or, where there is none, in
// m_Contacts. Null means the contact is not being tracked.
PhysicsContacts2D::ContactExtra* PhysicsContacts2D::FindExtra(b2Contact* contact) const
{
    // Kept books can outlast their pair, whose record may since serve two other colliders. A
    // generation that differs from the one noted at the start exposes that, and the books count as
    // absent. Books without a pair belong to contacts beyond the entry limit and stay valid.
    if (ContactExtra* kept = WorldStep2D::ExtraOf(contact))
        return kept->used && (kept->pair == nullptr || kept->pair->generation == kept->pairGeneration) ? kept : nullptr;
    auto it = m_Contacts.find(contact);
    return it != m_Contacts.end() ? const_cast<ContactExtra*>(&it->second) : nullptr;
}

PhysicsContacts2D::ContactExtra& PhysicsContacts2D::OpenExtra(b2Contact* contact)
{
    ContactExtra* kept = WorldStep2D::ExtraOf(contact);
    if (kept == nullptr)
        return m_Contacts[contact];
    // Leftovers of an ended contact or a removed pair are wiped before use, while valid books come
    // back untouched. RemoveEntry relies on the latter when it changes just the entry number.
    if (FindExtra(contact) == nullptr)
    {
        *kept = ContactExtra();
        kept->used = true;
    }
    return *kept;
}

// In the map case the books are destroyed here, so a pointer from FindExtra must not be used
// afterwards; EndContact takes a copy first.
void PhysicsContacts2D::CloseExtra(b2Contact* contact)
{
    if (ContactExtra* kept = WorldStep2D::ExtraOf(contact))
        kept->used = false;
    else
        m_Contacts.erase(contact);
}

ContactPair2D* PhysicsContacts2D::NewPair()
{
    if (m_FreeRecords.empty())
    {
        m_Blocks.emplace_back(new ContactPair2D[kRecordsPerBlock]);
        // Pushed in reverse, so that popping from the back hands out a new block's records in
        // ascending address order.
        for (size_t i = kRecordsPerBlock; i-- > 0;)
            m_FreeRecords.push_back(&m_Blocks.back()[i]);
    }
    ContactPair2D* pair = m_FreeRecords.back();
    m_FreeRecords.pop_back();
    // The generation must survive the reset. If it began again at its default, old books pointing
    // at this record could match its new pair.
    const uint32_t generation = pair->generation;
    *pair = ContactPair2D();
    pair->generation = generation;
    return pair;
}

// Each collider's list holds the pair, and the pair remembers its place in both lists. UnlinkPair
// can then remove it without searching.
void PhysicsContacts2D::LinkPair(ContactPair2D* pair)
{
    std::vector<ContactPair2D*>& first = m_PairsOf[pair->firstCollider];
    pair->firstSlot = uint32_t(first.size());
    first.push_back(pair);
    std::vector<ContactPair2D*>& second = m_PairsOf[pair->secondCollider];
    pair->secondSlot = uint32_t(second.size());
    second.push_back(pair);
}

// Removes the pair from both lists by moving each list's last pair into its place. Taking P out of
// [P, Q, R] leaves [R, Q], and R's slot for this collider becomes 0. The pair must be linked,
// because the lookup result is used without a test.
void PhysicsContacts2D::UnlinkPair(const ContactPair2D* pair)
{
    for (const Collider2D* collider : {pair->firstCollider, pair->secondCollider})
    {
        auto found = m_PairsOf.find(collider);
        std::vector<ContactPair2D*>& list = found->second;
        // A collider may be first in one pair and second in another, so the slot to read or write
        // is chosen by comparing the collider each time.
        const uint32_t slot = collider == pair->firstCollider ? pair->firstSlot : pair->secondSlot;
        ContactPair2D* moved = list.back();
        list[slot] = moved;
        (moved->firstCollider == collider ? moved->firstSlot : moved->secondSlot) = slot;
        list.pop_back();
        // No list outlives its collider's last pair: a freed collider leaves no key behind.
        if (list.empty())
            m_PairsOf.erase(found);
    }
}

// Calls visit with the m_Pairs index of each of the collider's pairs. The visit returns true only
// if it removed that pair, which makes the loop look at the same index again; false moves on to
// the next.
template <class Visit>
void PhysicsContacts2D::VisitPairsOf(const Collider2D* collider, Visit visit)
{
    auto found = m_PairsOf.find(collider);
    if (found == m_PairsOf.end())
        return;
    // The scratch is taken out while in use, so a visit that comes back here gets its own.
    std::vector<uint32_t> indexes = std::move(m_VisitIndexes);
    indexes.clear();
    for (const ContactPair2D* pair : found->second)
        indexes.push_back(pair->index);
    // The indexes are a snapshot, visited in ascending order. With ten pairs and the collider's at
    // 2 and 9, removing 2 brings pair 9 to index 2, where it is visited next. The noted 9 is then
    // past the end and skipped.
    std::sort(indexes.begin(), indexes.end());
    // The pair that a removal moves in may belong to other colliders, so ownership is checked
    // before every visit.
    const auto ofCollider = [&](size_t i) { return m_Pairs[i]->firstCollider == collider || m_Pairs[i]->secondCollider == collider; };
    // A removal moves only the last pair, into the place visited: the pairs past it are still where they were,
    // and one of the collider's that came from the end is met there (its own index is then past the end).
    for (const uint32_t start : indexes)
        for (size_t i = start; i < m_Pairs.size() && ofCollider(i) && visit(i);)
        {
        }
    if (indexes.capacity() > m_VisitIndexes.capacity())
        m_VisitIndexes = std::move(indexes);
}

// Takes a pair out of every container and frees its record. Both colliders must still exist, as
// the key is built from their instance IDs. The last pair moves into the freed index, so a loop
// over m_Pairs must look at that index again.
void PhysicsContacts2D::RemovePairAt(size_t index)
{
    ContactPair2D* pair = m_Pairs[index];
    m_PairMap.erase(KeyOf(pair->firstCollider, pair->secondCollider));
    UnlinkPair(pair);
    // Contacts still counted in the pair forget it (the books kept in contacts go stale with the record's reuse).
    for (int32_t i = 0; i < pair->entryCount; ++i)
        if (b2Contact* c = pair->entries[i].contact)
            CloseExtra(c);
    // From here on, books kept with contacts that still point at this record fail FindExtra's
    // generation test.
    ++pair->generation;
    // Trigger contacts have no entry and cannot be reached through the loop above, so the map is
    // searched for them. A pair whose contacts have all ended skips this full scan.
    if (pair->liveContacts > 0)
        for (auto it = m_Contacts.begin(); it != m_Contacts.end();)
            it = it->second.pair == pair ? m_Contacts.erase(it) : std::next(it);
    const size_t last = m_Pairs.size() - 1;
    if (index != last)
    {
        m_Pairs[index] = m_Pairs[last];
        m_Pairs[index]->index = uint32_t(index);
    }
    m_Pairs.resize_uninitialized(last);
    m_FreeRecords.push_back(pair);
}

// Fills the gap with the last entry, so entry order is not kept. Removing entry 0 of three moves
// entry 2 there, and the books of its contact must then say 0, or later callbacks would write to
// the wrong entry.
void PhysicsContacts2D::RemoveEntry(ContactPair2D& pair, int32_t index)
{
    const int32_t last = pair.entryCount - 1;
    if (index != last)
    {
        pair.entries[index] = pair.entries[last];
        if (b2Contact* moved = pair.entries[index].contact)
            OpenExtra(moved).entry = index;
    }
    --pair.entryCount;
}

// Drops the entries whose contact EndContact set to null. This has to wait until the pass has made
// its copy, since an Enter message still shows those contacts.
void PhysicsContacts2D::Compact(ContactPair2D& pair)
{
    for (int32_t i = 0; i < pair.entryCount;)
    {
        if (pair.entries[i].contact == nullptr)
            RemoveEntry(pair, i); // the last entry moved here: look again
        else
            ++i;
    }
}

// Opens the contact's books and either starts a pair or joins the existing one. Two colliders can
// share several contacts, one for each touching combination of fixtures and children, and
// liveContacts counts them.
void PhysicsContacts2D::BeginContact(b2Contact* contact)
{
    ContactExtra& extra = OpenExtra(contact);
    if (extra.persistentDisable)
        contact->SetEnabled(false);
    const bool enabled = contact->IsEnabled();
    Collider2D* a = ColliderOf(contact->GetFixtureA());
    Collider2D* b = ColliderOf(contact->GetFixtureB());
    // The collider with the lower ID is always the pair's first, whatever order the library chose
    // for the fixtures. Fixtures and child indexes are swapped along with it so that each entry
    // agrees with its pair.
    const bool swapped = b->GetInstanceID() < a->GetInstanceID();
    b2Fixture* firstFixture = swapped ? contact->GetFixtureB() : contact->GetFixtureA();
    b2Fixture* secondFixture = swapped ? contact->GetFixtureA() : contact->GetFixtureB();
    const int32_t firstChild = swapped ? contact->GetChildIndexB() : contact->GetChildIndexA();
    const int32_t secondChild = swapped ? contact->GetChildIndexA() : contact->GetChildIndexB();
    const bool trigger = contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor();

    auto found = m_PairMap.find(KeyOf(a, b));
    if (found == m_PairMap.end())
    {
        ContactPair2D* pair = NewPair();
        m_PairMap.emplace(KeyOf(a, b), pair);
        pair->index = uint32_t(m_Pairs.size());
        m_Pairs.push_back(pair);
        pair->enabled = enabled;
        pair->swapped = swapped;
        pair->isTrigger = trigger;
        pair->firstCollider = swapped ? b : a;
        pair->secondCollider = swapped ? a : b;
        pair->firstRigidbody = pair->firstCollider->GetAttachedRigidbody(false);
        pair->secondRigidbody = pair->secondCollider->GetAttachedRigidbody(false);
        LinkPair(pair);
        pair->state = kContactEntered;
        pair->liveContacts = 1;
        extra.pair = pair;
        extra.pairGeneration = pair->generation;
        // An entry number of -1 means counted in the pair but without contact points. Trigger
        // contacts keep it; solid ones get a real index below.
        extra.entry = -1;
        if (!trigger)
        {
            ContactEntry2D& entry = pair->entries[0];
            entry = ContactEntry2D();
            entry.enabledAtBegin = enabled;
            entry.contact = contact;
            entry.firstFixture = firstFixture;
            entry.secondFixture = secondFixture;
            entry.firstChildIndex = firstChild;
            entry.secondChildIndex = secondChild;
            pair->entryCount = 1;
            extra.entry = 0;
        }
        return;
    }

    ContactPair2D& pair = *found->second;
    // A pair has a single kind, set by the contact that began last, and that decides between
    // trigger and collision messages.
    if (trigger)
    {
        pair.isTrigger = true;
        ++pair.liveContacts;
        extra.entry = -1;
    }
    else
    {
        // A full pair takes no more contacts. The books are marked -2 with no pair and
        // liveContacts is left alone, so EndContact knows there is nothing to subtract.
        if (pair.entryCount >= ContactPair2D::kMaxEntries)
        {
            extra.entry = -2;
            extra.pair = nullptr;
            return;
        }
        pair.isTrigger = false;
        ++pair.liveContacts;
        ContactEntry2D& entry = pair.entries.Make(pair.entryCount);
        entry = ContactEntry2D();
        entry.enabledAtBegin = enabled;
        entry.contact = contact;
        entry.firstFixture = firstFixture;
        entry.secondFixture = secondFixture;
        entry.firstChildIndex = firstChild;
        entry.secondChildIndex = secondChild;
        extra.entry = pair.entryCount++;
    }
    extra.pair = &pair;
    extra.pairGeneration = pair.generation;
    if (pair.recreatePending)
    {
        // A rebuilt shape keeps the pair's enabled state and its place in the lifecycle.
        extra.persistentDisable = !pair.enabled;
        contact->SetEnabled(pair.enabled);
        return;
    }
    pair.enabled = enabled;
    // Contact was lost and regained before a pass ran, so the loss is forgotten. An Enter still
    // due stays a single Enter, and a pending Exit goes back to staying instead of sending Exit
    // and then Enter.
    if (pair.state == kContactEnteredAndExited)
        pair.state = kContactEntered;
    else if (pair.state == kContactExited)
        pair.state = kContactStaying;
}

void PhysicsContacts2D::EndContact(b2Contact* contact)
{
    const ContactExtra* open = FindExtra(contact);
    contact->SetEnabled(true);
    if (open == nullptr)
        return;
    // Copied because closing the books may erase the object that open points to.
    const ContactExtra extra = *open;
    CloseExtra(contact);
    if (extra.entry == -2 || extra.pair == nullptr)
        return;
    ContactPair2D& pair = *extra.pair;
    --pair.liveContacts;
    if (extra.entry >= 0 && extra.entry < pair.entryCount)
    {
        // An Enter still due shows the contact; later states drop it at once.
        if (pair.state == kContactEntered || pair.state == kContactEnteredAndExited)
            pair.entries[extra.entry].contact = nullptr;
        else
            RemoveEntry(pair, extra.entry);
    }
    // The state changes only when the last contact ends. A pair that never had its Enter sent
    // becomes entered-and-exited, so both messages follow; a staying pair becomes exited. During a
    // rebuild the state is left alone and PassPair decides later.
    if (pair.liveContacts <= 0 && !pair.recreatePending)
    {
        if (pair.state == kContactEntered)
            pair.state = kContactEnteredAndExited;
        else if (pair.state == kContactStaying)
            pair.state = kContactExited;
    }
}

// Refreshes the entry's normal, points and separations from the contact's current manifold. The
// world manifold is handed back as well, because PreSolveEntry needs its points for the
// velocities.
void PhysicsContacts2D::UpdateManifold(ContactPair2D& pair, ContactEntry2D& entry, b2Contact* contact, b2WorldManifold& world)
{
    WorldStep2D::GetWorldManifold(*contact, world);
    const b2Manifold* manifold = contact->GetManifold();
    // The library's normal points from A to B; ours from the second collider to the first.
    const float sign = pair.swapped ? 1.0f : -1.0f;
    entry.normal = Vector2f(sign * world.normal.x, sign * world.normal.y);
    entry.pointCount = std::min(manifold->pointCount, 2);
    for (int32_t i = 0; i < entry.pointCount; ++i)
    {
        entry.points[i] = Vector2f(world.points[i].x, world.points[i].y);
        entry.separations[i] = world.separations[i];
    }
}

void PhysicsContacts2D::PreSolve(b2Contact* contact, const b2Manifold* /*oldManifold*/)
{
    if (ContactPair2D* pair = PreSolveEntry(contact))
        pair->enabled = contact->IsEnabled();
}

// Prepares the contact for solving and returns its pair, so that the caller can record whether the
// contact ended up enabled. Null means there is no pair to update.
ContactPair2D* PhysicsContacts2D::PreSolveEntry(b2Contact* contact)
{
    ContactExtra* open = FindExtra(contact);
    if (open == nullptr)
        return nullptr;
    ContactExtra& extra = *open;
    // The library enables every contact again each step; a persistent disable holds it off.
    if (extra.persistentDisable)
        contact->SetEnabled(false);
    if (extra.pair == nullptr)
        return nullptr;
    ContactPair2D& pair = *extra.pair;
    // Trigger contacts have no entry to fill, but their pair is still returned.
    if (extra.entry < 0 || extra.entry >= pair.entryCount)
        return &pair;
    ContactEntry2D& entry = pair.entries[extra.entry];
    b2WorldManifold world;
    UpdateManifold(pair, entry, contact, world);
    // A contact can be pre-solved more than once in a step. Only the first call stores velocities
    // and clears impulses, so the velocities stay those from before the contact was solved and the
    // impulses of later solves add up.
    if (entry.velocityStamp == m_StepCount)
        return &pair;
    const b2Body* first = entry.firstFixture->GetBody();
    const b2Body* second = entry.secondFixture->GetBody();
    for (int32_t i = 0; i < entry.pointCount; ++i)
    {
        const Vector2f v2 = PointVelocity(second, world.points[i]);
        const Vector2f v1 = PointVelocity(first, world.points[i]);
        // Velocity of the second collider as seen from the first. If the second falls at (0, -5)
        // onto a resting first, the stored value is (0, -5).
        entry.relativeVelocities[i] = Vector2f(v2.x - v1.x, v2.y - v1.y);
        entry.normalImpulses[i] = entry.tangentImpulses[i] = 0.0f;
    }
    entry.velocityStamp = m_StepCount;
    return &pair;
}

void PhysicsContacts2D::PostSolve(b2Contact* contact, const b2ContactImpulse* impulse)
{
    const ContactExtra* extra = FindExtra(contact);
    if (extra == nullptr || extra->pair == nullptr)
        return;
    ContactPair2D& pair = *extra->pair;
    if (extra->entry < 0 || extra->entry >= pair.entryCount)
        return;
    ContactEntry2D& entry = pair.entries[extra->entry];
    b2WorldManifold world;
    UpdateManifold(pair, entry, contact, world);
    // Impulses are summed, as a step may solve a contact several times: 3 and then 1 are reported
    // as 4. The loop stops at the smaller of the two point counts.
    for (int32_t i = 0; i < entry.pointCount && i < impulse->count; ++i)
    {
        entry.normalImpulses[i] += impulse->normalImpulses[i];
        entry.tangentImpulses[i] += impulse->tangentImpulses[i];
    }
}

// Advances one pair by one pass and queues its messages in out; true means the pair has ended and
// the caller must remove it. It changes only the pair and out, leaving the shared containers
// alone, so jobs can run it. Without send the states still advance, so those messages are dropped,
// not postponed.
bool PhysicsContacts2D::PassPair(ContactPair2D& pair, bool send, PassOutput& out)
{
    if (pair.recreatePending)
    {
        pair.recreatePending = false;
        // The rebuilt shape brought no contact back, so the pair ends in this pass.
        if (pair.liveContacts == 0)
            pair.state = kContactExited;
    }
    // Stay is held back while neither side has an awake rigid body. Enter and Exit are queued even
    // for sleeping bodies.
    bool queued = send
        && (pair.state != kContactStaying || IsAwake(pair.firstRigidbody) || IsAwake(pair.secondRigidbody));
    const MessageIdentifier* message = pair.state == kContactStaying
        ? (pair.isTrigger ? &kOnTriggerStay2D : &kOnCollisionStay2D)
        : pair.state == kContactExited ? (pair.isTrigger ? &kOnTriggerExit2D : &kOnCollisionExit2D)
        : (pair.isTrigger ? &kOnTriggerEnter2D : &kOnCollisionEnter2D);
    if (queued)
    {
        // A message no GameObject of the pair can take costs no record copy.
        const MessageIdentifier* exit = pair.isTrigger ? &kOnTriggerExit2D : &kOnCollisionExit2D;
        // An entered-and-exited pair owes two messages. For a collision the mask is 1 | 4 = 5, so
        // a GameObject that handles only Exit still gets the pair queued.
        const uint8_t due = MessageBit(message) | (pair.state == kContactEnteredAndExited ? MessageBit(exit) : 0);
        queued = (HandlersOf(pair) & due) != 0;
    }
    if (queued)
    {
        QueuedMessage m{message, pair.firstCollider->GetInstanceID(), pair.secondCollider->GetInstanceID(),
            Distinct(pair.firstRigidbody, pair.firstCollider), Distinct(pair.secondRigidbody, pair.secondCollider), -1};
        if (pair.isTrigger)
            out.triggers.push_back(m);
        else
        {
            // Copied before the state changes below, so the message shows the pair as it was when
            // the pass reached it. The live record may be removed or reused before the handlers
            // run.
            m.copy = CopyPair(out.copies, out.used, &pair);
            out.collisions.push_back(m);
        }
    }
    switch (pair.state)
    {
    case kContactEnteredAndExited:
        if (queued)
        {
            if (pair.isTrigger)
            {
                QueuedMessage exit = out.triggers.back();
                exit.message = &kOnTriggerExit2D;
                out.triggers.push_back(exit);
            }
            else
            {
                QueuedMessage exit = out.collisions.back();
                // The first copy is made to read as a plain Enter with its contacts. The second,
                // taken from it, becomes the Exit and has no contacts left to show.
                out.copies[exit.copy].state = kContactEntered;
                exit.copy = CopyPair(out.copies, out.used, &out.copies[exit.copy]);
                ContactPair2D& gone = out.copies[exit.copy];
                gone.entryCount = 0;
                gone.liveContacts = 0;
                gone.state = kContactExited;
                exit.message = &kOnCollisionExit2D;
                out.collisions.push_back(exit);
            }
        }
        return true;
    case kContactExited:
        return true;
    case kContactEntered:
        pair.state = kContactStaying;
        return false;
    default:
        return false;
    }
}

// Runs a pass over all pairs, or over one collider's pairs when filter is given; a filtered pass
// never uses jobs. The handlers are called after the loop, since they may add or remove pairs.
void PhysicsContacts2D::ProcessContacts(const Collider2D* filter, bool send)
{
    RefreshHandlerEpoch();
    if (filter == nullptr && GetPhysicsTuning2D().jobOptions.useMultithreading && GetJobQueue() != nullptr)
    {
        ProcessContactsInJobs(send);
        return;
    }
    // A handler of this pass's messages may run a pass of its own (disabling a collider).
    PassOutput nested;
    // The outer Dispatch may be iterating m_Serial at this moment, so a nested pass that cleared
    // it would pull the queue from under it.
    PassOutput& out = m_Dispatching ? nested : m_Serial;
    out.triggers.clear();
    out.collisions.clear();
    out.used = 0;
    // One entry per pair; only pairs that entered and exited in one step add a second.
    out.triggers.reserve(m_Pairs.size());
    out.collisions.reserve(m_Pairs.size());
    if (out.copies.size() < m_Pairs.size())
        out.copies.reserve(m_Pairs.size());
    const auto pass = [&](size_t i) {
        ContactPair2D& pair = *m_Pairs[i];
        const bool remove = PassPair(pair, send, out);
        // The counts differ when entries of ended contacts were kept for an Enter. PassPair has
        // copied them by now, so they can go.
        if (pair.liveContacts != pair.entryCount && pair.entryCount > 0)
            Compact(pair);
        if (remove)
            RemovePairAt(i);
        return remove;
    };
    if (filter != nullptr)
        VisitPairsOf(filter, pass);
    else
    {
        // The records lie in order, what they point at does not: the sides of the pairs a
        // few places on are asked for meanwhile, then their GameObjects and library bodies.
        constexpr size_t kSidesAhead = 8, kObjectsAhead = 4;
        for (size_t i = 0; i < m_Pairs.size();)
        {
            if (i + kSidesAhead < m_Pairs.size())
            {
                const ContactPair2D& ahead = *m_Pairs[i + kSidesAhead];
                __builtin_prefetch(ahead.firstCollider);
                __builtin_prefetch(ahead.secondCollider);
                __builtin_prefetch(ahead.firstRigidbody);
                __builtin_prefetch(ahead.secondRigidbody);
            }
            if (i + kObjectsAhead < m_Pairs.size())
            {
                const ContactPair2D& near = *m_Pairs[i + kObjectsAhead];
                // The GameObjects are read only when the pair's handlers are worked out again:
                // their component lists, past the first line.
                if (near.handlersEpoch != m_HandlerEpoch)
                    for (const Collider2D* c : {near.firstCollider, near.secondCollider})
                    {
                        // The pointer may be null: a prefetch of an invalid address has no effect
                        // and does not fault.
                        const char* go = reinterpret_cast<const char*>(c->GetGameObjectPtr());
                        __builtin_prefetch(go);
                        __builtin_prefetch(go + 64);
                        __builtin_prefetch(go + 127);
                    }
                // This test is needed, unlike for the prefetches above, because GetBody reads the
                // rigid body itself.
                if (near.firstRigidbody != nullptr)
                    __builtin_prefetch(near.firstRigidbody->GetBody());
            }
            if (!pass(i))
                ++i; // else the last pair moved here: look again
        }
    }
    if (send)
        Dispatch(out);
}

namespace
{
// Shared by all jobs of a pass and kept on the stack of ProcessContactsInJobs, which waits for the
// fence before it returns. The raw pairs pointer is good only while m_Pairs is not resized.
struct ContactJobs
{
    PhysicsContacts2D* contacts;
    ContactPair2D* const* pairs;
    JobRange ranges[kMaxJobRanges];
    bool send;
    std::atomic<int> ran{0};
};
} // namespace

// Runs PassPair over one range and collects results in the output that belongs to this job number.
// Removal and compaction are only noted here, because they reach into m_Pairs, the map and other
// contacts' books, which the jobs share.
void PhysicsContacts2D::ContactJob(void* userData, unsigned job)
{
    ContactJobs& jobs = *static_cast<ContactJobs*>(userData);
    PhysicsContacts2D& self = *jobs.contacts;
    PassOutput& out = self.m_JobOutputs[job];
    const JobRange& range = jobs.ranges[job];
    for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
    {
        ContactPair2D* pair = jobs.pairs[i];
        // Each pair belongs to this job alone; the array is changed only after all jobs ran.
        if (self.PassPair(*pair, jobs.send, out))
            out.removals.push_back(pair);
        else if (pair->liveContacts != pair->entryCount)
            out.compactions.push_back(pair);
    }
    jobs.ran.fetch_add(1, std::memory_order_relaxed);
}

void PhysicsContacts2D::ProcessContactsInJobs(bool send)
{
    ContactJobs jobs;
    jobs.contacts = this;
    jobs.pairs = m_Pairs.data();
    jobs.send = send;
    const int count = ComputeJobRanges(jobs.ranges, m_Pairs.size(), 100);
    // All outputs are cleared, not just the ones this pass will use, because the loops below walk
    // all of them and would repeat old messages.
    for (PassOutput& out : m_JobOutputs)
    {
        out.triggers.clear();
        out.collisions.clear();
        out.used = 0;
        out.compactions.clear();
        out.removals.clear();
    }
    if (count > 0)
    {
        JobFence fence;
        ScheduleJobForEach(fence, &ContactJob, &jobs, uint32_t(count));
        CompleteJobFence(fence);
    }
    if (jobs.ran.load() == 0)
        return;
    for (PassOutput& out : m_JobOutputs)
    {
        for (ContactPair2D* pair : out.compactions)
            if (pair->entryCount > 0)
                Compact(*pair);
        for (ContactPair2D* pair : out.removals)
        {
            if (pair->entryCount > 0)
                Compact(*pair);
            // The index is read from the pair at this point because earlier removals may have
            // moved it. With ten pairs and removals of 3 and 9, the first moves pair 9 to index 3,
            // and the second then removes it there.
            if (pair->index < m_Pairs.size() && m_Pairs[pair->index] == pair)
                RemovePairAt(pair->index);
        }
    }
    // Handlers run once every output's removals are done. Messages go out output by output, with
    // triggers before collisions within each.
    if (send)
        for (PassOutput& out : m_JobOutputs)
            Dispatch(out);
}

// Sends the queued messages, looking up each receiver by ID just before use. The script
// restrictions are tightened while handlers run and restored at the end.
void PhysicsContacts2D::Dispatch(PassOutput& out)
{
    if (out.triggers.empty() && out.collisions.empty())
        return;
    const uint32_t restrictions = SetScriptCallRestrictions(GetScriptCallRestrictions() | kScriptCallRestrictionNoImmediateDestroy);
    // Only the outermost call clears the flag. If a nested one did, the next pass started by a
    // handler would take m_Serial while it is still being read.
    const bool outer = !m_Dispatching;
    m_Dispatching = true;
    for (const QueuedMessage& m : out.triggers)
    {
        // Each side is told about the other, while both are still there.
        Sedge::Component* first = Live(m.firstCollider);
        Sedge::Component* second = Live(m.secondCollider);
        if (first == nullptr || second == nullptr)
            continue;
        MessageData aboutSecond, aboutFirst;
        aboutSecond.SetData(static_cast<Object*>(second), Collider2D::GetTypeStatic());
        aboutFirst.SetData(static_cast<Object*>(first), Collider2D::GetTypeStatic());
        Send(first, *m.message, aboutSecond);
        Send(Live(m.firstRigidbody), *m.message, aboutSecond);
        // The first side's handlers may have destroyed either collider. Both are looked up again,
        // since the second is the receiver and the first is what the message refers to.
        if ((second = Live(m.secondCollider)) == nullptr || Live(m.firstCollider) == nullptr)
            continue;
        Send(second, *m.message, aboutFirst);
        Send(Live(m.secondRigidbody), *m.message, aboutFirst);
    }
    // Unlike a trigger message, a collision message still reaches one side when the other is gone,
    // as its data is the copy and not the other collider.
    for (const QueuedMessage& m : out.collisions)
    {
        ContactPair2D& copy = out.copies[m.copy];
        MessageData data;
        data.SetData(&copy, kOnCollisionEnter2D.parameterClass);
        if (Sedge::Component* first = Live(m.firstCollider))
        {
            // Both sides receive the same copy, so the receiver is set before each side is called
            // to tell them apart.
            copy.receiver = static_cast<Collider2D*>(first);
            Send(first, *m.message, data);
            Send(Live(m.firstRigidbody), *m.message, data);
        }
        if (Sedge::Component* second = Live(m.secondCollider))
        {
            copy.receiver = static_cast<Collider2D*>(second);
            Send(second, *m.message, data);
            Send(Live(m.secondRigidbody), *m.message, data);
        }
    }
    if (outer)
        m_Dispatching = false;
    SetScriptCallRestrictions(restrictions);
}

// Ends the collider's pairs without queuing any message. It must run while the colliders on both
// sides still exist, since RemovePairAt reads their IDs.
void PhysicsContacts2D::RemovePairsOf(const Collider2D* collider)
{
    VisitPairsOf(collider, [this](size_t i) {
        RemovePairAt(i);
        return true;
    });
}

// To be called before a collider's shape is rebuilt, so that its old contacts can end and new ones
// begin without the pair being seen as exited. Whatever the state was, it becomes staying: the
// next pass treats the pair as a Stay, or as an Exit if no contact came back.
void PhysicsContacts2D::MarkPairsForRecreate(const Collider2D* collider)
{
    auto found = m_PairsOf.find(collider);
    if (found == m_PairsOf.end())
        return;
    for (ContactPair2D* pair : found->second)
    {
        pair->recreatePending = true;
        pair->state = kContactStaying;
    }
}
