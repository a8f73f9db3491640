# Warning and sanitizer flags shared by every target of the project.
add_library(k3v_options INTERFACE)
target_compile_options(k3v_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                       -Wno-missing-field-initializers)
if(K3V_WERROR)
  target_compile_options(k3v_options INTERFACE -Werror)
endif()
if(K3V_THREAD_SAFETY AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(k3v_options INTERFACE -Wthread-safety)
endif()
if(K3V_FUZZ)
  target_compile_options(k3v_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
if(K3V_SANITIZE)
  target_compile_options(k3v_options INTERFACE -fsanitize=${K3V_SANITIZE} -fno-omit-frame-pointer
                         -fno-sanitize-recover=all)
  target_link_options(k3v_options INTERFACE -fsanitize=${K3V_SANITIZE})
endif()

# A library whose folder holds no source yet still needs one translation unit.
function(k3v_nonempty_sources var name)
  if(NOT ${var})
    set(_empty ${CMAKE_BINARY_DIR}/generated/${name}_empty.cpp)
    file(WRITE ${_empty} "// no sources yet\n")
    set(${var} ${_empty} PARENT_SCOPE)
  endif()
endfunction()

# k3v_add_library(NAME DIR [LIBS...]): a static, position-independent library of every .cpp in DIR.
function(k3v_add_library name dir)
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  k3v_nonempty_sources(_srcs ${name})
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC k3v_options ${ARGN})
endfunction()
