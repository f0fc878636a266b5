# Program code (everything that runs as a DOS program) is compiled twice: once for the host,
# where it links against the virtual machine's implementation of dos/api, and once for real
# mode with g++ -m16 in the freestanding subset, so nothing leaves that subset unnoticed.

set(REAL_MODE_FLAGS
    -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -fno-pic -nostdlib
    -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector
    -fno-threadsafe-statics -fno-use-cxa-atexit -fno-builtin -mno-red-zone
    -ffunction-sections -fdata-sections -Wall -Wextra -Werror=return-type)

# add_program_library(NAME SOURCES... [DEPENDS other_program_libs...])
# Makes NAME (host static library) and, with BUILD_REAL_MODE, NAME_rm (real-mode object library).
function(add_program_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -Wall -Wextra -fno-rtti)
  if(ARG_DEPENDS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  endif()
  if(BUILD_REAL_MODE)
    add_library(${name}_rm OBJECT ${ARG_SOURCES})
    target_include_directories(${name}_rm PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${name}_rm PRIVATE DOS_REAL_MODE=1)
    target_compile_options(${name}_rm PRIVATE ${REAL_MODE_FLAGS})
    # The host build type's optimisation flags must not override -Os for real mode.
    set_target_properties(${name}_rm PROPERTIES COMPILE_OPTIONS "${REAL_MODE_FLAGS}")
  endif()
endfunction()
