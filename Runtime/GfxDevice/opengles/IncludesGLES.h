#pragma once
// The GL enums and entry-point types of OpenGL ES 3.2 and its extensions. No
// prototypes: the device calls GL only through the entry points it loads itself.
#ifndef GL_GLES_PROTOTYPES
#define GL_GLES_PROTOTYPES 0
#endif
#include <GLES3/gl32.h>
#include <GLES2/gl2ext.h>

// Enums of desktop core contexts and of extensions the ES headers do not name.
#ifndef GL_MULTISAMPLE
#define GL_MULTISAMPLE 0x809D
#endif
#ifndef GL_TEXTURE_CUBE_MAP_SEAMLESS
#define GL_TEXTURE_CUBE_MAP_SEAMLESS 0x884F
#endif
#ifndef GL_PROGRAM_POINT_SIZE
#define GL_PROGRAM_POINT_SIZE 0x8642
#endif
#ifndef GL_DEPTH_CLAMP
#define GL_DEPTH_CLAMP 0x864F
#endif
#ifndef GL_FRAMEBUFFER_SRGB
#define GL_FRAMEBUFFER_SRGB 0x8DB9
#endif
#ifndef GL_LINE_SMOOTH
#define GL_LINE_SMOOTH 0x0B20
#endif
#ifndef GL_POLYGON_OFFSET_LINE
#define GL_POLYGON_OFFSET_LINE 0x2A02
#endif
#ifndef GL_LINE
#define GL_LINE 0x1B01
#endif
#ifndef GL_FILL
#define GL_FILL 0x1B02
#endif
#ifndef GL_TEXTURE_LOD_BIAS
#define GL_TEXTURE_LOD_BIAS 0x8501
#endif
#ifndef GL_BACK_LEFT
#define GL_BACK_LEFT 0x0402
#endif
#ifndef GL_BACK_RIGHT
#define GL_BACK_RIGHT 0x0403
#endif
#ifndef GL_STEREO
#define GL_STEREO 0x0C33
#endif
#ifndef GL_CLIP_DISTANCE0
#define GL_CLIP_DISTANCE0 0x3000
#endif
#ifndef GL_MAX_CLIP_DISTANCES
#define GL_MAX_CLIP_DISTANCES 0x0D32
#endif
#ifndef GL_SCALED_RESOLVE_FASTEST_EXT
#define GL_SCALED_RESOLVE_FASTEST_EXT 0x90BA
#endif
#ifndef GL_TEXTURE_SPARSE_ARB
#define GL_TEXTURE_SPARSE_ARB 0x91A6
#endif
#ifndef GL_VIRTUAL_PAGE_SIZE_X_ARB
#define GL_VIRTUAL_PAGE_SIZE_X_ARB 0x9195
#endif
#ifndef GL_VIRTUAL_PAGE_SIZE_Y_ARB
#define GL_VIRTUAL_PAGE_SIZE_Y_ARB 0x9196
#endif
#ifndef GL_NUM_SPARSE_LEVELS_ARB
#define GL_NUM_SPARSE_LEVELS_ARB 0x91AA
#endif
#ifndef GL_GEOMETRY_INPUT_TYPE
#define GL_GEOMETRY_INPUT_TYPE 0x8917
#endif

// Desktop-only entry points, in the same style as the ES headers' types.
typedef void (GL_APIENTRYP PFNGLDRAWBUFFERPROC_SEDGE)(GLenum buf);
typedef void (GL_APIENTRYP PFNGLPOLYGONMODEPROC_SEDGE)(GLenum face, GLenum mode);
typedef void (GL_APIENTRYP PFNGLCLEARDEPTHPROC_SEDGE)(GLdouble depth);
typedef void (GL_APIENTRYP PFNGLTEXIMAGE2DMULTISAMPLEPROC_SEDGE)(GLenum target, GLsizei samples, GLenum internalformat,
    GLsizei width, GLsizei height, GLboolean fixedsamplelocations);
typedef void (GL_APIENTRYP PFNGLTEXPAGECOMMITMENTPROC_SEDGE)(GLenum target, GLint level, GLint xoffset, GLint yoffset,
    GLint zoffset, GLsizei width, GLsizei height, GLsizei depth, GLboolean commit);
typedef void (GL_APIENTRYP PFNGLGETTEXTUREPARAMETERIVPROC_SEDGE)(GLuint texture, GLenum pname, GLint* params);
typedef void (GL_APIENTRYP PFNGLGETTEXTURELEVELPARAMETERIVPROC_SEDGE)(GLuint texture, GLint level, GLenum pname, GLint* params);
