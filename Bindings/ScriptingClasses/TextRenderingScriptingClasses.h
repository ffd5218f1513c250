#pragma once
// The script classes and methods of "SedgeEngine.TextRenderingModule.dll"
// that native code reaches, one slot each, in the module's declaration order:
// CLASS(field, Required|Optional, namespace, class) and
// METHOD(field, Required|Optional, namespace, class, method). A class name with
// a slash is a nested class; "`1" marks a generic class.
#include "Runtime/Scripting/ScriptingClassesTable.h"

#define SEDGE_TEXT_RENDERING_SCRIPTING_CLASSES(CLASS, METHOD) \
    CLASS(CharacterInfo, Optional, "SedgeEngine", "CharacterInfo") \
    METHOD(Font_InvokeTextureRebuilt_Internal, Required, "SedgeEngine", "Font", "InvokeTextureRebuilt_Internal") \
    CLASS(TextGenerator, Optional, "SedgeEngine", "TextGenerator") \
    CLASS(UICharInfo, Optional, "SedgeEngine", "UICharInfo") \
    CLASS(UILineInfo, Optional, "SedgeEngine", "UILineInfo") \
    CLASS(UIVertex, Optional, "SedgeEngine", "UIVertex")

SEDGE_DECLARE_SCRIPTING_CLASSES(TextRendering, SEDGE_TEXT_RENDERING_SCRIPTING_CLASSES)
