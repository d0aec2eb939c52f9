# Run at install time: writes Tov's desktop entry and the D-Bus service that activates it, naming the
# executable under the prefix given then (cmake --install build --prefix ~/.local). Both are named after
# the application id, the bus name a running Tov owns: a launcher asks that name to activate Tov, and the
# bus starts the executable when no Tov runs. Expects TOV_INSTALL_BINDIR, TOV_INSTALL_DATADIR,
# TOV_DESKTOP_TEMPLATE and TOV_DBUS_SERVICE_TEMPLATE.
set(application_id "com.tovarine.app")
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
set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${TOV_INSTALL_DATADIR}/applications/${application_id}.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${TOV_DESKTOP_TEMPLATE}" "${entry}" @ONLY)

# The bus reads Exec as a shell would: in single quotes everything is literal but the quote itself, which
# closes the quotes, stands escaped and opens them again.
string(REPLACE "'" "'\\''" dbus_quoted "${executable}")
set(TOV_DBUS_EXEC "'${dbus_quoted}'")
set(service "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${TOV_INSTALL_DATADIR}/dbus-1/services/${application_id}.service")
message(STATUS "Installing: ${service}")
configure_file("${TOV_DBUS_SERVICE_TEMPLATE}" "${service}" @ONLY)
