# Shared helpers for the folder CMakeLists.

# pictavo_library(NAME DIR... [DEPS ...] [PUBLIC_INCLUDE ...])
# One library per folder: every .cpp under the listed folders (recursively) is a source.
function(pictavo_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  set(sources)
  foreach(d IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.c)
    list(APPEND sources ${found})
  endforeach()
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  # The allocator replacement is its own object library, linked only into programs.
  list(FILTER sources EXCLUDE REGEX "/replacement/")
  # Headers are included by their path from the repository root: "foundation/text/TString.h".
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    if(ARG_DEPS)
      target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    endif()
  else()
    # A layer with no code yet is an empty interface, so the layers above it still link.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    if(ARG_DEPS)
      target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    endif()
  endif()
endfunction()

# pictavo_test_program(NAME DIR DEPS...)
# One GoogleTest program per layer, every *_test.cpp in DIR.
function(pictavo_test_program name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    PICTAVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    PICTAVO_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# pictavo_link_allocator(TARGET...)
# Makes the foundation heaps the allocator of each program (malloc, free, new, delete and the
# rest), where the build has the replacement: sanitizer builds keep their runtime's allocator.
function(pictavo_link_allocator)
  if(TARGET pictavo_allocator)
    foreach(target IN LISTS ARGN)
      if(TARGET ${target})
        target_link_libraries(${target} PRIVATE pictavo_allocator)
      endif()
    endforeach()
  endif()
endfunction()
