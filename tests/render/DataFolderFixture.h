#pragma once
// A render fixture over a temporary data folder of its own: the suite makes
// /tmp/<Prefix>-XXXXXX and removes it at the end; each test starts with an
// empty data/ indexed by the file server, and ends with the file server shut
// down and fresh read buffers for the next. Main thread only, as RenderFixture.
#include "RenderTestSupport.h"
#include "core/FileServer.h"
#include "core/ReadBuffers.h"
#include "support/TempDataFolder.h"

namespace kyv::rend::test {

// Prefix names the folder; it must be a character array of static storage.
template <const char* Prefix>
class DataFolderFixture : public RenderFixture {
protected:
    static void SetUpTestSuite() {
        RenderFixture::SetUpTestSuite();
        Folder().Create(Prefix);
    }
    static void TearDownTestSuite() {
        Folder().Remove();
        RenderFixture::TearDownTestSuite();
    }
    static kyv::test::TempDataFolder& Folder() {
        static kyv::test::TempDataFolder folder;
        return folder;
    }

    // Empties data/, then starts the renderer.
    void SetUp() override {
        Folder().ResetData();
        RenderFixture::SetUp();
    }
    // Stops the renderer, then the file server.
    void TearDown() override {
        RenderFixture::TearDown();
        GetFileServer()->Shutdown();
        ReadBuffers::Create();
    }
};

} // namespace kyv::rend::test
