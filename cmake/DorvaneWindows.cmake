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

# dorvane_windows_passes(<target>) cross-builds the mixture passes' library
# (src/passes/, with its R glue) as R's Windows build makes it: R's headers
# are the build machine's (R's API headers are the same on Windows), R.dll
# is reached through an import library made from cmake/R-imports.def, and
# the export table (src/passes/dorvane_passes-win.def) holds
# R_init_dorvane_passes alone.
function(dorvane_windows_passes target)
  find_path(DORVANE_R_INCLUDE_DIR Rinternals.h
    PATHS /usr/share/R/include /usr/lib/R/include NO_CMAKE_FIND_ROOT_PATH)
  find_program(DORVANE_DLLTOOL ${DORVANE_MINGW_TRIPLET}-dlltool)
  if(NOT DORVANE_R_INCLUDE_DIR OR NOT DORVANE_DLLTOOL)
    message(STATUS "no R headers or dlltool: ${target} is not cross-built")
    return()
  endif()
  set(imports ${CMAKE_CURRENT_BINARY_DIR}/libR-imports.a)
  set(imports_def ${DORVANE_SRC_DIR}/../cmake/R-imports.def)
  cmake_path(NORMAL_PATH imports_def)
  add_custom_command(OUTPUT ${imports}
    COMMAND ${DORVANE_DLLTOOL} -d ${imports_def} -l ${imports}
    DEPENDS ${imports_def}
    COMMENT "Making the import library of R.dll")
  add_custom_target(${target}_r_imports DEPENDS ${imports})
  add_library(${target} MODULE ${ARGN})
  add_dependencies(${target} ${target}_r_imports)
  set_target_properties(${target} PROPERTIES PREFIX ""
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target} SYSTEM PRIVATE ${DORVANE_R_INCLUDE_DIR})
  target_compile_options(${target} PRIVATE ${DORVANE_FP_FLAGS}
    ${DORVANE_WARNING_FLAGS} "SHELL:-include ${DORVANE_SRC_DIR}/win_crt_math.h")
  set(def ${DORVANE_SRC_DIR}/passes/dorvane_passes-win.def)
  target_link_options(${target} PRIVATE ${def} -static-libgcc
    -static-libstdc++ -Wl,--disable-stdcall-fixup)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${def})
  target_link_libraries(${target} PRIVATE ${imports})
endfunction()
