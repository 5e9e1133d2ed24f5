// kyvnetfreq <file>: writes the transport's built-in byte-frequency tables
// as a C++ source file (code/src/net/NetByteFrequencies.cpp in the
// repository). Exits 0 when the file is written, 1 otherwise (with a line on
// stderr).
#include <cstdio>
#include <string>

#include "tools/netfreq/NetTraffic.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kyvnetfreq <output .cpp file>\n");
        return 1;
    }
    uint32_t clientToServer[256];
    uint32_t serverToClient[256];
    if (!kyv::netfreq::MakeTables(clientToServer, serverToClient)) {
        std::fprintf(stderr, "kyvnetfreq: the recorded traffic does not give tables of the required shape\n");
        return 1;
    }
    const std::string text = kyv::netfreq::FormatSource(clientToServer, serverToClient);
    FILE* file = std::fopen(argv[1], "wb");
    if (!file) {
        std::fprintf(stderr, "kyvnetfreq: cannot open %s\n", argv[1]);
        return 1;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "kyvnetfreq: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
