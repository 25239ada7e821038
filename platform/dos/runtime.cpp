// What the compiler calls on its own in a freestanding real-mode program:
// the memory block functions, the C++ ABI hooks for pure virtual functions
// and static objects, operator new and delete, and 64-bit division. No
// library of the host is linked.
//
// Built with -fno-builtin and without loop-to-call rewriting, so that the
// loops below stay loops instead of becoming calls of themselves.

#include <stddef.h>
#include <stdint.h>

#include "platform/dos/dos_platform.h"

extern "C" {

// The block functions use the 386's string instructions with 32-bit
// counts and offsets (ES is DS in this program, and the direction flag is
// clear, as the compiler's code assumes too). memchr is what the vendor
// list's line reader spends its time in: REPNE SCASB finds a line end.

void* memcpy(void* destination, const void* source, size_t count) {
  void* to = destination;
  const void* from = source;
  size_t dwords = count >> 2;
  size_t bytes = count & 3;
  asm volatile("addr32 rep movsl" : "+D"(to), "+S"(from), "+c"(dwords) : : "memory");
  asm volatile("addr32 rep movsb" : "+D"(to), "+S"(from), "+c"(bytes) : : "memory");
  return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
  uint8_t* to = static_cast<uint8_t*>(destination);
  const uint8_t* from = static_cast<const uint8_t*>(source);
  if (to <= from || to >= from + count) return memcpy(destination, source, count);
  // Overlapping with the target above the source: copied from the end down.
  while (count > 0) {
    --count;
    to[count] = from[count];
  }
  return destination;
}

void* memset(void* destination, int value, size_t count) {
  void* to = destination;
  const uint32_t pattern = static_cast<uint8_t>(value) * 0x01010101u;
  size_t dwords = count >> 2;
  size_t bytes = count & 3;
  asm volatile("addr32 rep stosl" : "+D"(to), "+c"(dwords) : "a"(pattern) : "memory");
  asm volatile("addr32 rep stosb" : "+D"(to), "+c"(bytes) : "a"(pattern) : "memory");
  return destination;
}

int memcmp(const void* left, const void* right, size_t count) {
  if (count == 0) return 0;
  const uint8_t* a = static_cast<const uint8_t*>(left);
  const uint8_t* b = static_cast<const uint8_t*>(right);
  bool equal;
  // REPE CMPSB stops after the first pair that differs, or after the last.
  asm volatile("addr32 repe cmpsb" : "+S"(a), "+D"(b), "+c"(count), "=@ccz"(equal) : : "memory");
  if (equal) return 0;
  return a[-1] < b[-1] ? -1 : 1;
}

}  // extern "C"

// memchr without a frame: the vendor list reader calls it twice for every
// line. The arguments come in EAX (the bytes), EDX (the byte sought) and ECX
// (the count), as -mregparm=3 passes them. REPNE SCASB stops one past the
// first byte equal to AL, or after the last; the flags then tell which.
asm(R"(
        .section .text.memchr, "ax", @progbits
        .globl  memchr
        .type   memchr, @function
memchr:
        pushl   %edi
        movl    %eax, %edi
        movl    %edx, %eax
        testl   %esp, %esp              # ZF clear: a count of 0 finds nothing
        addr32 repne scasb
        jne     1f
        leal    -1(%edi), %eax
        popl    %edi
        retl
1:      xorl    %eax, %eax
        popl    %edi
        retl
        .size   memchr, . - memchr
)");

extern "C" {

size_t strlen(const char* text) {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

// A call of a pure virtual function is a fault of the program itself.
void __cxa_pure_virtual() { ferro::dos::Abort("pure virtual function called"); }

// Static destructors never run: the program ends through INT 21h AH=4Ch.
void* __dso_handle = nullptr;
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }

// 64-bit division, shift and subtract.
uint64_t __udivmoddi4(uint64_t dividend, uint64_t divisor, uint64_t* remainder) {
  if (divisor == 0) ferro::dos::Abort("division by zero");
  uint64_t quotient = 0;
  uint64_t rest = 0;
  for (int bit = 63; bit >= 0; --bit) {
    rest = (rest << 1) | ((dividend >> bit) & 1);
    if (rest >= divisor) {
      rest -= divisor;
      quotient |= uint64_t{1} << bit;
    }
  }
  if (remainder != nullptr) *remainder = rest;
  return quotient;
}

uint64_t __udivdi3(uint64_t dividend, uint64_t divisor) { return __udivmoddi4(dividend, divisor, nullptr); }

uint64_t __umoddi3(uint64_t dividend, uint64_t divisor) {
  uint64_t rest;
  __udivmoddi4(dividend, divisor, &rest);
  return rest;
}

int64_t __divdi3(int64_t dividend, int64_t divisor) {
  const bool negative = (dividend < 0) != (divisor < 0);
  const uint64_t a = dividend < 0 ? 0 - static_cast<uint64_t>(dividend) : static_cast<uint64_t>(dividend);
  const uint64_t b = divisor < 0 ? 0 - static_cast<uint64_t>(divisor) : static_cast<uint64_t>(divisor);
  const uint64_t q = __udivmoddi4(a, b, nullptr);
  return static_cast<int64_t>(negative ? 0 - q : q);
}

int64_t __moddi3(int64_t dividend, int64_t divisor) {
  const uint64_t a = dividend < 0 ? 0 - static_cast<uint64_t>(dividend) : static_cast<uint64_t>(dividend);
  const uint64_t b = divisor < 0 ? 0 - static_cast<uint64_t>(divisor) : static_cast<uint64_t>(divisor);
  uint64_t rest;
  __udivmoddi4(a, b, &rest);
  return static_cast<int64_t>(dividend < 0 ? 0 - rest : rest);
}

}  // extern "C"

// The heap of the DOS platform: nothing is ever freed. A request that cannot
// be met ends the program with the heap-exhausted report unless the
// null-on-failure policy is installed; it never throws.
void* operator new(size_t bytes) { return ferro::dos::HeapAllocate(bytes); }
void* operator new[](size_t bytes) { return ferro::dos::HeapAllocate(bytes); }
void operator delete(void*) noexcept {}
void operator delete[](void*) noexcept {}
void operator delete(void*, size_t) noexcept {}
void operator delete[](void*, size_t) noexcept {}
