#pragma once
// The internal calls of SedgeEngine.RectTransform: the rectangle and its anchors,
// anchored position, size delta and pivot.
void RegisterBindings_SedgeEngine_RectTransform();
