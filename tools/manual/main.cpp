// qelth_manual: writes the manual page qelth(6) at build time, as
// packaging/manual_page.hpp makes it.
//
//   qelth_manual README.md OUTPUT.6
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "packaging/manual_page.hpp"

// Passes the README's text through the example finder and the page maker and writes the result; a
// wrong call returns 2, missing examples or a failed write 1.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: qelth_manual README.md OUTPUT.6\n";
        return 2;
    }
    std::ifstream readme(argv[1]);
    const std::string text((std::istreambuf_iterator<char>(readme)), {});
    const auto examples = qelth::packaging::ReadmeExamples(text, "More ways to watch it");
    // Reading through buffer iterators leaves the stream's state bits alone, so !readme still
    // means that the open failed, not that the end was reached.
    if (!readme || examples.empty()) {
        std::cerr << "qelth_manual: no examples in " << argv[1] << "\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << qelth::packaging::ManualPage(QELTH_VERSION, examples);
    // Closing flushes the buffer, so the test below also sees a late write error.
    out.close();
    if (!out) {
        std::cerr << "qelth_manual: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
