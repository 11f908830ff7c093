# Writes OUT, a C++ source that holds the bytes of IN behind the function SYMBOL().
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}"
"// Generated from ${IN}; do not edit.\n"
"#include <cstddef>\n#include <string_view>\n"
"namespace brackwell::embedded {\n"
"namespace { const unsigned char bytes[] = {\n${bytes}0x00};\n}\n"
"std::string_view ${SYMBOL}() { return {reinterpret_cast<const char*>(bytes), ${size}}; }\n"
"}\n")
