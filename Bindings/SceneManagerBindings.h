#pragma once
// The internal calls of SedgeEngine.SceneManagement: scene names and build
// indexes by handle, the active and loaded scenes, loading and unloading.
void RegisterBindings_SedgeEngine_SceneManagement_Scene();
void RegisterBindings_SedgeEngine_SceneManagement_SceneManager();
