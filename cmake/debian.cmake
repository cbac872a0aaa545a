# What the .deb holds beside the program, made when the tree is configured
# from the sources they follow: the man page and the changelog gzipped as
# Debian wants them (-9, no name or time), and the licence in Debian's
# machine-readable form.

set(GLYPHWRIGHT_MAINTAINER "The Glyphwright developers <maintainers@users.noreply.c-seed-0dfb7c0d.example>"
  CACHE STRING "The Maintainer of the .deb")

set(man_page ${PROJECT_SOURCE_DIR}/docs/glyphwright-cli.1)
set(changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set(changelog_script ${PROJECT_SOURCE_DIR}/packaging/debian-changelog.awk)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${man_page} ${changelog} ${changelog_script} ${PROJECT_SOURCE_DIR}/LICENSE)

# Writes OUTPUT, gzipped, from what COMMAND... prints; the file changes only
# when its bytes do.
function(glyphwright_gzip_output output)
  execute_process(COMMAND ${ARGN} COMMAND gzip -9 -n OUTPUT_FILE ${output}.new
    RESULTS_VARIABLE statuses)
  if(NOT statuses MATCHES "^0;0$")
    message(FATAL_ERROR "making ${output} failed: ${statuses}")
  endif()
  file(COPY_FILE ${output}.new ${output} ONLY_IF_DIFFERENT)
  file(REMOVE ${output}.new)
endfunction()
glyphwright_gzip_output(${glyphwright_release_dir}/glyphwright-cli.1.gz cat ${man_page})
# A native package (its version has no Debian revision): changelog.gz.
glyphwright_gzip_output(${glyphwright_release_dir}/changelog.gz
  awk -v package=glyphwright-cli -v "maintainer=${GLYPHWRIGHT_MAINTAINER}" -f ${changelog_script} ${changelog})

# LICENSE is the Expat text under one copyright line.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "LICENSE is not laid out as cmake/debian.cmake expects")
endif()
set(holders "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" terms)
# A field's continuation lines start with a space; an empty one is " .".
string(REGEX REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REGEX REPLACE "\n" "\n " terms "${terms}")
file(CONFIGURE OUTPUT ${glyphwright_release_dir}/copyright @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Glyphwright

Files: *
Copyright: ${holders}
License: Expat
Comment: The program holds GCC's C++ runtime, linked in under the GCC Runtime
 Library Exception.

License: Expat
 ${terms}
")
