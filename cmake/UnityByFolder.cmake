# Compiles a target's .cpp sources several to a unit, the units made folder by folder: up to
# `size` files of one folder a unit, in name order. The headers and templates they share are
# then compiled once a unit rather than once a file. A file added to a folder moves files only
# between that folder's units, so a file-local helper named like another's can meet only the
# helpers of its own folder (in the same namespace they clash or overload there).
function(moravel_unity_by_folder target size)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(SORT sources)
  set(folder "")
  set(count 0)
  set(part 0)
  foreach(source IN LISTS sources)
    get_filename_component(dir "${source}" DIRECTORY)
    if(NOT dir STREQUAL folder)
      set(folder "${dir}")
      set(count 0)
      set(part 0)
    elseif(count EQUAL size)
      math(EXPR part "${part} + 1")
      set(count 0)
    endif()
    file(RELATIVE_PATH name "${CMAKE_SOURCE_DIR}" "${dir}")
    string(MAKE_C_IDENTIFIER "${name}_${part}" group)
    set_source_files_properties("${source}" PROPERTIES UNITY_GROUP "${group}")
    math(EXPR count "${count} + 1")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
