# The release: install rules laid out as each archive holds them, and CPack's
# settings. Every name and text here takes the version from project().

include(GNUInstallDirs)
# Whatever the builder's umask: archives and the .deb carry these modes.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(glyphwright_release_dir ${CMAKE_BINARY_DIR}/release)

# Writes TEMPLATE with @VERSION@ replaced and the first line's "=" underline
# made as long as that line, with NEWLINE (LF or CRLF) line ends.
function(glyphwright_release_text template output newline)
  file(READ ${template} text)
  string(REPLACE "@VERSION@" "${PROJECT_VERSION}" text "${text}")
  string(REGEX MATCH "^[^\n]*" title "${text}")
  string(LENGTH "${title}" title_length)
  string(REPEAT "=" ${title_length} rule)
  string(REGEX REPLACE "^([^\n]*\n)=+\n" "\\1${rule}\n" text "${text}")
  file(CONFIGURE OUTPUT ${output} CONTENT "${text}" @ONLY NEWLINE_STYLE ${newline})
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${template})
endfunction()

if(TARGET glyphwright)
  # The manifest names the program's version too: the build's copy of it
  # carries the project's, and windres finds that copy first.
  set(manifest_source ${PROJECT_SOURCE_DIR}/resources/glyphwright.manifest)
  set(manifest ${glyphwright_release_dir}/manifest/glyphwright.manifest)
  file(READ ${manifest_source} text)
  set(identity "(<assemblyIdentity type=\"win32\" name=\"Glyphwright\" version=\")[0-9.]+\"")
  if(NOT text MATCHES "${identity}")
    message(FATAL_ERROR "${manifest_source} names no version of Glyphwright")
  endif()
  string(REGEX REPLACE "${identity}"
    "\\1${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0\"" text "${text}")
  file(CONFIGURE OUTPUT ${manifest} CONTENT "${text}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${manifest_source})
  target_include_directories(glyphwright BEFORE PRIVATE $<$<COMPILE_LANGUAGE:RC>:${glyphwright_release_dir}/manifest>)
  set_property(SOURCE ${PROJECT_SOURCE_DIR}/resources/glyphwright.rc DIRECTORY ${PROJECT_SOURCE_DIR}/ui
    APPEND PROPERTY OBJECT_DEPENDS ${manifest})
endif()

if(WIN32)
  # One folder, as the zip holds it: the programs, README.txt and LICENSE.txt.
  glyphwright_release_text(${PROJECT_SOURCE_DIR}/docs/release-readme.txt
    ${glyphwright_release_dir}/README.txt CRLF)
  glyphwright_release_text(${PROJECT_SOURCE_DIR}/LICENSE ${glyphwright_release_dir}/LICENSE.txt CRLF)
  install(TARGETS glyphwright-cli RUNTIME DESTINATION .)
  if(TARGET glyphwright)
    install(TARGETS glyphwright RUNTIME DESTINATION .)
  endif()
  install(FILES ${glyphwright_release_dir}/README.txt ${glyphwright_release_dir}/LICENSE.txt DESTINATION .)

  set(CPACK_GENERATOR External)
  set(CPACK_GLYPHWRIGHT_ARCHIVE zip)
  set(CPACK_PACKAGE_NAME glyphwright)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_PACKAGE_FILE_NAME glyphwright-${PROJECT_VERSION}-win32)
  else()
    set(CPACK_PACKAGE_FILE_NAME glyphwright-${PROJECT_VERSION}-win64)
  endif()
else()
  # Components, so that the tarball and the .deb take what each needs:
  #   program  the companion and its completion        both
  #   manual   the man page as written                 tarball (and cmake --install)
  #   notes    LICENSE and README                      tarball (and cmake --install)
  #   debian   the page gzipped, copyright, changelog  .deb only (installed only when named)
  set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/glyphwright-cli)
  # Debian's hardening, which lintian looks for in the shipped program:
  # checked buffers where the optimizer knows their size (its own code, not
  # the tests'), and the whole GOT read-only.
  foreach(target glyphwright_engine ${glyphwright_cli_parts} glyphwright-cli)
    target_compile_definitions(${target} PRIVATE $<$<CONFIG:Release>:_FORTIFY_SOURCE=2>)
  endforeach()
  target_link_options(glyphwright-cli PRIVATE -Wl,-z,relro,-z,now)
  install(TARGETS glyphwright-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
  # A stripped copy without the compilers' .comment notes either, as dh_strip makes it.
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/glyphwright-cli\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()" COMPONENT program)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/glyphwright-cli.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME glyphwright-cli COMPONENT program)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/glyphwright-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT manual)
  glyphwright_release_text(${PROJECT_SOURCE_DIR}/packaging/README-linux.txt ${glyphwright_release_dir}/README LF)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${glyphwright_release_dir}/README DESTINATION ${doc_dir}
    COMPONENT notes)

  include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake)
  install(FILES ${glyphwright_release_dir}/glyphwright-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES ${glyphwright_release_dir}/copyright ${glyphwright_release_dir}/changelog.gz
    DESTINATION ${doc_dir} COMPONENT debian EXCLUDE_FROM_ALL)

  set(CPACK_GENERATOR External DEB)
  set(CPACK_GLYPHWRIGHT_ARCHIVE tar.gz)
  set(CPACK_PACKAGE_NAME glyphwright-cli)
  set(CPACK_PACKAGE_FILE_NAME glyphwright-cli-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_STRIP_FILES ON)
  # cpack stages each package as one tree of the components that
  # cmake/cpack_components.cmake picks for it.
  set(CPACK_GLYPHWRIGHT_TREE ${CMAKE_BINARY_DIR})
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_components.cmake)

  set(CPACK_DEBIAN_PACKAGE_NAME glyphwright-cli)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${GLYPHWRIGHT_MAINTAINER}")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list and rewrite the charset byte of font records in any file")
  set(CPACK_PACKAGE_DESCRIPTION
"Finds the font records inside any file (a charset byte, the signature
03 02 01 22, a length byte, a face name), lists them with their offsets,
face names and charsets, and rewrites the charset byte of the chosen records
in place: one byte per record, nothing else. Works over folder trees and
lists of files, with a dry run and an undo log.")
endif()
# The archives: the staged tree, packed by cmake/pack_archive.cmake.
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/pack_archive.cmake)
set(CPACK_GLYPHWRIGHT_SOURCE ${PROJECT_SOURCE_DIR})
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
