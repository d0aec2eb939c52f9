# Run at install time: writes Tov's desktop entry, naming the executable under the prefix given then
# (cmake --install build --prefix ~/.local). Expects TOV_INSTALL_BINDIR, TOV_INSTALL_DATADIR and
# TOV_DESKTOP_TEMPLATE.
set(executable "${CMAKE_INSTALL_PREFIX}/${TOV_INSTALL_BINDIR}/tov")
# Exec holds one quoted argument: inside the quotes \ " ` and $ take a backslash, the entry's own string
# escaping then doubles every backslash, and a per cent sign is doubled; so a prefix with spaces or
# other signs still names the executable.
string(REPLACE "\\" "\\\\" quoted "${executable}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
set(TOV_EXEC "\"${quoted}\"")
set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${TOV_INSTALL_DATADIR}/applications/tov.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${TOV_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
