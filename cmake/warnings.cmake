# Warnings are errors in our own targets; third-party code keeps its own flags.
function(glyphwright_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
    -Wcast-align -Wnull-dereference -Wdouble-promotion -Wformat=2
    -Wimplicit-fallthrough -Wmissing-declarations -Werror)
endfunction()

# The engine handles bytes and offsets: narrowing there is a bug, not a nuisance.
function(glyphwright_strict_warnings target)
  glyphwright_warnings(${target})
  target_compile_options(${target} PRIVATE -Wconversion -Wsign-conversion)
endfunction()
