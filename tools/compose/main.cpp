// qelth_compose SCORE OUTPUT: writes the song module from its score.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/compose/score.hpp"

// Composes the whole song in memory before the output is opened, so a bad score leaves an existing
// output file as it was. Wrong usage ends with status 2, a failed read, composition or write with
// 1.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: qelth_compose SCORE OUTPUT.s3m\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "qelth_compose: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    try {
        const std::vector<std::uint8_t> bytes =
            qelth::tools::compose::ComposeSong(text.str(), argv[1]);
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffer, so a late write error shows in the test below, which then
        // removes the partial file.
        out.close();
        if (!out) {
            std::cerr << "qelth_compose: cannot write " << argv[2] << "\n";
            std::remove(argv[2]);
            return 1;
        }
    } catch (const std::exception& error) {
        std::cerr << "qelth_compose: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
