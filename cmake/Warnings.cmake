# Strict warnings for the project's own targets. Third-party and generated
# code (moc, qmlcachegen) is not held to them.
function(tunecrate_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wconversion -Wsign-conversion
    -Wnull-dereference -Wimplicit-fallthrough
    # GCC 12's flow analysis at -O2/-O3 reports false positives inside
    # std::variant/std::optional and Qt's container headers; the debug build
    # (which CI runs) keeps both checks.
    $<$<NOT:$<CONFIG:Debug>>:-Wno-maybe-uninitialized -Wno-null-dereference>)
  if(TUNECRATE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
