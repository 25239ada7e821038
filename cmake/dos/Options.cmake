# The options of the DOS build, declared once. The DOS build takes them when
# it is configured on its own; the host build offers them as its own and
# hands each one in FERRO_DOS_OPTIONS to its DOS sub-build.
option(FERRO_DOS_FULL_LIST "Append the full vendor list to FERRO.EXE (OFF: its MS-DOS era part)" ON)
set(FERRO_DOS_OPTIONS FERRO_DOS_FULL_LIST)
