# Turns a binary file into a C++ source that defines it as constant data:
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=Symbol -P embed.cmake
# defines qelth::assets::Symbol, a span over the file's bytes.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
if(hex_length EQUAL 0)
    message(FATAL_ERROR "embed: ${INPUT} is empty")
endif()
# 16 bytes a line, each as 0xNN.
string(REGEX REPLACE "(................................)" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
get_filename_component(input_name ${INPUT} NAME)
file(WRITE ${OUTPUT}
"// Generated from assets/pictures/${input_name}; do not edit.
#include \"assets/pictures.hpp\"

namespace qelth::assets {

namespace {
constexpr std::uint8_t ${NAME}Bytes[] = {
${bytes}
};
}  // namespace

const std::span<const std::uint8_t> ${NAME}{${NAME}Bytes};

}  // namespace qelth::assets
")
