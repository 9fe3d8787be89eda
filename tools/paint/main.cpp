// paint: renders the two linked pictures.
//
//   paint --pcx DIR    writes DIR/logo.pcx and DIR/letters.pcx
//   paint --png DIR    writes DIR/logo.png and DIR/letters.png (decoded from
//                      the PCX bytes with their own palettes)
//   paint --stats      prints size and index statistics of both pictures
//   paint --icon SIZE FILE.png
//                      writes the program's icon, SIZE x SIZE (16..1024),
//                      painted from the logo
//
// Options may be combined. The output depends on nothing but this program.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "picture.hpp"

namespace {

using qelth::paint::Picture;

constexpr const char* Usage =
    "usage: paint [--pcx DIR] [--png DIR] [--stats] [--icon SIZE FILE.png]...\n";

// The encoded PCX bytes are the common source for --pcx, --png and --stats, so all three show the
// same encoding. The name serves both as the label in the statistics and as the file name without
// its extension.
struct Painted {
    const char* name;
    std::vector<std::uint8_t> file;
};

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Small files may sit in the buffer until the close, so testing the stream earlier could miss
    // a full disk.
    out.close();
    if (!out) std::cerr << "paint: cannot write " << path << "\n";
    return static_cast<bool>(out);
}

void PrintStats(const Painted& painted) {
    Picture picture;
    // Statistics come from decoding the finished file, not from the painted picture, so they also
    // show whether the encoding can be read back.
    if (!qelth::paint::DecodePcxFile(painted.file, picture)) {
        std::cout << painted.name << ": does not decode\n";
        return;
    }
    // The set is ordered, so its first and last elements are the lowest and highest index used. It
    // holds int because a stream would print std::uint8_t values as characters.
    std::set<int> distinct(picture.pixels.begin(), picture.pixels.end());
    std::size_t zeros = 0;
    for (std::uint8_t v : picture.pixels) zeros += v == 0 ? 1 : 0;
    // A 256-colour PCX file has a 128-byte header and ends in a marker byte and 768 palette bytes,
    // 769 together. A file of 10897 bytes therefore has 10000 bytes of image data.
    std::cout << painted.name << ": file " << painted.file.size() << " bytes, image data "
              << painted.file.size() - 128 - 769 << " bytes, " << distinct.size()
              << " distinct indices " << *distinct.begin() << ".." << *distinct.rbegin() << ", "
              << zeros << " zeros\n";
}

}  // namespace

// All options are parsed before anything is painted, so a bad one returns 2 with no file written.
// Actions then run in command-line order, and icons after them wherever they stood.
int main(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> actions;
    std::vector<std::pair<int, std::string>> icons;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--stats") {
            actions.emplace_back(option, "");
        } else if ((option == "--pcx" || option == "--png") && i + 1 < argc) {
            actions.emplace_back(option, argv[++i]);
        } else if (option == "--icon" && i + 2 < argc) {
            // atoi gives 0 for text that is no number, so the range check turns that away too. The
            // lower bound also keeps a zero size from PaintIcon, which divides by it.
            icons.emplace_back(std::atoi(argv[i + 1]), argv[i + 2]);
            if (icons.back().first < 16 || icons.back().first > 1024) {
                std::cerr << "paint: an icon is 16 to 1024 pixels on a side\n";
                return 2;
            }
            // The loop's own increment takes the third step: --icon at 1 has its size at 2 and its
            // file at 3, and parsing goes on at 4.
            i += 2;
        } else {
            std::cerr << Usage;
            return 2;
        }
    }
    if (actions.empty() && icons.empty()) {
        std::cerr << Usage;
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
                // WriteFile stands before && so that it runs even when ok is already false; one
                // failure doesn't keep the other files from being written, and ok stays false once
                // it is.
                ok = WriteFile(dir + "/" + p.name + ".pcx", p.file) && ok;
            } else {
                Picture decoded;
                const std::string path = dir + "/" + p.name + ".png";
                // A picture that doesn't decode never reaches WritePng, and both failures share
                // one message.
                if (!qelth::paint::DecodePcxFile(p.file, decoded) ||
                    !qelth::paint::WritePng(path.c_str(), decoded)) {
                    std::cerr << "paint: cannot write " << path << "\n";
                    ok = false;
                }
            }
        }
    }
    // Icons are resampled from the painted logo itself, without the trip through PCX.
    for (const auto& [size, path] : icons) {
        if (!qelth::paint::WriteRgbPng(path.c_str(), size, size,
                                       qelth::paint::PaintIcon(logo, size))) {
            std::cerr << "paint: cannot write " << path << "\n";
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
