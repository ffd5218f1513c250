#pragma once
// Turns the contacts of one 2D world into the collision and trigger messages.
// During a world step the contact listener forwards the library's callbacks
// here, which only keep the books per pair of colliders; after the step the
// contact pass decides which message each pair is due, sends it to both sides
// and retires finished pairs.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <box2d/b2_world_callbacks.h>

#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Vector2.h"

class b2Contact;
struct b2WorldManifold;
class b2Fixture;
class Collider2D;
class Rigidbody2D;

extern MessageIdentifier kOnCollisionEnter2D;
extern MessageIdentifier kOnCollisionStay2D;
extern MessageIdentifier kOnCollisionExit2D;
extern MessageIdentifier kOnTriggerEnter2D;
extern MessageIdentifier kOnTriggerStay2D;
extern MessageIdentifier kOnTriggerExit2D;

enum ContactPairState2D : int32_t
{
    kContactEntered = 1,
    kContactExited = 2,
    kContactEnteredAndExited = 3,
    kContactStaying = 4,
};

struct ContactEntry2D
{
    bool enabledAtBegin = true;
    b2Contact* contact = nullptr;
    b2Fixture* firstFixture = nullptr;
    b2Fixture* secondFixture = nullptr;
    int32_t firstChildIndex = 0;
    int32_t secondChildIndex = 0;
    uint32_t velocityStamp = 0;
    int32_t pointCount = 0;
    Vector2f normal = Vector2f(0.0f, 0.0f);          // from the second collider towards the first
    Vector2f points[2];
    Vector2f relativeVelocities[2];                  // second body's point velocity minus the first's
    float separations[2] = {0.0f, 0.0f};
    float normalImpulses[2] = {0.0f, 0.0f};
    float tangentImpulses[2] = {0.0f, 0.0f};
};

// A pair's entries: the first ones inside its record, where a pass reads them;
// a pair of colliders of many shapes keeps the others beside the record. Most
// pairs have one or two contacts, and a record of 32 entries (3.5 KB) for each
// of tens of thousands of pairs no longer fitted the caches.
class ContactEntries2D
{
public:
    enum { kInRecord = 2 };
    ContactEntry2D& operator[](int32_t i) { return i < kInRecord ? m_InRecord[i] : m_Others[size_t(i - kInRecord)]; }
    const ContactEntry2D& operator[](int32_t i) const { return i < kInRecord ? m_InRecord[i] : m_Others[size_t(i - kInRecord)]; }
    // Entry i, with room made for it: an entry is made only in sequence.
    ContactEntry2D& Make(int32_t i)
    {
        if (i >= kInRecord && m_Others.size() <= size_t(i - kInRecord))
            m_Others.resize(size_t(i - kInRecord) + 1);
        return (*this)[i];
    }

private:
    ContactEntry2D m_InRecord[kInRecord];
    std::vector<ContactEntry2D> m_Others;
};

// One record per pair of colliders with at least one library contact; "first"
// is the collider with the lower instance ID.
struct ContactPair2D
{
    enum { kMaxEntries = 32 };
    int32_t entryCount = 0;
    int32_t state = kContactEntered;
    int32_t liveContacts = 0;
    Collider2D* firstCollider = nullptr;
    Collider2D* secondCollider = nullptr;
    Rigidbody2D* firstRigidbody = nullptr;
    Rigidbody2D* secondRigidbody = nullptr;
    Collider2D* receiver = nullptr; // the side being told, during dispatch
    bool enabled = true;
    bool isTrigger = false;
    bool recreatePending = false;
    bool swapped = false; // the library's fixture A belongs to the second collider
    uint32_t generation = 0; // counts the record's reuses: books of a removed pair are stale
    uint32_t firstSlot = 0;  // the pair's places in its colliders' lists of pairs
    uint32_t secondSlot = 0;
    uint32_t index = 0; // its place in the list of all pairs
    // The messages some GameObject of the pair has a handler class for (a bit per
    // message), worked out at the pass whose handler epoch it holds (0: never); in
    // the word before the entries, which start where they did.
    uint32_t handlers : 8 = 0;
    uint32_t handlersEpoch : 24 = 0;
    ContactEntries2D entries;
};

// What the contact pass keeps about one library contact: kept inside the
// contacts of our own step's kinds, in a table for the others.
struct ContactExtra2D
{
    int32_t entry = -1; // -1 none, -2 untracked (the pair's entries were full)
    ContactPair2D* pair = nullptr;
    uint32_t pairGeneration = 0;
    bool persistentDisable = false;
    bool used = false; // kept inside a contact: whether the books are open
};

class PhysicsContacts2D
{
public:
    PhysicsContacts2D();
    virtual ~PhysicsContacts2D();
    PhysicsContacts2D(const PhysicsContacts2D&) = delete;
    PhysicsContacts2D& operator=(const PhysicsContacts2D&) = delete;

    // From the world's contact listener, during a step.
    void BeginContact(b2Contact* contact);
    void EndContact(b2Contact* contact);
    void PreSolve(b2Contact* contact, const b2Manifold* oldManifold);
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse);
    // Pre-solve and post-solve write only the contact's own entry and the pair's
    // enabled byte, so the world step can run them in its jobs, each job for
    // contacts of its own, and set the enabled bytes itself in contact order:
    // pre-solve but for that byte, giving the pair whose byte the contact's enabled
    // flag goes into (null: none).
    ContactPair2D* PreSolveEntry(b2Contact* contact);

    // The contact pass: with a filter only that collider's pairs; `send` queues and delivers the messages.
    void ProcessContacts(const Collider2D* filter, bool send);
    // Pairs of the collider vanish without messages (it is destroyed).
    void RemovePairsOf(const Collider2D* collider);
    // The collider's shapes are about to be rebuilt: its pairs neither exit nor enter for it.
    void MarkPairsForRecreate(const Collider2D* collider);

    void IncrementStepCount() { ++m_StepCount; }
    uint32_t GetStepCount() const { return m_StepCount; }
    size_t GetPairCount() const { return m_Pairs.size(); }
    ContactPair2D* FindPair(const Collider2D* a, const Collider2D* b) const;
    // The pair a library contact is counted in, or null (untracked or none).
    ContactPair2D* GetPairOfContact(b2Contact* contact) const;

private:
    using ContactExtra = ContactExtra2D;
    // The contact's books, or null when none are open.
    ContactExtra* FindExtra(b2Contact* contact) const;
    // The contact's books, opened when none are.
    ContactExtra& OpenExtra(b2Contact* contact);
    void CloseExtra(b2Contact* contact);
    // Instance IDs: a handler may destroy any of the four before its turn comes.
    struct QueuedMessage
    {
        const MessageIdentifier* message;
        int32_t firstCollider;
        int32_t secondCollider;
        int32_t firstRigidbody; // 0: none, or on its collider's GameObject
        int32_t secondRigidbody;
        int32_t copy; // index of the record copy, -1 for a trigger
    };

    // What one contact pass (or one job of it) queues.
    struct PassOutput
    {
        std::vector<QueuedMessage> triggers;
        std::vector<QueuedMessage> collisions;
        std::vector<ContactPair2D> copies; // a pool: the first `used` are this pass's
        size_t used = 0;
        std::vector<ContactPair2D*> compactions;
        std::vector<ContactPair2D*> removals;
    };

    static uint64_t KeyOf(const Collider2D* a, const Collider2D* b);
    // Moves the handler epoch on when an object was made or left the registry since the last pass:
    // only then can a GameObject have gained or lost a component, and a pair's handlers be stale.
    void RefreshHandlerEpoch();
    // The pair's handled messages, worked out again once its epoch is old.
    uint8_t HandlersOf(ContactPair2D& pair) const;
    // Moves the pair's state on and queues its message; true when the pair is finished.
    bool PassPair(ContactPair2D& pair, bool send, PassOutput& out);
    void ProcessContactsInJobs(bool send);
    static void ContactJob(void* userData, unsigned job);
    ContactPair2D* NewPair();
    void RemovePairAt(size_t index);
    // Each collider's list of its pairs: a collider leaving finds its own without walking all of them.
    void LinkPair(ContactPair2D* pair);
    void UnlinkPair(const ContactPair2D* pair);
    // Visits the collider's pairs in the order a walk of all pairs from the front meets them; `visit`
    // returns true when it removed the pair at the index (the last pair then took its place).
    template <class Visit>
    void VisitPairsOf(const Collider2D* collider, Visit visit);
    void RemoveEntry(ContactPair2D& pair, int32_t index);
    void Compact(ContactPair2D& pair);
    void UpdateManifold(ContactPair2D& pair, ContactEntry2D& entry, b2Contact* contact, b2WorldManifold& world);
    void Dispatch(PassOutput& out);

    std::unordered_map<uint64_t, ContactPair2D*> m_PairMap;
    dynamic_array<ContactPair2D*> m_Pairs;
    std::unordered_map<const Collider2D*, std::vector<ContactPair2D*>> m_PairsOf;
    // Pair indexes of one VisitPairsOf, kept so that a visit allocates nothing.
    std::vector<uint32_t> m_VisitIndexes;
    // Books of the contacts that cannot keep their own.
    std::unordered_map<b2Contact*, ContactExtra> m_Contacts;
    // Records come from blocks that live as long as the contacts; freed ones are reused.
    std::vector<std::unique_ptr<ContactPair2D[]>> m_Blocks;
    std::vector<ContactPair2D*> m_FreeRecords;
    // Kept between passes so that a steady pass allocates nothing.
    PassOutput m_Serial;
    PassOutput m_JobOutputs[16];
    uint32_t m_StepCount = 0;
    uint32_t m_HandlerEpoch = 1; // as many bits as a pair keeps
    uint64_t m_SeenRegistryEpoch = 0;
    int64_t m_SeenInstanceIDCounter = 0;
    bool m_Dispatching = false;
};

// The world's contact listener: forwards the library's four callbacks.
class WorldContactListener2D final : public b2ContactListener
{
public:
    explicit WorldContactListener2D(PhysicsContacts2D& contacts) : m_Contacts(contacts) {}
    PhysicsContacts2D& GetContacts() const { return m_Contacts; }
    void BeginContact(b2Contact* contact) override { m_Contacts.BeginContact(contact); }
    void EndContact(b2Contact* contact) override { m_Contacts.EndContact(contact); }
    void PreSolve(b2Contact* contact, const b2Manifold* oldManifold) override { m_Contacts.PreSolve(contact, oldManifold); }
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override { m_Contacts.PostSolve(contact, impulse); }

private:
    PhysicsContacts2D& m_Contacts;
};
