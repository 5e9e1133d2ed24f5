#pragma once
// The plain OpenGL side of the draw benchmarks: a hidden 3.3 core context
// (offscreen video unless a driver is asked for) drawing into a texture
// target (square, or of a given width and height), as the device layer does, a program made from two
// sources, and the bare full-screen textured pass the whole frames are held
// against. Main thread only; one open target at a time.
#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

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
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        m_video = true;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        m_window =
            SDL_CreateWindow("bare", 0, 0, int(width), int(height), SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        m_context = m_window ? SDL_GL_CreateContext(m_window) : nullptr;
        if (!m_context) {
            Close();
            return false;
        }
        SDL_GL_MakeCurrent(m_window, m_context);
        glGenTextures(1, &m_texture);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_BGRA,
                     GL_UNSIGNED_BYTE, nullptr);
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
        if (m_window) SDL_DestroyWindow(m_window);
        if (m_video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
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

// The bare pass the whole frames are held against: a full-screen quad
// sampling a frame-sized RGBA8 texture (nearest texel, each pixel its own)
// into a frame-sized RGBA8 target, on a context of its own. Open answers
// null when ready, else what failed; Draw ends with glFinish.
class BareQuadPass {
public:
    BareQuadPass() = default;
    BareQuadPass(const BareQuadPass&) = delete;
    BareQuadPass& operator=(const BareQuadPass&) = delete;
    ~BareQuadPass() {
        if (!m_open) return;
        MakeCurrent();
        glDeleteProgram(m_program);
        glDeleteBuffers(1, &m_vbo);
        glDeleteVertexArrays(1, &m_vao);
        glDeleteTextures(1, &m_source);
    }

    const char* Open(uint32_t width, uint32_t height) {
        if (!m_gl.Open(width, height)) return "no video for the bare pass";
        m_open = true;
        // A grey source with a red stripe every 16 pixels, so that the pass
        // reads what it writes.
        std::vector<uint32_t> texels(size_t(width) * height, 0xFF404040u);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; x += 16) texels[size_t(y) * width + x] = 0xFFFF4040u;
        glGenTextures(1, &m_source);
        glBindTexture(GL_TEXTURE_2D, m_source);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_BGRA,
                     GL_UNSIGNED_BYTE, texels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        m_program = MakeProgram(
            "#version 330 core\n"
            "layout(location = 0) in vec2 position;\n"
            "out vec2 uv;\n"
            "void main() { uv = position * 0.5 + 0.5; gl_Position = vec4(position, 0.0, 1.0); }\n",
            "#version 330 core\n"
            "uniform sampler2D source;\n"
            "in vec2 uv;\n"
            "layout(location = 0) out vec4 colour;\n"
            "void main() { colour = texture(source, uv); }\n");
        glUseProgram(m_program);
        glUniform1i(glGetUniformLocation(m_program, "source"), 0);
        glGenVertexArrays(1, &m_vao);
        glBindVertexArray(m_vao);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        glGenBuffers(1, &m_vbo);
        glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
        glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glEnableVertexAttribArray(0);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        Draw();
        uint8_t stripe[4] = {}, grey[4] = {};
        glReadPixels(32, 100, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, stripe);
        glReadPixels(33, 100, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, grey);
        if (stripe[2] != 0xFF || grey[2] != 0x40) return "the bare pass did not copy its source";
        return nullptr;
    }

    void MakeCurrent() { SDL_GL_MakeCurrent(m_gl.Window(), m_gl.Context()); }

    void Draw() {
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glFinish();
    }

private:
    bench::BareGlTarget m_gl;
    bool m_open = false;
    GLuint m_source = 0, m_program = 0, m_vao = 0, m_vbo = 0;
};

} // namespace kyv::bench
