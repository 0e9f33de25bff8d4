# The export list read once, for the build and the checks (include() it):
#   zxd25_read_export_list(<file> <prefix>) sets, in the caller's scope,
#   <prefix>_NAMES        every name, in the list's order
#   <prefix>_NODES        the Linux library's version nodes, in order
#   <prefix>_NODE_<node>  the names of one node
# A line [ZXD25_<major>.<minor>] starts a node; other lines that do not start
# with a letter or _ are comments. A name before the first node, a node given
# twice or a name that is no C name stops with an error naming the line.
function(zxd25_read_export_list file prefix)
  file(STRINGS ${file} lines)
  set(names "")
  set(nodes "")
  set(node "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^\\[(.*)\\]$")
      set(node ${CMAKE_MATCH_1})
      if(NOT node MATCHES "^ZXD25_[0-9]+\\.[0-9]+$")
        message(FATAL_ERROR "${file}: [${node}] is no version node (ZXD25_<major>.<minor>)")
      endif()
      if(node IN_LIST nodes)
        message(FATAL_ERROR "${file}: the node ${node} is given twice")
      endif()
      list(APPEND nodes ${node})
      set(${prefix}_NODE_${node} "")
    elseif(line MATCHES "^[A-Za-z_]")
      if(NOT line MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
        message(FATAL_ERROR "${file}: \"${line}\" is not a C name")
      endif()
      if(NOT node)
        message(FATAL_ERROR "${file}: ${line} comes before the first version node line ([ZXD25_1.0])")
      endif()
      list(APPEND names ${line})
      list(APPEND ${prefix}_NODE_${node} ${line})
    endif()
  endforeach()
  foreach(n IN LISTS nodes)
    set(${prefix}_NODE_${n} ${${prefix}_NODE_${n}} PARENT_SCOPE)
  endforeach()
  set(${prefix}_NAMES ${names} PARENT_SCOPE)
  set(${prefix}_NODES ${nodes} PARENT_SCOPE)
endfunction()
