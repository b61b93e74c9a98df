// Trampolines for 32-bit x86 with the stdcall convention (the callee removes its
// arguments).
//
// Page: previous page (4 bytes), entry stub (10 bytes), then 314 trampolines of
// 13 bytes: "call stub" (5 bytes), handler (4), object (4). The call's return
// address is the address of the trampoline's fields.
//
// The adapter is stdcall with the fields' address as an extra first argument.
// The stub moves that address below the library's return address, into the slot
// the trampoline's call took, so the adapter's "ret 4 * (arguments + 1)"
// removes exactly the library's arguments plus that slot.
#include "asa/ThunkCode.h"

#if !defined(__i386__)
#error "ThunkCodeX86.cpp is the 32-bit x86 code"
#endif

namespace qel::thunk_code {
namespace {
constexpr std::size_t kStubOffset = 4;
} // namespace

const PageLayout kPageLayout{14, 13, 5};

void WriteEntryStub(std::byte* page, AnyFunction adapter, std::size_t /*argumentCount*/) {
    CodeWriter code(page + kStubOffset);
    code.Bytes({0x58,   // pop eax: the trampoline's fields
                0x59,   // pop ecx: the library's return address
                0x50,   // push eax: the adapter's first argument
                0x51,   // push ecx
                0xE9}); // jmp adapter
    code.Relative32(reinterpret_cast<const void*>(adapter));
    code.PadTo(page + kPageLayout.firstThunk);
}

void WriteThunkCode(std::byte* page, std::byte* thunk) {
    CodeWriter code(thunk);
    code.Bytes({0xE8}); // call stub
    code.Relative32(page + kStubOffset);
}

} // namespace qel::thunk_code
