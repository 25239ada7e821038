# Real-mode MS-DOS with the host's own g++: 16-bit code (32-bit operations
# with size prefixes) for a 386 without coprocessor, freestanding, linked by
# ld into an ELF image that objcopy turns into the bytes of an MZ file.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)

find_program(FERRO_DOS_CXX NAMES g++ REQUIRED)
find_program(FERRO_DOS_LD NAMES ld REQUIRED)
find_program(FERRO_DOS_OBJCOPY NAMES objcopy REQUIRED)
find_program(FERRO_DOS_NM NAMES nm REQUIRED)
set(CMAKE_CXX_COMPILER ${FERRO_DOS_CXX})
set(CMAKE_ASM_COMPILER ${FERRO_DOS_CXX})
set(CMAKE_LINKER ${FERRO_DOS_LD})
set(CMAKE_OBJCOPY ${FERRO_DOS_OBJCOPY})
set(CMAKE_NM ${FERRO_DOS_NM})

# Nothing can be linked without the program's own linker script.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(FERRO_DOS_CXX_FLAGS
    "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -nostdlib -fno-pie -fno-pic -fno-stack-protector \
-fno-asynchronous-unwind-tables -fno-threadsafe-statics -mpreferred-stack-boundary=2 -mgeneral-regs-only -Os")
set(CMAKE_CXX_FLAGS_INIT "${FERRO_DOS_CXX_FLAGS}")
set(CMAKE_ASM_FLAGS_INIT "-m16 -march=i386 -fno-pie -fno-pic")
foreach(config DEBUG RELEASE RELWITHDEBINFO MINSIZEREL)
  set(CMAKE_CXX_FLAGS_${config}_INIT "")
  set(CMAKE_ASM_FLAGS_${config}_INIT "")
endforeach()

set(CMAKE_CXX_LINK_EXECUTABLE "<CMAKE_LINKER> -m elf_i386 <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
set(CMAKE_EXECUTABLE_SUFFIX_CXX ".elf")
