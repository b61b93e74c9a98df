// Trampolines for x86-64: the Microsoft x64 convention on Windows, System V
// elsewhere.
//
// Page: previous page (8 bytes), the adapter's address (8), entry stub (up to 48
// bytes), then 126 trampolines of 32 bytes:
//     +0   endbr64                 valid target of an indirect call under CET
//     +4   lea rax, [rip + 5]      address of the fields
//     +11  jmp stub                a jump, so the stub sees the library's frame
//     +16  handler (8), object (8)
// The adapter may lie more than 2 GB from the page, so the stub reaches it
// through the address in the page header. Trampolines and stubs keep calls and
// returns paired, which a shadow stack requires.
//
// The adapter takes the fields' address as first argument, followed by the
// callback's arguments: the stub shifts every argument one position on.
#include "asa/ThunkCode.h"

#if !defined(__x86_64__)
#error "ThunkCodeX64.cpp is the x86-64 code"
#endif

namespace qel::thunk_code {
namespace {

constexpr std::size_t kAdapterOffset = 8;
constexpr std::size_t kStubOffset = 16;

enum Register : unsigned { rax = 0, rcx = 1, rdx = 2, rsp = 4, rsi = 6, rdi = 7, r8, r9, r10 };

// mov to, from (64-bit)
void Move(CodeWriter& code, Register to, Register from) {
    code.Bytes({0x48u | (from >= 8 ? 4u : 0u) | (to >= 8 ? 1u : 0u), 0x89,
                0xC0u | ((from & 7u) << 3) | (to & 7u)});
}

// Shifts the register arguments 0 .. count - 1 one register on and puts the
// fields' address (rax) first.
void ShiftRegisterArguments(CodeWriter& code, const Register* registers, std::size_t count) {
    for (std::size_t i = count; i > 0; --i) {
        Move(code, registers[i], registers[i - 1]);
    }
    Move(code, registers[0], rax);
}

#if defined(_WIN64)

// mov [rsp + offset], from
void Store(CodeWriter& code, std::uint8_t offset, Register from) {
    code.Bytes({0x48u | (from >= 8 ? 4u : 0u), 0x89, 0x44u | ((from & 7u) << 3), 0x24, offset});
}

// mov to, [rsp + offset]
void Load(CodeWriter& code, Register to, std::uint8_t offset) {
    code.Bytes({0x48u | (to >= 8 ? 4u : 0u), 0x8B, 0x44u | ((to & 7u) << 3), 0x24, offset});
}

// rcx, rdx, r8, r9, then the stack above 32 bytes of shadow space that the
// caller provides.
void WriteStub(CodeWriter& code, const std::byte* adapterAddress, std::size_t argumentCount) {
    static constexpr Register kArguments[] = {rcx, rdx, r8, r9};
    if (argumentCount < 4) {
        // The adapter's arguments all fit in registers: jump, and it returns to
        // the library itself, using the library's shadow space.
        ShiftRegisterArguments(code, kArguments, argumentCount);
        code.Bytes({0xFF, 0x25}); // jmp [adapter]
        code.Relative32(adapterAddress);
        return;
    }
    // A frame of our own: shadow space, the adapter's stack arguments (its fifth
    // and later), and rsp at the call aligned to 16 bytes (it is 8 off at entry).
    std::size_t frame = 32 + 8 * (argumentCount + 1 - 4);
    if (frame % 16 == 0) {
        frame += 8;
    }
    const auto frameSize = static_cast<std::uint8_t>(frame);
    code.Bytes({0x48, 0x83, 0xEC, frameSize}); // sub rsp, frame
    // The library's argument k (k >= 5) is at entry rsp + 8k and becomes the
    // adapter's argument k + 1 at rsp + 8k.
    for (std::size_t k = 5; k <= argumentCount; ++k) {
        Load(code, r10, static_cast<std::uint8_t>(frame + 8 * k));
        Store(code, static_cast<std::uint8_t>(8 * k), r10);
    }
    Store(code, 32, r9); // the fourth argument becomes the adapter's fifth
    ShiftRegisterArguments(code, kArguments, 3);
    code.Bytes({0xFF, 0x15}); // call [adapter]
    code.Relative32(adapterAddress);
    code.Bytes({0x48, 0x83, 0xC4, frameSize, // add rsp, frame
                0xC3});                      // ret
}

#else

// rdi, rsi, rdx, rcx, r8, r9: with at most five arguments, the adapter's six all
// travel in registers, and a jump leaves the stack as the library made it.
void WriteStub(CodeWriter& code, const std::byte* adapterAddress, std::size_t argumentCount) {
    static constexpr Register kArguments[] = {rdi, rsi, rdx, rcx, r8, r9};
    ShiftRegisterArguments(code, kArguments, argumentCount);
    code.Bytes({0xFF, 0x25}); // jmp [adapter]
    code.Relative32(adapterAddress);
}

#endif

} // namespace

const PageLayout kPageLayout{64, 32, 16};

void WriteEntryStub(std::byte* page, AnyFunction adapter, std::size_t argumentCount) {
    CodeWriter header(page + kAdapterOffset);
    header.Address(reinterpret_cast<std::uintptr_t>(adapter));
    CodeWriter code(page + kStubOffset);
    WriteStub(code, page + kAdapterOffset, argumentCount);
    code.PadTo(page + kPageLayout.firstThunk);
}

void WriteThunkCode(std::byte* page, std::byte* thunk) {
    CodeWriter code(thunk);
    code.Bytes({0xF3, 0x0F, 0x1E, 0xFA});       // endbr64
    code.Bytes({0x48, 0x8D, 0x05, 5, 0, 0, 0}); // lea rax, [rip + 5]
    code.Bytes({0xE9});                         // jmp stub
    code.Relative32(page + kStubOffset);
}

} // namespace qel::thunk_code
