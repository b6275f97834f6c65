# A toy's program: its command line (built once per toy, as it names the toy), the entry
# point, and the toy's own code, its main file (compiled with main renamed toy_main) in a
# library of its own. Every library of the toy's own code puts its static data in sections
# of their own (toy_data, toy_zero), so that the entry point can put them back as a fresh
# start has them when the person starts the toy over.
find_program(TRAMOL_OBJCOPY NAMES objcopy)
if(NOT EMSCRIPTEN AND NOT TRAMOL_OBJCOPY)
  message(FATAL_ERROR "objcopy (binutils) is needed to build the toys")
endif()

add_custom_target(toys)  # tests that run the toys depend on it

function(tramol_toy_data library)
  if(EMSCRIPTEN)
    return()  # objcopy knows no WebAssembly; the page starts a toy over with a fresh module
  endif()
  add_custom_command(TARGET ${library} POST_BUILD
    COMMAND ${TRAMOL_OBJCOPY} --rename-section .data=toy_data --rename-section .bss=toy_zero $<TARGET_FILE:${library}>
    VERBATIM)
endfunction()

# tramol_program(name main_source help_toy [library ...]): a program run as a toy is, from
# its main file and the libraries of its own code, whose --help tells of `help_toy`.
function(tramol_program name main_source help_toy)
  add_library(${name}_main STATIC ${main_source})
  target_compile_definitions(${name}_main PRIVATE main=toy_main)
  target_link_libraries(${name}_main PUBLIC pc_library ${ARGN})
  tramol_toy_data(${name}_main)

  add_executable(${name} ${PROJECT_SOURCE_DIR}/src/entry/command_line.cpp)
  target_compile_definitions(${name} PRIVATE TRAMOL_TOY="${help_toy}" TRAMOL_VERSION="${PROJECT_VERSION}")
  target_link_libraries(${name} PRIVATE pc_entry ${name}_main)
endfunction()

# tramol_toy(name main_source [library ...]): the toy `name`.
function(tramol_toy name main_source)
  tramol_program(${name} ${main_source} ${name} ${ARGN})
  add_dependencies(toys ${name})
endfunction()
