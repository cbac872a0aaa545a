# Run by cpack's External generator on the staged install tree, whose folder
# is the archive's top folder. CPack's own archive generators take the files
# in directory order, which differs from one file system to another; here
# GNU tar and zip write them sorted by name, with every time set to
# SOURCE_DATE_EPOCH, owners 0 and modes whatever the umask, so that the same
# sources give the same bytes.

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${CPACK_GLYPHWRIGHT_SOURCE} log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "no SOURCE_DATE_EPOCH, and no commit to take the time of")
  endif()
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}: exit ${status}")
  endif()
endfunction()

get_filename_component(parent ${CPACK_TEMPORARY_DIRECTORY} DIRECTORY)
get_filename_component(top ${CPACK_TEMPORARY_DIRECTORY} NAME)
run(chmod -R u=rwX,go=rX ${CPACK_TEMPORARY_DIRECTORY})
file(GLOB_RECURSE members LIST_DIRECTORIES true ${CPACK_TEMPORARY_DIRECTORY}/*)
run(touch -h -d @${epoch} ${CPACK_TEMPORARY_DIRECTORY} ${members})

set(archive ${CPACK_TOPLEVEL_DIRECTORY}/${top}.${CPACK_GLYPHWRIGHT_ARCHIVE})
file(REMOVE ${archive})
if(CPACK_GLYPHWRIGHT_ARCHIVE STREQUAL "zip")
  # Files only, by name in byte order; -X: no owners or extra times. A zip
  # stores local time, so the zone is fixed too.
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${parent} ${CPACK_TEMPORARY_DIRECTORY}/*)
  list(SORT files)
  list(JOIN files "\n" list)
  file(WRITE ${CPACK_TOPLEVEL_DIRECTORY}/zip-list "${list}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC LC_ALL=C zip -X -D -q -@ ${archive}
    INPUT_FILE ${CPACK_TOPLEVEL_DIRECTORY}/zip-list WORKING_DIRECTORY ${parent} RESULTS_VARIABLE statuses)
else()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C tar -C ${parent} --format=gnu --sort=name --mtime=@${epoch}
      --owner=0 --group=0 --numeric-owner -cf - ${top}
    COMMAND gzip -n -9
    OUTPUT_FILE ${archive} RESULTS_VARIABLE statuses)
endif()
if(NOT statuses MATCHES "^0(;0)*$")
  message(FATAL_ERROR "writing ${archive} failed: ${statuses}")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES ${archive})
