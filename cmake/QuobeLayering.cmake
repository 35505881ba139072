# The layering of the tree, checked at the end of every configuration: nothing under libs/ uses
# anything under apps/. A target whose sources lie under libs/ may link, directly or through any
# other target, no target whose sources lie under apps/.

# Appends to `out` the targets that `target` links: its own link libraries and those its users
# inherit, without link flags, plain library names and the markers CMake puts around links made
# from another folder.
function(_quobe_linked_targets target out)
  get_target_property(real ${target} ALIASED_TARGET)
  if(real)
    set(target ${real})
  endif()
  set(items)
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(value ${target} ${property})
    if(value)
      list(APPEND items ${value})
    endif()
  endforeach()
  set(linked)
  foreach(item IN LISTS items)
    # A static library hands its private links on as $<LINK_ONLY:...>.
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(TARGET "${item}")
      get_target_property(real "${item}" ALIASED_TARGET)
      if(real)
        set(item ${real})
      endif()
      list(APPEND linked ${item})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES linked)
  set(${out} ${linked} PARENT_SCOPE)
endfunction()

# Appends to `out` every target defined in `dir` and the folders below it.
function(_quobe_targets_below dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _quobe_targets_below("${sub}" below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Whether `dir` is `folder` or lies below it.
function(_quobe_below dir folder out)
  string(FIND "${dir}/" "${folder}/" at)
  if(at EQUAL 0)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# quobe_check_layering(<root>)
# Stops the configuration with an error that names the arrow (every target on the way) when a
# target under <root>/libs links a target under <root>/apps.
function(quobe_check_layering root)
  _quobe_targets_below("${root}" targets)
  foreach(start IN LISTS targets)
    get_target_property(start_dir ${start} SOURCE_DIR)
    _quobe_below("${start_dir}" "${root}/libs" in_libs)
    if(NOT in_libs)
      continue()
    endif()
    # Breadth first, each target once; ways holds, for each target in seen, how start reaches it.
    set(queue ${start})
    set(seen ${start})
    set(ways ${start})
    while(queue)
      list(POP_FRONT queue current)
      list(FIND seen ${current} at)
      list(GET ways ${at} way_here)
      _quobe_linked_targets(${current} linked)
      foreach(next IN LISTS linked)
        if(next IN_LIST seen)
          continue()
        endif()
        set(way "${way_here} -> ${next}")
        list(APPEND seen ${next})
        list(APPEND ways "${way}")
        get_target_property(next_dir ${next} SOURCE_DIR)
        _quobe_below("${next_dir}" "${root}/apps" in_apps)
        if(in_apps)
          file(RELATIVE_PATH from "${root}" "${start_dir}")
          file(RELATIVE_PATH to "${root}" "${next_dir}")
          message(FATAL_ERROR "Layering: ${way} (${from} -> ${to}): nothing under libs/ may use "
                              "anything under apps/.")
        endif()
        list(APPEND queue ${next})
      endforeach()
    endwhile()
  endforeach()
endfunction()

# The check's own tests: the tiny tree in cmake/tests/layering, configured afresh with each arrow.
function(quobe_layering_tests)
  set(tree "${PROJECT_SOURCE_DIR}/cmake/tests/layering")
  foreach(arrow none direct through_support)
    add_test(NAME layering.${arrow}
             COMMAND "${CMAKE_COMMAND}" --fresh -G "${CMAKE_GENERATOR}" -S "${tree}"
                     -B "${PROJECT_BINARY_DIR}/layering-check/${arrow}" -DARROW=${arrow})
  endforeach()
  set_tests_properties(layering.direct PROPERTIES PASS_REGULAR_EXPRESSION
                       "Layering: lib_reader -> app_runtime \\(libs -> apps\\)")
  set_tests_properties(layering.through_support PROPERTIES PASS_REGULAR_EXPRESSION
                       "Layering: lib_json -> support_fake -> app_store \\(libs -> apps\\)")
endfunction()
