# Writes one C++ source that carries the bytes of one file: cmake -DINPUT=file -DOUTPUT=source.cpp
# -DNAME=name-below-assets -DSYMBOL=identifier -P EmbedAsset.cmake
#
# The bytes become one string literal of hex escapes, 64 bytes a line. Compilers read a literal
# many times faster than an initializer list of numbers, it works for every object format (ELF,
# Mach-O, wasm) and the literal's own terminator is the zero byte behind the bytes that text
# assets rely on.
string(REPEAT "." 256 line) # 64 escaped bytes
file(READ "${INPUT}" hex HEX)
# Escapes eight bytes a match (CMake's regular expressions cost per match), then the rest.
string(LENGTH "${hex}" length)
math(EXPR whole "${length} / 16 * 16")
string(SUBSTRING "${hex}" ${whole} -1 tail)
string(SUBSTRING "${hex}" 0 ${whole} hex)
string(REGEX REPLACE "(..)(..)(..)(..)(..)(..)(..)(..)"
  "\\\\x\\1\\\\x\\2\\\\x\\3\\\\x\\4\\\\x\\5\\\\x\\6\\\\x\\7\\\\x\\8" hex "${hex}")
string(REGEX REPLACE "(..)" "\\\\x\\1" tail "${tail}")
string(REGEX REPLACE "(${line})" "\\1\"\n\"" hex "${hex}${tail}")
file(WRITE "${OUTPUT}.part"
"// Generated from assets/${NAME} by cmake/EmbedAsset.cmake.
#include \"instruments/EmbeddedAssets.h\"

namespace halcyra::detail {
namespace {

alignas(16) const std::uint8_t bytes[] =
\"${hex}\";

} // namespace

extern const EmbeddedAssetEntry ${SYMBOL};
const EmbeddedAssetEntry ${SYMBOL}{\"${NAME}\", bytes, bytes + sizeof bytes - 1};

} // namespace halcyra::detail
")
# Renamed into place, so that an interrupted build never leaves half a source behind.
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
