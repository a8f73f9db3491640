# Small shared libraries that the binding tests load instead of the transport library.
foreach(_lib rlxNoExport rlxUnresolved)
  add_library(${_lib} SHARED ${CMAKE_CURRENT_LIST_DIR}/libs/${_lib}.cpp)
  set_target_properties(${_lib} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/testlibs)
  foreach(_test ${_transport_tests})
    add_dependencies(${_test} ${_lib})
  endforeach()
endforeach()
