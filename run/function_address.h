// Where a function sits in configuration space: its bus, device and function
// numbers, each a type of its own, so that a call cannot pass one for
// another or an offset for any of them.
#ifndef FERRO_RUN_FUNCTION_ADDRESS_H
#define FERRO_RUN_FUNCTION_ADDRESS_H

#include <stdint.h>

namespace ferro {

// Numbers as the mechanisms take them: a bus is 8 bits; a device 5 bits under
// mechanism 1 and 4 under mechanism 2; a function 3 bits. The types keep the
// value they are given; the access takes the bits its mechanism has.
enum class BusNumber : uint8_t {};
enum class DeviceNumber : uint8_t {};
enum class FunctionNumber : uint8_t {};

constexpr uint8_t Number(BusNumber bus) { return static_cast<uint8_t>(bus); }
constexpr uint8_t Number(DeviceNumber device) { return static_cast<uint8_t>(device); }
constexpr uint8_t Number(FunctionNumber function) { return static_cast<uint8_t>(function); }

struct FunctionAddress {
  BusNumber bus;
  DeviceNumber device;
  FunctionNumber function;

  constexpr bool operator==(const FunctionAddress&) const = default;
};

// Three bytes, as the device record has always held them (the DOS build's
// record count depends on the record's size).
static_assert(sizeof(FunctionAddress) == 3, "a function address is three bytes");

}  // namespace ferro

#endif
