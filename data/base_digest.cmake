# Script run by the data build: the digest of the base archive's first MiB,
# as a source that sets the program's expected digest and as plain text.
execute_process(COMMAND ${DIGEST_TOOL} --first 1048576 ${ARCHIVE}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
string(REGEX MATCH "[0-9a-fA-F]+" hex "${out}")
string(LENGTH "${hex}" len)
if(NOT rc EQUAL 0 OR NOT len EQUAL 40)
  message(FATAL_ERROR "rv_digest gave no digest for ${ARCHIVE}: ${out}")
endif()
file(WRITE ${OUT_CPP} "// Made by the data build from zzzz.saf: the digest of its first MiB.
#include \"foundation/data_file.h\"

namespace {

struct base_archive_digest {
    base_archive_digest() { fs_set_base_archive_digest(\"${hex}\"); }
} set_at_start;

} // namespace
")
file(WRITE ${OUT_TXT} "${hex}\n")
