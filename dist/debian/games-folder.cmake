# Run by cpack on the staged files, before the package is made from them: the
# programs move from usr/bin to usr/games, where Debian's games keep theirs (the
# meeting server too, as game servers do), and the service unit follows. The
# game finds its data folder from its own folder, and both lie one level under
# usr/.
set(prefix "${CPACK_PACKAGING_INSTALL_PREFIX}")
set(staged "${CPACK_TEMPORARY_DIRECTORY}${prefix}")
if(NOT EXISTS "${staged}/bin/krugoboy")
  message(FATAL_ERROR "the staged package has no ${staged}/bin/krugoboy")
endif()
file(MAKE_DIRECTORY "${staged}/games")
file(GLOB programs RELATIVE "${staged}/bin" "${staged}/bin/*")
foreach(program ${programs})
  file(RENAME "${staged}/bin/${program}" "${staged}/games/${program}")
endforeach()
file(REMOVE_RECURSE "${staged}/bin")
file(GLOB units "${staged}/lib/systemd/system/*.service")
foreach(unit ${units})
  file(READ "${unit}" text)
  string(REPLACE "${prefix}/bin/" "${prefix}/games/" text "${text}")
  file(WRITE "${unit}" "${text}")
endforeach()
