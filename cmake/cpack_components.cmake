# Read by cpack once per generator: the components of the tree that each
# package is installed from (cmake/release.cmake names them).
if(CPACK_GENERATOR STREQUAL "DEB")
  set(components program debian)
else()
  set(components program manual notes)
endif()
set(CPACK_INSTALL_CMAKE_PROJECTS)
foreach(component IN LISTS components)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_GLYPHWRIGHT_TREE}" Glyphwright ${component} /)
endforeach()
