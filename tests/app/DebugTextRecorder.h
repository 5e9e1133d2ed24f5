#pragma once
// A text service for the game's debug-text tests: an 8 x 10 pixel debug cell,
// every DrawDebugText kept with its place and colour, and the runs opened and
// flushed counted. Main thread only, as the services it stands in for.
#include <cstdint>
#include <string>
#include <vector>

#include "app/TextService.h"
#include "QuietServices.h"

namespace kyv::test {

class DebugTextRecorder : public test::QuietText {
public:
    struct Drawn {
        float x;
        float y;
        uint32_t colour;
        std::string text;
    };
    void GetDebugCellSize(int& width, int& height) const override {
        width = 8;
        height = 10;
    }
    void DrawDebugText(float x, float y, uint32_t colour, const char* text) override {
        drawn.push_back({x, y, colour, text});
    }
    void BeginDebugText() override { ++begins; }
    void FlushDebugText() override { ++flushes; }

    std::vector<Drawn> drawn;
    int begins = 0;
    int flushes = 0;
};

} // namespace kyv::test
