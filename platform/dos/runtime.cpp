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

void* memcpy(void* destination, const void* source, size_t count) {
  uint8_t* to = static_cast<uint8_t*>(destination);
  const uint8_t* from = static_cast<const uint8_t*>(source);
  while (count-- > 0) *to++ = *from++;
  return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
  uint8_t* to = static_cast<uint8_t*>(destination);
  const uint8_t* from = static_cast<const uint8_t*>(source);
  if (to < from) {
    while (count-- > 0) *to++ = *from++;
  } else {
    while (count > 0) {
      --count;
      to[count] = from[count];
    }
  }
  return destination;
}

void* memset(void* destination, int value, size_t count) {
  uint8_t* to = static_cast<uint8_t*>(destination);
  while (count-- > 0) *to++ = static_cast<uint8_t>(value);
  return destination;
}

int memcmp(const void* left, const void* right, size_t count) {
  const uint8_t* a = static_cast<const uint8_t*>(left);
  const uint8_t* b = static_cast<const uint8_t*>(right);
  for (; count > 0; --count, ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
  }
  return 0;
}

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
