#pragma once
// One constraint flattened for a batch: its kind, values and every usable source
// resolved to a hierarchy position. The evaluation job reads only these records
// and the transform hierarchies, never the components.
#include <cstdint>
#include <vector>

#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Transform/TransformHierarchy.h"

class PositionConstraint;
class RotationConstraint;
class ScaleConstraint;
class ParentConstraint;
class AimConstraint;
class LookAtConstraint;

enum ConstraintKind : int32_t
{
    kConstraintKindPosition = 1,
    kConstraintKindRotation = 2,
    kConstraintKindScale = 3,
    kConstraintKindParent = 4,
    kConstraintKindAim = 6,  // aim and look-at
};

struct ConstraintTRS
{
    Vector3f translation;
    Vector3f rotation;  // Euler degrees
    Vector3f scale;
};

struct ConstraintJobData
{
    int32_t kind = 0;
    ConstraintTRS atRest;
    ConstraintTRS offset;
    float weight = 0.0f;
    int32_t translationAxes = 0;
    int32_t rotationAxes = 0;
    int32_t scaleAxes = 0;
    Vector3f aimVector;
    Vector3f upVector;
    Vector3f worldUpVector;
    TransformAccess worldUpObject;
    int32_t worldUpType = 0;
    std::vector<TransformAccess> sources;
    std::vector<float> sourceWeights;
    std::vector<Vector3f> sourceTranslationOffsets;
    std::vector<Vector3f> sourceRotationOffsets;
    TransformAccess constrained;
};

void BuildPositionConstraintJob(ConstraintJobData& record, const PositionConstraint& constraint);
void BuildRotationConstraintJob(ConstraintJobData& record, const RotationConstraint& constraint);
void BuildScaleConstraintJob(ConstraintJobData& record, const ScaleConstraint& constraint);
void BuildParentConstraintJob(ConstraintJobData& record, const ParentConstraint& constraint);
void BuildAimConstraintJob(ConstraintJobData& record, const AimConstraint& constraint);
void BuildLookAtConstraintJob(ConstraintJobData& record, const LookAtConstraint& constraint);

struct ConstraintResult
{
    Vector3f position = Vector3f::zero;
    Quaternionf rotation = Quaternionf::identity();
    Vector3f scale = Vector3f::one;
};

enum ConstraintResultFlags : int32_t
{
    kConstraintWrotePosition = 1,
    kConstraintWroteRotation = 2,
    kConstraintWroteScale = 4,
};

// The job's user data for one batch.
struct ConstraintBatchJobData
{
    JobRange ranges[kMaxJobRanges];
    std::vector<ConstraintJobData> jobs;
    std::vector<ConstraintResult> results;
    std::vector<int32_t> resultFlags;
};

// The records of the range with that job index, in index order.
void ConstraintEvaluationJob(ConstraintBatchJobData* data, unsigned jobIndex);
// One record (the job's body).
void EvaluateConstraintRecord(const ConstraintJobData& record, ConstraintResult& result, int32_t& flags);
