# Strict warnings for the project's own targets. Third-party and generated
# code (moc, qmlcachegen) is not held to them.
function(tunecrate_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wconversion -Wsign-conversion
    -Wnull-dereference -Wimplicit-fallthrough)
  if(TUNECRATE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
