// A client library with only some of the entry points: it initialises and
// makes descriptors, and cannot free them (free_sqlda is missing). What it
// gives out lives in its own storage, so that nothing leaks when the driver,
// rightly, never frees it.
#include "dblib/dblib.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef _WIN32
#define QEL_PARTIAL_EXPORT
#else
#define QEL_PARTIAL_EXPORT __attribute__((visibility("default")))
#endif

namespace {

// One variable each, as the session's string descriptors have.
struct Block {
    dbl_sqlda descriptor;
    std::int16_t indicator;
};

std::array<Block, 64> blocks;
std::size_t used = 0;

} // namespace

extern "C" {

QEL_PARTIAL_EXPORT std::uint16_t DBLIB_CALL db_init(dbl_sqlca*) {
    return 1;
}

QEL_PARTIAL_EXPORT std::uint16_t DBLIB_CALL db_fini(dbl_sqlca*) {
    return 1;
}

QEL_PARTIAL_EXPORT dbl_sqlda* DBLIB_CALL alloc_sqlda(std::uint32_t count) {
    if (count > 1 || used == blocks.size()) {
        return nullptr;
    }
    Block& block = blocks[used++];
    std::memset(&block, 0, sizeof block);
    std::memcpy(block.descriptor.sqldaid, "SQLDA  ", 8);
    block.descriptor.sqln = static_cast<std::int16_t>(count);
    block.descriptor.sqlvar[0].sqlind = &block.indicator;
    return &block.descriptor;
}

} // extern "C"
