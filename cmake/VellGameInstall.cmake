# Run by `cmake --install` for vell_game_install (VellGameData.cmake), with VELL_GAME_DATA_DIR (the
# game's built data folder) and VELL_GAME_PLAYER_DIR (the Vell build folder) set. The program's
# name comes from the game's data, as the player reads it: "game-folder" in game-config.json, else
# "game-name" made safe for a path (runs of other characters than ASCII letters, digits, ".", "_"
# and "-" made one "-", "-" and "." taken off both ends), in lower case; a game that names itself
# nowhere is "glimmerfen". The player finds its game in ../share/<its own name>/game.
set(config_file ${VELL_GAME_DATA_DIR}/game-config.json)
if(NOT EXISTS ${config_file})
  message(FATAL_ERROR "${config_file} is missing: build the game before installing it")
endif()
file(READ ${config_file} config)
string(JSON name ERROR_VARIABLE no_name GET "${config}" game-name)
string(JSON folder ERROR_VARIABLE no_folder GET "${config}" game-folder)
if(no_name)
  set(program glimmerfen)
else()
  if(no_folder)
    string(REGEX REPLACE "[^A-Za-z0-9._-]+" "-" folder "${name}")
    string(REGEX REPLACE "^[.-]+" "" folder "${folder}")
    string(REGEX REPLACE "[.-]+$" "" folder "${folder}")
    string(SUBSTRING "${folder}" 0 64 folder)
    string(REGEX REPLACE "[.-]+$" "" folder "${folder}")
  endif()
  string(LENGTH "${folder}" length)
  if(NOT folder MATCHES "^[A-Za-z0-9][A-Za-z0-9._-]*$" OR length GREATER 64)
    message(FATAL_ERROR "${config_file}: \"${folder}\" is no safe folder name for the game "
                        "(ASCII letters, digits, \".\", \"_\" and \"-\", at most 64)")
  endif()
  string(TOLOWER "${folder}" program)
endif()
message(STATUS "Installing the game as ${program}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/bin" TYPE PROGRAM FILES "${VELL_GAME_PLAYER_DIR}/glimmerfen"
     RENAME "${program}")
# The module beside its own player: games installed from different Vell builds share no file.
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/${program}" TYPE FILE
     FILES "${VELL_GAME_PLAYER_DIR}/vell_music_ffmpeg.so")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/${program}/game" TYPE DIRECTORY FILES "${VELL_GAME_DATA_DIR}/")
