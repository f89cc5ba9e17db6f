# sfx_add_module(name SOURCES ... [LIBRARIES ...] [OWN_ENTRY] [EXPORTS stem])
#
# A plug-in module of this interface, as the gate and every test module are
# made: the interface's entry point (interface/PluginMain.cpp with the
# interface layer, unless the sources define an SFXPluginMain of their own,
# OWN_ENTRY), only the symbols of an export list exported (stem.map for the
# linker, stem.def on Windows; by default interface/ModuleExports, which
# holds SFXPluginMain alone), no "lib" prefix, and our warnings.
function(sfx_add_module name)
  cmake_parse_arguments(ARG "OWN_ENTRY" "EXPORTS" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT ARG_EXPORTS)
    set(ARG_EXPORTS ${PROJECT_SOURCE_DIR}/interface/ModuleExports)
  endif()
  add_library(${name} MODULE ${ARG_SOURCES})
  if(ARG_OWN_ENTRY)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/interface)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/interface/PluginMain.cpp)
    target_link_libraries(${name} PRIVATE sfx_interface)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  sfx_target_warnings(${name})
  set_target_properties(${name} PROPERTIES PREFIX "")
  if(WIN32)
    target_sources(${name} PRIVATE ${ARG_EXPORTS}.def)
    set_target_properties(${name} PROPERTIES SUFFIX ".dll")
  else()
    set(exports ${ARG_EXPORTS}.map)
    set_target_properties(${name} PROPERTIES SUFFIX ".so")
    target_link_options(${name} PRIVATE -Wl,--version-script=${exports})
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${exports})
    if(NOT SFX_SANITIZE AND NOT SFX_TSAN)
      # Every symbol resolved at link time. (Sanitizer runtimes live in the
      # executable that loads the module, so sanitized modules cannot be.)
      target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
  endif()
endfunction()
