# Writes a C++ source with the application mark's images: for every side in SIDES, the RGBA bytes
# of FOLDER/mark-<side>.rgba, and the table `appMarkImages` of them all, smallest first.
#   cmake -DFOLDER=dir -DSIDES="16;32" -DOUTPUT=file.cpp -P embed_mark.cmake
set(arrays "")
set(entries "")
foreach(side IN LISTS SIDES)
  file(READ "${FOLDER}/mark-${side}.rgba" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    "
         bytes "${bytes}")
  string(APPEND arrays "const unsigned char side${side}[] = {\n    ${bytes}\n};\n")
  string(APPEND entries "    {${side}, side${side}, sizeof side${side}},\n")
endforeach()
list(LENGTH SIDES count)
file(WRITE "${OUTPUT}.tmp"
     "// Generated from ${FOLDER}; do not edit.\n#include \"app_mark.h\"\n\nnamespace quib {\n\n"
     "namespace {\n\n${arrays}\n}  // namespace\n\n"
     "extern const AppMarkImage appMarkImages[] = {\n${entries}};\n"
     "extern const std::size_t appMarkImageCount = ${count};\n\n}  // namespace quib\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
