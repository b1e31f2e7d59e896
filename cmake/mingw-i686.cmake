# Cross-build of the 32-bit Windows DLL with Debian's mingw-w64 toolchain:
#   cmake -S . -B build/windows/i686 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(DORVANE_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${DORVANE_MINGW_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${DORVANE_MINGW_TRIPLET}-g++)
set(DORVANE_WINDRES ${DORVANE_MINGW_TRIPLET}-windres)

# On i686 GCC keeps doubles in x87 registers by default, where they carry 64
# significant bits until spilled, so sums and products would round
# differently from the 64-bit and Linux builds. SSE2 arithmetic rounds every
# double operation to 53 bits, exactly as on x86-64. (The routines' long
# double still uses the x87 unit, as it does on every x86 target.)
# The flags are DORVANE_X86_32_FLAGS of src/Makevars.flags.
include(${CMAKE_CURRENT_LIST_DIR}/DorvaneMakevars.cmake)
dorvane_makevars_words(dorvane_x86_32_flags
  ${CMAKE_CURRENT_LIST_DIR}/../src/Makevars.flags DORVANE_X86_32_FLAGS)
string(JOIN " " dorvane_x86_32_flags ${dorvane_x86_32_flags})
set(CMAKE_C_FLAGS_INIT "${dorvane_x86_32_flags}")
set(CMAKE_CXX_FLAGS_INIT "${dorvane_x86_32_flags}")

set(CMAKE_FIND_ROOT_PATH /usr/${DORVANE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
