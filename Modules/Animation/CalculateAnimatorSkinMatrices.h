#pragma once
// Skin matrices of a skinned mesh read from an animator's evaluated skeleton
// pose instead of bone transforms: the skinned mesh renderer's hook while the
// animation module runs.
struct SkinMatricesJobData;

void CalculateAnimatorSkinMatrices(const SkinMatricesJobData& request);
