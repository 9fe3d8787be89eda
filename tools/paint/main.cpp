// paint: renders the two linked pictures.
//
//   paint --pcx DIR    writes DIR/logo.pcx and DIR/letters.pcx
//   paint --png DIR    writes DIR/logo.png and DIR/letters.png (decoded from
//                      the PCX bytes with their own palettes)
//   paint --stats      prints size and index statistics of both pictures
//
// Options may be combined. The output depends on nothing but this program.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "picture.hpp"

namespace {

using qelth::paint::Picture;

struct Painted {
    const char* name;
    std::vector<std::uint8_t> file;
};

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) std::cerr << "paint: cannot write " << path << "\n";
    return static_cast<bool>(out);
}

void PrintStats(const Painted& painted) {
    Picture picture;
    if (!qelth::paint::DecodePcxFile(painted.file, picture)) {
        std::cout << painted.name << ": does not decode\n";
        return;
    }
    std::set<int> distinct(picture.pixels.begin(), picture.pixels.end());
    std::size_t zeros = 0;
    for (std::uint8_t v : picture.pixels) zeros += v == 0 ? 1 : 0;
    std::cout << painted.name << ": file " << painted.file.size() << " bytes, image data "
              << painted.file.size() - 128 - 769 << " bytes, " << distinct.size()
              << " distinct indices " << *distinct.begin() << ".." << *distinct.rbegin() << ", "
              << zeros << " zeros\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> actions;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--stats") {
            actions.emplace_back(option, "");
        } else if ((option == "--pcx" || option == "--png") && i + 1 < argc) {
            actions.emplace_back(option, argv[++i]);
        } else {
            std::cerr << "usage: paint [--pcx DIR] [--png DIR] [--stats]\n";
            return 2;
        }
    }
    if (actions.empty()) {
        std::cerr << "usage: paint [--pcx DIR] [--png DIR] [--stats]\n";
        return 2;
    }

    const Picture logo = qelth::paint::PaintLogo();
    const Picture letters = qelth::paint::PaintLetters();
    const Painted painted[] = {
        {"logo", qelth::paint::EncodePcx(logo, qelth::paint::LogoHeaderStyle(logo))},
        {"letters", qelth::paint::EncodePcx(letters, qelth::paint::LettersHeaderStyle())},
    };

    bool ok = true;
    for (const auto& [option, dir] : actions) {
        for (const Painted& p : painted) {
            if (option == "--stats") {
                PrintStats(p);
            } else if (option == "--pcx") {
                ok = WriteFile(dir + "/" + p.name + ".pcx", p.file) && ok;
            } else {
                Picture decoded;
                const std::string path = dir + "/" + p.name + ".png";
                if (!qelth::paint::DecodePcxFile(p.file, decoded) ||
                    !qelth::paint::WritePng(path.c_str(), decoded)) {
                    std::cerr << "paint: cannot write " << path << "\n";
                    ok = false;
                }
            }
        }
    }
    return ok ? 0 : 1;
}
