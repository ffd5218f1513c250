#pragma once
// One touching pair of colliders as a step reported it, and the script
// "Collision" the collision messages hand to scripts, told from the receiving
// side. Objects are kept by instance id: a handler may destroy what a later
// message names.
#include <cstdint>

#include "Runtime/Math/Vector3.h"

namespace System { struct Object; }

struct ContactPointRecord
{
    int32_t thisCollider = 0;  // collider 0's
    int32_t otherCollider = 0; // collider 1's
    Vector3f point = Vector3f(0, 0, 0);
    Vector3f normal = Vector3f(0, 0, 0);
    float separation = 0.0f;
};

struct ContactPairRecord
{
    uint32_t events = 0; // 4 touch found, 8 touch persists, 16 touch lost
    uint8_t side = 0;    // the side receiving the message being sent
    int32_t bodies[2] = {0, 0};
    int32_t colliders[2] = {0, 0};
    Vector3f impulse = Vector3f(0, 0, 0);
    // Actor 0's linear velocity minus actor 1's (zero for a side that is not a dynamic body).
    Vector3f relativeVelocity = Vector3f(0, 0, 0);
    // The pair's points, held by the step's report list.
    const ContactPointRecord* points = nullptr;
    int32_t pointCount = 0;
};

// The "Collision" object for the record's receiving side; null without the
// script classes. With "m_ReuseCollisionCallbacks" one object and one point
// array serve every message.
System::Object* CreateScriptCollision(const ContactPairRecord& record);
// Drops the reused object and array (the script domain goes away).
void ReleaseScriptCollisionCache();
// Makes script handlers of the collision messages receive CreateScriptCollision's objects.
void InstallCollisionMessageConverter();
