# Writes OUTPUT, a C++ source defining the null-terminated character array
# NAMESPACE::NAME that holds the text of INPUT, with each line
# `#include "kernels/<file>"` replaced by that file's text (from SOURCE_DIR),
# so that a device builds the text without a file system.
#   cmake -DINPUT=file -DSOURCE_DIR=dir -DOUTPUT=file.cpp -DNAMESPACE=ns -DNAME=kText -P embed_text.cmake
file(READ "${INPUT}" text)
string(REGEX MATCHALL "#include \"kernels/[a-z_]+\\.h\"" includes "${text}")
foreach(line IN LISTS includes)
  string(REGEX REPLACE "#include \"(kernels/[a-z_]+\\.h)\"" "\\1" included "${line}")
  file(READ "${SOURCE_DIR}/${included}" inlined)
  string(REPLACE "${line}" "${inlined}" text "${text}")
endforeach()
file(WRITE "${OUTPUT}.text" "${text}")
file(READ "${OUTPUT}.text" bytes HEX)
file(REMOVE "${OUTPUT}.text")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
     "// Generated from ${INPUT}.\nnamespace ${NAMESPACE} {\nextern const char ${NAME}[];\nconst char ${NAME}[] = {\n${bytes}0};\n}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
