# The layers (app/, cli/, web/ -> adapter/ -> transform/) enforced by the
# build: sources include "layer/header.h" from the tree's root, and a target
# whose include path held the root would see every layer. Instead each layer
# gets a folder of its own in the build tree that holds only a link to it, so
# that "adapter/..." is found by what links the adapter, and "transform/..."
# only by the adapter itself (it links the codec privately) and by the tests.
function(orvane_layer_includes target scope)
  foreach(folder IN LISTS ARGN)
    set(root ${PROJECT_BINARY_DIR}/layers/${folder})
    if(NOT EXISTS ${root}/${folder})
      file(MAKE_DIRECTORY ${root})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endif()
    target_include_directories(${target} ${scope} ${root})
  endforeach()
endfunction()
