// sedge-fencerace: the shortest reproducer of the software rasteriser's fence
// race (see Platform/EGL/DriverFenceGuardEGL.h). A surfaceless OpenGL ES context
// draws a full-screen triangle and flushes, scene after scene, at about the
// pace of a frame's passes, while two threads churn the heap at the fence's
// size. This program widens the race's window as a loaded machine does: the
// rasteriser threads pause before each broadcast (the broadcast and unlock of
// the last of them are the late writes). With the guard a fence's mutex is only
// destroyed once the thread that signals it has unlocked it; without it
// ("--unguarded") the driver destroys and frees fences their rasteriser thread
// still holds, and the heap corruption follows in some runs.
//   sedge-fencerace [--scenes N] [--unguarded] [--no-widening]
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "Platform/EGL/DriverFenceGuardEGL.h"

namespace
{
std::atomic<bool> s_Widen{false};
std::atomic<uint64_t> s_Widened{0};
}

// The rasteriser threads' broadcasts (they are named "llvmpipe-N") pause first.
extern "C" int pthread_cond_broadcast(pthread_cond_t* condition)
{
    using Broadcast = int (*)(pthread_cond_t*);
    static const Broadcast s_Real = reinterpret_cast<Broadcast>(dlsym(RTLD_NEXT, "pthread_cond_broadcast"));
    if (s_Widen.load(std::memory_order_relaxed))
    {
        char name[32] = "";
        pthread_getname_np(pthread_self(), name, sizeof(name));
        if (std::strncmp(name, "llvmpipe", 8) == 0)
        {
            s_Widened.fetch_add(1, std::memory_order_relaxed);
            usleep(300);
        }
    }
    return s_Real(condition);
}

int main(int argc, char** argv)
{
    int scenes = 3000;
    bool widen = true;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--scenes") == 0 && i + 1 < argc)
            scenes = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--unguarded") == 0)
            setenv("SEDGE_NO_FENCE_GUARD", "1", 1);
        else if (std::strcmp(argv[i], "--no-widening") == 0)
            widen = false;
        else
        {
            std::fprintf(stderr, "usage: sedge-fencerace [--scenes N] [--unguarded] [--no-widening]\n");
            return 2;
        }
    }
    KeepDriverFenceGuard();
    // Rasteriser threads, whatever the machine's count or the environment (the
    // thread sanitizer's test runs turn them off elsewhere).
    setenv("LP_NUM_THREADS", "8", 1);
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_ES_API))
    {
        std::fprintf(stderr, "error: no surfaceless EGL display\n");
        return 1;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
    {
        std::fprintf(stderr, "error: no OpenGL ES 3 context\n");
        return 1;
    }
    GLuint framebuffer = 0, colour = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 512, 512);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glViewport(0, 0, 512, 512);
    const char* vertexSource = "#version 300 es\nin vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }";
    const char* fragmentSource =
        "#version 300 es\nprecision mediump float; out vec4 c; uniform float t;\n"
        "void main() { c = vec4(fract(gl_FragCoord.x * t), 0.5, 0.2, 1.0); }";
    const GLuint vertex = glCreateShader(GL_VERTEX_SHADER);
    glShaderSource(vertex, 1, &vertexSource, nullptr);
    glCompileShader(vertex);
    const GLuint fragment = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(fragment, 1, &fragmentSource, nullptr);
    glCompileShader(fragment);
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glBindAttribLocation(program, 0, "p");
    glLinkProgram(program);
    glUseProgram(program);
    const GLint scale = glGetUniformLocation(program, "t");
    const float triangle[] = {-1, -1, 3, -1, -1, 3};
    GLuint buffer = 0, vertexArray = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(triangle), triangle, GL_STATIC_DRAW);
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);

    // Freed fences are handed out again at once.
    std::atomic<bool> stop{false};
    std::vector<std::thread> churn;
    for (int t = 0; t < 2; ++t)
        churn.emplace_back([&stop, t] {
            std::vector<void*> held(64, nullptr);
            uint32_t r = 1u + uint32_t(t);
            while (!stop.load(std::memory_order_relaxed))
            {
                r = r * 1103515245u + 12345u;
                const size_t i = (r >> 8) % held.size();
                std::free(held[i]);
                held[i] = std::malloc(64 + (r >> 20) % 160);
                std::memset(held[i], 0x5a, 64);
            }
            for (void* p : held)
                std::free(p);
        });
    s_Widen.store(widen);
    for (int i = 0; i < scenes; ++i)
    {
        glClearColor(float(i & 1), 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glUniform1f(scale, 0.001f * float(i % 100));
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glFlush();
        // The frame's other work: the rasteriser keeps up, and the next scene
        // finds the last one just finished.
        usleep(useconds_t(200 + (i * 37) % 800));
    }
    glFinish();
    s_Widen.store(false);
    stop.store(true);
    for (std::thread& t : churn)
        t.join();
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    std::printf("fencerace: %d scenes, %llu broadcasts paused, %llu mutex destroys seen; fence mutexes a rasteriser thread "
                "still held at their destroy: %llu waited for, %llu destroyed as they were (guard %s)\n",
        scenes, (unsigned long long)s_Widened.load(), (unsigned long long)GetDriverFenceGuardDestroys(),
        (unsigned long long)GetDriverFenceGuardWaits(),
        (unsigned long long)GetDriverFenceGuardMisses(), IsDriverFenceGuardOn() ? "on" : "off");
    return 0;
}
