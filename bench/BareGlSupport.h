#pragma once
// The plain OpenGL side of the draw benchmarks: a hidden 3.3 core context
// (offscreen video unless a driver is asked for) drawing into a texture
// target (square, or of a given width and height), as the device layer does, and a program made from two
// sources. Main thread only; one open target at a time.
#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace kyv::bench {

class BareGlTarget {
public:
    BareGlTarget() = default;
    BareGlTarget(const BareGlTarget&) = delete;
    BareGlTarget& operator=(const BareGlTarget&) = delete;
    ~BareGlTarget() { Close(); }

    // Makes the context current and binds a size x size RGBA8 target with
    // its viewport. False (nothing to close) when there is no video.
    bool Open(uint32_t size) { return Open(size, size); }
    // The same with a width x height target.
    bool Open(uint32_t width, uint32_t height) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        m_video = true;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        m_window = SDL_CreateWindow("bare", 0, 0, int(width), int(height), SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        m_context = m_window ? SDL_GL_CreateContext(m_window) : nullptr;
        if (!m_context) {
            Close();
            return false;
        }
        SDL_GL_MakeCurrent(m_window, m_context);
        glGenTextures(1, &m_texture);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                     nullptr);
        glGenFramebuffers(1, &m_fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
        glViewport(0, 0, GLsizei(width), GLsizei(height));
        m_width = width;
        m_height = height;
        return true;
    }

    void Close() {
        if (m_context) {
            glDeleteFramebuffers(1, &m_fbo);
            glDeleteTextures(1, &m_texture);
            SDL_GL_DeleteContext(m_context);
        }
        if (m_window)
            SDL_DestroyWindow(m_window);
        if (m_video)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        m_context = nullptr;
        m_window = nullptr;
        m_video = false;
        m_fbo = m_texture = 0;
    }

    SDL_Window* Window() const { return m_window; }
    SDL_GLContext Context() const { return m_context; }
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }

private:
    bool m_video = false;
    SDL_Window* m_window = nullptr;
    SDL_GLContext m_context = nullptr;
    GLuint m_texture = 0;
    GLuint m_fbo = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};

// A linked program of a vertex and a pixel source (GLSL with #version); the
// shader objects are flagged for deletion with it.
inline GLuint MakeProgram(const char* vertexSource, const char* pixelSource) {
    GLuint program = glCreateProgram();
    for (auto [type, source] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vertexSource},
                                {GL_FRAGMENT_SHADER, pixelSource}}) {
        GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    return program;
}

} // namespace kyv::bench
