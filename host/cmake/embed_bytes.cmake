# Writes a C++ source defining `const unsigned char NAME[]` with the bytes of INPUT.
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=symbol -P embed_bytes.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    "
       bytes "${bytes}")
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
file(WRITE "${OUTPUT}.tmp"
     "// Generated from ${INPUT}; do not edit.\n#include <cstddef>\n\nnamespace quib {\n\n"
     "extern const unsigned char ${NAME}[] = {\n    ${bytes}\n};\n"
     "extern const std::size_t ${NAME}Size = ${size};\n\n}  // namespace quib\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
