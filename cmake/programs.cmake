# How a program is defined: kavrin_program() for every program of the tree,
# with kavrin_man_page() for its manual page.  Included by the top
# CMakeLists.txt before any folder, so that each folder can define its own.

# kavrin_man_page(PROGRAM SUMMARY text [COMMANDS] [INCLUDE file...]) makes
# build/man/PROGRAM.1 with help2man from the program's --help and the first
# line of its --version (help2man would append the rest, the build line, to
# the usage's last section, where the description already says it), adds it
# to the man target and installs it in share/man/man1.  COMMANDS adds the
# summary of every command that a monitor program prints with its hidden
# option --man-commands, from its own command tables, so the page lists what
# help lists; INCLUDE adds sections in help2man's include format (paths from
# the source tree; a section given twice is joined).
find_program(HELP2MAN help2man)
if(HELP2MAN)
  add_custom_target(man ALL)
else()
  message(STATUS "help2man not found: no man pages")
endif()
function(kavrin_man_page program)
  cmake_parse_arguments(PAGE "COMMANDS" "SUMMARY" "INCLUDE" ${ARGN})
  if(NOT HELP2MAN)
    return()
  endif()
  set(_dir ${CMAKE_BINARY_DIR}/man)
  set(_page ${_dir}/${program}.1)
  set(_includes)
  set(_depends ${program})
  if(PAGE_COMMANDS)
    add_custom_command(OUTPUT ${_dir}/${program}.commands.h2m
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
      COMMAND sh -c "\"$0\" --man-commands > \"$1\"" $<TARGET_FILE:${program}> ${_dir}/${program}.commands.h2m
      DEPENDS ${program} VERBATIM)
    list(APPEND _includes --include=${_dir}/${program}.commands.h2m)
    list(APPEND _depends ${_dir}/${program}.commands.h2m)
  endif()
  foreach(_f ${PAGE_INCLUDE})
    list(APPEND _includes --include=${CMAKE_SOURCE_DIR}/${_f})
    list(APPEND _depends ${CMAKE_SOURCE_DIR}/${_f})
  endforeach()
  add_custom_command(OUTPUT ${_page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
    COMMAND sh -c "h=$1 out=$2 p=$3; shift 3; exec \"$h\" --no-info --section=1 --name=\"$0\" --version-string=\"$(\"$p\" --version | head -n 1)\" --output=\"$out\" \"$@\" \"$p\""
            ${PAGE_SUMMARY} ${HELP2MAN} ${_page} $<TARGET_FILE:${program}> ${_includes}
    DEPENDS ${_depends} VERBATIM)
  add_custom_target(man_${program} DEPENDS ${_page})
  add_dependencies(man man_${program})
  install(FILES ${_page} DESTINATION share/man/man1)
endfunction()

# What make install builds: only what it installs (kavrin_program adds each
# program it installs, its man page through the man target).
add_custom_target(installed)
if(HELP2MAN)
  add_dependencies(installed man)
endif()

# kavrin_link_body(TARGET BUILD REALIZATION) links TARGET (a program, a
# test or a harness) with the monitor body of BUILD (dos or win) and one
# realization of the hardware contract.  The two are one link group: each
# realization calls back into the body, for the option handlers of its
# program table (hw/dos/program.cpp and its peers name pciIdSelector,
# pciSlotSelector and use_single_read) and, in the Linux realization, for
# the chip layer of --save-machine (lx/machine_writer.cpp calls
# devCopyBoard).  The programs happen to link without the group, because
# the body's own objects pull those in first, but with their functions in
# another order; a test that reaches the realization first does not link.
function(kavrin_link_body target build realization)
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "EXECUTABLE")
    set(_scope PRIVATE)
  else()
    set(_scope PUBLIC)
  endif()
  target_link_libraries(${target} ${_scope} "$<LINK_GROUP:RESCAN,kavrin_body_${build},${realization}>")
endfunction()

# kavrin_program(NAME
#   BUILD dos|win REALIZATION <library>   a monitor: the body of that build
#                                         (kavrin_body_dos or _win) with one
#                                         realization of the hardware contract
#   | MAIN <file> LINK <library...>       any other program (no monitor body)
#   [SOURCES <file...>]     more sources of its own
#   [INLINE_ACROSS]         optimised builds inline across the program and
#                           what it links (kavrin_inline_across)
#   [TEST_ONLY]             a variant the tests build: left in its folder,
#                           neither installed nor given a man page
#   [SUMMARY <text>] [MAN_INCLUDE <file...>])   its man page (kavrin_man_page;
#                           a monitor's lists its commands too)
#
# A monitor's main is shell/main.cpp, linked with kavrin_link_body.  A
# program that is not TEST_ONLY is written to the top of the build tree and
# installed in bin/.
function(kavrin_program name)
  cmake_parse_arguments(P "INLINE_ACROSS;TEST_ONLY" "BUILD;REALIZATION;MAIN;SUMMARY"
                        "SOURCES;LINK;MAN_INCLUDE" ${ARGN})
  if(P_BUILD)
    if(NOT P_BUILD MATCHES "^(dos|win)$" OR NOT P_REALIZATION)
      message(FATAL_ERROR "kavrin_program(${name}): BUILD dos|win needs a REALIZATION")
    endif()
    add_executable(${name} ${CMAKE_SOURCE_DIR}/shell/main.cpp ${P_SOURCES})
    kavrin_link_body(${name} ${P_BUILD} ${P_REALIZATION})
    set(_commands COMMANDS)
  elseif(P_MAIN AND P_LINK)
    add_executable(${name} ${P_MAIN} ${P_SOURCES})
    target_link_libraries(${name} PRIVATE ${P_LINK})
    set(_commands)
  else()
    message(FATAL_ERROR "kavrin_program(${name}): give BUILD and REALIZATION, or MAIN and LINK")
  endif()
  if(P_INLINE_ACROSS)
    kavrin_inline_across(${name})
  endif()
  if(P_TEST_ONLY)
    return()
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  install(TARGETS ${name} RUNTIME DESTINATION bin)
  add_dependencies(installed ${name})
  if(P_SUMMARY)
    kavrin_man_page(${name} SUMMARY ${P_SUMMARY} ${_commands} INCLUDE ${P_MAN_INCLUDE})
  endif()
endfunction()

# The summary line of the monitors' man pages.
set(KAVRIN_MONITOR_SUMMARY "hardware monitor for boards with the Zelkor PCI bridge chips")
