# tarn_targets_below(dir out)
# Sets out to the targets defined in dir and in every directory below it,
# for the functions that look at the whole build once all directories have
# been added.
include_guard(GLOBAL)

function(tarn_targets_below dir out)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_sub IN LISTS _subdirs)
    tarn_targets_below(${_sub} _more)
    list(APPEND _targets ${_more})
  endforeach()
  set(${out} ${_targets} PARENT_SCOPE)
endfunction()
