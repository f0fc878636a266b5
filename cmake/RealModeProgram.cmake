# add_real_mode_program(NAME LIBRARIES lib... [EMBEDDED_HEADER] [HEADER_TAG byte word]
#                       [STACK_SIZE bytes])
# Links NAME.COM, a flat binary at origin 100h, from the real-mode objects (lib_rm) of the given
# program libraries and of the program libraries they depend on, and dos/real. EMBEDDED_HEADER
# puts the 16-byte embedded-program header in front (short jump, run flags, image size, exit
# gate); HEADER_TAG fills its two bytes that nothing reads (102h and 103h). The link fails when
# image, data and stack do not fit in one 64 KB segment. The target is lower-case NAME_com; its
# property COM_FILE is the file's path.
function(add_real_mode_program name)
  cmake_parse_arguments(ARG "EMBEDDED_HEADER" "STACK_SIZE" "LIBRARIES;HEADER_TAG" ${ARGN})
  if(NOT BUILD_REAL_MODE)
    return()
  endif()

  set(pending ${ARG_LIBRARIES})
  set(libraries)
  while(pending)
    list(POP_FRONT pending lib)
    if(lib IN_LIST libraries OR NOT TARGET ${lib}_rm)
      continue()
    endif()
    list(APPEND libraries ${lib})
    get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
    if(deps)
      list(APPEND pending ${deps})
    endif()
  endwhile()

  set(objects $<TARGET_OBJECTS:dos_real_rm>)
  set(object_targets dos_real_rm)
  foreach(lib ${libraries})
    list(APPEND objects $<TARGET_OBJECTS:${lib}_rm>)
    list(APPEND object_targets ${lib}_rm)
  endforeach()

  set(script_dir ${PROJECT_SOURCE_DIR}/dos/real)
  set(link_options -Wl,-L,${script_dir})
  if(ARG_EMBEDDED_HEADER)
    list(APPEND link_options -Wl,-T,${script_dir}/com-embedded.ld)
    if(ARG_HEADER_TAG)
      list(GET ARG_HEADER_TAG 0 tag_byte)
      list(GET ARG_HEADER_TAG 1 tag_word)
      list(APPEND link_options -Wl,--defsym=__header_tag=${tag_byte}
           -Wl,--defsym=__header_tag_word=${tag_word})
    endif()
  else()
    list(APPEND link_options -Wl,-T,${script_dir}/com.ld)
  endif()
  if(ARG_STACK_SIZE)
    list(APPEND link_options -Wl,--defsym=__stack_size=${ARG_STACK_SIZE})
  endif()

  string(TOLOWER ${name} target)
  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf)
  set(com ${CMAKE_CURRENT_BINARY_DIR}/${name}.COM)
  add_custom_command(
    OUTPUT ${com}
    COMMAND ${CMAKE_CXX_COMPILER} -m16 -nostdlib -static -no-pie -Wl,--gc-sections -Wl,--build-id=none -Wl,--no-warn-rwx-segments
            ${link_options} -Wl,-Map,${CMAKE_CURRENT_BINARY_DIR}/${name}.map -o ${elf} ${objects}
    COMMAND ${CMAKE_OBJCOPY} -O binary ${elf} ${com}
    DEPENDS ${objects} ${script_dir}/com.ld ${script_dir}/com-embedded.ld
            ${script_dir}/com-body.ld
    COMMAND_EXPAND_LISTS
    COMMENT "Linking real-mode program ${name}.COM")
  add_custom_target(${target}_com ALL DEPENDS ${com})
  add_dependencies(${target}_com ${object_targets})
  set_target_properties(${target}_com PROPERTIES COM_FILE ${com})
endfunction()
