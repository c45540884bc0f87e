# quorrin_add_library(<target> PUBLIC <libs...> [PRIVATE <libs...>])
#
# One static library per folder of src/. Its sources are the folder's files and those of its
# internal/ folder; its public headers are reached as "<folder>/<Header>.h" through an include
# folder of its own in the build tree that links only this folder's own headers. A library therefore sees the headers of the libraries it links and no
# others: a lower layer that includes a higher layer's header does not build.
function(quorrin_add_library target)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc
    ${CMAKE_CURRENT_SOURCE_DIR}/internal/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/internal/*.h)
  add_library(${target} STATIC ${sources})
  # The public include root links each header of the folder itself, never those of internal/:
  # the library's own sources reach those as "internal/<Header>.h".
  set(include_root ${CMAKE_BINARY_DIR}/include/${folder})
  set(linked ${include_root}/${folder})
  if(IS_SYMLINK ${linked})
    file(REMOVE ${linked})  # an older build tree linked the whole folder
  endif()
  file(MAKE_DIRECTORY ${linked})
  file(GLOB public_headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.xpm)
  foreach(header ${public_headers})
    get_filename_component(name ${header} NAME)
    if(NOT EXISTS ${linked}/${name})
      file(CREATE_LINK ${header} ${linked}/${name} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC ${include_root} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()

# quorrin_forbid_links(<target> <forbidden libs...>)
#
# Stops the configuration when the target (a library or a program) reaches one of the forbidden
# libraries through its link libraries, directly or through the libraries it links.
function(quorrin_forbid_links target)
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
    if(current STREQUAL target)
      # A program links privately: its own link libraries count too.
      get_target_property(own ${current} LINK_LIBRARIES)
      if(own)
        list(APPEND links ${own})
      endif()
    endif()
    if(NOT links)
      continue()
    endif()
    foreach(link ${links})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(link IN_LIST ARGN)
        message(FATAL_ERROR "${target} must not link ${link} (reached through ${current})")
      endif()
      list(APPEND pending ${link})
    endforeach()
  endwhile()
endfunction()
