# Flags every build of this project uses. Floating point is part of the gate's
# interface: the output must be identical bit for bit on every target, so no
# contraction into fused multiply-adds, no fast-math, and SSE2 arithmetic on
# 32-bit x86 (x87 keeps extra precision and would round differently).

set(SFX_FP_FLAGS -ffp-contract=off -fno-fast-math)
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "i[3-6]86|x86")
  list(APPEND SFX_FP_FLAGS -msse2 -mfpmath=sse)
endif()
add_compile_options(${SFX_FP_FLAGS})

# Warnings as errors apply to our own targets only (third-party sources built
# alongside, such as GoogleTest, keep their own settings).
set(SFX_WARNING_FLAGS -Wall -Wextra -Werror)

if(SFX_SANITIZE)
  set(SFX_SANITIZER_FLAGS -fsanitize=address,undefined -fsanitize=float-cast-overflow
      -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${SFX_SANITIZER_FLAGS})
  add_link_options(${SFX_SANITIZER_FLAGS})
endif()

if(SFX_TSAN)
  set(SFX_TSAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options(${SFX_TSAN_FLAGS})
  add_link_options(${SFX_TSAN_FLAGS})
endif()

if(SFX_FUZZ)
  # Coverage feedback for the fuzzers on all of our code.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(SFX_LTO)
  # Link-time optimisation sees every unit of a program at once, so the
  # linker can check that each name means one thing throughout (the One
  # Definition Rule) and that declarations agree across units.
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
  add_link_options(-Wodr -Werror=odr -Werror=lto-type-mismatch)
endif()

if(WIN32)
  # One self-contained DLL and self-contained test programs: no runtime DLLs to ship.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

function(sfx_target_warnings target)
  target_compile_options(${target} PRIVATE ${SFX_WARNING_FLAGS})
endfunction()

get_directory_property(_sfx_options COMPILE_OPTIONS)
list(JOIN _sfx_options " " _sfx_options)
list(JOIN SFX_WARNING_FLAGS " " _sfx_warnings)
string(TOUPPER "${CMAKE_BUILD_TYPE}" _sfx_build_type)
message(STATUS "noisegate: ${CMAKE_SYSTEM_NAME} ${CMAKE_SYSTEM_PROCESSOR}, ${CMAKE_SIZEOF_VOID_P}-byte pointers, ${CMAKE_BUILD_TYPE}")
message(STATUS "noisegate: compile flags: ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_sfx_build_type}} ${_sfx_options}")
message(STATUS "noisegate: warning flags on our targets: ${_sfx_warnings}")
