# Windows parts of the module build, used by dorvane_module() when WIN32.

set(DORVANE_SRC_DIR ${CMAKE_CURRENT_LIST_DIR}/../src)
cmake_path(NORMAL_PATH DORVANE_SRC_DIR)
if(NOT DORVANE_WINDRES)
  set(DORVANE_WINDRES windres)
endif()

# dorvane_windows_module(<target>) adds the load hook, the version block and
# the export table to a module target, and makes the DLL self-contained.
function(dorvane_windows_module target)
  set(def ${DORVANE_SRC_DIR}/dorvane-win.def)
  # The version block, with the package version filled in.
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${DORVANE_SRC_DIR}/resources/dorvane-version.rc.in ${rc} @ONLY)
  set(res ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.o)
  add_custom_command(OUTPUT ${res}
    COMMAND ${DORVANE_WINDRES} -O coff -i ${rc} -o ${res}
    DEPENDS ${rc}
    COMMENT "Compiling the version block of ${target}")
  target_sources(${target} PRIVATE ${DORVANE_SRC_DIR}/dllmain.cpp ${res})

  # exp, log and sqrt are called through the C runtime DLL's imports.
  target_compile_options(${target} PRIVATE
    "SHELL:-include ${DORVANE_SRC_DIR}/win_crt_math.h")

  # The .def file is the whole export table. libgcc and libstdc++ are linked
  # statically, so the DLL needs no toolchain DLLs next to it. Without stdcall
  # fixups the link fails if a routine were ever declared stdcall (_name@N)
  # on i686, instead of ld quietly binding the .def's plain name to it
  # (tests/windows/check-dll.sh also checks that the routines are cdecl).
  target_link_options(${target} PRIVATE
    ${def}
    -static-libgcc -static-libstdc++
    -Wl,--disable-stdcall-fixup)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${def})

  # GNU ld records the name of the file it writes in the export table. It is
  # told to write "dorvane" (the compiler driver would append .exe), and the
  # file is renamed to dorvane.dll afterwards, so the table names the module
  # dorvane. The option goes with the libraries because those follow CMake's
  # own -o on the command line, and ld takes the last -o; the output
  # directory is pinned so that the two paths agree.
  set(stem ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  target_link_libraries(${target} PRIVATE -Wl,-o,${stem})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E rename ${stem} $<TARGET_FILE:${target}>)
endfunction()
