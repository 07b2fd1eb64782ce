# vell_game_data(TARGET SOURCE_DIR OUTPUT_DIR): a game's data folder for the game application:
# every file of SOURCE_DIR copied into OUTPUT_DIR, except the scripts of scripts/, which are
# compiled into LuaBin/<name>.lb by `luajit -bg`. The bytecode keeps its line information and
# names each chunk by its path in SOURCE_DIR ("scripts/Door.lua"), so script errors say file and line.
# OUTPUT_DIR holds what the sources hold and nothing else: each build removes the files there that
# no source gives (a deleted source's copy, a deleted script's chunk), and a script that does not
# compile leaves no chunk, rather than the last one that did.
find_program(LUAJIT_COMMAND luajit REQUIRED)
set(VELL_GAME_DATA_PRUNE ${CMAKE_CURRENT_LIST_DIR}/VellGameDataPrune.cmake)
function(vell_game_data target source_dir output_dir)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${source_dir} ${source_dir}/*)
  list(FILTER files EXCLUDE REGEX "^CMakeLists.txt$")
  # A build folder kept inside the game's folder is no part of the game.
  foreach(build_dir ${CMAKE_BINARY_DIR} ${output_dir})
    file(RELATIVE_PATH inside ${source_dir} ${build_dir})
    if(inside AND NOT inside MATCHES "^\\.\\.(/|$)" AND NOT IS_ABSOLUTE "${inside}")
      string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" inside "${inside}")
      list(FILTER files EXCLUDE REGEX "^${inside}/")
    endif()
  endforeach()
  set(outputs)
  set(kept)
  foreach(file ${files})
    if(file MATCHES "^scripts/(.*)\\.lua$")
      set(name LuaBin/${CMAKE_MATCH_1}.lb)
      set(output ${output_dir}/${name})
      add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E rm -f ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}/LuaBin
        COMMAND ${LUAJIT_COMMAND} -bg ${file} ${output}
        WORKING_DIRECTORY ${source_dir}
        DEPENDS ${source_dir}/${file} VERBATIM)
    else()
      set(name ${file})
      set(output ${output_dir}/${file})
      add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source_dir}/${file} ${output}
        DEPENDS ${source_dir}/${file} VERBATIM)
    endif()
    list(APPEND outputs ${output})
    string(APPEND kept "${name}\n")
  endforeach()
  # The list is rewritten only when it changes; the glob above reconfigures when a file comes or goes.
  set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${target}-files.txt)
  set(written "")
  if(EXISTS ${manifest})
    file(READ ${manifest} written)
  endif()
  if(NOT written STREQUAL kept)
    file(WRITE ${manifest} "${kept}")
  endif()
  add_custom_target(${target} ALL
    COMMAND ${CMAKE_COMMAND} -DOUTPUT_DIR=${output_dir} -DMANIFEST=${manifest} -P ${VELL_GAME_DATA_PRUNE}
    DEPENDS ${outputs} VERBATIM)
endfunction()

# vell_game_install(DATA_DIR): install rules that make a game its own program:
# `cmake --install <game build folder> --prefix <folder>` puts a copy of the player in
# bin/<program>, its music module in lib/<program>/ and DATA_DIR (the folder vell_game_data makes)
# in share/<program>/game/, so <folder>/bin/<program> plays the game from wherever it is run. The
# program's name is the game's folder name from its game-config.json ("game-folder", else
# "game-name" made safe), in lower case, or glimmerfen for a game that names itself nowhere; games
# of different names installed into one prefix live side by side. The player and its module are
# taken from the Vell build folder VELL_PLAYER_DIR (an optimised one, such as build/release).
set(VELL_GAME_INSTALL_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/VellGameInstall.cmake)
function(vell_game_install data_dir)
  # An empty folder would install "/" whole.
  if(NOT IS_ABSOLUTE "${data_dir}" OR data_dir STREQUAL "/")
    message(FATAL_ERROR "vell_game_install needs the game's data folder as an absolute path, not \"${data_dir}\"")
  endif()
  set(VELL_PLAYER_DIR "" CACHE PATH "The Vell build folder whose glimmerfen and music module the game installs")
  if(NOT VELL_PLAYER_DIR)
    install(CODE "message(FATAL_ERROR \"Name the Vell build folder whose player the game installs: -DVELL_PLAYER_DIR=<folder>\")")
    return()
  endif()
  install(CODE "set(VELL_GAME_DATA_DIR \"${data_dir}\")
set(VELL_GAME_PLAYER_DIR \"${VELL_PLAYER_DIR}\")
include(\"${VELL_GAME_INSTALL_SCRIPT}\")")
endfunction()
